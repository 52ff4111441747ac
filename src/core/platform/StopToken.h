#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace platform {

// Thrown where a stopped run notices its stop (the user stopped it, or the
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
//
// The program has a token of its own, stopped when the program is ending
// (a window was closed). Its stop stops every live token with it, and a
// token made afterwards starts stopped: no run goes on unseen.
class StopToken {
public:
    StopToken();
    ~StopToken();
    StopToken(const StopToken&) = delete;
    StopToken& operator=(const StopToken&) = delete;

    // From any thread. Interrupts the driver call in flight, if any.
    void requestStop();
    bool stopRequested() const;
    void throwIfStopped() const;

    // The program's token: stopped once the program is ending.
    static StopToken& program();
    // For tests, which go on after a window was closed: the program runs
    // again. Tokens stopped by the ending stay stopped.
    static void resumeProgram();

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
    struct ProgramTag {};
    explicit StopToken(ProgramTag) {}
    void stopThis();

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
