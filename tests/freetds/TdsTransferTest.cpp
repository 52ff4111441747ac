// The export and import engines through the real FreeTDS driver against the
// loopback TDS server: which fields count as blobs, values of every size
// byte for byte in both directions, what goes over the wire on the way
// (SET TEXTSIZE, the parameter's type), non-ASCII names, and the server's
// errors.
#include <signal.h>
#include <sqlext.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <stdexcept>

#include "core/catalogue/Catalogue.h"
#include "core/odbc/OdbcError.h"
#include "core/odbc/Statement.h"
#include "core/transfer/ExportBlobField.h"
#include "core/transfer/ImportBlobFile.h"
#include "core/transfer/ResilientImport.h"
#include "fixtures/FillLogin.h"
#include "fixtures/RecordingProgress.h"
#include "fixtures/TableCollector.h"
#include "fixtures/TransferControls.h"
#include "freetds/TdsTest.h"
#include "gui/LoginWindow.h"
#include "gui/TransferWindow.h"

namespace {

using transfer::exportBlobField;
using transfer::importBlobFile;

constexpr qsizetype kTenMiB = 10 * 1024 * 1024;
const QString kDone = QStringLiteral("Done.");

class TdsTransferTest : public TdsTest {
protected:
    explicit TdsTransferTest(TdsServer::Mode mode = TdsServer::Mode::Normal) : TdsTest(mode) {}

    void SetUp() override {
        TdsTest::SetUp();
        out = path(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
    }

    // Exports a field into `out` as v1.bin, v2.bin, ...; returns what the
    // run ended with: "Done.", or the refusal's message.
    QStringList download(const catalogue::TableRef& table, const QString& field) {
        const auto connection = connect();
        const transfer::ExportResult result =
            exportBlobField({.connection = *connection,
                             .table = table,
                             .field = field,
                             .folder = out,
                             .extension = QStringLiteral("bin"),
                             .name = [] { return std::optional<QString>(QStringLiteral("v")); },
                             .progress = &progress});
        return {result.outcome == transfer::ExportOutcome::Done ? kDone
                                                                : transfer::refusalMessage(result)};
    }

    QString downloaded(int number) const {
        return out + QStringLiteral("/v") + QString::number(number) + QStringLiteral(".bin");
    }

    // The position in the log of the first record that matches.
    int positionOf(const QString& event, const QString& key, const QString& value) const {
        const auto all = server.records();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].value(QStringLiteral("event")).toString() == event &&
                all[i].value(key).toString() == value)
                return static_cast<int>(i);
        return -1;
    }

    // Every RPC that carried a binary value, as "procedure: declaration /
    // type length": how the parameter was declared to the server and how it
    // arrived.
    QStringList binaryParameters() const {
        QStringList found;
        for (const QJsonObject& rpc : server.records(QStringLiteral("rpc"))) {
            QString declaration;
            for (const auto& param : rpc.value(QStringLiteral("params")).toArray()) {
                const QJsonObject p = param.toObject();
                const QString text = p.value(QStringLiteral("value")).toString();
                if (text.startsWith(QLatin1Char('@'))) declaration = text;
                if (p.contains(QStringLiteral("length")))
                    found << rpc.value(QStringLiteral("proc")).toString() + QStringLiteral(": ") +
                                 declaration + QStringLiteral(" / ") +
                                 p.value(QStringLiteral("type")).toString() + QLatin1Char(' ') +
                                 QString::number(p.value(QStringLiteral("length")).toInteger());
            }
        }
        return found;
    }

    QString out;
    RecordingProgress progress;
};

// ---------------------------------------------------------------- field types

