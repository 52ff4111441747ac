// The import engine against a real engine (SQLite through its ODBC driver)
// and real files: every stored value is read back with SQLite's own library.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/catalogue/LoginFields.h"
#include "core/catalogue/TableRef.h"
#include "core/odbc/Connection.h"
#include "core/odbc/OdbcError.h"
#include "core/platform/FileError.h"
#include "core/platform/Progress.h"
#include "core/platform/StopToken.h"
#include "core/transfer/ImportBlobFile.h"
#include "fixtures/DriverStandIn.h"
#include "fixtures/RecordingProgress.h"
#include "fixtures/SqliteDatabase.h"
#include "fixtures/TestEnvironment.h"

namespace {

using transfer::importBlobFile;

// Builds `size` bytes that depend on both index and seed, so each file's content differs and can
// be rebuilt later to compare with what was stored. The i / 251 term shifts the byte cycle every
// 251 bytes, so blocks at different offsets do not repeat one another. For example, pattern(3, 1)
// gives 7, 138 and 13, since 2 * 131 + 7 = 269 and 269 & 0xff = 13.
QByteArray pattern(qsizetype size, int seed) {
    // The buffer is left uninitialized because the loop below writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xff);
    return bytes;
}

// Each test gets a fresh SQLite database holding a Pictures table, plus an ODBC connection to it.
// The engine writes through the connection, while `db` reads the values back directly.
class ImportBlobFileTest : public TempFolderTest {
protected:
    SqliteDatabase db;
    // Held by pointer so it can be opened in SetUp once the table exists, and closed explicitly in
    // TearDown.
    std::unique_ptr<odbc::Connection> connection;

    void SetUp() override {
        TempFolderTest::SetUp();
        db.exec("CREATE TABLE Pictures (id integer primary key, data longvarbinary)");
        connection = std::make_unique<odbc::Connection>(catalogue::connectionStringFor(db.login()));
    }
    void TearDown() override {
        // The connection is closed before the base class's teardown runs.
        connection.reset();
        TempFolderTest::TearDown();
    }

