// What a real SQL Server refuses or adds, met through quorvale-cli and the
// real FreeTDS driver: tables with triggers, a login that may add rows but
// not read them, and the options that put the user's SQL or names in the
// statements. The tables are made with T-SQL, as any client would make them.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>

#include "core/odbc/OdbcError.h"
#include "core/odbc/Statement.h"
#include "core/platform/Settings.h"
#include "core/transfer/ImportBlobFile.h"
#include "fixtures/FillLogin.h"
#include "fixtures/RecordingProgress.h"
#include "fixtures/TransferControls.h"
#include "freetds/CliRun.h"
#include "freetds/TdsTest.h"
#include "freetds/TestCertificates.h"
#include "gui/ConnectionOptionsPanel.h"
#include "gui/LoginWindow.h"
#include "gui/TransferWindow.h"

namespace {

const catalogue::TableRef kDocs{QStringLiteral("dbo"), QStringLiteral("Docs")};
const catalogue::TableRef kAudit{QStringLiteral("dbo"), QStringLiteral("Audit")};

// quorvale-cli against a server started with `serverArguments`.
class TdsCliTest : public TdsTest {
protected:
    explicit TdsCliTest(const QStringList& serverArguments)
        : TdsTest(TdsServer::Mode::Normal, QString(), serverArguments) {}

    // T-SQL sent by the owner, each statement kept at once.
    void owner(const std::string& sql) {
        auto connection = connect();
        odbc::Statement statement(*connection);
        statement.execute(sql);
        statement.finishResults();
    }

    CliRun cli(QStringList arguments, const QString& user = TdsServer::kUser,
               const QString& password = TdsServer::kPassword) {
        const catalogue::LoginFields login = server.login();
        arguments << QStringLiteral("--server") << login.server << QStringLiteral("--port")
                  << login.port << QStringLiteral("--user") << user << QStringLiteral("--database")
                  << login.database;
        return runCli(arguments, {{QStringLiteral("QUORVALE_PASSWORD"), password}});
    }

    // Three files in a folder "in": a.bin, b.bin and sub/c.bin.
    QString threeFiles() {
        writeFile(QStringLiteral("in/a.bin"), pattern(30000, 1));
        writeFile(QStringLiteral("in/b.bin"), "b");
        writeFile(QStringLiteral("in/sub/c.bin"), pattern(10240, 3));
        return path(QStringLiteral("in"));
    }
    QStringList importFolder(const QString& folder) {
        return {QStringLiteral("import"),
                QStringLiteral("Docs"),
                QStringLiteral("data"),
                QStringLiteral("--folder"),
                folder,
                QStringLiteral("--ext"),
                QStringLiteral("bin")};
    }
    std::vector<std::optional<QByteArray>> docs(const char* column) {
        return server.values(kDocs, QString::fromLatin1(column));
    }
    // The transfer window after logging in with `login`, with Docs and its
    // field "data" picked in both panels' lists.
    gui::TransferWindow& windowOn(const catalogue::LoginFields& login) {
        loginWindow = std::make_unique<gui::LoginWindow>(dialogs, shell);
        FillLogin(*loginWindow, login);
        loginWindow->onNextClicked();
        gui::TransferWindow& form = loginWindow->transferWindow();
        const auto pick = [](QListWidget* list, const QString& text) {
            const auto found = list->findItems(text, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << text.toStdString();
            list->setCurrentItem(found.first());
        };
        for (QListWidget* tables : {uploadOf(form).tableList, downloadOf(form).tableList})
            pick(tables, QStringLiteral("Docs"));
        for (QListWidget* fields : {uploadOf(form).fieldList, downloadOf(form).fieldList})
            pick(fields, QStringLiteral("data"));
        return form;
    }
    std::unique_ptr<gui::LoginWindow> loginWindow;

    void createDocs() {
        owner(
            "CREATE TABLE Docs (id int IDENTITY(1,1) PRIMARY KEY, name nvarchar(200) NULL, "
            "data varbinary(max) NULL)");
    }
};

class TdsServerRulesTest : public TdsCliTest {
protected:
    // A second login, "dropbox", with no rights until the owner grants some.
    TdsServerRulesTest() : TdsCliTest({QStringLiteral("--login"), QStringLiteral("dropbox:box")}) {}

