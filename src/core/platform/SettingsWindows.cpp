// Windows: the settings live in the registry where Visual Basic's
// GetSetting and SaveSetting keep them, one value a key:
// HKEY_CURRENT_USER\Software\VB and VBA Program Settings\Tarnwell\Quorvale.
// A "store file" here names the application's registry key. The password
// is never among them (the Credential Manager keeps it, see
// PasswordStore.h); the user's own key is readable by that user only.
#include <QSettings>

#include "core/platform/Settings.h"
#include "core/platform/SettingsStore.h"

namespace platform {

namespace {

const QString kVbSettings =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings");
const QString kNotWritten = QStringLiteral("The registry key could not be written");

using settings_store::qualified;

QString readValue(const QString& store, const QString& key, const QString& defaultValue) {
    const QSettings settings(store, QSettings::NativeFormat);
    return settings_store::readValue(settings, key, defaultValue, store);
}

}  // namespace

QString settingsFileIn(const QString& root) {
    return root + QLatin1Char('\\') + kSettingsApplication;
}

QString settingsFilePath() { return settingsFileIn(kVbSettings); }

QString getSetting(const QString& key, const QString& defaultValue) {
    return readValue(settingsFilePath(), key, defaultValue);
}

QString getSetting(const SettingKey& key) { return getSettingIn(settingsFilePath(), key); }

QString getSettingIn(const QString& file, const SettingKey& key) {
    return readValue(file, QString::fromUtf8(key.name),
                     QString::fromUtf8(key.defaultValue ? key.defaultValue : ""));
}

bool saveSetting(const QString& key, const QString& value, const QString& file) {
    QSettings store(file, QSettings::NativeFormat);
    store.setValue(qualified(key), value);
    store.sync();
    if (store.status() == QSettings::NoError) return true;
    settings_store::tellNotSaved(file, file, kNotWritten);
    return false;
}

}  // namespace platform
