// The export engine against SQLite through ODBC, writing into real
// temporary folders; the name comes from a queue of answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "core/odbc/Connection.h"
#include "core/odbc/OdbcError.h"
#include "core/platform/AsideBatch.h"
#include "core/platform/FileError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/StopToken.h"
#include "core/transfer/ExportBlobField.h"
#include "fixtures/DriverStandIn.h"
#include "fixtures/RecordingProgress.h"
#include "fixtures/SqliteDatabase.h"
#include "fixtures/TestEnvironment.h"

namespace {

using transfer::ExportOutcome;

QByteArray pattern(qsizetype size, int seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7) & 0xff);
    return bytes;
}

class ExportBlobFieldTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        out = path(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
    }

    // A download whose name question takes the next of `names` (nullopt once
    // they run out), logged as "name"; the end of a full run is logged as
    // "done". The result is kept in `result`.
    void run(const catalogue::TableRef& table, const QString& field, const QString& prefix,
             const QString& folder, const QString& extension,
             platform::Progress* progress = nullptr, const transfer::ExportOptions& options = {},
             const platform::StopToken* stop = nullptr,
             const std::function<void(const QByteArray&)>& onFileWritten = {}) {
        odbc::Connection connection(catalogue::connectionStringFor(db.login()));
        result = transfer::exportBlobField({
            .connection = connection,
            .table = table,
            .field = field,
            .folder = folder,
            .prefix = prefix,
            .extension = extension,
            .name =
                [this] {
                    log << QStringLiteral("name");
                    ++namesAsked;
                    return names.isEmpty() ? std::nullopt
                                           : std::optional<QString>(names.takeFirst());
                },
            .options = options,
            .progress = progress,
            .stop = stop,
            .onFileWritten = onFileWritten,
        });
        if (result.outcome == ExportOutcome::Done) log << QStringLiteral("done");
    }

    // A one-column table "T" (data) holding these values in order.
    void makeTable(const std::string& type, const std::vector<std::optional<QByteArray>>& values) {
        db.exec("CREATE TABLE T (data " + type + ")");
        for (const auto& value : values) {
            if (value)
                db.insertBlob("T", "data", *value);
            else
                db.exec("INSERT INTO T (data) VALUES (NULL)");
        }
    }

    // Every entry of the output folder, hidden ones included, sorted.
    QStringList entries() const {
        return QDir(out).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QByteArray contents(const QString& name) const {
        QFile file(out + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // The name was asked once, and the run read every row.
    void expectNameAskedThenDone() const {
        EXPECT_EQ(namesAsked, 1);
        EXPECT_EQ(result.outcome, ExportOutcome::Done);
    }

    SqliteDatabase db;
    QStringList names;
    transfer::ExportResult result;
    QStringList log;
    int namesAsked = 0;
    QString out;
    const catalogue::TableRef t{QString(), QStringLiteral("T")};
};

TEST_F(ExportBlobFieldTest, NumbersFilesFromOneWithoutPaddingInRowOrder) {
    std::vector<std::optional<QByteArray>> values;
    for (int i = 0; i < 11; ++i) values.emplace_back(pattern(20 + i, i));
    makeTable("varbinary(100)", values);
    names = {QStringLiteral("photo")};

    run(t, QStringLiteral("data"), QStringLiteral("p"), out, QStringLiteral("jpg"));

    QStringList expected;
    for (int i = 1; i <= 11; ++i) expected << QStringLiteral("pphoto%1.jpg").arg(i);
    expected.sort();
    EXPECT_EQ(entries(), expected);
    for (int i = 1; i <= 11; ++i)
        EXPECT_EQ(contents(QStringLiteral("pphoto%1.jpg").arg(i)), *values[size_t(i - 1)]) << i;
    expectNameAskedThenDone();
}

TEST_F(ExportBlobFieldTest, JoinsFolderPrefixNameAndExtensionExactlyAsGiven) {
    makeTable("longvarbinary", {QByteArray("abc")});
    const QByteArray abc("abc");

    struct Case {
        QString prefix, name, extension, expected;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("photo"), QStringLiteral("jpg"), QStringLiteral("photo1.jpg")},
        {QStringLiteral("p"), QStringLiteral("photo"), QStringLiteral(".jpg"),
         QStringLiteral("pphoto1..jpg")},
        {QStringLiteral("p"), QStringLiteral("  "), QStringLiteral("bin"),
         QStringLiteral("p  1.bin")},
    };
    for (const Case& c : cases) {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        namesAsked = 0;
        names = {c.name};
        run(t, QStringLiteral("data"), c.prefix, out, c.extension);
        EXPECT_EQ(entries(), QStringList{c.expected});
        EXPECT_EQ(contents(c.expected), abc);
        expectNameAskedThenDone();
    }

    // A "/" or a NUL in any part would leave the folder: nothing is written,
    // neither here nor above.
    const Case refused[] = {
        {QStringLiteral("../"), QStringLiteral("photo"), QStringLiteral("jpg"),
         QStringLiteral("../")},
        {QStringLiteral("p"), QStringLiteral("../../x"), QStringLiteral("jpg"),
         QStringLiteral("../../x")},
        {QStringLiteral("p"), QStringLiteral("photo"), QStringLiteral("a/b"),
         QStringLiteral("a/b")},
        {QStringLiteral("p"), QStringLiteral("ph") + QChar(0) + QStringLiteral("o"),
         QStringLiteral("jpg"), QStringLiteral("ph") + QChar(0) + QStringLiteral("o")},
    };
    for (const Case& c : refused) {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        namesAsked = 0;
        names = {c.name};
        run(t, QStringLiteral("data"), c.prefix, out, c.extension);
        EXPECT_TRUE(entries().isEmpty());
        EXPECT_EQ(QDir(root()).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_EQ(result.outcome, ExportOutcome::BadNamePart);
        EXPECT_EQ(transfer::refusalMessage(result),
                  QStringLiteral("A file name cannot hold \"/\" or a NUL character: \"") +
                      c.expected + QStringLiteral("\". Nothing was written."));
    }

    // A folder with a trailing "/" still lands in that folder.
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    names = {QStringLiteral("photo")};
    run(t, QStringLiteral("data"), QStringLiteral("p"), out + QLatin1Char('/'),
        QStringLiteral("jpg"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("pphoto1.jpg")});
}

TEST_F(ExportBlobFieldTest, ANameNotGivenEndsTheRunBeforeAnythingIsWritten) {
    makeTable("longvarbinary", {QByteArray("x")});
    // Cancelled, or answered with nothing: asked once, and no file.
    for (const QStringList& answers : {QStringList(), QStringList{QString()}}) {
        names = answers;
        namesAsked = 0;
        run(t, QStringLiteral("data"), QString(), out, QStringLiteral("bin"));
        EXPECT_EQ(namesAsked, 1);
        EXPECT_EQ(result.outcome, ExportOutcome::NameNotGiven);
        EXPECT_EQ(transfer::refusalMessage(result), QString());
        EXPECT_TRUE(entries().isEmpty());
    }
}

TEST_F(ExportBlobFieldTest, NullRowsGiveNoFileAndUseUpNoNumber) {
    makeTable("longvarbinary", {std::nullopt, QByteArray("first"), std::nullopt,
                                QByteArray("second"), std::nullopt});
    names = {QStringLiteral("f")};

    run(t, QStringLiteral("data"), QString(), out, QStringLiteral("bin"));

    EXPECT_EQ(entries(), (QStringList{QStringLiteral("f1.bin"), QStringLiteral("f2.bin")}));
    EXPECT_EQ(contents(QStringLiteral("f1.bin")), QByteArray("first"));
    EXPECT_EQ(contents(QStringLiteral("f2.bin")), QByteArray("second"));
}

TEST_F(ExportBlobFieldTest, WritesEveryValueByteForByteAtEachPieceBoundary) {
    const qsizetype piece = qsizetype(transfer::kPieceSize);
    const std::vector<qsizetype> sizes = {0, 1, piece - 1, piece, piece + 1, 5 * 1024 * 1024 + 7};
    std::vector<std::optional<QByteArray>> values;
    for (size_t i = 0; i < sizes.size(); ++i) values.emplace_back(pattern(sizes[i], int(i) + 1));
    makeTable("longvarbinary", values);
    names = {QStringLiteral("v")};

    run(t, QStringLiteral("data"), QString(), out, QStringLiteral("bin"));

    ASSERT_EQ(entries().size(), qsizetype(sizes.size()));
    for (size_t i = 0; i < sizes.size(); ++i) {
        const QByteArray written = contents(QStringLiteral("v%1.bin").arg(i + 1));
        EXPECT_EQ(written.size(), sizes[i]);
        EXPECT_TRUE(written == *values[i]) << "value of " << sizes[i] << " bytes differs";
    }
}

TEST_F(ExportBlobFieldTest, AnEmptyTableStillAsksForTheNameAndSaysDone) {
    makeTable("longvarbinary", {});
    names = {QStringLiteral("none")};

    run(t, QStringLiteral("data"), QStringLiteral("p"), out, QStringLiteral("bin"));

    EXPECT_TRUE(entries().isEmpty());
    expectNameAskedThenDone();
}

TEST_F(ExportBlobFieldTest, RefusesFieldsThatAreNotBlobsWithTheirTypeNumber) {
    db.exec("CREATE TABLE R (words text, fixed blob)");
    db.exec("INSERT INTO R VALUES ('hello', x'0102')");
    const catalogue::TableRef r{QString(), QStringLiteral("R")};

    for (const auto& [field, type] : {std::pair{"words", 201}, std::pair{"fixed", 128}}) {
        namesAsked = 0;
        names = {QStringLiteral("never")};
        run(r, QString::fromLatin1(field), QStringLiteral("p"), out, QStringLiteral("bin"));

        EXPECT_EQ(namesAsked, 0) << field;  // nothing asked
        EXPECT_EQ(result.outcome, ExportOutcome::NotABlob);
        EXPECT_EQ(result.adoType, type);
        EXPECT_EQ(transfer::refusalMessage(result),
                  QStringLiteral("Selected field does not appear to be a blob.\r\r"
                                 "If you feel that this is a valid field, please email "
                                 "support@quorvale.example with this: \r\rType: ") +
                      QString::number(type));
        EXPECT_TRUE(entries().isEmpty());
    }
}

TEST_F(ExportBlobFieldTest, BracketsEveryNameInTheQuery) {
    // Blanks, a reserved word and a "[" inside names, and a schema.
    db.exec("CREATE TABLE [my [pictures] ([select data] varbinary(100))");
    db.insertBlob("[my [pictures]", "[select data]", QByteArray("odd names"));
    RecordingProgress progress(log);
    names = {QStringLiteral("n")};

    run(catalogue::TableRef{QStringLiteral("main"), QStringLiteral("my [pictures")},
        QStringLiteral("select data"), QString(), out, QStringLiteral("bin"), &progress);

    EXPECT_EQ(contents(QStringLiteral("n1.bin")), QByteArray("odd names"));
    EXPECT_TRUE(log.contains(QStringLiteral("max 1")));  // the count read the same table
}

TEST_F(ExportBlobFieldTest, ClosingBracketsAndQuotesInNamesExportFine) {
    db.exec("CREATE TABLE \"shots ] 2024\" (\"raw]\"\"data\" longvarbinary)");
    db.insertBlob("\"shots ] 2024\"", "\"raw]\"\"data\"", QByteArray("bracketed"));
    names = {QStringLiteral("n")};
    RecordingProgress progress(log);
    run(catalogue::TableRef{QString(), QStringLiteral("shots ] 2024")},
        QStringLiteral("raw]\"data"), QString(), out, QStringLiteral("bin"), &progress);
    EXPECT_EQ(contents(QStringLiteral("n1.bin")), QByteArray("bracketed"));
}

TEST_F(ExportBlobFieldTest, ABracketInAFieldNameCannotReadAnotherTable) {
    // Unless "]" is doubled, this field name would end the brackets early and
    // read Other's secret instead of failing.
    makeTable("longvarbinary", {QByteArray("public")});
    db.exec("CREATE TABLE Other (secret longvarbinary)");
    db.insertBlob("Other", "secret", QByteArray("secret"));
    names = {QStringLiteral("n")};

    EXPECT_THROW(
        run(t, QStringLiteral("secret] FROM [Other] --"), QString(), out, QStringLiteral("bin")),
        odbc::OdbcError);
    EXPECT_EQ(namesAsked, 0);
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(ExportBlobFieldTest, AFailingQueryOrFolderReachesTheCallerWithoutDone) {
    names = {QStringLiteral("n")};
    try {
        run(catalogue::TableRef{QString(), QStringLiteral("Missing")}, QStringLiteral("data"),
            QString(), out, QStringLiteral("bin"));
        FAIL() << "exported from a table that does not exist";
    } catch (const odbc::OdbcError& error) {
        EXPECT_NE(std::string(error.what()).find("no such table"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(namesAsked, 0);  // the error came before any question

    makeTable("longvarbinary", {QByteArray("x")});
    const QString missing = out + QStringLiteral("/missing");
    try {
        run(t, QStringLiteral("data"), QStringLiteral("p"), missing, QStringLiteral("bin"));
        FAIL() << "exported into a folder that does not exist";
    } catch (const platform::FileError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), QString::fromUtf8(std::strerror(ENOENT)) +
                                                       QStringLiteral(": ") + missing +
                                                       QStringLiteral("/pn1.bin"));
    }
    EXPECT_FALSE(log.contains(QStringLiteral("done")));
    EXPECT_TRUE(entries().isEmpty());
}

// What the driver hands over decides what is kept. A value that ends before
// the length the driver announced fails the run; a stop that comes after the
// value's last piece (here as the driver is asked for more) ends it: neither
// keeps a file.
TEST_F(ExportBlobFieldTest, AValueCutShortOrStoppedAfterItsLastPieceKeepsNoFile) {
    makeTable("longvarbinary", {QByteArray(3 * qsizetype(transfer::kPieceSize), 'v')});
    {
        int pieces = 0;
        const DriverStandIn cut(
            DriverStandIn::BinaryPiece([&](const DriverStandIn::Real& real, SQLLEN*) -> SQLRETURN {
                return ++pieces == 1 ? real() : SQL_NO_DATA;
            }));
        names = {QStringLiteral("n")};
        EXPECT_THROW(run(t, QStringLiteral("data"), QString(), out, QStringLiteral("bin")),
                     odbc::OdbcError);
        EXPECT_TRUE(entries().isEmpty()) << entries().join(' ').toStdString();
    }
    platform::StopToken stop;
    bool ended = false;
    const DriverStandIn late(
        DriverStandIn::BinaryPiece([&](const DriverStandIn::Real& real, SQLLEN*) -> SQLRETURN {
            if (ended) {
                stop.requestStop();
                return SQL_NO_DATA;
            }
            const SQLRETURN rc = real();
            ended = rc == SQL_SUCCESS;
            return ended ? SQL_SUCCESS_WITH_INFO : rc;
        }));
    names = {QStringLiteral("n")};
    EXPECT_THROW(
        run(t, QStringLiteral("data"), QString(), out, QStringLiteral("bin"), nullptr, {}, &stop),
        platform::Stopped);
    EXPECT_TRUE(entries().isEmpty()) << entries().join(' ').toStdString();
}

TEST_F(ExportBlobFieldTest, ARowWhoseFileCannotBeSavedFailsAloneAndLeavesNoPartFile) {
    makeTable("longvarbinary", {QByteArray("one"), QByteArray("two"), QByteArray("three")});
    // A folder where the second file belongs: its rename must fail.
    ASSERT_TRUE(QDir().mkpath(out + QStringLiteral("/pphoto2.jpg")));
    writeFile(QStringLiteral("out/pphoto2.jpg/keep.txt"), "kept");
    RecordingProgress progress(log);
    names = {QStringLiteral("photo")};

    run(t, QStringLiteral("data"), QStringLiteral("p"), out + QLatin1Char('/'),
        QStringLiteral("jpg"), &progress);
    // The rows after it are written; the row is named with the system's
    // message and the path as the pieces joined it.
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("pphoto1.jpg"), QStringLiteral("pphoto2.jpg"),
                                      QStringLiteral("pphoto3.jpg")}));
    EXPECT_EQ(contents(QStringLiteral("pphoto3.jpg")), QByteArray("three"));
    EXPECT_EQ(QDir(out + QStringLiteral("/pphoto2.jpg"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("keep.txt")});
    EXPECT_EQ(result.outcome, ExportOutcome::Done);
    EXPECT_EQ(result.unwrittenRows, 1);
    EXPECT_EQ(result.unwritten, QStringList{"Row 2: " + QString::fromUtf8(std::strerror(EISDIR)) +
                                            ": " + out + "//pphoto2.jpg"});
    EXPECT_EQ(result.filesWritten, 2);
}

TEST_F(ExportBlobFieldTest, AWriteFailingHalfwayLeavesTheOldFileWhole) {
    const QByteArray big = pattern(2 * 1024 * 1024, 3);
    makeTable("longvarbinary", {QByteArray("one"), big, QByteArray("three")});
    writeFile(QStringLiteral("out/pphoto2.jpg"), "old contents");
    names = {QStringLiteral("photo")};

    // A file size limit stops even root: writes past 1 MiB fail with EFBIG.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 2 * 1024 * 1024)
        GTEST_SKIP() << "the file size limit is already below the test's value size";
    rlimit limited = saved;
    limited.rlim_cur = 1024 * 1024;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QStringList failures;
    transfer::ExportOptions options;
    options.onRowFailed = [&](qint64 row, const QString& reason) {
        failures << QString::number(row) + QLatin1Char(' ') + reason;
    };
    run(t, QStringLiteral("data"), QStringLiteral("p"), out, QStringLiteral("jpg"), nullptr,
        options);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    // The row fails alone, told to the listener; the next row is written.
    EXPECT_EQ(failures, QStringList{"2 " + QString::fromUtf8(std::strerror(EFBIG)) + ": " + out +
                                    "/pphoto2.jpg"});
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("pphoto1.jpg"), QStringLiteral("pphoto2.jpg"),
                                      QStringLiteral("pphoto3.jpg")}));
    EXPECT_EQ(contents(QStringLiteral("pphoto1.jpg")), QByteArray("one"));
    EXPECT_EQ(contents(QStringLiteral("pphoto2.jpg")), QByteArray("old contents"));
    EXPECT_EQ(contents(QStringLiteral("pphoto3.jpg")), QByteArray("three"));
    // Heard by the listener, so not listed again.
    EXPECT_EQ(result.outcome, ExportOutcome::Done);
    EXPECT_EQ(result.unwrittenRows, 1);
    EXPECT_TRUE(result.unwritten.isEmpty());
}

