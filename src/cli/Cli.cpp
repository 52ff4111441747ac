#include "cli/Cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "cli/CliDialogs.h"
#include "cli/SecurityOptions.h"
#include "core/catalogue/Catalogue.h"
#include "core/odbc/Connection.h"
#include "core/odbc/Statement.h"
#include "core/platform/FileError.h"
#include "core/platform/PasswordStore.h"
#include "core/platform/Paths.h"
#include "core/platform/Progress.h"
#include "core/platform/Settings.h"
#include "core/platform/StopToken.h"
#include "core/transfer/ExportBlobField.h"
#include "core/transfer/Faults.h"
#include "core/transfer/FolderWalk.h"
#include "core/transfer/ImportBlobFile.h"
#include "core/transfer/Manifest.h"
#include "core/transfer/ResilientImport.h"
#include "core/transfer/TransferTexts.h"

namespace cli {

namespace {

const QString kProgram = QStringLiteral("quorvale-cli");

// After a download without an order lost its connection: the way on.
const QString kHowToResume = QStringLiteral(
    "To go on where it stopped, export again ordered by a key (--order-by KEY): a download in "
    "a key's order goes on by itself after a lost connection, and --where can pick the rows "
    "after the last one written.");

// After a refusal to confirm (no SELECT permission): the way on.
const QString kUnconfirmedHint = QStringLiteral(
    "To store the files all the same, without the database's confirmation, add --unconfirmed.");

// Refusals of a manifest path, %1 the path: nothing is stored then.
const QString kManifestIsInput =
    QStringLiteral("The manifest %1 is one of the files to store: nothing was stored.");
const QString kManifestInFolder = QStringLiteral(
    "The manifest %1 lies inside the folder being stored, so a later run would store it: "
    "nothing was stored.");

// How paths are printed: platform::shownPath, so that one line is one file
// and every byte of a name can be told.
const QString kPathsNote = QStringLiteral(
    "Each file written or stored is printed on a line of its own, as soon as it is done. In a\n"
    "printed path (also in the messages) a backslash is written as \\\\, a newline as \\n, a\n"
    "carriage return as \\r, a tab as \\t, and any other control character (also U+0080 to\n"
    "U+009F), bidirectional control (U+202A to U+202E, U+2066 to U+2069) or byte that is not\n"
    "valid UTF-8 as \\xHH for each of its bytes (two hexadecimal digits). Names and messages\n"
    "from the database are shown the same way, a backslash in them as it is.");

// "File does not appear to be valid." of the windows, before a path.
QString fileNotValidLine(const QByteArray& path) {
    QString sentence = transfer::text::FileNotValid;
    if (sentence.endsWith(QLatin1Char('.'))) sentence.chop(1);
    return sentence + QStringLiteral(": ") + platform::shownPath(path);
}

struct Command {
    QString name;
    QString arguments;  // for the usage line
    QString summary;
};

const Command kCommands[] = {
    {QStringLiteral("tables"), QString(), QStringLiteral("List the user tables of the database.")},
    {QStringLiteral("fields"), QStringLiteral("TABLE"),
     QStringLiteral("List the fields of a table, in column order: a line each, its name, a tab\n"
                    "and its SQL type (varbinary(max) and image fields hold files).")},
    {QStringLiteral("export"),
     QStringLiteral(
         "TABLE FIELD --folder DIR (--name NAME | --name-from FIELD) --ext EXT\n"
         "         [--prefix P] [--pad] [--where TEXT] [--order-by FIELD] [--manifest FILE]"),
     QStringLiteral("Write the field of every row that has a value to its own file:\n"
                    "DIR/<prefix><name><number>.<ext>, numbered from 1; with --name-from,\n"
                    "DIR/<prefix><value of FIELD>.<ext>.")},
    {QStringLiteral("import"),
     QStringLiteral("TABLE FIELD (FILE... | --folder DIR --ext EXT) [--store-name-in FIELD]\n"
                    "         [--update-by FIELD] [--manifest FILE]"),
     QStringLiteral("Store each file as a new row. With --folder, every file of the folder tree\n"
                    "whose name ends in .EXT (any letter case; * for all) is stored. With\n"
                    "--update-by, each file replaces the value of the one row whose FIELD\n"
                    "equals the file's name without its extension.")},
    {QStringLiteral("verify"), QStringLiteral("MANIFEST [TABLE FIELD --key KEYFIELD]"),
     QStringLiteral("Check the files a manifest lists (written by --manifest) against the\n"
                    "disk: each must exist with its length and SHA-256. Relative paths are\n"
                    "taken from the current folder. No login is needed, except with --key:\n"
                    "then each file is also checked against FIELD of the one row of TABLE\n"
                    "whose KEYFIELD is the manifest's key.")},
};

QString generalHelp() {
    QString text =
        QStringLiteral(
            "Usage: %1 COMMAND [options]\n\n"
            "Moves binary data between files and the blob columns of SQL Server tables.\n\n"
            "Commands:\n")
            .arg(kProgram);
    for (const Command& command : kCommands)
        text += QStringLiteral("  %1 %2\n").arg(command.name, command.arguments);
    text +=
        QStringLiteral(
            "\nLogin options (every command; verify only with --key): --server S --port P --user "
            "U\n"
            "--database D [--local] [--use-saved-password]\n"
            "The password comes from the environment variable QUORVALE_PASSWORD, or is asked\n"
            "on the terminal; it is never taken from the command line. With\n"
            "--use-saved-password it is the one the window saved for the same server, port and\n"
            "user (in the desktop's keyring, or in the settings file when no keyring answered).\n\n"
            "%2\n\n%3\n\n"
            "'%1 COMMAND --help' tells more about a command.\n")
            .arg(kProgram, securityHelp(), kPathsNote);
    return text;
}

void addLoginOptions(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("server"), QStringLiteral("Server name, or host\\INSTANCE."),
                      QStringLiteral("S")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("TCP port (default 1433)."),
                      QStringLiteral("P"), QStringLiteral("1433")});
    parser.addOption({QStringLiteral("user"), QStringLiteral("User name."), QStringLiteral("U")});
    parser.addOption(
        {QStringLiteral("database"), QStringLiteral("Database name."), QStringLiteral("D")});
    parser.addOption(
        {QStringLiteral("local"), QStringLiteral("Connect without a port (local connection).")});
    parser.addOption({QStringLiteral("use-saved-password"),
                      QStringLiteral("Use the password the window saved for this server, port "
                                     "and user.")});
}