    // Imports into Pictures.data unless another table or field is named; the schema is left empty.
    // The result is whatever importBlobFile returns: true when a row was stored, and false for an
    // empty file (see the empty-file test).
    bool import(const QString& file, platform::Progress& progress,
                const QString& table = "Pictures", const QString& field = "data") {
        return importBlobFile(*connection, {catalogue::TableRef{QString(), table}, field}, file,
                              progress);
    }
    // Every value of Pictures.data in row order, read through SQLite itself rather than through
    // the connection under test.
    std::vector<std::optional<QByteArray>> stored() { return db.column("Pictures", "data"); }
};

// What the bar is told for a file of `length` bytes that is stored.
std::vector<std::string> expectedBar(qsizetype length) {
    // Only whole blocks of 10240 bytes count; a trailing partial block adds no events. For 25000
    // bytes, blocks = 2, giving "max 1", "max 2", "min 0", "value 0", then "yield", "value 1",
    // "yield", "yield", "value 2", "yield". For 100 bytes, blocks = 0 and only the first three
    // events remain.
    const qsizetype blocks = length / 10240;
    std::vector<std::string> events{"max 1"};
    // The maximum starts at 1 and is raised only when there is more than one block, so 10240 and
    // 10241 bytes both stop at "max 1".
    if (blocks > 1) events.push_back("max " + std::to_string(blocks));
    events.insert(events.end(), {"min 0", "value 0"});
    // Each whole block is framed by a yield before and after its new value.
    for (qsizetype k = 1; k <= blocks; ++k)
        events.insert(events.end(), {"yield", "value " + std::to_string(k), "yield"});
    return events;
}

TEST_F(ImportBlobFileTest, StoresEachFileByteForByteInItsOwnRowWhileTheBarCountsBlocks) {
    // The sizes sit around the block size (one less, equal and one more), past two blocks, and
    // beyond 3 MiB.
    const std::vector<qsizetype> sizes = {100, 10239, 10240, 10241, 25000, 3 * 1024 * 1024 + 77};
    for (size_t i = 0; i < sizes.size(); ++i) {
        const QString file = writeFile(QStringLiteral("f%1.bin").arg(i), pattern(sizes[i], int(i)));
        // Each file gets a fresh bar, so the events compared belong to that file alone.
        RecordingProgress bar;
        EXPECT_TRUE(import(file, bar)) << "size " << sizes[i];
        EXPECT_EQ(bar.events, expectedBar(sizes[i])) << "size " << sizes[i];
    }
    const auto rows = stored();
    // One row per import, in import order, so row i holds file i.
    ASSERT_EQ(rows.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        ASSERT_TRUE(rows[i].has_value()) << "size " << sizes[i];
        // Using == inside EXPECT_TRUE reports a mismatch without printing megabytes of both
        // values.
        EXPECT_TRUE(*rows[i] == pattern(sizes[i], int(i))) << "size " << sizes[i];
    }
}

// These lists do not use expectedBar, so a mistake shared between the helper and the engine cannot
// hide here.
TEST_F(ImportBlobFileTest, TheBarFollowsTheBlocksOfSmallAndBorderSizesExactly) {
    // Written out by hand for the sizes where an off-by-one would show.
    struct Case {
        qsizetype size;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {100, {"max 1", "min 0", "value 0"}},
        {10240, {"max 1", "min 0", "value 0", "yield", "value 1", "yield"}},
        {25000,
         {"max 1", "max 2", "min 0", "value 0", "yield", "value 1", "yield", "yield", "value 2",
          "yield"}},
    };
    for (const Case& c : cases) {
        RecordingProgress bar;
        ASSERT_TRUE(import(writeFile(QStringLiteral("f.bin"), pattern(c.size, 1)), bar));
        EXPECT_EQ(bar.events, c.events) << "size " << c.size;
    }
}

// An empty file yields false, sends no events at all, and adds no row.
TEST_F(ImportBlobFileTest, AnEmptyFileAddsNoRowAndLeavesTheBarAlone) {
    // A row is stored first, so the count of one shows that nothing was added, not merely that the
    // table is empty.
    db.insertBlob("Pictures", "data", "before");
    RecordingProgress bar;
    EXPECT_FALSE(import(writeFile(QStringLiteral("empty.bin"), QByteArray()), bar));
    EXPECT_TRUE(bar.events.empty());
    ASSERT_EQ(stored().size(), 1u);
}

// The same path imported twice is not deduplicated. A varbinary field is accepted just as
// longvarbinary is.
TEST_F(ImportBlobFileTest, TheSamePathTwiceGivesTwoRowsAndBothBinaryTypesAreAccepted) {
    const QByteArray bytes = pattern(12345, 9);
    const QString file = writeFile(QStringLiteral("twice.bin"), bytes);
    RecordingProgress bar;
    // The same bar is reused across these imports; its events are not checked here.
    ASSERT_TRUE(import(file, bar));
    ASSERT_TRUE(import(file, bar));
    EXPECT_EQ(stored(), (std::vector<std::optional<QByteArray>>{bytes, bytes}));

    db.exec("CREATE TABLE Small (data varbinary(100))");  // ADO 204
    ASSERT_TRUE(import(writeFile(QStringLiteral("small.bin"), pattern(100, 2)), bar, "Small"));
    EXPECT_EQ(db.column("Small", "data"),
              (std::vector<std::optional<QByteArray>>{pattern(100, 2)}));
}

// In the download's words (see ExportBlobFieldTest): one refusal, one text.
TEST_F(ImportBlobFileTest, RefusesAFieldThatIsNotBinaryNamingItsTypeAndAddsNoRow) {
    // A text field and an integer field, whose expected ADO types are 201 and 3.
    db.exec("CREATE TABLE Mixed (notes text, counter integer)");
    const QString file = writeFile(QStringLiteral("f.bin"), pattern(500, 3));
    const std::vector<std::pair<QString, int>> fields = {{"notes", 201}, {"counter", 3}};
    // For each field the refusal carries the type number and a fixed text separated by carriage
    // returns. The bar is never touched, and no row is added.
    for (const auto& [field, type] : fields) {
        RecordingProgress bar;
        try {
            import(file, bar, "Mixed", field);
            ADD_FAILURE() << "stored into " << field.toStdString();
        } catch (const transfer::NotABlobField& error) {
            EXPECT_EQ(error.adoType, type);
            EXPECT_EQ(std::string(error.what()),
                      "Selected field does not appear to be a blob.\r\rIf you feel that this is "
                      "a valid field, please email support@quorvale.example with this: "
                      "\r\rType: " +
                          std::to_string(type));
        }
        EXPECT_TRUE(bar.events.empty());
    }
    // The Mixed table has no rows at all after both refusals.
    EXPECT_TRUE(db.column("Mixed", "notes").empty());
}

TEST_F(ImportBlobFileTest, ClosingBracketsInNamesStoreFine) {
    // (SQLite's ODBC driver counts parameter markers without knowing
    // backticks, so a '"' in a name would hide the "?" from it.)
    db.exec("CREATE TABLE \"shots ] 2024\" (\"raw]data\" longvarbinary)");
    RecordingProgress bar;
    const QByteArray bytes = pattern(12345, 6);
    ASSERT_TRUE(import(writeFile(QStringLiteral("h.bin"), bytes), bar, "shots ] 2024", "raw]data"));
    // db.column takes SQL text for the table and column, hence the quotes.
    EXPECT_EQ(db.column("\"shots ] 2024\"", "\"raw]data\""),
              (std::vector<std::optional<QByteArray>>{bytes}));
}

TEST_F(ImportBlobFileTest, NamesThatNeedBracketsStoreFine) {
    // Blanks, a "[" and reserved words.
    db.exec("CREATE TABLE \"order [items\" (\"select data\" longvarbinary)");
    RecordingProgress bar;
    const QByteArray bytes = pattern(20000, 4);
    ASSERT_TRUE(
        import(writeFile(QStringLiteral("f.bin"), bytes), bar, "order [items", "select data"));
    // With its schema named, as SQL Server's tables come.
    const QByteArray more = pattern(300, 5);
    // "main" is SQLite's own name for the database's schema, so naming it reaches the same table.
    ASSERT_TRUE(importBlobFile(*connection,
                               {catalogue::TableRef{"main", "order [items"}, "select data"},
                               writeFile(QStringLiteral("g.bin"), more), bar));
    // Both files land in the same table, in the order they were imported.
    EXPECT_EQ(db.column("\"order [items\"", "\"select data\""),
              (std::vector<std::optional<QByteArray>>{bytes, more}));
}

TEST_F(ImportBlobFileTest, AddsExactlyOneRowToAFullTableAndLeavesTheOthersAsTheyWere) {
    // A recursive CTE fills the table with 5000 random 64-byte values before the import.
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
        "INSERT INTO Pictures (data) SELECT randomblob(64) FROM n");
    const auto before = stored();
    ASSERT_EQ(before.size(), 5000u);
    RecordingProgress bar;
    const QByteArray bytes = pattern(30000, 5);
    // The import must insert a new row and leave the existing 5000 untouched, not overwrite any of
    // them.
    ASSERT_TRUE(import(writeFile(QStringLiteral("f.bin"), bytes), bar));
    auto after = stored();
    ASSERT_EQ(after.size(), 5001u);
    EXPECT_EQ(after.back(), bytes);
    after.pop_back();
    // With the new last row removed, every earlier value must match its value from before the
    // import.
    EXPECT_TRUE(after == before);
}

