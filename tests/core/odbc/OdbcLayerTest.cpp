// The ODBC layer against a real engine: SQLite through its ODBC driver,
// registered as "SQL Server" for the test process.
#include <gtest/gtest.h>
#include <sqlext.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include "core/odbc/AdoType.h"
#include "core/odbc/Connection.h"
#include "core/odbc/OdbcError.h"
#include "core/odbc/Statement.h"
#include "fixtures/SqliteDatabase.h"

namespace {

// Byte i is (i*31 + seed) & 0xff, so seed 0 gives 0, 31, 62, 93 and so on. Different seeds give
// different contents at the same size, which exposes a misplaced piece or a row mix-up.
QByteArray pattern(qsizetype size, int seed = 0) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) & 0xff);
    return bytes;
}

// Each test gets a fresh SqliteDatabase. open() connects with the string built from that
// database's login, which resolution then adapts to the registered driver.
class OdbcLayerTest : public testing::Test {
protected:
    SqliteDatabase db;
    // The connection is returned on the heap so a test can reset it while a Statement still
    // exists.
    std::unique_ptr<odbc::Connection> open() {
        return std::make_unique<odbc::Connection>(catalogue::connectionStringFor(db.login()));
    }
};

TEST_F(OdbcLayerTest, ConnectsThroughTheRegisteredDriverAndNamesTheEngine) {
    auto connection = open();
    // The name comes from the driver, so it reads "SQLite" and isSqlServer is false. The resolved
    // string shows the suffix that resolution adds for SQLite's driver.
    EXPECT_EQ(connection->dbmsName(), "SQLite");
    EXPECT_FALSE(connection->isSqlServer());
    // The registered "SQL Server" is SQLite's driver: the string goes on,
    // asking it to read rows as they go and to open only a file that exists.
    EXPECT_EQ(connection->resolvedConnectionString(),
              catalogue::connectionStringFor(db.login()) + "StepAPI=1;NoCreat=1;");
}

// SQLite's driver, which has no wide entry point, gets the connection string
// as UTF-8, unchanged (NoCreat=1: a name that came through wrong is refused,
// not made).
TEST_F(OdbcLayerTest, ADatabaseFileNamedBeyondAsciiOpens) {
    // The table is created before copying, so the copy under the non-ASCII name has a table t to
    // count.
    db.exec("CREATE TABLE t (x int)");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Bäse €.db"));
    ASSERT_TRUE(QFile::copy(db.file(), file));
    odbc::Connection connection(catalogue::connectionStringFor(SqliteDatabase(file).login()));
    odbc::Statement statement(connection);
    statement.execute("SELECT COUNT(*) FROM t");
    // Because NoCreat=1 forbids creating a file, a wrongly encoded name would fail to open instead
    // of opening a new empty database without table t.
    ASSERT_TRUE(statement.fetch());
}

TEST_F(OdbcLayerTest, AFailedConnectCarriesTheDriversDiagnostics) {
    catalogue::LoginFields login = db.login();
    login.database = QStringLiteral("/nonexistent-folder/sub/none.db");
    try {
        odbc::Connection connection(catalogue::connectionStringFor(login));
        FAIL() << "connected to a database that cannot be opened";
    } catch (const odbc::OdbcError& error) {
        // SQLite's driver names itself in its message, and the diagnostics carry a non-empty
        // SQLSTATE.
        EXPECT_NE(std::string(error.what()).find("SQLite"), std::string::npos) << error.what();
        EXPECT_FALSE(error.sqlState().empty());
    }
}

TEST_F(OdbcLayerTest, AFailedQueryCarriesTheDriversText) {
    auto connection = open();
    odbc::Statement statement(*connection);
    try {
        statement.execute("SELECT * FROM [missing_table]");
        FAIL();
    } catch (const odbc::OdbcError& error) {
        EXPECT_NE(std::string(error.what()).find("no such table: missing_table"), std::string::npos)
            << error.what();
    }
}

