#include "gui/ConnectionOptionsPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>

#include "core/catalogue/LoginFields.h"
#include "core/platform/Settings.h"
#include "gui/DesignedWindow.h"
#include "gui/Dialogs.h"
#include "gui/WindowHelpers.h"

namespace gui {

namespace {

using catalogue::Authentication;
using catalogue::Encryption;

template <class Control>
Control* place(Control* control, const char* name, int left, int top, int width, int height) {
    return DesignedWindow::place(control, name, left, top, width, height);
}

}  // namespace

const QStringList ConnectionOptionsPanel::kEncryptionCaptions = {
    QStringLiteral("Optional"), QStringLiteral("Mandatory"), QStringLiteral("Off")};
const QStringList ConnectionOptionsPanel::kAuthenticationCaptions = {
    QStringLiteral("SQL Server login"), QStringLiteral("Windows (Kerberos, the current ticket)"),
    QStringLiteral("Windows (user name DOMAIN\\user and password)")};

ConnectionOptionsPanel::ConnectionOptionsPanel(platform::Dialogs& dialogs, QWidget& window,
                                               QGroupBox& loginFrame)
    : QGroupBox(QStringLiteral("Connection Options"), &window), dialogs_(dialogs), window_(window) {
    setObjectName(QStringLiteral("ConnectionOptions"));
    setGeometry(DesignedWindow::px(kClosedWidthTwips), DesignedWindow::px(120),
                DesignedWindow::px(kWidthTwips), DesignedWindow::px(3210));
    hide();
    optionsButton = place(new QPushButton(&loginFrame), "OptionsButton", 6120, 2220, 1455, 330);
    optionsButton->setAutoDefault(false);
    optionsButton->setFocusPolicy(Qt::ClickFocus);
    connect(optionsButton, &QPushButton::clicked, this, [this] { setOpen(!isVisible()); });
    setOpen(false);
    if (!catalogue::sqliteStandsIn()) {
        protectionNote = addTitleNote(loginFrame, QString(), "ProtectionNote");
        protectionNote->hide();
        connect(this, &ConnectionOptionsPanel::changed, protectionNote, &QLabel::hide);
    }
    buildControls();
    enableDependents();
    connectSettings();
}

void ConnectionOptionsPanel::buildControls() {
    place(new QLabel(QStringLiteral("Encryption:"), this), "EncryptionLabel", 240, 405, 1700, 255);
    encryptionBox = place(new QComboBox(this), "EncryptionBox", 1980, 360, 3180, 345);
    encryptionBox->addItems(kEncryptionCaptions);
    certificateCheck = place(new QCheckBox(QStringLiteral("Check the server's certificate"), this),
                             "CheckCertificate", 240, 840, 4920, 255);
    place(new QLabel(QStringLiteral("Certificate authority:"), this), "AuthorityLabel", 480, 1170,
          4680, 255);
    systemAuthorities = place(new QRadioButton(QStringLiteral("The system's list"), this),
                              "SystemAuthorities", 480, 1470, 4680, 255);
    fileAuthority = place(new QRadioButton(QStringLiteral("This file:"), this), "AuthorityFile",
                          480, 1800, 1200, 255);
    authorityEdit = place(new QLineEdit(this), "AuthorityPath", 1680, 1755, 3000, 345);
    browseButton = place(new QPushButton(QStringLiteral("..."), this), "BrowseAuthority", 4740,
                         1755, 420, 345);
    browseButton->setAutoDefault(false);
    systemAuthorities->setChecked(true);
    place(new QLabel(QStringLiteral("Authentication:"), this), "AuthenticationLabel", 240, 2250,
          4920, 255);
    authenticationBox = place(new QComboBox(this), "AuthenticationBox", 240, 2580, 4920, 345);
    authenticationBox->addItems(kAuthenticationCaptions);
    connect(browseButton, &QPushButton::clicked, this, &ConnectionOptionsPanel::onBrowse);
}

void ConnectionOptionsPanel::setOpen(bool open) {
    const int width = kClosedWidthTwips + (open ? kWidthTwips + 120 : 0);
    window_.setFixedSize(DesignedWindow::px(width), window_.height());
    setVisible(open);
    optionsButton->setText(open ? QStringLiteral("<< &Options") : QStringLiteral("&Options >>"));
    if (const QScreen* screen = window_.screen(); screen && window_.isVisible()) {
        const int overhang = window_.frameGeometry().right() - screen->availableGeometry().right();
        if (overhang > 0)
            window_.move(std::max(screen->availableGeometry().left(), window_.x() - overhang),
                         window_.y());
    }
}

void ConnectionOptionsPanel::tellProtection(const catalogue::ConnectionSecurity& security) {
    if (!protectionNote) return;
    const QString note = catalogue::protectionNote(security);
    protectionNote->setText(note);
    protectionNote->setVisible(!note.isEmpty());
}

void ConnectionOptionsPanel::connectSettings() {
    const auto save = [this](const platform::SettingKey& key, const QString& value) {
        if (!restoring_) platform::saveSetting(key, value);
        emit changed();
    };
    connect(encryptionBox, &QComboBox::currentIndexChanged, this, [this, save](int index) {
        const auto encryption = static_cast<Encryption>(index);
        // Mandatory encryption is worth little without knowing whom it is
        // with: the check comes with it (and may be unticked).
        if (encryption == Encryption::Mandatory && !restoring_) certificateCheck->setChecked(true);
        enableDependents();
        save(platform::setting::Encryption, catalogue::encryptionName(encryption));
    });
    connect(certificateCheck, &QCheckBox::toggled, this, [this, save](bool ticked) {
        enableDependents();
        save(platform::setting::CheckCertificate,
             ticked ? QStringLiteral("1") : QStringLiteral("0"));
    });
    // The file is kept while the system's list is chosen, so that choosing
    // the file again finds it: the stored authority is the file only when
    // "This file:" is chosen.
    const auto saveAuthority = [this, save] {
        enableDependents();
        save(platform::setting::CertificateAuthority,
             fileAuthority->isChecked() ? authorityEdit->text() : QString());
    };
    connect(fileAuthority, &QRadioButton::toggled, this, saveAuthority);
    connect(authorityEdit, &QLineEdit::textChanged, this, saveAuthority);
    connect(authenticationBox, &QComboBox::currentIndexChanged, this, [save](int index) {
        save(platform::setting::Authentication,
             catalogue::authenticationName(static_cast<Authentication>(index)));
    });
}

void ConnectionOptionsPanel::enableDependents() {
    const bool canCheck = static_cast<Encryption>(encryptionBox->currentIndex()) != Encryption::Off;
    certificateCheck->setEnabled(canCheck);
    const bool checking = canCheck && certificateCheck->isChecked();
    for (QWidget* control :
         {static_cast<QWidget*>(systemAuthorities), static_cast<QWidget*>(fileAuthority)})
        control->setEnabled(checking);
    authorityEdit->setEnabled(checking && fileAuthority->isChecked());
    browseButton->setEnabled(checking && fileAuthority->isChecked());
}

void ConnectionOptionsPanel::onBrowse() {
    const QStringList chosen = dialogs_.openFileNames(
        QStringLiteral("Certificate authority"),
        QStringLiteral("Certificates (*.pem;*.crt)|*.pem;*.crt|All Files (*.*)|*.*|"),
        authorityEdit->text());
    if (!chosen.isEmpty()) authorityEdit->setText(chosen.first());
}

catalogue::ConnectionSecurity ConnectionOptionsPanel::security() const {
    catalogue::ConnectionSecurity security;
    security.encryption = static_cast<Encryption>(encryptionBox->currentIndex());
    security.checkCertificate = certificateCheck->isChecked();
    if (fileAuthority->isChecked()) security.certificateAuthority = authorityEdit->text();
    security.authentication = static_cast<Authentication>(authenticationBox->currentIndex());
    return security;
}

void ConnectionOptionsPanel::restore() {
    restoring_ = true;
    const auto encryption =
        catalogue::encryptionNamed(platform::getSetting(platform::setting::Encryption));
    encryptionBox->setCurrentIndex(static_cast<int>(encryption.value_or(Encryption::Optional)));
    certificateCheck->setChecked(platform::getSetting(platform::setting::CheckCertificate) ==
                                 QLatin1String("1"));
    const QString authority = platform::getSetting(platform::setting::CertificateAuthority);
    authorityEdit->setText(authority);
    (authority.isEmpty() ? systemAuthorities : fileAuthority)->setChecked(true);
    const auto authentication =
        catalogue::authenticationNamed(platform::getSetting(platform::setting::Authentication));
    authenticationBox->setCurrentIndex(
        static_cast<int>(authentication.value_or(Authentication::SqlServer)));
    restoring_ = false;
    enableDependents();
    emit changed();
}

}  // namespace gui
