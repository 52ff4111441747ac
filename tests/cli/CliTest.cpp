// quorvale-cli run as a real process against SQLite through ODBC, with real
// files in temporary folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <algorithm>

#include "core/platform/PasswordStore.h"
#include "core/platform/Settings.h"
#include "fixtures/Keyring.h"
#include "fixtures/SqliteDatabase.h"
#include "fixtures/TestEnvironment.h"
#include "fixtures/TooDeepChain.h"

namespace {

// What one run of the command gave. exitCode is the process's own code, or -2 when it did not end
// normally, such as a crash or a kill. out holds standard output as non-empty lines, and err holds
// the whole of standard error.
struct Result {
    int exitCode = -1;
    QStringList out;  // lines of standard output
    QString err;
};

// Each test gets a temporary folder from TempFolderTest and a fresh SQLite database with three
// tables. Pictures has an integer key, a text name and a binary picture. Notes has only text, so
// moving files in or out of it is refused. The third table and its field have names with a space
// and a bracket, so they must be quoted.
class CliTest : public TempFolderTest {
protected:
    SqliteDatabase db;
    QString workingDirectory;  // the command's; "" for the test's own

    void SetUp() override {
        TempFolderTest::SetUp();
        db.exec("CREATE TABLE Pictures (id integer primary key, name text, picture longvarbinary)");
        db.exec("CREATE TABLE Notes (body text)");
        db.exec("CREATE TABLE \"odd ] name\" (\"the data\" longvarbinary)");
    }

