#include "core/platform/Workers.h"

#include <limits>

#include "core/platform/StopToken.h"

namespace platform {

void startOnWorker(std::function<void()> job) {
    static auto* const pool = [] {
        // Never destroyed: its destructor would wait for a job left behind.
        auto* made = new QThreadPool;
        made->setMaxThreadCount(std::numeric_limits<int>::max());
        return made;
    }();
    pool->start([job = std::move(job)] {
        optOutOfThreadCancellation();
        job();
    });
}

SerialWorker::SerialWorker() {
    pool_.setMaxThreadCount(1);
    pool_.setExpiryTimeout(-1);  // the one thread never ends
}

void SerialWorker::post(std::function<void()> job) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++pending_;
    }
    pool_.start([this, job = std::move(job)] {
        job();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            --pending_;
        }
        idle_.notify_all();
    });
}

bool SerialWorker::waitUntilIdle(std::chrono::milliseconds timeout) {
    // Not QThreadPool::waitForDone: that also ends the pool's thread.
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return pending_ == 0; });
}

}  // namespace platform