    void SetUp() override {
        TdsCliTest::SetUp();
        createDocs();
        owner("CREATE TABLE Audit (doc int, bytes int)");
    }
};

TEST_F(TdsServerRulesTest, ATableWithAnAuditTriggerTakesEveryFileOnceAndTheirNames) {
    owner(
        "CREATE TRIGGER audit_docs ON dbo.Docs AFTER INSERT, UPDATE AS "
        "INSERT INTO Audit (doc, bytes) SELECT id, DATALENGTH(data) FROM inserted");
    // What the server refuses: a bare OUTPUT on a table with a trigger.
    try {
        owner("INSERT INTO Docs (data) OUTPUT DATALENGTH(inserted.data) VALUES (0x01)");
        ADD_FAILURE() << "the server took OUTPUT without INTO on a table with a trigger";
    } catch (const odbc::OdbcError& error) {
        EXPECT_TRUE(error.hasNativeCode(334)) << error.what();
    }

    const CliRun stored =
        cli(importFolder(threeFiles()) +
            QStringList{QStringLiteral("--store-name-in"), QStringLiteral("name")});
    EXPECT_EQ(stored.exitCode, 0) << stored.err.toStdString();
    EXPECT_EQ(stored.out.size(), 3);
    EXPECT_EQ(docs("data"), (std::vector<std::optional<QByteArray>>{
                                pattern(30000, 1), QByteArray("b"), pattern(10240, 3)}));
    // With a folder, the path below it.
    EXPECT_EQ(docs("name"),
              (std::vector<std::optional<QByteArray>>{QByteArray("a.bin"), QByteArray("b.bin"),
                                                      QByteArray("sub/c.bin")}));
    EXPECT_EQ(server.values(kAudit, QStringLiteral("bytes")),
              (std::vector<std::optional<QByteArray>>{QByteArray("30000"), QByteArray("1"),
                                                      QByteArray("10240")}));
    // The new row's key comes back with its length, before the commit.
    {
        auto connection = connect();
        transfer::ImportRun run(*connection, kDocs, QStringLiteral("data"));
        RecordingProgress progress;
        ASSERT_TRUE(run.store(QFile::encodeName(path(QStringLiteral("in/b.bin"))), progress));
        EXPECT_EQ(run.lastStoredKey(), "4");
    }

    // The round trip: the file named 2 replaces the value of row 2, once;
    // a key no row has changes nothing.
    writeFile(QStringLiteral("2.bin"), "two");
    writeFile(QStringLiteral("9.bin"), "nine");
    const CliRun updated =
        cli({QStringLiteral("import"), QStringLiteral("Docs"), QStringLiteral("data"),
             QStringLiteral("--update-by"), QStringLiteral("id"), path(QStringLiteral("2.bin")),
             path(QStringLiteral("9.bin"))});
    EXPECT_EQ(updated.exitCode, 1);
    EXPECT_EQ(updated.out, QStringList{path(QStringLiteral("2.bin"))});
    EXPECT_TRUE(updated.err.contains(
        QStringLiteral("1 updated, 1 with no matching row, 0 matching several rows.")))
        << updated.err.toStdString();
    EXPECT_EQ(docs("data")[1], QByteArray("two"));
    EXPECT_EQ(docs("data").size(), 4u);
    EXPECT_EQ(server.values(kAudit, QStringLiteral("bytes")).size(), 5u);
}

TEST_F(TdsServerRulesTest, ATriggerThatRefusesStoresNothingAndTheUserReadsItsWords) {
    owner("INSERT INTO Docs (name, data) VALUES (N'1', 0x01)");
    owner(
        "CREATE TRIGGER guard ON dbo.Docs AFTER INSERT, UPDATE AS "
        "THROW 50000, 'Docs are closed.', 1");
    writeFile(QStringLiteral("1.bin"), "new");
    const QStringList add = {QStringLiteral("import"), QStringLiteral("Docs"),
                             QStringLiteral("data"), path(QStringLiteral("1.bin"))};
    for (const QStringList& command :
         {add, add + QStringList{QStringLiteral("--update-by"), QStringLiteral("id")}}) {
        const CliRun refused = cli(command);
        EXPECT_EQ(refused.exitCode, 1) << command.join(' ').toStdString();
        EXPECT_TRUE(refused.out.isEmpty()) << refused.out.join(' ').toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("Docs are closed.")))
            << refused.err.toStdString();
    }
    EXPECT_EQ(docs("data"), (std::vector<std::optional<QByteArray>>{QByteArray("\x01")}));
}

// The three small files go in one batch, which the second one's name fails
// (four characters, six byte-pairs): the batch is rolled back and sent again
// one by one.
TEST_F(TdsServerRulesTest, AFileTheServerRefusesInABatchCostsOnlyItself) {
    owner("CREATE TABLE Short (name nvarchar(5) NULL, data varbinary(max) NULL)");
    QStringList files;
    for (const char* name : {"a.bin", "😀😀.b", "c.bin"})
        files << writeFile(QString::fromUtf8(name), QByteArray(name));
    const CliRun run =
        cli(QStringList{QStringLiteral("import"), QStringLiteral("Short"), QStringLiteral("data"),
                        QStringLiteral("--store-name-in"), QStringLiteral("name")} +
            files);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, (QStringList{files[0], files[2]}));
    EXPECT_TRUE(run.err.contains(files[1] + QStringLiteral(": ")) && run.err.contains("truncated"))
        << run.err.toStdString();
    EXPECT_EQ(
        server.values({QStringLiteral("dbo"), QStringLiteral("Short")}, QStringLiteral("data")),
        (std::vector<std::optional<QByteArray>>{QByteArray("a.bin"), QByteArray("c.bin")}));
    const auto rpcs = server.records(QStringLiteral("rpc"));
    EXPECT_TRUE(std::any_of(rpcs.begin(), rpcs.end(), [](const QJsonObject& rpc) {
        return QJsonDocument(rpc).toJson().contains("@stored3");
    }));
}

TEST_F(TdsServerRulesTest, ALoginThatMayNotReadBackStoresOnlyWhenToldToAndSaysSo) {
    owner("GRANT INSERT ON dbo.Docs TO dropbox");
    const QString folder = threeFiles();
    const CliRun refused =
        cli(importFolder(folder), QStringLiteral("dropbox"), QStringLiteral("box"));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.out.isEmpty());
    for (const char* words :
         {"The login may add rows but not read them back",
          "The SELECT permission was denied on the object 'Docs'", "add --unconfirmed"})
        EXPECT_TRUE(refused.err.contains(QString::fromLatin1(words))) << refused.err.toStdString();
    EXPECT_TRUE(docs("data").empty());

    const CliRun unconfirmed =
        cli(importFolder(folder) + QStringList{QStringLiteral("--unconfirmed")},
            QStringLiteral("dropbox"), QStringLiteral("box"));
    EXPECT_EQ(unconfirmed.exitCode, 0) << unconfirmed.err.toStdString();
    EXPECT_EQ(unconfirmed.out.size(), 3);
    EXPECT_EQ(unconfirmed.err, QStringLiteral("Done. 3 files stored.\n3 files were stored without "
                                              "the database's confirmation.\n"));
    EXPECT_EQ(docs("data").size(), 3u);
}

