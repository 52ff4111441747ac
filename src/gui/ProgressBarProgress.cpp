#include "gui/ProgressBarProgress.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <algorithm>
#include <climits>

#include "core/platform/Cancellation.h"

namespace gui {

namespace {
int clamped(double value) {
    return static_cast<int>(
        std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}
}  // namespace

void ProgressBarProgress::setMaximum(double value) { bar_->setMaximum(clamped(value)); }
void ProgressBarProgress::setMinimum(double value) { bar_->setMinimum(clamped(value)); }
void ProgressBarProgress::setValue(double value) { bar_->setValue(clamped(value)); }
void ProgressBarProgress::yield() { platform::cancellation::yieldToEvents(); }

}  // namespace gui
