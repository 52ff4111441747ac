#pragma once

#include <QString>
#include <chrono>
#include <functional>

namespace platform {

// The login a saved password belongs to: several logins keep their own.
struct PasswordOwner {
    QString server;
    QString port;
    QString user;
};

// The desktop's keyring (the Secret Service: GNOME Keyring, KeePassXC,
// KWallet, through QtKeychain) keeps the password, under service "Quorvale"
// and the account "user@server:port" (with "%", "@" and ":" within each part
// written as %25, %40 and %3A, so that two logins never share an entry).
inline const QString kKeyringService = QStringLiteral("Quorvale");
QString keyringAccount(const PasswordOwner& owner);

// Where a password is kept.
enum class PasswordHome {
    Keyring,       // the keyring answered; the settings file holds no password
    FallbackFile,  // no keyring answered: the settings file (owner-only)
    SettingsFile,  // the settings ask for the file (PasswordInFile): no keyring is asked
    NotSaved,      // the file was to keep it but cannot be written (saveSetting told so)
};

struct SavedPassword {
    QString password;  // "" when none is saved
    PasswordHome home = PasswordHome::FallbackFile;
};

// How long one keyring call is waited for before the keyring counts as not
// answering (a locked keyring may be asking the user to unlock it).
inline constexpr std::chrono::milliseconds kKeyringTimeout{15000};

// The saved password of `owner`: the keyring's entry, else the password in
// the settings `file` when the file's login is `owner` (an earlier version
// kept it there, or no keyring answered). With `moveFromFile`, a password in
// the file is moved into the keyring and removed from the file, when the
// keyring answers. Blocks for the keyring (any thread).
SavedPassword loadPassword(const PasswordOwner& owner, const QString& file, bool moveFromFile,
                           std::chrono::milliseconds timeout = kKeyringTimeout);

// Saves `password` for `owner` in the keyring (an empty one removes the
// entry) and keeps the file's password key empty; when no keyring answers,
// in the settings `file`, or nowhere (NotSaved) when the file cannot be
// written. Blocks for the keyring (any thread).
PasswordHome storePassword(const PasswordOwner& owner, const QString& password, const QString& file,
                           std::chrono::milliseconds timeout = kKeyringTimeout);

// storePassword on the keyring's own thread, in the order asked; `done` is
// called there with where the password went.
void storePasswordLater(const PasswordOwner& owner, const QString& password, const QString& file,
                        std::function<void(PasswordHome)> done = {},
                        std::chrono::milliseconds timeout = kKeyringTimeout);

// Waits until every storePasswordLater has ended; false when `timeout`
// passed first.
bool waitForStoredPasswords(std::chrono::milliseconds timeout);

}  // namespace platform