// Three paths that are not readable regular files. The first two fail with the system's text
// followed by ": " and the path; the pipe gets a message of its own instead.
TEST_F(ImportBlobFileTest, RefusesWhatIsNotAReadableFileWithTheSystemsMessage) {
    RecordingProgress bar;
    const QString missing = path(QStringLiteral("missing.bin"));
    try {
        import(missing, bar);
        ADD_FAILURE() << "a missing file was stored";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  std::string(std::strerror(ENOENT)) + ": " + missing.toStdString());
    }

    const QString folder = path(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    try {
        import(folder, bar);
        ADD_FAILURE() << "a folder was stored";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  std::string(std::strerror(EISDIR)) + ": " + folder.toStdString());
    }

    // A pipe must neither block the engine nor pass for an empty file.
    const QString fifo = path(QStringLiteral("pipe"));
    // No writer ever opens this FIFO, and on POSIX a plain blocking open for reading would wait
    // until one did.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    try {
        import(fifo, bar);
        ADD_FAILURE() << "a pipe was taken for a file";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The file is not a regular file: " + fifo.toStdString());
    }

    // None of the three refusals touched the bar or added a row.
    EXPECT_TRUE(bar.events.empty());
    EXPECT_TRUE(stored().empty());
}

TEST_F(ImportBlobFileTest, RefusesAFileBeyondTheLargestValueWithoutReadingIt) {
    // Created empty, then extended below by truncate to 2147483648 bytes. That is 2^31, one byte
    // past the 2147483647 named in the message.
    const QString file = writeFile(QStringLiteral("huge.bin"), QByteArray());
    // Sparse: takes no room on the disk.
    ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), 2147483648LL), 0);
    RecordingProgress bar;
    try {
        import(file, bar);
        ADD_FAILURE() << "a file of 2 GiB was taken";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(
            std::string(error.what()),
            "The file is larger than 2147483647 bytes and cannot be stored: " + file.toStdString());
    }
    // The size alone decides the refusal: the bar never starts and no row is added.
    EXPECT_TRUE(bar.events.empty());
    EXPECT_TRUE(stored().empty());
}

