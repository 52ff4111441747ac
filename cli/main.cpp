// quorvale-cli: the program's transfers for scripts and scheduled jobs.
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

#include "cli/Cli.h"

namespace {

// Asks on the terminal without echo; "" when there is no terminal.
QString askPassword() {
    QFile tty(QStringLiteral("/dev/tty"));
    // Without a controlling terminal, for example in a scheduled job, no password is asked for and
    // the empty string is returned.
    if (!tty.open(QIODevice::ReadWrite)) return QString();
    const int fd = tty.handle();
    termios saved{};
    const bool isTerminal = tcgetattr(fd, &saved) == 0;
    if (!isTerminal) return QString();
    tty.write("Password: ");
    tty.flush();
    termios quiet = saved;
    // Only echo is switched off; line mode stays, so readLine still waits for Enter.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSANOW, &quiet);
    const QByteArray line = tty.readLine();
    // The saved settings are put back right after the read, so the user's terminal is not left
    // silent.
    tcsetattr(fd, TCSANOW, &saved);
    tty.write("\n");
    // Both line-end characters are removed, so a terminal that sends "\r\n" leaves no stray "\r"
    // in the password.
    return QString::fromLocal8Bit(line).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // The last member is true only when standard error is a terminal.
    Cli::Io io{out, err, askPassword, isatty(STDERR_FILENO) == 1};
    // The program name is dropped, so Run sees only the user's arguments.
    const int code = Cli::Run(QCoreApplication::arguments().mid(1), io);
    out.flush();
    err.flush();
    return code;
}
