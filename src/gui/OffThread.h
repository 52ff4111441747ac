#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform {
class StopToken;
}

namespace gui {

// How long a stopped run's driver is given to return before its worker is
// abandoned.
inline constexpr std::chrono::milliseconds kAbandonAfter{5000};

// Runs `work` on a worker thread while this, the user-interface thread,
// turns a nested event loop (as a modal dialog does): the windows repaint,
// and keys and clicks are handled. Returns when the work returns, and
// rethrows here whatever it threw, so the calling step's error trap reports
// it with its own step number.
//
// When `stop` is requested (the program's end stops it too; without one the
// program's end is watched) and the work has not returned `abandonAfter`
// later, its worker is abandoned, the part files that worker was writing are
// removed, and this throws platform::Stopped. An abandoned worker may wake
// much later: `work` must therefore
// own what it uses (capture by value or shared_ptr, never references to the
// caller's locals) and check the token before anything it would change.
void runOffThread(std::function<void()> work, const std::shared_ptr<platform::StopToken>& stop = {},
                  std::chrono::milliseconds abandonAfter = kAbandonAfter);

// Runs `call` on the user-interface thread and waits for it; from that
// thread itself it simply runs. What `call` throws is rethrown here. Used by
// workers for whatever they show or ask; once `stop` is requested nothing
// more is shown and platform::Stopped is thrown instead.
void runOnUiThread(const std::function<void()>& call,
                   const std::shared_ptr<platform::StopToken>& stop = {});

}  // namespace gui
