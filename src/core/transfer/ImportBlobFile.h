#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/catalogue/Dialect.h"
#include "core/catalogue/TableRef.h"
#include "core/odbc/Statement.h"
#include "core/platform/FileSystem.h"
#include "core/platform/Progress.h"
#include "core/transfer/FolderWalk.h"
#include "core/transfer/LargeValue.h"
#include "core/transfer/Manifest.h"
#include "core/transfer/NotABlob.h"

namespace odbc {
class Connection;
class OdbcError;
class Transaction;
}  // namespace odbc
namespace platform {
class StopToken;
}  // namespace platform

namespace transfer {

// Storing local files in the binary field of new rows.
// Texts the upload shows around the engine. The engine itself shows nothing.

// The refusal of a file beyond the largest value a binary field holds; the
// path follows it.
inline constexpr const char* kFileTooLarge =
    "The file is larger than 2147483647 bytes and cannot be stored: ";
// A pipe, device or socket, whose length says nothing about its bytes; the
// path follows it.
inline constexpr const char* kNotARegularFile = "The file is not a regular file: ";
// A file whose length changed while it was being read; the path follows it.
inline constexpr const char* kFileChanged = "The file changed while it was being read: ";
// The database stored another length than the file's (%1 bytes or "no",
// %2 the file's length, %3 the file): the row was rolled back.
inline constexpr const char* kNotConfirmed =
    "The database stored %1 of the %2 bytes of %3, so the file was not stored.";

// A file goes out in blocks of this many bytes, one block in memory at a time.
inline constexpr std::int64_t kImportBlockSize = 10240;
// The largest value SQL Server keeps in an image or varbinary(max) field.
inline constexpr std::int64_t kLargestFile = 2147483647;

// Refuses a field that is not binary (NotABlobField), looking at its
// description only: no row is read.
void checkFieldIsBinary(odbc::Connection& connection, const catalogue::TableRef& table,
                        const QString& field);

// What an upload can do beyond adding one row per file. The defaults keep
// the plain upload byte for byte.
struct ImportOptions {
    // A text field that receives the name given to ImportRun::put (the
    // file's base name when none is given) along with the file.
    QString storeNameIn;
    // Instead of adding a row: replace the binary field of the one existing
    // row whose value of this field equals the file's base name without its
    // extension. A file no row or several rows match changes nothing.
    QString updateBy;
    // A CSV manifest to write (see Manifest.h): each file stored, its length
    // and the SHA-256 of the bytes sent, and its update key or else its
    // number among the files stored.
    QString manifest;
    // Store without the database's confirmation of the stored length, for a
    // login that may add rows but not read them back: a file then counts as
    // stored when the statement succeeds and changed one row.
    bool unconfirmed = false;
    // Where a file is large enough to go in chunks (LargeValue.h); a file
    // stored unconfirmed never does.
    LargeValueOptions largeValues;
    // The files a folder walk gathered (may be null): each is opened beneath
    // its folder, and refused if it was replaced since (openToStore).
    std::shared_ptr<const WalkedFiles> walked;
};

// The file at `path`, to be stored: beneath the folder a walk found it in,
// no link followed, when `walked` lists it; else by its path, as the user
// picked it.
platform::ReadOnlyFile openToStore(const QByteArray& path, const WalkedFiles* walked);

// What an upload is asked to do: the field the files go into, and how.
struct ImportRequest {
    catalogue::TableRef table;
    QString field;
    ImportOptions options;
    // Checked before each piece and before a row is stored (platform::Stopped).
    const platform::StopToken* stop = nullptr;
    // The field's ADO type when the caller has it already (see
    // catalogue::findTableWithField): the field is then not described again.
    std::optional<int> fieldAdoType;
};

// Thrown when the connection was lost while a file's COMMIT was on its way:
// the file may or may not be stored. `key` is the new row's key the database
// gave before the COMMIT (see ImportRun::lastStoredKey), by which a new
// connection can settle it.
class CommitUncertain : public std::runtime_error {
public:
    CommitUncertain(const std::string& driverMessage, std::optional<std::string> key);
    std::optional<std::string> key;
};

// Thrown when the database refuses to confirm what it stored because the
// login may not read the table (SELECT permission): nothing was stored. The
// text says so, and how to go on (kConfirmationRefused); what() ends with the
// server's own message.
class ConfirmationRefused : public std::runtime_error {
public:
    explicit ConfirmationRefused(const std::string& serverMessage);
};
inline const QString kConfirmationRefused = QStringLiteral(
    "The login may add rows but not read them back, so the database cannot confirm what it "
    "stored, and nothing was stored. A login with the SELECT permission on the table (GRANT "
    "SELECT ON <table> TO <login>) allows the confirmation; or store the files without it.");

// What became of one file.
enum class StoreOutcome {
    Stored,              // a new row, its length confirmed
    Updated,             // the row of its key, its length confirmed
    StoredUnconfirmed,   // a new row, ImportOptions::unconfirmed
    UpdatedUnconfirmed,  // the row of its key, ImportOptions::unconfirmed
    Empty,               // an empty file: nothing stored
    NoMatchingRow,       // updateBy: no row has the file's key
    SeveralRows,         // updateBy: more than one row has it
};

// True for the outcomes that stored the file.
inline bool isStored(StoreOutcome outcome) {
    return outcome == StoreOutcome::Stored || outcome == StoreOutcome::Updated ||
           outcome == StoreOutcome::StoredUnconfirmed ||
           outcome == StoreOutcome::UpdatedUnconfirmed;
}

// The key a file updates: its base name without the last extension.
QString updateKeyOf(const QByteArray& path);

// Whether a run checks the field itself, or an earlier run of the upload did.
enum class FieldCheck { Check, AlreadyChecked };

// Stores the file as one new row; returns false (storing nothing, showing nothing) for an empty
// file.
//
// The field must be binary (ADO type 204 or 205), else nothing is stored and
// the error names the type; the field is checked before the file is opened.
// The row is added with one INSERT whose value is sent in pieces: first
// L mod 10240 bytes (when not 0), then L div 10240 blocks of 10240 bytes.
// The bar runs from 0 to the block count (at least 1) and keeps the value it
// reached: the caller sets it back to 0 once it has said the file is stored.
// Throws platform::FileError for a file that cannot be read, is not a regular file, is
// too large, or changes length while it is read; OdbcError for what the
// database refuses. Whatever the failure, no row is added. With `stop`, the
// file is checked before each piece and before the row is stored, and
// platform::Stopped thrown once stopped: nothing of the file is stored.
// A run that stores many files into one field: the field is checked once,
// the INSERT prepared once, and each file is one transaction of its own on
// the connection (autocommit stays off while the run lives), committed only
// when the database has confirmed the stored length — so a file costs the
// INSERT and its commit. store() is importBlobFile for one file of the run;
// ImportBatch sends several small files in one transaction.
//
// With `options` (see ImportOptions), put() tells what became of the file.
// An update is one statement, confirmed like a new row (see
// Dialect::confirmedChange): the rows it changed decide — none, or several,
// and it is rolled back. Every part of the database's answer is read: an
// error anywhere in it (a trigger's) fails the file. Field names are quoted
// as identifiers; the key and the stored name go into the statement as
// string literals. Throws ConfirmationRefused when the login may not read
// back what it stored.
class ImportRun {
public:
    ImportRun(odbc::Connection& connection, const catalogue::TableRef& table, const QString& field,
              FieldCheck fieldCheck = FieldCheck::Check, const ImportOptions& options = {});
    ~ImportRun();
    ImportRun(const ImportRun&) = delete;
    ImportRun& operator=(const ImportRun&) = delete;