TEST_F(ExportBlobFieldTest, ReplacesAnExistingFileKeepingItsModeAndClearsOldPartFiles) {
    makeTable("longvarbinary", {QByteArray("new")});
    const QString replaced = writeFile(QStringLiteral("out/pphoto1.jpg"), QByteArray(5000, 'o'));
    ASSERT_EQ(::chmod(QFile::encodeName(replaced).constData(), 0600), 0);
    // What a killed run left behind goes; a file of another name stays, and
    // so does the part file of a run still writing, covered by its run's lock.
    writeFile(QStringLiteral("out/.quorvale-1f2e3d.part"), "left behind");
    writeFile(QStringLiteral("out/.quorvale-1f2e3d-7.part"), "left behind");
    writeFile(QStringLiteral("out/.quorvale-1f2e3d.lock"), "");
    writeFile(QStringLiteral("out/.other.part"), "not ours");
    // A lock that cannot be opened to be asked (another user's, say) counts
    // as held.
    const QString unasked = writeFile(QStringLiteral("out/.quorvale-ab_1-3.part"), "theirs");
    ASSERT_EQ(::symlink("elsewhere", QFile::encodeName(out + "/.quorvale-ab_1.lock").constData()),
              0);
    // A part file written without a run lock holds a lock of its own.
    const QString selfLocked = writeFile(QStringLiteral("out/.quorvale-77_1-1.part"), "writing");
    const int held = ::open(QFile::encodeName(selfLocked).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const QStringList hiddenFiles = {QStringLiteral(".quorvale-*")};
    {
        const platform::AsideRun writing(out);
        const platform::AsideFile unfinished(QFile::encodeName(out + QStringLiteral("/w.bin")),
                                             writing);
        names = {QStringLiteral("photo")};

        run(t, QStringLiteral("data"), QStringLiteral("p"), out, QStringLiteral("jpg"));

        EXPECT_EQ(QDir(out).entryList(hiddenFiles, QDir::Files | QDir::Hidden).size(), 4);
    }
    EXPECT_TRUE(QFileInfo::exists(unasked));
    EXPECT_TRUE(QFileInfo::exists(selfLocked));
    ::close(held);
    QFile::remove(selfLocked);
    QFile::remove(unasked);
    QFile::remove(out + QStringLiteral("/.quorvale-ab_1.lock"));
    EXPECT_EQ(contents(QStringLiteral("pphoto1.jpg")), QByteArray("new"));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(replaced).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral(".other.part"), QStringLiteral("pphoto1.jpg")}));
    expectNameAskedThenDone();
}

