/*
 * Feeds one file to libzip as a custom source whose data is already deflated. libzip calls
 * Callback with commands. Open opens the file and resets the state; Read keeps chunks of the file
 * in flight in the DeflatePool and hands out their compressed output in order; Stat reports the
 * CRC only after the last chunk has been delivered. Failures are recorded in failure_,
 * failureStatus_ and error_. An exception from the progress handler is kept in handlerException_
 * and reported to libzip as a cancel. Jobs in flight are always waited for before they are
 * dropped, since the pool holds their pointers.
 */
#include "zip/zip_file_source.h"

#include "zip/mhzip.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <zlib.h>

namespace obnovnik {

namespace {

// 1 MiB of file per chunk: a 2.5 MiB file goes as 1, 1 and 0.5 MiB, and the last chunk ends the
// stream.
constexpr size_t kChunk = 1 << 20;
// Deflate looks back this far; each chunk starts with the previous one's tail.
constexpr size_t kDictionary = 32 << 10;
// Chunks in flight per thread: enough to keep every thread busy while libzip takes the
// oldest, few enough to keep memory flat.
constexpr size_t kChunksPerThread = 2;

} // namespace

FileSource::FileSource(PackFile file, DeflatePool& pool, Progress progress)
    : file_(std::move(file)), pool_(pool), progress_(std::move(progress)) {
    zip_error_init(&error_);
}

FileSource::~FileSource() {
    // Waits for the jobs still in the pool, which would otherwise write into freed memory.
    Drain();
    zip_error_fini(&error_);
}

zip_source_t* FileSource::Create(zip_t* za) {
    return zip_source_function(za, Callback, this);
}

zip_int64_t FileSource::Callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<FileSource*>(self)->Command(data, len, cmd);
}

zip_int64_t FileSource::Command(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        return Open();
    case ZIP_SOURCE_READ:
        return Read(static_cast<unsigned char*>(data), len);
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        Drain();
        // Closing drops every chunk still in flight; a later Open starts the file over.
        fd_.Reset();
        return 0;
    case ZIP_SOURCE_STAT:
        return Stat(data, len);
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, len, &error_);
        if (attributes == nullptr) {
            return -1;
        }
        attributes->host_system = ZIP_OPSYS_UNIX;
        // The Unix mode goes in the high 16 bits, always as a regular file: mode 0644 gives
        // (0100000 | 0644) << 16 = 0x81A40000. For a link, the mode is the target's, taken when
        // the files were collected.
        attributes->external_file_attributes =
            static_cast<zip_uint32_t>(S_IFREG | (file_.st.st_mode & 07777)) << 16;
        attributes->valid |=
            ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
        return 0;
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, len);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

zip_int64_t FileSource::Stat(void* data, zip_uint64_t len) {
    auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
    if (st == nullptr) {
        return -1;
    }
    zip_stat_init(st);
    st->size = static_cast<zip_uint64_t>(file_.st.st_size);
    st->mtime = file_.st.st_mtime;
    // Declares the data deflated, matching what Read delivers.
    st->comp_method = ZIP_CM_DEFLATE;
    st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD;
    // libzip asks again once the data is through, for what only then is known.
    if (complete_) {
        st->crc = static_cast<zip_uint32_t>(crc_);
        st->valid |= ZIP_STAT_CRC;
    }
    return sizeof(*st);
}

