// The "Download" panel of the transfer window: its checks, the transfer
// connection, the export, the folder button and the two explanations.
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>

#include <stdexcept>

#include "app/ErrorTrap.h"
#include "app/Form2.h"
#include "app/HandlerNames.h"
#include "app/Main.h"
#include "app/ProgressBarProgress.h"
#include "app/TransferTexts.h"
#include "connection/Form1.h"
#include "download/BrowseForFolder.h"
#include "download/ExportBlobField.h"
#include "platform/Cancellation.h"
#include "platform/Dialogs.h"
#include "platform/odbc/Connection.h"

namespace {
// The transfers' time-outs, in seconds, as the original set them.
constexpr unsigned kTransferTimeout = 5000;
}  // namespace

std::unique_ptr<odbc::Connection> Form2::openTransferConnection(ErrorTrap& trap) {
    // Mode, cursor location and the two time-outs come first; only the
    // time-outs mean anything to ODBC. The login itself keeps the usual
    // limit: the window cannot take events while it waits, so a server that
    // never answers would otherwise hold it for well over an hour.
    const odbc::ConnectOptions options{.loginTimeout = std::nullopt,
                                       .queryTimeout = kTransferTimeout};
    bool local = false;
    trap.step(118, [&] { local = form1_.Check6->isChecked(); });
    std::unique_ptr<odbc::Connection> connection;
    trap.step(local ? 120 : 122, [&] {
        connection = std::make_unique<odbc::Connection>(ConnectionStringFor(form1_.loginFields()),
                                                        options);
    });
    return connection;
}

void Form2::PushButton1_Click() {
    if (transferRunning_) return;  // one transfer at a time
    const Running running(transferRunning_);
    if (!Cancellation::runUnlessEnding([&] { download(); })) setMousePointer(Default);
}

void Form2::download() {
    ErrorTrap trap(dialogs_, HandlerName::Form2_DownloadClick);
    // The checks, in this order; only the first that fails is reported.
    if (trap.test(102, [&] { return List2->selectedItems().isEmpty(); })) {
        trap.step(134, [&] { dialogs_.messageBox(TransferText::SelectBlobField); });
        return;
    }
    if (trap.test(104, [&] { return !Main::FolderExists(Text1->text()); })) {
        trap.step(132, [&] { dialogs_.messageBox(TransferText::FolderNotValid); });
        return;
    }
    if (trap.test(106, [&] { return Text3->text().isEmpty(); })) {
        trap.step(130, [&] { dialogs_.messageBox(TransferText::GiveExtension); });
        return;
    }
    trap.step(108, [] { Cancellation::yieldToEvents(); });
    // Steps 110 to 116 set the connection's mode, time-outs and cursor
    // location: the time-outs go with the connection below, the rest means
    // nothing to ODBC.
    std::unique_ptr<odbc::Connection> connection = openTransferConnection(trap);
    trap.step(124, [&] { setMousePointer(Hourglass); });
    trap.step(126, [&] {
        if (!connection) throw std::runtime_error(kConnectionClosed.toStdString());
        ProgressBarProgress progress(ProgressBar1);
        ModImageBlob::ExportBlobField(*connection, SelectedTable(List1), SelectedText(List2),
                                      Text2->text(), Text1->text(), Text3->text(), dialogs_,
                                      &progress);
    });
    trap.step(128, [&] { setMousePointer(Default); });
}

void Form2::PushButton2_Click() {
    ErrorTrap trap(dialogs_, HandlerName::Form2_BrowseClick);
    QString folder;
    trap.step(100, [&] { folder = AddFolder::BrowseForFolder(dialogs_, AddFolder::kSelectFolderTitle); });
    if (folder.isEmpty()) return;  // step 102: cancelled
    trap.step(104, [&] { Text1->setText(folder); });
}

void Form2::PushButton5_Click() {
    ErrorTrap trap(dialogs_, HandlerName::Form2_PrefixHelpClick);
    trap.step(100, [&] { dialogs_.messageBox(kPrefixHelp); });
}

void Form2::PushButton8_Click() {
    ErrorTrap trap(dialogs_, HandlerName::Form2_ExtensionHelpClick);
    trap.step(100, [&] { dialogs_.messageBox(kExtensionHelp); });
}
