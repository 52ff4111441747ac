#include "cli/Command.h"

#include <unistd.h>

#include <cerrno>

#include "cli/LoginOptions.h"
#include "core/platform/Paths.h"

namespace cli {

const QString kPathsNote = QStringLiteral(
    "Each file written or stored is printed on a line of its own, as soon as it is done. In a\n"
    "printed path (also in the messages) a backslash is written as \\\\, a newline as \\n, a\n"
    "carriage return as \\r, a tab as \\t, and any other control character (also U+0080 to\n"
    "U+009F), bidirectional control (U+202A to U+202E, U+2066 to U+2069) or byte that is not\n"
    "valid UTF-8 as \\xHH for each of its bytes (two hexadecimal digits). Names and messages\n"
    "from the database are shown the same way, a backslash in them as it is.");

catalogue::LoginFields Context::login() const {
    return loginFrom(parser, security, io.askPassword);
}

int Context::usage(const QString& problem) const {
    io.err << kProgram << ": " << problem << "\n"
           << QStringLiteral("Try '%1 %2 --help'.").arg(kProgram, command) << Qt::endl;
    return Usage;
}

QString emptyOptionProblem(const QCommandLineParser& parser, const char* option, const char* what) {
    const QString name = QString::fromLatin1(option);
    if (!parser.isSet(name) || !parser.value(name).isEmpty()) return QString();
    return QStringLiteral("--%1 needs a %2.").arg(name, QLatin1String(what));
}

// A process killed or ended while its driver hangs has still said every
// file it did, so a script that runs again does not store them twice. The
// line goes to the descriptor with one write of its own (no text stream to
// encode and flush for each file).
void printPath(Io& io, const QByteArray& path) {
    // Counted once its line is out: a process ended meanwhile says no more
    // files than it printed.
    struct Count {
        Io& io;
        ~Count() { ++io.filesDone; }
    } count{io};
    if (io.doneLinesFd < 0) {
        io.out << platform::shownPath(path) << '\n' << Qt::flush;
        return;
    }
    if (io.filesDone == 0) io.out.flush();  // what was printed before stays before
    // Most paths are shown as they are: no text is made for them.
    QByteArray line = platform::isShownAsIs(path) ? path : platform::shownPath(path).toUtf8();
    line += '\n';
    for (qsizetype done = 0; done < line.size() && !io.doneLinesFailed;) {
        const ssize_t written =
            ::write(io.doneLinesFd, line.constData() + done, line.size() - done);
        if (written > 0)
            done += written;
        else if (written < 0 && errno != EINTR)
            io.doneLinesFailed = true;
    }
}

QString fileCount(qint64 count) {
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

QString fileCountWas(qint64 count) {
    return fileCount(count) + (count == 1 ? QStringLiteral(" was") : QStringLiteral(" were"));
}

QString shownError(const std::exception& error) {
    return platform::shownMessage(QString::fromUtf8(error.what()));
}

}  // namespace cli
