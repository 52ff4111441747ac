/*
 * Keeps the login window's boxes and the settings store in step: each edit is saved under its key,
 * and restoring fills the boxes from the store. The password is looked up for the stored server,
 * port and user.
 */
#include "gui/LoginSettings.h"

#include <QCheckBox>
#include <QLineEdit>

#include "core/platform/Settings.h"
#include "gui/PasswordSaver.h"

namespace gui {

void saveLoginOnChange(const LoginBoxes& boxes, QObject* context) {
    // Each connection ends with context, so no save runs after it is gone.
    auto saveOnChange = [context](QLineEdit* box, const platform::SettingKey& key) {
        QObject::connect(box, &QLineEdit::textChanged, context,
                         [&key](const QString& text) { platform::saveSetting(key, text); });
    };
    saveOnChange(boxes.server, platform::setting::MSServer);
    saveOnChange(boxes.port, platform::setting::MSPort);
    saveOnChange(boxes.user, platform::setting::MSUser);
    saveOnChange(boxes.database, platform::setting::MSDatabase);
    QObject::connect(boxes.localConnection, &QCheckBox::toggled, context, [](bool ticked) {
        // Stored as "1" or "0", the form restoreLogin reads back.
        platform::saveSetting(platform::setting::LocalConnection,
                              ticked ? QStringLiteral("1") : QStringLiteral("0"));
    });
}

platform::SavedPassword restoreLogin(const LoginBoxes& boxes, PasswordSaver& passwords) {
    // Restoring is held until return, across every setText below.
    const PasswordSaver::Restoring restoring(passwords);
    boxes.server->setText(platform::getSetting(platform::setting::MSServer));
    boxes.user->setText(platform::getSetting(platform::setting::MSUser));
    const platform::PasswordOwner owner{
        boxes.server->text(), platform::getSetting(platform::setting::MSPort), boxes.user->text()};
    const platform::SavedPassword saved = passwords.load(owner);
    boxes.password->setText(saved.password);
    boxes.database->setText(platform::getSetting(platform::setting::MSDatabase));
    boxes.port->setText(owner.port);
    // Only a stored "0" leaves the box unticked.
    boxes.localConnection->setChecked(platform::getSetting(platform::setting::LocalConnection) !=
                                      QLatin1String("0"));
    return saved;
}

}  // namespace gui