TEST_F(ImportBlobFileTest, AFileThatChangesLengthWhileItIsReadStoresNothing) {
    // 4 * 10240 + 10 = 40970 bytes, which is four whole blocks plus ten bytes.
    const QByteArray bytes = pattern(4 * 10240 + 10, 6);
    const QString file = writeFile(QStringLiteral("moving.bin"), bytes);
    const QByteArray native = QFile::encodeName(file);

    // Shrinks after the first block went out.
    RecordingProgress shrinking;
    // onYield receives the running count of yields. At the first one the file is cut to two blocks
    // (20480 bytes), so the engine finds fewer bytes than it first measured.
    shrinking.onYield = [&](int n) {
        if (n == 1) {
            ASSERT_EQ(::truncate(native.constData(), 2 * 10240), 0);
        }
    };
    try {
        import(file, shrinking);
        ADD_FAILURE() << "a shrinking file was stored";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The file changed while it was being read: " + file.toStdString());
    }
    // Value 1 was shown before the cut, and the failure does not reset it.
    EXPECT_EQ(shrinking.values.back(), 1) << "the bar keeps the value it reached";

    // Grows while the last block is being shown.
    ASSERT_FALSE(writeFile(QStringLiteral("moving.bin"), bytes).isEmpty());
    RecordingProgress growing;
    // Four blocks make eight yields, and the eighth follows "value 4". Appending four bytes there
    // leaves the file 40974 bytes long, larger than the engine measured.
    growing.onYield = [&](int n) {
        if (n == 8) {
            QFile grow(file);
            ASSERT_TRUE(grow.open(QIODevice::Append));
            grow.write("more");
        }
    };
    EXPECT_THROW(import(file, growing), platform::FileError);
    // The bar reached the last block, and no yields came after the growth was found.
    EXPECT_EQ(growing.values.back(), 4);
    EXPECT_EQ(growing.yields, 8);

    // Neither changing file left a row behind.
    EXPECT_TRUE(stored().empty());
    // The connection goes on serving the next file.
    RecordingProgress bar;
    ASSERT_TRUE(import(writeFile(QStringLiteral("next.bin"), bytes), bar));
    // After both failures the next file is stored, and it is the table's only row.
    EXPECT_EQ(stored(), (std::vector<std::optional<QByteArray>>{bytes}));
}

TEST_F(ImportBlobFileTest, ARowTheDatabaseRefusesIsNotStoredAndTheBarKeepsItsValue) {
    // The owner column is NOT NULL and the import supplies only data, so the database rejects the
    // new row.
    db.exec("CREATE TABLE Strict (data longvarbinary, owner integer NOT NULL)");
    RecordingProgress bar;
    EXPECT_THROW(import(writeFile(QStringLiteral("f.bin"), pattern(3 * 10240, 7)), bar, "Strict"),
                 odbc::OdbcError);
    EXPECT_TRUE(db.column("Strict", "data").empty());
    ASSERT_FALSE(bar.values.empty());
    // The bar reached 3, all three blocks of the 30720 bytes, before the database refused the row.
    EXPECT_EQ(bar.values.back(), 3);
}

