#include "core/platform/Workers.h"

#include "core/platform/StopToken.h"

namespace platform {

namespace {

// The pool may run as many threads as there are jobs not yet returned (a
// job given up while its driver is stuck among them), so no job waits
// behind one that hangs. A job whose caller already has its result may
// still be on its way back to the pool: a pool no larger than that gives the
// next job to that very thread, so an upload of many files does not start a
// thread for each.
struct Pool {
    QThreadPool threads;
    std::mutex mutex;
    int unreturned = 0;
};

Pool& pool() {
    static auto* const made = new Pool;  // never destroyed: it would wait for a hung job
    return *made;
}

}  // namespace

void startOnWorker(std::function<void()> job, std::function<void()> then) {
    Pool& workers = pool();
    const std::lock_guard<std::mutex> lock(workers.mutex);
    workers.threads.setMaxThreadCount(++workers.unreturned);
    workers.threads.start([job = std::move(job), then = std::move(then)] {
        optOutOfThreadCancellation();
        job();
        {
            Pool& done = pool();
            const std::lock_guard<std::mutex> lock(done.mutex);
            --done.unreturned;
        }
        if (then) then();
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