// One line a done file, out at once: a process killed or ended while its
// driver hangs has still said every file it did, so a script that runs again
// does not store them twice. The line goes to the descriptor with one write
// of its own (no text stream to encode and flush for each file).
void printPath(Io& io, const QByteArray& path) {
    // Counted once its line is out: a process ended meanwhile says no more
    // files than it printed.
    struct Count {
        Io& io;
        ~Count() { ++io.filesDone; }
    } count{io};
    if (io.doneLinesFd < 0) {
        io.out << platform::shownPath(path) << '\n' << Qt::flush;
        return;
    }
    if (io.filesDone == 0) io.out.flush();  // what was printed before stays before
    // Most paths are shown as they are: no text is made for them.
    QByteArray line = platform::isShownAsIs(path) ? path : platform::shownPath(path).toUtf8();
    line += '\n';
    for (qsizetype done = 0; done < line.size() && !io.doneLinesFailed;) {
        const ssize_t written =
            ::write(io.doneLinesFd, line.constData() + done, line.size() - done);
        if (written > 0)
            done += written;
        else if (written < 0 && errno != EINTR)
            io.doneLinesFailed = true;
    }
}

// "1 file" or "12 files"; fileCountWas: "1 file was", "12 files were".
QString fileCount(qint64 count) {
    return QString::number(count) +
           (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}
QString fileCountWas(qint64 count) {
    return fileCount(count) + (count == 1 ? QStringLiteral(" was") : QStringLiteral(" were"));
}

// A message of the database, the driver or the system, safe for a terminal.
QString shownError(const std::exception& error) {
    return platform::shownMessage(QString::fromUtf8(error.what()));
}

// The run's progress as one line on a terminal's standard error, rewritten
// in place a few times a second: "row 137 of 2,192, about 40 s left", or a
// file's bytes ("a.iso 12.5 MiB of 40.0 MiB"). Nothing when standard error is
// not a terminal.
class TerminalProgress : public platform::Progress {
public:
    TerminalProgress(QTextStream& err, bool enabled) : err_(err), enabled_(enabled) {}
    void setLabel(const QString& label) { label_ = label; }
    // Each step of the range is this many bytes (an upload's blocks).
    void setBytesPerStep(qint64 bytes) { bytesPerStep_ = bytes; }
    void setMaximum(double value) override { maximum_ = value; }
    void setMinimum(double) override {}
    void setValue(double value) override {
        if (!enabled_ || value <= 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (!started_) started_ = now;
        if (value < maximum_ && now - lastShown_ < std::chrono::milliseconds(100)) return;
        lastShown_ = now;
        const QLocale english(QLocale::English);
        const auto figure = [&](double steps) {
            return bytesPerStep_ > 0 ? english.formattedDataSize(qint64(steps) * bytesPerStep_, 1)
                                     : english.toString(qint64(steps));
        };
        QString text = QStringLiteral("%1 %2 of %3").arg(label_, figure(value), figure(maximum_));
        const double seconds = std::chrono::duration<double>(now - *started_).count();
        if (seconds >= 3 && value < maximum_)
            text += QStringLiteral(", about %1 left")
                        .arg(platform::roughTimeLeft(seconds * (maximum_ - value) / value));
        // Spaces wipe what a longer line before left.
        err_ << '\r' << text << QString(std::max<qsizetype>(0, width_ - text.size()), u' ')
             << Qt::flush;
        width_ = text.size();
        shown_ = true;
    }
    void yield() override {}
    void finishLine() {
        if (shown_) err_ << Qt::endl;
        shown_ = false;
        width_ = 0;
        started_.reset();
    }

private:
    QTextStream& err_;
    bool enabled_;
    bool shown_ = false;
    double maximum_ = 0;
    qint64 bytesPerStep_ = 0;
    qsizetype width_ = 0;
    QString label_;
    std::optional<std::chrono::steady_clock::time_point> started_;
    std::chrono::steady_clock::time_point lastShown_{};
};

// The password the window saved for the login's server, port and user.
QString savedPassword(const catalogue::LoginFields& login) {
    const platform::SavedPassword saved = platform::loadPassword(
        {login.server, login.port, login.user}, platform::settingsFilePath(), false);
    if (saved.password.isEmpty())
        throw std::runtime_error(QStringLiteral("No password is saved for user \"%1\" on server "
                                                "\"%2\", port %3.")
                                     .arg(login.user, login.server, login.port)
                                     .toStdString());
    return saved.password;
}

struct Context {
    Io& io;
    QCommandLineParser& parser;
    QString command;
    QStringList positional;  // after the command's name
    catalogue::ConnectionSecurity security;

    catalogue::LoginFields login() const {
        catalogue::LoginFields fields;
        fields.server = parser.value(QStringLiteral("server"));
        fields.port = parser.value(QStringLiteral("port"));
        fields.user = parser.value(QStringLiteral("user"));
        fields.database = parser.value(QStringLiteral("database"));
        fields.localConnection = parser.isSet(QStringLiteral("local"));
        fields.security = security;
        if (security.authentication == catalogue::Authentication::Kerberos)
            return fields;  // the ticket logs in: no password
        if (parser.isSet(QStringLiteral("use-saved-password")))
            fields.password = savedPassword(fields);
        else if (qEnvironmentVariableIsSet("QUORVALE_PASSWORD"))
            fields.password = qEnvironmentVariable("QUORVALE_PASSWORD");
        else if (io.askPassword)
            fields.password = io.askPassword();
        return fields;
    }

    // A command line it does not understand: the reason, and where to read
    // more (not the whole help, which would bury the reason).
    int usage(const QString& problem) const {
        io.err << kProgram << ": " << problem << "\n"
               << QStringLiteral("Try '%1 %2 --help'.").arg(kProgram, command) << Qt::endl;
        return Usage;
    }

    // The login option that is missing, as a usage problem; "" when none is.
    QString missingLogin() const {
        for (const char* option : {"server", "database"})
            if (parser.value(QString::fromLatin1(option)).isEmpty())
                return QStringLiteral("--%1 is required.").arg(QLatin1String(option));
        return QString();
    }
};

// Lists the user tables of the catalogue for 'tables'.
class TableFinder : public catalogue::TableListSink {
public:
    void clear() override { tables.clear(); }
    void add(const catalogue::TableRef& table) override { tables.push_back(table); }
    std::vector<catalogue::TableRef> tables;
};

QString shown(const catalogue::TableRef& table) {
    return table.schema.isEmpty() ? table.name : table.schema + QLatin1Char('.') + table.name;
}

// Every table of the catalogue (type "TABLE"), in its order, or those whose
// name matches a search pattern. Unlike the windows' lists, no name is left
// out: a table named on the command line is the one meant, even "Systems" or
// "FileSystemBlobs".
std::vector<catalogue::TableRef> everyTable(odbc::Connection& connection,
                                            const std::string* namePattern = nullptr) {
    odbc::Statement statement(connection);
    statement.tables(namePattern);
    std::vector<catalogue::TableRef> tables;
    while (statement.fetch()) {
        // Read in column order: some drivers give columns only forwards.
        const auto text = [&](int ordinal) {
            return QString::fromStdString(statement.text(ordinal).value_or(""));
        };
        const QString schema = text(odbc::tables_column::Schema);
        const QString name = text(odbc::tables_column::Name);
        if (text(odbc::tables_column::Type) == QLatin1String("TABLE"))
            tables.push_back(catalogue::TableRef{schema, name});
    }
    return tables;
}

// The table meant by "name" or "schema.name" among `tables`: the one shown
// so, else the one table of that name; nullopt when there is none.
std::optional<catalogue::TableRef> tableNamed(const std::vector<catalogue::TableRef>& tables,
                                              const QString& wanted) {
    std::vector<catalogue::TableRef> matches;
    for (const catalogue::TableRef& table : tables)
        if (shown(table) == wanted) return table;
    for (const catalogue::TableRef& table : tables)
        if (table.name == wanted) matches.push_back(table);
    if (matches.size() > 1)
        throw std::runtime_error("Several tables are named \"" + wanted.toStdString() +
                                 "\": name one as schema.table.");
    if (matches.empty()) return std::nullopt;
    return matches.front();
}

// Finds a table of the catalogue by "name" or "schema.name".
catalogue::TableRef findTable(odbc::Connection& connection, const QString& wanted) {
    // The catalogue is asked for the tables of that name (a pattern, so that
    // it may give more, never fewer): a server with thousands of tables sends
    // a row or two. Only a name the pattern cannot carry, or one not found
    // that way, has the whole catalogue read.
    const QString name = wanted.mid(wanted.lastIndexOf(QLatin1Char('.')) + 1);
    if (!name.isEmpty() && !name.contains(QLatin1Char('\\'))) {
        const std::string pattern = name.toStdString();
        if (const auto table = tableNamed(everyTable(connection, &pattern), wanted)) return *table;
    }
    if (const auto table = tableNamed(everyTable(connection), wanted)) return *table;
    throw std::runtime_error("No user table named \"" + wanted.toStdString() + "\".");
}

int tables(Context& context) {
    if (!context.positional.isEmpty())
        return context.usage(QStringLiteral("'tables' takes no arguments."));
    TableFinder finder;
    catalogue::fillTableList(context.login(), finder, {});
    for (const catalogue::TableRef& table : finder.tables)
        context.io.out << platform::shownText(shown(table)) << "\n";
    return Success;
}

int fields(Context& context) {
    if (context.positional.size() != 1)
        return context.usage(QStringLiteral("'fields' takes one TABLE."));
    const catalogue::LoginFields login = context.login();
    catalogue::TableRef table;
    {
        odbc::Connection connection(catalogue::connectionStringFor(login));
        table = findTable(connection, context.positional[0]);
    }
    // A field a line: its name, a tab and its SQL type.
    for (const catalogue::FieldDescription& field : catalogue::describeFields(login, table))
        context.io.out << platform::shownText(field.name) << '\t' << platform::shownText(field.type)
                       << "\n";
    return Success;
}

// "Done." and the counts of a download: files written, rows without a value;
// first the files whose name got a number added.
void sayExportDone(Context& context, const transfer::ExportReport& report,
                   const transfer::ExportOptions& options) {
    if (!report.renamed.isEmpty())
        context.io.err << platform::shownMessage(transfer::kRenamedFiles.arg(report.renamed.size())
                                                     .arg(report.renamed.join(QLatin1Char('\r'))))
                       << Qt::endl;
    if (report.rowsRead == 0 && !options.where.trimmed().isEmpty()) {
        context.io.err << "Done. No row meets the condition given with --where." << Qt::endl;
        return;
    }
    context.io.err << "Done. " << fileCount(report.filesWritten) << " written";
    if (report.nullRows > 0)
        context.io.err << ", " << report.nullRows << (report.nullRows == 1 ? " row" : " rows")
                       << " without a value";
    context.io.err << "." << Qt::endl;
}

int exportField(Context& context) {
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
    if (parser.isSet(QStringLiteral("name-from")) && options.nameFromField.isEmpty())
        return context.usage(QStringLiteral("--name-from needs a FIELD."));
    if (parser.isSet(QStringLiteral("order-by")) && options.orderBy.isEmpty())
        return context.usage(QStringLiteral("--order-by needs a FIELD."));
    if (parser.isSet(QStringLiteral("manifest")) && options.manifest.isEmpty())
        return context.usage(QStringLiteral("--manifest needs a FILE."));
    if (!name.isEmpty() && !options.nameFromField.isEmpty())
        return context.usage(QStringLiteral("'export' takes --name or --name-from, not both."));
    if (name.isEmpty() && options.nameFromField.isEmpty())
        return context.usage(QStringLiteral("'export' needs --name."));
    if (!parser.isSet(QStringLiteral("folder")))
        return context.usage(QStringLiteral("'export' needs --folder."));
    if (!parser.isSet(QStringLiteral("ext")))
        return context.usage(QStringLiteral("'export' needs --ext."));
    CliDialogs dialogs(context.io.err);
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
    const transfer::ResilientImport::Connect connect = [login, stop] {
        return catalogue::openTransferConnection(login, {.stop = stop});
    };
    const auto notice = [&context](const QString& line) { context.io.err << line << Qt::endl; };
    auto connection = transfer::connectTrying(connect, notice, stop.get());
    options.reconnect = [connect, notice, stop] {
        return transfer::connectTrying(connect, notice, stop.get());
    };
    options.onNotice = notice;
    const catalogue::TableRef table = findTable(*connection, context.positional[0]);
    dialogs.answers = {name};
    TerminalProgress progress(context.io.err, context.io.progressToTerminal);
    progress.setLabel(QStringLiteral("row"));
    int written = 0;
    int unwritten = 0;
    // A row whose file cannot be written fails alone; the others go on.
    options.onRowFailed = [&](qint64 row, const QString& reason) {
        progress.finishLine();
        ++unwritten;
        context.io.err << platform::shownMessage(transfer::kRowNotWritten.arg(row).arg(reason))
                       << Qt::endl;
    };
    // The end of the run, with its counts, said here rather than by the
    // engine's "Done.".
    std::optional<transfer::ExportReport> report;
    options.onFinished = [&](const transfer::ExportReport& finished) { report = finished; };
    context.io.filesDoneVerb = "written";
    try {
        // Without a terminal to show it, no progress: the rows are not counted.
        const bool exported = transfer::exportBlobField(
            *connection, table, context.positional[1], parser.value(QStringLiteral("prefix")),
            folder, extension, dialogs, context.io.progressToTerminal ? &progress : nullptr,
            [&](const QByteArray& path) {
                progress.finishLine();
                // One line a file; the stream is flushed at the end, not per row.
                printPath(context.io, path);
                ++written;
            },
            context.io.stop.get(), options);
        progress.finishLine();
        if (report) sayExportDone(context, *report, options);
        if (unwritten > 0)
            context.io.err << unwritten << (unwritten == 1 ? " row" : " rows")
                           << " could not be written to a file." << Qt::endl;
        return exported && unwritten == 0 ? Success : Failed;
    } catch (const platform::Stopped&) {
        progress.finishLine();
        context.io.err << kProgram << ": stopped; " << fileCountWas(written)
                       << " written whole, and no part of another was kept." << Qt::endl;
        return Stopped;
    } catch (const std::exception& error) {
        progress.finishLine();
        // Without an order the rows after the last one written cannot be
        // found again: the user hears how to go on.
        if (transfer::faultOf(error).kind == transfer::FaultKind::ConnectionLost &&
            options.orderBy.isEmpty()) {
            context.io.err << kProgram << ": " << shownError(error) << "\n"
                           << fileCountWas(written)
                           << " written whole before the connection was lost.\n"
                           << kHowToResume << Qt::endl;
            return Failed;
        }
        throw;
    }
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
    for (const char* option : {"store-name-in", "update-by", "manifest"})
        if (parser.isSet(QString::fromLatin1(option)) &&
            parser.value(QString::fromLatin1(option)).isEmpty())
            return context.usage(QStringLiteral("--%1 needs a FIELD.").arg(option));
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
            &linksNotFollowed);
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
    const catalogue::TableRef table = findTable(*connection, context.positional[0]);
    const QString field = context.positional[1];
    transfer::ImportOptions options;
    options.storeNameIn = parser.value(QStringLiteral("store-name-in"));
    options.updateBy = parser.value(QStringLiteral("update-by"));
    options.manifest = parser.value(QStringLiteral("manifest"));
    options.unconfirmed = parser.isSet(QStringLiteral("unconfirmed"));
    const QString folder = parser.value(QStringLiteral("folder"));
    // The field is checked, and the INSERT prepared, once for the run.
    transfer::ResilientImport run(connect, std::move(connection), table, field, options, notice,
                                  stop.get());
    int emptyFiles = 0;
    int uncertainFiles = 0;
    qint64 fileNumber = 0;
    int storedFiles = 0;
    int missingKeys = 0;
    int ambiguousKeys = 0;
    int unconfirmedFiles = 0;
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
                switch (outcome) {
                    case transfer::StoreOutcome::StoredUnconfirmed:
                    case transfer::StoreOutcome::UpdatedUnconfirmed:
                        ++unconfirmedFiles;
                        [[fallthrough]];
                    case transfer::StoreOutcome::Stored:
                    case transfer::StoreOutcome::Updated:
                        ++storedFiles;
                        printPath(context.io, path);
                        break;
                    case transfer::StoreOutcome::Empty:
                        ++emptyFiles;
                        context.io.err << "Skipped, empty: " << shownPath() << Qt::endl;
                        break;
                    case transfer::StoreOutcome::NoMatchingRow:
                        ++missingKeys;
                        context.io.err << "No row has the key \""
                                       << platform::shownText(transfer::updateKeyOf(path))
                                       << "\", nothing changed: " << shownPath() << Qt::endl;
                        break;
                    case transfer::StoreOutcome::SeveralRows:
                        ++ambiguousKeys;
                        context.io.err << "Several rows have the key \""
                                       << platform::shownText(transfer::updateKeyOf(path))
                                       << "\", nothing changed: " << shownPath() << Qt::endl;
                        break;
                }
            } catch (const platform::NotARegularFile&) {
                ++failures;
                context.io.err << fileNotValidLine(path) << Qt::endl;
            } catch (const platform::Stopped&) {
                context.io.err << kProgram << ": stopped; " << fileCountWas(storedFiles)
                               << " stored, and nothing of the file being sent." << Qt::endl;
                ending = Stopped;
            } catch (const transfer::RunBroken& error) {
                context.io.err << kProgram << ": " << shownError(error) << "\n"
                               << fileCountWas(storedFiles) << " stored before it." << Qt::endl;
                ending = Failed;
            } catch (const transfer::StoreUncertain& error) {
                ++uncertainFiles;
                context.io.err << shownPath() << ": " << shownError(error) << Qt::endl;
            } catch (const transfer::ConfirmationRefused& error) {
                // Every file would meet the same refusal: the run ends here.
                context.io.err << shownPath() << ": " << shownError(error) << "\n"
                               << kUnconfirmedHint << "\n"
                               << fileCountWas(storedFiles) << " stored before it." << Qt::endl;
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
    context.io.err << "Done. " << fileCount(storedFiles)
                   << (options.updateBy.isEmpty() ? " stored" : " updated");
    if (emptyFiles > 0)
        context.io.err << ", " << emptyFiles << (emptyFiles == 1 ? " empty file" : " empty files")
                       << " skipped";
    context.io.err << "." << Qt::endl;
    if (!options.updateBy.isEmpty())
        context.io.err << storedFiles << " updated, " << missingKeys << " with no matching row, "
                       << ambiguousKeys << " matching several rows." << Qt::endl;
    if (unreadFolders > 0)
        context.io.err << unreadFolders << (unreadFolders == 1 ? " folder" : " folders")
                       << " could not be read; what they hold was not stored." << Qt::endl;
    if (failures > 0) context.io.err << fileCount(failures) << " not stored." << Qt::endl;
    if (uncertainFiles > 0)
        context.io.err << fileCount(uncertainFiles) << " may or may not be stored (named above)."
                       << Qt::endl;
    if (run.retries() > 0 || run.reconnects() > 0)
        context.io.err << "Tried again: " << fileCount(run.retries())
                       << " after a transient error, " << run.reconnects()
                       << (run.reconnects() == 1 ? " login" : " logins")
                       << " after a lost connection." << Qt::endl;
    if (unconfirmedFiles > 0)
        context.io.err << fileCountWas(unconfirmedFiles)
                       << " stored without the database's confirmation." << Qt::endl;
    return failures > 0 || unreadFolders > 0 || missingKeys > 0 || ambiguousKeys > 0 ||
                   uncertainFiles > 0
               ? Failed
               : Success;
}

// Checks every file of a manifest: matching files on standard output, the
// others on standard error with what differs.
int verify(Context& context) {
    const bool againstTable = context.parser.isSet(QStringLiteral("key"));
    if (context.positional.size() != (againstTable ? 3 : 1))
        return context.usage(
            QStringLiteral("'verify' takes one MANIFEST, or MANIFEST TABLE FIELD with --key."));
    const transfer::ManifestContents manifest = transfer::readManifest(context.positional[0]);
    const std::vector<transfer::ManifestEntry>& entries = manifest.entries;
    if (!manifest.completenessKnown)
        context.io.err << "Warning: this manifest has no closing line (an earlier version wrote "
                          "it), so whether it lists every file cannot be checked."
                       << Qt::endl;
    // With a login, the table is read too: each file's row by its key.
    std::unique_ptr<odbc::Connection> connection;
    std::optional<transfer::RowValueReader> rows;
    if (againstTable) {
        connection = catalogue::openTransferConnection(context.login(), {.stop = context.io.stop});
        rows.emplace(*connection, findTable(*connection, context.positional[1]),
                     context.positional[2], context.parser.value(QStringLiteral("key")));
    }
    int differing = 0;
    for (const transfer::ManifestEntry& entry : entries) {
        const QString shownPath = platform::shownPath(entry.path);
        transfer::ManifestCheck check;
        try {
            check = transfer::checkAgainstManifest(entry);
            if (check == transfer::ManifestCheck::Same && rows) {
                const transfer::ManifestCheck inTable = rows->check(entry);
                if (inTable != transfer::ManifestCheck::Same) {
                    context.io.err << (inTable == transfer::ManifestCheck::Missing
                                           ? "No single row has this key: "
                                           : "The table's value differs: ")
                                   << shownPath << Qt::endl;
                    ++differing;
                    continue;
                }
            }
        } catch (const platform::FileError& error) {
            context.io.err << shownError(error) << Qt::endl;
            ++differing;
            continue;
        }
        switch (check) {
            case transfer::ManifestCheck::Same:
                context.io.out << shownPath << '\n';
                continue;
            case transfer::ManifestCheck::Missing:
                context.io.err << "Missing: " << shownPath << Qt::endl;
                break;
            case transfer::ManifestCheck::SizeDiffers:
                context.io.err << "Length differs from " << entry.bytes << " bytes: " << shownPath
                               << Qt::endl;
                break;
            case transfer::ManifestCheck::HashDiffers:
                context.io.err << "SHA-256 differs: " << shownPath << Qt::endl;
                break;
        }
        ++differing;
    }
    context.io.err << fileCount(entries.size()) << " checked, " << differing
                   << " missing or different." << Qt::endl;
    return differing > 0 ? Failed : Success;
}

}  // namespace

