#pragma once

#include "platform/exception.h"

#include <string>
#include <zip.h>

namespace obnovnik {

// A failed action: the Status value and the reason.
class EZip : public Exception {
public:
    EZip(int status, const std::string& message) : Exception(message), status_(status) {}
    int Status() const { return status_; }

private:
    int status_;
};

// The Status value for a libzip error code and the errno that came with it.
int StatusFromZipError(int zipError, int systemError);

// libzip's words for its error, with errno's where one came with it.
std::string ZipErrorText(const zip_error_t& error);

// Throws EZip for libzip's error, with what was being done and to which file.
[[noreturn]] void ThrowZipError(const zip_error_t& error, const std::string& doing);

// Throws EZip for a libzip error code alone, in libzip's words.
[[noreturn]] void ThrowZipCode(int zipError, const std::string& doing);

// Throws EZip for errno; ENOSPC is a full disk, anything else the given status.
[[noreturn]] void ThrowSystemError(int status, int errnum, const std::string& doing);

} // namespace obnovnik
