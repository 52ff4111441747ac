#pragma once

// What the engine benchmarks share: options, a scratch folder, timing, child
// processes with their peak memory, test data, the SQLite database set-up
// (through SQLite's own library, not through the code being measured) and
// the quiet platform::Progress that a run without windows needs.

#include <QString>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/Progress.h"

struct sqlite3;

namespace odbc {
class Connection;
}

namespace bench {

inline constexpr std::int64_t KiB = 1024;
inline constexpr std::int64_t MiB = 1024 * KiB;

// ---- options --------------------------------------------------------------

// One option every benchmark knows, so that run-engines.sh can hand the same
// command line to each of them: full-run default, --quick default, help.
struct BenchOption {
    const char* name;  // without the leading "--"
    std::int64_t fullDefault;
    std::int64_t quickDefault;
    const char* help;
};

// The command line: "--name value" pairs, plus --quick, --work-dir and --help.
class Options {
public:
    // Exits with a message on an unknown option or a bad value; prints the
    // help and exits on --help. `program` names the benchmark in the help.
    Options(int argc, char** argv, const char* program);

    std::int64_t get(const char* name) const;
    bool quick() const { return quick_; }
    // Where scratch folders go: --work-dir, else $TMPDIR, else /tmp.
    const std::string& workBase() const { return workBase_; }
    int repeat() const { return static_cast<int>(get("repeat")); }

