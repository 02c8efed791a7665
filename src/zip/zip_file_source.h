#pragma once

#include "zip/zip_collect.h"
#include "zip/zip_handles.h"

#include <exception>
#include <functional>
#include <string>
#include <zip.h>

namespace obnovnik {

// A file fed to libzip in chunks, so that progress can name the member and say how far it
// got (libzip's own progress knows neither). Reads no more than the size seen when the file
// was chosen, and fails if the file has shrunk or vanished since.
class FileSource {
public:
    using Progress = std::function<void(int percent)>;

    FileSource(PackFile file, Progress progress);
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    ~FileSource();

    // A libzip source reading this file; it must not outlive this object.
    zip_source_t* Create(zip_t* za);
    // Why reading failed, empty if it did not.
    const std::string& Failure() const { return failure_; }
    // An exception the progress handler threw; libzip's C frames must not see it.
    std::exception_ptr HandlerException() const { return handlerException_; }

private:
    static zip_int64_t Callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd);
    zip_int64_t Command(void* data, zip_uint64_t len, zip_source_cmd_t cmd);
    zip_int64_t Open();
    zip_int64_t Read(char* data, zip_uint64_t len);
    zip_int64_t Fail(int zipError, int systemError, const std::string& why);
    void Report(int percent);

    PackFile file_;
    Progress progress_;
    UniqueFd fd_;
    zip_uint64_t position_ = 0;
    int lastPercent_ = -1;
    zip_error_t error_;
    std::string failure_;
    std::exception_ptr handlerException_;
};

} // namespace obnovnik
