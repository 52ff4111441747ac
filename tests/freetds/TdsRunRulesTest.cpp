// What an upload's rules leave in the table and tell the user when the
// server fails at the worst moment: each case on a server of its own, with
// its faults counted from its start (tds_faults.py).
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QTreeWidget>
#include <thread>

#include "core/odbc/FreeTdsPrivateConf.h"
#include "core/odbc/OdbcError.h"
#include "core/odbc/Statement.h"
#include "core/platform/StopToken.h"
#include "core/transfer/ExportBlobField.h"
#include "core/transfer/ImportBlobFile.h"
#include "core/transfer/ResilientImport.h"
#include "fixtures/DriverStandIn.h"
#include "fixtures/FillLogin.h"
#include "fixtures/RecordingProgress.h"
#include "fixtures/TransferControls.h"
#include "freetds/CliRun.h"
#include "freetds/TdsTest.h"
#include "gui/LoginWindow.h"
#include "gui/TransferWindow.h"

namespace {

using Values = std::vector<std::optional<QByteArray>>;
const catalogue::TableRef kDocs{QStringLiteral("dbo"), QStringLiteral("Docs")};

class TdsRunRulesTest : public TdsTest {
protected:
    // A server of the case's own, with `faults`, a login "dropbox" and Docs.
    TdsServer& start(const QString& faults = QString()) {
        QStringList arguments{QStringLiteral("--login"), QStringLiteral("dropbox:box")};
        if (!faults.isEmpty()) arguments << QStringLiteral("--faults") << faults;
        window.reset();
        on = std::make_unique<TdsServer>(TdsServer::Mode::Normal, TdsServer::kPassword, QString(),
                                         arguments);
        EXPECT_TRUE(on->startError().isEmpty()) << on->startError().toStdString();
        owner(
            "CREATE TABLE Docs (id int IDENTITY(1,1) PRIMARY KEY, name nvarchar(200) NULL, "
            "data varbinary(max) NULL)");
        return *on;
    }
    void owner(const std::string& sql) {
        odbc::Connection connection(catalogue::connectionStringFor(on->login()));
        odbc::Statement statement(connection);
        statement.execute(sql);
        statement.finishResults();
    }
    CliRun cli(QStringList arguments, TdsServer* to = nullptr) {
        const catalogue::LoginFields login = (to ? to : on.get())->login();
        arguments << QStringLiteral("--server") << login.server << QStringLiteral("--port")
                  << login.port << QStringLiteral("--user") << login.user
                  << QStringLiteral("--database") << login.database;
        return runCli(arguments, {{QStringLiteral("QUORVALE_PASSWORD"), login.password}});
    }
    static QStringList import(const QStringList& files, const QStringList& options = {}) {
        return QStringList{QStringLiteral("import"), QStringLiteral("Docs"),
                           QStringLiteral("data")} +
               options + files;
    }
    Values docs() { return on->values(kDocs, QStringLiteral("data")); }
    // Files `prefix`1.bin ... of `size` + i bytes; their contents in `contents`.
    QStringList files(int count, qsizetype size, const QString& prefix, Values& contents) {
        QStringList paths;
        for (int i = 1; i <= count; ++i) {
            contents.push_back(pattern(size + i, i));
            paths << writeFile(prefix + QStringLiteral("%1.bin").arg(i), *contents.back());
        }
        return paths;
    }
    // Rows of Docs named `prefix`1 ... holding 0x00, for updates by name.
    void rowsNamed(int count, const QString& prefix) {
        for (int i = 1; i <= count; ++i)
            owner(QStringLiteral("INSERT INTO Docs (name, data) VALUES (N'%1%2', 0x00)")
                      .arg(prefix)
                      .arg(i)
                      .toStdString());
    }
    // The transfer window logged in as `user`, Docs and "data" picked, the
    // files listed.
    gui::TransferWindow& windowWith(const QStringList& files, const QString& user,
                                    const QString& password) {
        catalogue::LoginFields login = on->login();
        login.user = user;
        login.password = password;
        window = std::make_unique<gui::LoginWindow>(dialogs, shell);
        FillLogin(*window, login);
        window->onNextClicked();
        gui::TransferWindow& form = window->transferWindow();
        for (QListWidget* list : {uploadOf(form).tableList, uploadOf(form).fieldList})
            for (QListWidgetItem* item :
                 list->findItems(QStringLiteral("(Docs|data)"), Qt::MatchRegularExpression))
                list->setCurrentItem(item);
        for (const QString& file : files)
            (new QTreeWidgetItem(uploadOf(form).fileList))->setText(0, file);
        return form;
    }

