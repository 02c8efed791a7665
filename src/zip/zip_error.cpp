/*
 * Maps libzip and errno failures to the control's Status values and throws them as EZip with a
 * readable reason.
 */
#include "zip/zip_error.h"

#include "zip/mhzip.h"
#include "zip/zip_handles.h"

#include <cerrno>
#include <cstring>

namespace obnovnik {

int StatusFromZipError(int zipError, int systemError) {
    // A full disk or quota wins over any libzip code: ZIP_ER_WRITE with ENOSPC gives 50, not 15.
    if (systemError == ENOSPC || systemError == EDQUOT) {
        return kZipDiskFull;
    }
    switch (zipError) {
    case ZIP_ER_NOENT:
        return kZipNotFound;
    case ZIP_ER_OPEN:
        // Opening a missing archive gives kZipNotFound; an open that fails with any other errno
        // gives kZipCannotRead.
        return systemError == ENOENT ? kZipNotFound : kZipCannotRead;
    case ZIP_ER_CRC:
    case ZIP_ER_EOF:
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_SEEK:
    case ZIP_ER_READ:
        return kZipDamaged;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return kZipUnsupported;
    case ZIP_ER_WRITE:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_RENAME:
    case ZIP_ER_CLOSE:
    case ZIP_ER_REMOVE:
    case ZIP_ER_RDONLY:
    case ZIP_ER_TELL:
        return kZipCannotWrite;
    // Codes not listed, such as ZIP_ER_MEMORY or ZIP_ER_INTERNAL, give kZipSevere.
    default:
        return kZipSevere;
    }
}

std::string ZipErrorText(const zip_error_t& error) {
    // zip_error_strerror formats into the error object, so it works on a copy.
    ZipErrorRecord copy;
    zip_error_set(copy.Get(), zip_error_code_zip(&error), zip_error_code_system(&error));
    return zip_error_strerror(copy.Get());
}

void ThrowZipError(const zip_error_t& error, const std::string& doing) {
    throw EZip(StatusFromZipError(zip_error_code_zip(&error), zip_error_code_system(&error)),
               doing + ": " + ZipErrorText(error));
}

void ThrowZipCode(int zipError, const std::string& doing) {
    ZipErrorRecord record;
    // System error 0, so the text carries libzip's words alone.
    zip_error_set(record.Get(), zipError, 0);
    ThrowZipError(*record.Get(), doing);
}

void ThrowSystemError(int status, int errnum, const std::string& doing) {
    if (errnum == ENOSPC || errnum == EDQUOT) {
        status = kZipDiskFull;
    }
    throw EZip(status, doing + ": " + std::strerror(errnum));
}

} // namespace obnovnik