// Once its "File Stored" boxes are quieted, the window sends small files a
// batch to a request, and still tells of each in its place: a file that
// cannot be read after the files listed before it.
TEST_F(TdsServerRulesTest, TheWindowSendsSmallFilesInBatchesAndTellsOfEachInItsPlace) {
    gui::TransferWindow& form = windowOn(server.login());
    QStringList files;
    std::vector<std::optional<QByteArray>> contents;
    for (int i = 1; i <= 6; ++i) {
        files << writeFile(QStringLiteral("f%1.bin").arg(i), pattern(100, i));
        contents.push_back(pattern(100, i));
    }
    const QString missing = path(QStringLiteral("missing.bin"));
    files.insert(3, missing);
    for (const QString& file : files)
        (new QTreeWidgetItem(uploadOf(form).fileList))->setText(0, file);
    dialogs.checkAnswers = {true};  // "Don't show this again" at the first file
    const size_t requestsBefore = server.records(QStringLiteral("rpc")).size();
    uploadOf(form)->onUploadClicked();

    EXPECT_EQ(docs("data"), contents);
    // The first file alone, then the two before the missing one and the
    // three after it.
    EXPECT_EQ(server.records(QStringLiteral("rpc")).size() - requestsBefore, 3u);
    const QStringList messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 3) << messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(messages[0], QStringLiteral("File Stored"));
    EXPECT_TRUE(messages[1].endsWith(missing)) << messages[1].toStdString();
    EXPECT_TRUE(messages[2].contains(QStringLiteral("6 files stored")))
        << messages[2].toStdString();
}

// The window lists the fields of a table the login may only add to, and asks
// once, before the first file, whether to store without the confirmation.
TEST_F(TdsServerRulesTest, TheWindowAsksOnceBeforeStoringWithoutTheConfirmation) {
    owner("GRANT INSERT ON dbo.Docs TO dropbox");
    catalogue::LoginFields login = server.login();
    login.user = QStringLiteral("dropbox");
    login.password = QStringLiteral("box");
    gui::TransferWindow& form = windowOn(login);
    for (const char* name : {"a.bin", "b.bin"})
        (new QTreeWidgetItem(uploadOf(form).fileList))
            ->setText(0, writeFile(QString::fromLatin1(name), QByteArray(name)));
    dialogs.messageAnswers = {gui::Dialogs::No};
    uploadOf(form)->onUploadClicked();
    EXPECT_TRUE(docs("data").empty());

    dialogs.messageAnswers = {gui::Dialogs::Yes};
    uploadOf(form)->onUploadClicked();
    EXPECT_EQ(docs("data"),
              (std::vector<std::optional<QByteArray>>{QByteArray("a.bin"), QByteArray("b.bin")}));
    int questions = 0;
    for (const QString& message : dialogs.messages())
        questions += message.endsWith(QStringLiteral(
            "Store the files without the database's confirmation of what it stored?"));
    EXPECT_EQ(questions, 2);  // once for each upload
    EXPECT_TRUE(dialogs.messages().last().contains(
        QStringLiteral("2 files stored without the database's confirmation.")))
        << dialogs.messages().last().toStdString();
}

// The command line looks its table up and describes the field in one
// request; a field that is no blob, or that the table lacks, still stores
// nothing and says why in the server's or the program's own words.
TEST_F(TdsServerRulesTest, TheCliLooksTheTableAndFieldUpInOneRequest) {
    const QString file = writeFile(QStringLiteral("a.bin"), "a");
    const struct {
        const char* field;
        int exitCode;
        const char* said;
    } cases[] = {{"data", 0, "Done. 1 file stored."},
                 {"name", 1, "Selected field does not appear to be a blob."},
                 {"nope", 1, "Invalid column name 'nope'."}};
    for (const auto& c : cases) {
        const size_t before = server.records().size();
        const CliRun run = cli(
            {QStringLiteral("import"), QStringLiteral("Docs"), QString::fromLatin1(c.field), file});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.field;
        EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.said))) << run.err.toStdString();
        if (c.exitCode != 0) continue;
        QStringList requests;
        const auto all = server.records();
        for (size_t i = before; i < all.size(); ++i)
            requests << all[i].value(QStringLiteral("proc")).toString() +
                            all[i].value(QStringLiteral("sql")).toString();
        // One request holds both the lookup and the description.
        const QStringList lookups = requests.filter(QStringLiteral("sp_tables"));
        EXPECT_EQ(lookups.size(), 1) << requests.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(requests.filter(QStringLiteral("1=0")), lookups);
    }
    EXPECT_EQ(docs("data"), (std::vector<std::optional<QByteArray>>{QByteArray("a")}));
}

// Updates by key go in one request together; one whose key no row holds,
// or several rows, changes nothing and the others are stored all the same.
TEST_F(TdsServerRulesTest, UpdatesByKeyInOneBatchEachMeetTheirOwnRows) {
    owner(
        "INSERT INTO Docs (name, data) VALUES (N'one', 0x00), (N'twice', 0x00), "
        "(N'twice', 0x00), (N'last', 0x00)");
    const QStringList files = {
        writeFile(QStringLiteral("one.bin"), "1"), writeFile(QStringLiteral("none.bin"), "n"),
        writeFile(QStringLiteral("twice.bin"), "2"), writeFile(QStringLiteral("last.bin"), "L")};
    const CliRun run =
        cli(QStringList{QStringLiteral("import"), QStringLiteral("Docs"), QStringLiteral("data"),
                        QStringLiteral("--update-by"), QStringLiteral("name")} +
            files);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("No row has the key \"none\"")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Several rows have the key \"twice\"")));
    EXPECT_TRUE(run.err.contains(
        QStringLiteral("2 updated, 1 with no matching row, 1 matching several rows.")));
    EXPECT_EQ(docs("data"),
              (std::vector<std::optional<QByteArray>>{QByteArray("1"), QByteArray(1, '\0'),
                                                      QByteArray(1, '\0'), QByteArray("L")}));
}