    std::unique_ptr<TdsServer> on;
    std::unique_ptr<gui::LoginWindow> window;
};

// A COMMIT answered with a fail-over's transient error may have been done, a
// COMMIT lost before it was done was not: the key decides, and every file
// is in the table, and in the manifest, once. A transient error in a batch
// sends each of its files again, each counted.
TEST_F(TdsRunRulesTest, AFaultAtTheCommitNeitherStoresAFileTwiceNorLosesIt) {
    const struct {
        const char* faults;
        bool batched;
        bool update;
        const char* triedAgain;
    } cases[] = {
        {"transient-at-commit@2:40613", false, false, "0 files after a transient error, 1 login"},
        {"transient-at-commit@2:40197", false, true, "0 files after a transient error, 1 login"},
        {"transient-at-commit@1:40501", true, false, "0 files after a transient error, 1 login"},
        {"transient-at-commit@1:40613", true, true, "0 files after a transient error, 1 login"},
        {"drop-before-commit@2", false, false, "0 files after a transient error, 1 login"},
        {"drop-before-commit@1", true, false, "0 files after a transient error, 1 login"},
        {"drop-before-commit@1", true, true, "0 files after a transient error, 1 login"},
        {"transient@2:49918", true, false, "3 files after a transient error, 0 logins"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults + std::string(c.batched ? " batched" : " alone") +
                     (c.update ? " update" : " insert"));
        start(QString::fromLatin1(c.faults));
        const QString prefix = QStringLiteral("c%1_").arg(++number);
        if (c.update) rowsNamed(3, prefix);
        Values contents;
        const QStringList paths = files(3, c.batched ? 100 : 270000, prefix, contents);
        const QString manifest = path(prefix + QStringLiteral("m.csv"));
        QStringList options{QStringLiteral("--manifest"), manifest};
        if (c.update) options << QStringLiteral("--update-by") << QStringLiteral("name");
        const CliRun run = cli(import(paths, options));
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, paths);
        EXPECT_EQ(docs(), contents);
        EXPECT_TRUE(readFile(manifest).value_or("").endsWith("#end,3\n"));
        EXPECT_TRUE(run.err.endsWith(QStringLiteral("Tried again: %1 after a lost connection.\n")
                                         .arg(QString::fromLatin1(c.triedAgain))))
            << run.err.toStdString();
    }
}

// A stop that comes once a batch is sent and before its COMMIT keeps none
// of it. The run's connection is not told of the stop, so no driver call
// notices it first: as when it comes after the last of them.
TEST_F(TdsRunRulesTest, AStopBeforeABatchsCommitKeepsNoneOfIt) {
    start();
    Values contents;
    const QStringList paths = files(3, 100, QStringLiteral("s"), contents);
    platform::StopToken stop;
    const transfer::ResilientImport::Connect connect = [this] {
        return std::make_unique<odbc::Connection>(catalogue::connectionStringFor(on->login()));
    };
    transfer::ResilientImport run(connect, connect(), {kDocs, QStringLiteral("data"), {}, &stop},
                                  nullptr);
    // The stop comes as the batch's confirmations are read.
    const DriverStandIn fetch([&](const DriverStandIn::Real& real) {
        stop.requestStop();
        return real();
    });
    RecordingProgress progress;
    QStringList told;
    const transfer::ResilientImport::FileDone done =
        [&](const QByteArray& path, transfer::StoreOutcome, std::exception_ptr error) {
            told << QFileInfo(QFile::decodeName(path)).fileName() + (error ? " failed" : " done");
        };
    for (int i = 0; i < 3; ++i) run.add(QFile::encodeName(paths[i]), i + 1, progress, done);
    run.flush(progress, done);
    EXPECT_EQ(told, QStringList{QStringLiteral("s1.bin failed")});
    EXPECT_TRUE(docs().empty());
}

