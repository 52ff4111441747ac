#pragma once

#include <QString>

// The keyring's calls live in a module of their own, libquorvale-keyring.so
// beside the programs (QtKeychain and, through it, D-Bus), loaded the first
// time the keyring is asked: a run that never asks, such as most of
// quorvale-cli's, loads none of it.
namespace platform::keyring_module {

inline constexpr char kFileName[] = "libquorvale-keyring.so";

// What the keyring said to one call.
struct Answer {
    bool answered = false;  // false: no keyring, refused, or no answer in time
    bool found = false;
    QString password;
};

// quorvale_keyring_read: the entry of `account` under `service`.
// quorvale_keyring_write: sets it; an empty password removes it.
using Read = void (*)(const QString& service, const QString& account, int timeoutMs,
                      Answer* answer);
using Write = void (*)(const QString& service, const QString& account, const QString& password,
                       int timeoutMs, Answer* answer);

#ifdef _WIN32
// Windows: the Credential Manager, linked in (KeyringWindows.cpp).
void credentialRead(const QString& service, const QString& account, int timeoutMs, Answer* answer);
void credentialWrite(const QString& service, const QString& account, const QString& password,
                     int timeoutMs, Answer* answer);
#endif

}  // namespace platform::keyring_module
