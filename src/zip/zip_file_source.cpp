#include "zip/zip_file_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace obnovnik {

FileSource::FileSource(PackFile file, Progress progress)
    : file_(std::move(file)), progress_(std::move(progress)) {
    zip_error_init(&error_);
}

FileSource::~FileSource() { zip_error_fini(&error_); }

zip_source_t* FileSource::Create(zip_t* za) { return zip_source_function(za, Callback, this); }

zip_int64_t FileSource::Callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<FileSource*>(self)->Command(data, len, cmd);
}

zip_int64_t FileSource::Command(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        return Open();
    case ZIP_SOURCE_READ:
        return Read(static_cast<char*>(data), len);
    case ZIP_SOURCE_CLOSE:
        fd_.Reset();
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
        if (st == nullptr) {
            return -1;
        }
        zip_stat_init(st);
        st->size = static_cast<zip_uint64_t>(file_.st.st_size);
        st->mtime = file_.st.st_mtime;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(*st);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, len, &error_);
        if (attributes == nullptr) {
            return -1;
        }
        attributes->host_system = ZIP_OPSYS_UNIX;
        attributes->external_file_attributes =
            static_cast<zip_uint32_t>(S_IFREG | (file_.st.st_mode & 07777)) << 16;
        attributes->valid |=
            ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
        return 0;
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, len);
    case ZIP_SOURCE_FREE:
        fd_.Reset();
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SUPPORTS,
                                              ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

zip_int64_t FileSource::Open() {
    fd_.Reset(::open(file_.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_) {
        return Fail(ZIP_ER_OPEN, errno, std::string("cannot open: ") + std::strerror(errno));
    }
    ::posix_fadvise(fd_.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    position_ = 0;
    lastPercent_ = -1;
    Report(0);
    return handlerException_ ? -1 : 0;
}

zip_int64_t FileSource::Read(char* data, zip_uint64_t len) {
    const auto size = static_cast<zip_uint64_t>(file_.st.st_size);
    len = std::min(len, size - position_);
    zip_uint64_t done = 0;
    while (done < len) {
        const ssize_t n = ::read(fd_.Get(), data + done, len - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Fail(ZIP_ER_READ, errno, std::string("cannot read: ") + std::strerror(errno));
        }
        if (n == 0) {
            return Fail(ZIP_ER_READ, 0, "the file became shorter while it was packed");
        }
        done += static_cast<zip_uint64_t>(n);
    }
    position_ += done;
    Report(size == 0 ? 100 : static_cast<int>(position_ * 100 / size));
    return handlerException_ ? -1 : static_cast<zip_int64_t>(done);
}

zip_int64_t FileSource::Fail(int zipError, int systemError, const std::string& why) {
    failure_ = file_.path + ": " + why;
    zip_error_set(&error_, zipError, systemError);
    return -1;
}

void FileSource::Report(int percent) {
    if (percent == lastPercent_ || !progress_) {
        return;
    }
    lastPercent_ = percent;
    try {
        progress_(percent);
    } catch (...) {
        handlerException_ = std::current_exception();
        zip_error_set(&error_, ZIP_ER_CANCELLED, 0);
    }
}

} // namespace obnovnik