TEST_F(ExportBlobFieldTest, ProgressRunsOverEveryRowAndEndsAtZeroBeforeDone) {
    makeTable("longvarbinary", {QByteArray("a"), std::nullopt, QByteArray("b")});
    RecordingProgress progress(log);
    // Each step comes after its row is on disk.
    progress.onYield = [&](int) {
        log << QStringLiteral("files %1").arg(QDir(out).entryList(QDir::Files).size());
    };
    names = {QStringLiteral("n")};

    run(t, QStringLiteral("data"), QString(), out, QStringLiteral("bin"), &progress);

    // The two files wait in one batch: the bar moves once both are durable.
    EXPECT_EQ(log,
              (QStringList{QStringLiteral("name"), QStringLiteral("max 3"), QStringLiteral("min 0"),
                           QStringLiteral("value 0"), QStringLiteral("value 3"),
                           QStringLiteral("yield"), QStringLiteral("files 2"),
                           QStringLiteral("value 0"), QStringLiteral("done")}));

    // An empty table still gives the bar a range.
    log.clear();
    db.exec("DELETE FROM T");
    names = {QStringLiteral("n")};
    run(t, QStringLiteral("data"), QString(), out, QStringLiteral("bin"), &progress);
    EXPECT_EQ(log, (QStringList{QStringLiteral("name"), QStringLiteral("max 1"),
                                QStringLiteral("min 0"), QStringLiteral("value 0"),
                                QStringLiteral("value 0"), QStringLiteral("done")}));
}

}  // namespace

