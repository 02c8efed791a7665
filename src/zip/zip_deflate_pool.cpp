/*
 * Runs deflate on worker threads. Submit queues a job pointer; a worker takes it, compresses it
 * with its own Deflater, sets done under the mutex and wakes every waiter; Wait blocks until that
 * job is done. Compressor failures and exceptions end up in the job's error instead of being
 * thrown. Stop lets the workers empty the queue before they exit, then joins them.
 */
#include "zip/zip_deflate_pool.h"

#include "zip/mhzip.h"
#include "zip/zip_error.h"

#include <system_error>
#include <utility>
#include <zlib.h>

namespace obnovnik {

namespace {

// One compressor per thread, reset per chunk.
class Deflater {
public:
    explicit Deflater(int level) {
        // Negative window bits make a raw deflate stream with no zlib header or trailer, as zip
        // members hold. If init fails, ok_ stays false and every Run reports an error.
        ok_ = deflateInit2(&zs_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    ~Deflater() {
        if (ok_) {
            deflateEnd(&zs_);
        }
    }

    void Run(DeflatePool::Job& job) {
        const size_t size = job.input.size() - job.dictionarySize;
        unsigned char* data = job.input.data() + job.dictionarySize;
        // The CRC covers only the new data; the dictionary was already counted with the chunk
        // before.
        job.crc = crc32_z(crc32_z(0, nullptr, 0), data, size);
        if (!ok_ || deflateReset(&zs_) != Z_OK ||
            (job.dictionarySize > 0 &&
             deflateSetDictionary(&zs_, job.input.data(), static_cast<uInt>(job.dictionarySize)) !=
                 Z_OK)) {
            job.error = "the compressor failed";
            return;
        }
        // Room for the worst case plus the sync flush's empty block.
        job.output.resize(deflateBound(&zs_, static_cast<uLong>(size)) + 64);
        zs_.next_in = data;
        zs_.avail_in = static_cast<uInt>(size);
        zs_.next_out = job.output.data();
        zs_.avail_out = static_cast<uInt>(job.output.size());
        // A sync flush ends the chunk on a byte boundary without ending the stream, so the next
        // chunk's output can follow directly.
        const int flush = job.last ? Z_FINISH : Z_SYNC_FLUSH;
        const int rc = deflate(&zs_, flush);
        const bool complete =
            job.last ? rc == Z_STREAM_END : rc == Z_OK && zs_.avail_in == 0 && zs_.avail_out > 0;
        if (!complete) {
            job.error = "the compressor failed";
            return;
        }
        job.output.resize(job.output.size() - zs_.avail_out);
    }

private:
    z_stream zs_{};
    bool ok_ = false;
};

} // namespace

std::function<std::thread(std::function<void()> work)> DeflatePool::StartWorker =
    [](std::function<void()> work) { return std::thread(std::move(work)); };

DeflatePool::DeflatePool(int level, unsigned threads) : level_(level) {
    // The destructor does not run for a pool that failed to construct, and a joinable thread
    // destroyed unjoined ends the program.
    try {
        threads_.reserve(threads);
        for (unsigned i = 0; i < threads; ++i) {
            // Each worker captures this, so the pool must outlive its threads; Stop joins them
            // before the members go.
            threads_.push_back(StartWorker([this] { Work(); }));
        }
    } catch (const std::system_error& e) {
        Stop();
        throw EZip(kZipSevere, std::string("cannot start a compression thread: ") + e.what());
    } catch (...) {
        Stop();
        throw;
    }
}

DeflatePool::~DeflatePool() {
    Stop();
}

void DeflatePool::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (auto& thread : threads_) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void DeflatePool::Submit(Job* job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(job);
    }
    queued_.notify_one();
}

void DeflatePool::Wait(const Job* job) {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [job] { return job->done; });
}

void DeflatePool::Work() {
    Deflater deflater(level_);
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // The queue is empty here only when stopping, so queued jobs are still finished before
            // a worker exits.
            if (queue_.empty()) {
                return;
            }
            job = queue_.front();
            queue_.pop_front();
        }
        try {
            deflater.Run(*job);
        } catch (const std::exception&) {
            job->error = "out of memory";
        }
        {
            std::lock_guard lock(mutex_);
            // Set under the lock, so a Wait between its check and its sleep cannot miss it.
            job->done = true;
        }
        // All waiters share one condition, so each one is woken to check its own job.
        finished_.notify_all();
    }
}

} // namespace obnovnik
