#include "gui/UploadPanel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QTreeWidget>
#include <stdexcept>

#include "core/odbc/Connection.h"
#include "core/platform/Cancellation.h"
#include "core/platform/Dialogs.h"
#include "core/platform/Paths.h"
#include "core/report/ErrorTrap.h"
#include "core/transfer/BrowseForFolder.h"
#include "core/transfer/FolderWalk.h"
#include "core/transfer/ImportBlobFile.h"
#include "core/transfer/TransferTexts.h"
#include "gui/DesignedWindow.h"
#include "gui/HandlerNames.h"
#include "gui/PanelContext.h"
#include "gui/ProgressBarProgress.h"

namespace gui {

namespace {

constexpr int kDeleteKey = 46;  // the key code of Delete

QPushButton* button(const char* caption, QWidget* parent) {
    auto* pushButton = new QPushButton(QString::fromUtf8(caption), parent);
    pushButton->setFont(DesignedWindow::buttonFont());
    pushButton->setAutoDefault(false);
    return pushButton;
}

}  // namespace

UploadPanel::UploadPanel(PanelContext& context, QWidget* parent)
    : QGroupBox(QStringLiteral("Upload"), parent),
      context_(context),
      fields_(context, /*yieldWhileFilling=*/true) {
    using W = DesignedWindow;
    fileList = W::place(new QTreeWidget(this), "ListView1", 120, 240, 4935, 1215);
    fileList->setColumnCount(0);  // the window's set-up adds the one column
    fileList->setRootIsDecorated(false);
    fileList->setToolTip(kListTooltip);
    fileList->setSelectionMode(QAbstractItemView::SingleSelection);
    fileList->header()->setStretchLastSection(false);
    addFilesButton = W::place(button("Add File(s)", this), "PushButton3", 120, 1560, 2055, 400);
    addFolderButton =
        W::place(button(" Add All Files In Folder", this), "PushButton4", 2280, 1560, 2775, 400);
    targetLabel = W::place(new QLabel(QStringLiteral("Table and field to upload files to:"), this),
                           "Label4", 120, 2040, 3855, 255);
    tableList = W::place(new QListWidget(this), "List4", 120, 2280, 2370, 2310);
    fieldList = W::place(new QListWidget(this), "List3", 2640, 2280, 2370, 2310);
    uploadButton = W::place(button("Upload Binaries To SQL Server", this), "PushButton7", 120, 4667,
                            4935, 400);

    // A table picked by mouse or keys lists its fields; the focus alone
    // picks nothing.
    connect(tableList, &QListWidget::itemSelectionChanged, this, [this] {
        if (!tableList->selectedItems().isEmpty()) onTableClicked();
    });
    connect(addFilesButton, &QPushButton::clicked, this, &UploadPanel::onAddFilesClicked);
    connect(addFolderButton, &QPushButton::clicked, this, &UploadPanel::onAddFolderClicked);
    connect(uploadButton, &QPushButton::clicked, this, &UploadPanel::onUploadClicked);
    connect(fileList, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { onFileListDoubleClicked(item); });
    fileList->installEventFilter(this);
}

bool UploadPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fileList && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete) {
            onFileListKeyDown(kDeleteKey);
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

QString UploadPanel::skippedEmptyFilesLine(int count) {
    return count == 1 ? QStringLiteral("1 empty file was skipped: it holds no bytes to store.")
                      : QStringLiteral("%1 empty files were skipped: they hold no bytes to store.")
                            .arg(count);
}

void UploadPanel::onTableClicked() { fields_.fill(tableList, fieldList); }

void UploadPanel::appendFile(const QString& path) {
    auto* item = new QTreeWidgetItem(fileList);
    item->setText(0, path);
}

void UploadPanel::onAddFilesClicked() {
    report::ErrorTrap trap(context_.dialogs, handler::kAddFiles);
    QStringList chosen;
    // Steps 100 to 106 set the dialog's name, flags, title and filter: they
    // are given to it as it opens.
    trap.step(108, [&] {
        chosen = context_.dialogs.openFileNames(kAddFilesTitle, kAddFilesFilter,
                                                context_.dialogFolder());
    });
    if (chosen.isEmpty()) return;  // step 110: cancelled
    // The dialog gives full paths, as many as were picked, in its order.
    if (chosen.size() == 1) {
        trap.step(118, [&] { appendFile(chosen.first()); });
        return;
    }
    for (const QString& path : chosen) trap.step(132, [&] { appendFile(path); });
}

void UploadPanel::onAddFolderClicked() {
    if (!platform::cancellation::runUnlessEnding([&] { addFolder(); }))
        context_.window.setMousePointer(DesignedWindow::Default);
}

void UploadPanel::addFolder() {
    report::ErrorTrap trap(context_.dialogs, handler::kAddFolder);
    QString extension;
    trap.step(100, [&] {
        extension = context_.dialogs
                        .inputBox(kExtensionPrompt, platform::Dialogs::kApplicationTitle,
                                  QStringLiteral("*"))
                        .value_or(QString());
    });
    if (extension.isEmpty()) return;  // step 102
    QString folder;
    trap.step(104, [&] {
        folder = transfer::browseForFolder(context_.dialogs, transfer::kSelectFolderTitle,
                                           context_.dialogFolder());
    });
    if (folder.isEmpty()) return;  // step 106
    trap.step(108, [&] { context_.window.setMousePointer(DesignedWindow::Hourglass); });
    QStringList paths;
    trap.step(110, [&] {
        // A failure inside the walk is reported for the step it belongs to,
        // and the files that can still be listed are added.
        const auto report = [&](transfer::WalkStage stage, const QString&,
                                const std::exception& error) {
            trap.reportAt(stage == transfer::WalkStage::CollectingSubfolders ? 112 : 118, error);
        };
        paths = transfer::gatherFolderFiles(
            folder, extension, [] { platform::cancellation::yieldToEvents(); }, report);
    });
    for (const QString& path : paths) trap.step(126, [&] { appendFile(path); });
    trap.step(130, [&] { context_.window.setMousePointer(DesignedWindow::Default); });
}

void UploadPanel::onUploadClicked() {
    if (context_.transferRunning) return;  // one transfer at a time
    const DesignedWindow::Running running(context_.transferRunning);
    if (!platform::cancellation::runUnlessEnding([&] { upload(); }))
        context_.window.setMousePointer(DesignedWindow::Default);
}

void UploadPanel::upload() {
    report::ErrorTrap trap(context_.dialogs, handler::kUpload);
    platform::Dialogs& dialogs = context_.dialogs;
    if (trap.test(102, [&] { return fileList->topLevelItemCount() == 0; })) {
        trap.step(144, [&] { dialogs.messageBox(transfer::text::NoFilesAdded); });
        return;
    }
    // Both a table and a field must be picked: without a field every file
    // would fail.
    if (trap.test(104, [&] {
            return tableList->selectedItems().isEmpty() || fieldList->selectedItems().isEmpty();
        })) {
        trap.step(142, [&] { dialogs.messageBox(transfer::text::SelectBlobField); });
        return;
    }
    trap.step(106, [] { platform::cancellation::yieldToEvents(); });
    trap.step(108, [&] { context_.window.setMousePointer(DesignedWindow::Hourglass); });
    // Steps 110 to 116 set the connection's mode, cursor location and
    // time-outs: the time-outs go with the connection.
    std::unique_ptr<odbc::Connection> connection = openTransferConnection(trap, context_.login);

    int emptyFiles = 0;
    ProgressBarProgress progress(context_.progressBar);
    // The items as the run starts. The list stays usable during a run: an
    // item removed meanwhile is passed over, and the others keep their turn.
    QList<QPersistentModelIndex> items;
    trap.step(124, [&] {
        QAbstractItemModel* model = fileList->model();
        for (int row = 0; row < model->rowCount(); ++row)
            items << QPersistentModelIndex(model->index(row, 0));
    });
    for (const QPersistentModelIndex& item : items) {
        QString path;
        const bool present = trap.test(126, [&] {
            if (item.isValid()) path = item.data().toString();
            return item.isValid();
        });
        if (!present) continue;
        if (trap.test(128, [&] { return platform::fileFound(path); })) {
            trap.step(130, [&] {
                if (!connection) throw std::runtime_error(kConnectionClosed.toStdString());
                // The table and field are read again for every file.
                if (transfer::importBlobFile(*connection, selectedTable(tableList),
                                             selectedText(fieldList), path, progress)) {
                    dialogs.messageBox(transfer::text::FileStored);
                    progress.setValue(0);
                } else {
                    ++emptyFiles;
                }
            });
        } else {
            trap.step(132, [&] { dialogs.messageBox(transfer::text::FileNotValid); });
        }
    }
    trap.step(136, [&] {
        QString done = transfer::text::Done;
        if (emptyFiles > 0) done += QStringLiteral("\r") + skippedEmptyFilesLine(emptyFiles);
        dialogs.messageBox(done);
    });
    trap.step(138, [&] {
        if (!connection) throw std::runtime_error(kConnectionClosed.toStdString());
        connection.reset();
    });
    trap.step(140, [&] { context_.window.setMousePointer(DesignedWindow::Default); });
}

void UploadPanel::onFileListKeyDown(int keyCode) {
    if (keyCode != kDeleteKey) return;
    // Removes the selected item; with nothing selected nothing happens.
    const QList<QTreeWidgetItem*> selected = fileList->selectedItems();
    if (!selected.isEmpty()) delete selected.first();
}

void UploadPanel::onFileListDoubleClicked(QTreeWidgetItem* item) {
    // The list's tooltip promises it: a double-click removes the item.
    delete item;
}

}  // namespace gui
