#include "gui/KeyringNotice.h"

#include <QCheckBox>
#include <QMessageBox>

#include "core/platform/Dialogs.h"
#include "core/platform/Settings.h"

namespace gui {

QMessageBox* showKeyringNotice(QWidget* parent) {
    if (platform::getSetting(platform::setting::KeyringNoticeOff) == QLatin1String("1"))
        return nullptr;
    auto* box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("KeyringNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowModality(Qt::NonModal);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(platform::Dialogs::kApplicationTitle);
    box->setText(kKeyringNotice);
    box->setIcon(QMessageBox::Information);
    box->setStandardButtons(QMessageBox::Ok);
    auto* check = new QCheckBox(kKeyringNoticeCheck, box);
    box->setCheckBox(check);
    QObject::connect(box, &QMessageBox::finished, box, [check] {
        if (check->isChecked())
            platform::saveSetting(platform::setting::KeyringNoticeOff, QStringLiteral("1"));
    });
    box->show();
    return box;
}

}  // namespace gui