// Names and keys go to the server as N'...' literals, whole: a character
// outside code page 1252 is not turned into "?", one beyond U+FFFF mangles
// nothing. Each name is stored, updated by, the key of a value in chunks and
// picked by the user's condition.
TEST_F(TdsServerRulesTest, NamesBeyondCodePage1252AndTheBasicPlaneReachTheServerWhole) {
    owner("CREATE TABLE Names (name nvarchar(40) PRIMARY KEY, data varbinary(max))");
    const catalogue::TableRef table{QStringLiteral("dbo"), QStringLiteral("Names")};
    const QStringList import = {QStringLiteral("import"), QStringLiteral("Names"),
                                QStringLiteral("data")};
    const QStringList names = {QStringLiteral("üЖ😀"), QStringLiteral("Urlaub 🏖"),
                               QStringLiteral("𠀀 photo 😀")};
    QList<QByteArray> expected;
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        SCOPED_TRACE(name.toStdString());
        expected << (name + ".bin").toUtf8() << (name + ".dat").toUtf8();
        const QString file = writeFile(name + QStringLiteral(".bin"), "a");
        const CliRun stored = cli(
            import + QStringList{file, QStringLiteral("--store-name-in"), QStringLiteral("name")});
        EXPECT_EQ(stored.out, QStringList{file}) << stored.err.toStdString();
        const QString update = writeFile(name + QStringLiteral(".bin.bin"), pattern(99, i));
        const CliRun updated = cli(
            import + QStringList{update, QStringLiteral("--update-by"), QStringLiteral("name")});
        EXPECT_EQ(updated.out, QStringList{update}) << updated.err.toStdString();

        transfer::ImportOptions options;
        options.largeValues = {10000, 8040};
        options.storeNameIn = QStringLiteral("name");
        RecordingProgress progress;
        const auto connection = connect();
        transfer::ImportRun run(*connection, table, QStringLiteral("data"),
                                transfer::FieldCheck::Check, options);
        const QString large = writeFile(name + QStringLiteral(".dat"), pattern(30000, i));
        EXPECT_EQ(run.put(QFile::encodeName(large), progress), transfer::StoreOutcome::Stored);

        const QString out = path(QStringLiteral("out%1").arg(i));
        ASSERT_TRUE(QDir().mkpath(out));
        const CliRun exported = cli(
            {QStringLiteral("export"), QStringLiteral("Names"), QStringLiteral("data"),
             QStringLiteral("--folder"), out, QStringLiteral("--name-from"), QStringLiteral("name"),
             QStringLiteral("--ext"), QStringLiteral("x"), QStringLiteral("--where"),
             QStringLiteral("name IN (N'%1.bin', N'%1.dat')").arg(name)});
        EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
        EXPECT_TRUE(sameBytes(readFile(out + u'/' + name + ".bin.x"), pattern(99, i)));
        EXPECT_TRUE(sameBytes(readFile(out + u'/' + name + ".dat.x"), pattern(30000, i)));
    }
    QList<QByteArray> stored;
    for (const auto& value : server.values(table, QStringLiteral("name")))
        stored << value.value_or("NULL");
    EXPECT_EQ(stored, expected);

    // Prepared text too; the literal's type counts it in byte-pairs.
    const auto connection = connect();
    odbc::Statement literal(*connection);
    literal.prepare("SELECT N'𠀀😀'");
    literal.executePrepared();
    ASSERT_TRUE(literal.fetch());
    EXPECT_EQ(literal.text(0), "𠀀😀");
}

// A login that may not add rows is told so, not that it cannot read back.
TEST_F(TdsServerRulesTest, ALoginThatMayNotAddRowsIsToldJustThat) {
    const CliRun refused = cli({QStringLiteral("import"), QStringLiteral("Docs"),
                                QStringLiteral("data"), writeFile(QStringLiteral("a.bin"), "a")},
                               QStringLiteral("dropbox"), QStringLiteral("box"));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("The INSERT permission was denied")))
        << refused.err.toStdString();
    EXPECT_FALSE(refused.err.contains(QStringLiteral("not read them back")));
}

// A table name two schemas share names no table: the user says which.
TEST_F(TdsServerRulesTest, ANameInTwoSchemasIsRefusedUntilTheSchemaIsGiven) {
    for (const char* schema : {"dbo", "sales"})
        server.createTable({QString::fromLatin1(schema), QStringLiteral("Pictures")},
                           {{QStringLiteral("data"), QStringLiteral("varbinary(max)")}});
    const CliRun both = cli({QStringLiteral("fields"), QStringLiteral("Pictures")});
    EXPECT_EQ(both.exitCode, 1);
    EXPECT_TRUE(both.err.contains(
        QStringLiteral("Several tables are named \"Pictures\": name one as schema.table.")))
        << both.err.toStdString();
    const CliRun one = cli({QStringLiteral("fields"), QStringLiteral("sales.Pictures")});
    EXPECT_EQ(one.exitCode, 0) << one.err.toStdString();
    EXPECT_EQ(one.out, QStringList{QStringLiteral("data\tvarbinary(max)")});
}

// An answer is read to its end: an error that follows the rows fails the
// statement, as one before them would.
TEST_F(TdsServerRulesTest, AnErrorAfterTheRowsFailsTheStatement) {
    auto connection = connect();
    odbc::Statement statement(*connection);
    statement.execute("SELECT 7; THROW 50000, 'Too late.', 1");
    ASSERT_TRUE(statement.nextResultWithColumns());
    ASSERT_TRUE(statement.fetch());
    EXPECT_EQ(statement.text(0), "7");
    EXPECT_THROW(statement.finishResults(), odbc::OdbcError);
}