// An update counts only the rows it changed, stored without the
// confirmation or in a batch; a batch that meets a key without a row is
// rolled back on its own session, its files then sent alone (the run logs
// in once).
TEST_F(TdsRunRulesTest, AnUpdateOfAKeyWithoutARowIsNotCountedUpdated) {
    for (const bool unconfirmed : {true, false}) {
        SCOPED_TRACE(unconfirmed);
        start();
        rowsNamed(1, QStringLiteral("u"));
        const QStringList paths = {writeFile(QStringLiteral("u1.bin"), "one"),
                                   writeFile(QStringLiteral("u2.bin"), "two")};
        QStringList options{QStringLiteral("--update-by"), QStringLiteral("name")};
        if (unconfirmed) options << QStringLiteral("--unconfirmed");
        const std::size_t logins = on->records(QStringLiteral("login")).size();
        const CliRun run = cli(import(paths, options));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, paths.mid(0, 1));
        EXPECT_TRUE(run.err.contains(
            QStringLiteral("Done. 1 file updated.\n1 updated, 1 with no matching row, 0 matching "
                           "several rows.\n")))
            << run.err.toStdString();
        EXPECT_EQ(docs(), Values{QByteArray("one")});
        EXPECT_EQ(on->records(QStringLiteral("login")).size(), logins + 1);
    }
}

// A trigger's error ends the server's transaction with the file: the next
// file must not run outside one, where its INSERT would be kept at once
// even though its stored bytes are then found wrong and rolled back.
TEST_F(TdsRunRulesTest, AFileAfterARefusedOneIsStillRolledBackWhole) {
    for (const qsizetype size : {100, 270000}) {
        SCOPED_TRACE(size);
        start();
        owner("CREATE TABLE Audit (bytes int PRIMARY KEY)");
        owner("INSERT INTO Audit (bytes) VALUES (" + std::to_string(size + 1) + ")");
        owner(
            "CREATE TRIGGER audit_docs ON dbo.Docs AFTER INSERT AS "
            "INSERT INTO Audit (bytes) SELECT DATALENGTH(data) FROM inserted");
        const std::string storage = on->storageOf(kDocs);
        on->execSqlite("CREATE TRIGGER cut AFTER INSERT ON \"" + storage +
                       "\" WHEN length(new.c3) = " + std::to_string(size + 2) + " BEGIN UPDATE \"" +
                       storage + "\" SET c3 = zeroblob(1) WHERE rowid = new.rowid; END");
        Values contents;
        const QStringList paths = files(3, size, QStringLiteral("t%1_").arg(size), contents);
        const CliRun run = cli(import(paths));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, paths.mid(2));
        EXPECT_TRUE(run.err.contains(QStringLiteral("Violation of PRIMARY KEY")))
            << run.err.toStdString();
        EXPECT_EQ(docs(), Values{contents[2]});
    }
}