TEST_F(TdsTransferTest, BinaryFieldsAreAcceptedAndTheOthersRefusedWithTheirTypeNumber) {
    const catalogue::TableRef table{QStringLiteral("dbo"), QStringLiteral("Kinds")};
    struct Case {
        const char* field;
        const char* type;
        int adoType;  // as the description through FreeTDS gives it
        bool accepted;
    };
    const Case cases[] = {{"big", "varbinary(max)", 205, true},
                          {"img", "image", 205, true},
                          {"small", "varbinary(100)", 204, true},
                          {"fixed", "binary(10)", 128, false},
                          {"notes", "text", 201, false}};
    std::vector<std::pair<QString, QString>> columns;
    for (const Case& c : cases)
        columns.emplace_back(QString::fromUtf8(c.field), QString::fromUtf8(c.type));
    server.createTable(table, columns);
    for (const Case& c : cases)
        server.insert(table, QString::fromUtf8(c.field), QByteArray("0123456789"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const QString field = QString::fromUtf8(c.field);
        const auto connection = connect();
        {
            odbc::Statement described(*connection);
            described.execute(
                (catalogue::selectFieldQuery(table, field) + QStringLiteral(" WHERE 1=0"))
                    .toStdString());
            EXPECT_EQ(described.describe(0).adoType, c.adoType);
        }
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        const QStringList messages = download(table, field);
        const QString upload = writeFile(QStringLiteral("up.bin"), "uploaded");
        if (c.accepted) {
            EXPECT_EQ(messages, QStringList{kDone});
            EXPECT_TRUE(sameBytes(readFile(downloaded(1)), "0123456789"));
            EXPECT_FALSE(QFile::exists(downloaded(2)));
            EXPECT_TRUE(importBlobFile(*connection, {table, field}, upload, progress));
            EXPECT_EQ(server.values(table, field).back(), QByteArray("uploaded"));
        } else {
            EXPECT_EQ(
                messages,
                QStringList{QStringLiteral(
                                "Selected field does not appear to be a blob.\r\rIf you feel that "
                                "this is a valid field, please email support@quorvale.example "
                                "with this: \r\rType: ") +
                            QString::number(c.adoType)});
            EXPECT_TRUE(QDir(out).isEmpty());
            const size_t rows = server.values(table, field).size();
            try {
                importBlobFile(*connection, {table, field}, upload, progress);
                ADD_FAILURE() << "stored into a " << c.type << " field";
            } catch (const transfer::NotABlobField& error) {
                // The download's words: one refusal, one text.
                EXPECT_EQ(QString::fromUtf8(error.what()), messages.value(0));
            }
            EXPECT_EQ(server.values(table, field).size(), rows);
        }
    }
}

// ---------------------------------------------------------------- sizes

class TdsSizesTest : public TdsTransferTest, public testing::WithParamInterface<const char*> {
protected:
    const catalogue::TableRef table{QStringLiteral("dbo"), QStringLiteral("Pictures")};
    QString type() const { return QString::fromUtf8(GetParam()); }
};

TEST_P(TdsSizesTest, DownloadsEveryValueByteForByteAfterSettingTheTextSize) {
    server.createTable(
        table, {{QStringLiteral("id"), QStringLiteral("int")}, {QStringLiteral("data"), type()}});
    const std::vector<qsizetype> sizes{0, 1, 64512, 64513, kTenMiB};
    std::vector<QByteArray> values;
    for (size_t i = 0; i < sizes.size(); ++i) {
        values.push_back(pattern(sizes[i], static_cast<int>(i)));
        server.insert(table, QStringLiteral("data"), values.back());
        if (i == 1) server.insert(table, QStringLiteral("data"), std::nullopt);  // uses no number
    }

    EXPECT_EQ(download(table, QStringLiteral("data")), QStringList{kDone});
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_TRUE(sameBytes(readFile(downloaded(static_cast<int>(i + 1))), values[i]))
            << "value " << i + 1;
    EXPECT_FALSE(QFile::exists(downloaded(static_cast<int>(values.size() + 1))));

    // The text size was made unlimited once for the connection (FreeTDS does
    // it at login, from the connection string), after the login and before
    // the rows were asked for; the program does not send it again.
    const auto all = server.records();
    std::vector<size_t> textSizes;
    int login = -1;
    int query = -1;
    for (size_t i = 0; i < all.size(); ++i) {
        const QString event = all[i].value(QStringLiteral("event")).toString();
        const QString sql = all[i].value(QStringLiteral("sql")).toString().trimmed();
        if (event == QLatin1String("login")) login = static_cast<int>(i);
        if (event != QLatin1String("batch")) continue;
        if (sql.compare(QStringLiteral("SET TEXTSIZE 2147483647"), Qt::CaseInsensitive) == 0)
            textSizes.push_back(i);
        if (sql == QLatin1String("SELECT [data] FROM [dbo].[Pictures]"))
            query = static_cast<int>(i);
    }
    ASSERT_EQ(textSizes.size(), 1u) << server.batches().join(QLatin1Char('\n')).toStdString();
    ASSERT_GE(query, 0) << server.batches().join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(login, static_cast<int>(textSizes[0]));
    EXPECT_LT(static_cast<int>(textSizes[0]), query);
}

TEST_P(TdsSizesTest, UploadsEveryFileByteForByteAsAVarbinaryMaxParameter) {
    server.createTable(
        table, {{QStringLiteral("id"), QStringLiteral("int")}, {QStringLiteral("data"), type()}});
    const std::vector<qsizetype> sizes{0, 100, 10240, 25000, kTenMiB};
    const auto connection = connect();
    std::vector<QByteArray> stored;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const QByteArray bytes = pattern(sizes[i], static_cast<int>(i) + 3);
        const QString file = writeFile(QStringLiteral("f%1.bin").arg(i), bytes);
        const bool added =
            importBlobFile(*connection, {table, QStringLiteral("data")}, file, progress);
        EXPECT_EQ(added, sizes[i] > 0) << sizes[i];
        if (sizes[i] > 0) stored.push_back(bytes);
    }

    const auto values = server.values(table, QStringLiteral("data"));
    ASSERT_EQ(values.size(), stored.size());  // the empty file added no row
    for (size_t i = 0; i < stored.size(); ++i)
        EXPECT_TRUE(sameBytes(values[i], stored[i])) << "row " << i + 1;
    QStringList expected;
    for (const QByteArray& bytes : stored)
        expected << QStringLiteral("sp_executesql: @P1 VARBINARY(MAX) / varbinary(max) %1")
                        .arg(bytes.size());
    EXPECT_EQ(binaryParameters(), expected);
}