TEST_F(TdsServerRulesTest, AnExportPicksAndOrdersTheRowsByTheUsersSql) {
    for (const char* row : {"(N'cat', 0x01)", "(N'dog', 0x02)", "(N'Cow', 0x03)", "(N'cab', 0x04)"})
        owner(std::string("INSERT INTO Docs (name, data) VALUES ") + row);
    const QString out = path(QStringLiteral("out"));
    QDir().mkpath(out);
    const CliRun exported =
        cli({QStringLiteral("export"), QStringLiteral("Docs"), QStringLiteral("data"),
             QStringLiteral("--folder"), out, QStringLiteral("--name-from"), QStringLiteral("name"),
             QStringLiteral("--ext"), QStringLiteral("bin"), QStringLiteral("--where"),
             QStringLiteral("name LIKE 'c%' AND id <> 1"), QStringLiteral("--order-by"),
             QStringLiteral("name")});
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    // The server's collation ignores letter case, in LIKE and in the order.
    EXPECT_EQ(exported.out, QStringList({out + "/cab.bin", out + "/Cow.bin"}));
    EXPECT_EQ(readFile(out + "/Cow.bin"), QByteArray("\x03"));
}

// A server shared with other work: the third statement is chosen as a
// deadlock victim, the connection drops before the sixth and after the
// ninth COMMIT was done.
class TdsFaultsTest : public TdsCliTest {
protected:
    explicit TdsFaultsTest(
        const QString& faults = QStringLiteral("deadlock@3,drop@6,drop-at-commit@9"))
        : TdsCliTest({QStringLiteral("--faults"), faults}) {}

    // Twelve files; their contents in order. Files 3, 8 and 9 are too large
    // for a batch: quorvale-cli sends [1 2] 3 [4 5 6 7] 8 9 [10 11 12], so
    // the deadlock meets file 3 alone, the drop comes inside the second
    // batch and the lost COMMIT is the last batch's.
    std::vector<std::optional<QByteArray>> twelveFiles(QStringList& paths) {
        std::vector<std::optional<QByteArray>> contents;
        for (int i = 1; i <= 12; ++i) {
            contents.push_back(pattern(i == 3 || i == 8 || i == 9 ? 270000 + i : 3000 + i, i));
            paths << writeFile(QStringLiteral("f%1.bin").arg(i, 2, 10, QLatin1Char('0')),
                               *contents.back());
        }
        return contents;
    }

    // quorvale-cli's import of `files` into Docs, which stores each of them.
    CliRun importIntoDocs(const QStringList& files) {
        CliRun run = cli(
            QStringList{QStringLiteral("import"), QStringLiteral("Docs"), QStringLiteral("data")} +
            files);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, files);
        return run;
    }

    // `count` files named `prefix`1.bin, ... of `base` + i bytes.
    std::vector<std::optional<QByteArray>> numberedFiles(int count, qsizetype base,
                                                         const QString& prefix,
                                                         QStringList& paths) {
        std::vector<std::optional<QByteArray>> contents;
        for (int i = 1; i <= count; ++i) {
            contents.push_back(pattern(base + i, i));
            paths << writeFile(prefix + QStringLiteral("%1.bin").arg(i), *contents.back());
        }
        return contents;
    }
};

TEST_F(TdsFaultsTest, AnImportIsRetriedResumedAndSettledByTheNewRowsKey) {
    createDocs();
    QStringList files;
    const auto contents = twelveFiles(files);
    const CliRun run = importIntoDocs(files);
    // Every file once, byte for byte, in order: the last three were found
    // by their keys.
    EXPECT_EQ(docs("data"), contents);
    for (const char* line :
         {"deadlock, trying file 3 again (2 of 5)\n", "the connection was lost, logging in again\n",
          "Tried again: 1 file after a transient error, 2 logins after a lost "
          "connection.\n"})
        EXPECT_TRUE(run.err.contains(QString::fromLatin1(line))) << run.err.toStdString();
    // The lost COMMIT was settled by looking up each file of its batch.
    EXPECT_EQ(server.batches().filter(QStringLiteral("HASHBYTES")).size(), 3);
}

// An identity that counts down hands out negative keys; the lost COMMIT is
// settled by them all the same, and no key is given twice.
TEST_F(TdsFaultsTest, ALostCommitIsSettledByANegativeIdentityKey) {
    owner(
        "CREATE TABLE Docs (id int IDENTITY(-1,-1) PRIMARY KEY, name nvarchar(200) NULL, "
        "data varbinary(max) NULL)");
    QStringList files;
    auto contents = twelveFiles(files);
    importIntoDocs(files);
    auto stored = docs("data");
    std::sort(stored.begin(), stored.end());
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(stored, contents);
    QSet<QByteArray> keys;
    for (const auto& key : docs("id")) keys.insert(key.value_or("NULL"));
    EXPECT_EQ(keys.size(), 12);
    EXPECT_TRUE(keys.contains("-1") && keys.contains("-12"));
}

// The deadlock comes inside a batch: it is rolled back whole, and its files
// go again one by one.
class TdsBatchDeadlockTest : public TdsFaultsTest {
protected:
    TdsBatchDeadlockTest() : TdsFaultsTest(QStringLiteral("deadlock@2")) {}
};

