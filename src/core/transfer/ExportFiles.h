#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/platform/AsideBatch.h"
#include "core/platform/FileError.h"
#include "core/platform/FileSystem.h"

// The parts of a download that name its files and keep them until they are
// durable (see exportBlobField).
namespace transfer {

// A field's value as a piece of a file name: "/", NUL, the C0 and C1
// controls, DEL and the bidirectional controls become "_" (none of them
// belongs in a name a terminal or a file manager shows).
QString fileNamePiece(const QString& value);

// The names a --name-from run has given, without regard to letter case, and
// the next suffix to try for each value: a row costs the same however many
// rows share its name (one fold; two look-ups, three for a repeated name).
class NameRegister {
public:
    // `piece`, or piece + "_<n>" for the first n from 2 not taken yet.
    QString unique(const QString& piece) {
        folded_ = piece.toCaseFolded();
        suffixed_ = 0;
        base_ = names_.find(folded_);
        if (base_ == names_.end()) return piece;
        for (int next = std::max(base_.value(), 2);; ++next) {
            // Folding works letter by letter, and "_<n>" folds to itself.
            const QString suffix = QLatin1Char('_') + QString::number(next);
            QString folded = base_.key() + suffix;
            if (!names_.contains(folded)) {
                folded_ = std::move(folded);
                suffixed_ = next;
                return piece + suffix;
            }
        }
    }
    // Takes the name unique() gave last: the next row of its value starts
    // from the suffix after it.
    void takeLast() {
        if (suffixed_ > 0) base_.value() = suffixed_ + 1;  // before an insert moves it
        names_.insert(folded_, 0);
        suffixed_ = 0;
    }
    void take(const QString& name) { names_.insert(name.toCaseFolded(), 0); }

private:
    // Each name taken, folded, with the next suffix to try for it (0: 2).
    QHash<QString, int> names_;
    QString folded_;                      // of the name unique() gave last
    QHash<QString, int>::iterator base_;  // its value's, when it has a suffix
    int suffixed_ = 0;                    // its suffix, or 0
};

// The part of the manifest's file name that a row's name would have to be
// for its file to land on the manifest (folder/prefix<piece>.ext), or
// nullopt when the manifest lies elsewhere.
std::optional<QString> manifestPiece(const QString& manifest, const QString& folder,
                                     const QString& prefix, const QString& extension);

// Errors after which no other file of the folder can be written either.
bool endsTheRun(const platform::FileError& error);

// The files of a run waiting in a batch to be made durable, and what is told
// of each once it is (the caller's line, the manifest, the count): nothing
// is told of a file before it survives a power cut.
class FilesInWaiting {
public:
    // What is told of a file.
    struct File {
        QByteArray target;
        qint64 row = 0;  // among the rows read, from 1
        qint64 bytes = 0;
        QByteArray sha256;  // with a manifest
        QByteArray key;     // the manifest's
        bool renamed = false;
    };
    using FileDone = std::function<void(const File&)>;
    using RowFailed = std::function<void(qint64 row, const QString& reason)>;

    FilesInWaiting(FileDone fileDone, RowFailed rowFailed)
        : fileDone_(std::move(fileDone)), rowFailed_(std::move(rowFailed)) {}

    // Takes a file whose bytes are all written; throws platform::FileError
    // for that file alone (it is then removed).
    void add(std::unique_ptr<platform::AsideFile> file, File about) {
        batch_.add(std::move(file));
        waiting_.push_back(std::move(about));
    }
    bool empty() const { return batch_.empty(); }
    bool due() const { return batch_.due(); }

    // Makes the waiting files durable and tells of each, in row order; false
    // when none was waiting. A file whose rename fails fails alone, unless
    // the failure ends the run: then it is thrown once the others are told.
    bool settle();

private:
    platform::AsideBatch batch_;
    std::vector<File> waiting_;
    FileDone fileDone_;
    RowFailed rowFailed_;
};

// A run that ends by an exception (stopped, failed) still keeps and tells of
// the files complete by then; the one being written is gone by then.
class SettleOnUnwind {
public:
    explicit SettleOnUnwind(FilesInWaiting& waiting) : waiting_(waiting) {}
    ~SettleOnUnwind();
    SettleOnUnwind(const SettleOnUnwind&) = delete;
    SettleOnUnwind& operator=(const SettleOnUnwind&) = delete;

private:
    FilesInWaiting& waiting_;
    int exceptions_ = std::uncaught_exceptions();
};

}  // namespace transfer
