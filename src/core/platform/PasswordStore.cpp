#include "core/platform/PasswordStore.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/platform/Settings.h"

namespace platform {

namespace {

// QtKeychain runs one job at a time through a queue of its own whose
// signals bind to the thread that first used it, and the Secret Service
// answers in the thread that asked. Every keyring call therefore runs on one
// thread of our own, which lives as long as the process; callers on other
// threads wait for it with a time-out.
class KeyringThread {
public:
    static KeyringThread& instance() {
        static auto* thread = new KeyringThread;  // never ended: see above
        return *thread;
    }

    // Runs `task` on the keyring thread after what was asked before.
    void post(std::function<void()> task) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
            ++pending_;
        }
        changed_.notify_all();
    }

    bool waitUntilIdle(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return pending_ == 0; });
    }

private:
    KeyringThread() : thread_([this] { serve(); }) { thread_.detach(); }

    void serve() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                --pending_;
            }
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    int pending_ = 0;
    std::thread thread_;
};

// What the keyring said to one call.
struct Answer {
    bool answered = false;  // false: no keyring, refused, or no answer in time
    bool found = false;
    QString password;
};

// Runs a job on the keyring thread (the caller) and waits for it, turning
// an event loop; a job that has not ended after `timeout` is left to end
// on its own (QtKeychain frees it then).
Answer runJob(QKeychain::Job* job, std::chrono::milliseconds timeout) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);  // our fallback says so; QtKeychain's would not
    Answer answer;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&answer, &loop](QKeychain::Job* done) {
        const QKeychain::Error error = done->error();
        answer.answered = error == QKeychain::NoError || error == QKeychain::EntryNotFound;
        answer.found = error == QKeychain::NoError;
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
            answer.password = read->textData();
        loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
    return answer;
}

Answer readKeyring(const QString& account, std::chrono::milliseconds timeout) {
    auto* job = new QKeychain::ReadPasswordJob(kKeyringService);
    job->setKey(account);
    return runJob(job, timeout);
}

bool writeKeyring(const QString& account, const QString& password,
                  std::chrono::milliseconds timeout) {
    if (password.isEmpty()) {
        auto* job = new QKeychain::DeletePasswordJob(kKeyringService);
        job->setKey(account);
        return runJob(job, timeout).answered;
    }
    auto* job = new QKeychain::WritePasswordJob(kKeyringService);
    job->setKey(account);
    job->setTextData(password);
    return runJob(job, timeout).answered;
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

PasswordHome storeHere(const PasswordOwner& owner, const QString& password, const QString& file,
                       std::chrono::milliseconds timeout) {
    if (passwordStaysInFile(file)) {
        saveSetting(setting::MSPassword, password, file);
        return PasswordHome::SettingsFile;
    }
    if (writeKeyring(keyringAccount(owner), password, timeout)) {
        clearFilePassword(file);
        return PasswordHome::Keyring;
    }
    saveSetting(setting::MSPassword, password, file);
    return PasswordHome::FallbackFile;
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
    KeyringThread::instance().post([shared, work] {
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
    return onKeyringThread<PasswordHome>([=] { return storeHere(owner, password, file, timeout); },
                                         timeout,
                                         [=] {
                                             saveSetting(setting::MSPassword, password, file);
                                             return PasswordHome::FallbackFile;
                                         });
}

void storePasswordLater(const PasswordOwner& owner, const QString& password, const QString& file,
                        std::function<void(PasswordHome)> done, std::chrono::milliseconds timeout) {
    KeyringThread::instance().post([=] {
        const PasswordHome home = storeHere(owner, password, file, timeout);
        if (done) done(home);
    });
}

bool waitForStoredPasswords(std::chrono::milliseconds timeout) {
    return KeyringThread::instance().waitUntilIdle(timeout);
}

}  // namespace platform