TEST_F(OdbcLayerTest, ListsTablesWithTheirTypesAndSchemaColumns) {
    db.exec("CREATE TABLE Pictures (id integer, data longvarbinary)");
    db.exec("CREATE VIEW PictureView AS SELECT id FROM Pictures");
    auto connection = open();
    odbc::Statement statement(*connection);
    // Rows are read through the tables_column indexes. The schema is read only to show that
    // reading it works, even though SQLite gives NULL.
    statement.tables();
    std::vector<std::pair<std::string, std::string>> seen;
    while (statement.fetch()) {
        seen.emplace_back(statement.text(odbc::tables_column::Name).value_or("?"),
                          statement.text(odbc::tables_column::Type).value_or("?"));
        statement.text(odbc::tables_column::Schema);  // readable, NULL for SQLite
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(),
                        std::make_pair(std::string("Pictures"), std::string("TABLE"))),
              seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(),
                        std::make_pair(std::string("PictureView"), std::string("VIEW"))),
              seen.end());
}

TEST_F(OdbcLayerTest, DescribesColumnsWithAdoTypeNumbersWithoutFetching) {
    db.exec(
        "CREATE TABLE T (a varbinary(100), b longvarbinary, c blob, d text, e integer, "
        "f varchar(20))");
    auto connection = open();
    odbc::Statement statement(*connection);
    // WHERE 1=0 yields column metadata but no rows, and describe works before any fetch. The
    // numbers are ADO type codes: 204 varbinary, 205 long varbinary, 128 binary, 201 long varchar,
    // 3 integer, 200 varchar.
    statement.execute("SELECT * FROM [T] WHERE 1=0");
    ASSERT_EQ(statement.columnCount(), 6);
    EXPECT_EQ(statement.describe(0).name, "a");
    EXPECT_EQ(statement.describe(0).adoType, 204);
    EXPECT_EQ(statement.describe(1).adoType, 205);
    EXPECT_EQ(statement.describe(2).adoType, 128);
    EXPECT_EQ(statement.describe(3).adoType, 201);
    EXPECT_EQ(statement.describe(4).adoType, 3);
    EXPECT_EQ(statement.describe(5).adoType, 200);
    EXPECT_FALSE(statement.fetch());
}

TEST(AdoTypeTest, MapsTheMaxAndSizedBinaryTypes) {
    // Size 0, meaning max, or any size above 8000 maps varbinary to 205, while 1 to 8000 maps it
    // to 204. Character types split the same way, into 201/200 and, for wide types, 203/202. Of
    // the codes tried, only 204 and 205 count as blob types.
    EXPECT_EQ(odbc::adoTypeOf(SQL_VARBINARY, 0), 205);  // varbinary(max)
    EXPECT_EQ(odbc::adoTypeOf(SQL_VARBINARY, 1), 204);
    EXPECT_EQ(odbc::adoTypeOf(SQL_VARBINARY, 8000), 204);
    EXPECT_EQ(odbc::adoTypeOf(SQL_VARBINARY, 8001), 205);
    EXPECT_EQ(odbc::adoTypeOf(SQL_LONGVARBINARY, 2147483647), 205);  // image
    EXPECT_EQ(odbc::adoTypeOf(SQL_VARCHAR, 0), 201);
    EXPECT_EQ(odbc::adoTypeOf(SQL_WVARCHAR, 0), 203);
    EXPECT_EQ(odbc::adoTypeOf(SQL_WVARCHAR, 50), 202);
    EXPECT_TRUE(odbc::isBlobType(204));
    EXPECT_TRUE(odbc::isBlobType(205));
    EXPECT_FALSE(odbc::isBlobType(128));
}

