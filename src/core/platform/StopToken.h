#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace platform {

// Thrown on the worker when its run was stopped (by the user, or because the
// program is ending). Deliberately not a std::exception: no error report
// catches it, only the edge of the handler that started the run.
struct Stopped {};

// The stop request of one run, shared by the thread that runs it and the
// user-interface thread that may stop it.
//
// A run stops at its next check point (a row, a piece, a file), and a driver
// call in flight is interrupted: while the worker is inside one, it has
// registered how to interrupt it (SQLCancel on its statement), and a stop
// calls that under the same lock, so the interruption never reaches a
// statement that has already finished its call or been freed.
class StopToken {
public:
    // From any thread. Interrupts the driver call in flight, if any.
    void requestStop();
    // True once stopped, or once the program is ending.
    bool stopRequested() const;
    void throwIfStopped() const;

    // Marks a driver call as interruptible for as long as it lasts. Throws
    // Stopped at once when the run is already stopped, so no call starts
    // after a stop.
    class InterruptibleCall {
    public:
        InterruptibleCall(StopToken* token, std::function<void()> interrupt);
        ~InterruptibleCall();
        InterruptibleCall(const InterruptibleCall&) = delete;
        InterruptibleCall& operator=(const InterruptibleCall&) = delete;

    private:
        StopToken* token_;
    };

private:
    std::atomic<bool> stopped_{false};
    mutable std::mutex mutex_;
    std::function<void()> interrupt_;
};

// Called once by each thread that runs transfers: such a thread is stopped
// through its StopToken and never cancelled by the system (pthread_cancel).
// Saying so spares each of its system calls glibc's cancellation
// bookkeeping, two atomic operations around every read and write once the
// process has a second thread (the SQLite driver makes some 130 system calls
// for each file of 256 KiB it stores).
void optOutOfThreadCancellation();

}  // namespace platform
