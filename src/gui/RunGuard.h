#pragma once

#include <QString>
#include <functional>
#include <memory>

class QMenu;

namespace platform {
class StopToken;
}

namespace gui {

// The transfer window's one guard against doing two things at once. A run
// (a download, an upload, or the gathering of a folder's files) holds it
// while it lasts. Every handler that would start another run, or change
// what the run going on reads (the table and field picks and their
// options), asks busy() first and is turned away while a run is on.
class RunGuard {
public:
    // Holds the guard for one run; the guard is free again when it goes,
    // and then does what was asked for meanwhile (see whenFree).
    class Run {
    public:
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        // The run's stop, for its Cancel button, Escape and the window's
        // closing.
        const std::shared_ptr<platform::StopToken>& stop() const;

    private:
        friend class RunGuard;
        explicit Run(RunGuard& guard) : guard_(guard) {}
        RunGuard& guard_;
    };

    // `what` names the run in words ("download"); nullptr, and nothing
    // starts, while another run is on.
    std::unique_ptr<Run> begin(const QString& what);
    bool busy() const;
    // What the run going on is, as begin() was told; "" when none is.
    const QString& what() const { return what_; }
    // Asks the run going on, if any, to stop.
    void stop();
    // Does `then` once the run going on has ended (now, when none is on);
    // a later call replaces an earlier one not yet done.
    void whenFree(std::function<void()> then);
    // While a run is on, every action of the menu is shown disabled: what
    // is on stays visible, and nothing the run reads can change.
    void lockWhileBusy(QMenu& menu) const;

private:
    std::shared_ptr<platform::StopToken> stop_;
    QString what_;
    std::function<void()> whenFree_;
};

}  // namespace gui
