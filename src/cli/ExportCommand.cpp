/*
 * Runs the export command: it checks the TABLE and FIELD arguments and the options, logs in once,
 * looks the table up and hands the rows to transfer::exportBlobField, which writes one file per
 * row that has a value. Paths of written files go out one a line through printPath, while errors,
 * progress and counts go to the error stream. The connect lambda serves both for the first login
 * and, through options.reconnect, for logging in again during a download ordered by a field. How
 * the run ended decides the exit code (Success, Failed or Stopped), with a line on how to go on
 * after a break; other exceptions pass to the caller.
 */
#include <QFile>
#include <memory>
#include <optional>
#include <utility>

#include "cli/Command.h"
#include "cli/TerminalProgress.h"
#include "core/catalogue/Catalogue.h"
#include "core/odbc/Connection.h"
#include "core/platform/Paths.h"
#include "core/platform/StopToken.h"
#include "core/transfer/ExportBlobField.h"
#include "core/transfer/Faults.h"
#include "core/transfer/ResilientImport.h"
#include "core/transfer/TransferTexts.h"

namespace cli {

namespace {

// After a download without an order lost its connection: the way on.
const QString kHowToResume = QStringLiteral(
    "To go on where it stopped, export again ordered by a key (--order-by KEY): a download in "
    "a key's order goes on by itself after a lost connection, and --where can pick the rows "
    "after the last one written.");

// After a download in a field's order gave up (transfer::DownloadBroken):
// the way on when the field picks the rows left (%1 their condition), when
// no row was done, and when the field cannot tell the rows apart.
const QString kGoOnWhere = QStringLiteral(
    "To go on, export the rows left with --where \"%1\", and another --prefix so that their "
    "files do not replace these.");
// Chosen when the rows left are exactly the condition this run already had, as when no row was
// written before the break.
const QString kGoOnAgain = QStringLiteral("To go on, run the same export again.");
// Chosen when DownloadBroken carries no condition for the rows left.
const QString kGoOnByKey = QStringLiteral(
    "To go on, export again ordered by a key, a field that holds another value in each row and "
    "never NULL (--order-by KEY).");

// Said before "Done." when rows gave a file name an earlier row had taken:
// %1 the number of such files, %2 their paths, one a line.
const QString kRenamedFiles =
    QStringLiteral("Files whose name an earlier row had taken got a number added (%1):\r%2");

// Registers the export-only options; exportRows reads them back by these same names, so renaming
// an option means changing both places.
void addExportOptions(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("folder"), QStringLiteral("Folder to write the files to."),
                      QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("name"),
                      QStringLiteral("File name, between prefix and number."),
                      QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("ext"), QStringLiteral("File extension, without the dot."),
                      QStringLiteral("EXT")});
    parser.addOption(
        {QStringLiteral("prefix"), QStringLiteral("File name prefix."), QStringLiteral("P")});
    parser.addOption(
        {QStringLiteral("name-from"),
         QStringLiteral("Name each file by this field of its row instead of --name and the "
                        "number (\"/\", control and bidirectional characters become \"_\"; "
                        "an empty or NULL value gives the number; a name already taken, "
                        "letter case aside, or the manifest's gets _2, _3, ...)."),
         QStringLiteral("FIELD")});
    // A flag with no value name: exportRows reads it with isSet, not value.
    parser.addOption({QStringLiteral("pad"),
                      QStringLiteral("Zero-pad the number to the width of the row count, so "
                                     "that names sort in row order.")});
    parser.addOption({QStringLiteral("where"),
                      QStringLiteral("Only the rows meeting this SQL condition, passed to "
                                     "the database as written."),
                      QStringLiteral("TEXT")});
    parser.addOption({QStringLiteral("order-by"),
                      QStringLiteral("Read (and number) the rows in the order of this field."),
                      QStringLiteral("FIELD")});
    parser.addOption({QStringLiteral("manifest"),
                      QStringLiteral("Write a CSV manifest: path, bytes, sha256 and key (the "
                                     "--name-from value, else the row's number) of each "
                                     "file written."),
                      QStringLiteral("FILE")});
}

