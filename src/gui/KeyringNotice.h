#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace gui {

// The box that says the password went to the settings file because no
// keyring answered. It does not wait (typing goes on behind it) and does
// not take the focus; ticking its check box turns it off for good
// (setting KeyringNoticeOff).
inline const QString kKeyringNotice = QStringLiteral(
    "Your password is kept in a file readable by you alone, because no keyring answered.");
inline const QString kKeyringNoticeCheck = QStringLiteral("Do not show this message again");

// Shows the box (object name "KeyringNotice") over `parent`, unless it was
// turned off; null then. It closes itself when its button is pressed.
QMessageBox* showKeyringNotice(QWidget* parent);

}  // namespace gui
