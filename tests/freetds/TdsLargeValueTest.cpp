// Values above the large-value threshold through the real FreeTDS driver and
// the loopback TDS server: in by 0x and .WRITE chunks, out by SUBSTRING
// chunks, both by the table's key and byte for byte; a stored value that
// differs from the file is rolled back; a table without a key and a value
// below the threshold go whole, as they always did. The threshold and the
// chunk are lowered so that a few chunks make a small value.
#include <QDir>
#include <QFile>

#include "core/odbc/OdbcError.h"
#include "core/odbc/Statement.h"
#include "core/platform/FileError.h"
#include "core/transfer/ExportBlobField.h"
#include "core/transfer/ImportBlobFile.h"
#include "fixtures/RecordingProgress.h"
#include "freetds/TdsTest.h"

namespace {

constexpr std::int64_t kChunk = 8040 * 2;
const transfer::LargeValueOptions kSmallChunks{10000, kChunk};
const catalogue::TableRef kScans{QStringLiteral("dbo"), QStringLiteral("Scans")};
// Three whole chunks and a part: the offsets of every chunk show.
constexpr qsizetype kLarge = 3 * kChunk + 1234;

class TdsLargeValueTest : public TdsTest {
protected:
    void owner(const std::string& sql) {
        auto connection = connect();
        odbc::Statement statement(*connection);
        statement.execute(sql);
        statement.finishResults();
    }

    // The files stored by one run, with the stored name when `nameIn` is set.
    void store(const QStringList& files, const QString& nameIn = QString()) {
        transfer::ImportOptions options;
        options.largeValues = kSmallChunks;
        options.storeNameIn = nameIn;
        const auto connection = connect();
        transfer::ImportRun run(*connection, kScans, QStringLiteral("data"),
                                transfer::FieldCheck::Check, options);
        for (const QString& file : files)
            ASSERT_EQ(run.put(QFile::encodeName(file), progress), transfer::StoreOutcome::Stored);
    }

    // The field of every row into out/v1.bin, out/v2.bin, ...
    transfer::ExportResult download(platform::Progress* bar = nullptr) {
        const QString out = path(QStringLiteral("out"));
        EXPECT_TRUE(QDir().mkpath(out));
        transfer::ExportOptions options;
        options.largeValues = kSmallChunks;
        const auto connection = connect();
        const transfer::ExportResult result = transfer::exportBlobField(
            {.connection = *connection,
             .table = kScans,
             .field = QStringLiteral("data"),
             .folder = out,
             .extension = QStringLiteral("bin"),
             .name = [] { return std::optional<QString>(QStringLiteral("v")); },
             .options = options,
             .progress = bar});
        EXPECT_EQ(result.outcome, transfer::ExportOutcome::Done);
        return result;
    }

    std::optional<QByteArray> downloaded(int number) {
        return readFile(path(QStringLiteral("out/v%1.bin").arg(number)));
    }

    // How many batches and RPCs held `text`.
    int requestsWith(const QString& text) const {
        int found = 0;
        for (const QString& kind : {QStringLiteral("batch"), QStringLiteral("rpc")})
            for (const QJsonObject& record : server.records(kind))
                found += QJsonDocument(record).toJson().contains(text.toUtf8()) ? 1 : 0;
        return found;
    }