INSTANTIATE_TEST_SUITE_P(BlobTypes, TdsSizesTest, testing::Values("varbinary(max)", "image"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).starts_with("image") ? "Image"
                                                                                 : "VarbinaryMax";
                         });

// ---------------------------------------------------------------- names

TEST_F(TdsTransferTest, NonAsciiTableAndFieldNamesSurviveEveryStep) {
    // Blanks and brackets as well: the name must also survive its quoting.
    const QString name = QStringLiteral("Übersicht [Ω] 図 𠀀");
    const QString field = QStringLiteral("Größe µ_数据 😀");
    const catalogue::TableRef table{QStringLiteral("dbo"), name};
    server.createTable(table, {{QStringLiteral("id"), QStringLiteral("int")},
                               {field, QStringLiteral("varbinary(max)")}});
    server.insert(table, field, QByteArray("stored"));

    TableCollector sink;
    catalogue::fillTableList(server.login(), sink, {});
    EXPECT_EQ(sink.tables, std::vector<catalogue::TableRef>{table});
    const std::string pattern = "%𠀀";
    EXPECT_EQ(catalogue::everyTable(*connect(), &pattern), std::vector<catalogue::TableRef>{table});
    EXPECT_EQ(catalogue::fieldNames(server.login(), table),
              (QStringList{QStringLiteral("id"), field}));

    EXPECT_EQ(download(table, field), QStringList{kDone});
    EXPECT_EQ(readFile(downloaded(1)), QByteArray("stored"));

    const auto connection = connect();
    EXPECT_TRUE(importBlobFile(*connection, {table, field},
                               writeFile(QStringLiteral("u.bin"), "new"), progress));
    const auto values = server.values(table, field);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[1], QByteArray("new"));

    EXPECT_TRUE(server.batches().contains(QStringLiteral("SELECT [") + field +
                                          QStringLiteral("] FROM [dbo].[Übersicht [Ω]] 図 𠀀]")))
        << server.batches().join(QLatin1Char('\n')).toStdString();
}

// ---------------------------------------------------------------- errors

TEST_F(TdsTransferTest, AFileIsKeptOnlyWhenTheServerConfirmsItsLength) {
    const catalogue::TableRef table{QStringLiteral("dbo"), QStringLiteral("Archive")};
    server.createTable(table, {{QStringLiteral("data"), QStringLiteral("varbinary(max)")}});
    const QString file = writeFile(QStringLiteral("a.bin"), pattern(25000, 1));
    const auto connection = connect();
    EXPECT_TRUE(importBlobFile(*connection, {table, QStringLiteral("data")}, file, progress));

    const std::string storage = server.storageOf(table);
    server.execSqlite("CREATE TRIGGER cut AFTER INSERT ON \"" + storage + "\" BEGIN UPDATE \"" +
                      storage + "\" SET data = substr(data, 1, 10) WHERE rowid = new.rowid; END");
    EXPECT_THROW(importBlobFile(*connection, {table, QStringLiteral("data")}, file, progress),
                 odbc::OdbcError);
    const auto values = server.values(table, QStringLiteral("data"));
    ASSERT_EQ(values.size(), 1u);  // the cut one was rolled back
    EXPECT_TRUE(sameBytes(values[0], pattern(25000, 1)));
}

// A large value may take long: a transfer's statements wait 5000 seconds (as
// ADO's CommandTimeout said), not the driver's default; its login, 15 seconds.
TEST_F(TdsTransferTest, TheTransfersConnectionAndStatementsCarryTheirTimeOuts) {
    const auto connection = catalogue::openTransferConnection(server.login());
    const odbc::Statement statement(*connection);
    SQLULEN seconds = 0;
    SQLGetStmtAttr(statement.handle(), SQL_ATTR_QUERY_TIMEOUT, &seconds, SQL_IS_UINTEGER, nullptr);
    EXPECT_EQ(seconds, 5000u);
    SQLUINTEGER login = 0;
    SQLGetConnectAttr(connection->handle(), SQL_ATTR_LOGIN_TIMEOUT, &login, SQL_IS_UINTEGER,
                      nullptr);
    EXPECT_EQ(login, 15u);
}

