// quorvale-cli: the program's transfers for scripts and scheduled jobs.
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <csignal>
#include <cstdio>

#include "cli/Cli.h"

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
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        signal(signalNumber, restoreTerminalAndDie);
    tcsetattr(fd, TCSANOW, &quiet);
    const QByteArray line = tty.readLine();
    tcsetattr(fd, TCSANOW, &saved);
    gTerminal = -1;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(signalNumber, SIG_DFL);
    tty.write("\n");
    return QString::fromLocal8Bit(line).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    cli::Io io{out, err, askPassword, isatty(STDERR_FILENO) == 1};
    int code = cli::run(QCoreApplication::arguments().mid(1), io);
    out.flush();
    // A list of files that did not reach its reader is no success.
    if ((out.status() != QTextStream::Ok || std::fflush(stdout) != 0 || std::ferror(stdout)) &&
        code == cli::Success) {
        err << "quorvale-cli: could not write to standard output" << Qt::endl;
        code = cli::Failed;
    }
    err.flush();
    return code;
}
