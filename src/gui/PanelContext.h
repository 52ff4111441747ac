#pragma once

#include <QString>
#include <memory>

class QLineEdit;
class QProgressBar;

namespace odbc {
class Connection;
}
namespace platform {
class Dialogs;
}
namespace report {
class ErrorTrap;
}

namespace gui {

class DesignedWindow;
class LoginSource;

// What the two panels of the transfer window share: the window whose
// pointer shows that work is going on, the login, the dialogs, the window's
// progress bar, and the flag that lets one transfer run at a time (a press
// of either transfer button while one runs is turned away: the two would
// wait on each other).
struct PanelContext {
    DesignedWindow& window;
    LoginSource& login;
    platform::Dialogs& dialogs;
    QProgressBar* progressBar;
    QLineEdit* downloadFolder = nullptr;
    bool transferRunning = false;
    // Where the last file or folder dialog left the user.
    QString lastUsedFolder;

    // Where a file or folder dialog opens: the folder last used, else the
    // download folder.
    QString dialogFolder() const;
};

// What a step that needs the transfer connection reports when it could not
// be opened.
inline const QString kConnectionClosed =
    QStringLiteral("Operation is not allowed when the object is closed.");

// Opens the connection of a transfer as the login stands now, under the
// handler's trap: step 118 reads the "Local Connection" box, step 120 (local)
// or 122 (network) opens. nullptr after a failure the trap has reported.
std::unique_ptr<odbc::Connection> openTransferConnection(report::ErrorTrap& trap,
                                                         const LoginSource& login);

}  // namespace gui
