#pragma once

#include <cerrno>
#include <dirent.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <zip.h>

namespace obnovnik {

// An open archive that is thrown away unless committed: a failed pack never touches the file.
struct ZipDiscard {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipArchivePtr = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
    void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};
using ZipMemberPtr = std::unique_ptr<zip_file_t, ZipFileClose>;

// A libzip error record with the text it may have formatted freed on scope exit.
class ZipErrorRecord {
public:
    ZipErrorRecord() { zip_error_init(&error_); }
    ZipErrorRecord(const ZipErrorRecord&) = delete;
    ZipErrorRecord& operator=(const ZipErrorRecord&) = delete;
    ~ZipErrorRecord() { zip_error_fini(&error_); }
    zip_error_t* Get() { return &error_; }

private:
    zip_error_t error_;
};

// Opens an archive; on failure returns null and leaves libzip's error, errno included, in
// error (zip_open would keep only the code).
inline ZipArchivePtr OpenArchive(const std::string& path, int flags, zip_error_t* error) {
    zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, error);
    if (source == nullptr) {
        return nullptr;
    }
    ZipArchivePtr archive(zip_open_from_source(source, flags, error));
    if (!archive) {
        zip_source_free(source);
    }
    return archive;
}

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirClose>;

// A file descriptor closed on scope exit.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void Reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    // Closes now and returns close()'s errno, or 0; a late write error shows up here.
    int Close() {
        const int fd = std::exchange(fd_, -1);
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int fd_ = -1;
};

} // namespace obnovnik