TEST_F(TdsBatchDeadlockTest, SendsTheBatchsFilesAgainOneByOne) {
    createDocs();
    QStringList files;
    const auto contents = numberedFiles(3, 100, QStringLiteral("s"), files);
    const CliRun run = importIntoDocs(files);
    EXPECT_EQ(docs("data"), contents);
    EXPECT_TRUE(run.err.contains(
        QStringLiteral("deadlock in a batch of 3 files, sending them one by one\n")))
        << run.err.toStdString();
}

TEST_F(TdsFaultsTest, TheWindowsUploadGoesOnTooAndItsBarSaysWhatHappened) {
    createDocs();
    QStringList files;
    const auto contents = twelveFiles(files);
    gui::TransferWindow& form = windowOn(server.login());
    for (const QString& file : files)
        (new QTreeWidgetItem(uploadOf(form).fileList))->setText(0, file);
    // What the bar says while the run goes on.
    QSet<QString> shown;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { shown.insert(progressBarOf(form)->format()); });
    watch.start(5);
    uploadOf(form)->onUploadClicked();
    EXPECT_EQ(docs("data"), contents);
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString& text) {
        return text.contains(QStringLiteral("deadlock, trying file 3 again (2 of 5)"));
    })) << QStringList(shown.begin(), shown.end()).join(QLatin1Char('|')).toStdString();
}

TEST_F(TdsFaultsTest, AnUpdateByKeyIsSentAgainWhateverBecameOfItsCommit) {
    createDocs();
    server.execSqlite(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
        "12) INSERT INTO " +
        server.storageOf(kDocs) + " (c1, c2, c3) SELECT i, printf('f%02d', i), x'00' FROM n");
    // The updates go in the same batches: the last batch's lost COMMIT sends
    // its three updates again.
    QStringList files;
    const auto contents = twelveFiles(files);
    const CliRun run =
        cli(QStringList{QStringLiteral("import"), QStringLiteral("Docs"), QStringLiteral("data"),
                        QStringLiteral("--update-by"), QStringLiteral("name")} +
            files);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, files);
    EXPECT_EQ(docs("data"), contents);
}

TEST_F(TdsFaultsTest, WithoutAKeyALostCommitIsNamedAndNeverSentTwice) {
    owner("CREATE TABLE Plain (data varbinary(max) NULL)");
    QStringList files;
    const auto contents = twelveFiles(files);
    const CliRun run =
        cli(QStringList{QStringLiteral("import"), QStringLiteral("Plain"), QStringLiteral("data")} +
            files);
    EXPECT_EQ(run.exitCode, 1);
    // The lost COMMIT was the last batch's: each of its files is named.
    EXPECT_EQ(run.out, files.mid(0, 9));
    for (int i = 9; i < 12; ++i)
        EXPECT_TRUE(run.err.contains(files[i] + QStringLiteral(": The connection was lost while "
                                                               "the file's commit was on its way")))
            << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("3 files may or may not be stored")));
    // That COMMIT was done: each file is there once.
    EXPECT_EQ(
        server.values({QStringLiteral("dbo"), QStringLiteral("Plain")}, QStringLiteral("data")),
        contents);
}

// The row found by the key after the last batch's COMMIT was lost holds other bytes
// of the same length (a trigger's): the file is named, never counted stored.
TEST_F(TdsFaultsTest, ARowFoundByItsKeyWithOtherBytesLeavesTheFileUncertain) {
    createDocs();
    const std::string storage = server.storageOf(kDocs);
    server.execSqlite("CREATE TRIGGER blank AFTER INSERT ON \"" + storage +
                      "\" WHEN length(new.c3) = 3010 BEGIN UPDATE \"" + storage +
                      "\" SET c3 = zeroblob(3010) WHERE rowid = new.rowid; END");
    QStringList files;
    twelveFiles(files);
    const CliRun run =
        cli(QStringList{QStringLiteral("import"), QStringLiteral("Docs"), QStringLiteral("data")} +
            files);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(run.out.contains(files[9]));
    EXPECT_TRUE(run.err.contains(QStringLiteral("may or may not be stored (named above)")))
        << run.err.toStdString();
}

// A connection lost again and again: the fourth loss ends the run.
class TdsDropsTest : public TdsCliTest {
protected:
    TdsDropsTest()
        : TdsCliTest({QStringLiteral("--faults"), QStringLiteral("drop@1,drop@2,drop@3,drop@4")}) {}
};

