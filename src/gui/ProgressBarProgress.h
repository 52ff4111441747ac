#pragma once

#include "core/platform/Progress.h"

class QProgressBar;

namespace gui {

// The transfer window's progress bar as an engine's progress sink; yielding
// lets the window repaint and take clicks while the engine works.
class ProgressBarProgress : public platform::Progress {
public:
    explicit ProgressBarProgress(QProgressBar* bar) : bar_(bar) {}
    void setMaximum(double value) override;
    void setMinimum(double value) override;
    void setValue(double value) override;
    void yield() override;

private:
    QProgressBar* bar_;
};

}  // namespace gui
