// quorvale-cli for Windows: the same commands; the console's Ctrl+C and
// Ctrl+Break stop a transfer (ConsoleStopWindows.h), and the password is
// asked without echo.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/Cli.h"
#include "cli/ConsoleStopWindows.h"
#include "core/platform/Process.h"
#include "core/platform/StopToken.h"

namespace {

// Asks on the console without echo; "" when there is no console.
QString askPassword() {
    // The console is opened by name, so the prompt reaches the user even when standard input or
    // output is redirected.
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
        // At most 1024 wide characters are read. The count includes the line ending, which is
        // removed at the end.
        if (::ReadConsoleW(input, buffer, 1024, &read, nullptr))
            password = QString::fromWCharArray(buffer, static_cast<int>(read));
        ::SetConsoleMode(input, saved);
        ::WriteConsoleW(output, L"\r\n", 2, &written, nullptr);
    }
    // Each handle that opened is closed, whether or not a password was read.
    if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
    return password.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
}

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
        // The stop handling lives only as long as the run, so it has ended before output is
        // flushed and checked.
        const cli::StopOnConsoleCtrl stopOnCtrl(io);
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