    bool store(const QByteArray& path, platform::Progress& progress,
               const platform::StopToken* stop = nullptr);
    // `storedName` goes into options.storeNameIn (the file's base name when
    // empty).
    StoreOutcome put(const QByteArray& path, platform::Progress& progress,
                     const platform::StopToken* stop = nullptr,
                     const QString& storedName = QString());
    // The key of the row the last confirmed store wrote, as the database
    // gave it: SQL Server's identity value of a new row (nullopt for an
    // update or a table without identity), SQLite's rowid.
    const std::optional<std::string>& lastStoredKey() const { return lastKey_; }
    // From the next file on, files are stored without the database's
    // confirmation (ImportOptions::unconfirmed): the user's choice after a
    // ConfirmationRefused.
    void storeUnconfirmed();
    // Counts a file as stored, and lists it in the manifest: for a file whose
    // uncertain COMMIT a new connection found done.
    void recordStored(const QByteArray& path, std::int64_t length, const QByteArray& sha256,
                      bool update);
    // Goes on with the manifest and the count of `previous`, a run on a
    // connection that was lost (this run was made without a manifest).
    void continueFrom(ImportRun& previous);
    // Closes the manifest with its closing line, after the last file; throws
    // platform::FileError when it cannot be written. A run ended without it
    // closes the manifest as it goes.
    void finish();

private:
    friend class ImportBatch;  // several small files in one request

