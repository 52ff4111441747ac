#include "core/platform/Cancellation.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>

namespace platform {

namespace cancellation {

namespace {
std::atomic<bool> gRequested{false};
}  // namespace

void request() { gRequested = true; }
bool requested() { return gRequested; }
void reset() { gRequested = false; }

void throwIfRequested() {
    if (gRequested) throw Cancelled{};
}

void yieldToEvents() {
    // Only the user-interface thread has window events to handle; a worker
    // just looks whether the program is ending.
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread())
        QCoreApplication::processEvents();
    throwIfRequested();
}

}  // namespace cancellation

}  // namespace platform
