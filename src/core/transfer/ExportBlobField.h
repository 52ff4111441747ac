#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/catalogue/TableRef.h"
#include "core/platform/Progress.h"
#include "core/transfer/LargeValue.h"

namespace odbc {
class Connection;
}
namespace platform {
class StopToken;
}

namespace transfer {

// The name question of a download: asked by the caller once the field has
// passed as binary, again while the answer is empty; Cancel ends the run.
inline const QString kFileNamePrompt =
    QStringLiteral("By definition, a blob does not specify a filename. Please name the file now:");

// Shown when the driver delivered a different number of bytes than it said
// the value holds: %1 the file, %2 bytes delivered, %3 bytes announced.
inline const QString kShortValueMessage =
    QStringLiteral("The value for %1 ended after %2 of %3 bytes.");

// A prefix, name or extension that holds "/" or a NUL character would put
// files outside the chosen folder: refused (%1 the part) before anything
// is written.
inline const QString kBadNamePart = QStringLiteral(
    "A file name cannot hold \"/\" or a NUL character: \"%1\". Nothing was written.");

// Why a row's file could not be written: %1 the row's number among the
// rows read, %2 the reason (the system's message and the path).
inline const QString kRowNotWritten = QStringLiteral("Row %1: %2");
// The reason for a row whose file would replace the run's manifest; %1 the
// path.
inline const QString kWouldReplaceManifest =
    QStringLiteral("The file would replace the manifest: %1");

// Told when a download goes on after a lost connection; %1 the rows done.
inline const QString kResuming = QStringLiteral(
    "the connection was lost after row %1, logging in again and going on from the next row");

// When the rows after the last one done cannot be told by the order field
// (%1) — several rows hold its last value, or the value does not read back
// the same — %2 the rows done.
inline const QString kCannotResume = QStringLiteral(
    "The connection was lost after row %2, and the rows after it cannot be found again by %1 "
    "(several rows hold its last value, or that value does not read back the same): the "
    "download stops here.");

// When the last row done holds NULL in the order field: %1 the rows done,
// %2 the order field.
inline const QString kAfterNullOrder = QStringLiteral(
    "The connection was lost after row %1, whose %2 is NULL, and the rows after a NULL %2 "
    "cannot be found again: the download stops here.");

// Thrown when a download ordered by a field gives up after a lost
// connection; what() says why.
class DownloadBroken : public std::runtime_error {
public:
    DownloadBroken(const QString& why, std::optional<QString> rowsLeft)
        : std::runtime_error(why.toStdString()), rowsLeft(std::move(rowsLeft)) {}
    // A condition (as ExportOptions::where takes it) that picks the rows not
    // done, when the order field can tell them: "" for all rows; nullopt
    // when it cannot.
    std::optional<QString> rowsLeft;
};

// The largest piece of a value held in memory at any time.
inline constexpr std::size_t kPieceSize = 64 * 1024;

// What a download can do beyond prefix + name + counter. The defaults keep
// the plain download byte for byte.
struct ExportOptions {
    // A field whose value, as text, names each file instead of name +
    // counter (no name is asked): "/", NUL, control characters and
    // bidirectional controls become "_"; an empty or NULL value falls back
    // to the counter; a name an earlier row took, or the manifest's, gets
    // "_2", "_3", ... added, and ExportResult::renamed lists those files.
    // Names are compared without regard to letter case, so that
    // none is lost on a file system that does not tell "Case" from "case".
    // Prefix and extension still apply.
    QString nameFromField;
    // The counter zero-padded to the width of the row count.
    bool pad = false;
    // The user's own SQL condition on the rows, passed through as written.
    QString where;
    // A field whose order the rows are read in (and so numbered).
    QString orderBy;
    // A CSV manifest to write (see Manifest.h): each file written, its
    // length and SHA-256, and the name field's value or else the row's
    // number among the rows read.
    QString manifest;
    // Told of each row whose file could not be written (a name too long, a
    // folder at the target name, no permission): its number among the rows
    // read and the reason (kRowNotWritten's %2). Such a row fails alone: it
    // uses up its number and the run goes on with the next row; so does a
    // value read in chunks that changed under every reading (kValueChanged).
    // Without a listener, ExportResult::unwritten lists them. A full disk, a
    // read-only file system or an I/O error still ends the run.
    std::function<void(qint64 row, const QString& reason)> onRowFailed;
    // Logs in again (the same login and time-outs) when the connection of a
    // download ordered by `orderBy` is lost: the run goes on from the row
    // after the last one done, at most kReconnects times. The order field
    // must tell the rows apart (a key); the row being read when the
    // connection went is read again whole. A run that cannot go on throws
    // DownloadBroken.
    std::function<std::unique_ptr<odbc::Connection>()> reconnect;
    // A line for the user about what the run did on its way (kResuming).
    std::function<void(const QString&)> onNotice;
    // Where a value is large enough to be read in chunks (LargeValue.h).
    LargeValueOptions largeValues;
};

// What a download is asked to do.
struct ExportRequest {
    odbc::Connection& connection;  // open, and the caller's
    catalogue::TableRef table;
    QString field;
    QString folder;
    QString prefix;
    QString extension;
    // The name between prefix and counter, asked only once the field has
    // passed as binary (never with ExportOptions::nameFromField): nullopt or
    // "" ends the run before anything is written (NameNotGiven).
    std::function<std::optional<QString>()> name;
    ExportOptions options;
    // Runs from 0 to the row count when given (the rows are then counted).
    platform::Progress* progress = nullptr;
    const platform::StopToken* stop = nullptr;
    // Hears of each file once it is durable.
    std::function<void(const QByteArray& path)> onFileWritten;
};

// How a download ended, when it did not throw.
enum class ExportOutcome {
    Done,          // every row read
    NotABlob,      // the field is not binary: nothing asked, nothing written
    BadNamePart,   // a prefix, name or extension refused with kBadNamePart
    NameNotGiven,  // the name was not given: nothing written
};

// What a download did, for the caller to show its own way.
struct ExportResult {
    ExportOutcome outcome = ExportOutcome::Done;
    int adoType = 0;  // NotABlob: the field's ADO type number
    QString badPart;  // BadNamePart: the part refused
    qint64 rowsRead = 0;
    qint64 filesWritten = 0;
    qint64 nullRows = 0;  // rows without a value: no file
    // The rows whose file could not be written, as kRowNotWritten lines
    // (none listed when ExportOptions::onRowFailed heard of them), and
    // how many there were.
    QStringList unwritten;
    qint64 unwrittenRows = 0;
    // The files whose name an earlier row had taken, so a number was added.
    QStringList renamed;
};

// The message of a refusal (NotABlob, BadNamePart); "" for the other outcomes.
QString refusalMessage(const ExportResult& result);

// Writes the field of every row of the table whose value is not NULL to a
// file of its own:
//   folder + "/" + prefix + name + counter + "." + extension
// joined exactly as given, the counter running from 1 over the files
// written (NULL rows use up no number), `name` asked of the request once per
// run. Existing files are replaced without a question. Asks the user
// nothing and shows nothing: the outcome and the counts come back.
//
// A field that is not binary (ADO type other than 204 and 205) is refused
// (NotABlob) before the name is asked; a prefix, name or extension holding
// "/" or NUL is refused (BadNamePart); nothing is written then. Part files
// a killed run left in the folder are removed first.
//
// Each value is streamed in pieces of kPieceSize into a file beside its
// target and renamed over it only when complete, so a failure leaves no part
// file and every file of an earlier row intact. Complete files wait in a
// batch (platform::AsideBatch: up to 64 files, 64 MiB or a second) that is
// made durable with one sync before its files are renamed; only then is a
// file reported (`onFileWritten`, the manifest, the bar, the counts), so a
// file reported survives a power cut. Database failures throw
// odbc::OdbcError, file failures that end the run platform::FileError (see
// ExportOptions::onRowFailed for those of one row).
//
// With a progress sink, the bar runs from 0 to the table's row count, moves
// when the files of the rows read so far are durable (yielding each time)
// and is back at 0 when the run ends.
//
// With `stop`, the run checks before every write and after every row, and
// throws platform::Stopped once stopped: the files complete by then are made
// durable, renamed and reported first, the one being written is removed, and
// no part file is left. A run that fails does the same when it still can.
//
// The options add the name field, padding, filter and order (see
// ExportOptions); field names in them are quoted as identifiers.
ExportResult exportBlobField(const ExportRequest& request);

}  // namespace transfer
