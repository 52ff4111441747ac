#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace gui {

// The questions and messages the windows show. The windows talk to the user
// only through this interface (the engines ask nothing: they take a request
// and return a result): the program gets the Qt dialogs, tests a scripted
// version that answers from a queue and records every message.
class Dialogs {
public:
    // Message box flags: 0 information, 4 a Yes/No question, 48 a warning.
    enum Flags { OkOnly = 0, YesNo = 4, Exclamation = 48 };
    // Message box answers.
    enum Answer { Ok = 1, Yes = 6, No = 7 };

    // Shown by every box that passes no title of its own.
    static inline const QString kApplicationTitle = QStringLiteral("Vellacourt");

    virtual ~Dialogs() = default;

    // Shows a message; a "\r" in the text starts a new line. Returns the
    // button pressed (Ok, Yes or No).
    virtual int messageBox(const QString& text, int flags = OkOnly,
                           const QString& title = kApplicationTitle) = 0;

    // An information box with a check box under its text. Returns whether the
    // box was ticked when the message was closed. Shown as a plain message box
    // (never ticked) where no check box can be offered.
    virtual bool messageBoxWithCheck(const QString& text, const QString& checkText,
                                     const QString& title = kApplicationTitle) {
        messageBox(text, OkOnly, title);
        (void)checkText;
        return false;
    }

    // A report at the end of a run: the text, below it a details section the
    // user can open and copy (none when `details` is ""), and beside OK a
    // button reading `buttonText` (none when ""). Returns true when that
    // button was pressed. Shown as a plain message box, the details after a
    // blank line, where no such box can be offered.
    virtual bool reportBox(const QString& text, const QString& details, const QString& buttonText,
                           const QString& title = kApplicationTitle) {
        messageBox(details.isEmpty() ? text : text + QStringLiteral("\r\r") + details, OkOnly,
                   title);
        (void)buttonText;
        return false;
    }

    // Asks for a line of text: what was typed on OK (also ""), or nullopt
    // when the box was cancelled.
    virtual std::optional<QString> inputBox(const QString& prompt,
                                            const QString& title = kApplicationTitle,
                                            const QString& defaultText = QString()) = 0;

    // Multi-select file dialog, opening in `startFolder` (the program's
    // working folder when ""): full paths in the order returned; empty when
    // cancelled. `filters` is written the Windows way: "Text|*.a;*.b|...|".
    virtual QStringList openFileNames(const QString& title, const QString& filters,
                                      const QString& startFolder) = 0;

    // Folder dialog, opening in `startFolder`: the chosen folder ("/" for the
    // root, else without a trailing "/"), or "" when cancelled.
    virtual QString chooseFolder(const QString& title, const QString& startFolder) = 0;
};

}  // namespace gui