namespace {

// A table "N" (id, label, data) for the options of a download.
class ExportOptionsTest : public ExportBlobFieldTest {
protected:
    void makeNamed(const std::vector<std::pair<std::string, std::optional<QByteArray>>>& rows) {
        db.exec("CREATE TABLE N (id integer primary key, label text, data longvarbinary)");
        int id = 0;
        for (const auto& [label, value] : rows)
            db.exec("INSERT INTO N (id, label, data) VALUES (" + std::to_string(++id) + ", " +
                    label + ", " + (value ? "X'" + value->toHex().toStdString() + "'" : "NULL") +
                    ")");
    }

    void runWith(const transfer::ExportOptions& options, const QString& prefix = QString()) {
        run(n, QStringLiteral("data"), prefix, out, QStringLiteral("bin"), nullptr, options);
    }

    const catalogue::TableRef n{QString(), QStringLiteral("N")};
};

TEST_F(ExportOptionsTest, NamesFromAFieldStayInTheFolderNeverOverwriteAndFallBackToTheCounter) {
    makeNamed({{"'a'", QByteArray("1")},
               {"'a'", QByteArray("2")},        // taken: a_2
               {"'../up/x'", QByteArray("3")},  // "/" replaced
               {"NULL", QByteArray("4")},       // the counter: 4
               {"''", QByteArray("5")},         // the counter: 5
               {"'t' || char(31) || 'b'", QByteArray("6")},
               {"'gone'", std::nullopt},  // no value: no file, no name taken
               {"'gone'", QByteArray("8")},
               {"'a_2'", QByteArray("9")},  // taken by the second row: a_2_2
               {"'a'", QByteArray("10")},   // a_3
               // Letter case tells no names apart: a FAT stick would merge them.
               {"'A'", QByteArray("11")},     // A_4
               {"'Case'", QByteArray("12")},  // Case
               {"'cASE'", QByteArray("13")},  // cASE_2
               // A one-character CSI and a right-to-left override.
               {"'x' || char(155) || char(8238) || 'y'", QByteArray("14")}});

    runWith({.nameFromField = QStringLiteral("label")}, QStringLiteral("p-"));

    EXPECT_EQ(entries(),
              QStringList({"p-.._up_x.bin", "p-4.bin", "p-5.bin", "p-A_4.bin", "p-Case.bin",
                           "p-a.bin", "p-a_2.bin", "p-a_2_2.bin", "p-a_3.bin", "p-cASE_2.bin",
                           "p-gone.bin", "p-t_b.bin", "p-x__y.bin"}));
    EXPECT_EQ(contents("p-a.bin"), "1");
    EXPECT_EQ(contents("p-a_2.bin"), "2");
    EXPECT_EQ(contents("p-.._up_x.bin"), "3");
    EXPECT_EQ(contents("p-4.bin"), "4");
    EXPECT_EQ(contents("p-5.bin"), "5");
    EXPECT_EQ(contents("p-t_b.bin"), "6");
    EXPECT_EQ(contents("p-gone.bin"), "8");
    EXPECT_EQ(contents("p-a_2_2.bin"), "9");
    EXPECT_EQ(contents("p-a_3.bin"), "10");
    EXPECT_EQ(contents("p-A_4.bin"), "11");
    EXPECT_EQ(contents("p-cASE_2.bin"), "13");
    // No name is asked; the renamed files are told.
    EXPECT_EQ(namesAsked, 0);
    EXPECT_EQ(result.renamed,
              QStringList({out + "/p-a_2.bin", out + "/p-a_2_2.bin", out + "/p-a_3.bin",
                           out + "/p-A_4.bin", out + "/p-cASE_2.bin"}));
    EXPECT_EQ(result.filesWritten, 13);
    EXPECT_EQ(result.nullRows, 1);
    EXPECT_EQ(result.rowsRead, 14);
}

TEST_F(ExportOptionsTest, TheFilterAndOrderPickAndNumberTheRowsAndPadTheCounter) {
    std::vector<std::pair<std::string, std::optional<QByteArray>>> rows;
    for (int i = 1; i <= 12; ++i)
        rows.push_back({"'" + std::to_string(13 - i) + "'", QByteArray::number(i)});
    makeNamed(rows);  // id 1..12, label 12..1
    names = {QStringLiteral("f")};

    runWith({.pad = true, .orderBy = QStringLiteral("label")});
    QStringList expected;
    for (int i = 1; i <= 12; ++i) expected << QStringLiteral("f%1.bin").arg(i, 2, 10, QChar('0'));
    EXPECT_EQ(entries(), expected);
    // Ordered by the text of label: "1", "10", "11", "12", "2", ...
    EXPECT_EQ(contents("f01.bin"), "12");
    EXPECT_EQ(contents("f02.bin"), "3");
    EXPECT_EQ(contents("f05.bin"), "11");
    EXPECT_EQ(contents("f12.bin"), "4");

    // Nine rows are left by the filter: one digit, the user's SQL as written.
    ASSERT_TRUE(QDir(out).removeRecursively() && QDir().mkpath(out));
    names = {QStringLiteral("g")};
    runWith({.pad = true,
             .where = QStringLiteral("id > 3 AND label <> 'x'"),
             .orderBy = QStringLiteral("id")});
    expected.clear();
    for (int i = 1; i <= 9; ++i) expected << QStringLiteral("g%1.bin").arg(i);
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(contents("g1.bin"), "4");
    EXPECT_EQ(contents("g9.bin"), "12");
}

TEST_F(ExportOptionsTest, AManifestListsEachFileWithItsLengthHashAndKey) {
    makeNamed({{"'x,\"y'", QByteArray(70000, 'x')},
               {"NULL", QByteArray("z")},
               {"'n'", std::nullopt},
               {"'p,q'", QByteArray("q")}});  // a comma alone is quoted too
    const QString manifest = path(QStringLiteral("m.csv"));
    runWith({.nameFromField = QStringLiteral("label"), .manifest = manifest});
    const auto sha = [](const QByteArray& bytes) {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    };
    QFile file(manifest);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The list is opened and closed by lines that tell a whole one from one
    // cut short.
    EXPECT_EQ(file.readAll(), "path,bytes,sha256,key\n#begin\n\"" + QFile::encodeName(out) +
                                  "/x,\"\"y.bin\",70000," + sha(QByteArray(70000, 'x')) +
                                  ",\"x,\"\"y\"\n" + QFile::encodeName(out) + "/2.bin,1," +
                                  sha("z") + ",\n\"" + QFile::encodeName(out) + "/p,q.bin\",1," +
                                  sha("q") + ",\"p,q\"\n#end,3\n");
    file.close();

    // Without a name field the key is the row's number among the rows read.
    names = {QStringLiteral("f")};
    runWith({.where = QStringLiteral("id > 1"), .manifest = manifest});
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "path,bytes,sha256,key\n#begin\n" + QFile::encodeName(out) +
                                  "/f1.bin,1," + sha("z") + ",1\n" + QFile::encodeName(out) +
                                  "/f2.bin,1," + sha("q") + ",3\n#end,2\n");
}