// A stop that comes once the database has confirmed the file (here as the
// confirmation's end is read) still keeps nothing of it.
TEST_F(ImportBlobFileTest, AStopAfterTheConfirmationStoresNothing) {
    // An ImportRun is used directly because only its put takes a stop token.
    transfer::ImportRun run(*connection, catalogue::TableRef{QString(), QStringLiteral("Pictures")},
                            QStringLiteral("data"));
    platform::StopToken stop;
    // The lambda calls the real Fetch and requests the stop as soon as Fetch returns SQL_NO_DATA,
    // the end of the rows being read.
    const DriverStandIn late(DriverStandIn::Fetch([&](const DriverStandIn::Real& real) {
        const SQLRETURN rc = real();
        if (rc == SQL_NO_DATA) stop.requestStop();
        return rc;
    }));
    RecordingProgress bar;
    EXPECT_THROW(run.put(QFile::encodeName(writeFile(QStringLiteral("f.bin"), "file")), bar, &stop),
                 platform::Stopped);
    // put throws platform::Stopped, and the table stays empty.
    EXPECT_TRUE(stored().empty());
}

TEST_F(ImportBlobFileTest, AStoredLengthOtherThanTheFilesIsRolledBackAndReported) {
    // The database keeps ten bytes of any value longer than that.
    db.exec(
        "CREATE TRIGGER cut AFTER INSERT ON Pictures WHEN length(new.data) > 10 BEGIN UPDATE "
        "Pictures SET data = substr(data, 1, 10) WHERE rowid = new.rowid; END");
    // The 25000-byte file is cut to 10 bytes by the trigger. The 5-byte "small" file is not,
    // because the trigger fires only for values longer than 10 bytes.
    RecordingProgress bar;
    const QString file = writeFile(QStringLiteral("f.bin"), pattern(25000, 3));
    const QString small = writeFile(QStringLiteral("s.bin"), "small");
    // One run for both: the refused file's row must be gone before the next
    // file's commit, which would keep it too.
    transfer::ImportRun run(*connection, catalogue::TableRef{QString(), QStringLiteral("Pictures")},
                            QStringLiteral("data"));
    // The cut is reported as an OdbcError whose text gives both lengths and the file's path.
    try {
        run.put(QFile::encodeName(file), bar);
        ADD_FAILURE() << "a cut value passed as stored";
    } catch (const odbc::OdbcError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  QStringLiteral("The database stored 10 of the 25000 bytes of ") + file +
                      QStringLiteral(", so the file was not stored."));
    }
    EXPECT_EQ(run.put(QFile::encodeName(small), bar), transfer::StoreOutcome::Stored);
    // Only "small" remains, so the cut row was rolled back, not merely reported.
    EXPECT_EQ(stored(), (std::vector<std::optional<QByteArray>>{QByteArray("small")}));
}

