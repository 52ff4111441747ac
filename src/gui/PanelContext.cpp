/*
 * Shared helpers of the transfer window's two panels. runTransfer lets one run at a time through
 * the shared guard, turns the pressed button into a Cancel button and puts the window back after a
 * stop. openTransferConnection opens a connection off the user-interface thread under the caller's
 * error trap. FieldMenu gives a field list its context menu, and markFields and showOptionNote
 * show which fields and options are in force.
 */
#include "gui/PanelContext.h"

#include <QContextMenuEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include "core/catalogue/Catalogue.h"
#include "core/platform/StopToken.h"
#include "gui/DesignedWindow.h"
#include "gui/Dialogs.h"
#include "gui/ErrorTrap.h"
#include "gui/LoginSource.h"
#include "gui/OffThread.h"
#include "gui/ProgressBarProgress.h"
#include "gui/TransferWindowTexts.h"

namespace gui {

QString PanelContext::dialogFolder() const {
    // A folder chosen in a dialog outranks the download box; with neither, the result is empty.
    if (!lastUsedFolder.isEmpty()) return lastUsedFolder;
    return downloadFolder ? downloadFolder->text() : QString();
}

void PanelContext::stopCurrentRun() { guard.stop(); }

void PanelContext::runTransfer(QPushButton* button, std::shared_ptr<platform::StopToken>& run,
                               const QString& what, const std::function<QString()>& stoppedMessage,
                               const std::function<void()>& body) {
    // A press while `run` is set is the Cancel press: it only asks the running body to stop, and
    // that body's own call of runTransfer finishes the clean-up.
    if (run) {  // the button reads "Cancel"
        run->requestStop();
        return;
    }
    // Held until the stopped message has been answered: what waits for the
    // run to end (a switch of database) comes after it.
    const std::unique_ptr<RunGuard::Run> held = guard.begin(what);
    if (!held) return;  // one run at a time
    run = held->stop();
    const QString caption = button->text();
    button->setText(text::transfer::CancelCaption);
    bool stopped = false;
    try {
        body();
    } catch (const platform::Stopped&) {
        stopped = true;
    }
    // The caption and `run` come back on a normal end and after a stop alike; only
    // platform::Stopped is caught here.
    button->setText(caption);
    run.reset();
    if (stopped) {
        window.setMousePointer(DesignedWindow::Default);
        if (progressBar) progressBar->setValue(0);
    }
    if (progressBar) progressBar->setFormat(QString());
    // When the program is ending, nothing more is shown.
    if (stopped && !platform::StopToken::program().stopRequested())
        dialogs.messageBox(stoppedMessage());
}

// For example, 1 gives "1 " plus `one`; 0 and 12 take `many`, and the number follows the locale's
// digit grouping.
QString counted(qint64 count, const QString& one, const QString& many) {
    return numberLocale().toString(count) + u' ' + (count == 1 ? one : many);
}

QString firstNames(const QStringList& names) {
    // With 13 names: ten lines, then MoreNames given 3, all joined with carriage returns.
    QStringList lines = names.mid(0, kNamesListed);
    if (names.size() > kNamesListed)
        lines << text::transfer::MoreNames.arg(names.size() - kNamesListed);
    return lines.join(u'\r');
}

std::shared_ptr<odbc::Connection> openTransferConnection(
    gui::ErrorTrap& trap, const LoginSource& login,
    const std::shared_ptr<platform::StopToken>& stop) {
    // The login and query time-outs go with the connection as it opens.
    bool local = false;
    trap.step(118, [&] { local = login.loginFields().localConnection; });
    std::shared_ptr<odbc::Connection> connection;
    // The step number tells which kind of login failed, 120 for a local one and 122 for a network
    // one; after a failed step the trap has reported it and the result stays null.
    trap.step(local ? 120 : 122, [&] {
        odbc::ConnectOptions options = login.connectOptions();
        options.stop = stop;
        // The result goes through a shared_ptr and the fields are copied into the capture, because
        // an abandoned worker may still write after this function has returned.
        auto opened = std::make_shared<std::shared_ptr<odbc::Connection>>();
        runOffThread([opened, fields = login.loginFields(),
                      options] { *opened = catalogue::openTransferConnection(fields, options); },
                     stop);
        connection = *opened;
    });
    return connection;
}

// Parented to the list, so it is deleted along with it.
FieldMenu::FieldMenu(QListWidget* list, Build build)
    : QObject(list), list_(list), build_(std::move(build)) {
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A request from the keyboard comes at the list's middle, not at a
        // field: it is for the current field.
        QListWidgetItem* field = list_->itemAt(pos);
        if (!field && list_->currentItem()) field = list_->currentItem();
        open(field, list_->viewport()->mapToGlobal(pos));
    });
    list->installEventFilter(this);
}

bool FieldMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is ignored, but any other modifier besides Shift stops F10 from opening
        // the menu.
        const bool shiftF10 = key->key() == Qt::Key_F10 &&
                              (key->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
        if (key->key() == Qt::Key_Menu || shiftF10) {
            QListWidgetItem* field = list_->currentItem();
            const QRect at = field ? list_->visualItemRect(field) : QRect();
            // With no current field, the menu opens at the viewport's top-left corner and `build`
            // gets nullptr.
            const QPoint pos = field ? at.bottomLeft() : QPoint(0, 0);
            open(field, list_->viewport()->mapToGlobal(pos));
            return true;  // no second menu from the same key
        }
    }
    return QObject::eventFilter(watched, event);
}

void FieldMenu::open(QListWidgetItem* field, const QPoint& where) {
    QMenu menu(list_);
    build_(menu, field);
    // When `build` adds nothing, no menu appears.
    if (!menu.isEmpty()) menu.exec(where);
}

QString listedField(const QListWidget* list, const QString& field) {
    if (field.isEmpty()) return {};
    // Only an exact, case-sensitive match counts.
    return list->findItems(field, Qt::MatchExactly).isEmpty() ? QString() : field;
}

void markFields(QListWidget* list, const QStringList& fields) {
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        const bool marked = fields.contains(item->text());
        // The underline marks the current state, so items that are already right are not given a
        // new font.
        if (item->font().underline() == marked) continue;
        QFont font = item->font();
        font.setUnderline(marked);
        font.setItalic(marked);
        item->setFont(font);
    }
}

void showOptionNote(QLabel* note, QListWidget* tables, QListWidget* fields, int listHeightPx,
                    const QStringList& on) {
    QString text = on.join(text::transfer::OptionSeparator);
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    // For example, a font 15 px high gives a 17 px line; with 300 px lists, both lists shrink to
    // 283 px and the note sits 283 px below the top of the tables list.
    const int lineHeight = note->fontMetrics().height() + 2;
    const int height = text.isEmpty() ? listHeightPx : listHeightPx - lineHeight;
    for (QListWidget* list : {tables, fields}) list->resize(list->width(), height);
    if (text.isEmpty()) {
        note->hide();
        note->clear();
        note->setToolTip(QString());
        return;
    }
    const int left = tables->x();
    // The note runs from the tables list's left edge to the fields list's right edge, both
    // included.
    const int width = fields->geometry().right() - left + 1;
    note->setGeometry(left, tables->y() + height, width, lineHeight);
    note->setText(note->fontMetrics().elidedText(text, Qt::ElideRight, width));
    note->setToolTip(text);
    note->show();
}

}  // namespace gui
