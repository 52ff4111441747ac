/*
 * Draws the progress line: each setValue rewrites it after a carriage return, at most once every
 * 100 ms except when the maximum is reached. finishLine ends the line and clears the start time,
 * so the next run's estimate starts afresh.
 */
#include "cli/TerminalProgress.h"

#include <QLocale>
#include <algorithm>

namespace cli {

void TerminalProgress::setValue(double value) {
    // Values of zero or less show nothing and do not start the clock, so the estimate below never
    // divides by zero.
    if (!enabled_ || value <= 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (!started_) started_ = now;
    if (value < maximum_ && now - lastShown_ < std::chrono::milliseconds(100)) return;
    lastShown_ = now;
    const QLocale english(QLocale::English);
    const auto figure = [&](double steps) {
        return bytesPerStep_ > 0 ? english.formattedDataSize(qint64(steps) * bytesPerStep_, 1)
                                 : english.toString(qint64(steps));
    };
    QString text = QStringLiteral("%1 %2 of %3").arg(label_, figure(value), figure(maximum_));
    const double seconds = std::chrono::duration<double>(now - *started_).count();
    // The estimate assumes a steady rate. After 10 s with 250 of 1000 done, 10 × 750 / 250 gives
    // 30 s left; it is shown only after 3 s and before the end.
    if (seconds >= 3 && value < maximum_)
        text += QStringLiteral(", about %1 left")
                    .arg(platform::roughTimeLeft(seconds * (maximum_ - value) / value));
    // Spaces wipe what a longer line before left.
    err_ << '\r' << text << QString(std::max<qsizetype>(0, width_ - text.size()), u' ')
         << Qt::flush;
    // The length is kept so that a shorter next line pads over this one: 30 characters, then 25,
    // gives 5 spaces.
    width_ = text.size();
    shown_ = true;
}

void TerminalProgress::finishLine() {
    if (shown_) err_ << Qt::endl;
    shown_ = false;
    width_ = 0;
    started_.reset();
}

}  // namespace cli