TEST_F(ExportOptionsTest, NoRowReplacesTheManifest) {
    makeNamed({{"'Manifest'", QByteArray("1")}, {"'x'", QByteArray("2")}});
    // A row named like the manifest gets the next free name.
    const QString manifest = out + QStringLiteral("/manifest.bin");
    runWith({.nameFromField = QStringLiteral("label"), .manifest = manifest});
    EXPECT_EQ(entries(), QStringList({"Manifest_2.bin", "manifest.bin", "x.bin"}));
    EXPECT_TRUE(contents("manifest.bin").startsWith("path,bytes,sha256,key\n"));

    // A numbered file that would land on it fails alone.
    ASSERT_TRUE(QDir(out).removeRecursively() && QDir().mkpath(out));
    names = {QStringLiteral("f")};
    QStringList failed;
    runWith({.manifest = out + QStringLiteral("/f1.bin"),
             .onRowFailed = [&](qint64 row, const QString& reason) {
                 failed << QStringLiteral("%1 %2").arg(row).arg(reason);
             }});
    EXPECT_EQ(failed, QStringList{"1 The file would replace the manifest: " + out + "/f1.bin"});
    EXPECT_EQ(contents("f2.bin"), "2");
    EXPECT_TRUE(contents("f1.bin").endsWith("#end,1\n"));
}