// The INSERT and its COMMIT for each file; the run's end costs nothing, its
// transaction being empty after the last COMMIT.
TEST_F(TdsTransferTest, EachFileOfARunCostsTwoRequestsAndNoCatalogueQuery) {
    const catalogue::TableRef table{QStringLiteral("dbo"), QStringLiteral("Archive")};
    server.createTable(table, {{QStringLiteral("data"), QStringLiteral("varbinary(max)")}});
    const auto connection = connect();
    size_t before = 0;
    {
        transfer::ImportRun run(*connection, table, QStringLiteral("data"));
        ASSERT_TRUE(run.store(
            QFile::encodeName(writeFile(QStringLiteral("a.bin"), pattern(5000, 1))), progress));
        before = server.records().size();
        for (int seed = 2; seed <= 4; ++seed)
            ASSERT_TRUE(run.store(
                QFile::encodeName(writeFile(QStringLiteral("f.bin"), pattern(5000, seed))),
                progress));
    }
    const auto all = server.records();
    QStringList requests;
    for (size_t i = before; i < all.size(); ++i) {
        const QString event = all[i].value(QStringLiteral("event")).toString();
        if (event == QLatin1String("rpc") || event == QLatin1String("batch") ||
            event == QLatin1String("transaction") || event == QLatin1String("attention"))
            requests << event + QLatin1Char(' ') + all[i].value(QStringLiteral("proc")).toString() +
                            all[i].value(QStringLiteral("sql")).toString() +
                            all[i].value(QStringLiteral("request")).toString();
    }
    EXPECT_LE(requests.size(), 6) << requests.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(requests.join(QLatin1Char(' ')).contains(QStringLiteral("1=0")));
    EXPECT_EQ(server.values(table, QStringLiteral("data")).size(), 4u);
}

// A small file waits for its batch; grown too large for one meanwhile, it
// is not read into memory: no batch is sent, each file goes alone.
TEST_F(TdsTransferTest, AFileThatGrowsWhileItWaitsForItsBatchIsNotReadIntoOne) {
    const catalogue::TableRef table{QStringLiteral("dbo"), QStringLiteral("Archive")};
    server.createTable(table, {{QStringLiteral("data"), QStringLiteral("varbinary(max)")}});
    transfer::ResilientImport run([this] { return connect(); }, connect(),
                                  {table, QStringLiteral("data")}, {});
    int stored = 0;
    const auto done = [&](const QByteArray&, transfer::StoreOutcome outcome,
                          std::exception_ptr error) {
        stored += !error && outcome == transfer::StoreOutcome::Stored;
    };
    const QString growing = writeFile(QStringLiteral("growing.bin"), "g");
    run.add(QFile::encodeName(writeFile(QStringLiteral("small.bin"), "s")), 1, progress, done);
    run.add(QFile::encodeName(growing), 2, progress, done);
    writeFile(QStringLiteral("growing.bin"), pattern(300 * 1024, 7));
    run.flush(progress, done);
    EXPECT_EQ(stored, 2);
    EXPECT_EQ(server.values(table, QStringLiteral("data")).back(), pattern(300 * 1024, 7));
    for (const QJsonObject& rpc : server.records(QStringLiteral("rpc")))
        EXPECT_FALSE(QJsonDocument(rpc).toJson().contains("@stored2"));
}

