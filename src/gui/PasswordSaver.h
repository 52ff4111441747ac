#pragma once

#include <QObject>
#include <chrono>

#include "core/platform/PasswordStore.h"
#include "gui/LoginSettings.h"

class QTimer;
class QWidget;

namespace gui {

// Saves the login window's password in the keyring, under the server, port
// and user the boxes show, off the window's thread and a moment after
// typing rests; at once when the window hides, and before it goes. A
// changed server, port or user saves the password shown under the new login
// (never an empty one over that login's entry). When the password went to
// the settings file, says so once a run, over `window`.
class PasswordSaver : public QObject {
    Q_OBJECT
public:
    // How long typing rests before the password is saved.
    static constexpr std::chrono::milliseconds kSaveDelay{300};
    // How long typing rests, with no other box up, before the keyring
    // notice shows.
    static constexpr std::chrono::milliseconds kNoticeRest{1000};

    PasswordSaver(const LoginBoxes& boxes, QWidget& window);
    // Nothing typed is lost: a keyring that does not answer in time leaves
    // the password in the settings file.
    ~PasswordSaver() override;

    // While one lives, the boxes are being filled from the settings: their
    // changes save nothing.
    class Restoring {
    public:
        explicit Restoring(PasswordSaver& saver) : saver_(saver) { saver_.restoring_ = true; }
        ~Restoring() { saver_.restoring_ = false; }
        Restoring(const Restoring&) = delete;
        Restoring& operator=(const Restoring&) = delete;

    private:
        PasswordSaver& saver_;
    };

    // The saved password of `owner`, read off this thread (the keyring may
    // take its time, or ask to be unlocked); a password an earlier version
    // left in the settings file moves into the keyring.
    platform::SavedPassword load(const platform::PasswordOwner& owner) const;

    // Saves at once a password whose save is waiting.
    void saveWaiting();

    // Where a password went: the settings file (for a password that is not
    // empty) is told once a run.
    void tellWhereKept(platform::PasswordHome home, bool empty);

private:
    platform::PasswordOwner shownOwner() const;
    void saveSoon();
    void saveNow(const platform::PasswordOwner& owner);

    LoginBoxes boxes_;
    QWidget& window_;
    QTimer* timer_;
    platform::PasswordOwner typedFor_;  // the login shown when the password last changed
    bool restoring_ = false;
    bool noticeShown_ = false;
};

}  // namespace gui