// The steps of every batch's commit and the files the run reported, in one
// log: "synced", "renamed <name>", "folder synced", "reported <name>". The
// syncs are the system calls that ran (a file system's, a folder's).
class DurableOrderTest : public ExportOptionsTest {
protected:
    void SetUp() override {
        ExportOptionsTest::SetUp();
        platform::AsideBatch::observeForTests(
            [this](platform::AsideBatch::Step step, const QByteArray& path) {
                if (step == platform::AsideBatch::Step::Renamed)
                    steps << "renamed " + QFileInfo(path).fileName();
            });
        SystemStandIn::synced = [this](const std::string& call, bool folder) {
            if (call == "syncfs") steps << QStringLiteral("synced");
            if (call == "fsync" && folder) steps << QStringLiteral("folder synced");
        };
    }
    void TearDown() override {
        SystemStandIn::synced = nullptr;
        platform::AsideBatch::observeForTests({});
        ExportOptionsTest::TearDown();
    }

    void runReporting(const transfer::ExportOptions& options,
                      const platform::StopToken* stop = nullptr) {
        names = {QStringLiteral("f")};
        run(n, QStringLiteral("data"), QString(), out, QStringLiteral("bin"), nullptr, options,
            stop, [this](const QByteArray& path) {
                steps << "reported " + QFileInfo(QFile::decodeName(path)).fileName();
            });
    }

