/*
 * Puts the program's dialogs on the command line. Each message box text is kept in `messages` and
 * printed to the error stream, and a yes/no question is always answered No. Input boxes hand out
 * the queued `answers` in order, and the file and folder choosers return nothing.
 */
#include "cli/CliDialogs.h"

namespace {
// A box's "\r" line breaks as a terminal's.
QString lines(const QString& text) {
    QString result = text;
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // "\r\n" must be collapsed first; otherwise it would become two line breaks.
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}
}  // namespace

int CliDialogs::messageBox(const QString& text, int flags, const QString&) {
    messages << text;
    err_ << lines(text) << Qt::endl;
    // No one can answer, so a YesNo question gets No, which declines by default. Any other box
    // gets Ok.
    return (flags & YesNo) ? No : Ok;
}

QString CliDialogs::inputBox(const QString&, const QString&, const QString&) {
    // Once the queue is used up, every later question gets an empty string.
    return answers.isEmpty() ? QString() : answers.takeFirst();
}

QStringList CliDialogs::openFileNames(const QString&, const QString&) { return {}; }

QString CliDialogs::chooseFolder(const QString&) { return {}; }
