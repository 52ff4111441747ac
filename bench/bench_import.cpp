// The import engine against the sqlite3 shell's readfile(), in one run:
//  - many files (2,000 of 256 KiB by default), each its own transaction on
//    both sides;
//  - the same few files (200) into a table that already holds many rows
//    (100,000) and into an empty one: the cost of a file must not grow with
//    the table;
//  - one large file (512 MiB) imported in a child process, with the peak
//    resident memory of that process.
#include <sqlext.h>

#include <QString>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/catalogue/TableRef.h"
#include "core/odbc/Connection.h"
#include "core/odbc/Statement.h"
#include "core/transfer/ImportBlobFile.h"

using namespace bench;

namespace {

const catalogue::TableRef kBlobs{QString(), QString::fromLatin1(kTable)};

std::string FilePath(const std::string& folder, std::int64_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "/f%06lld.bin", static_cast<long long>(index));
    return folder + name;
}

std::vector<std::string> FirstFiles(const std::string& folder, std::int64_t count) {
    std::vector<std::string> paths;
    for (std::int64_t i = 0; i < count; ++i) paths.push_back(FilePath(folder, i));
    return paths;
}

// Files [begin, end) through the engine, one call (one INSERT, autocommit)
// per file, over a connection opened before the clock starts, as a run of
// the upload list does.
double ImportWithEngine(odbc::Connection& connection, const std::vector<std::string>& files,
                        std::size_t begin, std::size_t end) {
    QuietProgress progress;
    const QString field = QString::fromLatin1(kField);
    const Stopwatch clock;
    for (std::size_t i = begin; i < end; ++i)
        if (!transfer::importBlobFile(connection, {kBlobs, field}, QString::fromStdString(files[i]),
                                      progress))
            throw std::runtime_error("importBlobFile skipped " + files[i]);
    return clock.seconds();
}

// Where slice `slice` of `slices` begins in a list of `count` items.
std::size_t SliceStart(std::size_t count, std::int64_t slices, std::int64_t slice) {
    return count * static_cast<std::size_t>(slice) / static_cast<std::size_t>(slices);
}

// A script for the sqlite3 shell: the connection settings the ODBC driver
// uses, then one INSERT per file. The shell runs in autocommit mode, so each
// statement is a transaction of its own, as on the engine's side.
void WriteShellScript(const std::string& script, const std::vector<std::string>& files,
                      const std::string& synchronous, const std::string& journalMode) {
    std::ofstream out(script);
    out << ".bail on\n"
        << "PRAGMA synchronous=" << synchronous << ";\n"
        << "PRAGMA journal_mode=" << journalMode << ";\n";
    for (const std::string& file : files)
        out << "INSERT INTO " << kTable << "(" << kField << ") VALUES (readfile(" << SqlText(file)
            << "));\n";
    if (!out) throw std::runtime_error("cannot write " + script);
}

void FreshDatabase(const std::string& database) {
    RemoveAll(database);
    RemoveAll(database + "-journal");
    CreateBlobTable(database);
}

void RequireRows(const std::string& database, std::int64_t rows, std::int64_t bytes,
                 const char* who) {
    const auto [found, total] = SqliteFile(database).rowsAndBytes(kTable, kField);
    if (found != rows || total != bytes)
        throw std::runtime_error(std::string(who) + " left " + std::to_string(found) + " rows of " +
                                 std::to_string(total) + " bytes, expected " +
                                 std::to_string(rows) + " of " + std::to_string(bytes));
}

// ---- child modes: one large file, so that the process's peak is the import's --------------

// Reports the time of the import and the peak memory before it.
int ChildImportOne(const std::string& database, const std::string& file) {
    const auto connection = ConnectTo(database);
    QuietProgress progress;
    const std::int64_t before = PeakResidentKiB();
    const Stopwatch clock;
    const bool stored = transfer::importBlobFile(*connection, {kBlobs, QString::fromLatin1(kField)},
                                                 QString::fromStdString(file), progress);
    ReportFromChild(clock.seconds(), before);
    return stored ? 0 : 1;
}

// The same number of bytes sent through the program's ODBC layer in the
// engine's blocks, taken from one buffer instead of a file: what the driver
// alone costs in memory.
int ChildDriverOnly(const std::string& database, std::int64_t size) {
    const auto connection = ConnectTo(database);
    std::vector<char> block(static_cast<std::size_t>(transfer::kImportBlockSize));
    FillData(block.data(), block.size(), 7);
    const std::int64_t before = PeakResidentKiB();
    const Stopwatch clock;
    odbc::Statement insert(*connection);
    std::int64_t given = 0;
    insert.executeWithStreamedParameter(
        std::string("INSERT INTO ") + kTable + " (" + kField + ") VALUES (?)", size,
        SQL_LONGVARBINARY, [&]() -> std::span<const char> {
            const auto n = static_cast<std::size_t>(
                std::min<std::int64_t>(size - given, transfer::kImportBlockSize));
            given += static_cast<std::int64_t>(n);
            return {block.data(), n};
        });
    ReportFromChild(clock.seconds(), before);
    return 0;
}