// "Done." and the counts of a download: files written, rows without a value;
// first the files whose name got a number added.
void sayExportDone(Context& context, const transfer::ExportResult& report,
                   const transfer::ExportOptions& options) {
    // The renamed files are listed before the counts, their paths joined by '\r' into the one
    // message given to shownMessage.
    if (!report.renamed.isEmpty())
        context.io.err << platform::shownMessage(kRenamedFiles.arg(report.renamed.size())
                                                     .arg(report.renamed.join(QLatin1Char('\r'))))
                       << Qt::endl;
    // Zero rows read under a non-blank --where gets its own line instead of the counts; with no
    // condition, zero rows still prints the usual counts. Blankness is judged after trimming, so
    // --where "  " counts as no condition.
    if (report.rowsRead == 0 && !options.where.trimmed().isEmpty()) {
        context.io.err << "Done. No row meets the condition given with --where." << Qt::endl;
        return;
    }
    context.io.err << "Done. " << fileCount(report.filesWritten) << " written";
    // Rows whose field held no value are counted apart from the files written, and are mentioned
    // only when there is at least one.
    if (report.nullRows > 0)
        context.io.err << ", " << report.nullRows << (report.nullRows == 1 ? " row" : " rows")
                       << " without a value";
    context.io.err << "." << Qt::endl;
}