TEST_F(TdsDropsTest, TheFourthLostConnectionEndsTheRun) {
    createDocs();
    const CliRun run = cli({QStringLiteral("import"), QStringLiteral("Docs"),
                            QStringLiteral("data"), writeFile(QStringLiteral("a.bin"), "a")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(
        run.err.contains(QStringLiteral("The connection was lost 4 times; the run stops here.")))
        << run.err.toStdString();
    EXPECT_TRUE(docs("data").empty());
}

class TdsLoginFaultTest : public TdsCliTest {
protected:
    TdsLoginFaultTest()
        : TdsCliTest({QStringLiteral("--faults"), QStringLiteral("login-transient@1:40613")}) {}
};

TEST_F(TdsLoginFaultTest, ATransientLoginErrorIsTriedAgain) {
    server.createTable(kDocs, {{QStringLiteral("data"), QStringLiteral("varbinary(max)")}});
    const QString file = writeFile(QStringLiteral("a.bin"), "a");
    const CliRun run =
        cli({QStringLiteral("import"), QStringLiteral("Docs"), QStringLiteral("data"), file});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QStringLiteral("transient error 40613 at login, logging in again (2 of "
                                      "5)\nDone. 1 file stored.\n"));
    EXPECT_EQ(docs("data"), (std::vector<std::optional<QByteArray>>{QByteArray("a")}));
}

// A download whose connection drops after its 50th row.
class TdsRowsDropTest : public TdsCliTest {
protected:
    TdsRowsDropTest()
        : TdsCliTest({QStringLiteral("--faults"), QStringLiteral("drop-in-rows@50")}) {}

    // 200 rows, id 1 to 200, the value "value <id>", and the folder "out".
    void make200() {
        server.createTable(kDocs, {{QStringLiteral("id"), QStringLiteral("int")},
                                   {QStringLiteral("data"), QStringLiteral("varbinary(max)")}});
        server.execSqlite(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i "
            "< 200) INSERT INTO " +
            server.storageOf(kDocs) + " (c1, c2) SELECT i, CAST('value ' || i AS BLOB) FROM n");
        out = path(QStringLiteral("out"));
        QDir().mkpath(out);
    }
    // The export's result.
    CliRun export200(const QStringList& options) {
        make200();
        return cli(QStringList{QStringLiteral("export"), QStringLiteral("Docs"),
                               QStringLiteral("data"), QStringLiteral("--folder"), out,
                               QStringLiteral("--name"), QStringLiteral("v"),
                               QStringLiteral("--ext"), QStringLiteral("bin")} +
                   options);
    }
    QString out;
};

TEST_F(TdsRowsDropTest, ADownloadInTheOrderOfAKeyGoesOnAfterALostConnection) {
    const CliRun run = export200({QStringLiteral("--order-by"), QStringLiteral("id")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.size(), 200);
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 200);
    for (int i : {1, 50, 51, 200})
        EXPECT_EQ(readFile(out + QStringLiteral("/v%1.bin").arg(i)),
                  "value " + QByteArray::number(i));
    EXPECT_TRUE(run.err.startsWith(QStringLiteral(
        "the connection was lost after row 50, logging in again and going on from the next row\n")))
        << run.err.toStdString();
}

TEST_F(TdsRowsDropTest, TheWindowsDownloadInAKeysOrderGoesOnToo) {
    make200();
    platform::saveSetting(platform::setting::DownloadOrderBy, QStringLiteral("id"));
    gui::TransferWindow& form = windowOn(server.login());
    downloadOf(form).folderEdit->setText(out);
    downloadOf(form).extensionEdit->setText(QStringLiteral("bin"));
    dialogs.inputAnswers = {QStringLiteral("v")};
    downloadOf(form)->onDownloadClicked();
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 200);
    EXPECT_EQ(readFile(out + QStringLiteral("/v200.bin")), QByteArray("value 200"));
    EXPECT_TRUE(dialogs.messages().value(0).startsWith(QStringLiteral("Done.\r200 files written")))
        << dialogs.messages().join(' ').toStdString();
}

TEST_F(TdsRowsDropTest, AnOrderThatDoesNotTellTheRowsApartIsNotResumed) {
    // Ten rows share each value of the order field: going on after "5"
    // would skip nine rows.
    server.createTable(kDocs, {{QStringLiteral("grp"), QStringLiteral("int")},
                               {QStringLiteral("data"), QStringLiteral("varbinary(max)")}});
    server.execSqlite(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
        "200) INSERT INTO " +
        server.storageOf(kDocs) + " (c1, c2) SELECT i / 10, CAST(i AS BLOB) FROM n");
    out = path(QStringLiteral("out"));
    QDir().mkpath(out);
    const CliRun run =
        cli({QStringLiteral("export"), QStringLiteral("Docs"), QStringLiteral("data"),
             QStringLiteral("--folder"), out, QStringLiteral("--name"), QStringLiteral("v"),
             QStringLiteral("--ext"), QStringLiteral("bin"), QStringLiteral("--order-by"),
             QStringLiteral("grp")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.size(), 50);
    EXPECT_TRUE(run.err.contains(QStringLiteral("the rows after it cannot be found again by grp")))
        << run.err.toStdString();
}

TEST_F(TdsRowsDropTest, AnUnorderedDownloadKeepsEveryWholeFileAndSaysHowToGoOn) {
    const CliRun run = export200({});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.size(), 50);
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 50);
    EXPECT_EQ(readFile(out + QStringLiteral("/v50.bin")), QByteArray("value 50"));
    EXPECT_TRUE(run.err.contains(QStringLiteral(
        "50 files were written whole before the connection was lost.\nTo go on where it stopped, "
        "export again ordered by a key (--order-by KEY)")))
        << run.err.toStdString();
}

// Five drops, after the 10th, 20th, ... 50th row the server sends.
class TdsRowsDropsTest : public TdsCliTest {
protected:
    TdsRowsDropsTest()
        : TdsCliTest({QStringLiteral("--faults"),
                      QStringLiteral("drop-in-rows@10,drop-in-rows@20,drop-in-rows@30,"
                                     "drop-in-rows@40,drop-in-rows@50")}) {}

    // 100 rows; grp is NULL in the first 15 (which come first in its order).
    void make100() {
        server.createTable(kDocs, {{QStringLiteral("id"), QStringLiteral("int")},
                                   {QStringLiteral("grp"), QStringLiteral("int")},
                                   {QStringLiteral("data"), QStringLiteral("varbinary(max)")}});
        server.execSqlite(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
            "i < 100) INSERT INTO " +
            server.storageOf(kDocs) +
            " (c1, c2, c3) SELECT i, IIF(i > 15, i, NULL), CAST(i AS BLOB) FROM n");
    }
};

