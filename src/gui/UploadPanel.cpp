#include "gui/UploadPanel.h"

#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <stdexcept>

#include "core/odbc/Connection.h"
#include "core/platform/Paths.h"
#include "core/platform/Settings.h"
#include "core/platform/StopToken.h"
#include "core/transfer/FolderWalk.h"
#include "core/transfer/ImportBlobFile.h"
#include "core/transfer/ResilientImport.h"
#include "core/transfer/TransferTexts.h"
#include "gui/BrowseForFolder.h"
#include "gui/DesignedWindow.h"
#include "gui/Dialogs.h"
#include "gui/ErrorTrap.h"
#include "gui/EventPump.h"
#include "gui/HandlerNames.h"
#include "gui/OffThread.h"
#include "gui/PanelContext.h"
#include "gui/TransferWindowTexts.h"

namespace gui {

namespace {}  // namespace

UploadPanel::UploadPanel(PanelContext& context, QWidget* parent)
    : QGroupBox(QStringLiteral("Upload"), parent),
      context_(context),
      fields_(context, /*yieldWhileFilling=*/true) {
    using W = DesignedWindow;
    fileList_ = W::place(new QTreeWidget(this), "ListView1", 120, 240, 4935, 1215);
    fileList_->setColumnCount(0);  // the window's set-up adds the one column
    fileList_->setRootIsDecorated(false);
    fileList_->setToolTip(text::upload::ListTooltip);
    fileList_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The one column takes the list's whole width.
    fileList_->header()->setStretchLastSection(true);
    addFilesButton_ = W::place(W::button("Add File(s)", this), "PushButton3", 120, 1560, 2055, 400);
    addFolderButton_ =
        W::place(W::button(" Add All Files In Folder", this), "PushButton4", 2280, 1560, 2775, 400);
    targetLabel_ = W::place(new QLabel(QStringLiteral("Table and field to upload files to:"), this),
                            "Label4", 120, 2040, 3855, 255);
    tableList_ = W::place(new QListWidget(this), "List4", 120, 2280, 2370, 2310);
    fieldList_ = W::place(new QListWidget(this), "List3", 2640, 2280, 2370, 2310);
    uploadButton_ = W::place(W::button("Upload Binaries To SQL Server", this), "PushButton7", 120,
                             4667, 4935, 400);

    optionNote_ = W::place(new QLabel(this), "OptionNote", 120, 4335, 4890, 255);
    // On the line of the panel's title, at the right end of the list: the
    // designed controls keep their places.
    fileCount_ = W::place(new QLabel(this), "FileCount", 2280, 0, 2775, 240);
    fileCount_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont plain = fileCount_->font();
    plain.setBold(false);
    fileCount_->setFont(plain);
    optionNote_->hide();
    storeNameIn_ = platform::getSetting(platform::setting::UploadStoreNameIn);
    updateBy_ = platform::getSetting(platform::setting::UploadUpdateBy);
    rememberedPick_ =
        new RememberedPick(QStringLiteral("Upload"), tableList_, fieldList_, context.login);
    new FieldMenu(fieldList_,
                  [this](QMenu& menu, QListWidgetItem* field) { fillFieldMenu(menu, field); });
    // The marks and the note follow the fields listed.
    QAbstractItemModel* listed = fieldList_->model();
    connect(listed, &QAbstractItemModel::rowsInserted, this, &UploadPanel::showOptions);
    connect(listed, &QAbstractItemModel::rowsRemoved, this, &UploadPanel::showOptions);
    connect(listed, &QAbstractItemModel::modelReset, this, &UploadPanel::showOptions);
    showOptions();

    // A table picked by mouse or keys lists its fields; the focus alone
    // picks nothing.
    connect(tableList_, &QListWidget::itemSelectionChanged, this, [this] {
        if (!tableList_->selectedItems().isEmpty()) onTableClicked();
    });
    connect(addFilesButton_, &QPushButton::clicked, this, &UploadPanel::onAddFilesClicked);
    connect(addFolderButton_, &QPushButton::clicked, this, &UploadPanel::onAddFolderClicked);
    connect(uploadButton_, &QPushButton::clicked, this, &UploadPanel::onUploadClicked);
    connect(fileList_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { onFileListDoubleClicked(item); });
    fileList_->installEventFilter(this);

    fileList_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(fileList_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu;
        fillFileMenu(menu);
        menu.exec(fileList_->viewport()->mapToGlobal(at));
    });
    files_ = new UploadFileList(fileList_, fileCount_);
}

