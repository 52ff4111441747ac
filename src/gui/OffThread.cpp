#include "gui/OffThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <exception>
#include <thread>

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

}  // namespace

void runOffThread(std::function<void()> work, const std::shared_ptr<platform::StopToken>& stop,
                  std::chrono::milliseconds abandonAfter) {
    auto run = std::make_shared<Run>();
    run->work = std::move(work);
    std::thread([run] {
        std::exception_ptr error;
        try {
            run->work();
        } catch (...) {
            error = std::current_exception();
        }
        run->work = nullptr;  // what it captured goes with the worker
        // Told on the user-interface thread, where the waiting loop lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [run, error] {
                run->error = error;
                run->done = true;
                if (run->loop) run->loop->quit();
            },
            Qt::QueuedConnection);
    }).detach();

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
