#include "gui/OffThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <exception>
#include <thread>

#include "core/platform/PartFiles.h"
#include "core/platform/StopToken.h"
#include "core/platform/Workers.h"

namespace gui {

namespace {

// What the worker and the waiting loop share; the worker keeps it alive
// after an abandonment.
struct Run {
    std::function<void()> work;
    std::exception_ptr error;
    std::atomic<std::thread::id> thread{};  // the worker's, once it has started
    bool done = false;                      // read and written on the user-interface thread only
    QEventLoop* loop = nullptr;             // the same
};

bool onUiThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

void runOffThread(std::function<void()> work, const std::shared_ptr<platform::StopToken>& stop,
                  std::chrono::milliseconds abandonAfter) {
    auto run = std::make_shared<Run>();
    run->work = std::move(work);
    auto error = std::make_shared<std::exception_ptr>();
    platform::startOnWorker(
        [run, error] {
            run->thread = std::this_thread::get_id();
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
    // Without a token of its own the work stops when the program ends.
    platform::StopToken& watched = stop ? *stop : platform::StopToken::program();
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (!watched.stopRequested()) return;
        if (!sinceStop.isValid()) sinceStop.start();
        if (sinceStop.elapsed() >= abandonAfter.count()) loop.quit();
    });
    watch.start(50);
    if (!run->done) loop.exec();
    run->loop = nullptr;

    if (!run->done) {
        // Abandoned: its driver did not return in time after the stop. The
        // part files it was writing go now, not whenever the driver returns.
        const std::thread::id thread = run->thread;
        if (thread != std::thread::id()) platform::part_files::removeUnfinishedOf(thread);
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