    // The statement that stores a file: `change` (INSERT INTO ... or UPDATE
    // ... SET ...) and its `tail` (VALUES ... or WHERE ...), with the
    // confirmation (into `variable`) unless the run stores unconfirmed.
    QString storeStatement(const QString& change, const QString& tail,
                           const QString& variable = QStringLiteral("@stored")) const;
    // The statement made for one file when an option puts its key or name
    // in it; `where` receives an update's condition.
    QString optionsStatement(const QByteArray& path, const QString& storedName, QString& where,
                             const QString& variable = QStringLiteral("@stored")) const;
    // Its two halves, unconfirmed: the INSERT INTO ... or UPDATE ... SET ...,
    // and the VALUES ... or WHERE ... that follows.
    std::pair<QString, QString> optionsChange(const QByteArray& path,
                                              const QString& storedName) const;
    void prepareInsert();
    // What sending one file gave, inside its transaction: the outcome it
    // would have once committed (or the rows an update matched), and the
    // SHA-256 of the bytes sent when the run keeps a manifest.
    struct Sent {
        StoreOutcome outcome;
        QByteArray sha256;
    };
    Sent send(const platform::ReadOnlyFile& file, std::int64_t length, const QByteArray& path,
              platform::Progress& progress, const platform::StopToken* stop,
              const QString& storedName);
    // Throws ConfirmationRefused for a refused read-back, else `error`.
    [[noreturn]] void throwRefusal(const odbc::OdbcError& error) const;
    // Throws unless the database stored exactly one row of `length` bytes.
    static void checkStoredLength(const std::vector<std::string>& storedLengths,
                                  std::int64_t length, const std::string& shownPath);
    // Throws CommitUncertain when the COMMIT's answer was lost.
    void commit(odbc::Transaction& transaction);
    // put() for a file that goes in chunks (LargeValueWriter).
    StoreOutcome putLarge(const platform::ReadOnlyFile& file, const QByteArray& path,
                          std::int64_t length, platform::Progress& progress,
                          const platform::StopToken* stop, const QString& storedName);

    odbc::Connection& connection_;
    catalogue::Dialect dialect_;
    catalogue::TableRef table_;
    ImportOptions options_;
    std::unique_ptr<ManifestWriter> manifest_;
    qint64 filesStored_ = 0;
    QString qualified_;
    QString column_;
    odbc::Statement insert_;
    std::string insertText_;
    std::optional<odbc::Statement> readBack_;  // SQLite's confirmation
    std::optional<odbc::Statement> batch_;     // a server's batches of files
    std::optional<std::string> lastKey_;
    std::vector<char> buffer_;
    LargeValueWriter large_;
};

// Stores one file as ImportRun::store does, on a run of its own; false
// (storing nothing) for an empty file.
bool importBlobFile(odbc::Connection& connection, const ImportRequest& request,
                    const QByteArray& path, platform::Progress& progress);
bool importBlobFile(odbc::Connection& connection, const ImportRequest& request, const QString& path,
                    platform::Progress& progress);

}  // namespace transfer
