/*
 * Implements Dialogs with modal Qt boxes parented to the active window. Every method first throws
 * through the program's stop token when the program is ending, so no box opens then.
 */
#pragma once

#include "gui/Dialogs.h"

namespace gui {

// The real dialogs: Qt message, input, file and folder boxes, owned by the
// active window.
class QtDialogs : public gui::Dialogs {
public:
    // Returns Yes or No for a YesNo box and Ok otherwise; the warning icon shows only when all
    // Exclamation bits are set.
    int messageBox(const QString& text, int flags, const QString& title) override;
    bool messageBoxWithCheck(const QString& text, const QString& checkText,
                             const QString& title) override;
    bool reportBox(const QString& text, const QString& details, const QString& buttonText,
                   const QString& title) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                    const QString& defaultText) override;
    QStringList openFileNames(const QString& title, const QString& filters,
                              const QString& startFolder) override;
    QString chooseFolder(const QString& title, const QString& startFolder) override;
};

}  // namespace gui
