#include "core/platform/PasswordStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "core/platform/KeyringModule.h"
#include "core/platform/Settings.h"
#include "core/platform/Workers.h"

namespace platform {

namespace {

// QtKeychain runs one job at a time through a queue of its own whose
// signals bind to the thread that first used it, and the Secret Service
// answers in the thread that asked. Every keyring call therefore runs on one
// thread of our own, which lives as long as the process; callers on other
// threads wait for it with a time-out.
SerialWorker& keyringThread() {
    static auto* thread = new SerialWorker;  // never ended: see above
    return *thread;
}

using keyring_module::Answer;

// The keyring module, loaded on the keyring thread the first time it is
// asked for, from beside the running program. Never unloaded: a keyring
// call left waiting may still be inside it when the program ends. Without
// it no keyring answers, and the file keeps the password.
struct KeyringCalls {
    keyring_module::Read read = nullptr;
    keyring_module::Write write = nullptr;
};

#ifdef _WIN32
const KeyringCalls& keyringCalls() {
    static const KeyringCalls calls{keyring_module::credentialRead,
                                    keyring_module::credentialWrite};
    return calls;
}
#else
const KeyringCalls& keyringCalls() {
    static const KeyringCalls calls = [] {
        KeyringCalls found;
        const QString besideProgram =
            QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
        // Held by a static, so the module object stays reachable (never freed).
        static auto* const module = new QLibrary(besideProgram + QLatin1Char('/') +
                                                 QLatin1String(keyring_module::kFileName));
        module->setLoadHints(QLibrary::PreventUnloadHint);
        if (!module->load()) {
            qWarning("The keyring cannot be used: %s", qPrintable(module->errorString()));
            return found;
        }
        found.read =
            reinterpret_cast<keyring_module::Read>(module->resolve("quorvale_keyring_read"));
        found.write =
            reinterpret_cast<keyring_module::Write>(module->resolve("quorvale_keyring_write"));
        if (!found.read || !found.write) return KeyringCalls{};
        return found;
    }();
    return calls;
}
#endif

Answer readKeyring(const QString& account, std::chrono::milliseconds timeout) {
    Answer answer;
    if (keyringCalls().read)
        keyringCalls().read(kKeyringService, account, static_cast<int>(timeout.count()), &answer);
    return answer;
}

bool writeKeyring(const QString& account, const QString& password,
                  std::chrono::milliseconds timeout) {
    Answer answer;
    if (keyringCalls().write)
        keyringCalls().write(kKeyringService, account, password, static_cast<int>(timeout.count()),
                             &answer);
    return answer.answered;
}

bool passwordStaysInFile(const QString& file) {
    return getSettingIn(file, setting::PasswordInFile) == QLatin1String("1");
}

// The file's password, when the file's login is `owner`.
QString filePasswordOf(const PasswordOwner& owner, const QString& file) {
    const bool same = getSettingIn(file, setting::MSServer) == owner.server &&
                      getSettingIn(file, setting::MSPort) == owner.port &&
                      getSettingIn(file, setting::MSUser) == owner.user;
    return same ? getSettingIn(file, setting::MSPassword) : QString();
}

void clearFilePassword(const QString& file) {
    if (!getSettingIn(file, setting::MSPassword).isEmpty())
        saveSetting(setting::MSPassword, QString(), file);
}

SavedPassword loadHere(const PasswordOwner& owner, const QString& file, bool moveFromFile,
                       std::chrono::milliseconds timeout) {
    const QString inFile = filePasswordOf(owner, file);
    if (passwordStaysInFile(file)) return {inFile, PasswordHome::SettingsFile};
    const Answer entry = readKeyring(keyringAccount(owner), timeout);
    if (!entry.answered) return {inFile, PasswordHome::FallbackFile};
    if (!inFile.isEmpty() && moveFromFile) {
        // The file's password is the newer one (an earlier version wrote it).
        if (!writeKeyring(keyringAccount(owner), inFile, timeout))
            return {inFile, PasswordHome::FallbackFile};
        clearFilePassword(file);
        return {inFile, PasswordHome::Keyring};
    }
    if (entry.found) return {entry.password, PasswordHome::Keyring};
    return {inFile, inFile.isEmpty() ? PasswordHome::Keyring : PasswordHome::FallbackFile};
}

// Keeps the password in the settings file; `home` unless the file cannot be
// written.
PasswordHome storeInFile(const QString& password, const QString& file, PasswordHome home) {
#ifdef _WIN32
    // The settings are the registry there, which every program the user
    // runs may read: the password is kept by the Credential Manager or not
    // at all.
    if (!password.isEmpty()) return PasswordHome::NotSaved;
#endif
    return saveSetting(setting::MSPassword, password, file) ? home : PasswordHome::NotSaved;
}

PasswordHome storeHere(const PasswordOwner& owner, const QString& password, const QString& file,
                       std::chrono::milliseconds timeout) {
    if (passwordStaysInFile(file)) return storeInFile(password, file, PasswordHome::SettingsFile);
    if (writeKeyring(keyringAccount(owner), password, timeout)) {
        clearFilePassword(file);
        return PasswordHome::Keyring;
    }
    return storeInFile(password, file, PasswordHome::FallbackFile);
}

// Runs `work` on the keyring thread and waits for its result; `late` when
// the keyring thread does not get to it in time (an earlier call hangs).
template <typename Result>
Result onKeyringThread(std::function<Result()> work, std::chrono::milliseconds timeout,
                       std::function<Result()> late) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<Result> result;
    };
    auto shared = std::make_shared<Shared>();
    keyringThread().post([shared, work] {
        Result result = work();
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->result = std::move(result);
        shared->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(shared->mutex);
    // Up to three keyring calls, each with its own time-out, and a margin.
    if (shared->done.wait_for(lock, timeout * 3 + std::chrono::seconds(1),
                              [&] { return shared->result.has_value(); }))
        return *shared->result;
    lock.unlock();
    return late();
}

QString accountPart(QString part) {
    return part.replace(QLatin1String("%"), QLatin1String("%25"))
        .replace(QLatin1String("@"), QLatin1String("%40"))
        .replace(QLatin1String(":"), QLatin1String("%3A"));
}

}  // namespace

QString keyringAccount(const PasswordOwner& owner) {
    return accountPart(owner.user) + QLatin1Char('@') + accountPart(owner.server) +
           QLatin1Char(':') + accountPart(owner.port);
}

SavedPassword loadPassword(const PasswordOwner& owner, const QString& file, bool moveFromFile,
                           std::chrono::milliseconds timeout) {
    return onKeyringThread<SavedPassword>(
        [=] { return loadHere(owner, file, moveFromFile, timeout); }, timeout,
        [=] {
            return SavedPassword{filePasswordOf(owner, file), PasswordHome::FallbackFile};
        });
}

PasswordHome storePassword(const PasswordOwner& owner, const QString& password, const QString& file,
                           std::chrono::milliseconds timeout) {
    return onKeyringThread<PasswordHome>(
        [=] { return storeHere(owner, password, file, timeout); }, timeout,
        [=] { return storeInFile(password, file, PasswordHome::FallbackFile); });
}

void storePasswordLater(const PasswordOwner& owner, const QString& password, const QString& file,
                        std::function<void(PasswordHome)> done, std::chrono::milliseconds timeout) {
    keyringThread().post([=] {
        const PasswordHome home = storeHere(owner, password, file, timeout);
        if (done) done(home);
    });
}

bool waitForStoredPasswords(std::chrono::milliseconds timeout) {
    return keyringThread().waitUntilIdle(timeout);
}

}  // namespace platform
