/*
 * Saves the login password a short pause after typing stops, under the server, port and user the
 * boxes show, through platform::storePasswordLater; a single-shot timer collects the edits into
 * one save. Password edits record the login they were typed for. Edits to the other boxes restart
 * the wait, or, with the password empty, send the waiting save under that recorded login at once.
 * The store's answer comes back through a queued call and may show the settings-file notice once.
 * load reads a password off this thread, falling back to the settings.
 */
#include "gui/PasswordSaver.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <exception>
#include <memory>

#include "core/platform/Settings.h"
#include "gui/KeyringNotice.h"
#include "gui/OffThread.h"

namespace gui {

PasswordSaver::PasswordSaver(const LoginBoxes& boxes, QWidget& window)
    : boxes_(boxes), window_(window), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(kSaveDelay);
    // The timer saves under the login shown when it fires, not typedFor_, so a login changed
    // during the wait gets the password.
    connect(timer_, &QTimer::timeout, this, [this] { saveNow(shownOwner()); });
    connect(boxes_.password, &QLineEdit::textChanged, this, [this] {
        typedFor_ = shownOwner();
        saveSoon();
    });
    for (QLineEdit* box : {boxes_.server, boxes_.port, boxes_.user})
        connect(box, &QLineEdit::textChanged, this, [this] {
            // With a password present, the changed login only restarts the wait, so the save lands
            // under the login shown once typing rests.
            if (!boxes_.password->text().isEmpty()) {
                saveSoon();
            } else if (timer_->isActive()) {
                // A box emptied a moment ago empties the entry of the login
                // it was emptied for, never the one typed since.
                saveNow(typedFor_);
            }
        });
}

PasswordSaver::~PasswordSaver() {
    // The waiting save is sent first so that the wait below covers it too.
    saveWaiting();
    // If the stored passwords are not done within 5 s, the password goes into the settings
    // instead.
    if (!platform::waitForStoredPasswords(std::chrono::seconds(5)))
        platform::saveSetting(platform::setting::MSPassword, boxes_.password->text());
}

platform::SavedPassword PasswordSaver::load(const platform::PasswordOwner& owner) const {
    // The off-thread lambda writes through its own copy of this pointer; the result is read back
    // from the same object.
    auto saved = std::make_shared<platform::SavedPassword>();
    const QString file = platform::settingsFilePath();
    try {
        runOffThread([saved, owner, file] { *saved = platform::loadPassword(owner, file, true); });
    } catch (const std::exception&) {
        // On a failure the password comes from the settings; the other fields keep their defaults.
        saved->password = platform::getSetting(platform::setting::MSPassword);
    }
    return *saved;
}

platform::PasswordOwner PasswordSaver::shownOwner() const {
    return {boxes_.server->text(), boxes_.port->text(), boxes_.user->text()};
}

void PasswordSaver::saveSoon() {
    // Each restart pushes the save back by the whole kSaveDelay, so it happens 300 ms after the
    // last change.
    if (!restoring_) timer_->start();
}

void PasswordSaver::saveWaiting() {
    if (timer_->isActive()) saveNow(shownOwner());
}

void PasswordSaver::saveNow(const platform::PasswordOwner& owner) {
    // Stopped so that a save made early is not made again when the timer fires.
    timer_->stop();
    // Read now because the box can change before the store's answer arrives.
    const bool empty = boxes_.password->text().isEmpty();
    // The answer can come after this saver is gone; the QPointer then reads null and nothing is
    // told.
    QPointer<PasswordSaver> saver(this);
    platform::storePasswordLater(owner, boxes_.password->text(), platform::settingsFilePath(),
                                 [saver, empty](platform::PasswordHome home) {
                                     // Queued onto the application object, so tellWhereKept runs
                                     // on the application's thread.
                                     QMetaObject::invokeMethod(
                                         QCoreApplication::instance(),
                                         [saver, home, empty] {
                                             if (saver) saver->tellWhereKept(home, empty);
                                         },
                                         Qt::QueuedConnection);
                                 });
}

void PasswordSaver::tellWhereKept(platform::PasswordHome home, bool empty) {
    // NotSaved: the box about the settings store has said why.
    if (home != platform::PasswordHome::FallbackFile || empty) return;
    // Once a run: the password went to the settings file, never silently.
    if (noticeShown_) return;
    noticeShown_ = true;
    // Not over another box, nor under the user's typing.
    showKeyringNoticeWhenCalm(&window_, kNoticeRest);
}

}  // namespace gui
