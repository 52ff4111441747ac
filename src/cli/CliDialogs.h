#pragma once

#include <QStringList>
#include <QTextStream>

#include "core/platform/Dialogs.h"

namespace cli {

// The boxes of the windows, for a terminal or a script: every message goes
// to standard error as a line; questions are answered from what the command
// line gave, never by waiting for a person.
class CliDialogs : public platform::Dialogs {
public:
    explicit CliDialogs(QTextStream& err) : err_(err) {}

    // The answers the questions get, in order; cancelled once they run out.
    QStringList answers;
    // Every message shown, as written.
    QStringList messages;

    int messageBox(const QString& text, int flags, const QString& title) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                    const QString& defaultText) override;
    QStringList openFileNames(const QString& title, const QString& filters,
                              const QString& startFolder) override;
    QString chooseFolder(const QString& title, const QString& startFolder) override;

private:
    QTextStream& err_;
};

}  // namespace cli