UploadPanel::~UploadPanel() {
    // The lists' models go with the lists, one after the other, and say so:
    // nothing here listens any more.
    files_->stopListening();
    fieldList_->model()->disconnect(this);
}

void UploadPanel::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) files_->forgetStored();
    QGroupBox::showEvent(event);
}

bool UploadPanel::isStored(const QTreeWidgetItem* item) const { return files_->isStored(item); }

void UploadPanel::fillFileMenu(QMenu& menu) { files_->fillMenu(menu); }

bool UploadPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fileList_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete) {
            onFileListKeyDown(KeyCode::Delete);
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

void UploadPanel::fillFieldMenu(QMenu& menu, QListWidgetItem* field) {
    const QString name = field ? field->text() : QString();
    auto checkable = [&](const QString& text, bool checked) {
        QAction* action = menu.addAction(text);
        action->setCheckable(true);
        action->setChecked(field && checked);
        action->setEnabled(field != nullptr);
        return action;
    };
    connect(checkable(text::upload::StoreNameInAction, storeNameIn_ == name), &QAction::triggered,
            this, [this, name](bool on) { setStoreNameIn(on ? name : QString()); });
    connect(checkable(text::upload::UpdateByAction, updateBy_ == name), &QAction::triggered, this,
            [this, name](bool on) { setUpdateBy(on ? name : QString()); });
    context_.guard.lockWhileBusy(menu);
}

void UploadPanel::setStoreNameIn(const QString& field) {
    storeNameIn_ = field;
    platform::saveSetting(platform::setting::UploadStoreNameIn, field);
    showOptions();
}

void UploadPanel::setUpdateBy(const QString& field) {
    updateBy_ = field;
    platform::saveSetting(platform::setting::UploadUpdateBy, field);
    showOptions();
}

void UploadPanel::showOptions() {
    const QString storeNameIn = listedField(fieldList_, storeNameIn_);
    const QString updateBy = listedField(fieldList_, updateBy_);
    markFields(fieldList_, {storeNameIn, updateBy});
    QStringList on;
    if (!storeNameIn.isEmpty()) on << text::upload::FileNamesStoredIn.arg(storeNameIn);
    if (!updateBy.isEmpty()) on << text::upload::RowsUpdatedBy.arg(updateBy);
    showOptionNote(optionNote_, tableList_, fieldList_, DesignedWindow::px(2310), on);
}

void UploadPanel::onTableClicked() { fields_.fill(tableList_, fieldList_); }

void UploadPanel::showTables(const std::vector<catalogue::TableRef>& tables) {
    fields_.forget();
    gui::showTables(tableList_, fieldList_, tables);
    rememberedPick_->pickAgain();
}

void UploadPanel::onAddFilesClicked() {
    if (context_.guard.busy()) return;  // one run at a time
    gui::ErrorTrap trap(context_.dialogs, handler::kAddFiles);
    QStringList chosen;
    // The dialog gets its title, filter and folder as it opens: a failure
    // there is the step that opens it.
    trap.step(108, [&] {
        chosen = context_.dialogs.openFileNames(
            text::upload::AddFilesTitle, text::upload::AddFilesFilter, context_.dialogFolder());
    });
    if (chosen.isEmpty()) return;  // step 110: cancelled
    context_.lastUsedFolder = QFileInfo(chosen.first()).absolutePath();
    // The dialog gives full paths, as many as were picked, in its order.
    if (chosen.size() == 1) {
        trap.step(118, [&] { files_->append(QFile::encodeName(chosen.first())); });
        return;
    }
    for (const QString& path : chosen)
        trap.step(132, [&] { files_->append(QFile::encodeName(path)); });
}

void UploadPanel::onAddFolderClicked() {
    const std::unique_ptr<RunGuard::Run> held = context_.guard.begin(text::upload::GatheringRun);
    if (!held) return;  // one run at a time
    const std::shared_ptr<platform::StopToken> stop = held->stop();
    bool stopped = false;
    const bool finished = runUnlessStopped([&] {
        try {
            addFolder(stop);
        } catch (const platform::Stopped&) {
            stopped = true;  // nothing is added
        }
    });
    if (!finished || stopped) context_.window.setMousePointer(DesignedWindow::Default);
}

void UploadPanel::addFolder(const std::shared_ptr<platform::StopToken>& stop) {
    gui::ErrorTrap trap(context_.dialogs, handler::kAddFolder);
    QString extension;
    trap.step(100, [&] {
        extension = context_.dialogs
                        .inputBox(text::upload::ExtensionPrompt, gui::Dialogs::kApplicationTitle,
                                  QStringLiteral("*"))
                        .value_or(QString());
    });
    if (extension.isEmpty()) return;  // step 102
    QString folder;
    trap.step(104, [&] {
        folder = gui::browseForFolder(context_.dialogs, gui::kSelectFolderTitle,
                                      context_.dialogFolder());
    });
    if (folder.isEmpty()) return;  // step 106
    context_.lastUsedFolder = folder;
    trap.step(108, [&] { context_.window.setMousePointer(DesignedWindow::Hourglass); });
    // The walk runs on a worker. The folders it could not list are reported
    // once it is over, by the window's thread, one line each, for the step
    // they belong to; the files that could be listed are still added.
    struct Walk {
        QList<QByteArray> paths;
        QStringList unwalked;  // folders the walk could not look into
        QStringList unlisted;  // folders gone or changed before their files were listed
        qsizetype linksNotFollowed = 0;
        transfer::WalkedFiles seen;
    };
    const auto walk = std::make_shared<Walk>();
    trap.step(110, [&] {
        runOffThread(
            [walk, folder = QFile::encodeName(folder), extension, stop] {
                walk->paths = transfer::gatherFolderFiles(
                    folder, extension, [stop] { stop->throwIfStopped(); },
                    [walk](transfer::WalkStage stage, const QByteArray&,
                           const std::exception& error) {
                        (stage == transfer::WalkStage::CollectingSubfolders ? walk->unwalked
                                                                            : walk->unlisted)
                            << QString::fromUtf8(error.what());
                    },
                    &walk->linksNotFollowed, &walk->seen);
            },
            stop);
    });
    if (!walk->unwalked.isEmpty())
        trap.reportAt(112,
                      std::runtime_error(walk->unwalked.join(QLatin1Char('\r')).toStdString()));
    if (!walk->unlisted.isEmpty())
        trap.reportAt(118,
                      std::runtime_error(walk->unlisted.join(QLatin1Char('\r')).toStdString()));
    // Links are never followed (one may lead out of the folder): the user
    // learns that some names were passed over.
    if (walk->linksNotFollowed > 0)
        trap.step(110, [&] {
            context_.dialogs.messageBox(transfer::linksNotFollowedText(walk->linksNotFollowed));
        });
    for (const QByteArray& path : std::as_const(walk->paths))
        trap.step(126, [&] {
            const auto seen = walk->seen.constFind(path);
            files_->append(path, QFile::encodeName(folder),
                           seen == walk->seen.cend() ? nullptr : &*seen);
        });
    trap.step(130, [&] { context_.window.setMousePointer(DesignedWindow::Default); });
}

void UploadPanel::onFileListKeyDown(KeyCode key) {
    if (key != KeyCode::Delete) return;
    // Removes the selected item; with nothing selected nothing happens.
    const QList<QTreeWidgetItem*> selected = fileList_->selectedItems();
    if (!selected.isEmpty()) delete selected.first();
}

void UploadPanel::onFileListDoubleClicked(QTreeWidgetItem* item) {
    // The list's tooltip promises it: a double-click removes the item.
    delete item;
}

}  // namespace gui
