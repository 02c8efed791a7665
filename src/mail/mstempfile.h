#pragma once

#include <fstream>
#include <string>

namespace obnovnik {

// A new file with the name prefix "ms" in the system's temporary folder, open for writing and
// reading; closed and deleted when the stream goes.
class TTempFileStream : public std::fstream {
public:
    // Throws Exception when the folder does not take a new file.
    TTempFileStream();
    ~TTempFileStream() override;
    TTempFileStream(const TTempFileStream&) = delete;
    TTempFileStream& operator=(const TTempFileStream&) = delete;

    const std::string& FileName() const { return fileName_; }

private:
    std::string fileName_;
};

} // namespace obnovnik
