/*
 * Gives $TMPDIR, or /tmp/ when it is unset or empty, and appends '/' when one is missing, so
 * "/var/tmp" becomes "/var/tmp/".
 */
#include "platform/tempfolder.h"

#include <cstdlib>

namespace obnovnik {

std::string TempFolder() {
    const char* env = std::getenv("TMPDIR");
    std::string path = env != nullptr && *env != '\0' ? env : "/tmp/";
    if (!path.ends_with('/')) {
        path += '/';
    }
    return path;
}

} // namespace obnovnik