    RecordingProgress progress;
};

TEST_F(TdsLargeValueTest, AValueOfSeveralChunksGoesInAndOutByteExactByTheTablesKey) {
    // An identity column, and a primary key whose value is the stored name.
    const std::vector<std::pair<std::string, QString>> tables = {
        {"CREATE TABLE dbo.Scans (id int IDENTITY(1,1), data varbinary(max))", QString()},
        {"CREATE TABLE dbo.Scans (name nvarchar(100) PRIMARY KEY, data varbinary(max))",
         QStringLiteral("name")},
    };
    for (const auto& [create, nameIn] : tables) {
        SCOPED_TRACE(create);
        owner("DROP TABLE IF EXISTS dbo.Scans");
        owner(create);
        QDir(path(QStringLiteral("out"))).removeRecursively();
        const int writesBefore = requestsWith(QStringLiteral(".WRITE("));
        const int readsBefore = requestsWith(QStringLiteral("SUBSTRING("));
        store({writeFile(QStringLiteral("big.bin"), pattern(kLarge, 1)),
               writeFile(QStringLiteral("small.bin"), pattern(9000, 2))},
              nameIn);
        EXPECT_EQ(requestsWith(QStringLiteral(".WRITE(")) - writesBefore, 4);
        const auto values = server.values(kScans, QStringLiteral("data"));
        ASSERT_EQ(values.size(), 2u);
        EXPECT_TRUE(sameBytes(values[0], pattern(kLarge, 1)));
        EXPECT_TRUE(sameBytes(values[1], pattern(9000, 2)));

        download();
        EXPECT_EQ(requestsWith(QStringLiteral("SUBSTRING(")) - readsBefore, 4);
        EXPECT_TRUE(sameBytes(downloaded(1), pattern(kLarge, 1)));
        EXPECT_TRUE(sameBytes(downloaded(2), pattern(9000, 2)));
    }
    // --update-by the name: the one row whose name is the file's base name.
    transfer::ImportOptions options;
    options.largeValues = kSmallChunks;
    options.updateBy = QStringLiteral("name");
    const auto connection = connect();
    transfer::ImportRun run(*connection, kScans, QStringLiteral("data"),
                            transfer::FieldCheck::Check, options);
    const int writes = requestsWith(QStringLiteral(".WRITE("));
    EXPECT_EQ(
        run.put(QFile::encodeName(writeFile(QStringLiteral("big.bin.bin"), pattern(kLarge + 1, 5))),
                progress),
        transfer::StoreOutcome::Updated);
    EXPECT_EQ(run.put(QFile::encodeName(writeFile(QStringLiteral("none.bin"), pattern(kLarge, 6))),
                      progress),
              transfer::StoreOutcome::NoMatchingRow);
    EXPECT_EQ(requestsWith(QStringLiteral(".WRITE(")) - writes, 4);
    const auto values = server.values(kScans, QStringLiteral("data"));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_TRUE(sameBytes(values[0], pattern(kLarge + 1, 5)));
}

TEST_F(TdsLargeValueTest, AStoredValueThatIsNotTheFilesIsRolledBackAndReported) {
    owner("CREATE TABLE dbo.Scans (id int IDENTITY(1,1), data varbinary(max))");
    const QString file = writeFile(QStringLiteral("big.bin"), pattern(kLarge, 3));
    // A server that keeps a byte other than the one sent: the length holds,
    // the SHA-256 does not.
    const std::string storage = server.storageOf(kScans);
    server.execSqlite("CREATE TRIGGER garble AFTER UPDATE ON \"" + storage +
                      "\" WHEN length(new.c2) > 10000 BEGIN UPDATE \"" + storage +
                      "\" SET c2 = CAST(X'00' || substr(c2, 2) AS BLOB) WHERE rowid = "
                      "new.rowid; END");
    try {
        store({file});
        ADD_FAILURE() << "a garbled value was kept";
    } catch (const odbc::OdbcError& error) {
        EXPECT_NE(std::string(error.what()).find("with another SHA-256"), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(server.values(kScans, QStringLiteral("data")).empty());

    // A file that grows while its chunks go.
    server.execSqlite("DROP TRIGGER garble");
    progress.onYield = [&](int) {
        QFile grown(file);
        ASSERT_TRUE(grown.open(QIODevice::Append));
        grown.write("x");
        progress.onYield = {};
    };
    EXPECT_THROW(store({file}), platform::FileError);
    EXPECT_TRUE(server.values(kScans, QStringLiteral("data")).empty());
}

TEST_F(TdsLargeValueTest, ATableWithoutAKeyTakesTheValueWhole) {
    owner("CREATE TABLE dbo.Scans (data varbinary(max))");
    store({writeFile(QStringLiteral("big.bin"), pattern(kLarge, 4))});
    download();
    EXPECT_TRUE(sameBytes(downloaded(1), pattern(kLarge, 4)));
    EXPECT_EQ(requestsWith(QStringLiteral(".WRITE(")), 0);
    EXPECT_EQ(requestsWith(QStringLiteral("SUBSTRING(")), 0);
}

}  // namespace

// The test server's .WRITE as "UPDATE (Transact-SQL)" describes it, on
// "abcdef": @Offset from 0, NULL appends; NULL @Length cuts to the end; a
// NULL expression cuts at @Offset; a @Length past the end stops there.
TEST_F(TdsLargeValueTest, TheTestServersWriteMethodReplacesAppendsAndCutsAsDocumented) {
    owner("CREATE TABLE dbo.Scans (id int PRIMARY KEY, data varbinary(max))");
    const std::vector<std::pair<std::string, QByteArray>> cases = {
        {"0x5859, 2, 1", "abXYdef"},     {"0x5859, 2, NULL", "abXY"}, {"NULL, 3, 0", "abc"},
        {"0x5859, NULL, 0", "abcdefXY"}, {"0x5859, 4, 10", "abcdXY"}, {"0x5859, 6, 0", "abcdefXY"},
    };
    for (const auto& [arguments, expected] : cases) {
        SCOPED_TRACE(arguments);
        server.execSqlite("DELETE FROM \"" + server.storageOf(kScans) + "\"");
        owner("INSERT INTO dbo.Scans (id, data) VALUES (1, 0x616263646566)");
        owner("UPDATE dbo.Scans SET data.WRITE(" + arguments + ") WHERE id = 1");
        EXPECT_TRUE(sameBytes(server.values(kScans, QStringLiteral("data")).at(0), expected));
    }
    EXPECT_THROW(owner("UPDATE dbo.Scans SET data.WRITE(0x00, 9, 0) WHERE id = 1"),
                 odbc::OdbcError);
}

// Another session replaces the value (same length, other bytes) after a
// chunk: the file is the new value whole, read again; replaced under every
// reading, the row fails alone and leaves no file.
TEST_F(TdsLargeValueTest, AValueReplacedWhileItsChunksAreReadIsNeverAFileOfTwoValues) {
    for (const bool everyTime : {true, false}) {
        SCOPED_TRACE(everyTime);
        owner("DROP TABLE IF EXISTS dbo.Scans");
        owner("CREATE TABLE dbo.Scans (id int IDENTITY(1,1), data varbinary(max))");
        QDir(path(QStringLiteral("out"))).removeRecursively();
        store({writeFile(QStringLiteral("big.bin"), pattern(kLarge, 1)),
               writeFile(QStringLiteral("small.bin"), pattern(9000, 2))});
        int seed = 1;
        progress.onYield = [&](int) {
            seed = seed == 3 ? 4 : 3;
            owner("UPDATE dbo.Scans SET data = 0x" + pattern(kLarge, seed).toHex().toStdString() +
                  " WHERE DATALENGTH(data) = " + std::to_string(kLarge));
            if (!everyTime) progress.onYield = {};
        };
        const int readsBefore = requestsWith(QStringLiteral("SUBSTRING("));
        const transfer::ExportResult result = download(&progress);
        progress.onYield = {};
        EXPECT_EQ(requestsWith(QStringLiteral("SUBSTRING(")) - readsBefore, everyTime ? 12 : 8);
        EXPECT_TRUE(sameBytes(downloaded(2), pattern(9000, 2)));
        if (everyTime) {
            EXPECT_EQ(result.unwritten, QStringList{QStringLiteral(
                                            "Row 1: The value of the row where [id] = 1 changed "
                                            "while it was read.")});
            EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden),
                      QStringList{QStringLiteral("v2.bin")});
        } else {
            EXPECT_TRUE(sameBytes(downloaded(1), pattern(kLarge, 3)));
        }
    }
}

// An identity column that two rows share (set behind the server's back): a
// chunk read by it could mix two values in one file, so the run ends.
TEST_F(TdsLargeValueTest, AKeyThatFindsSeveralRowsEndsTheExportInsteadOfMixingValues) {
    owner("CREATE TABLE dbo.Scans (id int IDENTITY(1,1), data varbinary(max))");
    const std::string storage = server.storageOf(kScans);
    server.execSqlite("INSERT INTO \"" + storage + "\" (c1, c2) VALUES (1, randomblob(" +
                      std::to_string(kLarge) + ")), (1, randomblob(" + std::to_string(kLarge) +
                      "))");
    try {
        download();
        ADD_FAILURE() << "the export went on";
    } catch (const odbc::OdbcError& error) {
        EXPECT_NE(std::string(error.what()).find("Several rows have [id] = 1."), std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(downloaded(1));
}