// The third lost connection is logged in again, the fourth ends the run and
// nothing is tried after it; an empty file is skipped, not counted stored,
// also in a batch that nothing breaks.
TEST_F(TdsRunRulesTest, ARunLogsInAgainThreeTimesAndNoMore) {
    const struct {
        int drops;
        const char* ends;
    } cases[] = {
        {0, "Done. 1 file stored, 1 empty file skipped.\n"},
        {3,
         "Done. 1 file stored, 1 empty file skipped.\nTried again: 0 files after a transient "
         "error, 3 logins after a lost connection.\n"},
        {4,
         "logging in again\nquorvale-cli: The connection was lost 4 times; the run stops "
         "here.\n0 files were stored before it.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drops);
        QStringList faults;
        for (int i = 1; i <= c.drops; ++i) faults << QStringLiteral("drop@%1").arg(i);
        start(faults.join(u','));
        const QString manifest = path(QStringLiteral("m%1.csv").arg(c.drops));
        const CliRun run = cli(import(
            {writeFile(QStringLiteral("a.bin"), "a"), writeFile(QStringLiteral("e.bin"), "")},
            {QStringLiteral("--manifest"), manifest}));
        const bool broken = c.drops > 3;
        EXPECT_EQ(run.exitCode, broken ? 1 : 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith(QString::fromLatin1(c.ends))) << run.err.toStdString();
        EXPECT_EQ(docs().size(), broken ? 0u : 1u);
        EXPECT_TRUE(readFile(manifest).value_or("").endsWith(broken ? "#end,0\n" : "#end,1\n"));
    }
}

// A file tried five times, and a login tried five times, is given up. The
// pauses between the tries take 15 s: the two runs share them, and the run
// that finds FreeTDS by its path leaves them out.
TEST_F(TdsRunRulesTest, AFileAndALoginAreTriedFiveTimesAndNoMore) {
    if (!qEnvironmentVariable("ODBCSYSINI").endsWith(QStringLiteral("odbc-freetds")))
        GTEST_SKIP() << "once is enough";
    QStringList statements;
    QStringList logins;
    for (int i = 1; i <= 5; ++i) {
        statements << QStringLiteral("transient@%1:49918").arg(i);
        logins << QStringLiteral("login-transient@%1:40613").arg(i);
    }
    TdsServer& first = start(statements.join(u','));
    TdsServer second(TdsServer::Mode::Normal, TdsServer::kPassword, QString(),
                     {QStringLiteral("--faults"), logins.join(u',')});
    const QStringList file = {writeFile(QStringLiteral("a.bin"), "a")};
    CliRun loginRun;
    std::thread other([&] { loginRun = cli(import(file), &second); });
    const CliRun fileRun = cli(import(file), &first);
    other.join();
    EXPECT_EQ(fileRun.exitCode, 1);
    EXPECT_TRUE(fileRun.err.contains(QStringLiteral("(5 of 5)\n")) &&
                !fileRun.err.contains(QStringLiteral("6 of")))
        << fileRun.err.toStdString();
    EXPECT_TRUE(docs().empty());
    EXPECT_EQ(loginRun.exitCode, 1) << loginRun.err.toStdString();
    EXPECT_TRUE(loginRun.err.contains(QStringLiteral("(5 of 5)\n")) &&
                !loginRun.err.contains(QStringLiteral("6 of")))
        << loginRun.err.toStdString();
}

// A file that grows between the length the program took and its read is
// not stored cut: alone or in a batch it is refused, the others stored.
TEST_F(TdsRunRulesTest, AFileThatGrowsAsItIsReadIsNotStoredCut) {
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched);
        start();
        Values contents;
        const QStringList paths =
            files(3, 100, batched ? QStringLiteral("b") : QStringLiteral("a"), contents);
        int grown = 0;
        SystemStandIn::afterFstat = [&](int fd) {
            char name[4096] = {};
            const ssize_t n =
                readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), name,
                         sizeof name - 1);
            if (n <= 0 || QString::fromLocal8Bit(name, n) != paths[2] || ++grown > 50) return;
            const int file = ::open(name, O_WRONLY | O_APPEND | O_CLOEXEC);
            EXPECT_EQ(::write(file, "+", 1), 1);
            ::close(file);
        };
        gui::TransferWindow& form = windowWith(paths, TdsServer::kUser, TdsServer::kPassword);
        dialogs.checkAnswers = {batched};  // "Don't show this again" at the first file
        uploadOf(form)->onUploadClicked();
        SystemStandIn::afterFstat = nullptr;
        EXPECT_GT(grown, 0);
        EXPECT_EQ(docs(), (Values{contents[0], contents[1]}));
        ASSERT_FALSE(dialogs.reports.empty());
        EXPECT_EQ(dialogs.reports.back().details, paths[2]);
    }
}

