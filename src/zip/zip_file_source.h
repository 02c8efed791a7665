#pragma once

#include "zip/zip_collect.h"
#include "zip/zip_deflate_pool.h"
#include "zip/zip_handles.h"

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <zip.h>

namespace obnovnik {

// A file handed to libzip already deflated, chunk by chunk on every processor, so that
// progress can name the member and say how far it got (libzip's own progress knows neither).
// Reads no more than the size seen when the file was chosen, and fails if the file has
// shrunk or vanished since.
class FileSource {
public:
    using Progress = std::function<void(int percent)>;

    FileSource(PackFile file, DeflatePool& pool, Progress progress);
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    ~FileSource();

    // A libzip source reading this file; it must not outlive this object.
    zip_source_t* Create(zip_t* za);
    // Why reading failed, empty if it did not, and the Status for it.
    const std::string& Failure() const { return failure_; }
    int FailureStatus() const { return failureStatus_; }
    // An exception the progress handler threw; libzip's C frames must not see it.
    std::exception_ptr HandlerException() const { return handlerException_; }

private:
    static zip_int64_t Callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd);
    zip_int64_t Command(void* data, zip_uint64_t len, zip_source_cmd_t cmd);
    zip_int64_t Open();
    zip_int64_t Read(unsigned char* data, zip_uint64_t len);
    zip_int64_t Stat(void* data, zip_uint64_t len);
    bool Submit();
    void Drain();
    zip_int64_t Fail(int status, int zipError, int systemError, const std::string& why);
    void Report(int percent);

    PackFile file_;
    DeflatePool& pool_;
    Progress progress_;
    UniqueFd fd_;
    zip_uint64_t submitted_ = 0; // bytes of the file handed to the pool
    zip_uint64_t delivered_ = 0; // bytes of the file whose output libzip has taken
    bool lastSubmitted_ = false;
    std::deque<std::unique_ptr<DeflatePool::Job>> jobs_;
    std::vector<unsigned char> tail_; // the last bytes submitted: the next dictionary
    size_t outputTaken_ = 0;          // of the front job's output
    unsigned long crc_ = 0;
    bool complete_ = false;
    int lastPercent_ = -1;
    zip_error_t error_;
    std::string failure_;
    int failureStatus_ = 0;
    std::exception_ptr handlerException_;
};

} // namespace obnovnik
