/*
 * Makes the file behind TTempFileStream: mkstemp creates it under a unique name, and the fstream
 * reopens it by that name. The destructor closes the stream before removing the name.
 */
#include "mail/mstempfile.h"

#include "platform/exception.h"
#include "platform/tempfolder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace obnovnik {

TTempFileStream::TTempFileStream() {
    const std::string folder = TempFolder();
    std::string name = folder + "msXXXXXX";
    // mkstemp makes the name unique and the file private (mode 0600) in one step.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        throw Exception("Cannot create a temporary file in " + folder + ": " +
                        std::strerror(errno));
    }
    fileName_ = name;
    open(fileName_, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    ::close(fd);
    // The file mkstemp made is removed when the stream cannot open it.
    if (!is_open()) {
        ::unlink(fileName_.c_str());
        throw Exception("Cannot open the temporary file " + fileName_);
    }
}

TTempFileStream::~TTempFileStream() {
    close();
    ::unlink(fileName_.c_str());
}

} // namespace obnovnik
