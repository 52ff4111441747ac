// quorvale-cli for Windows: the same commands; the console's Ctrl+C and
// Ctrl+Break stop a transfer, and the password is asked without echo.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <QCoreApplication>
#include <QTextStream>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "cli/Cli.h"
#include "core/platform/FileSystem.h"
#include "core/platform/Process.h"
#include "core/platform/StopToken.h"

namespace {

// Asks on the console without echo; "" when there is no console.
QString askPassword() {
    const HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD saved = 0;
    QString password;
    if (input != INVALID_HANDLE_VALUE && output != INVALID_HANDLE_VALUE &&
        ::GetConsoleMode(input, &saved)) {
        DWORD written = 0;
        ::WriteConsoleW(output, L"Password: ", 10, &written, nullptr);
        ::SetConsoleMode(input, (saved | ENABLE_LINE_INPUT) & ~DWORD(ENABLE_ECHO_INPUT));
        wchar_t buffer[1024];
        DWORD read = 0;
        if (::ReadConsoleW(input, buffer, 1024, &read, nullptr))
            password = QString::fromWCharArray(buffer, static_cast<int>(read));
        ::SetConsoleMode(input, saved);
        ::WriteConsoleW(output, L"\r\n", 2, &written, nullptr);
    }
    if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
    return password.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
}

// Ctrl+C, Ctrl+Break and the console's closing stop a transfer instead of
// killing it halfway. Windows calls the handler on a thread of its own: it
// stops the run (which cancels the driver call in flight), and when the run
// has not ended five seconds later it removes the part file of a download
// and ends the process.
class StopOnConsoleCtrl {
public:
    explicit StopOnConsoleCtrl(cli::Io& io) : io_(io), stop_(io.stop) {
        installed() = this;
        ::SetConsoleCtrlHandler(handler, TRUE);
    }
    ~StopOnConsoleCtrl() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        ended_.notify_all();
        ::SetConsoleCtrlHandler(handler, FALSE);
        installed() = nullptr;
    }

private:
    static StopOnConsoleCtrl*& installed() {
        static StopOnConsoleCtrl* running = nullptr;
        return running;
    }

    static BOOL WINAPI handler(DWORD event) {
        StopOnConsoleCtrl* self = installed();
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

    void stop() {
        stop_->requestStop();
        std::unique_lock<std::mutex> lock(mutex_);
        if (ended_.wait_for(lock, std::chrono::seconds(5), [this] { return finished_; })) return;
        // The driver did not give the run back: leave no part file behind.
        platform::AsideFile::removeUnfinished();
        const long done = io_.filesDone;
        const char* verb = io_.filesDoneVerb;
        if (verb)
            std::fprintf(stderr,
                         "quorvale-cli: stopped; the server did not answer in time. %ld %s %s.\n",
                         done, done == 1 ? "file was" : "files were", verb);
        else
            std::fprintf(stderr, "quorvale-cli: stopped; the server did not answer in time.\n");
        std::fflush(stderr);
        std::_Exit(cli::Stopped);
    }

    cli::Io& io_;
    std::shared_ptr<platform::StopToken> stop_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool finished_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    platform::disableCoreDumps();
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    cli::Io io{out, err, askPassword, ::_isatty(::_fileno(stderr)) != 0,
               std::make_shared<platform::StopToken>()};
    io.doneLinesFd = ::_fileno(stdout);
    int code = cli::Failed;
    {
        const StopOnConsoleCtrl stopOnCtrl(io);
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
