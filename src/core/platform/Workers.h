#pragma once

#include <QThreadPool>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform {

// Every job the program runs off the window's thread (logins, table and
// field lists, transfers) runs on this pool. Its threads are stopped through
// a StopToken, never cancelled by the system (see optOutOfThreadCancellation).
// A job given up while its driver is stuck keeps its thread until the driver
// returns, and no new job waits for it; idle threads end after a while.
// `then` runs on the same thread once the job is over and the thread is
// free for the next one: where a caller is told that the job has ended.
void startOnWorker(std::function<void()> job, std::function<void()> then = {});

// One thread of its own that runs its jobs one after another, in the order
// posted, and lives as long as the process: for a library whose objects bind
// to the thread that first used them. Make it once and never destroy it (a
// job may hang for good).
class SerialWorker {
public:
    SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(std::function<void()> job);
    // Waits until every job posted has ended; false when `timeout` passed
    // first.
    bool waitUntilIdle(std::chrono::milliseconds timeout);

private:
    QThreadPool pool_;
    std::mutex mutex_;
    std::condition_variable idle_;
    int pending_ = 0;
};

}  // namespace platform
