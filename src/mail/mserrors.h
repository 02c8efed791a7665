#pragma once

#include "platform/exception.h"

namespace obnovnik {

// A message that cannot be sent as it stands (no sender, no recipient).
class EMessageError : public Exception {
public:
    using Exception::Exception;
};

// Bytes that are not text of the codec that reads them.
class EMessageParserError : public Exception {
public:
    using Exception::Exception;
};

} // namespace obnovnik

namespace obnovnik {

// A file that cannot be opened or read for an attachment.
class EFileOpenError : public Exception {
public:
    using Exception::Exception;
};

} // namespace obnovnik
