#include "gui/OffThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/platform/Cancellation.h"
#include "core/platform/StopToken.h"

namespace gui {

namespace {

// What the worker and the waiting loop share; the worker keeps it alive
// after an abandonment.
struct Run {
    std::function<void()> work;
    std::exception_ptr error;
    bool done = false;           // read and written on the user-interface thread only
    QEventLoop* loop = nullptr;  // the same
};

bool onUiThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A worker thread that is kept for the next piece of work: an upload of
// thousands of files would otherwise start a thread for each file. A worker
// goes back to the idle ones when its work returns (an abandoned one too,
// whenever its driver gives it back); a few are kept, the others end.
class Worker : public std::enable_shared_from_this<Worker> {
public:
    // An idle worker, or a new one.
    static std::shared_ptr<Worker> take() {
        {
            const std::lock_guard<std::mutex> lock(idleMutex());
            if (!idle().empty()) {
                std::shared_ptr<Worker> worker = std::move(idle().back());
                idle().pop_back();
                return worker;
            }
        }
        auto worker = std::make_shared<Worker>();
        std::thread([worker] { worker->serve(); }).detach();
        return worker;
    }

    // Runs `work`, then (back among the idle workers) `then`.
    void start(std::function<void()> work, std::function<void()> then) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            work_ = std::move(work);
            then_ = std::move(then);
        }
        wake_.notify_one();
    }

private:
    static constexpr std::size_t kKeptIdle = 2;

    // Never destroyed: idle workers wait on them until the process ends.
    static std::mutex& idleMutex() {
        static auto* mutex = new std::mutex;
        return *mutex;
    }
    static std::vector<std::shared_ptr<Worker>>& idle() {
        static auto* workers = new std::vector<std::shared_ptr<Worker>>;
        return *workers;
    }

    void serve() {
        platform::optOutOfThreadCancellation();
        for (;;) {
            std::function<void()> work;
            std::function<void()> then;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return static_cast<bool>(work_); });
                work = std::move(work_);
                then = std::move(then_);
                work_ = nullptr;
            }
            work();
            bool kept = false;
            {
                const std::lock_guard<std::mutex> lock(idleMutex());
                if (idle().size() < kKeptIdle) {
                    idle().push_back(shared_from_this());
                    kept = true;
                }
            }
            then();
            if (!kept) return;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> work_;
    std::function<void()> then_;
};

}  // namespace

void runOffThread(std::function<void()> work, const std::shared_ptr<platform::StopToken>& stop,
                  std::chrono::milliseconds abandonAfter) {
    auto run = std::make_shared<Run>();
    run->work = std::move(work);
    auto error = std::make_shared<std::exception_ptr>();
    Worker::take()->start(
        [run, error] {
            try {
                run->work();
            } catch (...) {
                *error = std::current_exception();
            }
            run->work = nullptr;  // what it captured goes with the work
        },
        [run, error] {
            // Told on the user-interface thread, where the waiting loop lives.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [run, error] {
                    run->error = *error;
                    run->done = true;
                    if (run->loop) run->loop->quit();
                },
                Qt::QueuedConnection);
        });

    QEventLoop loop;
    run->loop = &loop;
    // A stop has no event of its own: look for one a few times a second.
    QTimer watch;
    QElapsedTimer sinceStop;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        const bool stopping =
            (stop && stop->stopRequested()) || platform::cancellation::requested();
        if (!stopping) return;
        if (!sinceStop.isValid()) {
            sinceStop.start();
            // The program is ending: cancel the driver call in flight too.
            if (stop) stop->requestStop();
        }
        if (sinceStop.elapsed() >= abandonAfter.count()) loop.quit();
    });
    watch.start(50);
    if (!run->done) loop.exec();
    run->loop = nullptr;

    if (!run->done) {
        // Abandoned: its driver did not return in time after the stop.
        platform::cancellation::throwIfRequested();
        throw platform::Stopped{};
    }
    if (run->error) std::rethrow_exception(run->error);
}

void runOnUiThread(const std::function<void()>& call,
                   const std::shared_ptr<platform::StopToken>& stop) {
    if (stop) stop->throwIfStopped();
    if (onUiThread()) {
        call();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            try {
                // The run may have been stopped, or abandoned, meanwhile.
                if (stop) stop->throwIfStopped();
                call();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error) std::rethrow_exception(error);
}

}  // namespace gui
