#include "gui/KeyringNotice.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>

#include "core/platform/Dialogs.h"
#include "core/platform/Settings.h"

namespace gui {

namespace {

// A box over `parent` that neither waits nor takes the focus, and goes when
// it is closed.
QMessageBox* showWithoutWaiting(QWidget* parent, const char* name, const QString& text,
                                QMessageBox::Icon icon, QCheckBox* check = nullptr) {
    auto* box = new QMessageBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowModality(Qt::NonModal);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(platform::Dialogs::kApplicationTitle);
    box->setText(text);
    box->setIcon(icon);
    box->setStandardButtons(QMessageBox::Ok);
    if (check) box->setCheckBox(check);
    box->show();
    return box;
}

}  // namespace

QMessageBox* showKeyringNotice(QWidget* parent) {
    if (platform::getSetting(platform::setting::KeyringNoticeOff) == QLatin1String("1"))
        return nullptr;
    auto* check = new QCheckBox(kKeyringNoticeCheck);
    QMessageBox* box = showWithoutWaiting(parent, "KeyringNotice", kKeyringNotice,
                                          QMessageBox::Information, check);
    QObject::connect(box, &QMessageBox::finished, box, [check] {
        if (check->isChecked())
            platform::saveSetting(platform::setting::KeyringNoticeOff, QStringLiteral("1"));
    });
    return box;
}

void tellSettingsFailuresOver(QWidget* window) {
    const QPointer<QWidget> over(window);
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
