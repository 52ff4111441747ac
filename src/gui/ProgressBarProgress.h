#pragma once

#include <QLocale>
#include <QPointer>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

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
//
// The bar says where the run is: "137 of 2,192" (rows of a download, files
// of an upload), a large file's bytes ("12.5 MiB of 40.0 MiB"), and, once
// kTimeLeftAfter has passed, the time left ("about 2 min left"). At 0 the
// bar is blank.
class ProgressBarProgress : public platform::Progress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // `now` is the run's clock (tests pass their own); the run starts with
    // the first setMaximum.
    explicit ProgressBarProgress(QProgressBar* bar, std::shared_ptr<platform::StopToken> stop = {},
                                 Clock now = {});
    void setMaximum(double value) override;
    void setMinimum(double value) override;
    void setValue(double value) override;
    void yield() override;

    // An upload's file: from here on the bar's range is this file's blocks,
    // and the text counts files: `number` of `count`, `bytes` its length,
    // `bytesBefore` the lengths of the files before it, `totalBytes` all.
    // Called between files, never while the engine runs.
    void startFile(qint64 number, qint64 count, qint64 bytes, qint64 bytesBefore,
                   qint64 totalBytes);

    // A line about what the run did on its way (it tried a file again, it
    // logged in again), shown after the figures until the next file of an
    // upload, or for the rest of a download. Called from the engine's
    // thread, as the values are.
    void note(const QString& text);

    // A file at least this long shows its bytes.
    static constexpr qint64 kLargeFile = 1024 * 1024;
    // The time left is guessed only after the run has gone on this long.
    static constexpr std::chrono::seconds kTimeLeftAfter{3};

private:
    // Runs `change` on the bar, at once or queued to its thread.
    template <class Change>
    void apply(Change change);
    // The bar's text at this value of its range.
    QString textAt(double value) const;

    QPointer<QProgressBar> bar_;
    std::shared_ptr<platform::StopToken> stop_;
    Clock now_;
    // The first range's time: set only by the engine's thread.
    std::optional<std::chrono::steady_clock::time_point> started_;
    std::atomic<double> maximum_{100};
    std::chrono::steady_clock::time_point lastShown_{};
    // Set only by the engine's thread, as are the values.
    QString note_;
    double lastValue_ = 0;
    // An upload's file; number 0: the bar counts the values themselves.
    qint64 fileNumber_ = 0;
    qint64 fileCount_ = 0;
    qint64 fileBytes_ = 0;
    qint64 bytesBefore_ = 0;
    qint64 totalBytes_ = 0;
};

// The numbers of the bar as the user's language writes them ("2,192"); in
// the plain C locale, as English does.
QLocale numberLocale();

}  // namespace gui
