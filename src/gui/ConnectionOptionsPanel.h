#pragma once

#include <QGroupBox>

#include "core/catalogue/ConnectionSecurity.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace gui {

class Dialogs;

// The connection options beside the login window's frame, shown by its
// "Options >>" button (the convention of SQL Server Management Studio's
// connect dialog): encryption, the certificate check and its authority, and
// the authentication, and the ODBC driver ("SQL Server", then Microsoft's
// drivers that are installed). Each option is saved in the settings store when its
// control changes.
//
// Object names: the panel "ConnectionOptions", encryptionBox_
// "EncryptionBox", certificateCheck_ "CheckCertificate", systemAuthorities_
// "SystemAuthorities", fileAuthority_ "AuthorityFile", authorityEdit_
// "AuthorityPath", browseButton_ "BrowseAuthority", authenticationBox_
// "AuthenticationBox", driverBox_ "DriverBox".
class ConnectionOptionsPanel : public QGroupBox {
    Q_OBJECT
public:
    // The panel goes right of the window's designed width; its button
    // ("Options >>", object name "OptionsButton", reached with Alt+O and
    // outside the designed tab order) into `loginFrame` at its lower right.
    ConnectionOptionsPanel(gui::Dialogs& dialogs, QWidget& window, QGroupBox& loginFrame);

    // Widens the window and shows the panel, or the reverse; the window
    // stays on its screen.
    void setOpen(bool open);

    // The options as the controls show them.
    catalogue::ConnectionSecurity security() const;
    // The chosen driver's name; "" for "SQL Server".
    QString driver() const;
    // Fills the controls from the settings store, saving nothing.
    void restore();
    // After a login that worked with these options: what it left
    // unprotected, beside the frame's title, until an option changes.
    void tellProtection(const catalogue::ConnectionSecurity& security);

    // The window's width when closed, and what it grows by, in twips.
    static constexpr int kClosedWidthTwips = 8040;
    static constexpr int kWidthTwips = 5400;

signals:
    // Any option changed (also by restore()).
    void changed();

private:
    void buildControls();
    void connectSettings();
    void enableDependents();
    void onBrowse();

    QPushButton* optionsButton_;
    // "ProtectionNote"; null while SQLite stands in (no network to protect:
    // the demo's own note has that place).
    QLabel* protectionNote_ = nullptr;
    QComboBox* encryptionBox_;
    QCheckBox* certificateCheck_;
    QRadioButton* systemAuthorities_;
    QRadioButton* fileAuthority_;
    QLineEdit* authorityEdit_;
    QPushButton* browseButton_;
    QComboBox* authenticationBox_;
    QComboBox* driverBox_;

    gui::Dialogs& dialogs_;
    QWidget& window_;
    bool restoring_ = false;
};

}  // namespace gui
