#pragma once

#include "core/platform/PasswordStore.h"

class QCheckBox;
class QLineEdit;
class QObject;

namespace gui {

class PasswordSaver;

// The login window's boxes that hold the login.
struct LoginBoxes {
    QLineEdit* server;
    QLineEdit* port;
    QLineEdit* user;
    QLineEdit* password;
    QLineEdit* database;
    QCheckBox* localConnection;
};

// Stores every box but the password under its settings key at each change
// of its text (the empty text too), and the "Local Connection" box as "1" or
// "0" at each click, for as long as `context` lives. The password is
// PasswordSaver's.
void saveLoginOnChange(const LoginBoxes& boxes, QObject* context);

// Fills the boxes from the settings store: empty texts, the port "1433" and
// an unticked box where nothing is stored; the password as `passwords` finds
// it for the stored server, port and user. Returns where it was found.
platform::SavedPassword restoreLogin(const LoginBoxes& boxes, PasswordSaver& passwords);

}  // namespace gui
