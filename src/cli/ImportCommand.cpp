#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "cli/Command.h"
#include "cli/TerminalProgress.h"
#include "core/catalogue/Catalogue.h"
#include "core/odbc/Connection.h"
#include "core/platform/FileError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/Paths.h"
#include "core/platform/StopToken.h"
#include "core/transfer/FolderWalk.h"
#include "core/transfer/ImportBlobFile.h"
#include "core/transfer/ResilientImport.h"
#include "core/transfer/TransferTexts.h"

namespace cli {

namespace {

// After a refusal to confirm (no SELECT permission): the way on.
const QString kUnconfirmedHint = QStringLiteral(
    "To store the files all the same, without the database's confirmation, add --unconfirmed.");

// Refusals of a manifest path, %1 the path: nothing is stored then.
const QString kManifestIsInput =
    QStringLiteral("The manifest %1 is one of the files to store: nothing was stored.");
const QString kManifestInFolder = QStringLiteral(
    "The manifest %1 lies inside the folder being stored, so a later run would store it: "
    "nothing was stored.");

// "File does not appear to be valid." of the windows, before a path.
QString fileNotValidLine(const QByteArray& path) {
    QString sentence = transfer::text::FileNotValid;
    if (sentence.endsWith(QLatin1Char('.'))) sentence.chop(1);
    return sentence + QStringLiteral(": ") + platform::shownPath(path);
}

void addImportOptions(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("folder"),
                      QStringLiteral("Store every matching file of this folder tree."),
                      QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("ext"),
                      QStringLiteral("With --folder: the extension (* for all files)."),
                      QStringLiteral("EXT")});
    parser.addOption({QStringLiteral("store-name-in"),
                      QStringLiteral("Also store each file's name in this text field: its "
                                     "base name, or with --folder its path below DIR."),
                      QStringLiteral("FIELD")});
    parser.addOption(
        {QStringLiteral("update-by"),
         QStringLiteral("Replace the value of the existing row whose FIELD equals the file's "
                        "name without its extension, instead of adding a row. A file that no "
                        "row or several rows match changes nothing and is reported."),
         QStringLiteral("FIELD")});
    parser.addOption({QStringLiteral("manifest"),
                      QStringLiteral("Write a CSV manifest: path, bytes, sha256 and key (the "
                                     "--update-by key, else the file's number) of each file "
                                     "stored."),
                      QStringLiteral("FILE")});
    parser.addOption(
        {QStringLiteral("unconfirmed"),
         QStringLiteral("Store without the database's confirmation of each stored length, "
                        "for a login that may add rows but not read them back (no SELECT "
                        "permission). Such files are counted apart.")});
}

// Why the manifest may not be written where asked, or "" when it may: it
// would replace one of the files to store (the same path, or the same file
// by another name), or lie inside the folder being stored.
QString manifestRefusal(const QString& manifest, const QList<QByteArray>& files,
                        const QString& folder) {
    if (manifest.isEmpty()) return QString();
    const QFileInfo target(manifest);
    const QString shown = platform::shownPath(QFile::encodeName(manifest));
    if (!folder.isEmpty()) {
        QString inside = QFileInfo(folder).canonicalFilePath();
        if (!inside.endsWith(QLatin1Char('/'))) inside += QLatin1Char('/');
        if ((target.absoluteDir().canonicalPath() + QLatin1Char('/')).startsWith(inside))
            return kManifestInFolder.arg(shown);
    }
    struct stat manifestInfo;
    const bool exists = ::stat(QFile::encodeName(manifest).constData(), &manifestInfo) == 0;
    for (const QByteArray& file : files) {
        struct stat info;
        const bool sameFile = exists && ::stat(file.constData(), &info) == 0 &&
                              info.st_dev == manifestInfo.st_dev &&
                              info.st_ino == manifestInfo.st_ino;
        if (sameFile ||
            QFileInfo(QFile::decodeName(file)).absoluteFilePath() == target.absoluteFilePath())
            return kManifestIsInput.arg(shown);
    }
    return QString();
}