    // Each reported file was renamed after its batch's bytes were synced,
    // and its folder synced after that, before the report.
    void expectReportedOnlyOnceDurable() const {
        for (qsizetype i = 0; i < steps.size(); ++i) {
            if (!steps[i].startsWith(QStringLiteral("reported "))) continue;
            const QString name = steps[i].mid(9);
            const qsizetype renamed = steps.lastIndexOf("renamed " + name, i);
            ASSERT_GE(renamed, 0) << name.toStdString() << " reported before it was renamed";
            EXPECT_GE(steps.lastIndexOf(QStringLiteral("synced"), renamed), 0)
                << name.toStdString() << " renamed before its bytes were synced";
            const qsizetype folderSynced = steps.indexOf(QStringLiteral("folder synced"), renamed);
            EXPECT_TRUE(folderSynced > renamed && folderSynced < i)
                << name.toStdString() << " reported before its folder was synced";
        }
    }

    QStringList steps;
};

TEST_F(DurableOrderTest, FilesAreReportedInBatchesOnlyOnceTheyAreDurable) {
    std::vector<std::pair<std::string, std::optional<QByteArray>>> rows;
    for (int i = 1; i <= 70; ++i) rows.push_back({"NULL", QByteArray::number(i)});
    makeNamed(rows);
    // The 65th file's name is taken by a folder: it fails alone at its rename.
    ASSERT_TRUE(QDir().mkpath(out + QStringLiteral("/f65.bin")));
    QStringList failed;
    const QString manifest = path(QStringLiteral("m.csv"));
    runReporting({.manifest = manifest, .onRowFailed = [&](qint64 row, const QString& reason) {
                      failed << QStringLiteral("%1 %2").arg(row).arg(reason);
                      steps << QStringLiteral("failed %1").arg(row);
                  }});

    expectReportedOnlyOnceDurable();
    // Two batches, 64 files and then the rest (the 65th first), each made
    // durable by one sync.
    EXPECT_EQ(steps.count(QStringLiteral("synced")), 2);
    EXPECT_GT(steps.indexOf(QStringLiteral("failed 65")),
              steps.lastIndexOf(QStringLiteral("synced")));
    EXPECT_EQ(steps.count(QStringLiteral("folder synced")), 2);
    EXPECT_EQ(steps.indexOf(QStringLiteral("reported f1.bin")),
              steps.indexOf(QStringLiteral("folder synced")) + 1);
    EXPECT_EQ(steps.filter(QStringLiteral("reported ")).size(), 69);
    EXPECT_EQ(failed, QStringList{"65 " + QString::fromUtf8(std::strerror(EISDIR)) + ": " + out +
                                  "/f65.bin"});
    EXPECT_EQ(contents(QStringLiteral("f70.bin")), "70");
    QFile list(manifest);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_TRUE(list.readAll().endsWith("#end,69\n"));
}

TEST_F(DurableOrderTest, AStopMidBatchKeepsAndReportsTheCompleteFilesAndNoPartFile) {
    makeNamed({{"NULL", QByteArray("1")},
               {"NULL", QByteArray("2")},
               {"NULL", QByteArray("3")},
               {"NULL", QByteArray("4")}});
    platform::StopToken stop;
    // The third file would replace the manifest: the row fails and the user
    // stops the run there, two files waiting in the batch.
    EXPECT_THROW(runReporting({.manifest = out + QStringLiteral("/f3.bin"),
                               .onRowFailed = [&](qint64, const QString&) { stop.requestStop(); }},
                              &stop),
                 platform::Stopped);

    expectReportedOnlyOnceDurable();
    EXPECT_EQ(steps.filter(QStringLiteral("reported ")),
              (QStringList{QStringLiteral("reported f1.bin"), QStringLiteral("reported f2.bin")}));
    // No part file and no run lock is left.
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("f1.bin"), QStringLiteral("f2.bin"),
                                      QStringLiteral("f3.bin")}));
    EXPECT_EQ(contents(QStringLiteral("f2.bin")), "2");
    EXPECT_TRUE(contents(QStringLiteral("f3.bin")).endsWith("#end,2\n"));
}

}  // namespace
