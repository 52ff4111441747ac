// Windows: the password lives in the Credential Manager (Control Panel,
// "Windows Credentials"), a generic credential named
// "<service>/<account>" (Quorvale/user@server:port) whose user name is the
// account. Linked into the programs: Windows always has it.
#include <wincred.h>
#include <windows.h>

#include "core/platform/KeyringModule.h"

namespace platform::keyring_module {

namespace {

std::wstring targetName(const QString& service, const QString& account) {
    return (service + QLatin1Char('/') + account).toStdWString();
}

}  // namespace

void credentialRead(const QString& service, const QString& account, int, Answer* answer) {
    PCREDENTIALW credential = nullptr;
    if (!::CredReadW(targetName(service, account).c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        answer->answered = ::GetLastError() == ERROR_NOT_FOUND;
        return;
    }
    answer->answered = true;
    answer->found = true;
    answer->password =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(credential->CredentialBlob),
                           credential->CredentialBlobSize / sizeof(char16_t));
    ::SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    ::CredFree(credential);
}

void credentialWrite(const QString& service, const QString& account, const QString& password, int,
                     Answer* answer) {
    const std::wstring target = targetName(service, account);
    if (password.isEmpty()) {
        answer->answered = ::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) ||
                           ::GetLastError() == ERROR_NOT_FOUND;
        return;
    }
    std::wstring user = account.toStdWString();
    std::wstring secret = password.toStdWString();
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<wchar_t*>(target.c_str());
    credential.UserName = user.data();
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(secret.data());
    credential.CredentialBlobSize = static_cast<DWORD>(secret.size() * sizeof(wchar_t));
    // Kept for this user on this machine only, never carried to others.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    answer->answered = ::CredWriteW(&credential, 0);
    ::SecureZeroMemory(secret.data(), secret.size() * sizeof(wchar_t));
}

}  // namespace platform::keyring_module
