// Windows: the settings live in the registry where Visual Basic's
// GetSetting and SaveSetting keep them, one value a key:
// HKEY_CURRENT_USER\Software\VB and VBA Program Settings\Tarnwell\Quorvale.
// A "store file" here names the application's registry key. The password
// is never among them (the Credential Manager keeps it, see
// PasswordStore.h); the user's own key is readable by that user only.
#include <QSet>
#include <QSettings>
#include <mutex>

#include "core/platform/Settings.h"

namespace platform {

namespace {

const QString kVbSettings =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings");
const QString kNotWritten = QStringLiteral("The registry key could not be written");

std::mutex gReportMutex;

SettingsFailureReporter& reporter() {
    static SettingsFailureReporter installed;
    return installed;
}

// Tells that the store at `key` cannot be written, once per process.
void tellNotSaved(const QString& key, const QString& reason) {
    static QSet<QString> told;
    SettingsFailureReporter report;
    {
        const std::lock_guard<std::mutex> lock(gReportMutex);
        if (told.contains(key)) return;
        told.insert(key);
        report = reporter();
    }
    const QString message = kSettingsNotSaved.arg(key, reason);
    if (report)
        report(message);
    else
        qWarning("%s", qPrintable(message));
}

QString qualified(const QString& key) { return kSettingsSection + QLatin1Char('/') + key; }

// As on Linux: no value the program stores comes near this long.
constexpr qsizetype kLongestValue = 64 * 1024;
const QString kValueTooLong = QStringLiteral(
    "The setting %1 in %2 is %3 characters long, longer than any value it takes; it is "
    "ignored.");

QString readValue(const QString& store, const QString& key, const QString& defaultValue) {
    QSettings settings(store, QSettings::NativeFormat);
    const QString value = settings.value(qualified(key), defaultValue).toString();
    if (value.size() <= kLongestValue) return value;
    static QSet<QString> told;
    {
        const std::lock_guard<std::mutex> lock(gReportMutex);
        if (told.contains(key)) return defaultValue;
        told.insert(key);
    }
    qWarning("%s", qPrintable(kValueTooLong.arg(key, store).arg(value.size())));
    return defaultValue;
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
    tellNotSaved(file, kNotWritten);
    return false;
}

void setSettingsFailureReporter(SettingsFailureReporter report) {
    const std::lock_guard<std::mutex> lock(gReportMutex);
    reporter() = std::move(report);
}

}  // namespace platform
