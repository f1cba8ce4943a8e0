// Stand-in until the worker's own implementation is merged.
#include "Worker.h"

TWorker::TWorker(std::function<void()> wake) : wake_(std::move(wake)), thread_([this] { Run(); }) {}

TWorker::~TWorker()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        ++generation_;
        next_ = nullptr;
    }
    queued_.notify_all();
    thread_.join();
}

uint64_t TWorker::Start(TPass pass)
{
    uint64_t g;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        g = ++generation_;
        next_ = std::move(pass);
    }
    queued_.notify_all();
    return g;
}

void TWorker::Cancel()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    next_ = nullptr;
}

bool TWorker::Busy() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ || next_;
}

void TWorker::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        queued_.wait(lock, [this] { return quit_ || next_; });
        if (quit_)
            return;
        TPass pass = std::move(next_);
        next_ = nullptr;
        running_ = true;
        const uint64_t g = generation_.load();
        lock.unlock();
        pass(TPassToken(generation_, g));
        lock.lock();
        running_ = false;
    }
}
