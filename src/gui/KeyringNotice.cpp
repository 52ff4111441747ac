/*
 * Shows the notice and warning boxes that neither wait nor take the focus; each is built over its
 * parent and deleted when closed. The keyring notice can wait for a calm moment through a
 * CalmWaiter. The waiter sees every key press in the program, looks every 100 ms whether the
 * typing rest has passed with no dialog up, and then shows the box once and deletes itself.
 * Settings failures met on any thread are queued to the application's thread before a box is made.
 */
#include "gui/KeyringNotice.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "core/platform/Settings.h"
#include "gui/Dialogs.h"
#include "gui/WindowTexts.h"

namespace gui {

namespace {

// A box over `parent` that neither waits nor takes the focus, and goes when
// it is closed.
QMessageBox* showWithoutWaiting(QWidget* parent, const char* name, const QString& text,
                                QMessageBox::Icon icon, QCheckBox* check = nullptr) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // Nobody owns the box; it is freed once closed, so the returned pointer is good only while the
    // box is open.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowModality(Qt::NonModal);
    // Plain text, so a driver or settings message is shown as it stands and not read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(gui::Dialogs::kApplicationTitle);
    box->setText(text);
    box->setIcon(icon);
    box->setStandardButtons(QMessageBox::Ok);
    // The box takes ownership of the check box.
    if (check) box->setCheckBox(check);
    box->show();
    return box;
}

// How often a waiting notice looks whether the screen is calm.
constexpr int kCalmCheckMs = 100;

bool anotherBoxIsUp() {
    // A modal widget counts even when it is not a dialog; any visible dialog counts, so a notice
    // already up holds back the next one.
    if (QApplication::activeModalWidget()) return true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* window) {
        return window->isVisible() && qobject_cast<const QDialog*>(window);
    });
}

// Waits, beside its parent, for a calm moment, then does its one thing and
// goes. Every key pressed in the program starts the rest anew.
class CalmWaiter : public QObject {
public:
    CalmWaiter(QObject* parent, std::chrono::milliseconds rest, std::function<void()> then)
        : QObject(parent), rest_(rest), then_(std::move(then)) {
        sinceKey_.start();
        // Filtering at the application object sees the key presses of every widget; Qt drops the
        // filter when this object is deleted.
        QCoreApplication::instance()->installEventFilter(this);
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &CalmWaiter::check);
        timer->start(kCalmCheckMs);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) sinceKey_.restart();
        // False lets the key go on to its widget.
        return false;
    }

private:
    void check() {
        // done_ stops a second tick before deleteLater takes effect. Example: with a rest of 2000
        // ms and a key pressed at 1500 ms, the box shows on the first tick after 3500 ms.
        if (done_ || sinceKey_.elapsed() < rest_.count() || anotherBoxIsUp()) return;
        done_ = true;
        then_();
        deleteLater();
    }

    std::chrono::milliseconds rest_;
    std::function<void()> then_;
    QElapsedTimer sinceKey_;
    bool done_ = false;
};

}  // namespace

void showKeyringNoticeWhenCalm(QWidget* parent, std::chrono::milliseconds typingRest) {
    // Checked here so that no waiter is made while the notice is off; showKeyringNotice checks
    // again when the wait ends.
    if (platform::getSetting(platform::setting::KeyringNoticeOff) == QLatin1String("1")) return;
    // The waiter is a child of parent, so the wait ends unshown when parent goes.
    new CalmWaiter(parent, typingRest, [parent] { showKeyringNotice(parent); });
}

QMessageBox* showKeyringNotice(QWidget* parent) {
    if (platform::getSetting(platform::setting::KeyringNoticeOff) == QLatin1String("1"))
        return nullptr;
    auto* check = new QCheckBox(text::keyring::DoNotShowAgain);
    QMessageBox* box = showWithoutWaiting(parent, "KeyringNotice", text::keyring::Notice,
                                          QMessageBox::Information, check);
    // The check is read when the box finishes; with the box as context, the connection goes with
    // it.
    QObject::connect(box, &QMessageBox::finished, box, [check] {
        if (check->isChecked())
            platform::saveSetting(platform::setting::KeyringNoticeOff, QStringLiteral("1"));
    });
    return box;
}

void tellSettingsFailuresOver(QWidget* window) {
    const QPointer<QWidget> over(window);
    // This replaces the program's one reporter; the QPointer lets the queued call see whether the
    // window is gone.
    platform::setSettingsFailureReporter([over](const QString& message) {
        // A password is saved on the keyring's thread: the box is made on
        // the window's.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [over, message] {
                if (over)
                    showWithoutWaiting(over, "SettingsNotSaved", message, QMessageBox::Warning);
                else
                    qWarning("%s", qPrintable(message));
            },
            Qt::QueuedConnection);
    });
}

}  // namespace gui
