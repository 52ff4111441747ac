#pragma once

#include "core/platform/StopToken.h"

namespace gui {

// Lets the window handle its events (paint, clicks) while a handler works on
// its thread, then throws platform::Stopped when one of them was the closing
// of a window (the program is ending). On a worker it only looks whether the
// program is ending: a worker has no window events.
void yieldToEvents();

// Runs a handler's body; returns false when it stopped (platform::Stopped),
// as a handler does once the program is ending.
template <class Body>
bool runUnlessStopped(Body&& body) {
    try {
        body();
        return true;
    } catch (const platform::Stopped&) {
        return false;
    }
}

}  // namespace gui
