#pragma once

#include <QPointer>
#include <atomic>
#include <chrono>
#include <memory>

#include "core/platform/Progress.h"

class QProgressBar;

namespace platform {
class StopToken;
}

namespace gui {

// The transfer window's progress bar as an engine's progress sink, from the
// user-interface thread or from a worker. From a worker the bar is moved
// through queued calls, at most about thirty times a second (the first and
// last values of a run always go through), and a yield is where a stopped
// run stops.
class ProgressBarProgress : public platform::Progress {
public:
    explicit ProgressBarProgress(QProgressBar* bar, std::shared_ptr<platform::StopToken> stop = {});
    void setMaximum(double value) override;
    void setMinimum(double value) override;
    void setValue(double value) override;
    void yield() override;

private:
    // Runs `change` on the bar, at once or queued to its thread.
    template <class Change>
    void apply(Change change);

    QPointer<QProgressBar> bar_;
    std::shared_ptr<platform::StopToken> stop_;
    std::atomic<double> maximum_{100};
    std::chrono::steady_clock::time_point lastShown_{};
};

}  // namespace gui
