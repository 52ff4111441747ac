#pragma once

#include <QString>
#include <algorithm>
#include <cmath>

namespace platform {

// What a long engine run reports while it works: a bar's maximum, minimum
// and value, and a chance for the window to handle its events and for a
// stopped run to notice its stop. Windows pass their progress bar; tests
// and headless runs pass their own.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void setMaximum(double value) = 0;
    virtual void setMinimum(double value) = 0;
    virtual void setValue(double value) = 0;
    // Lets pending window events run (repaint, clicks).
    virtual void yield() = 0;
};

// A guess of the time left as a person reads it: "40 s" (rounded up to five
// seconds), "4 min", "1 h 10 min".
inline QString roughTimeLeft(double seconds) {
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(
            std::max<qint64>(5, 5 * static_cast<qint64>(std::ceil(seconds / 5))));
    const qint64 minutes = static_cast<qint64>(std::ceil(seconds / 60));
    if (minutes < 60) return QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

}  // namespace platform
