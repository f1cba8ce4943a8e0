// The worker thread: one pass at a time, the latest one queued.
#include "Worker.h"

#include <utility>

TWorker::TWorker(std::function<void()> wake) : wake_(std::move(wake)), thread_([this] { Run(); }) {}

TWorker::~TWorker()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        next_ = nullptr;
        generation_.fetch_add(1); // the pass under way stops at its next check
    }
    queued_.notify_one();
    thread_.join();
}

uint64_t TWorker::Start(TPass pass)
{
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        // Raised under the mutex, so the pass queued with a generation is
        // always the one Run hands that generation to.
        generation = generation_.fetch_add(1) + 1;
        next_ = std::move(pass);
    }
    queued_.notify_one();
    return generation;
}

void TWorker::Cancel()
{
    {
        std::lock_guard lock(mutex_);
        next_ = nullptr;
        generation_.fetch_add(1);
    }
}

bool TWorker::Busy() const
{
    std::lock_guard lock(mutex_);
    return running_ || next_;
}

void TWorker::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return quit_ || next_; });
        if (quit_)
            return;
        TPass pass = std::move(next_);
        next_ = nullptr;
        const TPassToken token(generation_, generation_.load());
        running_ = true;
        lock.unlock();
        // A pass reports its own failures as news; whatever escapes it must
        // not end the program from a thread nobody joins yet.
        try {
            pass(token);
        } catch (...) {
        }
        // Its captures (a file handle, buffers) go here, off the window's
        // thread, before the worker counts as idle.
        pass = nullptr;
        lock.lock();
        running_ = false;
        // A test waiting for Busy() to end, or a front end's sign, learns
        // of it through the news hook.
        lock.unlock();
        wake_();
        lock.lock();
    }
}
