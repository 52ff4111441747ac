#include "cli/CliDialogs.h"

#include "core/platform/Paths.h"

namespace cli {

int CliDialogs::messageBox(const QString& text, int flags, const QString&) {
    messages << text;
    // Messages carry names and texts from the database: nothing in them
    // may act on the terminal.
    err_ << platform::shownMessage(text) << Qt::endl;
    return (flags & YesNo) ? No : Ok;
}

std::optional<QString> CliDialogs::inputBox(const QString&, const QString&, const QString&) {
    if (answers.isEmpty()) return std::nullopt;  // nobody to ask: cancelled
    return answers.takeFirst();
}

QStringList CliDialogs::openFileNames(const QString&, const QString&, const QString&) { return {}; }

QString CliDialogs::chooseFolder(const QString&, const QString&) { return {}; }

}  // namespace cli