int importFiles(Context& context) {
    QCommandLineParser& parser = context.parser;
    if (context.positional.size() < 2)
        return context.usage(QStringLiteral("'import' takes TABLE and FIELD."));
    for (const auto& [option, what] :
         {std::pair{"store-name-in", "FIELD"}, std::pair{"update-by", "FIELD"},
          std::pair{"manifest", "FILE"}})
        if (const QString problem = emptyOptionProblem(parser, option, what); !problem.isEmpty())
            return context.usage(problem);
    const bool fromFolder = parser.isSet(QStringLiteral("folder"));
    // Paths go on as the bytes the file system holds.
    QList<QByteArray> files;
    for (const QString& file : context.positional.mid(2)) files.append(QFile::encodeName(file));
    if (fromFolder == !files.isEmpty())
        return context.usage(
            QStringLiteral("'import' takes either FILE... or --folder DIR --ext EXT."));
    int failures = 0;
    int unreadFolders = 0;
    qsizetype linksNotFollowed = 0;
    const auto walked = std::make_shared<transfer::WalkedFiles>();
    if (fromFolder) {
        const QString extension = parser.value(QStringLiteral("ext"));
        if (extension.isEmpty())
            return context.usage(QStringLiteral("--folder needs --ext (* for all files)."));
        if (!platform::folderExists(parser.value(QStringLiteral("folder")))) {
            context.io.err << transfer::text::FolderNotValid << Qt::endl;
            return Failed;
        }
        const std::shared_ptr<platform::StopToken> stop = context.io.stop;
        // Each folder that cannot be read is one line, naming it; the
        // others are walked and their files stored all the same.
        files = transfer::gatherFolderFiles(
            QFile::encodeName(parser.value(QStringLiteral("folder"))), extension,
            [stop] {
                if (stop) stop->throwIfStopped();
            },
            [&](transfer::WalkStage, const QByteArray&, const std::exception& error) {
                ++unreadFolders;
                context.io.err << shownError(error) << Qt::endl;
            },
            &linksNotFollowed, walked.get());
        // A link may lead out of the folder: none is followed, and the user
        // hears how many were passed over.
        if (linksNotFollowed > 0)
            context.io.err << transfer::linksNotFollowedText(linksNotFollowed) << Qt::endl;
    }
    // The manifest is written over whatever is at its path: never one of the
    // files to store, nor a file the next walk of the folder would store.
    if (const QString refusal =
            manifestRefusal(parser.value(QStringLiteral("manifest")), files,
                            fromFolder ? parser.value(QStringLiteral("folder")) : QString());
        !refusal.isEmpty()) {
        context.io.err << kProgram << ": " << platform::shownMessage(refusal) << Qt::endl;
        return Usage;
    }
    const catalogue::LoginFields login = context.login();
    TerminalProgress progress(context.io.err, context.io.progressToTerminal);
    // What a busy server or a broken connection made the run do: a line each.
    const auto notice = [&](const QString& line) {
        progress.finishLine();
        context.io.err << line << Qt::endl;
    };
    const std::shared_ptr<platform::StopToken> stop = context.io.stop;
    const transfer::ResilientImport::Connect connect = [login, stop] {
        return catalogue::openTransferConnection(login, {.stop = stop});
    };
    auto connection = transfer::connectTrying(connect, notice, stop.get());
    // The table is looked up and its field described in one request.
    const catalogue::FoundTable found =
        catalogue::findTableWithField(*connection, context.positional[0], context.positional[1]);
    transfer::ImportRequest request{
        found.table, context.positional[1], {}, stop.get(), found.fieldAdoType};
    transfer::ImportOptions& options = request.options;
    options.walked = walked;
    options.storeNameIn = parser.value(QStringLiteral("store-name-in"));
    options.updateBy = parser.value(QStringLiteral("update-by"));
    options.manifest = parser.value(QStringLiteral("manifest"));
    options.unconfirmed = parser.isSet(QStringLiteral("unconfirmed"));
    const QString folder = parser.value(QStringLiteral("folder"));
    transfer::ResilientImport run(connect, std::move(connection), request, notice);
    int uncertainFiles = 0;
    qint64 fileNumber = 0;
    // "N files were stored before it.": a run that ends early.
    const auto storedBefore = [&run] {
        return fileCountWas(run.result().stored) + QStringLiteral(" stored before it.");
    };
    context.io.filesDoneVerb = "stored";
    // What became of each file, told once it is settled: small files go in
    // batches, and their lines come after their batch's COMMIT.
    std::optional<int> ending;
    const transfer::ResilientImport::FileDone report =
        [&](const QByteArray& path, transfer::StoreOutcome outcome, std::exception_ptr error) {
            // Made only for a message or the progress line.
            const auto shownPath = [&path] { return platform::shownPath(path); };
            progress.finishLine();
            try {
                if (error) std::rethrow_exception(error);
                if (transfer::isStored(outcome)) {
                    printPath(context.io, path);
                } else if (outcome == transfer::StoreOutcome::Empty) {
                    context.io.err << "Skipped, empty: " << shownPath() << Qt::endl;
                } else {
                    // An update whose key no row, or several rows, hold.
                    context.io.err
                        << (outcome == transfer::StoreOutcome::NoMatchingRow ? "No row has"
                                                                             : "Several rows have")
                        << " the key \"" << platform::shownText(transfer::updateKeyOf(path))
                        << "\", nothing changed: " << shownPath() << Qt::endl;
                }
            } catch (const platform::NotARegularFile&) {
                ++failures;
                context.io.err << fileNotValidLine(path) << Qt::endl;
            } catch (const platform::Stopped&) {
                context.io.err << kProgram << ": stopped; " << fileCountWas(run.result().stored)
                               << " stored, and nothing of the file being sent." << Qt::endl;
                ending = Stopped;
            } catch (const transfer::RunBroken& error) {
                context.io.err << kProgram << ": " << shownError(error) << "\n"
                               << storedBefore() << Qt::endl;
                ending = Failed;
            } catch (const transfer::StoreUncertain& error) {
                ++uncertainFiles;
                context.io.err << shownPath() << ": " << shownError(error) << Qt::endl;
            } catch (const transfer::ConfirmationRefused& error) {
                // Every file would meet the same refusal: the run ends here.
                context.io.err << shownPath() << ": " << shownError(error) << "\n"
                               << kUnconfirmedHint << "\n"
                               << storedBefore() << Qt::endl;
                ending = Failed;
            } catch (const std::exception& error) {
                ++failures;
                context.io.err << shownPath() << ": " << shownError(error) << Qt::endl;
            }
        };
    for (const QByteArray& path : files) {
        // The path is the file meant: a "?" or "*" in it is no pattern. A
        // hidden file is refused here (after the files before it); a missing
        // one, a folder or a device when it is opened.
        if (!platform::hasNormalFileName(path)) {
            run.flush(progress, report);
            if (ending) return *ending;
            ++failures;
            context.io.err << fileNotValidLine(path) << Qt::endl;
            continue;
        }
        if (context.io.progressToTerminal) {
            progress.setLabel(platform::shownPath(path));
            progress.setBytesPerStep(transfer::kImportBlockSize);
        }
        // A folder's files keep their path below the folder, however the
        // folder was given.
        const QString storedName =
            fromFolder && !options.storeNameIn.isEmpty()
                ? QFile::decodeName(transfer::pathBelow(QFile::encodeName(folder), path))
                : QString();
        run.add(path, ++fileNumber, progress, report, storedName);
        if (ending) return *ending;
    }
    run.flush(progress, report);
    if (ending) return *ending;
    run.finish();  // the manifest's closing line
    const transfer::ImportResult done = run.result();
    context.io.err << "Done. " << fileCount(done.stored)
                   << (options.updateBy.isEmpty() ? " stored" : " updated");
    if (done.empty > 0)
        context.io.err << ", " << done.empty << (done.empty == 1 ? " empty file" : " empty files")
                       << " skipped";
    context.io.err << "." << Qt::endl;
    if (!options.updateBy.isEmpty())
        context.io.err << done.stored << " updated, " << done.noMatchingRow
                       << " with no matching row, " << done.severalRows << " matching several rows."
                       << Qt::endl;
    if (unreadFolders > 0)
        context.io.err << unreadFolders << (unreadFolders == 1 ? " folder" : " folders")
                       << " could not be read; what they hold was not stored." << Qt::endl;
    if (failures > 0) context.io.err << fileCount(failures) << " not stored." << Qt::endl;
    if (uncertainFiles > 0)
        context.io.err << fileCount(uncertainFiles) << " may or may not be stored (named above)."
                       << Qt::endl;
    if (done.retries > 0 || done.reconnects > 0)
        context.io.err << "Tried again: " << fileCount(done.retries) << " after a transient error, "
                       << done.reconnects << (done.reconnects == 1 ? " login" : " logins")
                       << " after a lost connection." << Qt::endl;
    if (done.unconfirmed > 0)
        context.io.err << fileCountWas(done.unconfirmed)
                       << " stored without the database's confirmation." << Qt::endl;
    return failures > 0 || unreadFolders > 0 || done.noMatchingRow > 0 || done.severalRows > 0 ||
                   uncertainFiles > 0
               ? Failed
               : Success;
}

}  // namespace

const Command& importCommand() {
    static const Command command{
        .name = QStringLiteral("import"),
        .arguments = QStringLiteral(
            "TABLE FIELD (FILE... | --folder DIR --ext EXT) [--store-name-in FIELD]\n"
            "         [--update-by FIELD] [--manifest FILE]"),
        .summary = QStringLiteral(
            "Store each file as a new row. With --folder, every file of the folder tree\n"
            "whose name ends in .EXT (any letter case; * for all) is stored. With\n"
            "--update-by, each file replaces the value of the one row whose FIELD\n"
            "equals the file's name without its extension."),
        .printsPaths = true,
        .addOptions = addImportOptions,
        .run = importFiles,
    };
    return command;
}

}  // namespace cli
