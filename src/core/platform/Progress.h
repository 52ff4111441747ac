#pragma once

namespace platform {

// What a long engine run reports while it works: a bar's maximum, minimum
// and value, and a chance for the window to handle its events (the
// a DoEvents). Windows pass their progress bar; tests and headless
// runs pass their own.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void setMaximum(double value) = 0;
    virtual void setMinimum(double value) = 0;
    virtual void setValue(double value) = 0;
    // Lets pending window events run (repaint, clicks).
    virtual void yield() = 0;
};

}  // namespace platform
