// The "Upload" panel of the transfer window: the list of files, adding
// files one by one or from a folder tree, and the upload itself.
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPersistentModelIndex>
#include <QTreeWidget>

#include <stdexcept>

#include "app/ErrorTrap.h"
#include "app/Form2.h"
#include "app/HandlerNames.h"
#include "app/Main.h"
#include "app/ProgressBarProgress.h"
#include "app/TransferTexts.h"
#include "connection/Form1.h"
#include "download/BrowseForFolder.h"
#include "platform/Cancellation.h"
#include "platform/Dialogs.h"
#include "platform/odbc/Connection.h"
#include "upload/FolderWalk.h"
#include "upload/ImportBlobFile.h"

namespace {
constexpr int kDeleteKey = 46;  // the key code of Delete
}  // namespace

QString Form2::SkippedEmptyFilesLine(int count) {
    return count == 1 ? QStringLiteral("1 empty file was skipped: it holds no bytes to store.")
                      : QStringLiteral("%1 empty files were skipped: they hold no bytes to store.")
                            .arg(count);
}

void Form2::appendUploadItem(const QString& path) {
    auto* item = new QTreeWidgetItem(ListView1);
    item->setText(0, path);
}

void Form2::PushButton3_Click() {
    ErrorTrap trap(dialogs_, HandlerName::Form2_AddFilesClick);
    QStringList chosen;
    // Steps 100 to 106 set the dialog's name, flags, title and filter: they
    // are given to it as it opens.
    trap.step(108, [&] { chosen = dialogs_.openFileNames(kAddFilesTitle, kAddFilesFilter); });
    if (chosen.isEmpty()) return;  // step 110: cancelled
    // The dialog gives full paths, as many as were picked, in its order.
    if (chosen.size() == 1) {
        trap.step(118, [&] { appendUploadItem(chosen.first()); });
        return;
    }
    for (const QString& path : chosen) trap.step(132, [&] { appendUploadItem(path); });
}

void Form2::PushButton4_Click() {
    if (!Cancellation::runUnlessEnding([&] { addFolder(); })) setMousePointer(Default);
}

void Form2::addFolder() {
    ErrorTrap trap(dialogs_, HandlerName::Form2_AddFolderClick);
    QString extension;
    trap.step(100, [&] {
        extension = dialogs_.inputBox(kExtensionPrompt, Dialogs::kApplicationTitle, QStringLiteral("*"));
    });
    if (extension.isEmpty()) return;  // step 102
    QString folder;
    trap.step(104, [&] { folder = AddFolder::BrowseForFolder(dialogs_, AddFolder::kSelectFolderTitle); });
    if (folder.isEmpty()) return;  // step 106
    trap.step(108, [&] { setMousePointer(Hourglass); });
    QStringList paths;
    trap.step(110, [&] {
        // A failure inside the walk is reported for the step it belongs to,
        // and the files that can still be listed are added.
        const auto report = [&](AddFolder::WalkStage stage, const QString&, const std::exception& error) {
            trap.reportAt(stage == AddFolder::WalkStage::CollectingSubfolders ? 112 : 118, error);
        };
        paths = AddFolder::GatherFolderFiles(folder, extension,
                                             [] { Cancellation::yieldToEvents(); }, report);
    });
    for (const QString& path : paths) trap.step(126, [&] { appendUploadItem(path); });
    trap.step(130, [&] { setMousePointer(Default); });
}

void Form2::PushButton7_Click() {
    if (transferRunning_) return;  // one transfer at a time
    const Running running(transferRunning_);
    if (!Cancellation::runUnlessEnding([&] { upload(); })) setMousePointer(Default);
}

void Form2::upload() {
    ErrorTrap trap(dialogs_, HandlerName::Form2_UploadClick);
    if (trap.test(102, [&] { return ListView1->topLevelItemCount() == 0; })) {
        trap.step(144, [&] { dialogs_.messageBox(TransferText::NoFilesAdded); });
        return;
    }
    // Both a table and a field must be picked: without a field every file
    // would fail.
    if (trap.test(104, [&] { return List4->selectedItems().isEmpty() || List3->selectedItems().isEmpty(); })) {
        trap.step(142, [&] { dialogs_.messageBox(TransferText::SelectBlobField); });
        return;
    }
    trap.step(106, [] { Cancellation::yieldToEvents(); });
    trap.step(108, [&] { setMousePointer(Hourglass); });
    // Steps 110 to 116 set the connection's mode, cursor location and
    // time-outs: the time-outs go with the connection below.
    std::unique_ptr<odbc::Connection> connection = openTransferConnection(trap);

    int emptyFiles = 0;
    ProgressBarProgress progress(ProgressBar1);
    // The items as the run starts. The list stays usable during a run: an
    // item removed meanwhile is passed over, and the others keep their turn.
    QList<QPersistentModelIndex> items;
    trap.step(124, [&] {
        QAbstractItemModel* model = ListView1->model();
        for (int row = 0; row < model->rowCount(); ++row) items << QPersistentModelIndex(model->index(row, 0));
    });
    for (const QPersistentModelIndex& item : items) {
        QString path;
        const bool present = trap.test(126, [&] {
            if (item.isValid()) path = item.data().toString();
            return item.isValid();
        });
        if (!present) continue;
        if (trap.test(128, [&] { return Main::FileFound(path); })) {
            trap.step(130, [&] {
                if (!connection) throw std::runtime_error(kConnectionClosed.toStdString());
                // The table and field are read again for every file.
                if (ModImageBlob::ImportBlobFile(*connection, SelectedTable(List4), SelectedText(List3),
                                                 path, progress)) {
                    dialogs_.messageBox(TransferText::FileStored);
                    progress.setValue(0);
                } else {
                    ++emptyFiles;
                }
            });
        } else {
            trap.step(132, [&] { dialogs_.messageBox(TransferText::FileNotValid); });
        }
    }
    trap.step(136, [&] {
        QString done = TransferText::Done;
        if (emptyFiles > 0) done += QStringLiteral("\r") + SkippedEmptyFilesLine(emptyFiles);
        dialogs_.messageBox(done);
    });
    trap.step(138, [&] {
        if (!connection) throw std::runtime_error(kConnectionClosed.toStdString());
        connection.reset();
    });
    trap.step(140, [&] { setMousePointer(Default); });
}

void Form2::ListView1_KeyDown(int keyCode) {
    if (keyCode != kDeleteKey) return;
    // Removes the selected item; with nothing selected nothing happens.
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    if (!selected.isEmpty()) delete selected.first();
}

void Form2::ListView1_DblClick(QTreeWidgetItem* item) {
    // The list's tooltip promises it: a double-click removes the item.
    delete item;
}