int Run(const Options& options) {
    const std::int64_t count = options.get("import-count");
    const std::int64_t size = options.get("import-size");
    const std::int64_t tableRows = options.get("table-rows");
    const std::int64_t rowSize = options.get("table-row-size");
    const std::int64_t tableFiles = options.get("table-files");
    const std::int64_t large = options.get("import-large");
    const int repeat = options.repeat();
    const std::int64_t slices = std::max<std::int64_t>(1, options.get("slices"));

    ScratchDir scratch(options.workBase(), "import");
    const std::int64_t fileCount = std::max(count, tableFiles);
    RequireFreeSpace(scratch.path(),
                     3 * fileCount * size + 3 * tableRows * (rowSize + 64) + 3 * large + 64 * MiB);

    const std::string filesDir = scratch.file("files");
    MakeDir(filesDir);
    for (std::int64_t i = 0; i < fileCount; ++i)
        WriteDataFile(FilePath(filesDir, i), size, static_cast<std::uint64_t>(i) + 1);
    const std::vector<std::string> files = FirstFiles(filesDir, count);

    const std::string engineDb = scratch.file("engine.db");
    const std::string shellDb = scratch.file("shell.db");

    // The shell gets the settings the driver's connection has.
    FreshDatabase(engineDb);
    std::string synchronous, journalMode, dbms;
    {
        const auto connection = ConnectTo(engineDb);
        dbms = connection->dbmsName();
        synchronous = PragmaThroughOdbc(*connection, "synchronous");
        journalMode = PragmaThroughOdbc(*connection, "journal_mode");
    }
    // The two sides take turns slice by slice, each storing its share of
    // the files, so that a disk slowed for a while by other work on the
    // machine (every commit waits for the disk) slows both sides alike.
    std::vector<std::string> scripts;
    for (std::int64_t slice = 0; slice < slices; ++slice) {
        scripts.push_back(scratch.file("import-" + std::to_string(slice) + ".sql"));
        WriteShellScript(
            scripts.back(),
            {files.begin() + static_cast<long>(SliceStart(files.size(), slices, slice)),
             files.begin() + static_cast<long>(SliceStart(files.size(), slices, slice + 1))},
            synchronous, journalMode);
    }

    Heading("Import: " + std::to_string(count) + " files of " + Bytes(size) +
            " into an empty SQLite table, each file its own transaction");
    Line("SQLite through ODBC", dbms + ", synchronous=" + synchronous + ", journal_mode=" +
                                    journalMode + " (the shell is set the same)");
    Line("runs of each side", std::to_string(repeat) + ", each in " + std::to_string(slices) +
                                  " slices taken in turn (the shell started once per slice)");

    std::vector<double> engineTimes, shellTimes;
    for (int run = 0; run < repeat; ++run) {
        FreshDatabase(engineDb);
        FreshDatabase(shellDb);
        FlushDisks();
        double engineTime = 0, shellTime = 0;
        {
            const auto connection = ConnectTo(engineDb);
            for (std::int64_t slice = 0; slice < slices; ++slice) {
                auto engine = [&] {
                    engineTime += ImportWithEngine(*connection, files,
                                                   SliceStart(files.size(), slices, slice),
                                                   SliceStart(files.size(), slices, slice + 1));
                };
                auto shell = [&] {
                    shellTime +=
                        RunProcess({"sqlite3", shellDb}, scripts[static_cast<std::size_t>(slice)])
                            .seconds;
                };
                if ((run + slice) % 2 == 0)
                    engine(), shell();
                else
                    shell(), engine();
            }
        }
        engineTimes.push_back(engineTime);
        shellTimes.push_back(shellTime);
        RequireRows(engineDb, count, count * size, "importBlobFile");
        RequireRows(shellDb, count, count * size, "the sqlite3 shell");
    }
    RemoveAll(engineDb);
    RemoveAll(shellDb);
    Line("importBlobFile, median", WithRuns(engineTimes));
    Line("sqlite3 readfile(), median", WithRuns(shellTimes));
    Line("ratio importBlobFile / readfile()", Ratios(engineTimes, shellTimes));
    Line("importBlobFile per file", Milliseconds(Median(engineTimes) / static_cast<double>(count)));

    // ---- the table's size ----
    Heading("Import: " + std::to_string(tableFiles) + " files of " + Bytes(size) +
            " into a table of " + std::to_string(tableRows) + " rows (" + Bytes(rowSize) +
            " each) and into an empty table");
    const std::string fullTemplate = scratch.file("full-template.db");
    CreateBlobTable(fullTemplate);
    SqliteFile(fullTemplate).insertValues(kTable, kField, tableRows, rowSize, 1000000);
    const std::string fullDb = scratch.file("full.db");
    const std::string emptyDb = scratch.file("empty.db");
    const std::vector<std::string> someFiles = FirstFiles(filesDir, tableFiles);
    std::vector<double> fullTimes, emptyTimes;
    for (int run = 0; run < repeat; ++run) {
        RemoveAll(fullDb);
        CopyFile(fullTemplate, fullDb);
        FreshDatabase(emptyDb);
        FlushDisks();
        double fullTime = 0, emptyTime = 0;
        {
            const auto fullConnection = ConnectTo(fullDb);
            const auto emptyConnection = ConnectTo(emptyDb);
            for (std::int64_t slice = 0; slice < slices; ++slice) {
                const std::size_t begin = SliceStart(someFiles.size(), slices, slice);
                const std::size_t end = SliceStart(someFiles.size(), slices, slice + 1);
                auto full = [&] {
                    fullTime += ImportWithEngine(*fullConnection, someFiles, begin, end);
                };
                auto empty = [&] {
                    emptyTime += ImportWithEngine(*emptyConnection, someFiles, begin, end);
                };
                if ((run + slice) % 2 == 0)
                    full(), empty();
                else
                    empty(), full();
            }
        }
        fullTimes.push_back(fullTime);
        emptyTimes.push_back(emptyTime);
        RequireRows(fullDb, tableRows + tableFiles, tableRows * rowSize + tableFiles * size,
                    "importBlobFile (full table)");
        RequireRows(emptyDb, tableFiles, tableFiles * size, "importBlobFile (empty table)");
    }
    RemoveAll(fullTemplate);
    RemoveAll(fullDb);
    RemoveAll(emptyDb);
    Line("into the table of " + std::to_string(tableRows) + " rows", WithRuns(fullTimes));
    Line("into the empty table", WithRuns(emptyTimes));
    Line("ratio full / empty", Ratios(fullTimes, emptyTimes));
    ClearDir(filesDir);

    // ---- one large file ----
    Heading("Import: one file of " + Bytes(large) + " (each side in a process of its own)");
    const std::string largeFile = scratch.file("large.bin");
    WriteDataFile(largeFile, large, 99);
    const std::string largeDb = scratch.file("large.db");
    const std::string largeScript = scratch.file("large.sql");
    WriteShellScript(largeScript, {largeFile}, synchronous, journalMode);

    LargeValueRuns runs;
    for (int run = 0; run < repeat; ++run) {
        FreshDatabase(largeDb);
        FlushDisks();
        const ChildFigures engine = RunChild({"import-one", largeDb, largeFile});
        RequireRows(largeDb, 1, large, "importBlobFile");
        FreshDatabase(largeDb);
        FlushDisks();
        const ProcessResult shell = RunProcess({"sqlite3", largeDb}, largeScript);
        RequireRows(largeDb, 1, large, "the sqlite3 shell");
        FreshDatabase(largeDb);
        FlushDisks();
        const ChildFigures driver = RunChild({"driver-only", largeDb, std::to_string(large)});
        RequireRows(largeDb, 1, large, "the ODBC layer");
        runs.add(engine, shell, driver);
    }
    RemoveAll(largeDb);
    RemoveAll(largeFile);
    runs.print({"importBlobFile", "readfile()", "file", "import",
                "ODBC layer + driver alone, no file", "sending"},
               large);
    return 0;
}

int Body(int argc, char** argv) {
    const Options options(argc, argv, "bench_import");
    RequireSqliteOdbcSetup();
    const auto& child = options.child();
    if (!child.empty()) {
        if (child[0] == "import-one" && child.size() == 3)
            return ChildImportOne(child[1], child[2]);
        if (child[0] == "driver-only" && child.size() == 3)
            return ChildDriverOnly(child[1], std::stoll(child[2]));
        throw std::runtime_error("unknown child mode " + child[0]);
    }
    return Run(options);
}

}  // namespace

int main(int argc, char** argv) { return Guarded(argc, argv, Body); }
