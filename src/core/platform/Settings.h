#pragma once

#include <QString>
#include <functional>

namespace platform {

// One key of the settings store, with the default its reader passes.
struct SettingKey {
    const char* name;
    const char* defaultValue;  // nullptr: the reader computes it
};

// Every key the program reads or writes, spelled as stored.
namespace setting {
inline constexpr SettingKey MSServer{"MSServer", ""};
inline constexpr SettingKey MSUser{"MSUser", ""};
inline constexpr SettingKey MSPassword{"MSPassword", ""};
inline constexpr SettingKey MSDatabase{"MSDatabase", ""};
inline constexpr SettingKey MSPort{"MSPort", "1433"};
inline constexpr SettingKey LocalConnection{"Local Connection", "0"};
inline constexpr SettingKey Destination{"Destination", nullptr};  // the desktop folder
inline constexpr SettingKey Prefix{"Prefix", ""};
inline constexpr SettingKey Extension{"Extension", ""};
inline constexpr SettingKey ShowAgain{"ShowAgain", "0"};
// "1": the box saying that the password is kept in this file (no keyring
// answered) is not shown again.
inline constexpr SettingKey KeyringNoticeOff{"KeyringNoticeOff", "0"};
// "1": the password is kept in this file and no keyring is asked (the demo's
// own settings, whose password is no secret).
inline constexpr SettingKey PasswordInFile{"PasswordInFile", "0"};
// The download options of the window: the field that names the files ("":
// none), "1" for zero-padded numbers, the condition on the rows ("": all
// rows), the field the rows are ordered by ("": none).
inline constexpr SettingKey DownloadNameFrom{"DownloadNameFrom", ""};
inline constexpr SettingKey DownloadPad{"DownloadPad", "0"};
inline constexpr SettingKey DownloadWhere{"DownloadWhere", ""};
inline constexpr SettingKey DownloadOrderBy{"DownloadOrderBy", ""};
// The upload options of the window: the text field that gets each file's
// name, the field whose value names the row a file updates ("": none).
inline constexpr SettingKey UploadStoreNameIn{"UploadStoreNameIn", ""};
inline constexpr SettingKey UploadUpdateBy{"UploadUpdateBy", ""};
// The connection options of the login window (catalogue::ConnectionSecurity):
// "optional", "mandatory" or "off"; "1" to check the server's certificate;
// the certificate authority's PEM file ("": the system's list); "sql",
// "kerberos" or "ntlm".
inline constexpr SettingKey Encryption{"Encryption", "optional"};
inline constexpr SettingKey CheckCertificate{"CheckCertificate", "0"};
inline constexpr SettingKey CertificateAuthority{"CertificateAuthority", ""};
inline constexpr SettingKey Authentication{"Authentication", "sql"};
// The ODBC driver chosen by name ("": "SQL Server"; catalogue::LoginFields).
inline constexpr SettingKey Driver{"Driver", ""};
}  // namespace setting

// The per-user settings store: text values under application "Tarnwell",
// section "Quorvale". Kept in ${XDG_CONFIG_HOME:-~/.config}/Tarnwell/Tarnwell.ini,
// readable and writable by its owner only (it holds the password when no
// keyring answers; see PasswordStore.h).
inline const QString kSettingsApplication = QStringLiteral("Tarnwell");
inline const QString kSettingsSection = QStringLiteral("Quorvale");

// The store's file: under XDG_CONFIG_HOME, or under the given config folder.
QString settingsFilePath();
QString settingsFileIn(const QString& configHome);

// The stored text, or `defaultValue` when the key was never written, or
// holds a value far longer than any the program stores (told as a warning).
QString getSetting(const QString& key, const QString& defaultValue);
QString getSetting(const SettingKey& key);
// The same, read from the given store file.
QString getSettingIn(const QString& file, const SettingKey& key);

// Stores the text at once (no batching), creating the file (owner-only)
// when needed; by default in the user's store. False when the store cannot
// be written (a folder or pipe where the file should be, a folder that may
// not be written): that is told to the settings failure reporter.
bool saveSetting(const QString& key, const QString& value,
                 const QString& file = settingsFilePath());
inline bool saveSetting(const SettingKey& key, const QString& value,
                        const QString& file = settingsFilePath()) {
    return saveSetting(QString::fromUtf8(key.name), value, file);
}

// What is told of a store that cannot be written: its path, then the
// system's reason ("Is a directory").
inline const QString kSettingsNotSaved = QStringLiteral("The settings cannot be saved in %1: %2");

// Told once per store and process, with kSettingsNotSaved filled in, on the
// thread that tried to save (the keyring's thread, say). Without one the
// text goes to the log. The windows install one that shows a box; the core
// shows none.
using SettingsFailureReporter = std::function<void(const QString& message)>;
void setSettingsFailureReporter(SettingsFailureReporter reporter);

}  // namespace platform
