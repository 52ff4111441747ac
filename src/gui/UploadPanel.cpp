#include "gui/UploadPanel.h"

#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <stdexcept>

#include "core/odbc/Connection.h"
#include "core/platform/Cancellation.h"
#include "core/platform/Dialogs.h"
#include "core/platform/Paths.h"
#include "core/platform/Settings.h"
#include "core/platform/StopToken.h"
#include "core/report/ErrorTrap.h"
#include "core/transfer/BrowseForFolder.h"
#include "core/transfer/FolderWalk.h"
#include "core/transfer/ImportBlobFile.h"
#include "core/transfer/ResilientImport.h"
#include "core/transfer/TransferTexts.h"
#include "gui/DesignedWindow.h"
#include "gui/HandlerNames.h"
#include "gui/LoginSource.h"
#include "gui/OffThread.h"
#include "gui/PanelContext.h"
#include "gui/ProgressBarProgress.h"

namespace gui {

namespace {

constexpr int kDeleteKey = 46;  // the key code of Delete
// An item of fileList that was stored since the window opened holds true in
// this role.
constexpr int kStoredRole = Qt::UserRole + 1;

// The mark of a stored file: a green tick before its name.
QIcon drawStoredMark() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x2e, 0x7d, 0x32), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF{{3.5, 8.5}, {6.5, 11.5}, {12.5, 4.5}});
    painter.end();
    return QIcon(pixmap);
}

QString filesCounted(qint64 count) {
    return counted(count, QStringLiteral("file"), QStringLiteral("files"));
}

// The path an item of the upload list stands for, as the file system's
// bytes; an item given only a text stands for that text.
QByteArray pathOf(const QModelIndex& item) {
    const QVariant bytes = item.data(UploadPanel::kPathRole);
    return bytes.isValid() ? bytes.toByteArray() : QFile::encodeName(item.data().toString());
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
    // The one column takes the list's whole width.
    fileList->header()->setStretchLastSection(true);
    addFilesButton = W::place(W::button("Add File(s)", this), "PushButton3", 120, 1560, 2055, 400);
    addFolderButton =
        W::place(W::button(" Add All Files In Folder", this), "PushButton4", 2280, 1560, 2775, 400);
    targetLabel = W::place(new QLabel(QStringLiteral("Table and field to upload files to:"), this),
                           "Label4", 120, 2040, 3855, 255);
    tableList = W::place(new QListWidget(this), "List4", 120, 2280, 2370, 2310);
    fieldList = W::place(new QListWidget(this), "List3", 2640, 2280, 2370, 2310);
    uploadButton = W::place(W::button("Upload Binaries To SQL Server", this), "PushButton7", 120,
                            4667, 4935, 400);

    optionNote = W::place(new QLabel(this), "OptionNote", 120, 4335, 4890, 255);
    // On the line of the panel's title, at the right end of the list: the
    // designed controls keep their places.
    fileCount = W::place(new QLabel(this), "FileCount", 2280, 0, 2775, 240);
    fileCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont plain = fileCount->font();
    plain.setBold(false);
    fileCount->setFont(plain);
    storedMark_ = drawStoredMark();
    optionNote->hide();
    storeNameIn_ = platform::getSetting(platform::setting::UploadStoreNameIn);
    updateBy_ = platform::getSetting(platform::setting::UploadUpdateBy);
    rememberedPick =
        new RememberedPick(QStringLiteral("Upload"), tableList, fieldList, context.login);
    new FieldMenu(fieldList,
                  [this](QMenu& menu, QListWidgetItem* field) { fillFieldMenu(menu, field); });
    // The marks and the note follow the fields listed.
    QAbstractItemModel* listed = fieldList->model();
    connect(listed, &QAbstractItemModel::rowsInserted, this, &UploadPanel::showOptions);
    connect(listed, &QAbstractItemModel::rowsRemoved, this, &UploadPanel::showOptions);
    connect(listed, &QAbstractItemModel::modelReset, this, &UploadPanel::showOptions);
    showOptions();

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

    fileList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(fileList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu;
        fillFileMenu(menu);
        menu.exec(fileList->viewport()->mapToGlobal(at));
    });
    // The count follows the list, however an item comes or goes.
    QAbstractItemModel* files = fileList->model();
    connect(files, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row)
                    if (isStored(fileList->topLevelItem(row))) --markedItems_;
            });
    connect(files, &QAbstractItemModel::modelAboutToBeReset, this, [this] { markedItems_ = 0; });
    connect(files, &QAbstractItemModel::rowsInserted, this, &UploadPanel::showFileCount);
    connect(files, &QAbstractItemModel::rowsRemoved, this, &UploadPanel::showFileCount);
    connect(files, &QAbstractItemModel::modelReset, this, &UploadPanel::showFileCount);
    showFileCount();
}