TEST_F(TdsTransferTest, TheServersErrorsReachTheCallerInItsOwnWordsAndStoreNothing) {
    const catalogue::TableRef table{QStringLiteral("dbo"), QStringLiteral("Archive")};
    server.createTable(table, {{QStringLiteral("data"), QStringLiteral("varbinary(max)")}});
    const std::string storage = server.storageOf(table);
    server.execSqlite("CREATE TRIGGER refuse BEFORE INSERT ON \"" + storage +
                      "\" BEGIN SELECT RAISE(ABORT, 'the archive is read-only'); END");

    const auto connection = connect();
    try {
        importBlobFile(*connection, {table, QStringLiteral("data")},
                       writeFile(QStringLiteral("a.bin"), pattern(25000, 1)), progress);
        ADD_FAILURE() << "the insert did not fail";
    } catch (const odbc::OdbcError& error) {
        EXPECT_NE(std::string(error.what()).find("the archive is read-only"), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(server.values(table, QStringLiteral("data")).empty());

    try {
        catalogue::fieldNames(server.login(), {QStringLiteral("dbo"), QStringLiteral("Missing 😀")});
        ADD_FAILURE() << "described a table that does not exist";
    } catch (const odbc::OdbcError& error) {
        EXPECT_NE(std::string(error.what()).find("Invalid object name 'dbo.Missing 😀'."),
                  std::string::npos)
            << error.what();
    }
}

// The server announces a value's length, sends less of it and drops the
// connection. (A value cut short but properly ended is handed over by
// FreeTDS as what arrived, with that length: the export's own length check
// guards drivers that stream a value and say its length first.)
class TdsShortValueTest : public TdsTransferTest {
protected:
    TdsShortValueTest() : TdsTransferTest(TdsServer::Mode::ShortValues) {}
};

TEST_F(TdsShortValueTest, AValueThatEndsEarlyKeepsNoFileAndIsReported) {
    const catalogue::TableRef table{QStringLiteral("dbo"), QStringLiteral("Photos")};
    server.createTable(table, {{QStringLiteral("data"), QStringLiteral("varbinary(max)")}});
    server.insert(table, QStringLiteral("data"), pattern(20000, 1));
    EXPECT_ANY_THROW(download(table, QStringLiteral("data")));
    EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(dialogs.messages().contains(kDone));
}

// The server sends the first row of the download's query and then waits:
// a stop must reach it mid-result, and a server that stops answering must
// not hold the window for more than a few seconds.
// The windows on a TDS test server that holds back what `stallOn` matches.
class TdsWindowTest : public TdsTest {
protected:
    explicit TdsWindowTest(const QString& stallOn)
        : TdsTest(TdsServer::Mode::StallResult, stallOn) {}

    // dbo.Photos made (one varbinary(max) field) and the windows logged in.
    gui::TransferWindow& windowsOnPhotos() {
        server.createTable(kPhotos, {{QStringLiteral("data"), QStringLiteral("varbinary(max)")}});
        loginWindow = std::make_unique<gui::LoginWindow>(dialogs, shell);
        FillLogin(*loginWindow, server.login());
        loginWindow->onNextClicked();
        return loginWindow->transferWindow();
    }
    // The same with the upload panel's table and field picked.
    gui::TransferWindow& uploadIntoPhotos() {
        gui::TransferWindow& form = windowsOnPhotos();
        uploadOf(form).tableList->setCurrentRow(0);
        uploadOf(form).fieldList->setCurrentRow(0);
        return form;
    }

    static inline const catalogue::TableRef kPhotos{QStringLiteral("dbo"),
                                                    QStringLiteral("Photos")};
    std::unique_ptr<gui::LoginWindow> loginWindow;
};

class TdsStallingServerTest : public TdsWindowTest {
protected:
    TdsStallingServerTest() : TdsWindowTest(QStringLiteral(R"(^SELECT\W+data\b|^INSERT\b)")) {}

    static std::vector<QByteArray> threeValues() {
        return {pattern(100000, 1), pattern(100000, 2), pattern(100000, 3)};
    }

    // Logs in through the windows, starts a download of dbo.Photos.data into
    // `out` and presses Cancel (or does `cancel`) once the server holds the
    // result back; returns the seconds from then to the end of the run. A run
    // still going four seconds after `cancel` has Cancel pressed.
    double downloadAndCancel(const std::function<void()>& beforeCancel = {},
                             const std::function<void(gui::TransferWindow&)>& cancel = {}) {
        gui::TransferWindow& form = windowsOnPhotos();
        for (const QByteArray& value : threeValues())
            server.insert(kPhotos, QStringLiteral("data"), value);
        out = path(QStringLiteral("out"));
        QDir().mkpath(out);
        downloadOf(form).tableList->setCurrentRow(0);
        downloadOf(form).fieldList->setCurrentRow(0);
        downloadOf(form).folderEdit->setText(out);
        downloadOf(form).extensionEdit->setText(QStringLiteral("bin"));
        dialogs.inputAnswers = {QStringLiteral("v")};

        QElapsedTimer sincePress;
        QTimer watch;
        bool pressed = false;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (sincePress.isValid()) {
                if (!pressed && sincePress.elapsed() > 4000) downloadOf(form)->onDownloadClicked();
                pressed = pressed || sincePress.elapsed() > 4000;
                return;
            }
            if (server.records(QStringLiteral("stall")).empty()) return;
            if (beforeCancel) beforeCancel();
            sincePress.start();
            pressed = !cancel;
            if (cancel)
                cancel(form);
            else
                downloadOf(form)->onDownloadClicked();  // the button reads "Cancel"
        });
        watch.start(20);
        downloadOf(form)->onDownloadClicked();
        return sincePress.isValid() ? sincePress.elapsed() / 1000.0 : -1;
    }

    QStringList written() const {
        return QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    RecordingShell shell;
    QString out;
};

const QString kDownloadStopped = QStringLiteral(
    "The download was stopped. Every file written before the stop is complete; the file being "
    "written was not kept.\r0 files written before the stop.");

TEST_F(TdsStallingServerTest, CancelReachesTheServerMidResultAndKeepsOnlyWholeFiles) {
    const double seconds = downloadAndCancel();
    ASSERT_GE(seconds, 0) << "the server never held the result back";
    EXPECT_LT(seconds, 3.0);  // the driver call was cancelled, not left behind
    // The first value was on its way when the server stopped sending.
    EXPECT_TRUE(written().isEmpty()) << written().join(' ').toStdString();
    EXPECT_EQ(dialogs.messages(), QStringList{kDownloadStopped});
}

TEST_F(TdsStallingServerTest, AServerThatStopsAnsweringIsLeftBehindWithinFiveSeconds) {
    const auto pid = static_cast<pid_t>(server.processId());
    const double seconds = downloadAndCancel([pid] { ::kill(pid, SIGSTOP); });
    ::kill(pid, SIGCONT);
    ASSERT_GE(seconds, 0) << "the server never held the result back";
    // FreeTDS may give the call back at once or wait for an answer that never
    // comes; either way the window is back within the five seconds.
    EXPECT_LT(seconds, 7.0);
    EXPECT_TRUE(written().isEmpty()) << written().join(' ').toStdString();
    EXPECT_EQ(dialogs.messages(), QStringList{kDownloadStopped});
}

// Escape stops a run as its Cancel button does.
TEST_F(TdsStallingServerTest, EscapeStopsTheRunMidResult) {
    const double seconds = downloadAndCancel(
        {}, [](gui::TransferWindow& form) { QTest::keyClick(&form, Qt::Key_Escape); });
    ASSERT_GE(seconds, 0) << "the server never held the result back";
    EXPECT_LT(seconds, 3.0);
    EXPECT_EQ(dialogs.messages(), QStringList{kDownloadStopped});
}

// While a download runs nothing starts a second run: the upload button and a
// pick in either table list are turned away (the picks stay the run's), and
// "Switch SQL Server Database" asks first. A No goes on with the run; a Yes
// stops it, and the login window comes once the run has ended.
TEST_F(TdsStallingServerTest, SwitchDuringADownloadAsksToStopItAndNothingElseStarts) {
    server.createTable({QStringLiteral("dbo"), QStringLiteral("Zebra")},
                       {{QStringLiteral("stripes"), QStringLiteral("varbinary(max)")}});
    dialogs.messageAnswers = {gui::Dialogs::No, gui::Dialogs::Yes};
    struct DuringRun {
        QStringList downloadFields, uploadFields;
        int downloadRow = -1;
        int enabledActions = 0;
        bool loginShownAfterNo = true, transferShownAfterNo = false;
    } during;
    const double seconds = downloadAndCancel({}, [&](gui::TransferWindow& form) {
        const DownloadControls download = downloadOf(form);
        const UploadControls upload = uploadOf(form);
        QTest::mouseClick(upload.uploadButton, Qt::LeftButton);  // no files: it would say so
        download.tableList->setCurrentRow(1);
        upload.tableList->setCurrentRow(1);
        during.downloadRow = download.tableList->currentRow();
        for (int row = 0; row < download.fieldList->count(); ++row)
            during.downloadFields << download.fieldList->item(row)->text();
        for (int row = 0; row < upload.fieldList->count(); ++row)
            during.uploadFields << upload.fieldList->item(row)->text();
        // Neither the options the run reads nor the upload list change.
        QMenu menu;
        download->fillFieldMenu(menu, download.fieldList->item(0));
        for (QAction* action : menu.actions()) during.enabledActions += action->isEnabled();
        QTest::mouseClick(upload.addFilesButton, Qt::LeftButton);
        QTest::mouseClick(switchButtonOf(form), Qt::LeftButton);  // No
        during.loginShownAfterNo = loginWindow->isVisible();
        during.transferShownAfterNo = form.isVisible();
        QTest::mouseClick(switchButtonOf(form), Qt::LeftButton);  // Yes
    });
    ASSERT_GE(seconds, 0) << "the server never held the result back";
    EXPECT_LT(seconds, 3.0);  // the Yes stopped the run
    EXPECT_EQ(during.downloadRow, 0);
    EXPECT_EQ(during.enabledActions, 0);
    EXPECT_EQ(during.downloadFields, QStringList{QStringLiteral("data")});
    EXPECT_TRUE(during.uploadFields.isEmpty());
    EXPECT_FALSE(during.loginShownAfterNo);
    EXPECT_TRUE(during.transferShownAfterNo);
    const QString question =
        QStringLiteral("Stop the download going on, then switch to another database?");
    EXPECT_EQ(dialogs.messages(), (QStringList{question, question, kDownloadStopped}));
    for (const ScriptedDialogs::Shown& box : dialogs.shown) {
        EXPECT_NE(box.kind, QStringLiteral("files"));  // Add File(s) was turned away
        if (box.text == question) {
            EXPECT_EQ(box.flags, gui::Dialogs::YesNo);
        }
    }
    EXPECT_TRUE(loginWindow->isVisible());
    EXPECT_FALSE(loginWindow->transferWindow().isVisible());
    EXPECT_TRUE(written().isEmpty()) << written().join(' ').toStdString();
}

// The program ending (here its other window closed) cancels the driver call
// in flight at once: nothing waits for the worker to be abandoned.
TEST_F(TdsStallingServerTest, TheProgramEndingCancelsTheCallInFlight) {
    const double seconds =
        downloadAndCancel({}, [this](gui::TransferWindow&) { loginWindow->close(); });
    ASSERT_GE(seconds, 0) << "the server never held the result back";
    EXPECT_LT(seconds, 3.0);
    EXPECT_FALSE(server.records(QStringLiteral("attention")).empty());
    EXPECT_TRUE(written().isEmpty()) << written().join(' ').toStdString();
    EXPECT_TRUE(dialogs.messages().isEmpty());  // an ending program shows nothing more
}

TEST_F(TdsStallingServerTest, ACancelledUploadStoresNothingOfTheFileInFlight) {
    gui::TransferWindow& form = uploadIntoPhotos();
    auto* item = new QTreeWidgetItem(uploadOf(form).fileList);
    item->setText(0, writeFile(QStringLiteral("a.bin"), pattern(300000, 1)));

    QElapsedTimer sincePress;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (sincePress.isValid() || server.records(QStringLiteral("stall")).empty()) return;
        sincePress.start();
        uploadOf(form)->onUploadClicked();  // the button reads "Cancel"
    });
    watch.start(20);
    uploadOf(form)->onUploadClicked();
    ASSERT_TRUE(sincePress.isValid()) << "the server never held the insert back";
    EXPECT_LT(sincePress.elapsed(), 3000);
    EXPECT_EQ(progressBarOf(form)->value(), 0);  // the bar is at rest again
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("The upload was stopped. Every file reported as stored "
                                         "is in the database; nothing of the file being sent "
                                         "was stored.\r0 files stored before the stop.")});
    EXPECT_TRUE(server.values(kPhotos, QStringLiteral("data")).empty());
}

