#pragma once

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "cli/Cli.h"

namespace cli {

// Windows: Ctrl+C, Ctrl+Break and the console's closing stop a transfer
// instead of killing it halfway, while one of these lives (one at a time).
// Windows calls the handler on a thread of its own: it stops the run (which
// cancels the driver call in flight), and when the run has not ended five
// seconds later it removes the part file of a download and ends the process.
class StopOnConsoleCtrl {
public:
    explicit StopOnConsoleCtrl(Io& io);
    ~StopOnConsoleCtrl();
    StopOnConsoleCtrl(const StopOnConsoleCtrl&) = delete;
    StopOnConsoleCtrl& operator=(const StopOnConsoleCtrl&) = delete;

private:
    static BOOL WINAPI handler(DWORD event);
    void stop();

    Io& io_;
    std::shared_ptr<platform::StopToken> stop_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool finished_ = false;
};

}  // namespace cli