TEST_F(TdsRowsDropsTest, ADownloadThatCannotGoOnSaysWhyAndHow) {
    make100();
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("grp"),
         QStringLiteral("The connection was lost after row 10, whose grp is NULL, and the rows "
                        "after a NULL grp cannot be found again: the download stops here.\n10 "
                        "files were written whole before it.\nTo go on, export again ordered by "
                        "a key, a field that holds another value in each row and never NULL "
                        "(--order-by KEY).\n")},
        {QStringLiteral("id"),
         QStringLiteral("The connection was lost 4 times; the run stops here.\n40 files were "
                        "written whole before it.\nTo go on, export the rows left with --where "
                        "\"[id] > N'40'\", and another --prefix so that their files do not "
                        "replace these.\n")},
    };
    for (const auto& [order, said] : cases) {
        const QString out = path(order);
        QDir().mkpath(out);
        const CliRun run = cli(
            {QStringLiteral("export"), QStringLiteral("Docs"), QStringLiteral("data"),
             QStringLiteral("--folder"), out, QStringLiteral("--name"), QStringLiteral("v"),
             QStringLiteral("--ext"), QStringLiteral("bin"), QStringLiteral("--order-by"), order});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.endsWith(QStringLiteral("quorvale-cli: ") + said))
            << run.err.toStdString();
    }
}

TEST_F(TdsRowsDropsTest, TheWindowSaysSoToo) {
    make100();
    platform::saveSetting(platform::setting::DownloadOrderBy, QStringLiteral("id"));
    gui::TransferWindow& form = windowOn(server.login());
    downloadOf(form).folderEdit->setText(path(QString()));
    downloadOf(form).extensionEdit->setText(QStringLiteral("bin"));
    dialogs.inputAnswers = {QStringLiteral("v")};
    downloadOf(form)->onDownloadClicked();
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral(
                  "The connection was lost 4 times; the run stops here.\r40 files written whole "
                  "before it.\rTo go on, download the rows left with \"Only rows where...\" set "
                  "to [id] > N'40', and another file name prefix so that their files do not "
                  "replace these.")});
}

// A server presenting a certificate for 127.0.0.1 issued by the test authority.
class TdsCertificateTest : public TdsCliTest {
protected:
    TdsCertificateTest() : TdsCliTest(presenting(QStringLiteral("good"))) {}
};

TEST_F(TdsCertificateTest, TheCliChecksTheCertificateAgainstTheAuthorityItIsGiven) {
    const QString ca = testCertificate(QStringLiteral("ca.pem"));
    const auto tables = [&](QStringList options) {
        return cli(QStringList{QStringLiteral("tables")} + options);
    };
    const CliRun checked = tables({"--encrypt", "mandatory", "--ca-file", ca});
    EXPECT_EQ(checked.exitCode, 0) << checked.err.toStdString();
    EXPECT_EQ(checked.err, QString());  // encrypted and verified: nothing to say
    EXPECT_EQ(server.records(QStringLiteral("login")).back()[QStringLiteral("encryption")],
              QStringLiteral("all"));
    // Mandatory checks against the system's list unless told otherwise.
    for (const QStringList& options :
         {QStringList{"--encrypt", "mandatory"},
          QStringList{"--ca-file", testCertificate(QStringLiteral("other-ca.pem"))}}) {
        const CliRun refused = tables(options);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_TRUE(refused.err.contains(QStringLiteral("not issued by an authority")))
            << refused.err.toStdString();
    }
    const CliRun unchecked = tables({"--encrypt", "mandatory", "--no-certificate-check"});
    EXPECT_EQ(unchecked.exitCode, 0) << unchecked.err.toStdString();
    EXPECT_EQ(unchecked.err, QStringLiteral("quorvale-cli: The connection is encrypted but the "
                                            "server was not verified.\n"));
    for (const QStringList& wrong :
         {QStringList{"--encrypt", "yes"}, QStringList{"--auth", "token"},
          QStringList{"--ca-file", ca, "--no-certificate-check"},
          QStringList{"--encrypt", "off", "--ca-file", ca}, QStringList{"--auth", "ntlm"}}) {
        const CliRun refused = tables(wrong);
        EXPECT_EQ(refused.exitCode, 2) << wrong.join(u' ').toStdString();
    }
}

TEST_F(TdsCertificateTest, TheLoginWindowSaysWhatTheConnectionLeftUnprotected) {
    gui::LoginWindow form(dialogs, shell);
    FillLogin(form, server.login());
    const OptionsControls options(form);
    options.encryptionBox->setCurrentText(QStringLiteral("Mandatory"));
    options.certificateCheck->setChecked(false);
    form.onTestConnectionClicked();
    EXPECT_EQ(dialogs.messages().back(), QStringLiteral("Connection successful."));
    EXPECT_FALSE(options.protectionNote->isHidden());
    EXPECT_EQ(options.protectionNote->text(),
              QStringLiteral("The connection is encrypted but the server was not verified."));
    // Every note fits on its line beside the title.
    for (const auto encryption : {catalogue::Encryption::Optional, catalogue::Encryption::Off,
                                  catalogue::Encryption::Mandatory})
        for (const bool checked : {false, true})
            EXPECT_LE(QFontMetrics(options.protectionNote->font())
                          .horizontalAdvance(catalogue::protectionNote({encryption, checked})),
                      options.protectionNote->width());
    // Checked against the test authority: nothing left to say.
    options.certificateCheck->setChecked(true);
    EXPECT_TRUE(options.protectionNote->isHidden());
    options.fileAuthority->setChecked(true);
    options.authorityEdit->setText(testCertificate(QStringLiteral("ca.pem")));
    form.onTestConnectionClicked();
    EXPECT_EQ(dialogs.messages().back(), QStringLiteral("Connection successful."));
    EXPECT_TRUE(options.protectionNote->isHidden());
    // Against the system's list the certificate is refused, in plain words.
    options.systemAuthorities->setChecked(true);
    form.onTestConnectionClicked();
    EXPECT_TRUE(dialogs.messages().back().startsWith(
        QStringLiteral("Could not connect. Please check with your administrator.\r\rThe "
                       "server's certificate was not issued by an authority in the system's "
                       "list")))
        << dialogs.messages().back().toStdString();
}

}  // namespace
