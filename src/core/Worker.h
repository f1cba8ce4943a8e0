// A thread beside the window's that runs one pass over the list file at a
// time: filtering, sorting, finding. A pass over ten million records takes
// longer than a frame, so the window's thread only starts passes and takes
// in what they found; it never waits for one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Each Start cancels the pass under way (it stops at its next check) and
// queues the new one; only the latest queued pass runs. A pass learns of
// its cancellation through the token it is handed and returns early; what
// it found so far it has handed on itself, tagged with its generation, so
// the window's thread drops what a cancelled pass left behind.
//
// `wake` runs on the worker thread whenever a pass has news (a front end
// posts it to the window's thread, where the model takes the news in); it
// must not block and must not throw. Nothing of the window's is touched
// from the worker but what a pass locks itself.
class TPassToken {
public:
    TPassToken(const std::atomic<uint64_t> &latest, uint64_t generation) : latest_(latest), generation_(generation) {}
    bool Cancelled() const { return latest_.load(std::memory_order_relaxed) != generation_; }
    uint64_t Generation() const { return generation_; }

private:
    const std::atomic<uint64_t> &latest_;
    uint64_t generation_;
};

class TWorker {
public:
    using TPass = std::function<void(const TPassToken &)>;

    explicit TWorker(std::function<void()> wake);
    // Cancels the pass under way and waits for the thread to end.
    ~TWorker();
    TWorker(const TWorker &) = delete;
    TWorker &operator=(const TWorker &) = delete;

    // Returns the new pass's generation at once.
    uint64_t Start(TPass pass);
    // Cancels whatever runs or waits, without starting anything.
    void Cancel();
    // The worker's news hook, for a pass to call.
    void Wake() const { wake_(); }
    // The generation of the latest Start: news of any other is stale.
    uint64_t Current() const { return generation_.load(); }
    // True while a pass runs or waits (for a test's condition, and the
    // "still searching" sign).
    bool Busy() const;

private:
    void Run();

    std::function<void()> wake_;
    std::atomic<uint64_t> generation_{0};
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    TPass next_;
    bool running_ = false;
    bool quit_ = false;
    std::thread thread_;
};
