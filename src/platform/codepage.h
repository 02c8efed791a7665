#pragma once

#include "platform/exception.h"

#include <string>
#include <string_view>

namespace obnovnik {

// Text inside the program is UTF-8; where bytes must match what the Windows program produced
// (the cipher, the update query), it is converted to Windows-1250 at the edge.
class ECodePage : public Exception {
public:
    using Exception::Exception;
};

// Throws ECodePage for invalid UTF-8 and for characters that Windows-1250 lacks.
std::string Utf8ToCp1250(std::string_view utf8);

// Throws ECodePage for the bytes that Windows-1250 leaves unassigned.
std::string Cp1250ToUtf8(std::string_view cp1250);

} // namespace obnovnik