TEST_F(OdbcLayerTest, ReadsBinaryValuesInPiecesAtEveryBoundary) {
    db.exec("CREATE TABLE B (data longvarbinary)");
    // The sizes straddle the piece size of 100 (99, 100, 101) and go well beyond it. Each row uses
    // its index as the seed, and a NULL row comes last.
    const std::vector<qsizetype> sizes = {0, 1, 99, 100, 101, 1000, 100000};
    for (size_t i = 0; i < sizes.size(); ++i) db.insertBlob("B", "data", pattern(sizes[i], int(i)));
    db.exec("INSERT INTO B (data) VALUES (NULL)");

    auto connection = open();
    odbc::Statement statement(*connection);
    statement.execute("SELECT [data] FROM [B]");
    for (size_t i = 0; i < sizes.size(); ++i) {
        ASSERT_TRUE(statement.fetch());
        QByteArray read;
        size_t largestPiece = 0;
        // The callback receives the value in pieces of at most pieceSize bytes. delivered and the
        // driver's reportedLength must both equal the stored size, and a zero-length value is
        // still not NULL.
        const auto outcome = statement.readBinary(
            0,
            [&](std::span<const char> piece) {
                read.append(piece.data(), qsizetype(piece.size()));
                largestPiece = std::max(largestPiece, piece.size());
            },
            /*pieceSize=*/100);
        EXPECT_FALSE(outcome.isNull) << "size " << sizes[i];
        EXPECT_EQ(outcome.delivered, sizes[i]);
        EXPECT_EQ(outcome.reportedLength, sizes[i]);
        EXPECT_EQ(read, pattern(sizes[i], int(i))) << "size " << sizes[i];
        EXPECT_LE(largestPiece, 100u);
    }
    ASSERT_TRUE(statement.fetch());
    bool called = false;
    // For NULL, isNull is set and the callback is never called. After that no rows remain.
    EXPECT_TRUE(statement.readBinary(0, [&](std::span<const char>) { called = true; }).isNull);
    EXPECT_FALSE(called);
    EXPECT_FALSE(statement.fetch());
}

TEST_F(OdbcLayerTest, ReadsTextAndNull) {
    db.exec("CREATE TABLE N (name text)");
    // A 3000-character value, a NULL and an empty string must come back as the full string,
    // std::nullopt and an empty string.
    db.exec("INSERT INTO N VALUES ('" + std::string(3000, 'x') + "'), (NULL), ('')");
    auto connection = open();
    odbc::Statement statement(*connection);
    statement.execute("SELECT name FROM N");
    ASSERT_TRUE(statement.fetch());
    EXPECT_EQ(statement.text(0), std::string(3000, 'x'));
    ASSERT_TRUE(statement.fetch());
    EXPECT_EQ(statement.text(0), std::nullopt);
    ASSERT_TRUE(statement.fetch());
    EXPECT_EQ(statement.text(0), std::string());
}

TEST_F(OdbcLayerTest, AStatementKeepsItsConnectionOpenWhenTheConnectionGoesFirst) {
    db.exec("CREATE TABLE K (name text)");
    db.exec("INSERT INTO K VALUES ('kept')");
    auto connection = open();
    odbc::Statement statement(*connection);
    // The owning pointer is reset while the statement still exists, yet the statement executes and
    // fetches afterwards.
    connection.reset();
    statement.execute("SELECT name FROM K");
    ASSERT_TRUE(statement.fetch());
    EXPECT_EQ(statement.text(0), "kept");
}

// Sends `bytes` in pieces of `block` through a parameter at execution time.
void insertStreamed(odbc::Connection& connection, const QByteArray& bytes, qsizetype block,
                    int* pieces = nullptr) {
    // Each call of the source hands out the next block of up to `block` bytes. The progress
    // callback must report a total equal to offset after each piece, and the last report must
    // equal the whole size.
    odbc::Statement statement(connection);
    qsizetype offset = 0;
    std::int64_t lastSent = 0;
    statement.executeWithStreamedParameter(
        "INSERT INTO [S] ([data]) VALUES (?)", bytes.size(), SQL_LONGVARBINARY,
        [&] {
            // Once every byte is sent, n is 0 and an empty span is returned; such calls are not
            // counted as pieces.
            const qsizetype n = std::min(block, bytes.size() - offset);
            std::span<const char> piece(bytes.constData() + offset, size_t(n));
            offset += n;
            if (pieces && n > 0) ++*pieces;
            return piece;
        },
        [&](std::int64_t sent) {
            EXPECT_EQ(sent, offset);  // reported after each piece went out
            lastSent = sent;
        });
    EXPECT_EQ(lastSent, bytes.size());
}

