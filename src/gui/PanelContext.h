#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "gui/RunGuard.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QPushButton;

namespace catalogue {
struct LoginFields;
}
namespace odbc {
class Connection;
}
namespace platform {
class StopToken;
}  // namespace platform

namespace gui {

class Dialogs;
class ErrorTrap;
class Shell;

class DesignedWindow;
class LoginSource;

// What the two panels of the transfer window share: the window whose
// pointer shows that work is going on, the login, the dialogs, the window's
// progress bar, and the guard of the run going on. One run at a time: a
// press of the other panel's transfer button while one runs is turned away.
struct PanelContext {
    DesignedWindow& window;
    LoginSource& login;
    gui::Dialogs& dialogs;
    QProgressBar* progressBar;
    // Where a report's "Open Folder" goes (none: no such button).
    gui::Shell* shell = nullptr;
    QLineEdit* downloadFolder = nullptr;
    // The run going on (a transfer or a folder gathering), and its stop for
    // its Cancel button, Escape and the closing of the window.
    RunGuard guard;
    // Where the last file or folder dialog left the user.
    QString lastUsedFolder;

    // Where a file or folder dialog opens: the folder last used, else the
    // download folder.
    QString dialogFolder() const;
    // Stops the run going on, if any.
    void stopCurrentRun();

    // Runs a transfer from its button, named `what` in words: while `body`
    // runs the button reads "Cancel" and a press stops the run (`run` holds
    // its stop); a press of either transfer button while another run is on
    // is turned away. After a
    // stop the pointer and the bar come back and `stoppedMessage` is shown
    // (nothing when the program is ending), as it stands after the stop.
    void runTransfer(QPushButton* button, std::shared_ptr<platform::StopToken>& run,
                     const QString& what, const std::function<QString()>& stoppedMessage,
                     const std::function<void()>& body);
};

// "1 file" / "12 files": the count as the bar writes numbers, then the noun.
QString counted(qint64 count, const QString& one, const QString& many);

// The first kNamesListed names of a report, one a line, then
// text::transfer::MoreNames for the rest; the whole list goes to the
// report's details.
inline constexpr int kNamesListed = 10;
QString firstNames(const QStringList& names);

// Opens the connection of a transfer as the login stands now, under the
// handler's trap and off the window's thread: step 118 reads the "Local
// Connection" box, step 120 (local) or 122 (network) logs in. Statements on
// the connection stop with `stop`. nullptr after a failure the trap has
// reported.
std::shared_ptr<odbc::Connection> openTransferConnection(
    gui::ErrorTrap& trap, const LoginSource& login,
    const std::shared_ptr<platform::StopToken>& stop);

// Gives a field list its context menu: on a right-click (for the field under
// the mouse) and on the Menu key or Shift+F10 (for the current field). The
// menu `build` fills is shown; the field is nullptr over no field.
class FieldMenu : public QObject {
public:
    using Build = std::function<void(QMenu& menu, QListWidgetItem* field)>;
    FieldMenu(QListWidget* list, Build build);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void open(QListWidgetItem* field, const QPoint& where);

    QListWidget* list_;
    Build build_;
};

// A field option that names a field: the field's name when it is in the
// list, else "" (an option whose field is not listed does nothing).
QString listedField(const QListWidget* list, const QString& field);

// Shows underlined and in italics the fields of the list that an option
// names, the others plain (the lists' own font is bold already).
void markFields(QListWidget* list, const QStringList& fields);

// The one-line note of the options that are `on`, under a panel's two
// lists, one sentence (the first capitalised): with any, the lists give up
// one line at their foot and the note shows there (cut to fit, whole in its
// tooltip); with none, the note is hidden and the lists have their designed
// height again.
void showOptionNote(QLabel* note, QListWidget* tables, QListWidget* fields, int listHeightPx,
                    const QStringList& on);

}  // namespace gui
