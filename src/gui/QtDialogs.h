#pragma once

#include "core/platform/Dialogs.h"

namespace gui {

// The real dialogs: Qt message, input, file and folder boxes, owned by the
// active window.
class QtDialogs : public platform::Dialogs {
public:
    int messageBox(const QString& text, int flags, const QString& title) override;
    QString inputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    QStringList openFileNames(const QString& title, const QString& filters) override;
    QString chooseFolder(const QString& title) override;
};

}  // namespace gui
