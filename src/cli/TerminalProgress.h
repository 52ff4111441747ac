#pragma once

#include <QString>
#include <QTextStream>
#include <chrono>
#include <optional>

#include "core/platform/Progress.h"

namespace cli {

// The run's progress as one line on a terminal's standard error, rewritten
// in place a few times a second: "row 137 of 2,192, about 40 s left", or a
// file's bytes ("a.iso 12.5 MiB of 40.0 MiB"). Nothing when standard error is
// not a terminal.
class TerminalProgress : public platform::Progress {
public:
    TerminalProgress(QTextStream& err, bool enabled) : err_(err), enabled_(enabled) {}
    void setLabel(const QString& label) { label_ = label; }
    // Each step of the range is this many bytes (an upload's blocks).
    void setBytesPerStep(qint64 bytes) { bytesPerStep_ = bytes; }
    void setMaximum(double value) override { maximum_ = value; }
    void setMinimum(double) override {}
    void setValue(double value) override;
    void yield() override {}
    // Ends the line shown, if any: what is said next starts a line of its own.
    void finishLine();

private:
    QTextStream& err_;
    bool enabled_;
    bool shown_ = false;
    double maximum_ = 0;
    qint64 bytesPerStep_ = 0;
    qsizetype width_ = 0;
    QString label_;
    std::optional<std::chrono::steady_clock::time_point> started_;
    std::chrono::steady_clock::time_point lastShown_{};
};

}  // namespace cli