// Told that the database would not confirm a batch, the window asks; a Yes
// sends the batch's files again in their order, a No reports them not
// stored.
TEST_F(TdsRunRulesTest, TheWindowSendsARefusedBatchAgainInOrderOrReportsIt) {
    for (const int answer : {gui::Dialogs::Yes, gui::Dialogs::No}) {
        SCOPED_TRACE(answer);
        start();
        owner("GRANT INSERT, SELECT ON dbo.Docs TO dropbox");
        Values contents;
        const QStringList paths = files(4, 100, QStringLiteral("w%1_").arg(answer), contents);
        gui::TransferWindow& form =
            windowWith(paths, QStringLiteral("dropbox"), QStringLiteral("box"));
        // Once the first file is stored, the login may no longer read Docs.
        dialogs.onShow = [&](const ScriptedDialogs::Shown& shown) {
            if (shown.text == QStringLiteral("File Stored"))
                owner("REVOKE SELECT ON dbo.Docs FROM dropbox");
        };
        dialogs.checkAnswers = {true};
        dialogs.messageAnswers = {answer};
        uploadOf(form)->onUploadClicked();
        dialogs.onShow = nullptr;
        ASSERT_FALSE(dialogs.reports.empty());
        if (answer == gui::Dialogs::Yes) {
            EXPECT_EQ(docs(), contents);
            EXPECT_EQ(dialogs.reports.back().details, QString());
        } else {
            EXPECT_EQ(docs(), Values{contents[0]});
            EXPECT_EQ(dialogs.reports.back().details, paths.mid(1).join(u'\r'));
        }
    }
}

// A large value goes in and out by its key in pieces; a text key with a
// quote or letters beyond Latin-1 finds its row all the same.
TEST_F(TdsRunRulesTest, ALargeValuesTextKeyIsQuotedInEveryPiece) {
    start();
    owner("CREATE TABLE Scans (name nvarchar(100) PRIMARY KEY, data varbinary(max))");
    const catalogue::TableRef scans{QStringLiteral("dbo"), QStringLiteral("Scans")};
    transfer::ImportOptions in;
    in.largeValues = {10000, 8040};
    in.storeNameIn = QStringLiteral("name");
    const QStringList names = {QStringLiteral("O'Brien.bin"), QStringLiteral("Łódź ✓.bin")};
    RecordingProgress progress;
    {
        odbc::Connection connection(catalogue::connectionStringFor(on->login()));
        transfer::ImportRun run(connection, scans, QStringLiteral("data"),
                                transfer::FieldCheck::Check, in);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(run.put(QFile::encodeName(writeFile(names[i], pattern(30000, i))), progress),
                      transfer::StoreOutcome::Stored);
    }
    EXPECT_EQ(on->values(scans, QStringLiteral("data")),
              (Values{pattern(30000, 0), pattern(30000, 1)}));
    const QString out = path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    transfer::ExportOptions options;
    options.largeValues = in.largeValues;
    odbc::Connection connection(catalogue::connectionStringFor(on->login()));
    const transfer::ExportResult result = transfer::exportBlobField(
        {.connection = connection,
         .table = scans,
         .field = QStringLiteral("data"),
         .folder = out,
         .extension = QStringLiteral("bin"),
         .name = [] { return std::optional<QString>(QStringLiteral("v")); },
         .options = options});
    EXPECT_EQ(result.outcome, transfer::ExportOutcome::Done);
    EXPECT_TRUE(sameBytes(readFile(out + QStringLiteral("/v1.bin")), pattern(30000, 0)));
    EXPECT_TRUE(sameBytes(readFile(out + QStringLiteral("/v2.bin")), pattern(30000, 1)));
}

// FreeTDS reads a configuration line of at most 255 bytes, its end of line
// among them.
TEST(FreeTdsConfLineTest, ALineOfTheLongestLengthIsWrittenAndOneByteMoreRefused) {
    // "\thost = " and "\n" take 9 bytes.
    EXPECT_EQ(odbc::confLine("host", std::string(246, 'h'), "The server name").size(), 255u);
    EXPECT_THROW(odbc::confLine("host", std::string(247, 'h'), "The server name"), odbc::OdbcError);
}

}  // namespace