    // `output`: a file for standard output instead of the result's lines.
    Result run(QStringList arguments, bool withLogin = true,
               const QString& password = QStringLiteral("pw"), const QString& output = {}) {
        // The login options go after the test's own arguments. Tests of usage errors, help and
        // verify without a table pass false, so no server or database is given.
        if (withLogin)
            arguments << QStringLiteral("--server") << QStringLiteral("localhost")
                      << QStringLiteral("--database") << db.file();
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The password reaches the command only through its environment; the tests below check
        // that it is never taken from the command line.
        environment.insert(QStringLiteral("QUORVALE_PASSWORD"), password);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(workingDirectory);
        // Only when a file is named; otherwise standard output is captured for result.out. Naming
        // /dev/full makes every write to standard output fail.
        if (!output.isEmpty()) process.setStandardOutputFile(output);
        process.start(QStringLiteral(QUORVALE_CLI), arguments);
        // Closing standard input at once means a command that reads it sees end of file instead of
        // waiting forever.
        process.closeWriteChannel();
        // A run still going after sixty seconds fails the test, and whatever came out so far is
        // still returned.
        EXPECT_TRUE(process.waitForFinished(60000));
        Result result;
        // With -2 for an abnormal end, a crash can never be mistaken for one of the command's own
        // codes 0, 1 and 2.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        // Empty parts are dropped, so the final newline adds no empty entry.
        result.out = QString::fromUtf8(process.readAllStandardOutput())
                         .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    // A file that cannot be opened reads as the text "<missing>", so a comparison with the
    // expected bytes fails with a readable value and never matches an empty file.
    QByteArray read(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

// tables prints one user table a line in no promised order, hence the sort. fields prints each
// field and its type name separated by a tab; integer shows as int and longvarbinary as image.
TEST_F(CliTest, ListsTablesAndFields) {
    const Result tables = run({QStringLiteral("tables")});
    EXPECT_EQ(tables.exitCode, 0) << tables.err.toStdString();
    QStringList names = tables.out;
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Notes"), QStringLiteral("Pictures"),
                                  QStringLiteral("odd ] name")}));
    const Result fields = run({QStringLiteral("fields"), QStringLiteral("Pictures")});
    EXPECT_EQ(fields.exitCode, 0);
    EXPECT_EQ(fields.out, (QStringList{QStringLiteral("id\tint"), QStringLiteral("name\ttext"),
                                       QStringLiteral("picture\timage")}));
    // An unknown table is a failure at run time (exit 1), not a usage error (exit 2).
    const Result missing = run({QStringLiteral("fields"), QStringLiteral("Nowhere")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("No user table named")));
}

// Of three rows, the second has no picture. Only the two non-null values become files, numbered 1
// and 2 after the prefix and the name, so the null row takes up no number.
TEST_F(CliTest, ExportWritesTheWindowsFileNamesAndSaysEachOne) {
    db.insertBlob("Pictures", "picture", QByteArray("one"));
    db.exec("INSERT INTO Pictures (picture) VALUES (NULL)");
    db.insertBlob("Pictures", "picture", QByteArray(100000, 'z'));
    QDir().mkpath(path(QStringLiteral("out")));
    const QString out = path(QStringLiteral("out"));
    const Result result =
        run({QStringLiteral("export"), QStringLiteral("Pictures"), QStringLiteral("picture"),
             QStringLiteral("--folder"), out, QStringLiteral("--name"), QStringLiteral("photo"),
             QStringLiteral("--ext"), QStringLiteral("jpg"), QStringLiteral("--prefix"),
             QStringLiteral("p")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, (QStringList{out + QStringLiteral("/pphoto1.jpg"),
                                       out + QStringLiteral("/pphoto2.jpg")}));
    EXPECT_EQ(read(out + QStringLiteral("/pphoto1.jpg")), QByteArray("one"));
    EXPECT_EQ(read(out + QStringLiteral("/pphoto2.jpg")), QByteArray(100000, 'z'));
    // Hidden entries are counted too, so no temporary or partial file is left beside the two.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 2);
    EXPECT_TRUE(result.err.contains(QStringLiteral("Done.")));

    // Lines that do not reach their reader (a full disk) fail the command.
    for (const QStringList& command : {QStringList{"export", "Pictures", "picture", "--folder", out,
                                                   "--name", "p", "--ext", "b"},
                                       QStringList{"tables"}}) {
        // /dev/full accepts the open but fails every write for lack of space. Both a command that
        // writes files and one that only lists names must notice that their own output was lost,
        // and exit 1.
        const Result full = run(command, true, QStringLiteral("pw"), QStringLiteral("/dev/full"));
        EXPECT_EQ(full.exitCode, 1) << command.join(' ').toStdString();
        EXPECT_TRUE(full.err.contains(QStringLiteral("could not write to standard output")));
    }
}

// On a terminal (here a pseudo-terminal made by script(1)) standard error
// shows how far the run is, with numbers.
TEST_F(CliTest, OnATerminalTheProgressSaysHowFarTheRunIs) {
    // Three rows of ten bytes each, all of which the single batch below writes.
    for (int i = 0; i < 3; ++i) db.insertBlob("Pictures", "picture", QByteArray(10, 'x'));
    const QString out = path(QStringLiteral("out"));
    QDir().mkpath(out);
    QProcess terminal;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVALE_PASSWORD"), QStringLiteral("pw"));
    terminal.setProcessEnvironment(environment);
    // script -q runs the quoted command on a pseudo-terminal without its banner, -e passes on the
    // command's exit code, and -c gives the command line. The typescript goes to /dev/null and the
    // command's standard output is thrown away, so what script echoes is standard error alone. The
    // paths are single-quoted for the shell.
    terminal.start(QStringLiteral("script"),
                   {QStringLiteral("-qec"),
                    QStringLiteral("'%1' export Pictures picture --folder '%2' --name n --ext b "
                                   "--server localhost --database '%3' >/dev/null")
                        .arg(QStringLiteral(QUORVALE_CLI), out, db.file()),
                    QStringLiteral("/dev/null")});
    ASSERT_TRUE(terminal.waitForFinished(60000));
    // A carriage return before each count sends the terminal back to the start of the line, so
    // every new count overwrites the last.
    const QString shown = QString::fromUtf8(terminal.readAllStandardOutput());
    EXPECT_EQ(terminal.exitCode(), 0) << shown.toStdString();
    // The line moves once the rows' files are safe on the disk: here the
    // three files are one batch.
    EXPECT_TRUE(shown.contains(QStringLiteral("\rrow 3 of 3"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Done. 3 files written."))) << shown.toStdString();
}

// Each refusal exits 1 and names its reason; the final check shows that no refusal leaves anything
// in the output folder.
TEST_F(CliTest, ExportRefusalsFailWithTheReason) {
    QDir().mkpath(path(QStringLiteral("out")));
    const QStringList common = {QStringLiteral("--name"), QStringLiteral("n"),
                                QStringLiteral("--ext"), QStringLiteral("txt")};
    Result text =
        run(QStringList{QStringLiteral("export"), QStringLiteral("Notes"), QStringLiteral("body"),
                        QStringLiteral("--folder"), path(QStringLiteral("out"))} +
            common);
    EXPECT_EQ(text.exitCode, 1);
    // A text field is refused, and the message gives the field's type as a number.
    EXPECT_TRUE(text.err.contains(QStringLiteral("Type: 201")));
    Result folder = run(QStringList{QStringLiteral("export"), QStringLiteral("Pictures"),
                                    QStringLiteral("picture"), QStringLiteral("--folder"),
                                    path(QStringLiteral("missing"))} +
                        common);
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_TRUE(folder.err.contains(QStringLiteral("Folder does not appear to be valid.")));
    // A row now exists, so the empty extension below is refused for itself and not because there
    // is nothing to export.
    db.insertBlob("Pictures", "picture", QByteArray("x"));
    const Result extension = run({"export", "Pictures", "picture", "--folder",
                                  path(QStringLiteral("out")), "--name", "n", "--ext", ""});
    EXPECT_EQ(extension.exitCode, 1);
    EXPECT_TRUE(extension.err.contains(QStringLiteral("Please give a file extension such as bmp.")))
        << extension.err.toStdString();
    EXPECT_TRUE(QDir(path(QStringLiteral("out"))).isEmpty());
}

// The rows are named b, a, a, NULL and skip. The --where clause drops id 5, and --order-by id
// fixes the order. The second a becomes a_2 because an earlier row took the name, and the row with
// no name falls back to the number 4.
TEST_F(CliTest, ExportNamesFilesByAFieldOfTheRowsItPicksInOrder) {
    db.exec(
        "INSERT INTO Pictures VALUES (1, 'b', X'01'), (2, 'a', X'02'), (3, 'a', X'03'), "
        "(4, NULL, X'04'), (5, 'skip', X'05')");
    const QString out = path(QStringLiteral("out"));
    QDir().mkpath(out);
    const QStringList command = {"export", "Pictures", "picture", "--folder", out,
                                 "--ext",  "bin",      "--where", "id <> 5"};
    const Result result =
        run(command + QStringList{"--name-from", "name", "--order-by", "id", "--prefix", "p"});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out,
              QStringList({out + "/pb.bin", out + "/pa.bin", out + "/pa_2.bin", out + "/p4.bin"}));
    EXPECT_EQ(read(out + "/pa_2.bin"), QByteArray("\x03"));
    // Files that got a number are listed on standard error under a count, before the closing line.
    EXPECT_EQ(result.err, "Files whose name an earlier row had taken got a number added (1):\n" +
                              out + "/pa_2.bin\nDone. 4 files written.\n");
    // --name-from and --name together are a usage error (exit 2).
    EXPECT_EQ(run(command + QStringList{"--name-from", "name", "--name", "n"}).exitCode, 2);
}

// Each picture is exported under its id, file 2 is changed, and 2.png and 9.png are imported by
// id. The key comes from each file name without its extension.
TEST_F(CliTest, ARoundTripByIdChangesTheOneRowOfTheChangedFile) {
    db.exec(
        "INSERT INTO Pictures VALUES (1, 'one', X'0101'), (2, 'two', X'0202'), "
        "(3, 'three', X'0303')");
    const QString out = path(QStringLiteral("out"));
    QDir().mkpath(out);
    const Result exported = run(
        {"export", "Pictures", "picture", "--folder", out, "--name-from", "id", "--ext", "png"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    writeFile(QStringLiteral("out/2.png"), "changed");
    writeFile(QStringLiteral("out/9.png"), "no row");
    const Result imported =
        run({"import", "Pictures", "picture", "--update-by", "id", out + "/2.png", out + "/9.png"});
    // One file with no matching row fails the whole run with exit 1, yet the other file's row is
    // still changed.
    EXPECT_EQ(imported.exitCode, 1);
    EXPECT_EQ(imported.out, QStringList{out + "/2.png"});
    EXPECT_EQ(imported.err, "No row has the key \"9\", nothing changed: " + out +
                                "/9.png\nDone. 1 file updated.\n1 updated, 1 with no matching "
                                "row, 0 matching several rows.\n");
    // Only row 2 took the new bytes, and rows 1 and 3 kept theirs; the count of names below shows
    // that no row was added.
    EXPECT_EQ(db.column("Pictures", "picture"),
              (std::vector<std::optional<QByteArray>>{QByteArray("\x01\x01"), QByteArray("changed"),
                                                      QByteArray("\x03\x03")}));
    EXPECT_EQ(db.column("Pictures", "name").size(), 3u);
}

TEST_F(CliTest, VerifyChecksAManifestsFilesAgainstTheDisk) {
    db.exec(
        "INSERT INTO Pictures VALUES (1, 'a', X'0101'), (2, 'b', X'0202'), (3, 'c', X'0303'), "
        "(4, 'd', X'0404')");
    const QString out = path(QStringLiteral("out"));
    QDir().mkpath(out);
    // --manifest writes a CSV that lists each file with its path, length, SHA-256 and key, and
    // verify reads it back.
    const QString manifest = path(QStringLiteral("m.csv"));
    ASSERT_EQ(run({"export", "Pictures", "picture", "--folder", out, "--name-from", "name", "--ext",
                   "bin", "--manifest", manifest})
                  .exitCode,
              0);
    // Without a login, verify checks only the files on disk against the manifest.
    const Result same = run({"verify", manifest}, false);
    EXPECT_EQ(same.exitCode, 0) << same.err.toStdString();
    EXPECT_EQ(same.out,
              QStringList({out + "/a.bin", out + "/b.bin", out + "/c.bin", out + "/d.bin"}));
    EXPECT_EQ(same.err, "4 files checked, 0 missing or different.\n");

    writeFile(QStringLiteral("out/b.bin"), "\x02\x03");  // the same length
    // b.bin kept its length, so only its hash can tell it apart; c.bin is now one byte instead of
    // two and is caught by its length.
    writeFile(QStringLiteral("out/c.bin"), "\x03");
    QFile::remove(out + "/d.bin");
    const Result changed = run({"verify", manifest}, false);
    EXPECT_EQ(changed.exitCode, 1);
    // Only a.bin still matches, so it alone is printed; each of the other three goes to standard
    // error in the manifest's order, with its own reason.
    EXPECT_EQ(changed.out, QStringList{out + "/a.bin"});
    EXPECT_EQ(changed.err,
              "SHA-256 differs: " + out + "/b.bin\nLength differs from 2 bytes: " + out +
                  "/c.bin\nMissing: " + out + "/d.bin\n4 files checked, 3 missing or different.\n");
    // Given a data file in place of a manifest, verify fails.
    EXPECT_EQ(run({"verify", path(QStringLiteral("out/a.bin"))}, false).exitCode, 1);
    // A listed file that cannot be read (a read of this one fails with EIO)
    // is no file that matches.
    const QString unreadable = writeFile(
        QStringLiteral("unreadable.csv"),
        "path,bytes,sha256,key\n#begin\n/proc/self/mem,0," + QByteArray(64, '0') + ",1\n#end,1\n");
    // The manifest has its header, a #begin line, one entry for /proc/self/mem and the closing
    // line with the count 1. The file opens, but its read fails, so it counts as missing or
    // different.
    const Result unread = run({"verify", unreadable}, false);
    EXPECT_EQ(unread.exitCode, 1);
    EXPECT_TRUE(unread.err.endsWith("1 file checked, 1 missing or different.\n"))
        << unread.err.toStdString();

    // With a login, each file is also checked against its row in the table.
    writeFile(QStringLiteral("out/b.bin"), "\x02\x02");
    // b, c and d are put back to their exported bytes, so that any difference now comes from the
    // table.
    writeFile(QStringLiteral("out/c.bin"), "\x03\x03");
    writeFile(QStringLiteral("out/d.bin"), "\x04\x04");
    // c's row changes in the table while its file still matches the manifest.
    db.exec("UPDATE Pictures SET picture = X'0909' WHERE name = 'c'");
    db.exec("UPDATE Pictures SET name = 'a' WHERE name = 'd'");  // two rows now say "a"
    // With a table, a field and --key, each file's key must find exactly one row, and that row's
    // value must equal the file.
    const Result table = run({"verify", manifest, "Pictures", "picture", "--key", "name"});
    // a now finds two rows and d finds none, since its row was renamed; both are reported as "No
    // single row". c differs from its row, so only b passes.
    EXPECT_EQ(table.exitCode, 1);
    EXPECT_EQ(table.out, QStringList{out + "/b.bin"});
    EXPECT_EQ(table.err, "No single row has this key: " + out +
                             "/a.bin\nThe table's value differs: " + out +
                             "/c.bin\nNo single row has this key: " + out +
                             "/d.bin\n4 files checked, 3 missing or different.\n");
}

TEST_F(CliTest, VerifyFailsAManifestCutShortAndWarnsOfOneWithoutItsClosingLine) {
    const QString a = writeFile(QStringLiteral("a.bin"), "a");
    const QString b = writeFile(QStringLiteral("b.bin"), "b");
    const QString manifest = path(QStringLiteral("m.csv"));
    // An import with --manifest writes one too; its last line, #end,2, gives the number of files
    // listed.
    ASSERT_EQ(run({"import", "Pictures", "picture", a, b, "--manifest", manifest}).exitCode, 0);
    const QByteArray whole = read(manifest);
    ASSERT_TRUE(whole.endsWith("\n#end,2\n")) << whole.toStdString();
    // The manifest line for a: its path in file-system bytes, its length 1, its hex SHA-256 and
    // the key 1.
    const QByteArray lineA = QFile::encodeName(a) + ",1," +
                             QCryptographicHash::hash("a", QCryptographicHash::Sha256).toHex() +
                             ",1\n";
    struct Case {
        const char* what;
        QByteArray text;
        int exitCode;
        QString err;
    };
    // The first three cases fail with exit 1 and a reason. A manifest with neither an opening nor
    // a closing line is still checked and exits 0, with a warning that its completeness cannot be
    // known.
    const QString cutShort = manifest + " is cut short: its closing line is missing.\n";
    const Case cases[] = {
        {"cut at a line end", whole.left(whole.indexOf(lineA) + lineA.size()), 1,
         "quorvale-cli: " + cutShort},
        {"a line taken out", QByteArray(whole).replace(lineA, ""), 1,
         "quorvale-cli: " + manifest +
             " was cut short or changed: it lists 1 files, its closing line says 2.\n"},
        {"an unclosed quote", whole.left(whole.indexOf(lineA)) + "\"" + lineA, 1,
         "quorvale-cli: " + manifest + " is not a manifest (line 3): a quote is not closed.\n"},
        // An earlier version's: checked, with a warning.
        {"no opening or closing line", "path,bytes,sha256,key\n" + lineA, 0,
         "Warning: this manifest has no closing line (an earlier version wrote it), so whether it "
         "lists every file cannot be checked.\n1 file checked, 0 missing or different.\n"},
    };
    for (const Case& c : cases) {
        writeFile(QStringLiteral("m.csv"), c.text);
        const Result result = run({"verify", manifest}, false);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
    }
}

TEST_F(CliTest, AManifestIsNeverWrittenOverAFileToStore) {
    const QString precious = writeFile(QStringLiteral("precious.pdf"), "irreplaceable");
    const QString tree = path(QStringLiteral("tree"));
    writeFile(QStringLiteral("tree/x.pdf"), "x");
    // The hard link gives the tree a second name for precious.pdf, so the case below can only be
    // caught by comparing the files themselves, not their paths.
    ASSERT_EQ(::link(QFile::encodeName(precious), QFile::encodeName(tree + "/y.pdf")), 0);
    struct Case {
        QStringList arguments;
        QString err;
    };
    const Case cases[] = {
        {{precious, "--manifest", precious},
         "quorvale-cli: The manifest " + precious +
             " is one of the files to store: nothing was stored.\n"},
        // The same file by another name: a hard link in the tree.
        {{"--folder", tree, "--ext", "pdf", "--manifest", precious},
         "quorvale-cli: The manifest " + precious +
             " is one of the files to store: nothing was stored.\n"},
        // The next walk of the folder would store it.
        {{"--folder", tree, "--ext", "*", "--manifest", tree + "/sub/../m.csv"},
         "quorvale-cli: The manifest " + tree +
             "/sub/../m.csv lies inside the folder being stored, so a later run would store it: "
             "nothing was stored.\n"},
    };
    // sub must exist so that the path through sub/.. names a real folder.
    QDir().mkpath(tree + "/sub");
    for (const Case& c : cases) {
        const Result result = run(QStringList{"import", "Pictures", "picture"} + c.arguments);
        // Every case is refused as a usage error (exit 2) before anything is stored.
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, c.err);
    }
    // The manifest was never opened for writing over the file, and nothing was created in the
    // tree.
    EXPECT_EQ(read(precious), QByteArray("irreplaceable"));
    EXPECT_FALSE(QFile::exists(tree + "/m.csv"));
    EXPECT_TRUE(db.column("Pictures", "picture").empty());
}

TEST_F(CliTest, NamesAndMessagesFromTheDatabaseCannotActOnTheTerminal) {
    // A table name and a key that would set the terminal's title, and a
    // database message that echoes the user's SQL.
    db.exec("CREATE TABLE \"evil\x1b]0;TITLE\x07\" (data longvarbinary)");
    db.exec("INSERT INTO Pictures (id, picture) VALUES (1, X'01')");
    // The key is a file name holding an escape sequence and the single-character control U+009B.
    const QString key = writeFile(QStringLiteral("k\x1b[2J\u009b.png"), "k");
    QDir().mkpath(path(QStringLiteral("out")));
    const Result tables = run({"tables"});
    const Result update = run({"import", "Pictures", "picture", "--update-by", "id", key});
    // A --where that is not SQL makes the database's error message echo it.
    const Result where = run({"export", "Pictures", "picture", "--folder", path("out"), "--name",
                              "n", "--ext", "bin", "--where", "\x1b[5m"});
    // Control characters come out as \x and two hex digits, so the text stays readable and does
    // nothing to the terminal.
    EXPECT_TRUE(tables.out.contains(QStringLiteral("evil\\x1B]0;TITLE\\x07")))
        << tables.out.join(' ').toStdString();
    // The key's bytes are escaped one by one: U+009B is two bytes in UTF-8 and shows as \xC2\x9B.
    EXPECT_TRUE(update.err.startsWith(QStringLiteral("No row has the key \"k\\x1B[2J\\xC2\\x9B\"")))
        << update.err.toStdString();
    EXPECT_EQ(where.exitCode, 1);
    // None of the three outputs may hold a raw ESC, CSI or BEL character.
    for (const Result& result : {tables, update, where}) {
        const QString all = result.out.join('\n') + result.err;
        EXPECT_FALSE(all.contains(QChar(0x1b)) || all.contains(QChar(0x9b)) ||
                     all.contains(QChar(0x07)))
            << all.toStdString();
    }
}

TEST_F(CliTest, ARowWhoseFileCannotBeWrittenFailsAloneAndTheRunGoesOn) {
    // 300 characters make a name longer than the file system allows for a single part of a path.
    const std::string tooLong(300, 'n');
    db.exec("INSERT INTO Pictures VALUES (1, 'a', X'01'), (2, '" + tooLong +
            "', X'02'), (3, 'dir', X'03'), (4, 'b', X'04')");
    const QString out = path(QStringLiteral("out"));
    // Writing the third row's file then fails because a folder already stands at that name.
    QDir().mkpath(out + "/dir.bin");  // a folder at the third row's name
    const Result result = run(
        {"export", "Pictures", "picture", "--folder", out, "--name-from", "name", "--ext", "bin"});
    // Each failed row is named with its number and the system's reason, the other rows are still
    // written, and the run ends with exit 1.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, QStringList({out + "/a.bin", out + "/b.bin"}));
    EXPECT_EQ(result.err, "Row 2: File name too long: " + out + "/" +
                              QString::fromStdString(tooLong) +
                              ".bin\nRow 3: Is a directory: " + out +
                              "/dir.bin\nDone. 2 files written.\n2 rows could not be written to a "
                              "file.\n");
    // dir.bin is still the folder made above, and no file was left for the name that was too long.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"a.bin", "b.bin", "dir.bin"}));
}

// Core dumps hold the password: the program turns them off before it reads
// anything. The manifest is a FIFO, so the process waits to be looked at.
TEST_F(CliTest, CoreDumpsAreOff) {
    // verify blocks opening the FIFO until a writer appears, which keeps the process alive while
    // its limits are read.
    const QByteArray fifo = QFile::encodeName(path(QStringLiteral("wait.csv")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    QProcess cli;
    // Started with core dumps allowed, whatever this shell allows.
    cli.setChildProcessModifier([] {
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = core.rlim_max;
        ::setrlimit(RLIMIT_CORE, &core);
    });
    cli.start(QStringLiteral(QUORVALE_CLI), {QStringLiteral("verify"), QFile::decodeName(fifo)});
    ASSERT_TRUE(cli.waitForStarted());
    QString limit;
    QElapsedTimer waited;
    waited.start();
    // Polls /proc every ten milliseconds, for up to five seconds, until the soft limit reads 0.
    while (!limit.startsWith(QStringLiteral("0")) && waited.elapsed() < 5000) {
        QFile limits(QStringLiteral("/proc/%1/limits").arg(cli.processId()));
        if (limits.open(QIODevice::ReadOnly))
            for (const QByteArray& line : limits.readAll().split('\n'))
                if (line.startsWith("Max core file size"))
                    limit = QString::fromLatin1(line.mid(26)).simplified();
        QThread::msleep(10);
    }
    // Opening for writing lets verify's open return; closing at once hands it an empty manifest,
    // so it ends.
    const int writer = ::open(fifo.constData(), O_WRONLY);  // lets it end
    ::close(writer);
    cli.waitForFinished();
    // Both the soft and the hard limit must be 0, so the process cannot raise the soft one again.
    EXPECT_EQ(limit, QStringLiteral("0 0 bytes"));
}

TEST_F(CliTest, ImportStoresEachFilesNameOrItsPathBelowTheFolder) {
    const QString a = writeFile(QStringLiteral("tree/a.bin"), "a");
    writeFile(QStringLiteral("tree/sub/b.bin"), "b");
    // A file named by itself stores just its file name.
    Result listed = run({"import", "Pictures", "picture", "--store-name-in", "name", a});
    EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    // The path below the folder, whatever form the folder is given in.
    workingDirectory = root();
    for (const QString& form :
         {path(QStringLiteral("tree")), QStringLiteral("tree"), QStringLiteral("./tree/")}) {
        Result folder = run({"import", "Pictures", "picture", "--store-name-in", "name", "--folder",
                             form, "--ext", "bin"});
        EXPECT_EQ(folder.exitCode, 0) << folder.err.toStdString();
    }
    std::vector<std::optional<QByteArray>> names = db.column("Pictures", "name");
    // Row one is the file stored alone. The rest are sorted, so the test does not depend on the
    // order of the walk.
    std::sort(names.begin() + 1, names.end());
    // One a.bin comes from the single file, and one a.bin and one sub/b.bin come from each of the
    // three folder forms. The stored path is the same whichever form the folder was given in.
    EXPECT_EQ(names, (std::vector<std::optional<QByteArray>>{
                         QByteArray("a.bin"), QByteArray("a.bin"), QByteArray("a.bin"),
                         QByteArray("a.bin"), QByteArray("sub/b.bin"), QByteArray("sub/b.bin"),
                         QByteArray("sub/b.bin")}));
}

TEST_F(CliTest, ImportStoresEveryFileAndFailsWhenOneIsNotValid) {
    const QString a = writeFile(QStringLiteral("a.bin"), QByteArray(25000, 'a'));
    const QString b = writeFile(QStringLiteral("b.bin"), "bee");
    const QString empty = writeFile(QStringLiteral("empty.bin"), QByteArray());
    // a is listed twice and stored twice; the empty file is skipped and reported, but it does not
    // fail the run.
    Result ok = run({QStringLiteral("import"), QStringLiteral("Pictures"),
                     QStringLiteral("picture"), a, empty, b, a});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.out, (QStringList{a, b, a}));
    EXPECT_TRUE(ok.err.contains(QStringLiteral("Skipped, empty: ") + empty));
    EXPECT_TRUE(ok.err.contains(QStringLiteral("Done. 3 files stored, 1 empty file skipped.\n")))
        << ok.err.toStdString();
    EXPECT_EQ(db.column("Pictures", "picture"),
              (std::vector<std::optional<QByteArray>>{QByteArray(25000, 'a'), QByteArray("bee"),
                                                      QByteArray(25000, 'a')}));

    // Missing, a folder, a hidden file: none is a file to store.
    const QString hidden = writeFile(QStringLiteral(".hidden.bin"), "h");
    // A missing path, a folder, a hidden file and one good file.
    Result bad =
        run({QStringLiteral("import"), QStringLiteral("Pictures"), QStringLiteral("picture"),
             path(QStringLiteral("missing.bin")), root(), hidden, b});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, QStringList{b});  // the valid file is still stored
    EXPECT_EQ(bad.err, QStringLiteral("File does not appear to be valid: ") +
                           path(QStringLiteral("missing.bin")) +
                           QStringLiteral("\nFile does not appear to be valid: ") + root() +
                           QStringLiteral("\nFile does not appear to be valid: ") + hidden +
                           QStringLiteral("\nDone. 1 file stored.\n3 files not stored.\n"));
    // Three rows from the first run, plus b.
    EXPECT_EQ(db.column("Pictures", "picture").size(), 4u);

    // A text field refuses a binary file, and nothing goes in.
    Result text =
        run({QStringLiteral("import"), QStringLiteral("Notes"), QStringLiteral("body"), b});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_TRUE(db.column("Notes", "body").empty());
    // A file the database refuses for a reason of its own (here a NOT NULL
    // field the import leaves empty) fails the run as well.
    db.exec("CREATE TABLE Strict (picture longvarbinary, label text NOT NULL)");
    // The import sets only picture, so label stays null and the database refuses the row.
    const Result refused = run({"import", "Strict", "picture", b});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.endsWith("1 file not stored.\n")) << refused.err.toStdString();
}

// The three go in one batch, one transaction, which the second one fails:
// the batch is rolled back and its files go again one by one.
TEST_F(CliTest, AFileTheDatabaseRefusesInABatchCostsOnlyItself) {
    // The trigger aborts only an insert named bad.bin, with its own message.
    db.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON Pictures WHEN NEW.name = 'bad.bin' "
        "BEGIN SELECT RAISE(ABORT, 'no bad files'); END");
    QStringList files;
    for (const char* name : {"good1.bin", "bad.bin", "good2.bin"})
        files << writeFile(QString::fromLatin1(name), QByteArray(name));
    const Result result = run(
        QStringList{QStringLiteral("import"), QStringLiteral("Pictures"), QStringLiteral("picture"),
                    QStringLiteral("--store-name-in"), QStringLiteral("name")} +
        files);
    EXPECT_EQ(result.exitCode, 1);
    // The good files on either side are stored; the refused one is reported with the database's
    // message.
    EXPECT_EQ(result.out, (QStringList{files[0], files[2]}));
    EXPECT_TRUE(result.err.contains(files[1] + QStringLiteral(": ")) &&
                result.err.contains(QStringLiteral("no bad files")))
        << result.err.toStdString();
    EXPECT_EQ(
        db.column("Pictures", "name"),
        (std::vector<std::optional<QByteArray>>{QByteArray("good1.bin"), QByteArray("good2.bin")}));
}

TEST_F(CliTest, ImportWalksAFolderTreeIntoANameThatNeedsQuoting) {
    // x.TXT matches --ext txt whatever its case, skip.doc has another extension, and ~z.txt, which
    // starts with a tilde, is left out.
    writeFile(QStringLiteral("tree/x.TXT"), "top");
    writeFile(QStringLiteral("tree/skip.doc"), "no");
    writeFile(QStringLiteral("tree/sub/y.txt"), "deep");
    writeFile(QStringLiteral("tree/sub/~z.txt"), "never");
    // A link out of the tree, to a private file: never followed.
    const QString key = writeFile(QStringLiteral("id_key.txt"), "secret");
    // A symbolic link from inside the tree to a file outside it.
    ASSERT_TRUE(QFile::link(key, path(QStringLiteral("tree/holiday.txt"))));
    Result result =
        run({QStringLiteral("import"), QStringLiteral("odd ] name"), QStringLiteral("the data"),
             QStringLiteral("--folder"), path(QStringLiteral("tree")), QStringLiteral("--ext"),
             QStringLiteral("txt")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The link that was passed over is counted on one line, and it does not fail the run.
    EXPECT_EQ(result.err, QStringLiteral("1 link was not followed.\nDone. 2 files stored.\n"));
    // The files come out with the top folder's first and then the subfolder's.
    EXPECT_EQ(result.out, (QStringList{path(QStringLiteral("tree/x.TXT")),
                                       path(QStringLiteral("tree/sub/y.txt"))}));
    // The fixture's own SQL needs the names quoted; the command was given them bare.
    EXPECT_EQ(db.column("\"odd ] name\"", "\"the data\""),
              (std::vector<std::optional<QByteArray>>{QByteArray("top"), QByteArray("deep")}));
}

TEST_F(CliTest, ImportFolderStoresEveryNameAsItIsAndNamesEachFolderItCannotRead) {
    const QByteArray tree = QFile::encodeName(path(QStringLiteral("tree")));
    writeFile(QStringLiteral("tree/top.txt"), "top");
    // ?, * and [ in folder names, and a newline in a file name, are taken as they are and never as
    // patterns.
    writeFile(QStringLiteral("tree/what?/x/deep.txt"), "deep");
    writeFile(QStringLiteral("tree/st*r/s.txt"), "star");
    writeFile(QStringLiteral("tree/br[ck/b.txt"), "bracket");
    writeFile(QStringLiteral("tree/new\nline.txt"), "newline");
    writeFile(QStringLiteral("tree/gone/g.txt"), "gone");
    // A folder and a file whose names are no valid UTF-8.
    ASSERT_EQ(::mkdir(tree + "/caf\xe9", 0700), 0);
    const int fd = ::open(tree + "/caf\xe9/r\xe9sum\xe9.TXT", O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(::write(fd, "odd", 3), 3);
    ::close(fd);
    // One folder no one can list, beside files that are still stored.
    TooDeepChains chains;
    // chains.make gives the path under gone that the walk cannot read; the expected error below
    // names it with "File name too long".
    const QByteArray refused = chains.make(tree + "/gone");

    Result result =
        run({QStringLiteral("import"), QStringLiteral("Pictures"), QStringLiteral("picture"),
             QStringLiteral("--folder"), path(QStringLiteral("tree")), QStringLiteral("--ext"),
             QStringLiteral("txt")});
    // The paths are printed one a line, escaped where they must be.
    const QString shown = path(QStringLiteral("tree"));
    QStringList printed = result.out;
    printed.sort();
    // Printed paths escape a newline as \n and bytes that are no UTF-8 as \x and hex, while ?, *
    // and [ stay as they are.
    QStringList expected{shown + QStringLiteral("/top.txt"),
                         shown + QStringLiteral("/what?/x/deep.txt"),
                         shown + QStringLiteral("/st*r/s.txt"),
                         shown + QStringLiteral("/br[ck/b.txt"),
                         shown + QStringLiteral("/new\\nline.txt"),
                         shown + QStringLiteral("/gone/g.txt"),
                         shown + QStringLiteral("/caf\\xE9/r\\xE9sum\\xE9.TXT")};
    expected.sort();
    EXPECT_EQ(printed, expected);
    std::vector<QByteArray> values;
    // value_or("") turns a null into an empty value, so every row can be sorted and compared.
    for (const auto& value : db.column("Pictures", "picture")) values.push_back(value.value_or(""));
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<QByteArray>{"bracket", "deep", "gone", "newline", "odd", "star",
                                               "top"}));
    // The folder not read is named, and the run fails.
    EXPECT_EQ(result.exitCode, 1);
    // The unreadable folder is named with the system's reason, g.txt beside it in gone is still
    // stored, and the run exits 1.
    EXPECT_EQ(result.err, QStringLiteral("File name too long: ") + QString::fromUtf8(refused) +
                              QStringLiteral("\nDone. 7 files stored.\n1 folder could not be "
                                             "read; what they hold was not stored.\n"));
    TooDeepChains::removeTree(tree);  // names Qt cannot spell
}

TEST_F(CliTest, ATableNamedOnTheCommandLineIsFoundEvenWithSysInItsName) {
    db.exec("CREATE TABLE Systems (data longvarbinary)");
    db.exec("CREATE TABLE FileSystemBlobs (data longvarbinary)");
    const QString file = writeFile(QStringLiteral("a.bin"), "a");
    // Each of these names has "Sys" in it, and each is still found when it is named outright, both
    // for import and for fields.
    for (const char* table : {"Systems", "FileSystemBlobs"}) {
        const Result stored =
            run({QStringLiteral("import"), QString::fromUtf8(table), QStringLiteral("data"), file});
        EXPECT_EQ(stored.exitCode, 0) << table << ": " << stored.err.toStdString();
        EXPECT_EQ(db.column(table, "data").size(), 1u) << table;
        const Result fields = run({QStringLiteral("fields"), QString::fromUtf8(table)});
        EXPECT_EQ(fields.out, QStringList{QStringLiteral("data\timage")}) << table;
    }
    // The list of user tables keeps the windows' rule.
    EXPECT_FALSE(run({QStringLiteral("tables")}).out.contains(QStringLiteral("Systems")));

    // A "_" in the name is no wildcard: the table of that very name is meant.
    db.exec("CREATE TABLE axb (data longvarbinary)");
    // axb exists as well, so a LIKE-style match of a_b would also hit it.
    db.exec("CREATE TABLE a_b (data longvarbinary)");
    EXPECT_EQ(run({QStringLiteral("import"), QStringLiteral("a_b"), QStringLiteral("data"), file})
                  .exitCode,
              0);
    EXPECT_EQ(db.column("a_b", "data").size(), 1u);
    // axb got nothing, so the name was matched exactly.
    EXPECT_TRUE(db.column("axb", "data").empty());
}

TEST_F(CliTest, ThePasswordIsNeverTakenFromTheCommandLine) {
    Result option =
        run({QStringLiteral("tables"), QStringLiteral("--password"), QStringLiteral("secret")});
    // The option is unknown, so the parse fails with exit 2 before anything runs, and nothing
    // reaches standard output.
    EXPECT_EQ(option.exitCode, 2);
    EXPECT_TRUE(option.err.contains(QStringLiteral("Unknown option 'password'")));
    EXPECT_TRUE(option.out.isEmpty());
    // A stray positional word is also refused with exit 2, so a password typed there is never
    // used.
    Result positional = run({QStringLiteral("tables"), QStringLiteral("secret")});
    EXPECT_EQ(positional.exitCode, 2);
    EXPECT_TRUE(positional.out.isEmpty());
}

// The window's saved password: without a keyring (here) the settings file's,
// only for the login the file holds.
TEST_F(CliTest, UseSavedPasswordTakesTheFilesPasswordOfTheSameLogin) {
    const QStringList tables{QStringLiteral("tables"), QStringLiteral("--user"),
                             QStringLiteral("sa"), QStringLiteral("--use-saved-password")};
    // Nothing is saved yet. The message names the user, the server localhost that run adds and
    // port 1433, which no option set here.
    const Result none = run(tables);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, QStringLiteral("quorvale-cli: No password is saved for user \"sa\" on "
                                       "server \"localhost\", port 1433.\n"));
    platform::saveSetting(platform::setting::MSServer, QStringLiteral("localhost"));
    platform::saveSetting(platform::setting::MSPort, QStringLiteral("1433"));
    platform::saveSetting(platform::setting::MSUser, QStringLiteral("sa"));
    platform::saveSetting(platform::setting::MSPassword, QStringLiteral("pw"));
    EXPECT_EQ(run(tables).exitCode, 0);
    // Another port is another login, so the saved password is not used.
    EXPECT_EQ(
        run(QStringList(tables) << QStringLiteral("--port") << QStringLiteral("1500")).exitCode, 1);
    // The runs leave the saved password as it was.
    EXPECT_EQ(platform::getSetting(platform::setting::MSPassword), QStringLiteral("pw"));
}

// Under tests/fixtures/with-keyring.sh: the keyring's entry of the same login.
class CliKeyringTest : public CliTest {};

TEST_F(CliKeyringTest, UseSavedPasswordTakesTheKeyringEntryOfTheSameLogin) {
    clearKeyring();
    // The test stops unless the password went into the keyring.
    ASSERT_EQ(platform::storePassword(
                  {QStringLiteral("localhost"), QStringLiteral("1433"), QStringLiteral("sa")},
                  QStringLiteral("pw"), platform::settingsFilePath()),
              platform::PasswordHome::Keyring);
    const QStringList tables{QStringLiteral("tables"), QStringLiteral("--use-saved-password")};
    EXPECT_EQ(run(QStringList(tables) << QStringLiteral("--user") << QStringLiteral("sa")).exitCode,
              0);
    // Another user on the same server and port has no entry.
    const Result other =
        run(QStringList(tables) << QStringLiteral("--user") << QStringLiteral("reader"));
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_TRUE(other.err.contains(QStringLiteral("No password is saved for user \"reader\"")));
}

TEST_F(CliTest, UsageErrorsAndHelp) {
    // No command at all is a usage error.
    EXPECT_EQ(run({}, false).exitCode, 2);
    // The reason and where to read more, not the whole help.
    const struct {
        QStringList arguments;
        const char* err;
    } cases[] = {
        {{"shred"}, "quorvale-cli: unknown command 'shred'.\nTry 'quorvale-cli --help'.\n"},
        {{"tables"}, "quorvale-cli: --server is required.\nTry 'quorvale-cli tables --help'.\n"},
        {{"fields", "T", "--server", "s"},
         "quorvale-cli: --database is required.\nTry 'quorvale-cli fields --help'.\n"},
        {{"export", "Pictures", "--server", "s", "--database", "d"},
         "quorvale-cli: 'export' takes TABLE and FIELD.\nTry 'quorvale-cli export --help'.\n"},
        // An option given without its value names what it needs.
        {{"import", "T", "F", "a.bin", "--manifest", "", "--server", "s", "--database", "d"},
         "quorvale-cli: --manifest needs a FILE.\nTry 'quorvale-cli import --help'.\n"},
        {{"import", "T", "F", "a.bin", "--update-by", "", "--server", "s", "--database", "d"},
         "quorvale-cli: --update-by needs a FIELD.\nTry 'quorvale-cli import --help'.\n"},
        {{"export", "T", "F", "--order-by", "", "--server", "s", "--database", "d"},
         "quorvale-cli: --order-by needs a FIELD.\nTry 'quorvale-cli export --help'.\n"},
    };
    for (const auto& c : cases) {
        const Result result = run(c.arguments, false);
        EXPECT_EQ(result.exitCode, 2) << c.err;
        EXPECT_EQ(result.err, QString::fromLatin1(c.err));
    }
    // Too few positional arguments, even with a login, exit 2.
    EXPECT_EQ(run({QStringLiteral("export"), QStringLiteral("Pictures")}).exitCode, 2);
    EXPECT_EQ(run({QStringLiteral("import"), QStringLiteral("Pictures"), QStringLiteral("picture")})
                  .exitCode,
              2);
    // A missing option is a command line not understood; a missing folder is not.
    EXPECT_EQ(run({QStringLiteral("export"), QStringLiteral("Pictures"), QStringLiteral("picture"),
                   QStringLiteral("--name"), QStringLiteral("n"), QStringLiteral("--ext"),
                   QStringLiteral("x")})
                  .exitCode,
              2);
    // With a folder but without --ext, export also stops with exit 2.
    EXPECT_EQ(
        run({QStringLiteral("export"), QStringLiteral("Pictures"), QStringLiteral("picture"),
             QStringLiteral("--name"), QStringLiteral("n"), QStringLiteral("--folder"), root()})
            .exitCode,
        2);
    // --help-all explains; it never runs the command.
    const Result all =
        run({QStringLiteral("tables"), QStringLiteral("--help-all"), QStringLiteral("--database"),
             QStringLiteral("/nonexistent-folder/deeper/x.db")},
            false);
    // Exit 0 even though the database path cannot exist shows that nothing was opened.
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_TRUE(all.out.join(QLatin1Char('\n')).contains(QStringLiteral("--database")));
    // The commands that print paths say how they are escaped.
    for (const char* command : {"export", "import"}) {
        // Both commands that print paths describe the escaping in their help.
        const Result help = run({QString::fromUtf8(command), QStringLiteral("--help")}, false);
        EXPECT_TRUE(
            help.out.join(QLatin1Char('\n'))
                .contains(QStringLiteral("a backslash is written as \\\\, a newline as \\n")))
            << command;
    }
    // Each command's help exits 0 and lists the login option --database.
    for (const char* command : {"tables", "fields", "export", "import"}) {
        const Result help = run({QString::fromUtf8(command), QStringLiteral("--help")}, false);
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_TRUE(help.out.join(QLatin1Char('\n')).contains(QStringLiteral("--database")))
            << command;
    }
    // A database that cannot be opened fails with the driver's words.
    Result broken =
        run({QStringLiteral("tables"), QStringLiteral("--server"), QStringLiteral("localhost"),
             QStringLiteral("--database"), QStringLiteral("/nonexistent-folder/deeper/x.db")},
            false);
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_TRUE(broken.err.contains(QStringLiteral("quorvale-cli: ")));
}

}  // namespace
