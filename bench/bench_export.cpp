// The export engine against the sqlite3 shell's writefile(), on the same
// SQLite database and into the same kind of folder, in one run:
//  - many values of a moderate size (2,000 of 256 KiB by default);
//  - one large value (512 MiB).
// The engine runs in a child process of its own, so that the peak resident
// memory printed belongs to the export alone; beside it, the program's ODBC
// layer reading the same values and dropping them shows what the driver
// itself costs.
#include <QString>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/catalogue/TableRef.h"
#include "core/odbc/Connection.h"
#include "core/odbc/Statement.h"
#include "core/transfer/ExportBlobField.h"

using namespace bench;

namespace {

const catalogue::TableRef kBlobs{QString(), QString::fromLatin1(kTable)};
// The engine writes folder/p<n>.bin (no prefix, the name "p" answered to its
// question); the shell is given the same names.
const QString kName = QStringLiteral("p");
const QString kExtension = QStringLiteral("bin");

ProcessResult ExportWithShell(const std::string& database, const std::string& folder) {
    const std::string sql = "SELECT writefile(" + SqlText(folder + "/p") + " || id || '.bin', " +
                            kField + ") FROM " + kTable;
    return RunProcess({"sqlite3", database, sql});
}

void RequireFiles(const std::string& folder, std::int64_t files, std::int64_t bytes,
                  const char* who) {
    const auto [found, total] = CountFiles(folder);
    if (found != files || total != bytes)
        throw std::runtime_error(std::string(who) + " wrote " + std::to_string(found) +
                                 " files of " + std::to_string(total) + " bytes, expected " +
                                 std::to_string(files) + " of " + std::to_string(bytes));
}

bool SameBytes(const std::string& a, const std::string& b) {
    std::FILE* fa = std::fopen(a.c_str(), "rb");
    std::FILE* fb = std::fopen(b.c_str(), "rb");
    bool same = fa && fb;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    while (same) {
        const std::size_t na = std::fread(ba.data(), 1, ba.size(), fa);
        const std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
        same = na == nb && std::equal(ba.begin(), ba.begin() + static_cast<long>(na), bb.begin());
        if (na == 0) break;
    }
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

// ---- child modes: a process whose peak memory is the export's ------------------------------

// Reports the time of the export and the peak memory before it.
int ChildExport(const std::string& database, const std::string& folder) {
    const auto connection = ConnectTo(database);
    QuietProgress progress;
    const std::int64_t before = PeakResidentKiB();
    const Stopwatch clock;
    const transfer::ExportResult result =
        transfer::exportBlobField({.connection = *connection,
                                   .table = kBlobs,
                                   .field = QString::fromLatin1(kField),
                                   .folder = QString::fromStdString(folder),
                                   .extension = kExtension,
                                   .name = [] { return std::optional<QString>(kName); },
                                   .progress = &progress});
    ReportFromChild(clock.seconds(), before);
    return result.outcome == transfer::ExportOutcome::Done ? 0 : 1;
}

// The same values read through the program's ODBC layer in the engine's
// pieces and dropped: what the driver alone costs in time and memory.
int ChildDriverOnly(const std::string& database) {
    const auto connection = ConnectTo(database);
    const std::int64_t before = PeakResidentKiB();
    const Stopwatch clock;
    odbc::Statement rows(*connection);
    rows.execute(std::string("SELECT ") + kField + " FROM " + kTable);
    std::int64_t bytes = 0;
    while (rows.fetch())
        bytes += rows.readBinary(
                         0, [](std::span<const char>) {}, transfer::kPieceSize)
                     .delivered;
    rows.closeCursor();
    ReportFromChild(clock.seconds(), before);
    return bytes > 0 ? 0 : 1;
}

int Run(const Options& options) {
    const std::int64_t count = options.get("export-count");
    const std::int64_t size = options.get("export-size");
    const std::int64_t large = options.get("export-large");
    const int repeat = options.repeat();

    ScratchDir scratch(options.workBase(), "export");
    // The database, two copies of its values on disk, and the large value
    // three times (database, engine's file, shell's file).
    RequireFreeSpace(scratch.path(), 3 * count * size + 3 * large + 64 * MiB);

    const std::string database = scratch.file("values.db");
    CreateBlobTable(database);
    SqliteFile(database).insertValues(kTable, kField, count, size, 1);
    const std::string engineDir = scratch.file("engine");
    const std::string shellDir = scratch.file("shell");
    MakeDir(engineDir);
    MakeDir(shellDir);

    {
        const auto connection = ConnectTo(database);
        Heading("Export: " + std::to_string(count) + " values of " + Bytes(size) +
                " from a SQLite table (longvarbinary) into files");
        Line("SQLite through ODBC",
             connection->dbmsName() +
                 ", synchronous=" + PragmaThroughOdbc(*connection, "synchronous") +
                 ", journal_mode=" + PragmaThroughOdbc(*connection, "journal_mode"));
    }
    Line("runs of each side", std::to_string(repeat) + " (alternating which goes first)");

    // Each side runs in a process of its own, so that each has its own peak
    // memory; the engine's time is taken inside its process around the
    // export alone, after the connection is open.
    std::vector<double> engineTimes, shellTimes, driverTimes;
    std::vector<double> enginePeaks, shellPeaks, driverPeaks;
    for (int run = 0; run < repeat; ++run) {
        ClearDir(engineDir);
        ClearDir(shellDir);
        FlushDisks();
        auto engine = [&] {
            const ChildFigures figures = RunChild({"export", database, engineDir});
            engineTimes.push_back(figures.seconds);
            enginePeaks.push_back(static_cast<double>(figures.peakKiB));
            FlushDisks();
        };
        auto shell = [&] {
            const ProcessResult result = ExportWithShell(database, shellDir);
            shellTimes.push_back(result.seconds);
            shellPeaks.push_back(static_cast<double>(result.maxRssKiB));
            FlushDisks();
        };
        if (run % 2 == 0)
            engine(), shell();
        else
            shell(), engine();
        const ChildFigures driver = RunChild({"driver-only", database});
        driverTimes.push_back(driver.seconds);
        driverPeaks.push_back(static_cast<double>(driver.peakKiB));
        RequireFiles(engineDir, count, count * size, "exportBlobField");
        RequireFiles(shellDir, count, count * size, "the sqlite3 shell");
        if (run == 0) {
            for (const std::int64_t n : {std::int64_t{1}, count}) {
                const std::string name = "/p" + std::to_string(n) + ".bin";
                if (!SameBytes(engineDir + name, shellDir + name))
                    throw std::runtime_error("the two sides wrote different bytes for" + name);
            }
        }
    }
    ClearDir(engineDir);
    ClearDir(shellDir);
    RemoveAll(database);

    const double engineTime = Median(engineTimes);
    Line("exportBlobField, median", WithRuns(engineTimes));
    Line("sqlite3 writefile(), median", WithRuns(shellTimes));
    Line("ratio exportBlobField / writefile()", Ratios(engineTimes, shellTimes));
    Line("exportBlobField throughput",
         std::to_string(
             static_cast<long long>(static_cast<double>(count * size) / MiB / engineTime)) +
             " MiB/s, " +
             std::to_string(static_cast<long long>(static_cast<double>(count) / engineTime)) +
             " files/s");
    Line("ODBC layer + driver alone, values dropped", WithRuns(driverTimes));
    Line("peak resident memory: exportBlobField", MemoryKiB(MedianKiB(enginePeaks)));
    Line("peak resident memory: writefile()", MemoryKiB(MedianKiB(shellPeaks)));
    Line("peak resident memory: driver alone", MemoryKiB(MedianKiB(driverPeaks)));

    // ---- one large value ----
    Heading("Export: one value of " + Bytes(large) + " (each side in a process of its own)");
    const std::string largeDb = scratch.file("large.db");
    CreateBlobTable(largeDb);
    SqliteFile(largeDb).insertLargeValue(kTable, kField, large, 2);

    LargeValueRuns runs;
    for (int run = 0; run < repeat; ++run) {
        ClearDir(engineDir);
        ClearDir(shellDir);
        FlushDisks();
        const ChildFigures engine = RunChild({"export", largeDb, engineDir});
        FlushDisks();
        RequireFiles(engineDir, 1, large, "exportBlobField");
        const ProcessResult shell = ExportWithShell(largeDb, shellDir);
        FlushDisks();
        RequireFiles(shellDir, 1, large, "the sqlite3 shell");
        if (run == 0 && !SameBytes(engineDir + "/p1.bin", shellDir + "/p1.bin"))
            throw std::runtime_error("the two sides wrote different bytes for the large value");
        ClearDir(engineDir);
        ClearDir(shellDir);
        runs.add(engine, shell, RunChild({"driver-only", largeDb}));
    }
    RemoveAll(largeDb);
    runs.print({"exportBlobField", "writefile()", "value", "export",
                "ODBC layer + driver alone, value dropped", "reading"},
               large);
    return 0;
}

int Body(int argc, char** argv) {
    const Options options(argc, argv, "bench_export");
    RequireSqliteOdbcSetup();
    const auto& child = options.child();
    if (!child.empty()) {
        if (child[0] == "export" && child.size() == 3) return ChildExport(child[1], child[2]);
        if (child[0] == "driver-only" && child.size() == 2) return ChildDriverOnly(child[1]);
        throw std::runtime_error("unknown child mode " + child[0]);
    }
    return Run(options);
}

}  // namespace

int main(int argc, char** argv) { return Guarded(argc, argv, Body); }