// The server holds back the second INSERT of a batch (its second parameter).
class TdsStallingBatchTest : public TdsWindowTest {
protected:
    TdsStallingBatchTest() : TdsWindowTest(QStringLiteral(R"(@P2\b)")) {}
};

// Cancel while a batch is on its way: none of the batch's files is kept,
// and the count names only the files stored before it.
TEST_F(TdsStallingBatchTest, ACancelledBatchKeepsNoneOfItsFiles) {
    gui::TransferWindow& form = uploadIntoPhotos();
    for (int i = 1; i <= 4; ++i)
        (new QTreeWidgetItem(uploadOf(form).fileList))
            ->setText(0, writeFile(QStringLiteral("f%1.bin").arg(i), pattern(100, i)));
    dialogs.checkAnswers = {true};  // the first file alone, then one batch

    bool pressed = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (pressed || server.records(QStringLiteral("stall")).empty()) return;
        pressed = true;
        uploadOf(form)->onUploadClicked();  // the button reads "Cancel"
    });
    watch.start(20);
    uploadOf(form)->onUploadClicked();
    ASSERT_TRUE(pressed) << "the server never held the batch back";
    EXPECT_EQ(server.values(kPhotos, QStringLiteral("data")),
              (std::vector<std::optional<QByteArray>>{pattern(100, 1)}));
    EXPECT_TRUE(
        dialogs.messages().last().endsWith(QStringLiteral("\r1 file stored before the stop.")))
        << dialogs.messages().join(QLatin1Char('|')).toStdString();
}