UploadPanel::~UploadPanel() {
    // The lists' models go with the lists, one after the other, and say so:
    // nothing here listens any more.
    fileList->model()->disconnect(this);
    fieldList->model()->disconnect(this);
}

void UploadPanel::showEvent(QShowEvent* event) {
    // Opened anew (after "Switch SQL Server Database", say): what was stored
    // before, perhaps in another database, is no longer marked.
    if (!event->spontaneous() && !storedPaths_.isEmpty()) {
        storedPaths_.clear();
        for (int row = 0; row < fileList->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = fileList->topLevelItem(row);
            if (!isStored(item)) continue;
            item->setData(0, kStoredRole, QVariant());
            item->setIcon(0, QIcon());
            item->setToolTip(0, item->text(0));
        }
        markedItems_ = 0;
        showFileCount();
    }
    QGroupBox::showEvent(event);
}

bool UploadPanel::isStored(const QTreeWidgetItem* item) const {
    return item && item->data(0, kStoredRole).toBool();
}

void UploadPanel::markStored(QTreeWidgetItem* item, const QByteArray& path) {
    storedPaths_.insert(path);
    if (!item || isStored(item)) return;
    item->setData(0, kStoredRole, true);
    item->setIcon(0, storedMark_);
    item->setToolTip(0, item->text(0) + u'\n' + kStoredTip);
    ++markedItems_;
    showFileCount();
}

void UploadPanel::markStoredPaths() {
    if (storedPaths_.isEmpty()) return;
    for (int row = 0; row < fileList->topLevelItemCount(); ++row) {
        const QByteArray path = pathOf(fileList->model()->index(row, 0));
        if (storedPaths_.contains(path)) markStored(fileList->topLevelItem(row), path);
    }
}

bool UploadPanel::everyFileStored() const {
    const QAbstractItemModel* files = fileList->model();
    if (files->rowCount() == 0 || storedPaths_.isEmpty()) return false;
    for (int row = 0; row < files->rowCount(); ++row)
        if (!storedPaths_.contains(pathOf(files->index(row, 0)))) return false;
    return true;
}

void UploadPanel::removeStoredFiles() {
    for (int row = fileList->topLevelItemCount() - 1; row >= 0; --row)
        if (isStored(fileList->topLevelItem(row))) delete fileList->topLevelItem(row);
}

void UploadPanel::fillFileMenu(QMenu& menu) {
    QAction* removeStored = menu.addAction(kRemoveStoredAction);
    removeStored->setEnabled(markedItems_ > 0);
    connect(removeStored, &QAction::triggered, this, &UploadPanel::removeStoredFiles);
}