TEST_F(ImportBlobFileTest, AnUpdateReplacesOnlyTheOneRowOfTheFilesKeyAndIsConfirmed) {
    using transfer::StoreOutcome;
    // With updateBy "code", a file's name minus its last extension selects the rows to update. "b"
    // matches rows 2 and 3; "c" matches no row, because row 5's code is "c.bin"; "A" does not
    // match "a".
    db.exec("CREATE TABLE K (id integer primary key, code text, data longvarbinary)");
    db.exec(
        "INSERT INTO K VALUES (1, 'a', X'01'), (2, 'b', X'02'), (3, 'b', X'03'), "
        "(4, 'o''k.v1', X'04'), (5, 'c.bin', X'05')");
    const auto column = [&] { return db.column("K", "data"); };
    const auto before = column();
    const catalogue::TableRef k{QString(), QStringLiteral("K")};
    RecordingProgress bar;
    {
        // The run is ended at the closing brace, before the final check of the whole column.
        transfer::ImportRun run(*connection, k, QStringLiteral("data"), transfer::FieldCheck::Check,
                                {.updateBy = QStringLiteral("code")});
        const auto put = [&](const QString& name, const QByteArray& bytes) {
            return run.put(QFile::encodeName(writeFile(name, bytes)), bar);
        };
        EXPECT_EQ(put(QStringLiteral("b.bin"), "new"), StoreOutcome::SeveralRows);
        EXPECT_EQ(put(QStringLiteral("c.bin"), "new"), StoreOutcome::NoMatchingRow);
        EXPECT_EQ(put(QStringLiteral("A.bin"), "new"), StoreOutcome::NoMatchingRow);
        // None of the three refused files changed any value.
        EXPECT_EQ(column(), before);
        EXPECT_EQ(put(QStringLiteral("a.bin"), pattern(25000, 1)), StoreOutcome::Updated);
        // The key becomes "o'k.v1": only ".jpg" is dropped, and the quote in the name still finds
        // row 4.
        EXPECT_EQ(put(QStringLiteral("o'k.v1.jpg"), "quoted"), StoreOutcome::Updated);
    }
    EXPECT_EQ(column(), (std::vector<std::optional<QByteArray>>{
                            pattern(25000, 1), QByteArray("\x02"), QByteArray("\x03"),
                            QByteArray("quoted"), QByteArray("\x05")}));

    // By an integer key, as a download named by id wrote it; a cut value is
    // rolled back and reported.
    db.exec(
        "CREATE TRIGGER cut AFTER UPDATE ON K BEGIN UPDATE K SET data = substr(data, 1, 2) "
        "WHERE id = new.id AND length(new.data) > 2; END");
    transfer::ImportRun byId(*connection, k, QStringLiteral("data"), transfer::FieldCheck::Check,
                             {.updateBy = QStringLiteral("id")});
    // "five" is 4 bytes, so the trigger cuts it, and the update of row 5 is undone.
    const QString five = writeFile(QStringLiteral("5.bin"), "five");
    try {
        byId.put(QFile::encodeName(five), bar);
        ADD_FAILURE() << "a cut value passed as stored";
    } catch (const odbc::OdbcError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  QStringLiteral("The database stored 2 of the 4 bytes of ") + five +
                      QStringLiteral(", so the file was not stored."));
    }
    EXPECT_EQ(column()[4], QByteArray("\x05"));
    // "2b" is exactly 2 bytes, which the trigger leaves alone. So row 2 is updated, while row 3,
    // whose code is also "b", is not touched.
    EXPECT_EQ(byId.put(QFile::encodeName(writeFile(QStringLiteral("2.bin"), "2b")), bar),
              StoreOutcome::Updated);
    EXPECT_EQ(column()[1], QByteArray("2b"));
    EXPECT_EQ(column()[2], QByteArray("\x03"));
}

TEST_F(ImportBlobFileTest, NewRowsReceiveTheFilesNameInTheChosenField) {
    // storeNameIn puts each new row's file name into the "file name" column; the blank in that
    // name needs quoting.
    db.exec("CREATE TABLE Named (data longvarbinary, \"file name\" text)");
    const catalogue::TableRef named{QString(), QStringLiteral("Named")};
    RecordingProgress bar;
    transfer::ImportRun run(*connection, named, QStringLiteral("data"), transfer::FieldCheck::Check,
                            {.storeNameIn = QStringLiteral("file name")});
    const QString one = writeFile(QStringLiteral("sub/it's.bin"), pattern(12000, 2));
    // With no name passed, the file's own name "it's.bin" is stored, without its folder.
    EXPECT_EQ(run.put(QFile::encodeName(one), bar), transfer::StoreOutcome::Stored);
    // A name passed as the fourth argument is stored instead of the file's own.
    EXPECT_EQ(run.put(QFile::encodeName(one), bar, nullptr, QStringLiteral("sub/it's.bin")),
              transfer::StoreOutcome::Stored);
    EXPECT_EQ(run.lastStoredKey(), "2");  // the new row's key comes back with its length
    EXPECT_EQ(db.column("Named", "\"file name\""),
              (std::vector<std::optional<QByteArray>>{QByteArray("it's.bin"),
                                                      QByteArray("sub/it's.bin")}));
    EXPECT_EQ(db.column("Named", "data"),
              (std::vector<std::optional<QByteArray>>{pattern(12000, 2), pattern(12000, 2)}));
}

