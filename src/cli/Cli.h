#pragma once

#include <QStringList>
#include <QTextStream>
#include <atomic>
#include <functional>
#include <memory>

namespace platform {
class StopToken;
}

namespace cli {

// quorvale-cli: the transfers of the windows for scripts and scheduled jobs.
// Stopped: ended by SIGINT or SIGTERM before the transfer was complete.
enum ExitCode { Success = 0, Failed = 1, Usage = 2, Stopped = 130 };

// Where the command reads its password and talks: with --use-saved-password
// the password the window saved for the same server, port and user (keyring
// or settings file); else the environment variable QUORVALE_PASSWORD, else
// `askPassword` (a prompt on the terminal without echo; empty when there is
// no terminal).
struct Io {
    QTextStream& out;
    QTextStream& err;
    std::function<QString()> askPassword;
    bool progressToTerminal = false;  // a progress line on standard error
    // Stops a transfer at its next row, piece or file, and cancels the
    // driver call in flight (the program's signal handling sets it).
    std::shared_ptr<platform::StopToken> stop;
    // The files written or stored so far, each already printed and flushed,
    // and what was done to them ("written", "stored"; null before a
    // transfer): a process that must end at once says how many were done.
    std::atomic<long> filesDone{0};
    std::atomic<const char*> filesDoneVerb{nullptr};
    // Where each done file's line goes at once, with one write of its own
    // (standard output's descriptor); -1: through `out`, flushed per line.
    int doneLinesFd = -1;
    // A done file's line that could not be written (a closed pipe, a full disk).
    bool doneLinesFailed = false;
};

// Runs one command line (arguments without the program's name).
int run(const QStringList& arguments, Io& io);

}  // namespace cli