int run(const QStringList& arguments, Io& io) {
    if (arguments.isEmpty() || arguments[0] == QLatin1String("--help") ||
        arguments[0] == QLatin1String("-h") || arguments[0] == QLatin1String("help")) {
        (arguments.isEmpty() ? io.err : io.out) << generalHelp() << Qt::flush;
        return arguments.isEmpty() ? Usage : Success;
    }
    const QString name = arguments[0];
    const Command* command = nullptr;
    for (const Command& candidate : kCommands)
        if (candidate.name == name) command = &candidate;
    if (!command) {
        io.err << kProgram << ": unknown command '" << name << "'.\n"
               << QStringLiteral("Try '%1 --help'.").arg(kProgram) << Qt::endl;
        return Usage;
    }

    QCommandLineParser parser;
    // The commands that print paths say how.
    parser.setApplicationDescription(name == QLatin1String("export") ||
                                             name == QLatin1String("import") ||
                                             name == QLatin1String("verify")
                                         ? command->summary + QStringLiteral("\n\n") + kPathsNote
                                         : command->summary);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    addLoginOptions(parser);  // verify needs them only with --key
    addSecurityOptions(parser);
    if (name == QLatin1String("export")) {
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
    } else if (name == QLatin1String("import")) {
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
    if (name == QLatin1String("verify")) {
        parser.addOption({QStringLiteral("key"),
                          QStringLiteral("With TABLE and FIELD: also check each file against the "
                                         "value of FIELD in the row whose KEYFIELD is the "
                                         "manifest's key (needs the login options)."),
                          QStringLiteral("KEYFIELD")});
    }
    parser.addPositionalArgument(name, command->summary,
                                 QStringLiteral("%1 %2").arg(name, command->arguments));

    QStringList commandLine = arguments;
    commandLine.prepend(kProgram);
    Context context{io, parser, name, {}};
    if (!parser.parse(commandLine)) return context.usage(parser.errorText());
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        io.out << parser.helpText() << Qt::flush;
        return Success;
    }
    context.positional = parser.positionalArguments().mid(1);
    // Every command but verify without --key talks to the database.
    const bool needsLogin = name != QLatin1String("verify") || parser.isSet(QStringLiteral("key"));
    if (const QString missing = needsLogin ? context.missingLogin() : QString(); !missing.isEmpty())
        return context.usage(missing);
    const auto security = securityOptions(parser);
    if (const QString* problem = std::get_if<QString>(&security)) return context.usage(*problem);
    context.security = std::get<catalogue::ConnectionSecurity>(security);
    if (context.security.authentication == catalogue::Authentication::Ntlm &&
        !parser.value(QStringLiteral("user")).contains(QLatin1Char('\\')))
        return context.usage(QStringLiteral("--auth ntlm needs --user DOMAIN\\user."));
    // Said once, before the work: what the chosen options leave open.
    if (needsLogin && !context.security.isDefault() && !catalogue::sqliteStandsIn())
        if (const QString note = catalogue::protectionNote(context.security); !note.isEmpty())
            io.err << kProgram << ": " << note << Qt::endl;
    try {
        if (name == QLatin1String("tables")) return tables(context);
        if (name == QLatin1String("fields")) return fields(context);
        if (name == QLatin1String("export")) return exportField(context);
        if (name == QLatin1String("verify")) return verify(context);
        return importFiles(context);
    } catch (const platform::Stopped&) {
        io.err << kProgram << ": stopped." << Qt::endl;
        return Stopped;
    } catch (const std::exception& error) {
        io.err << kProgram << ": " << shownError(error) << Qt::endl;
        // A transfer that ended early says how far it came.
        if (const char* verb = io.filesDoneVerb) {
            const long done = io.filesDone;
            io.err << fileCountWas(done) << ' ' << verb << " before it (each printed above)."
                   << Qt::endl;
        }
        return Failed;
    }
}

}  // namespace cli
