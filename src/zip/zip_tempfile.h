#pragma once

#include "zip/zip_handles.h"

#include <string>
#include <sys/types.h>

namespace obnovnik {

// A new file beside its final name, renamed over it when complete and removed otherwise, so
// that no reader ever sees a half-written file under the real name.
class TempFile {
public:
    // Creates the file in folder with the given mode (the umask applies); throws EZip.
    TempFile(const std::string& folder, mode_t mode);
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    int Fd() const { return fd_.Get(); }
    const std::string& Path() const { return path_; }
    // Writes all of data; throws EZip.
    void Write(const void* data, size_t size);
    // Closes the file and renames it to finalPath; throws EZip.
    void Commit(const std::string& finalPath);

private:
    std::string path_;
    UniqueFd fd_;
    bool committed_ = false;
};

} // namespace obnovnik
