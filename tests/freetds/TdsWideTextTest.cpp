// Names with characters beyond U+FFFF (an emoji, a CJK extension B character)
// in the text of statements sent through FreeTDS: stored, updated by, picked
// by a condition and the key of a value that goes in chunks, byte for byte.
#include <QDir>
#include <QFile>

#include "core/odbc/Statement.h"
#include "core/transfer/ImportBlobFile.h"
#include "fixtures/RecordingProgress.h"
#include "freetds/CliRun.h"
#include "freetds/TdsTest.h"

namespace {

// The table that ImportRun writes to below, the same dbo.Docs that the test creates first.
const catalogue::TableRef kDocs{QStringLiteral("dbo"), QStringLiteral("Docs")};

class TdsWideTextTest : public TdsTest {
protected:
    // Appends the fixture server's address, port, user and database to any command, and passes the
    // password through QUORVALE_PASSWORD rather than as an argument.
    CliRun cli(QStringList arguments) {
        const catalogue::LoginFields login = server.login();
        arguments << QStringLiteral("--server") << login.server << QStringLiteral("--port")
                  << login.port << QStringLiteral("--user") << TdsServer::kUser
                  << QStringLiteral("--database") << login.database;
        return runCli(arguments, {{QStringLiteral("QUORVALE_PASSWORD"), TdsServer::kPassword}});
    }
};

// For each name, the test stores a small file, replaces it through the name, stores a value in
// chunks and exports both rows by a condition on their names, comparing bytes; then it checks the
// names the server holds and a prepared literal.
TEST_F(TdsWideTextTest, NamesBeyondTheBasicPlaneReachTheServerWhole) {
    {
        // The table owner's connection lives only inside this block, so it is closed before the
        // command-line runs begin.
        const auto connection = connect();
        odbc::Statement(*connection)
            .execute("CREATE TABLE dbo.Docs (name nvarchar(40) PRIMARY KEY, data varbinary(max))");
    }
    const QStringList import = {QStringLiteral("import"), QStringLiteral("Docs"),
                                QStringLiteral("data")};
    // Each name holds at least one character that QString keeps as a UTF-16 surrogate pair; "𠀀" is
    // U+20000, and the first name also mixes Latin and Cyrillic letters.
    const QStringList names = {QStringLiteral("üЖ😀"), QStringLiteral("Urlaub 🏖"),
                               QStringLiteral("𠀀 photo 😀")};
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        SCOPED_TRACE(name.toStdString());
        // The row's name column gets the file's name without its folder, e.g. "Urlaub 🏖.bin", as
        // the list of names checked at the end shows.
        const QString file = writeFile(name + QStringLiteral(".bin"), "a");
        const CliRun stored = cli(
            import + QStringList{file, QStringLiteral("--store-name-in"), QStringLiteral("name")});
        EXPECT_EQ(stored.out, QStringList{file}) << stored.err.toStdString();
        // "X.bin.bin" with --update-by finds row "X.bin", the file name minus its last extension:
        // the export below must return these 99 bytes and no third row may appear.
        const QString update = writeFile(name + QStringLiteral(".bin.bin"), pattern(99, i));
        const CliRun updated = cli(
            import + QStringList{update, QStringLiteral("--update-by"), QStringLiteral("name")});
        EXPECT_EQ(updated.out, QStringList{update}) << updated.err.toStdString();

        // Each of its chunks finds the row by the name.
        transfer::ImportOptions options;
        options.largeValues = {10000, 8040};
        options.storeNameIn = QStringLiteral("name");
        RecordingProgress progress;
        const auto connection = connect();
        // Calls the import directly rather than through the CLI, so that the chunked path runs
        // with storeNameIn set.
        transfer::ImportRun run(*connection, kDocs, QStringLiteral("data"),
                                transfer::FieldCheck::Check, options);
        // Passing i to pattern gives every name different bytes, so a row found under the wrong
        // name fails the comparison.
        const QString large = writeFile(name + QStringLiteral(".dat"), pattern(30000, i));
        EXPECT_EQ(run.put(QFile::encodeName(large), progress), transfer::StoreOutcome::Stored);

        // Each name gets its own folder, so the files of earlier names cannot satisfy this name's
        // reads.
        const QString out = path(QStringLiteral("out%1").arg(i));
        ASSERT_TRUE(QDir().mkpath(out));
        // The name goes inside the statement text as N'...' literals, with both %1 replaced;
        // --name-from plus --ext makes "X.bin" come out as "X.bin.x".
        const CliRun exported = cli(
            {QStringLiteral("export"), QStringLiteral("Docs"), QStringLiteral("data"),
             QStringLiteral("--folder"), out, QStringLiteral("--name-from"), QStringLiteral("name"),
             QStringLiteral("--ext"), QStringLiteral("x"), QStringLiteral("--where"),
             QStringLiteral("name IN (N'%1.bin', N'%1.dat')").arg(name)});
        EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
        EXPECT_TRUE(
            sameBytes(readFile(out + u'/' + name + QStringLiteral(".bin.x")), pattern(99, i)));
        EXPECT_TRUE(
            sameBytes(readFile(out + u'/' + name + QStringLiteral(".dat.x")), pattern(30000, i)));
    }
    QList<QByteArray> stored;
    // A NULL name shows as the text "NULL" instead of being dropped, so it still fails the
    // comparison.
    for (const auto& value : server.values(kDocs, QStringLiteral("name")))
        stored << value.value_or("NULL");
    QList<QByteArray> expected;
    // Two names per loop pass, in loop order; the comparison is of UTF-8 bytes, so a replaced or
    // split surrogate pair fails it.
    for (const QString& name : names)
        expected << (name + ".bin").toUtf8() << (name + ".dat").toUtf8();
    EXPECT_EQ(stored, expected);

    // Prepared text too; the literal's type counts it in byte-pairs.
    const auto connection = connect();
    odbc::Statement literal(*connection);
    // The statement is run after prepare rather than with execute, so the wide literal also goes
    // through the prepared path.
    literal.prepare("SELECT N'𠀀😀'");
    literal.executePrepared();
    ASSERT_TRUE(literal.fetch());
    // Two characters that are four UTF-16 units each way; the fetched text must match them
    // exactly.
    EXPECT_EQ(literal.text(0), "𠀀😀");
}

}  // namespace
