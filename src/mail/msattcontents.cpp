/*
 * Holds attachment bytes either as a shared in-memory string or as a shared file that is already
 * open. Loading a file opens and checks it at once and records its size. Each NewReader gives a
 * fresh reader from byte 0 that shares the string or the open file, so a reader keeps its bytes
 * alive after the contents are cleared or replaced. File readers use positioned reads, so several
 * readers on one descriptor don't move each other's place.
 */
#include "mail/msattcontents.h"

#include "mail/mserrors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace obnovnik {

namespace {

// "Cannot open file" or "Cannot read file", with the path and the reason.
std::string FileErrorText(const char* what, const std::string& path, const char* reason) {
    return std::string(what) + " \"" + path + "\". " + reason;
}

} // namespace

class TmsAttContents::OpenFile {
public:
    explicit OpenFile(const std::string& path) : path_(path) {
        // O_CLOEXEC keeps the descriptor out of any program this process starts later.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            throw EFileOpenError(FileErrorText("Cannot open file", path, std::strerror(errno)));
        }
        struct stat st {};
        // Only regular files pass: a directory reports EISDIR, and any other kind, or a failed
        // fstat (st stays zeroed), reports EINVAL.
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            ::close(fd_);
            throw EFileOpenError(FileErrorText("Cannot open file", path, std::strerror(err)));
        }
        size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~OpenFile() { ::close(fd_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    std::uint64_t Size() const { return size_; }

    // The size seen when the file was added bounds what is read, so a file that grows
    // meanwhile does not change the attachment's length.
    std::size_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) const {
        if (offset >= size_) {
            return 0;
        }
        // The request is clamped to the recorded size: with size_ 100, offset 90 and size 64, at
        // most 10 bytes are asked for.
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
        for (;;) {
            const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
            // A file cut short since it was added would go out truncated, looking whole.
            if (n == 0) {
                throw EFileOpenError(FileErrorText(
                    "Cannot read file", path_, "The file is shorter than when it was attached"));
            }
            if (n > 0) {
                return static_cast<std::size_t>(n);
            }
            // A read cut off by a signal is retried; any other error throws.
            if (errno != EINTR) {
                throw EFileOpenError(
                    FileErrorText("Cannot read file", path_, std::strerror(errno)));
            }
        }
    }

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

namespace {

class FileReader : public TmsByteReader {
public:
    explicit FileReader(std::shared_ptr<const TmsAttContents::OpenFile> file)
        : file_(std::move(file)) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t n = file_->ReadAt(offset_, buffer, size);
        // The offset advances by what was actually read, so reads continue from there until ReadAt
        // returns 0 at the recorded size.
        offset_ += n;
        return n;
    }

private:
    std::shared_ptr<const TmsAttContents::OpenFile> file_;
    std::uint64_t offset_ = 0;
};

// Keeps the shared bytes alive while the reader reads them.
class SharedStringReader : public TmsByteReader {
public:
    explicit SharedStringReader(std::shared_ptr<const std::string> bytes)
        : bytes_(std::move(bytes)), reader_(*bytes_) {}
    std::size_t Read(char* buffer, std::size_t size) override { return reader_.Read(buffer, size); }

private:
    std::shared_ptr<const std::string> bytes_;
    TmsStringReader reader_;
};

} // namespace

void TmsAttContents::SetBytes(std::string bytes) {
    bytes_ = std::make_shared<const std::string>(std::move(bytes));
    // The two sources exclude each other; setting one drops the other.
    file_.reset();
}

void TmsAttContents::LoadFromFile(const std::string& path) {
    file_ = std::make_shared<const OpenFile>(path);
    bytes_.reset();
}

void TmsAttContents::Clear() {
    bytes_.reset();
    file_.reset();
}

std::uint64_t TmsAttContents::Size() const {
    // The file takes precedence while it is set.
    if (file_) {
        return file_->Size();
    }
    return bytes_ ? bytes_->size() : 0;
}

std::unique_ptr<TmsByteReader> TmsAttContents::NewReader() const {
    if (file_) {
        return std::make_unique<FileReader>(file_);
    }
    if (bytes_) {
        return std::make_unique<SharedStringReader>(bytes_);
    }
    // Empty contents give a reader that returns 0 on its first read.
    return std::make_unique<TmsStringReader>(std::string_view{});
}

} // namespace obnovnik