void UploadPanel::showFileCount() {
    const QString files = filesCounted(fileList->topLevelItemCount());
    fileCount->setText(
        markedItems_ > 0 ? kStoredCount.arg(files, numberLocale().toString(markedItems_)) : files);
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

QString UploadPanel::noMatchingRowLine(int count) {
    return count == 1 ? QStringLiteral("1 file matched no row: nothing was changed for it.")
                      : QStringLiteral("%1 files matched no row: nothing was changed for them.")
                            .arg(count);
}

QString UploadPanel::severalRowsLine(int count) {
    return count == 1
               ? QStringLiteral("1 file matched several rows: nothing was changed for it.")
               : QStringLiteral("%1 files matched several rows: nothing was changed for them.")
                     .arg(count);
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
    connect(checkable(kStoreNameInAction, storeNameIn_ == name), &QAction::triggered, this,
            [this, name](bool on) { setStoreNameIn(on ? name : QString()); });
    connect(checkable(kUpdateByAction, updateBy_ == name), &QAction::triggered, this,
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
    const QString storeNameIn = listedField(fieldList, storeNameIn_);
    const QString updateBy = listedField(fieldList, updateBy_);
    markFields(fieldList, {storeNameIn, updateBy});
    QStringList on;
    if (!storeNameIn.isEmpty()) on << QStringLiteral("file names stored in %1").arg(storeNameIn);
    if (!updateBy.isEmpty())
        on << QStringLiteral("rows updated by %1 (the file's name)").arg(updateBy);
    QString note;
    if (!on.isEmpty()) {
        note = on.join(QStringLiteral("; "));
        note[0] = note[0].toUpper();
    }
    showOptionNote(optionNote, tableList, fieldList, DesignedWindow::px(2310), note);
}

void UploadPanel::onTableClicked() { fields_.fill(tableList, fieldList); }

void UploadPanel::showTables(const std::vector<catalogue::TableRef>& tables) {
    fields_.forget();
    gui::showTables(tableList, fieldList, tables);
    rememberedPick->pickAgain();
}

void UploadPanel::appendFile(const QByteArray& path, const QByteArray& folder) {
    auto* item = new QTreeWidgetItem(fileList);
    const QString shown = QFile::decodeName(path);
    item->setText(0, shown);
    item->setToolTip(0, shown);  // a long path shows whole
    item->setData(0, kPathRole, path);
    if (!folder.isEmpty()) item->setData(0, kFolderRole, folder);
    if (storedPaths_.contains(path)) markStored(item, path);
}

void UploadPanel::onAddFilesClicked() {
    if (context_.guard.busy()) return;  // one run at a time
    report::ErrorTrap trap(context_.dialogs, handler::kAddFiles);
    QStringList chosen;
    // Steps 100 to 106 set the dialog's name, flags, title and filter: they
    // are given to it as it opens.
    trap.step(108, [&] {
        chosen = context_.dialogs.openFileNames(kAddFilesTitle, kAddFilesFilter,
                                                context_.dialogFolder());
    });
    if (chosen.isEmpty()) return;  // step 110: cancelled
    context_.lastUsedFolder = QFileInfo(chosen.first()).absolutePath();
    // The dialog gives full paths, as many as were picked, in its order.
    if (chosen.size() == 1) {
        trap.step(118, [&] { appendFile(QFile::encodeName(chosen.first())); });
        return;
    }
    for (const QString& path : chosen) trap.step(132, [&] { appendFile(QFile::encodeName(path)); });
}

void UploadPanel::onAddFolderClicked() {
    const std::unique_ptr<RunGuard::Run> held = context_.guard.begin(kGatheringRun);
    if (!held) return;  // one run at a time
    const std::shared_ptr<platform::StopToken> stop = held->stop();
    bool stopped = false;
    const bool finished = platform::cancellation::runUnlessEnding([&] {
        try {
            addFolder(stop);
        } catch (const platform::Stopped&) {
            stopped = true;  // nothing is added
        }
    });
    if (!finished || stopped) context_.window.setMousePointer(DesignedWindow::Default);
}

void UploadPanel::addFolder(const std::shared_ptr<platform::StopToken>& stop) {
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
                    &walk->linksNotFollowed);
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
        trap.step(126, [&] { appendFile(path, QFile::encodeName(folder)); });
    trap.step(130, [&] { context_.window.setMousePointer(DesignedWindow::Default); });
}

void UploadPanel::onUploadClicked() {
    context_.runTransfer(
        uploadButton, run_, kUploadRun,
        [this] { return kStopped + u'\r' + kStoredBeforeStop.arg(filesCounted(storedInRun_)); },
        [this] { upload(); });
    // A file listed twice, or again during the run, is marked too.
    markStoredPaths();
}

namespace {
// What an upload's workers share: the connection, and the run on it, which
// goes first.
struct UploadRun {
    std::shared_ptr<odbc::Connection> connection;
    // Held as long as the run: the run keeps a plain pointer to it.
    std::shared_ptr<platform::StopToken> stop;
    std::unique_ptr<transfer::ResilientImport> run;
    ~UploadRun() { run.reset(); }
};
}  // namespace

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
    // A second press after an upload would store every file once more:
    // only when the user says so.
    if (trap.test(104, [&] {
            return everyFileStored() &&
                   dialogs.messageBox(kStoreAgainQuestion, platform::Dialogs::YesNo) !=
                       platform::Dialogs::Yes;
        }))
        return;
    trap.step(106, [] { platform::cancellation::yieldToEvents(); });
    trap.step(108, [&] { context_.window.setMousePointer(DesignedWindow::Hourglass); });
    // Steps 110 to 116 set the connection's mode, cursor location and
    // time-outs: the time-outs go with the connection.
    std::shared_ptr<odbc::Connection> connection =
        openTransferConnection(trap, context_.login, run_);
    // The table and field as the run starts: the field is checked, and the
    // INSERT prepared, once for the run.
    const catalogue::TableRef table = selectedTable(tableList);
    const QString field = selectedText(fieldList);
    // The options that are on; one whose field is not listed is off.
    transfer::ImportOptions options;
    options.storeNameIn = listedField(fieldList, storeNameIn_);
    options.updateBy = listedField(fieldList, updateBy_);
    auto importRun = std::make_shared<UploadRun>();
    importRun->connection = connection;
    importRun->stop = run_;
    auto progress = std::make_shared<ProgressBarProgress>(context_.progressBar, run_);
    // A file that meets a deadlock or a transient error is sent again, a
    // lost connection is logged in again; the bar says so.
    odbc::ConnectOptions connect = context_.login.connectOptions();
    connect.stop = run_;
    const transfer::ResilientImport::Connect reconnect = [fields = context_.login.loginFields(),
                                                          connect] {
        return catalogue::openTransferConnection(fields, connect);
    };
    if (connection && !trap.step(130, [&] {
            runOffThread(
                [importRun, reconnect, table, field, options, progress] {
                    importRun->run = std::make_unique<transfer::ResilientImport>(
                        reconnect, importRun->connection, table, field, options,
                        [progress](const QString& line) { progress->note(line); },
                        importRun->stop.get());
                },
                run_);
        })) {
        // Refused once for the run, before any file is read.
        trap.step(140, [&] { context_.window.setMousePointer(DesignedWindow::Default); });
        return;
    }

    storedInRun_ = 0;
    int emptyFiles = 0;
    int unconfirmedFiles = 0;
    bool confirmationRefused = false;  // the user would not store unconfirmed
    bool runBroken = false;            // the connection could not be made again
    // The files the report names: not stored, and not used by an update.
    QStringList failed;
    QStringList noMatchingRow;
    QStringList severalRows;
    bool fileStoredBox = true;  // until "Don't show this again" is ticked
    // The items as the run starts. The list stays usable during a run: an
    // item removed meanwhile is passed over, and the others keep their turn.
    QList<QPersistentModelIndex> items;
    // The files' lengths as the run starts, for the bar's bytes and time left.
    QList<qint64> sizes;
    qint64 totalBytes = 0;
    trap.step(124, [&] {
        QAbstractItemModel* model = fileList->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            items << QPersistentModelIndex(model->index(row, 0));
            sizes << QFileInfo(QFile::decodeName(pathOf(items.last()))).size();
            totalBytes += sizes.last();
        }
    });
    qint64 bytesBefore = 0;
    for (qsizetype number = 0; number < items.size(); bytesBefore += sizes[number++]) {
        const QPersistentModelIndex& item = items[number];
        progress->startFile(number + 1, items.size(), sizes[number], bytesBefore, totalBytes);
        QByteArray path;
        QString storedName;  // a walked folder's file: its path below the folder
        const bool present = trap.test(126, [&] {
            if (item.isValid()) path = pathOf(item);
            const QByteArray folder = item.data(kFolderRole).toByteArray();
            if (!folder.isEmpty())
                storedName = QFile::decodeName(transfer::pathBelow(folder, path));
            return item.isValid();
        });
        if (!present) continue;
        // The item is the file meant: a "?" or "*" in its name is no pattern.
        const QString shown = platform::shownPath(path);
        if (trap.test(128, [&] { return platform::isNormalFile(path); })) {
            const bool sent = trap.step(130, [&] {
                if (!connection) throw std::runtime_error(kConnectionClosed.toStdString());
                // Each file goes out on a worker that owns all it uses.
                using transfer::StoreOutcome;
                auto outcome = std::make_shared<StoreOutcome>(StoreOutcome::Empty);
                const auto send = [&] {
                    runOffThread(
                        [importRun, path, number, progress, outcome, storedName] {
                            *outcome = importRun->run->put(path, number + 1, *progress, storedName);
                        },
                        run_);
                };
                try {
                    send();
                } catch (const transfer::ConfirmationRefused& refused) {
                    // Every file would meet the same refusal: asked once,
                    // and a No ends the upload.
                    const QString question = platform::withLineBreaks(
                        QString::fromUtf8(refused.what()) + QStringLiteral("\r\r") +
                        kStoreUnconfirmedQuestion);
                    if (dialogs.messageBox(question, platform::Dialogs::YesNo) !=
                        platform::Dialogs::Yes) {
                        confirmationRefused = true;
                        return;
                    }
                    importRun->run->storeUnconfirmed();
                    send();
                } catch (const transfer::RunBroken&) {
                    runBroken = true;  // about the run, not the file: it ends
                    throw;
                } catch (const std::exception& error) {
                    // The box names the file it is about, unless the
                    // system's message already does.
                    const QString message = QString::fromUtf8(error.what());
                    if (message.contains(shown)) throw;
                    throw std::runtime_error((shown + u'\r' + message).toStdString());
                }
                switch (*outcome) {
                    case StoreOutcome::StoredUnconfirmed:
                    case StoreOutcome::UpdatedUnconfirmed:
                        ++unconfirmedFiles;
                        [[fallthrough]];
                    case StoreOutcome::Stored:
                    case StoreOutcome::Updated:
                        ++storedInRun_;
                        markStored(fileList->itemFromIndex(item), path);
                        if (fileStoredBox)
                            fileStoredBox = !dialogs.messageBoxWithCheck(transfer::text::FileStored,
                                                                         kQuietCheck);
                        progress->setValue(0);
                        break;
                    case StoreOutcome::Empty:
                        ++emptyFiles;
                        break;
                    case StoreOutcome::NoMatchingRow:
                        noMatchingRow << shown;
                        break;
                    case StoreOutcome::SeveralRows:
                        severalRows << shown;
                        break;
                }
            });
            if (!sent || confirmationRefused) failed << shown;
            if (confirmationRefused || runBroken) break;
        } else {
            failed << shown;
            // The message names the file it is about.
            trap.step(132,
                      [&] { dialogs.messageBox(transfer::text::FileNotValid + u'\r' + shown); });
        }
    }
    trap.step(136, [&] {
        QStringList lines{transfer::text::Done, kFilesStored.arg(filesCounted(storedInRun_))};
        if (unconfirmedFiles > 0) lines << kFilesUnconfirmed.arg(filesCounted(unconfirmedFiles));
        if (emptyFiles > 0) lines << skippedEmptyFilesLine(emptyFiles);
        if (!noMatchingRow.isEmpty())
            lines << noMatchingRowLine(noMatchingRow.size()) << firstNames(noMatchingRow);
        if (!severalRows.isEmpty())
            lines << severalRowsLine(severalRows.size()) << firstNames(severalRows);
        if (!failed.isEmpty())
            lines << kFilesFailed.arg(filesCounted(failed.size())) << firstNames(failed);
        const QStringList details = failed + noMatchingRow + severalRows;
        dialogs.reportBox(lines.join(u'\r'), details.join(u'\r'), QString());
    });
    trap.step(138, [&] {
        if (!connection) throw std::runtime_error(kConnectionClosed.toStdString());
        importRun.reset();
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
