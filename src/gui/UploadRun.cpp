// The upload run of the upload panel, and its report.
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPersistentModelIndex>
#include <QTreeWidget>
#include <deque>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <utility>
#include <vector>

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
// What the run told of each file it settled, handed from the worker that
// heard it to the window's thread.
struct Told {
    QByteArray path;
    transfer::StoreOutcome outcome;
    std::exception_ptr error;
};

class ToldFiles {
public:
    void add(Told told) {
        const std::lock_guard lock(mutex_);
        told_.push_back(std::move(told));
    }
    std::vector<Told> take() {
        const std::lock_guard lock(mutex_);
        return std::exchange(told_, {});
    }

private:
    std::mutex mutex_;
    std::vector<Told> told_;
};

// What an upload's workers share: the connection, and the run on it, which
// goes first.
struct UploadRun {
    std::shared_ptr<odbc::Connection> connection;
    // Held as long as the run: the run keeps a plain pointer to it.
    std::shared_ptr<platform::StopToken> stop;
    std::unique_ptr<transfer::ResilientImport> run;
    ToldFiles told;
    ~UploadRun() { run.reset(); }
};

// A file given to the run whose fate is not yet told: a small file waits
// for its batch, and is told of after the batch's COMMIT.
struct Unsettled {
    qsizetype number;  // in the items as the run started
    QByteArray path;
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
    options.walked = std::make_shared<const transfer::WalkedFiles>(files_->walkedFiles());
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
    QList<qint64> bytesBefore;  // of the files before each one
    for (qint64 before = 0; const qint64 size : sizes)
        bytesBefore << std::exchange(before, before + size);
    // The files still to give to the run, by their place in `items`: a file
    // given back after the user agreed to store unconfirmed goes again.
    std::deque<qsizetype> toSend(items.size());
    std::iota(toSend.begin(), toSend.end(), qsizetype{0});
    std::deque<Unsettled> unsettled;
    // Tells what became of each file the run settled, in the order they were
    // given: its mark, its box, its count.
    const auto settle = [&] {
        for (const Told& told : importRun->told.take()) {
            if (unsettled.empty() || unsettled.front().path != told.path) continue;
            const Unsettled file = unsettled.front();
            unsettled.pop_front();
            const QString shown = platform::shownPath(file.path);
            bool sendAgain = false;
            const bool settled = trap.step(130, [&] {
                using transfer::StoreOutcome;
                try {
                    if (told.error) std::rethrow_exception(told.error);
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
                    sendAgain = true;
                    return;
                } catch (const transfer::RunBroken&) {
                    runBroken = true;  // about the run, not the file: it ends
                    throw;
                } catch (const platform::Stopped&) {
                    throw;
                } catch (const std::exception& error) {
                    // The box names the file it is about, unless the
                    // system's message already does.
                    const QString message = QString::fromUtf8(error.what());
                    if (message.contains(shown)) throw;
                    throw std::runtime_error((shown + u'\r' + message).toStdString());
                }
                const QPersistentModelIndex& item = items[file.number];
                switch (told.outcome) {
                    case StoreOutcome::StoredUnconfirmed:
                    case StoreOutcome::UpdatedUnconfirmed:
                        ++unconfirmedFiles;
                        [[fallthrough]];
                    case StoreOutcome::Stored:
                    case StoreOutcome::Updated:
                        ++storedInRun_;
                        files_->markStored(fileList_->itemFromIndex(item), file.path);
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
            if (sendAgain) {
                // The run ended at this file: it and those given after it go
                // again, now each alone and unconfirmed.
                toSend.insert(toSend.begin(), file.number);
                for (auto later = unsettled.rbegin(); later != unsettled.rend(); ++later)
                    toSend.insert(toSend.begin() + 1, later->number);
                unsettled.clear();
                return;
            }
            if (!settled || confirmationRefused) failed << shown;
            if (confirmationRefused || runBroken) return;
        }
    };
    // The files given to the run and not told of: not stored.
    const auto notStored = [&] {
        for (const Unsettled& file : std::exchange(unsettled, {}))
            failed << platform::shownPath(file.path);
    };
    // Runs `work` on the run's worker; what the run told by then is settled
    // here, also when the worker is given up after a stop. Work that could
    // not be done leaves each file waiting not stored.
    const auto onWorker = [&](std::function<void()> work) {
        const bool ok = trap.step(130, [&] {
            if (!connection)
                throw std::runtime_error(text::transfer::ConnectionClosed.toStdString());
            try {
                runOffThread(std::move(work), run_);
            } catch (const platform::Stopped&) {
                settle();
                throw;
            }
        });
        settle();
        if (!ok) notStored();
    };
    const auto toldHere = [importRun](const QByteArray& path, transfer::StoreOutcome outcome,
                                      std::exception_ptr error) {
        importRun->told.add({path, outcome, std::move(error)});
    };
    // Sends the files waiting for a batch.
    const auto flush = [&] {
        if (unsettled.empty()) return;
        onWorker([importRun, progress, toldHere] { importRun->run->flush(*progress, toldHere); });
    };
    while (!confirmationRefused && !runBroken && (!toSend.empty() || !unsettled.empty())) {
        if (toSend.empty()) {
            flush();
            notStored();  // a file the run dropped untold (it ended first)
            continue;
        }
        const qsizetype number = toSend.front();
        toSend.pop_front();
        const QPersistentModelIndex& item = items[number];
        progress->startFile(number + 1, items.size(), sizes[number], bytesBefore[number],
                            totalBytes);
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
        if (trap.test(128, [&] { return platform::isNormalFile(path); })) {
            unsettled.push_back({number, path});
            // A small file waits for the next batch; the worker owns all it uses.
            onWorker([importRun, path, number, progress, storedName, toldHere] {
                importRun->run->add(path, number + 1, *progress, toldHere, storedName);
            });
            // While each stored file has its box, the user answers each one
            // before the next file goes (and may stop the run or take files
            // off the list meanwhile): the batches start once the boxes are
            // quieted.
            if (fileStoredBox) flush();
        } else {
            // The files before it are told of first.
            flush();
            const QString shown = platform::shownPath(path);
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
