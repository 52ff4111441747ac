/*
 * Allows one run at a time: a non-null stop token marks the guard busy. begin hands out a Run, and
 * destroying that Run frees the guard and does any callback whenFree left waiting.
 */
#include "gui/RunGuard.h"

#include <QAction>
#include <QMenu>

#include "core/platform/StopToken.h"

namespace gui {

RunGuard::Run::~Run() {
    guard_.stop_.reset();
    guard_.what_.clear();
    // The callback is taken out before it is called, so a callback that calls whenFree or begin
    // finds the guard free.
    if (auto then = std::exchange(guard_.whenFree_, nullptr)) then();
}

const std::shared_ptr<platform::StopToken>& RunGuard::Run::stop() const { return guard_.stop_; }

std::unique_ptr<RunGuard::Run> RunGuard::begin(const QString& what) {
    if (busy()) return nullptr;
    stop_ = std::make_shared<platform::StopToken>();
    what_ = what;
    return std::unique_ptr<Run>(new Run(*this));
}

bool RunGuard::busy() const { return static_cast<bool>(stop_); }

void RunGuard::stop() {
    if (stop_) stop_->requestStop();
}

void RunGuard::whenFree(std::function<void()> then) {
    if (!busy()) {
        then();
        return;
    }
    whenFree_ = std::move(then);
}

void RunGuard::lockWhileBusy(QMenu& menu) const {
    if (!busy()) return;
    for (QAction* action : menu.actions()) action->setEnabled(false);
}

}  // namespace gui
