#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace obnovnik {

// Deflates chunks of a member on every processor. Chunks end in a sync flush (the last in
// the final block) and carry the previous chunk's tail as a dictionary, so their outputs
// joined in order are one deflate stream, nearly as small as a serial one.
class DeflatePool {
public:
    struct Job {
        std::vector<unsigned char> input; // dictionary first, then the data
        size_t dictionarySize = 0;
        bool last = false;
        // Filled in by the pool.
        std::vector<unsigned char> output;
        unsigned long crc = 0; // of the data, not the dictionary
        std::string error;
        bool done = false;
    };

    // Throws EZip with Status 3 when a worker cannot start; those that did are joined first.
    DeflatePool(int level, unsigned threads);
    DeflatePool(const DeflatePool&) = delete;
    DeflatePool& operator=(const DeflatePool&) = delete;
    ~DeflatePool();

    unsigned Threads() const { return static_cast<unsigned>(threads_.size()); }
    // The job must stay alive until Wait() has returned for it.
    void Submit(Job* job);
    void Wait(const Job* job);

    // Starts one worker; tests replace it to make a start fail as the system may.
    static std::function<std::thread(std::function<void()> work)> StartWorker;

private:
    void Work();
    // Ends and joins the workers that run.
    void Stop();

    int level_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<Job*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace obnovnik
