// quorvale-cli: the program's transfers for scripts and scheduled jobs.
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/Cli.h"
#include "core/platform/FileSystem.h"
#include "core/platform/Process.h"
#include "core/platform/StopToken.h"

namespace {

// The terminal's settings while echo is off, to put back should the user
// break off at the prompt (Ctrl-C) or the process be ended.
int gTerminal = -1;
termios gSaved{};

void restoreTerminalAndDie(int signalNumber) {
    if (gTerminal >= 0) tcsetattr(gTerminal, TCSANOW, &gSaved);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Asks on the terminal without echo; "" when there is no terminal.
QString askPassword() {
    QFile tty(QStringLiteral("/dev/tty"));
    if (!tty.open(QIODevice::ReadWrite)) return QString();
    const int fd = tty.handle();
    termios saved{};
    const bool isTerminal = tcgetattr(fd, &saved) == 0;
    if (!isTerminal) return QString();
    tty.write("Password: ");
    tty.flush();
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    gSaved = saved;
    gTerminal = fd;
    const int caught[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction before[4];
    struct sigaction dying {};
    dying.sa_handler = restoreTerminalAndDie;
    for (int i = 0; i < 4; ++i) sigaction(caught[i], &dying, &before[i]);
    tcsetattr(fd, TCSANOW, &quiet);
    const QByteArray line = tty.readLine();
    tcsetattr(fd, TCSANOW, &saved);
    gTerminal = -1;
    for (int i = 0; i < 4; ++i) sigaction(caught[i], &before[i], nullptr);
    tty.write("\n");
    return QString::fromLocal8Bit(line).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
}

// SIGINT and SIGTERM stop a transfer instead of killing it halfway: the
// handler only writes to a pipe; a watcher thread then stops the run (which
// cancels the driver call in flight), and when the run has not ended five
// seconds later it removes the part file of a download and ends the process.
int gStopPipe[2] = {-1, -1};

void askToStop(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gStopPipe[1], &byte, 1);
}

class StopOnSignal {
public:
    explicit StopOnSignal(cli::Io& io) : io_(io), stop_(io.stop) {
        if (::pipe(gStopPipe) != 0) return;
        struct sigaction action {};
        action.sa_handler = askToStop;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        watcher_ = std::thread([this] { watch(); });
    }
    ~StopOnSignal() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        ended_.notify_all();
        if (gStopPipe[1] >= 0) {
            const char byte = 0;  // wakes the watcher to end
            [[maybe_unused]] const ssize_t written = ::write(gStopPipe[1], &byte, 1);
        }
        if (watcher_.joinable()) watcher_.join();
    }

private:
    void watch() {
        char byte = 0;
        if (::read(gStopPipe[0], &byte, 1) != 1 || byte == 0) return;
        stop_->requestStop();
        std::unique_lock<std::mutex> lock(mutex_);
        if (ended_.wait_for(lock, std::chrono::seconds(5), [this] { return finished_; })) return;
        // The driver did not give the run back: leave no part file behind.
        // Every file's line was flushed when it was printed; the count says
        // how many there are.
        platform::AsideFile::removeUnfinished();
        char message[160];
        const long done = io_.filesDone;
        const char* verb = io_.filesDoneVerb;
        const int length =
            verb ? std::snprintf(message, sizeof message,
                                 "quorvale-cli: stopped; the server did not answer in time. %ld "
                                 "%s %s.\n",
                                 done, done == 1 ? "file was" : "files were", verb)
                 : std::snprintf(message, sizeof message,
                                 "quorvale-cli: stopped; the server did not answer in time.\n");
        [[maybe_unused]] const ssize_t written =
            ::write(STDERR_FILENO, message, std::min<std::size_t>(length, sizeof message - 1));
        std::_Exit(cli::Stopped);
    }

    cli::Io& io_;
    std::shared_ptr<platform::StopToken> stop_;
    std::thread watcher_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool finished_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    platform::disableCoreDumps();
    // A reader that goes away (`| head`) is told as a write error, not by
    // ending the process in the middle of a file's transaction.
    signal(SIGPIPE, SIG_IGN);
    platform::optOutOfThreadCancellation();  // this thread runs the transfer
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    cli::Io io{out, err, askPassword, isatty(STDERR_FILENO) == 1,
               std::make_shared<platform::StopToken>()};
    io.doneLinesFd = STDOUT_FILENO;
    int code = cli::Failed;
    {
        const StopOnSignal stopOnSignal(io);
        code = cli::run(QCoreApplication::arguments().mid(1), io);
    }
    out.flush();
    // A list of files that did not reach its reader is no success.
    if ((out.status() != QTextStream::Ok || std::fflush(stdout) != 0 || std::ferror(stdout) ||
         io.doneLinesFailed) &&
        code == cli::Success) {
        err << "quorvale-cli: could not write to standard output" << Qt::endl;
        code = cli::Failed;
    }
    err.flush();
    return code;
}
