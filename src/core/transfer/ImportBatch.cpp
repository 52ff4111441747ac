#include "core/transfer/ImportBatch.h"

#include <sqlext.h>

#include <span>

#include "core/odbc/Connection.h"
#include "core/odbc/OdbcError.h"
#include "core/odbc/Statement.h"
#include "core/platform/FileError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/Paths.h"
#include "core/platform/StopToken.h"
#include "core/transfer/Manifest.h"

namespace transfer {

bool storesInBatches(const ImportOptions& options) { return !options.unconfirmed; }

void ImportBatch::store(std::vector<BatchFile>& files, platform::Progress& progress,
                        const platform::StopToken* stop) {
    const auto checkStop = [stop] {
        if (stop) stop->throwIfStopped();
    };
    checkStop();
    const bool sqlite = run_.dialect_.isSqlite();
    // Each file is read whole before anything is sent; one that cannot be
    // read, or is empty, stays out of the batch.
    std::vector<BatchFile*> sent;
    std::vector<QByteArray> bytes;
    for (BatchFile& file : files) {
        file.sent = false;
        file.error = nullptr;
        try {
            const platform::ReadOnlyFile opened =
                openToStore(file.path, run_.options_.walked.get());
            const std::int64_t length = opened.regularFileLength(kNotARegularFile);
            file.outcome = StoreOutcome::Empty;
            if (length == 0) continue;
            // A file that has grown past a batch's share since it was
            // listed is not read into memory: the files go alone.
            if (length > kBatchedFileLimit) throw BatchNotWhole();
            file.length = length;
            if (!sqlite) {
                QByteArray content(static_cast<qsizetype>(length), Qt::Uninitialized);
                char extra = 0;
                if (opened.read(content.data(), content.size()) != std::size_t(length) ||
                    opened.read(&extra, 1) != 0)
                    throw platform::FileError(kFileChanged + opened.path());
                if (run_.manifest_) {
                    Sha256 hash;
                    hash.add(std::span<const char>(content.constData(), content.size()));
                    file.sha256 = hash.hex();
                }
                bytes.push_back(std::move(content));
            }
            sent.push_back(&file);
        } catch (const platform::Stopped&) {
            throw;
        } catch (const BatchNotWhole&) {
            throw;
        } catch (...) {
            file.error = std::current_exception();
        }
    }
    if (sent.empty()) return;

    odbc::Transaction transaction(run_.connection_);
    if (sqlite) {
        // SQLite's driver runs one statement a call: each file is sent as
        // alone, and only the COMMIT is shared.
        for (BatchFile* file : sent) {
            const platform::ReadOnlyFile opened =
                openToStore(file->path, run_.options_.walked.get());
            const std::int64_t length = opened.regularFileLength(kNotARegularFile);
            if (length != file->length) throw platform::FileError(kFileChanged + opened.path());
            const ImportRun::Sent done =
                run_.send(opened, length, file->path, progress, stop, file->storedName);
            if (!isStored(done.outcome)) throw BatchNotWhole();
            file->sha256 = done.sha256;
            file->key = run_.lastKey_;
        }
    } else {
        sendToServer(sent, bytes);
    }
    checkStop();  // the last chance before the rows are kept
    for (BatchFile* file : sent) file->sent = true;
    run_.commit(transaction);
    const bool update = !run_.options_.updateBy.isEmpty();
    for (BatchFile* file : sent) {
        file->outcome = update ? StoreOutcome::Updated : StoreOutcome::Stored;
        run_.recordStored(file->path, file->length, file->sha256, update);
    }
}

void ImportBatch::onBatchStatement(const std::function<void(odbc::Statement&)>& send) {
    if (!run_.batch_) run_.batch_.emplace(run_.connection_);
    odbc::Statement& batch = *run_.batch_;
    run_.lastKey_.reset();
    try {
        send(batch);
    } catch (const odbc::OdbcError& error) {
        batch.closeCursor();
        run_.throwRefusal(error);
    } catch (...) {
        batch.closeCursor();  // the rest of the answer is not wanted
        throw;
    }
}

void ImportBatch::sendToServer(std::vector<BatchFile*>& sent,
                               const std::vector<QByteArray>& bytes) {
    std::vector<std::span<const char>> values;
    for (const QByteArray& value : bytes)
        values.emplace_back(value.constData(), static_cast<std::size_t>(value.size()));
    if (!run_.options_.updateBy.isEmpty()) return sendUpdates(sent, values);
    // One statement text: each file's INSERT with its own table variable
    // for its confirmation (and the key it gave), and its own parameter.
    QString text;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto [change, tail] =
            run_.options_.storeNameIn.isEmpty()
                ? std::pair{QStringLiteral("INSERT INTO ") + run_.qualified_ +
                                QStringLiteral(" (") + run_.column_ + QLatin1Char(')'),
                            QStringLiteral("VALUES (?)")}
                : run_.optionsChange(sent[i]->path, sent[i]->storedName);
        text += run_.storeStatement(change, tail, QStringLiteral("@stored%1").arg(i + 1)) +
                QLatin1Char(' ');
    }
    onBatchStatement([&](odbc::Statement& batch) {
        batch.executeWithBinaryParameters(text.toStdString(), values, SQL_LONGVARBINARY);
        // The answer holds each file's confirmation in turn; every result
        // is read to its end, and an error anywhere fails the batch.
        for (std::size_t i = 0; i < sent.size(); ++i) {
            std::vector<std::string> lengths;
            if ((i == 0 || batch.moreResults()) && batch.nextResultWithColumns())
                while (batch.fetch()) {
                    lengths.push_back(batch.text(0).value_or(""));
                    sent[i]->key = batch.text(1);
                }
            ImportRun::checkStoredLength(lengths, sent[i]->length,
                                         platform::shownPath(sent[i]->path).toStdString());
        }
        batch.finishResults();
    });
    run_.lastKey_ = sent.back()->key;
}

void ImportBatch::sendUpdates(std::vector<BatchFile*>& sent,
                              const std::vector<std::span<const char>>& values) {
    // One statement text, its updates confirmed together: a row (file's
    // number, stored length) for each row an update changed.
    std::vector<std::pair<QString, QString>> changes;
    for (const BatchFile* file : sent)
        changes.push_back(run_.optionsChange(file->path, file->storedName));
    onBatchStatement([&](odbc::Statement& batch) {
        batch.executeWithBinaryParameters(
            run_.dialect_.confirmedUpdates(changes, run_.column_).toStdString(), values,
            SQL_LONGVARBINARY);
        std::vector<std::vector<std::string>> lengths(sent.size());
        if (batch.nextResultWithColumns())
            while (batch.fetch()) {
                const std::size_t number = std::stoul(batch.text(0).value_or("0"));
                if (number < 1 || number > sent.size()) throw BatchNotWhole();
                lengths[number - 1].push_back(batch.text(1).value_or(""));
            }
        batch.finishResults();
        for (std::size_t i = 0; i < sent.size(); ++i) {
            // No row or several, and the file goes alone, to be told so.
            if (lengths[i].size() != 1) throw BatchNotWhole();
            ImportRun::checkStoredLength(lengths[i], sent[i]->length,
                                         platform::shownPath(sent[i]->path).toStdString());
        }
    });
}

}  // namespace transfer
