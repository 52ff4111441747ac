// libquorvale-keyring.so: the keyring calls through QtKeychain, loaded by
// PasswordStore when the keyring is first asked.
#include "core/platform/KeyringModule.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

namespace {

using platform::keyring_module::Answer;

// Runs a job on the calling thread and waits for it, turning an event loop;
// a job that has not ended after `timeoutMs` is left to end on its own
// (QtKeychain frees it then).
void runJob(QKeychain::Job* job, int timeoutMs, Answer* answer) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);  // our fallback says so; QtKeychain's would not
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [answer, &loop](QKeychain::Job* done) {
        const QKeychain::Error error = done->error();
        answer->answered = error == QKeychain::NoError || error == QKeychain::EntryNotFound;
        answer->found = error == QKeychain::NoError;
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
            answer->password = read->textData();
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void quorvale_keyring_read(const QString& service,
                                                                             const QString& account,
                                                                             int timeoutMs,
                                                                             Answer* answer) {
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    runJob(job, timeoutMs, answer);
}

extern "C" __attribute__((visibility("default"))) void quorvale_keyring_write(
    const QString& service, const QString& account, const QString& password, int timeoutMs,
    Answer* answer) {
    if (password.isEmpty()) {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        runJob(job, timeoutMs, answer);
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    job->setTextData(password);
    runJob(job, timeoutMs, answer);
}
