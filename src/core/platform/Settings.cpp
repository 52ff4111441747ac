#include "core/platform/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace platform {

namespace {

QString configHome() {
    const QString fromEnvironment = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment)) return fromEnvironment;
    return QDir::homePath() + QStringLiteral("/.config");
}

// The file may hold the password in clear text (when no keyring answers),
// so it is created owner-only before anything is written to it, and put back
// to owner-only should anything have widened it.
void ensurePrivateFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    ::chmod(native.constData(), 0600);
}

QString qualified(const QString& key) { return kSettingsSection + QLatin1Char('/') + key; }

}  // namespace

QString settingsFileIn(const QString& configHome) {
    return configHome + QLatin1Char('/') + kSettingsApplication + QStringLiteral("/Tarnwell.ini");
}

QString settingsFilePath() { return settingsFileIn(configHome()); }

QString getSetting(const QString& key, const QString& defaultValue) {
    QSettings store(settingsFilePath(), QSettings::IniFormat);
    return store.value(qualified(key), defaultValue).toString();
}

QString getSetting(const SettingKey& key) { return getSettingIn(settingsFilePath(), key); }

QString getSettingIn(const QString& file, const SettingKey& key) {
    QSettings store(file, QSettings::IniFormat);
    return store
        .value(qualified(QString::fromUtf8(key.name)),
               QString::fromUtf8(key.defaultValue ? key.defaultValue : ""))
        .toString();
}

void saveSetting(const QString& key, const QString& value, const QString& file) {
    const QString& path = file;
    ensurePrivateFile(path);
    {
        QSettings store(path, QSettings::IniFormat);
        store.setValue(qualified(key), value);
        store.sync();
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
}

}  // namespace platform
