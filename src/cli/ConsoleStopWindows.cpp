/*
 * The constructor publishes the object in gInstalled and registers the static handler, which
 * Windows calls on a thread of its own. The destructor marks the run finished under the mutex and
 * wakes any waiting handler before unregistering. stop() requests a stop through the shared token,
 * then waits up to five seconds for that flag. If the wait times out, it removes the unfinished
 * part files, reports the files done so far with plain stdio and exits with Stopped.
 */
#include "cli/ConsoleStopWindows.h"

#include <cstdio>
#include <cstdlib>

#include "core/platform/FileSystem.h"
#include "core/platform/StopToken.h"

namespace cli {

namespace {
StopOnConsoleCtrl* gInstalled = nullptr;
}  // namespace

StopOnConsoleCtrl::StopOnConsoleCtrl(Io& io) : io_(io), stop_(io.stop) {
    gInstalled = this;
    ::SetConsoleCtrlHandler(handler, TRUE);
}

StopOnConsoleCtrl::~StopOnConsoleCtrl() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    ended_.notify_all();
    ::SetConsoleCtrlHandler(handler, FALSE);
    gInstalled = nullptr;
}

BOOL WINAPI StopOnConsoleCtrl::handler(DWORD event) {
    StopOnConsoleCtrl* self = gInstalled;
    // With no instance installed, or for any other event, FALSE passes the event on to the next
    // handler.
    if (!self) return FALSE;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            self->stop();
            return TRUE;
        default:
            return FALSE;
    }
}

void StopOnConsoleCtrl::stop() {
    stop_->requestStop();
    std::unique_lock<std::mutex> lock(mutex_);
    if (ended_.wait_for(lock, std::chrono::seconds(5), [this] { return finished_; })) return;
    // The driver did not give the run back: leave no part file behind.
    platform::AsideFile::removeUnfinished();
    const long done = io_.filesDone;
    const char* verb = io_.filesDoneVerb;
    if (verb)
        std::fprintf(stderr,
                     "quorvale-cli: stopped; the server did not answer in time. %ld %s %s.\n", done,
                     done == 1 ? "file was" : "files were", verb);
    else
        std::fprintf(stderr, "quorvale-cli: stopped; the server did not answer in time.\n");
    std::fflush(stderr);
    std::_Exit(Stopped);
}

}  // namespace cli