TEST_F(OdbcLayerTest, StoresAParameterSentInPiecesByteForByte) {
    db.exec("CREATE TABLE S (id integer primary key, data longvarbinary)");
    auto connection = open();
    // The sizes sit around the 10240 block: 10239 and 10240 take one piece, 10241 takes two, and
    // 25000 (10240 + 10240 + 4520) and 30720 take three.
    const std::vector<qsizetype> sizes = {1, 10239, 10240, 10241, 25000, 3 * 10240};
    std::vector<int> pieceCounts;
    for (qsizetype size : sizes) {
        int pieces = 0;
        insertStreamed(*connection, pattern(size, int(size)), 10240, &pieces);
        pieceCounts.push_back(pieces);
    }
    const auto stored = db.column("S", "data");
    ASSERT_EQ(stored.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        ASSERT_TRUE(stored[i].has_value());
        EXPECT_EQ(*stored[i], pattern(sizes[i], int(sizes[i]))) << "size " << sizes[i];
    }
    EXPECT_EQ(pieceCounts, (std::vector<int>{1, 1, 1, 2, 3, 3}));
}

TEST_F(OdbcLayerTest, AFailureWhileSendingStoresNothingAndTheConnectionGoesOn) {
    db.exec("CREATE TABLE S (id integer primary key, data longvarbinary)");
    auto connection = open();
    {
        odbc::Statement statement(*connection);
        int calls = 0;
        const QByteArray bytes = pattern(30000);
        // The source throws on its second call, and that runtime_error comes through as it is.
        EXPECT_THROW(statement.executeWithStreamedParameter(
                         "INSERT INTO [S] ([data]) VALUES (?)", bytes.size(), SQL_LONGVARBINARY,
                         [&]() -> std::span<const char> {
                             if (++calls == 2) throw std::runtime_error("disk read failed");
                             // Every call claims 10240 bytes of the 30000-byte buffer; only the
                             // first piece is handed out before the throw.
                             return std::span<const char>(bytes.constData(), 10240);
                         }),
                     std::runtime_error);
    }
    {
        odbc::Statement statement(*connection);
        const QByteArray bytes = pattern(5000);
        // A source that ends early is refused rather than stored short.
        EXPECT_THROW(statement.executeWithStreamedParameter(
                         "INSERT INTO [S] ([data]) VALUES (?)", 6000, SQL_LONGVARBINARY,
                         [&, done = false]() mutable -> std::span<const char> {
                             if (done) return {};
                             done = true;
                             return std::span<const char>(bytes.constData(), 5000);
                         }),
                     odbc::OdbcError);
    }
    // Neither failed insert left a row, and a later insert on the same connection still succeeds.
    EXPECT_TRUE(db.column("S", "data").empty());
    insertStreamed(*connection, pattern(10), 10240);
    EXPECT_EQ(db.column("S", "data").size(), 1u);
}

// A transaction that ends with nothing run since its last commit sends
// nothing to the server; the connection behaves as if it had: the next
// statement commits on its own, the next transaction is one again.
TEST_F(OdbcLayerTest, ATransactionEndedIdleLeavesTheConnectionAsBefore) {
    db.exec("CREATE TABLE S (id integer primary key, data longvarbinary)");
    auto connection = open();
    const auto rows = [&] { return db.column("S", "data").size(); };
    // commitAndContinue commits the first insert, so the rollback that follows has nothing to
    // undo. The next insert then commits by itself, giving two rows.
    connection->beginTransaction();
    insertStreamed(*connection, pattern(10), 10240);
    connection->commitAndContinue();
    connection->rollback();
    insertStreamed(*connection, pattern(20), 10240);
    EXPECT_EQ(rows(), 2u) << "a statement after the run commits by itself";
    // In each round, the insert inside a fresh transaction stays invisible until the rollback
    // removes it. When idleFirst is true, an idle commit and rollback come first, showing that the
    // next beginTransaction still opens a real transaction.
    for (const bool idleFirst : {false, true}) {
        connection->beginTransaction();
        if (idleFirst) {
            connection->commitAndContinue();
            connection->rollback();
            connection->beginTransaction();
        }
        insertStreamed(*connection, pattern(30), 10240);
        EXPECT_EQ(rows(), 2u) << "uncommitted, idle first: " << idleFirst;
        connection->rollback();
        EXPECT_EQ(rows(), 2u) << "rolled back, idle first: " << idleFirst;
    }
}

}  // namespace