// The manifest starts with a header and "#begin", then has one line per stored file giving its
// path as bytes, length, SHA-256 in hex and key, then "#end," with the count. The empty file is
// not stored, so it is not listed.
TEST_F(ImportBlobFileTest, AManifestListsEachFileStoredWithItsLengthHashAndKey) {
    db.exec("INSERT INTO Pictures VALUES (7, X'00')");
    const catalogue::TableRef pictures{QString(), QStringLiteral("Pictures")};
    const QString manifest = path(QStringLiteral("m.csv"));
    const QString big = writeFile(QStringLiteral("big.bin"), pattern(30001, 4));
    const QString empty = writeFile(QStringLiteral("empty.bin"), QByteArray());
    const QString seven = writeFile(QStringLiteral("7.bin"), "seven");
    const auto sha = [](const QByteArray& bytes) {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    };
    const auto written = [&] {
        QFile file(manifest);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    RecordingProgress bar;
    {
        // The scope ends the run after finish(), before the manifest is read.
        transfer::ImportRun run(*connection, pictures, QStringLiteral("data"),
                                transfer::FieldCheck::Check, {.manifest = manifest});
        run.put(QFile::encodeName(big), bar);
        run.put(QFile::encodeName(empty), bar);
        run.put(QFile::encodeName(seven), bar);
        run.finish();
    }
    EXPECT_EQ(written(), "path,bytes,sha256,key\n#begin\n" + QFile::encodeName(big) + ",30001," +
                             sha(pattern(30001, 4)) + ",1\n" + QFile::encodeName(seven) + ",5," +
                             sha("seven") + ",2\n#end,2\n");
    {
        // The second run rewrites the manifest from the start rather than appending to it. big.bin
        // has no row with id "big", so it is not listed; 7.bin updates row 7, and its key is 7.
        transfer::ImportRun run(*connection, pictures, QStringLiteral("data"),
                                transfer::FieldCheck::Check,
                                {.updateBy = QStringLiteral("id"), .manifest = manifest});
        run.put(QFile::encodeName(big), bar);  // no row: not listed
        run.put(QFile::encodeName(seven), bar);
    }
    // A run ended without finish() (stopped, failed) still closes what it lists.
    EXPECT_EQ(written(), "path,bytes,sha256,key\n#begin\n" + QFile::encodeName(seven) + ",5," +
                             sha("seven") + ",7\n#end,1\n");
}

// The manifest is written beside its path and put in place as exported files
// are: a link at the path is replaced, not written through, and a file there
// of the user's own keeps its mode less world-write.
TEST_F(ImportBlobFileTest, AManifestIsPutInPlaceNeverWrittenThroughALink) {
    // In each case the manifest must end up a regular file, not a link. A new file gets the mode a
    // fresh file would have; a file there already keeps its mode without world write, so 0777
    // becomes 0775.
    const QString precious = writeFile(QStringLiteral("precious.txt"), "precious");
    const QString seven = writeFile(QStringLiteral("7.bin"), "seven");
    struct Case {
        const char* what;
        std::function<void(const QString& manifest)> plant;
        mode_t mode;
    };
    // umask reports the current mask only by replacing it, so it is set to 0 and then put back at
    // once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // For a mask of 022 this is 0644.
    const mode_t fresh = 0666 & ~mask;
    const std::vector<Case> cases = {
        {"nothing there", [](const QString&) {}, fresh},
        {"a link to another file",
         [&](const QString& manifest) {
             ASSERT_EQ(::symlink(QFile::encodeName(precious).constData(),
                                 QFile::encodeName(manifest).constData()),
                       0);
         },
         fresh},
        {"a file open to all",
         [&](const QString& manifest) {
             // writeFile takes a name relative to the temporary folder, so only the manifest's
             // file name is passed.
             writeFile(QFileInfo(manifest).fileName(), "old");
             ASSERT_EQ(::chmod(QFile::encodeName(manifest).constData(), 0777), 0);
         },
         0775},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // Each case writes its own manifest, m0.csv to m2.csv, so no case sees another's file.
        const QString manifest = path(QStringLiteral("m%1.csv").arg(i));
        cases[i].plant(manifest);
        RecordingProgress bar;
        transfer::ImportRun run(*connection, {QString(), QStringLiteral("Pictures")},
                                QStringLiteral("data"), transfer::FieldCheck::Check,
                                {.manifest = manifest});
        run.put(QFile::encodeName(seven), bar);
        run.finish();
        struct stat info;
        ASSERT_EQ(::lstat(QFile::encodeName(manifest).constData(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        // 07777 keeps the permission bits and the set-id and sticky bits, and drops the file type.
        EXPECT_EQ(info.st_mode & 07777, cases[i].mode);
        QFile written(manifest);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll().endsWith("#end,1\n"));
    }
    QFile kept(precious);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "precious");
}

// Each file a folder walk listed is opened beneath the chosen folder and only
// if it is still the file listed: another user with write access to the
// folder swaps a listed file or folder while an earlier file is being sent.
TEST_F(ImportBlobFileTest, AWalkedFileReplacedSinceTheListingIsRefusedAlone) {
    // The private folder holds the secret under b.bin and c.bin, the same names the swaps aim the
    // tree's listed paths at.
    const QByteArray secret = "private key";
    writeFile(QStringLiteral("private/b.bin"), secret);
    writeFile(QStringLiteral("private/c.bin"), secret);
    struct Swap {
        const char* what;
        const char* refused;  // below the tree
        std::function<void(const QString& tree, const QString& outside)> swap;
    };
    const auto link = [](const QString& to, const QString& at) {
        ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()),
                  0);
    };
    const std::vector<Swap> swaps = {
        {"a file for a link", "b.bin",
         [&](const QString& tree, const QString& outside) {
             // b.bin becomes a link to the private b.bin.
             QFile::remove(tree + "/b.bin");
             link(outside + "/b.bin", tree + "/b.bin");
         }},
        {"a folder for a link", "sub/c.bin",
         [&](const QString& tree, const QString& outside) {
             // The listed folder "sub" becomes a link to the private folder, so sub/c.bin now
             // leads to the secret.
             ASSERT_TRUE(QDir().rename(tree + "/sub", tree + "/old"));
             link(outside, tree + "/sub");
         }},
        {"a file for another file", "b.bin",
         [&](const QString& tree, const QString& outside) {
             // A different file holding the secret is renamed over b.bin. The path still names a
             // regular file, but not the one that was listed.
             ASSERT_TRUE(QFile::copy(outside + "/b.bin", tree + "/new"));
             ASSERT_EQ(::rename(QFile::encodeName(tree + "/new").constData(),
                                QFile::encodeName(tree + "/b.bin").constData()),
                       0);
         }},
    };
    for (std::size_t i = 0; i < swaps.size(); ++i) {
        SCOPED_TRACE(swaps[i].what);
        const QString tree = path(QStringLiteral("tree%1").arg(i));
        // a.bin is 30000 bytes, two whole blocks, so it yields while it is being sent.
        writeFile(QStringLiteral("tree%1/a.bin").arg(i), pattern(30000, 1));
        writeFile(QStringLiteral("tree%1/b.bin").arg(i), "b");
        writeFile(QStringLiteral("tree%1/sub/c.bin").arg(i), "c");
        // gatherFolderFiles records what it listed into this object, and the run gets it through
        // options.walked to check each file against the listing.
        auto walked = std::make_shared<transfer::WalkedFiles>();
        QList<QByteArray> files = transfer::gatherFolderFiles(
            QFile::encodeName(tree), QStringLiteral("bin"), {}, {}, nullptr, walked.get());
        ASSERT_EQ(files.size(), 3);
        // In byte order "a.bin" comes before "b.bin" and "sub/c.bin".
        std::sort(files.begin(), files.end());  // a.bin is sent first: the swap comes during it
        transfer::ImportOptions options;
        options.walked = walked;
        transfer::ImportRun run(*connection, {QString(), QStringLiteral("Pictures")},
                                QStringLiteral("data"), transfer::FieldCheck::Check, options);
        RecordingProgress progress;
        progress.onYield = [&](int yield) {
            // The first yield happens inside a.bin's transfer, so the swap comes after the listing
            // but before b.bin and c.bin are opened.
            if (yield == 1) swaps[i].swap(tree, path(QStringLiteral("private")));
        };
        QStringList refused;
        for (const QByteArray& file : files) {
            try {
                // Each refusal is caught so the remaining files are still put.
                run.put(file, progress);
            } catch (const platform::FileError& error) {
                refused << QString::fromUtf8(error.what());
            }
        }
        // Exactly one file is refused, the swapped one, with its path under the tree, while the
        // other two are stored.
        EXPECT_EQ(refused, QStringList{tree + "/" + swaps[i].refused +
                                       " was replaced since the folder was read; it was not "
                                       "stored."});
        // The table accumulates across all swaps, and none of its values may be the secret.
        for (const auto& value : stored()) EXPECT_NE(value, secret);
    }
}

}  // namespace