// quorvale-cli run with `arguments` and the server's login; once the server
// holds its answer back it is sent `signal` and waited for. With
// `stopServer` the server stops answering altogether first.
struct InterruptedCli {
    double seconds = -1;
    int exitCode = -1;  // -1 when it did not end normally
    QString err;
    QStringList out;  // the lines of standard output
};

InterruptedCli interruptCli(TdsServer& server, QStringList arguments, int signal, bool stopServer) {
    const catalogue::LoginFields login = server.login();
    arguments << QStringLiteral("--server") << login.server << QStringLiteral("--port")
              << login.port << QStringLiteral("--user") << login.user
              << QStringLiteral("--database") << login.database;
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVALE_PASSWORD"), login.password);
    cli.setProcessEnvironment(environment);
    cli.start(QStringLiteral(QUORVALE_CLI), arguments);
    InterruptedCli result;
    if (!cli.waitForStarted()) return result;
    QElapsedTimer waited;
    waited.start();
    while (server.records(QStringLiteral("stall")).empty() && waited.elapsed() < 20000)
        QThread::msleep(20);
    if (server.records(QStringLiteral("stall")).empty()) {
        cli.kill();
        cli.waitForFinished();
        result.err = QString::fromUtf8(cli.readAllStandardError());
        return result;
    }
    const auto pid = static_cast<pid_t>(server.processId());
    if (stopServer) ::kill(pid, SIGSTOP);  // not even an attention is answered
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(static_cast<pid_t>(cli.processId()), signal);
    const bool ended = cli.waitForFinished(15000);
    result.seconds = ended ? sinceSignal.elapsed() / 1000.0 : -1;
    if (stopServer) ::kill(pid, SIGCONT);
    if (ended && cli.exitStatus() == QProcess::NormalExit) result.exitCode = cli.exitCode();
    result.err = QString::fromUtf8(cli.readAllStandardError());
    result.out =
        QString::fromUtf8(cli.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return result;
}

// An export of a table whose result the server holds back after its first row.
InterruptedCli interruptCliExport(TdsServer& server, const QString& out, bool stopServer,
                                  const std::vector<QByteArray>& values) {
    const catalogue::TableRef table{QStringLiteral("dbo"), QStringLiteral("Photos")};
    server.createTable(table, {{QStringLiteral("data"), QStringLiteral("varbinary(max)")}});
    for (const QByteArray& value : values) server.insert(table, QStringLiteral("data"), value);
    QDir().mkpath(out);
    InterruptedCli result =
        interruptCli(server,
                     {QStringLiteral("export"), QStringLiteral("Photos"), QStringLiteral("data"),
                      QStringLiteral("--folder"), out, QStringLiteral("--name"),
                      QStringLiteral("v"), QStringLiteral("--ext"), QStringLiteral("bin")},
                     SIGINT, stopServer);
    if (result.exitCode == -1) result.seconds = -1;
    return result;
}

TEST_F(TdsStallingServerTest, TheCommandLineStopsOnSigintWithinFiveSecondsAndLeavesNoPartFile) {
    out = path(QStringLiteral("out"));
    const InterruptedCli stopped = interruptCliExport(server, out, true, threeValues());
    ASSERT_GE(stopped.seconds, 0) << stopped.err.toStdString();
    EXPECT_LT(stopped.seconds, 6.5);
    EXPECT_EQ(stopped.exitCode, 130);
    EXPECT_TRUE(written().isEmpty()) << written().join(' ').toStdString();
    EXPECT_TRUE(stopped.err.contains(QStringLiteral("stopped")));
}

TEST_F(TdsStallingServerTest, TheCommandLineCancelsTheCallInFlightOnSigint) {
    out = path(QStringLiteral("out"));
    const InterruptedCli cancelled = interruptCliExport(server, out, false, threeValues());
    ASSERT_GE(cancelled.seconds, 0) << cancelled.err.toStdString();
    // The server's answer to the cancel ends the run, long before the five
    // seconds after which the process would end without it.
    EXPECT_LT(cancelled.seconds, 3.0);
    EXPECT_EQ(cancelled.exitCode, 130);
    EXPECT_TRUE(written().isEmpty()) << written().join(' ').toStdString();
    EXPECT_TRUE(cancelled.err.contains(
        QStringLiteral("quorvale-cli: stopped; 0 files were written whole, and no part of "
                       "another was kept.")))
        << cancelled.err.toStdString();
}

// A stop before the first file (here while the server has not answered the
// look at the field) ends quorvale-cli as a stop too, not as a failure.
class TdsStallBeforeTheFilesTest : public TdsTest {
protected:
    TdsStallBeforeTheFilesTest()
        : TdsTest(TdsServer::Mode::StallReply, QStringLiteral(R"(\bWHERE 1 = 0\b)")) {}
};

TEST_F(TdsStallBeforeTheFilesTest, TheCommandLineEndsAsStopped) {
    const catalogue::TableRef table{QStringLiteral("dbo"), QStringLiteral("Photos")};
    server.createTable(table, {{QStringLiteral("data"), QStringLiteral("varbinary(max)")}});
    const InterruptedCli stopped =
        interruptCli(server, {"import", "Photos", "data", writeFile(QStringLiteral("a.bin"), "a")},
                     SIGINT, false);
    EXPECT_EQ(stopped.exitCode, 130) << stopped.err.toStdString();
    EXPECT_TRUE(server.values(table, QStringLiteral("data")).empty());
}

// The server holds back the third file's INSERT (the stored name is in the
// statement): two files were stored before the process is ended. The first
// two are too large for a batch, so each is committed alone.
class TdsStallOnThirdFileTest : public TdsTest {
protected:
    TdsStallOnThirdFileTest()
        : TdsTest(TdsServer::Mode::StallResult, QStringLiteral(R"(^INSERT\b.*c\.bin)")) {}

    InterruptedCli importAndEnd(int signal, bool stopServer) {
        server.createTable(docs, {{QStringLiteral("data"), QStringLiteral("varbinary(max)")},
                                  {QStringLiteral("name"), QStringLiteral("nvarchar(100)")}});
        for (const char* name : {"a.bin", "b.bin"})
            files << writeFile(QString::fromLatin1(name), QByteArray(300 * 1024, name[0]));
        files << writeFile(QStringLiteral("c.bin"), QByteArray("c.bin"));
        return interruptCli(
            server,
            QStringList{QStringLiteral("import"), QStringLiteral("Docs"), QStringLiteral("data"),
                        QStringLiteral("--store-name-in"), QStringLiteral("name")} +
                files,
            signal, stopServer);
    }

    const catalogue::TableRef docs{QStringLiteral("dbo"), QStringLiteral("Docs")};
    QStringList files;
};

// Killed outright, or given up on five seconds after Ctrl-C while the server
// answers nothing: each stored file's line was out when it was printed, and
// the give-up says how many there are.
TEST_F(TdsStallOnThirdFileTest, EveryStoredFileIsPrintedEvenWhenTheProcessIsKilled) {
    const InterruptedCli killed = importAndEnd(SIGKILL, false);
    ASSERT_GE(killed.seconds, 0) << killed.err.toStdString();
    EXPECT_EQ(killed.out, files.mid(0, 2));
}

TEST_F(TdsStallOnThirdFileTest, AGiveUpSaysHowManyFilesWereStored) {
    const InterruptedCli givenUp = importAndEnd(SIGINT, true);
    EXPECT_EQ(givenUp.exitCode, 130) << givenUp.err.toStdString();
    EXPECT_EQ(givenUp.out, files.mid(0, 2));
    EXPECT_TRUE(givenUp.err.contains(QStringLiteral(
        "quorvale-cli: stopped; the server did not answer in time. 2 files were stored.")))
        << givenUp.err.toStdString();
}

}  // namespace
