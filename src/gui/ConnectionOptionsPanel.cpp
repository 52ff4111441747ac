/*
 * Builds the group box of connection options beside the login frame, with the button that widens
 * the window to show or hide it, and keeps the settings store in step with its controls. The
 * constructor places the controls and connects their change signals to saving; restore() later
 * fills them from the store, with restoring_ muting the writes meanwhile. enableDependents() greys
 * out the certificate and authority controls that the current encryption and check make
 * meaningless, and runs after each change. security() and driver() read the controls back for a
 * login, and tellProtection() shows a note on the frame that the next changed() hides.
 */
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
#include "gui/WindowTexts.h"

namespace gui {

namespace {

using catalogue::Authentication;
using catalogue::Encryption;

// Shortens DesignedWindow::place for the many controls built here: it names the control and
// converts its twip geometry to pixels.
template <class Control>
Control* place(Control* control, const char* name, int left, int top, int width, int height) {
    return DesignedWindow::place(control, name, left, top, width, height);
}

}  // namespace

ConnectionOptionsPanel::ConnectionOptionsPanel(gui::Dialogs& dialogs, QWidget& window,
                                               QGroupBox& loginFrame)
    : QGroupBox(text::options::Panel, &window), dialogs_(dialogs), window_(window) {
    setObjectName(QStringLiteral("ConnectionOptions"));
    // The panel starts at x = kClosedWidthTwips, just right of the closed window: 8040 twips is
    // 536 px; it is 5400 twips (360 px) wide and 3630 twips (242 px) tall.
    setGeometry(DesignedWindow::px(kClosedWidthTwips), DesignedWindow::px(120),
                DesignedWindow::px(kWidthTwips), DesignedWindow::px(3630));
    hide();
    optionsButton_ = place(new QPushButton(&loginFrame), "OptionsButton", 6120, 2220, 1455, 330);
    optionsButton_->setAutoDefault(false);
    optionsButton_->setFocusPolicy(Qt::ClickFocus);
    // The button toggles on the panel's own visibility, so whatever state the panel is in, the
    // next press flips it.
    connect(optionsButton_, &QPushButton::clicked, this, [this] { setOpen(!isVisible()); });
    // optionsButton_ must exist before this call, which writes its text; it also fixes the window
    // at the closed width from the start.
    setOpen(false);
    // The note is made only when sqliteStandsIn() is false; tellProtection() checks for null, so
    // callers need not. Any changed() hides it, so a note never outlives the options it described.
    if (!catalogue::sqliteStandsIn()) {
        protectionNote_ = addTitleNote(loginFrame, QString(), "ProtectionNote");
        protectionNote_->hide();
        connect(this, &ConnectionOptionsPanel::changed, protectionNote_, &QLabel::hide);
    }
    // Controls must exist before enableDependents() reads them and before connectSettings() wires
    // them; connecting last also means the items added to the boxes here save nothing.
    buildControls();
    enableDependents();
    connectSettings();
}

void ConnectionOptionsPanel::buildControls() {
    place(new QLabel(text::options::Encryption, this), "EncryptionLabel", 240, 405, 1700, 255);
    encryptionBox_ = place(new QComboBox(this), "EncryptionBox", 1980, 360, 3180, 345);
    encryptionBox_->addItems(text::options::EncryptionChoices);
    certificateCheck_ = place(new QCheckBox(text::options::CheckCertificate, this),
                              "CheckCertificate", 240, 840, 4920, 255);
    place(new QLabel(text::options::Authority, this), "AuthorityLabel", 480, 1170, 4680, 255);
    systemAuthorities_ = place(new QRadioButton(text::options::SystemAuthorities, this),
                               "SystemAuthorities", 480, 1470, 4680, 255);
    fileAuthority_ = place(new QRadioButton(text::options::AuthorityFile, this), "AuthorityFile",
                           480, 1800, 1200, 255);
    authorityEdit_ = place(new QLineEdit(this), "AuthorityPath", 1680, 1755, 3000, 345);
    browseButton_ = place(new QPushButton(text::options::Browse, this), "BrowseAuthority", 4740,
                          1755, 420, 345);
    browseButton_->setAutoDefault(false);
    // The system's authorities are the starting choice; restore() switches to the file when a
    // stored authority is found.
    systemAuthorities_->setChecked(true);
    place(new QLabel(text::options::Authentication, this), "AuthenticationLabel", 240, 2250, 4920,
          255);
    authenticationBox_ = place(new QComboBox(this), "AuthenticationBox", 240, 2580, 4920, 345);
    authenticationBox_->addItems(text::options::AuthenticationChoices);
    place(new QLabel(text::options::Driver, this), "DriverLabel", 240, 3075, 1700, 255);
    driverBox_ = place(new QComboBox(this), "DriverBox", 1980, 3030, 3180, 345);
    // Index 0 is always this default name; driver() returns "" for it, so only a driver listed
    // after it is ever stored by name.
    driverBox_->addItem(QString::fromLatin1(odbc::kSqlServerDriverName));
    for (const std::string& name : odbc::installedMicrosoftDrivers())
        driverBox_->addItem(QString::fromStdString(name));
    connect(browseButton_, &QPushButton::clicked, this, &ConnectionOptionsPanel::onBrowse);
}

void ConnectionOptionsPanel::setOpen(bool open) {
    // Worked: open gives 8040 + 5400 + 120 = 13560 twips, 904 px; closed gives 8040 twips, 536 px.
    // The extra 120 twips leave 8 px past the panel's right edge. The height is kept as it is.
    const int width = kClosedWidthTwips + (open ? kWidthTwips + 120 : 0);
    window_.setFixedSize(DesignedWindow::px(width), window_.height());
    setVisible(open);
    optionsButton_->setText(open ? text::options::Close : text::options::Open);
    // When widening pushes the frame past the screen's usable right edge, the window moves left by
    // the overhang, but never past the usable left edge: a frame ending at 2000 on a screen ending
    // at 1919 moves 81 px left. Nothing moves before the window is shown.
    if (const QScreen* screen = window_.screen(); screen && window_.isVisible()) {
        const int overhang = window_.frameGeometry().right() - screen->availableGeometry().right();
        if (overhang > 0)
            window_.move(std::max(screen->availableGeometry().left(), window_.x() - overhang),
                         window_.y());
    }
}

void ConnectionOptionsPanel::tellProtection(const catalogue::ConnectionSecurity& security) {
    if (!protectionNote_) return;
    const QString note = catalogue::protectionNote(security);
    protectionNote_->setText(note);
    // An empty note hides the label, so a login that left nothing unprotected shows none.
    protectionNote_->setVisible(!note.isEmpty());
}

void ConnectionOptionsPanel::connectSettings() {
    // While restoring_ is set the store is not written, since the values came from it; changed()
    // is emitted either way.
    const auto save = [this](const platform::SettingKey& key, const QString& value) {
        if (!restoring_) platform::saveSetting(key, value);
        emit changed();
    };
    connect(encryptionBox_, &QComboBox::currentIndexChanged, this, [this, save](int index) {
        // The combo's index is cast straight to Encryption, so the order of EncryptionChoices must
        // match the enum's values; the same holds for authentication below.
        const auto encryption = static_cast<Encryption>(index);
        // Mandatory encryption is worth little without knowing whom it is
        // with: the check comes with it (and may be unticked).
        if (encryption == Encryption::Mandatory && !restoring_) certificateCheck_->setChecked(true);
        enableDependents();
        save(platform::setting::Encryption, catalogue::encryptionName(encryption));
    });
    connect(certificateCheck_, &QCheckBox::toggled, this, [this, save](bool ticked) {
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
             fileAuthority_->isChecked() ? authorityEdit_->text() : QString());
    };
    // toggled fires as the file choice turns on and as it turns off, so either radio choice
    // re-saves: the system list stores "" while the edit keeps its text.
    connect(fileAuthority_, &QRadioButton::toggled, this, saveAuthority);
    connect(authorityEdit_, &QLineEdit::textChanged, this, saveAuthority);
    connect(authenticationBox_, &QComboBox::currentIndexChanged, this, [save](int index) {
        save(platform::setting::Authentication,
             catalogue::authenticationName(static_cast<Authentication>(index)));
    });
    connect(driverBox_, &QComboBox::currentIndexChanged, this,
            [this, save] { save(platform::setting::Driver, driver()); });
}

void ConnectionOptionsPanel::enableDependents() {
    // The chain: the certificate check needs encryption other than Off; the authority choice needs
    // the check ticked as well; the path and its browse button need the file chosen too.
    const bool canCheck =
        static_cast<Encryption>(encryptionBox_->currentIndex()) != Encryption::Off;
    certificateCheck_->setEnabled(canCheck);
    const bool checking = canCheck && certificateCheck_->isChecked();
    for (QWidget* control :
         {static_cast<QWidget*>(systemAuthorities_), static_cast<QWidget*>(fileAuthority_)})
        control->setEnabled(checking);
    authorityEdit_->setEnabled(checking && fileAuthority_->isChecked());
    browseButton_->setEnabled(checking && fileAuthority_->isChecked());
}

void ConnectionOptionsPanel::onBrowse() {
    const QStringList chosen =
        dialogs_.openFileNames(text::options::AuthorityDialogTitle, text::options::AuthorityFilter,
                               authorityEdit_->text());
    // A cancelled dialog gives an empty list and leaves the path as it was; of several files only
    // the first is taken. The current path is passed as where the dialog opens.
    if (!chosen.isEmpty()) authorityEdit_->setText(chosen.first());
}

catalogue::ConnectionSecurity ConnectionOptionsPanel::security() const {
    catalogue::ConnectionSecurity security;
    security.encryption = static_cast<Encryption>(encryptionBox_->currentIndex());
    security.checkCertificate = certificateCheck_->isChecked();
    // The authority stays at its default unless the file is chosen, matching what is saved.
    if (fileAuthority_->isChecked()) security.certificateAuthority = authorityEdit_->text();
    security.authentication = static_cast<Authentication>(authenticationBox_->currentIndex());
    return security;
}

QString ConnectionOptionsPanel::driver() const {
    // Index 0, the default driver, maps to "", the same rule the saved value follows.
    return driverBox_->currentIndex() > 0 ? driverBox_->currentText() : QString();
}

void ConnectionOptionsPanel::restore() {
    // restoring_ stops the handlers from writing back and from ticking the check on Mandatory; it
    // must be cleared before the final enableDependents() and changed().
    restoring_ = true;
    const auto encryption =
        catalogue::encryptionNamed(platform::getSetting(platform::setting::Encryption));
    // A stored name encryptionNamed() does not know, or none at all, falls back to Optional;
    // authentication likewise falls back below.
    encryptionBox_->setCurrentIndex(static_cast<int>(encryption.value_or(Encryption::Optional)));
    certificateCheck_->setChecked(platform::getSetting(platform::setting::CheckCertificate) ==
                                  QLatin1String("1"));
    const QString authority = platform::getSetting(platform::setting::CertificateAuthority);
    // The text goes in before the radio choice; its textChanged runs saveAuthority, but restoring_
    // blocks the write. An empty stored authority chooses the system list.
    authorityEdit_->setText(authority);
    (authority.isEmpty() ? systemAuthorities_ : fileAuthority_)->setChecked(true);
    const auto authentication =
        catalogue::authenticationNamed(platform::getSetting(platform::setting::Authentication));
    authenticationBox_->setCurrentIndex(
        static_cast<int>(authentication.value_or(Authentication::SqlServer)));
    // A driver no longer installed gives way to "SQL Server".
    const QString driver = platform::getSetting(platform::setting::Driver);
    // findText() gives -1 for a driver no longer listed, which std::max turns into 0, the default
    // entry.
    driverBox_->setCurrentIndex(driver.isEmpty() ? 0 : std::max(0, driverBox_->findText(driver)));
    restoring_ = false;
    // A control whose restored value equals its current one fires no signal, so the enabled states
    // are set once here, and changed() is emitted once whatever moved.
    enableDependents();
    emit changed();
}

}  // namespace gui
