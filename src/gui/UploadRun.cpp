// The upload run of the upload panel, and its report.
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPersistentModelIndex>
#include <QTreeWidget>
#include <stdexcept>

#include "core/catalogue/Catalogue.h"
#include "core/odbc/Connection.h"
#include "core/platform/Paths.h"
#include "core/platform/StopToken.h"
#include "core/transfer/FolderWalk.h"
#include "core/transfer/ImportBlobFile.h"
#include "core/transfer/ResilientImport.h"
#include "core/transfer/TransferTexts.h"
#include "gui/DesignedWindow.h"
#include "gui/Dialogs.h"
#include "gui/ErrorTrap.h"
#include "gui/EventPump.h"
#include "gui/HandlerNames.h"
#include "gui/LoginSource.h"
#include "gui/OffThread.h"
#include "gui/PanelContext.h"
#include "gui/ProgressBarProgress.h"
#include "gui/TransferWindowTexts.h"
#include "gui/UploadPanel.h"

namespace gui {

QString UploadPanel::skippedEmptyFilesLine(int count) {
    return count == 1 ? text::upload::OneEmptyFileSkipped
                      : text::upload::EmptyFilesSkipped.arg(count);
}

QString UploadPanel::noMatchingRowLine(int count) {
    return count == 1 ? text::upload::OneFileMatchedNoRow
                      : text::upload::FilesMatchedNoRow.arg(count);
}

QString UploadPanel::severalRowsLine(int count) {
    return count == 1 ? text::upload::OneFileMatchedSeveralRows
                      : text::upload::FilesMatchedSeveralRows.arg(count);
}

void UploadPanel::onUploadClicked() {
    context_.runTransfer(
        uploadButton_, run_, text::upload::Run,
        [this] {
            return text::upload::Stopped + u'\r' +
                   text::upload::StoredBeforeStop.arg(filesCounted(storedInRun_));
        },
        [this] { upload(); });
    // A file listed twice, or again during the run, is marked too.
    files_->markStoredPaths();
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
    gui::ErrorTrap trap(context_.dialogs, handler::kUpload);
    gui::Dialogs& dialogs = context_.dialogs;
    if (trap.test(102, [&] { return fileList_->topLevelItemCount() == 0; })) {
        trap.step(144, [&] { dialogs.messageBox(transfer::text::NoFilesAdded); });
        return;
    }
    // Both a table and a field must be picked: without a field every file
    // would fail.
    if (trap.test(104, [&] {
            return tableList_->selectedItems().isEmpty() || fieldList_->selectedItems().isEmpty();
        })) {
        trap.step(142, [&] { dialogs.messageBox(transfer::text::SelectBlobField); });
        return;
    }
    // A second press after an upload would store every file once more:
    // only when the user says so.
    if (trap.test(104, [&] {
            return files_->everyFileStored() &&
                   dialogs.messageBox(text::upload::StoreAgainQuestion, gui::Dialogs::YesNo) !=
                       gui::Dialogs::Yes;
        }))
        return;
    trap.step(106, [] { yieldToEvents(); });
    trap.step(108, [&] { context_.window.setMousePointer(DesignedWindow::Hourglass); });
    // The connection's time-outs are set as it opens.
    std::shared_ptr<odbc::Connection> connection =
        openTransferConnection(trap, context_.login, run_);
    // The table and field as the run starts: the field is checked, and the
    // INSERT prepared, once for the run.
    const catalogue::TableRef table = selectedTable(tableList_);
    const QString field = selectedText(fieldList_);
    // The options that are on; one whose field is not listed is off.
    transfer::ImportOptions options;
    options.storeNameIn = listedField(fieldList_, storeNameIn_);
    options.updateBy = listedField(fieldList_, updateBy_);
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
                        reconnect, importRun->connection,
                        transfer::ImportRequest{table, field, options, importRun->stop.get()},
                        [progress](const QString& line) { progress->note(line); });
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
        QAbstractItemModel* model = fileList_->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            items << QPersistentModelIndex(model->index(row, 0));
            sizes << QFileInfo(QFile::decodeName(UploadFileList::pathOf(items.last()))).size();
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
            if (item.isValid()) path = UploadFileList::pathOf(item);
            const QByteArray folder = UploadFileList::folderOf(item);
            if (!folder.isEmpty())
                storedName = QFile::decodeName(transfer::pathBelow(folder, path));
            return item.isValid();
        });
        if (!present) continue;
        // The item is the file meant: a "?" or "*" in its name is no pattern.
        const QString shown = platform::shownPath(path);
        if (trap.test(128, [&] { return platform::isNormalFile(path); })) {
            const bool sent = trap.step(130, [&] {
                if (!connection)
                    throw std::runtime_error(text::transfer::ConnectionClosed.toStdString());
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
                        text::upload::StoreUnconfirmedQuestion);
                    if (dialogs.messageBox(question, gui::Dialogs::YesNo) != gui::Dialogs::Yes) {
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
                        files_->markStored(fileList_->itemFromIndex(item), path);
                        if (fileStoredBox)
                            fileStoredBox = !dialogs.messageBoxWithCheck(transfer::text::FileStored,
                                                                         text::upload::QuietCheck);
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
        QStringList lines{transfer::text::Done,
                          text::upload::FilesStored.arg(filesCounted(storedInRun_))};
        if (unconfirmedFiles > 0)
            lines << text::upload::FilesUnconfirmed.arg(filesCounted(unconfirmedFiles));
        if (emptyFiles > 0) lines << skippedEmptyFilesLine(emptyFiles);
        if (!noMatchingRow.isEmpty())
            lines << noMatchingRowLine(noMatchingRow.size()) << firstNames(noMatchingRow);
        if (!severalRows.isEmpty())
            lines << severalRowsLine(severalRows.size()) << firstNames(severalRows);
        if (!failed.isEmpty())
            lines << text::upload::FilesFailed.arg(filesCounted(failed.size()))
                  << firstNames(failed);
        const QStringList details = failed + noMatchingRow + severalRows;
        dialogs.reportBox(lines.join(u'\r'), details.join(u'\r'), QString());
    });
    trap.step(138, [&] {
        if (!connection) throw std::runtime_error(text::transfer::ConnectionClosed.toStdString());
        importRun.reset();
        connection.reset();
    });
    trap.step(140, [&] { context_.window.setMousePointer(DesignedWindow::Default); });
}

}  // namespace gui