// Checks the arguments, connects and runs the export, returning the exit code; positional[0] is
// the table and positional[1] the field.
int exportRows(Context& context) {
    QCommandLineParser& parser = context.parser;
    if (context.positional.size() != 2)
        return context.usage(QStringLiteral("'export' takes TABLE and FIELD."));
    const QString folder = parser.value(QStringLiteral("folder"));
    const QString name = parser.value(QStringLiteral("name"));
    const QString extension = parser.value(QStringLiteral("ext"));
    transfer::ExportOptions options;
    options.nameFromField = parser.value(QStringLiteral("name-from"));
    options.pad = parser.isSet(QStringLiteral("pad"));
    options.where = parser.value(QStringLiteral("where"));
    options.orderBy = parser.value(QStringLiteral("order-by"));
    options.manifest = parser.value(QStringLiteral("manifest"));
    // Options given with an empty value are refused before the other checks, each message naming
    // what the option wants (FIELD or FILE).
    for (const auto& [option, what] :
         {std::pair{"name-from", "FIELD"}, std::pair{"order-by", "FIELD"},
          std::pair{"manifest", "FILE"}})
        if (const QString problem = emptyOptionProblem(parser, option, what); !problem.isEmpty())
            return context.usage(problem);
    // Exactly one of --name and --name-from must be given: both is refused here, neither at the
    // next check.
    if (!name.isEmpty() && !options.nameFromField.isEmpty())
        return context.usage(QStringLiteral("'export' takes --name or --name-from, not both."));
    if (name.isEmpty() && options.nameFromField.isEmpty())
        return context.usage(QStringLiteral("'export' needs --name."));
    // Only presence is checked here; a --ext given empty passes this check and is refused below
    // with the panel's message.
    if (!parser.isSet(QStringLiteral("folder")))
        return context.usage(QStringLiteral("'export' needs --folder."));
    if (!parser.isSet(QStringLiteral("ext")))
        return context.usage(QStringLiteral("'export' needs --ext."));
    // The same checks as the download panel.
    if (!platform::folderExists(folder)) {
        context.io.err << transfer::text::FolderNotValid << Qt::endl;
        return Failed;
    }
    if (extension.isEmpty()) {
        context.io.err << transfer::text::GiveExtension << Qt::endl;
        return Failed;
    }
    const catalogue::LoginFields login = context.login();
    // One login for the whole command: the table is looked up on the
    // connection the transfer runs on. A download ordered by a field logs in
    // again when its connection is lost, and goes on.
    const std::shared_ptr<platform::StopToken> stop = context.io.stop;
    // Captures the login and the stop token by value, since the lambda is copied into
    // options.reconnect and called again long after this point.
    const transfer::ResilientImport::Connect connect = [login, stop] {
        return catalogue::openTransferConnection(login, {.stop = stop});
    };
    const auto notice = [&context](const QString& line) { context.io.err << line << Qt::endl; };
    // Each attempt's message goes through notice to the error stream.
    auto connection = transfer::connectTrying(connect, notice, stop.get());
    // Used by the download to log in again after a lost connection, making the same tries as the
    // first login.
    options.reconnect = [connect, notice, stop] {
        return transfer::connectTrying(connect, notice, stop.get());
    };
    options.onNotice = notice;
    // The table is resolved on the same connection that is then given to the transfer.
    const catalogue::TableRef table = catalogue::findTable(*connection, context.positional[0]);
    TerminalProgress progress(context.io.err, context.io.progressToTerminal);
    progress.setLabel(QStringLiteral("row"));
    // Counts files reported through onFileWritten. When an exception ends the run, no result
    // exists, so the stop and break messages rely on this count.
    int written = 0;
    // A row whose file cannot be written fails alone; the others go on.
    options.onRowFailed = [&](qint64 row, const QString& reason) {
        // Ends any progress line first, so the message starts on a line of its own.
        progress.finishLine();
        context.io.err << platform::shownMessage(transfer::kRowNotWritten.arg(row).arg(reason))
                       << Qt::endl;
    };
    context.io.filesDoneVerb = "written";
    try {
        // Without a terminal to show it, no progress: the rows are not counted.
        const transfer::ExportResult result = transfer::exportBlobField({
            .connection = *connection,
            .table = table,
            .field = context.positional[1],
            .folder = folder,
            .prefix = parser.value(QStringLiteral("prefix")),
            .extension = extension,
            .name = [name] { return std::optional<QString>(name); },
            .options = options,
            .progress = context.io.progressToTerminal ? &progress : nullptr,
            .stop = context.io.stop.get(),
            .onFileWritten =
                [&](const QByteArray& path) {
                    progress.finishLine();
                    // One line a file; the stream is flushed at the end, not per row.
                    printPath(context.io, path);
                    // Only files reported as written whole are counted.
                    ++written;
                },
        });
        // Ends the progress line before any outcome message.
        progress.finishLine();
        // Any outcome but Done is a refusal: its message, if it has one, is shown, and the run
        // fails without the done counts.
        if (result.outcome != transfer::ExportOutcome::Done) {
            if (const QString refusal = transfer::refusalMessage(result); !refusal.isEmpty())
                context.io.err << platform::shownMessage(refusal) << Qt::endl;
            return Failed;
        }
        sayExportDone(context, result, options);
        // Rows that failed alone (reported through onRowFailed) still let the run reach Done;
        // their count follows the done line and makes the exit code Failed.
        if (const qint64 unwritten = result.unwrittenRows; unwritten > 0)
            context.io.err << unwritten << (unwritten == 1 ? " row" : " rows")
                           << " could not be written to a file." << Qt::endl;
        return result.unwrittenRows == 0 ? Success : Failed;
    } catch (const platform::Stopped&) {
        progress.finishLine();
        // written counts only finished files, and the message says no partial file was kept.
        context.io.err << kProgram << ": stopped; " << fileCountWas(written)
                       << " written whole, and no part of another was kept." << Qt::endl;
        return Stopped;
    } catch (const transfer::DownloadBroken& broken) {
        progress.finishLine();
        // Picks the way on from rowsLeft. When it is absent, kGoOnByKey is shown; when it equals
        // the trimmed --where, kGoOnAgain. Otherwise kGoOnWhere carries that condition, e.g.
        // rowsLeft "id > 500" under no --where tells the user to export with --where "id > 500"
        // and another --prefix.
        context.io.err << kProgram << ": " << shownError(broken) << "\n"
                       << fileCountWas(written) << " written whole before it.\n"
                       << (!broken.rowsLeft ? kGoOnByKey
                           : *broken.rowsLeft == options.where.trimmed()
                               ? kGoOnAgain
                               : kGoOnWhere.arg(*broken.rowsLeft))
                       << Qt::endl;
        return Failed;
    } catch (const std::exception& error) {
        progress.finishLine();
        // Without an order the rows after the last one written cannot be
        // found again: the user hears how to go on.
        if (transfer::faultOf(error).kind == transfer::FaultKind::ConnectionLost &&
            options.orderBy.isEmpty()) {
            // Only a lost connection in a run without --order-by gets this advice; a run ordered
            // by a field reconnects by itself through options.reconnect.
            context.io.err << kProgram << ": " << shownError(error) << "\n"
                           << fileCountWas(written)
                           << " written whole before the connection was lost.\n"
                           << kHowToResume << Qt::endl;
            return Failed;
        }
        // Any other fault is rethrown unchanged for the caller to report.
        throw;
    }
}

}  // namespace

const Command& exportCommand() {
    static const Command command{
        .name = QStringLiteral("export"),
        .arguments = QStringLiteral(
            "TABLE FIELD --folder DIR (--name NAME | --name-from FIELD) --ext EXT\n"
            "         [--prefix P] [--pad] [--where TEXT] [--order-by FIELD] [--manifest FILE]"),
        .summary =
            QStringLiteral("Write the field of every row that has a value to its own file:\n"
                           "DIR/<prefix><name><number>.<ext>, numbered from 1; with --name-from,\n"
                           "DIR/<prefix><value of FIELD>.<ext>."),
        .printsPaths = true,
        .addOptions = addExportOptions,
        .run = exportRows,
    };
    // A function-local static: built on the first call, after which every call returns the same
    // Command.
    return command;
}

}  // namespace cli