    // The child-process mode (--child NAME ARGS...), empty for a normal run.
    const std::vector<std::string>& child() const { return child_; }

private:
    bool quick_ = false;
    std::string workBase_;
    std::map<std::string, std::int64_t> given_;
    std::vector<std::string> child_;
};

// ---- scratch space ----------------------------------------------------------

// A fresh folder under the work base, removed with everything in it when the
// object goes away.
class ScratchDir {
public:
    ScratchDir(const std::string& base, const std::string& label);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void MakeDir(const std::string& path);
// Empties a folder (keeps the folder itself).
void ClearDir(const std::string& path);
void RemoveAll(const std::string& path);
void CopyFile(const std::string& from, const std::string& to);
// Number of regular files in a folder (not recursive) and their total bytes.
std::pair<std::int64_t, std::int64_t> CountFiles(const std::string& folder);
// Fails when there is not this much room under the folder.
void RequireFreeSpace(const std::string& folder, std::int64_t bytes);

// ---- timing and memory ----------------------------------------------------------

class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

double Median(std::vector<double> values);

// The peak resident memory of this process so far (VmHWM), in KiB.
std::int64_t PeakResidentKiB();
// The resident memory of this process now (VmRSS), in KiB.
std::int64_t ResidentKiB();

// Writes back every dirty page, so that one side's writing does not slow the
// other side's run.
void FlushDisks();

// ---- child processes ----------------------------------------------------------------

struct ProcessResult {
    double seconds = 0;          // from start to end, as the parent saw it
    std::int64_t maxRssKiB = 0;  // the child's peak resident memory (wait4)
    std::string out;             // its standard output, when captured
};

// Runs a program (looked up on PATH) and waits for it; standard input from
// `stdinFile` when given, standard output captured or thrown away. A failure
// to start, a signal or a non-zero exit throws with the program's stderr.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::optional<std::string>& stdinFile = std::nullopt,
                         bool captureOut = false);

// Runs this same program again in its child mode: --child + args.
ProcessResult RunSelf(const std::vector<std::string>& childArgs);

// What a child mode of a benchmark reports: it prints "<seconds> <peak KiB
// before the work>" on one line; the peak of the whole process comes from
// wait4.
struct ChildFigures {
    double seconds = 0;
    std::int64_t beforeKiB = 0;
    std::int64_t peakKiB = 0;
};
ChildFigures RunChild(const std::vector<std::string>& childArgs);
// The line a child mode prints for RunChild.
void ReportFromChild(double seconds, std::int64_t beforeKiB);

// ---- data -------------------------------------------------------------------------------

// A file of `size` bytes that no compressor shrinks, different for each seed.
void WriteDataFile(const std::string& path, std::int64_t size, std::uint64_t seed);
// Fills a buffer the same way.
void FillData(char* data, std::size_t size, std::uint64_t seed);

// A SQLite database file opened with SQLite's own library.
class SqliteFile {
public:
    explicit SqliteFile(const std::string& path);
    ~SqliteFile();
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    void exec(const std::string& sql);
    // Adds `count` rows of `size` bytes each to table(column), in one
    // transaction.
    void insertValues(const std::string& table, const std::string& column, std::int64_t count,
                      std::int64_t size, std::uint64_t seed);
    // Adds one row of `size` bytes, written in pieces so that it never sits
    // in memory whole.
    void insertLargeValue(const std::string& table, const std::string& column, std::int64_t size,
                          std::uint64_t seed);
    // Rows and total bytes of a column.
    std::pair<std::int64_t, std::int64_t> rowsAndBytes(const std::string& table,
                                                       const std::string& column);

private:
    ::sqlite3* db_ = nullptr;
};

// The table every benchmark uses: Blobs (id integer primary key, data
// longvarbinary), which the SQLite ODBC driver reports as binary.
inline constexpr const char* kTable = "Blobs";
inline constexpr const char* kField = "data";
void CreateBlobTable(const std::string& databaseFile);
// A string literal for SQL: 'text' with each "'" doubled.
std::string SqlText(const std::string& text);

// ---- the program's side -------------------------------------------------------------

// Requires the driver unixODBC has registered as "SQL Server" to be SQLite's
// (run-engines.sh points ODBCSYSINI at the registration quorvale-demo-setup
// writes); exits with a hint otherwise.
void RequireSqliteOdbcSetup();

// Opens the database file the way the program opens a server (the login's
// connection string) and checks that SQLite answers.
std::unique_ptr<odbc::Connection> ConnectTo(const std::string& databaseFile);

// "PRAGMA name" as the connection sees it.
std::string PragmaThroughOdbc(odbc::Connection& connection, const std::string& name);

// A bar nobody looks at.
class QuietProgress : public platform::Progress {
public:
    void setMaximum(double) override {}
    void setMinimum(double) override {}
    void setValue(double) override {}
    void yield() override {}
};

// ---- printing ---------------------------------------------------------------------------

std::string Bytes(std::int64_t bytes);                 // "256 KiB", "512.0 MiB"
std::string Seconds(double seconds);                   // "1.234 s"
std::string Milliseconds(double seconds);              // "1.31 ms"
std::string MemoryKiB(std::int64_t kib);               // "12.3 MiB"
std::string Runs(const std::vector<double>& seconds);  // "1.21 1.23 1.25"
// "1.234 s  (min 1.200; runs: 1.200 1.234 1.300 s)"
std::string WithRuns(const std::vector<double>& seconds);
std::int64_t MedianKiB(const std::vector<double>& kib);
// A figure line: label padded to a column, then the value.
void Line(const std::string& label, const std::string& value);
void Heading(const std::string& text);
// "engine / reference" with two decimals.
std::string Ratio(double engine, double reference);
// "1.05 of the medians, 1.02 of the minima".
std::string Ratios(const std::vector<double>& engine, const std::vector<double>& reference);

// Runs the benchmark body, turning any exception into a message and exit 1.
int Guarded(int argc, char** argv, int (*body)(int, char**));

// ---- one large value ---------------------------------------------------------------------

// The runs with one large value, each side in a process of its own: the
// engine, the sqlite3 shell, and the ODBC layer alone as a control.
class LargeValueRuns {
public:
    struct Labels {
        std::string engine;      // "exportBlobField"
        std::string shellCall;   // "writefile()"
        std::string item;        // "value" or "file"
        std::string action;      // "export" or "import"
        std::string driverLine;  // the label of the control run's line
        std::string driverWork;  // what the control run did before its peak: "reading"
    };

    void add(const ChildFigures& engine, const ProcessResult& shell, const ChildFigures& driver);
    void print(const Labels& labels, std::int64_t size) const;

private:
    std::vector<double> engineSeconds_, enginePeak_, shellSeconds_, shellPeak_, driverSeconds_,
        driverPeak_;
    std::int64_t engineBefore_ = 0, driverBefore_ = 0;
};

}  // namespace bench