zip_int64_t FileSource::Open() {
    // A reopened source first waits out and drops the chunks of an earlier pass.
    Drain();
    fd_.Reset(::open(file_.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_) {
        return Fail(kZipCannotRead, ZIP_ER_OPEN, errno,
                    std::string("cannot open: ") + std::strerror(errno));
    }
    ::posix_fadvise(fd_.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    submitted_ = delivered_ = 0;
    lastSubmitted_ = complete_ = false;
    outputTaken_ = 0;
    crc_ = crc32_z(0, nullptr, 0);
    // -1 makes the Report(0) below always reach the handler.
    lastPercent_ = -1;
    Report(0);
    return handlerException_ ? -1 : 0;
}

// Reads the next chunk of the file and hands it to the pool.
bool FileSource::Submit() {
    const auto size = static_cast<zip_uint64_t>(file_.st.st_size);
    // Example: for a 2.5 MiB file, after two chunks 0.5 MiB is left to read. An empty file gives
    // one job with no data, marked last, so the stream is still finished.
    const auto want = static_cast<size_t>(std::min<zip_uint64_t>(kChunk, size - submitted_));
    auto job = std::make_unique<DeflatePool::Job>();
    job->input.resize(tail_.size() + want);
    std::copy(tail_.begin(), tail_.end(), job->input.begin());
    job->dictionarySize = tail_.size();
    for (size_t done = 0; done < want;) {
        const ssize_t n = ::read(fd_.Get(), job->input.data() + tail_.size() + done, want - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            Fail(kZipCannotRead, ZIP_ER_READ, errno,
                 std::string("cannot read: ") + std::strerror(errno));
            return false;
        }
        if (n == 0) {
            // Reading less than the size taken at collection is an error, since Stat has already
            // given that size.
            Fail(kZipCannotRead, ZIP_ER_READ, 0, "the file became shorter while it was packed");
            return false;
        }
        done += static_cast<size_t>(n);
    }
    submitted_ += want;
    job->last = submitted_ == size;
    lastSubmitted_ = job->last;
    // Keeps the last 32 KiB of input, dictionary included, so a chunk shorter than that still
    // passes on enough history.
    const size_t keep = std::min(kDictionary, job->input.size());
    tail_.assign(job->input.end() - static_cast<std::ptrdiff_t>(keep), job->input.end());
    // The pool gets a raw pointer; jobs_ owns the job until it has been waited for.
    pool_.Submit(job.get());
    jobs_.push_back(std::move(job));
    return true;
}

zip_int64_t FileSource::Read(unsigned char* data, zip_uint64_t len) {
    const auto size = static_cast<zip_uint64_t>(file_.st.st_size);
    for (;;) {
        // Keeps up to kChunksPerThread chunks per worker in flight, for example 8 with 4 workers.
        while (!lastSubmitted_ && jobs_.size() < kChunksPerThread * pool_.Threads()) {
            if (!Submit()) {
                return -1;
            }
        }
        // Nothing is in flight and nothing is left to submit, so the data is through and Stat may
        // now give the CRC.
        if (jobs_.empty()) {
            complete_ = true;
            return 0;
        }
        DeflatePool::Job& front = *jobs_.front();
        pool_.Wait(&front);
        if (!front.error.empty()) {
            return Fail(kZipSevere, ZIP_ER_INTERNAL, 0, front.error);
        }
        const size_t left = front.output.size() - outputTaken_;
        if (left > 0) {
            // libzip may ask for less than a chunk's output, so the rest stays for the next calls.
            const auto n = static_cast<size_t>(std::min<zip_uint64_t>(len, left));
            std::memcpy(data, front.output.data() + outputTaken_, n);
            outputTaken_ += n;
            return static_cast<zip_int64_t>(n);
        }
        const size_t dataSize = front.input.size() - front.dictionarySize;
        // Joins the chunk's CRC to the running one; crc32_combine needs only the chunk's length to
        // do it.
        crc_ = crc32_combine(crc_, front.crc, static_cast<z_off_t>(dataSize));
        delivered_ += dataSize;
        jobs_.pop_front();
        outputTaken_ = 0;
        // Example: after the first 1 MiB of 2.5 MiB, 1048576 * 100 / 2621440 = 40; an empty file
        // reports 100.
        Report(size == 0 ? 100 : static_cast<int>(delivered_ * 100 / size));
        if (handlerException_) {
            return -1;
        }
    }
}

void FileSource::Drain() {
    for (const auto& job : jobs_) {
        pool_.Wait(job.get());
    }
    jobs_.clear();
    tail_.clear();
}

zip_int64_t FileSource::Fail(int status, int zipError, int systemError, const std::string& why) {
    failure_ = file_.path + ": " + why;
    failureStatus_ = status;
    zip_error_set(&error_, zipError, systemError);
    return -1;
}

void FileSource::Report(int percent) {
    // Repeated percentages are not passed on, so a handler sees each value at most once per pass.
    if (percent == lastPercent_ || !progress_) {
        return;
    }
    lastPercent_ = percent;
    try {
        progress_(percent);
    } catch (...) {
        handlerException_ = std::current_exception();
        // libzip reads this code back through ZIP_SOURCE_ERROR after the -1 that Open or Read
        // returns once handlerException_ is set.
        zip_error_set(&error_, ZIP_ER_CANCELLED, 0);
    }
}

} // namespace obnovnik
