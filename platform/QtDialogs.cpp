/*
 * Shows the program's message, input, file and folder boxes with Qt, each owned by the window that
 * is active at the time. Every box first checks for a requested cancellation, so a program that is
 * ending throws instead of waiting on a person. Prompt and message texts pass through BoxText
 * before they are shown.
 */
#include "platform/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "platform/Cancellation.h"
#include "platform/FileFilter.h"

namespace {
QWidget* owner() { return QApplication::activeWindow(); }
}  // namespace

// Normalises line breaks. For example, "a\r\nb\rc" becomes "a\nb\nc". The pair "\r\n" is replaced
// first so that it yields one newline, not two.
QString BoxText(const QString& text) {
    QString result = text;
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

int QtDialogs::messageBox(const QString& text, int flags, const QString& title) {
    // Once the program is ending no box is shown: the run stops instead.
    Cancellation::throwIfRequested();
    QMessageBox box(owner());
    // Driver messages and paths are text: a "<b>" in one is no markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowTitle(title);
    box.setText(BoxText(text));
    if (flags & YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // The warning icon appears only when every bit of Exclamation is set in flags; otherwise the
    // box has no icon.
    box.setIcon((flags & Exclamation) == Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
    const int pressed = box.exec();
    if (pressed == QMessageBox::Yes) return Yes;
    if (pressed == QMessageBox::No) return No;
    // Any other result of exec counts as Ok.
    return Ok;
}

QString QtDialogs::inputBox(const QString& prompt, const QString& title,
                            const QString& defaultText) {
    Cancellation::throwIfRequested();
    bool accepted = false;
    const QString answer = QInputDialog::getText(owner(), title, BoxText(prompt),
                                                 QLineEdit::Normal, defaultText, &accepted);
    // A cancelled dialog gives a null QString, even when defaultText was not empty.
    return accepted ? answer : QString();
}

QStringList QtDialogs::openFileNames(const QString& title, const QString& filters) {
    Cancellation::throwIfRequested();
    return QFileDialog::getOpenFileNames(owner(), title, QString(), QtNameFilters(filters));
}

QString QtDialogs::chooseFolder(const QString& title) {
    Cancellation::throwIfRequested();
    QString folder = QFileDialog::getExistingDirectory(owner(), title);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return folder;
}
