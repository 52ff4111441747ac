#include "gui/QtDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "core/platform/Paths.h"
#include "core/platform/StopToken.h"
#include "gui/FileFilter.h"

namespace gui {

namespace {
QWidget* owner() { return QApplication::activeWindow(); }

// A plain-text box with its title and text, no icon and no button yet.
// Driver messages and paths are text: a "<b>" in one is no markup.
void prepare(QMessageBox& box, const QString& text, const QString& title) {
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(title);
    box.setText(platform::withLineBreaks(text));
    box.setIcon(QMessageBox::NoIcon);
}
}  // namespace

int QtDialogs::messageBox(const QString& text, int flags, const QString& title) {
    // Once the program is ending no box is shown: the run stops instead.
    platform::StopToken::program().throwIfStopped();
    QMessageBox box(owner());
    // Driver messages and paths are text: a "<b>" in one is no markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(title);
    box.setText(platform::withLineBreaks(text));
    if (flags & YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    box.setIcon((flags & Exclamation) == Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
    const int pressed = box.exec();
    if (pressed == QMessageBox::Yes) return Yes;
    if (pressed == QMessageBox::No) return No;
    return Ok;
}

bool QtDialogs::messageBoxWithCheck(const QString& text, const QString& checkText,
                                    const QString& title) {
    platform::StopToken::program().throwIfStopped();
    QMessageBox box(owner());
    prepare(box, text, title);
    box.setStandardButtons(QMessageBox::Ok);
    auto* check = new QCheckBox(checkText, &box);
    box.setCheckBox(check);
    box.exec();
    return check->isChecked();
}

bool QtDialogs::reportBox(const QString& text, const QString& details, const QString& buttonText,
                          const QString& title) {
    platform::StopToken::program().throwIfStopped();
    QMessageBox box(owner());
    prepare(box, text, title);
    // "Show Details..." opens the whole list, which can be selected and
    // copied.
    if (!details.isEmpty()) box.setDetailedText(platform::withLineBreaks(details));
    QPushButton* extra =
        buttonText.isEmpty() ? nullptr : box.addButton(buttonText, QMessageBox::ActionRole);
    box.addButton(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    return extra && box.clickedButton() == extra;
}

std::optional<QString> QtDialogs::inputBox(const QString& prompt, const QString& title,
                                           const QString& defaultText) {
    platform::StopToken::program().throwIfStopped();
    bool accepted = false;
    const QString answer = QInputDialog::getText(owner(), title, platform::withLineBreaks(prompt),
                                                 QLineEdit::Normal, defaultText, &accepted);
    if (!accepted) return std::nullopt;
    return answer;
}

QStringList QtDialogs::openFileNames(const QString& title, const QString& filters,
                                     const QString& startFolder) {
    platform::StopToken::program().throwIfStopped();
    return QFileDialog::getOpenFileNames(owner(), title, startFolder, qtNameFilters(filters));
}

QString QtDialogs::chooseFolder(const QString& title, const QString& startFolder) {
    platform::StopToken::program().throwIfStopped();
    QString folder = QFileDialog::getExistingDirectory(owner(), title, startFolder);
    return platform::withoutTrailingSlash(folder);
}

}  // namespace gui
