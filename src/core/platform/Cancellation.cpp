#include "core/platform/Cancellation.h"

#include <QCoreApplication>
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
    QCoreApplication::processEvents();
    throwIfRequested();
}

}  // namespace cancellation

}  // namespace platform
