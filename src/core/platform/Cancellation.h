#pragma once

namespace platform {

// Ending the program while a long run is going. Closing either window ends
// the program at once; a transfer that is running then stops at its next
// yield to the window (after the current piece, block or row), cleaning up
// as it unwinds, instead of going on unseen.
namespace cancellation {

// Thrown when the program is ending. Deliberately not a std::exception: no
// error report catches it, only the edge of the handler that started the run.
struct Cancelled {};

void request();
bool requested();
// For tests, which go on after a window was closed.
void reset();

// Throws Cancelled once the program is ending.
void throwIfRequested();

// Lets the window handle its events (paint, clicks), then stops the run if
// one of them was the closing of a window.
void yieldToEvents();

// Runs a handler's body; returns false when it stopped because the program
// is ending.
template <class Body>
bool runUnlessEnding(Body&& body) {
    try {
        body();
        return true;
    } catch (const Cancelled&) {
        return false;
    }
}

}  // namespace cancellation

}  // namespace platform
