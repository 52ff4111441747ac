#include "core/platform/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cerrno>
#include <cstring>

#include "core/platform/Paths.h"
#include "core/platform/SettingsStore.h"

namespace platform {

namespace {

QString configHome() {
    const QString fromEnvironment = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment)) return fromEnvironment;
    return QDir::homePath() + QStringLiteral("/.config");
}

// Why a store's file cannot be written, for the report.
QString systemReason(int errorNumber) { return QString::fromLocal8Bit(std::strerror(errorNumber)); }
const QString kNotARegularFile = QStringLiteral("Not a regular file");
const QString kNotWritten = QStringLiteral("The file could not be written");

// Makes the store's folder; the system's reason when it cannot be made.
QString makeFolder(const QString& folder) {
    if (QDir().mkpath(folder)) return QString();
    // Asked once more for the system's reason; a file where the folder
    // should be is told by the open that follows.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return systemReason(errno);
    return QString();
}

// The file may hold the password in clear text (when no keyring answers),
// so it is created owner-only before anything is written to it, and put
// back to owner-only should anything have widened it: through the opened
// file, and only when it is a regular file of the user's own. The system's
// reason when it cannot be written.
QString preparePrivateFile(const QString& path) {
    const QString folderFailure = makeFolder(QFileInfo(path).absolutePath());
    if (!folderFailure.isEmpty()) return folderFailure;
    // O_NONBLOCK: a pipe at the name does not hold the program up.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return systemReason(errno);
    QString failure;
    struct stat info;
    if (::fstat(fd, &info) != 0)
        failure = systemReason(errno);
    else if (!S_ISREG(info.st_mode))
        failure = kNotARegularFile;
    else if (info.st_uid == ::geteuid())
        ::fchmod(fd, 0600);
    ::close(fd);
    return failure;
}

// Why QSettings could not write the file: mostly a folder that may not be
// written (the file is written aside, then renamed).
QString writeFailureReason(const QString& path) {
    if (::access(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK) != 0)
        return systemReason(errno);
    return kNotWritten;
}

using settings_store::qualified;
using settings_store::tellNotSaved;

// Tells that the store's file at `path` cannot be written, once per process.
void tellFileNotSaved(const QString& path, const QString& reason) {
    tellNotSaved(path, shownPath(QFile::encodeName(path)), reason);
}

QString readValue(const QString& file, const QString& key, const QString& defaultValue) {
    const QSettings store(file, QSettings::IniFormat);
    return settings_store::readValue(store, key, defaultValue, shownPath(QFile::encodeName(file)));
}

}  // namespace

QString settingsFileIn(const QString& configHome) {
    return configHome + QLatin1Char('/') + kSettingsApplication + QStringLiteral("/Tarnwell.ini");
}

QString settingsFilePath() { return settingsFileIn(configHome()); }

QString getSetting(const QString& key, const QString& defaultValue) {
    return readValue(settingsFilePath(), key, defaultValue);
}

QString getSetting(const SettingKey& key) { return getSettingIn(settingsFilePath(), key); }

QString getSettingIn(const QString& file, const SettingKey& key) {
    return readValue(file, QString::fromUtf8(key.name),
                     QString::fromUtf8(key.defaultValue ? key.defaultValue : ""));
}

bool saveSetting(const QString& key, const QString& value, const QString& file) {
    const QString& path = file;
    QString failure = preparePrivateFile(path);
    if (failure.isEmpty()) {
        QSettings store(path, QSettings::IniFormat);
        store.setValue(qualified(key), value);
        store.sync();
        if (store.status() != QSettings::NoError) failure = writeFailureReason(path);
    }
    if (failure.isEmpty()) return true;
    tellFileNotSaved(path, failure);
    return false;
}

}  // namespace platform
