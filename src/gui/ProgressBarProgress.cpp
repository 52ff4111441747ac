#include "gui/ProgressBarProgress.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QThread>
#include <algorithm>
#include <climits>

#include "core/platform/Cancellation.h"
#include "core/platform/StopToken.h"

namespace gui {

namespace {

int clamped(double value) {
    return static_cast<int>(
        std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

constexpr std::chrono::milliseconds kShowEvery{33};

}  // namespace

ProgressBarProgress::ProgressBarProgress(QProgressBar* bar,
                                         std::shared_ptr<platform::StopToken> stop)
    : bar_(bar), stop_(std::move(stop)) {}

template <class Change>
void ProgressBarProgress::apply(Change change) {
    QProgressBar* bar = bar_.data();
    if (!bar) return;
    if (QThread::currentThread() == bar->thread()) {
        change(bar);
        return;
    }
    // A stopped run may have outlived its window: it shows nothing more.
    if (stop_ && stop_->stopRequested()) return;
    QMetaObject::invokeMethod(
        bar, [bar, change] { change(bar); }, Qt::QueuedConnection);
}

void ProgressBarProgress::setMaximum(double value) {
    maximum_ = value;
    apply([v = clamped(value)](QProgressBar* bar) { bar->setMaximum(v); });
}

void ProgressBarProgress::setMinimum(double value) {
    apply([v = clamped(value)](QProgressBar* bar) { bar->setMinimum(v); });
}

void ProgressBarProgress::setValue(double value) {
    const bool onBarThread = bar_ && QThread::currentThread() == bar_->thread();
    if (!onBarThread) {
        // Every value would flood the window with events: show a few dozen a
        // second, and always the ends of the run.
        const auto now = std::chrono::steady_clock::now();
        const bool end = value <= 0 || value >= maximum_;
        if (!end && now - lastShown_ < kShowEvery) return;
        lastShown_ = now;
    }
    apply([v = clamped(value)](QProgressBar* bar) { bar->setValue(v); });
}

void ProgressBarProgress::yield() {
    if (stop_) stop_->throwIfStopped();
    platform::cancellation::yieldToEvents();
}

}  // namespace gui
