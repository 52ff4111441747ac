/*
 * Implements the shared benchmark plumbing: command-line options with full and --quick defaults,
 * scratch folders, timing and memory readings from /proc, child processes started with fork and
 * execvp, seeded incompressible test data, SQLite set-up through the sqlite3 library, and aligned
 * printing of results. A benchmark builds an Options first; when child() is non-empty it runs as a
 * child mode and ends with ReportFromChild. The parent side calls RunChild, which re-executes this
 * binary with --child, parses that single line from the captured standard output, and takes the
 * child's peak memory from wait4. The printing helpers turn per-run seconds and KiB into median,
 * minimum and ratio lines.
 */
#include "BenchSupport.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "core/catalogue/LoginFields.h"
#include "core/odbc/Connection.h"
#include "core/odbc/DriverResolver.h"
#include "core/odbc/Statement.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

// Every option of every benchmark. run-engines.sh hands one command line to
// all of them, so each accepts the others' options too.
const BenchOption kOptions[] = {
    {"repeat", 5, 1, "timed runs of each side; medians are printed"},
    {"export-count", 2000, 200, "values exported (bench_export)"},
    {"export-size", 256 * KiB, 256 * KiB, "bytes per exported value"},
    {"export-large", 512 * MiB, 64 * MiB, "bytes of the single large exported value"},
    {"import-count", 2000, 200, "files imported (bench_import)"},
    {"import-size", 256 * KiB, 256 * KiB, "bytes per imported file"},
    {"table-rows", 100000, 10000, "rows already in the table of the table-size comparison"},
    {"table-row-size", 1 * KiB, 1 * KiB, "bytes per row already in that table"},
    {"table-files", 200, 20, "files imported into the full and into the empty table"},
    {"slices", 10, 10, "turns the two sides of an import comparison take within a run"},
    {"import-large", 512 * MiB, 64 * MiB, "bytes of the single large imported file"},
    {"walk-files", 20000, 2000, "files in the gathered folder tree (bench_gather)"},
    {"walk-folders", 2000, 200, "folders in that tree, the chosen folder included"},
    {"walk-repeat", 11, 3, "timed walks of each side (they are short)"},
};

// Linear search of kOptions by exact name; null lets get() tell an unknown name apart from an
// option that has a default.
const BenchOption* findOption(const std::string& name) {
    for (const BenchOption& option : kOptions)
        if (name == option.name) return &option;
    return nullptr;
}

// Ends the process with status 2 after the message, so a bad command line never reaches the
// benchmark body.
[[noreturn]] void usageError(const std::string& message) {
    std::cerr << message << "\n(--help lists the options)\n";
    std::exit(2);
}

// "262144", "256K", "512M", "1G".
std::int64_t parseAmount(const std::string& text) {
    // Every exception thrown here, including the ones std::stoll throws for non-numeric or
    // out-of-range text, is caught by the Options constructor and turned into a "bad value"
    // message.
    if (text.empty()) throw std::invalid_argument("empty");
    std::size_t used = 0;
    // stoll reads the leading number and stores in `used` where it stopped; what remains must be
    // empty or one unit letter. Example: "512M" gives 512 with suffix "M", so 512 * 1048576 =
    // 536870912.
    const long long number = std::stoll(text, &used);
    std::int64_t factor = 1;
    const std::string suffix = text.substr(used);
    if (suffix == "K" || suffix == "k")
        factor = KiB;
    else if (suffix == "M" || suffix == "m")
        factor = MiB;
    else if (suffix == "G" || suffix == "g")
        factor = 1024 * MiB;
    else if (!suffix.empty())
        throw std::invalid_argument(text);
    // Checked after the suffix, so "-1K" is refused here as a negative amount.
    if (number < 0) throw std::invalid_argument(text);
    return number * factor;
}

// Reopens /proc/self/status on each call and returns what follows "key:" on the first matching
// line, whitespace and unit included (for example "\t 1234 kB"); empty when no line matches or the
// file cannot be read.
std::string statusField(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return {};
}

std::int64_t statusKiB(const char* key) {
    const std::string value = statusField(key);
    // stoll skips the leading whitespace and stops before " kB", so the number comes back in KiB;
    // -1 marks a missing field.
    return value.empty() ? -1 : std::stoll(value);
}

std::string format(const char* pattern, double value) {
    char buffer[64];
    // snprintf truncates rather than overrunning the 64-byte buffer.
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

}  // namespace

// ---- options ----------------------------------------------------------------------------

Options::Options(int argc, char** argv, const char* program) {
    // $TMPDIR counts only when set and non-empty; a --work-dir parsed below replaces either
    // choice.
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        workBase_ = tmp;
    else
        workBase_ = "/tmp";
    // The child's own arguments follow --child as they are.
    QStringList arguments;
    // Scanning stops at the first --child after the program name; everything after it is kept
    // verbatim as the child's mode and arguments and never reaches the parser, so child arguments
    // need not be known options.
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--child") == 0) {
            child_.assign(argv + i + 1, argv + argc);
            if (child_.empty()) usageError("--child needs a mode");
            break;
        }
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    // Every benchmark's options are registered, whichever benchmark runs, so one shared command
    // line suits them all; each option takes a value.
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption quick(QStringLiteral("quick"), QString());
    const QCommandLineOption workDir(QStringLiteral("work-dir"), QString(), QStringLiteral("DIR"));
    parser.addOptions({help, quick, workDir});
    for (const BenchOption& option : kOptions)
        parser.addOption(QCommandLineOption(QString::fromLatin1(option.name),
                                            QString::fromLatin1(option.help),
                                            QStringLiteral("VALUE")));
    // parse() returns false on an unknown option or a missing value, and that ends the run through
    // usageError.
    if (!parser.parse(arguments)) usageError(parser.errorText().toStdString());
    // The help lists each option with its full and --quick defaults, then exits with status 0.
    if (parser.isSet(help)) {
        std::cout
            << "usage: " << program << " [--quick] [--work-dir DIR] [--NAME VALUE]...\n"
            << "Sizes take K, M or G (binary units). Options and defaults (full / --quick):\n";
        for (const BenchOption& option : kOptions)
            std::cout << "  --" << option.name << "  " << option.fullDefault << " / "
                      << option.quickDefault << "  " << option.help << "\n";
        std::cout << "  --work-dir  $TMPDIR or /tmp  where scratch folders are made\n";
        std::exit(0);
    }
    // Positional arguments are not accepted; the first one is named in the message.
    if (!parser.positionalArguments().isEmpty())
        usageError("unexpected argument: " + parser.positionalArguments().first().toStdString());
    quick_ = parser.isSet(quick);
    if (parser.isSet(workDir)) workBase_ = parser.value(workDir).toStdString();
    // Only options present on the command line go into given_; the rest fall back to their
    // defaults in get().
    for (const BenchOption& option : kOptions) {
        const QString name = QString::fromLatin1(option.name);
        if (!parser.isSet(name)) continue;
        const std::string value = parser.value(name).toStdString();
        try {
            // Example: --export-size 12X ends the run with "bad value for --export-size: 12X".
            given_[option.name] = parseAmount(value);
        } catch (const std::exception&) {
            usageError(std::string("bad value for --") + option.name + ": " + value);
        }
    }
    // Checked only for a normal run; get() resolves the default here when --repeat was not given.
    if (child_.empty() && get("repeat") < 1) usageError("--repeat must be at least 1");
}

std::int64_t Options::get(const char* name) const {
    // A command-line value wins; otherwise the mode's default, so get("repeat") is 5 normally and
    // 1 with --quick.
    if (auto it = given_.find(name); it != given_.end()) return it->second;
    const BenchOption* option = findOption(name);
    // An unknown name comes from a benchmark's own code, not from the user, hence logic_error
    // instead of usageError.
    if (!option) throw std::logic_error(std::string("no option ") + name);
    return quick_ ? option->quickDefault : option->fullDefault;
}

// ---- scratch space -------------------------------------------------------------------------

ScratchDir::ScratchDir(const std::string& base, const std::string& label) {
    // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the folder;
    // pattern.data() is writable, so the chosen name lands in `pattern`.
    std::string pattern = base + "/quorvale-bench-" + label + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a scratch folder under " + base + ": " +
                                 std::strerror(errno));
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // Removal errors go into the error_code and are dropped, so the destructor never throws, even
    // during unwinding.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// Creates missing parent folders too; a folder that already exists is not an error.
void MakeDir(const std::string& path) { fs::create_directories(path); }

void ClearDir(const std::string& path) {
    // Each entry, subfolders with their contents included, is removed; the folder itself stays.
    for (const auto& entry : fs::directory_iterator(path)) fs::remove_all(entry.path());
}

void RemoveAll(const std::string& path) { fs::remove_all(path); }

void CopyFile(const std::string& from, const std::string& to) {
    // An existing target is overwritten.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

std::pair<std::int64_t, std::int64_t> CountFiles(const std::string& folder) {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    // Not recursive: only regular files directly in the folder are counted and sized.
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        bytes += static_cast<std::int64_t>(entry.file_size());
    }
    return {files, bytes};
}

void RequireFreeSpace(const std::string& folder, std::int64_t bytes) {
    struct statvfs info;
    if (::statvfs(folder.c_str(), &info) != 0)
        throw std::runtime_error("cannot look at the free space of " + folder);
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize; 1000000 blocks
    // of 4096 bytes give 4096000000 bytes.
    const auto available =
        static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
    if (available < bytes)
        throw std::runtime_error("this benchmark needs " + Bytes(bytes) + " under " + folder +
                                 ", only " + Bytes(available) + " are free (see --work-dir)");
}

// ---- timing and memory ---------------------------------------------------------------------

double Median(std::vector<double> values) {
    // Works on its own copy, so sorting leaves the caller's order alone; an empty list gives 0.
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // An even count averages the two middle values: {4, 1, 3, 2} sorts to {1, 2, 3, 4} and gives
    // 2.5.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// VmHWM is the high-water mark of resident memory, VmRSS the current figure; -1 when the field is
// absent.
std::int64_t PeakResidentKiB() { return statusKiB("VmHWM"); }
std::int64_t ResidentKiB() { return statusKiB("VmRSS"); }

// Asks the kernel to write back dirty data on every file system, not only the scratch folder's.
void FlushDisks() { ::sync(); }

// ---- child processes -----------------------------------------------------------------------

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::optional<std::string>& stdinFile, bool captureOut) {
    // O_CLOEXEC closes the pipe ends in the child at exec, except those dup2 copies onto 0, 1 and
    // 2, which do not carry the flag.
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // Standard error is always piped so that it can go into the failure message; standard output
    // only when captured.
    if ((captureOut && ::pipe2(outPipe, O_CLOEXEC) != 0) || ::pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));

    std::vector<char*> args;
    // The pointers stay valid because argv outlives the exec; execvp wants non-const char*, hence
    // the cast.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // Started before fork, so the time includes process creation and exec.
    const Stopwatch clock;
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    // In the child: standard input from the file or /dev/null, standard output to the pipe or
    // /dev/null, standard error always to its pipe. Status 126 means a file could not be opened,
    // 127 that exec failed; _exit skips the atexit handlers and stdio buffers fork copied.
    if (pid == 0) {
        const int in =
            stdinFile ? ::open(stdinFile->c_str(), O_RDONLY) : ::open("/dev/null", O_RDONLY);
        const int out = captureOut ? outPipe[1] : ::open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(errPipe[1], 2);
        ::execvp(args[0], args.data());
        // This goes into the standard error pipe, so the parent puts it in the exception text.
        std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
        ::_exit(127);
    }
    // The parent must close its write ends, or read would never see end-of-file while a writer
    // remained open.
    if (captureOut) ::close(outPipe[1]);
    ::close(errPipe[1]);

    // Both pipes are drained together, so that neither can fill up and stall
    // the child.
    std::string out;
    std::string err;
    // One buffer serves both drains, since each read is appended to its string at once.
    char buffer[65536];
    bool outOpen = captureOut;
    bool errOpen = true;
    while (outOpen || errOpen) {
        fd_set readable;
        FD_ZERO(&readable);
        int top = 0;
        // The comma operator both adds the descriptor and tracks the highest one, which select
        // needs plus one.
        if (outOpen) FD_SET(outPipe[0], &readable), top = std::max(top, outPipe[0]);
        if (errOpen) FD_SET(errPipe[0], &readable), top = std::max(top, errPipe[0]);
        // No timeout: select waits until a pipe has data or closes. A signal retries; any other
        // error stops reading and goes straight to waiting for the child.
        if (::select(top + 1, &readable, nullptr, nullptr, nullptr) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        auto drain = [&](int fd, bool& open, std::string& into) {
            // One read per readiness, at most 64 KiB; n == 0 is end-of-file, and an error other
            // than EINTR also closes that side.
            if (!open || !FD_ISSET(fd, &readable)) return;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                into.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                open = false;
        };
        // With no output pipe outOpen is false, so drain returns before -1 ever reaches FD_ISSET.
        drain(captureOut ? outPipe[0] : -1, outOpen, out);
        drain(errPipe[0], errOpen, err);
    }
    if (captureOut) ::close(outPipe[0]);
    ::close(errPipe[0]);

    int status = 0;
    struct rusage usage {};
    // Retried on EINTR; wait4 also fills in the child's resource usage, whose ru_maxrss Linux
    // reports in kilobytes.
    while (::wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
    ProcessResult result;
    // Taken after the child is reaped, so it covers its whole life as seen from here.
    result.seconds = clock.seconds();
    result.maxRssKiB = usage.ru_maxrss;
    result.out = std::move(out);
    // Example message: "sqlite3 exited with 1: " followed by what it wrote to standard error, or
    // "died of signal 9" for a killed child.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string what =
            argv[0] + (WIFSIGNALED(status) ? " died of signal " + std::to_string(WTERMSIG(status))
                                           : " exited with " + std::to_string(WEXITSTATUS(status)));
        throw std::runtime_error(what + (err.empty() ? "" : ": " + err));
    }
    // Standard error output from a successful run is only echoed, not treated as failure.
    if (!err.empty()) std::cerr << argv[0] << " said: " << err;
    return result;
}

ProcessResult RunSelf(const std::vector<std::string>& childArgs) {
    // Example: child arguments {"a", "b"} give argv {this binary's path, "--child", "a", "b"},
    // which the child's Options splits at --child.
    std::vector<std::string> argv{"/proc/self/exe", "--child"};
    argv.insert(argv.end(), childArgs.begin(), childArgs.end());
    // /proc/self/exe must be resolved here, not in the child after exec.
    argv[0] = fs::read_symlink("/proc/self/exe").string();
    return RunProcess(argv, std::nullopt, /*captureOut=*/true);
}

ChildFigures RunChild(const std::vector<std::string>& childArgs) {
    const ProcessResult result = RunSelf(childArgs);
    ChildFigures figures;
    std::istringstream in(result.out);
    // Two whitespace-separated numbers are expected; anything else is reported with the child's
    // whole output.
    if (!(in >> figures.seconds >> figures.beforeKiB))
        throw std::runtime_error("the child said: " + result.out);
    // The peak comes from wait4, not from the child's own line, so it covers the whole child
    // process.
    figures.peakKiB = result.maxRssKiB;
    return figures;
}

void ReportFromChild(double seconds, std::int64_t beforeKiB) {
    // Flushed at once so the line is in the pipe without waiting for exit.
    std::cout << seconds << " " << beforeKiB << "\n" << std::flush;
}

// ---- data ------------------------------------------------------------------------------------

void FillData(char* data, std::size_t size, std::uint64_t seed) {
    // splitmix64: fast, and nothing a compressor or a deduplicating file
    // system could take advantage of.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    // Each round yields eight bytes in host byte order; the last round copies only what is left,
    // so size 13 takes eight bytes, then five.
    std::size_t i = 0;
    while (i < size) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        const std::size_t n = std::min<std::size_t>(8, size - i);
        std::memcpy(data + i, &z, n);
        i += n;
    }
}

// Written in pieces of at most 4 MiB, piece `part` seeded with seed * 1000003 + part, so a large
// file never sits in memory whole; size 0 leaves an empty file.
void WriteDataFile(const std::string& path, std::int64_t size, std::uint64_t seed) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    // Sized to the smaller of the file and one piece, so small files get a small buffer.
    std::vector<char> piece(static_cast<std::size_t>(std::min<std::int64_t>(size, 4 * MiB)));
    std::int64_t done = 0;
    std::uint64_t part = 0;
    while (done < size) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - done, 4 * MiB));
        FillData(piece.data(), n, seed * 1000003 + part++);
        // A short write closes the file before throwing, so no handle is left open.
        if (std::fwrite(piece.data(), 1, n, file) != n) {
            std::fclose(file);
            throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
        }
        done += static_cast<std::int64_t>(n);
    }
    // Buffered data is written at close, so its result is checked too.
    if (std::fclose(file) != 0)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

SqliteFile::SqliteFile(const std::string& path) {
    // SQLite may return a handle even on failure, which must still be closed; a null handle means
    // it could not allocate one.
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw std::runtime_error("cannot open " + path + ": " + message);
    }
}

// sqlite3_close accepts a null handle.
SqliteFile::~SqliteFile() { sqlite3_close(db_); }

void SqliteFile::exec(const std::string& sql) {
    char* error = nullptr;
    // SQLite allocates the error text; it is copied before sqlite3_free and thrown with the
    // statement that failed.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(message + " in: " + sql);
    }
}

// One transaction for all rows; table and column go into the SQL text as written, not as bound
// parameters.
void SqliteFile::insertValues(const std::string& table, const std::string& column,
                              std::int64_t count, std::int64_t size, std::uint64_t seed) {
    exec("BEGIN");
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "INSERT INTO " + table + " (" + column + ") VALUES (?)";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db_));
    // One buffer reused for every row; row i uses seed + i, so rows differ from one another.
    std::vector<char> value(static_cast<std::size_t>(size));
    for (std::int64_t i = 0; i < count; ++i) {
        FillData(value.data(), value.size(), seed + static_cast<std::uint64_t>(i));
        // SQLITE_STATIC makes SQLite read the buffer in place; it is refilled only after the step
        // and reset are done with it.
        sqlite3_bind_blob64(stmt, 1, value.data(), value.size(), SQLITE_STATIC);
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            const std::string message = sqlite3_errmsg(db_);
            sqlite3_finalize(stmt);
            throw std::runtime_error(message);
        }
        // Reset rewinds the statement for the next row; the next bind replaces the value.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    exec("COMMIT");
}

void SqliteFile::insertLargeValue(const std::string& table, const std::string& column,
                                  std::int64_t size, std::uint64_t seed) {
    exec("BEGIN");
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "INSERT INTO " + table + " (" + column + ") VALUES (?)";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db_));
    // A zeroblob reserves `size` bytes of zeros in the row without building a buffer of that size.
    sqlite3_bind_zeroblob64(stmt, 1, static_cast<sqlite3_uint64>(size));
    const int rc = sqlite3_step(stmt);
    // Finalized before rc is checked, so the statement is released on success and failure alike.
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));

    sqlite3_blob* blob = nullptr;
    // Opens the row just inserted, found through the last rowid; the 1 requests write access.
    if (sqlite3_blob_open(db_, "main", table.c_str(), column.c_str(),
                          sqlite3_last_insert_rowid(db_), 1, &blob) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db_));
    std::vector<char> piece(static_cast<std::size_t>(4 * MiB));
    std::uint64_t part = 0;
    // Pieces and seeds follow WriteDataFile's scheme exactly, so the same seed and size give the
    // same bytes as that file.
    for (std::int64_t done = 0; done < size;) {
        const int n = static_cast<int>(std::min<std::int64_t>(size - done, 4 * MiB));
        FillData(piece.data(), static_cast<std::size_t>(n), seed * 1000003 + part++);
        if (sqlite3_blob_write(blob, piece.data(), n, static_cast<int>(done)) != SQLITE_OK) {
            sqlite3_blob_close(blob);
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        done += n;
    }
    // The blob handle is closed before COMMIT.
    sqlite3_blob_close(blob);
    exec("COMMIT");
}

std::pair<std::int64_t, std::int64_t> SqliteFile::rowsAndBytes(const std::string& table,
                                                               const std::string& column) {
    sqlite3_stmt* stmt = nullptr;
    // sum() over no rows is NULL, so coalesce makes an empty table report {0, 0}; length() of a
    // blob counts bytes.
    const std::string sql =
        "SELECT count(*), coalesce(sum(length(" + column + ")), 0) FROM " + table;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db_));
    std::pair<std::int64_t, std::int64_t> result{0, 0};
    if (sqlite3_step(stmt) == SQLITE_ROW)
        result = {sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1)};
    sqlite3_finalize(stmt);
    return result;
}

void CreateBlobTable(const std::string& databaseFile) {
    // Opening creates the database file when it is absent; an existing Blobs table makes exec
    // throw.
    SqliteFile db(databaseFile);
    db.exec(std::string("CREATE TABLE ") + kTable + " (id integer primary key, " + kField +
            " longvarbinary)");
}

// Example: it's becomes 'it''s'.
std::string SqlText(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

// ---- the program's side ------------------------------------------------------------------

void RequireSqliteOdbcSetup() {
    // The registration as the program itself reads it from unixODBC.
    const std::string driver = odbc::currentDriverFacts().registeredSqlServerDriver;
    // Exits with status 2 and a hint rather than throwing, so Guarded's "benchmark failed" line is
    // not printed.
    if (!odbc::isSqliteDriver(driver)) {
        std::cerr << "The ODBC driver registered as \"SQL Server\" must be SQLite's ("
                  << (driver.empty() ? "none is registered" : "it is " + driver)
                  << ").\nbench/run-engines.sh sets that up: it points ODBCSYSINI at the "
                     "registration\nthat quorvale-demo-setup writes.\n";
        std::exit(2);
    }
}

std::unique_ptr<odbc::Connection> ConnectTo(const std::string& databaseFile) {
    // The database field carries the file path, decoded from the local file-name encoding by
    // QFile::decodeName; the connection string is built as for any login.
    catalogue::LoginFields login;
    login.server = QStringLiteral("localhost");
    login.port = QStringLiteral("1433");
    login.user = QStringLiteral("bench");
    login.password = QStringLiteral("bench");
    login.database = QFile::decodeName(QByteArray::fromStdString(databaseFile));
    auto connection = std::make_unique<odbc::Connection>(catalogue::connectionStringFor(login));
    // The product name must contain "SQLite"; anything else throws with the name found.
    if (connection->dbmsName().find("SQLite") == std::string::npos)
        throw std::runtime_error("\"SQL Server\" is " + connection->dbmsName() +
                                 " here, not SQLite");
    return connection;
}

std::string PragmaThroughOdbc(odbc::Connection& connection, const std::string& name) {
    odbc::Statement statement(connection);
    statement.execute("PRAGMA " + name);
    std::string value;
    // Only the first column of the first row is read; no row or a NULL gives "".
    if (statement.fetch()) value = statement.text(0).value_or("");
    statement.closeCursor();
    return value;
}

// ---- printing ---------------------------------------------------------------------------------

std::string Bytes(std::int64_t bytes) {
    // Examples: 268435456 gives "256 MiB", 1572864 gives "1.5 MiB", 262144 gives "256 KiB", 1500
    // gives "1500 bytes".
    if (bytes >= MiB && bytes % MiB == 0) return std::to_string(bytes / MiB) + " MiB";
    if (bytes >= MiB) return format("%.1f MiB", static_cast<double>(bytes) / MiB);
    if (bytes >= KiB && bytes % KiB == 0) return std::to_string(bytes / KiB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string Seconds(double seconds) {
    // Short walks get a digit more, so that a ratio can be read off them.
    return format(seconds < 0.1 ? "%.4f s" : "%.3f s", seconds);
}

std::string Milliseconds(double seconds) { return format("%.2f ms", seconds * 1000); }

std::string MemoryKiB(std::int64_t kib) {
    // Example: 12595 KiB / 1024 is 12.299, printed "12.3 MiB".
    return format("%.1f MiB", static_cast<double>(kib) / KiB);
}

std::string Runs(const std::vector<double>& seconds) {
    std::string text;
    for (double value : seconds) {
        if (!text.empty()) text += ' ';
        // Each value picks its own precision with the same 0.1 s threshold as Seconds; the unit is
        // written once at the end.
        text += format(value < 0.1 ? "%.4f" : "%.3f", value);
    }
    return text + " s";
}

std::string WithRuns(const std::vector<double>& seconds) {
    // An empty list reports 0 as its minimum, matching Median's 0.
    const double fastest = seconds.empty() ? 0 : *std::min_element(seconds.begin(), seconds.end());
    return Seconds(Median(seconds)) + "  (min " + Seconds(fastest) + "; runs: " + Runs(seconds) +
           ")";
}

std::int64_t MedianKiB(const std::vector<double>& kib) {
    // The median is truncated toward zero, so 1234.5 KiB becomes 1234.
    return static_cast<std::int64_t>(Median(kib));
}

void Line(const std::string& label, const std::string& value) {
    std::string padded = "  " + label;
    // "  label" is padded to 48 columns so values line up; a longer label gets just one space.
    if (padded.size() < 48)
        padded.resize(48, ' ');
    else
        padded += ' ';
    std::cout << padded << value << "\n" << std::flush;
}

void Heading(const std::string& text) { std::cout << "\n" << text << "\n" << std::flush; }

std::string Ratio(double engine, double reference) {
    // A zero or negative reference gives "n/a"; otherwise 3.0 over 2.0 gives "1.50".
    if (reference <= 0) return "n/a";
    return format("%.2f", engine / reference);
}

std::string Ratios(const std::vector<double>& engine, const std::vector<double>& reference) {
    // Medians and minima are compared separately, each side against the other's same figure.
    if (engine.empty() || reference.empty()) return "n/a";
    return Ratio(Median(engine), Median(reference)) + " of the medians, " +
           Ratio(*std::min_element(engine.begin(), engine.end()),
                 *std::min_element(reference.begin(), reference.end())) +
           " of the minima";
}

int Guarded(int argc, char** argv, int (*body)(int, char**)) {
    try {
        // A QCoreApplication exists for the whole of body; exceptions from its construction or
        // from body end in one message and exit status 1.
        QCoreApplication app(argc, argv);
        return body(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "benchmark failed: " << error.what() << "\n";
        return 1;
    }
}

void LargeValueRuns::add(const ChildFigures& engine, const ProcessResult& shell,
                         const ChildFigures& driver) {
    // Per-run figures are appended; the "before" figures are overwritten, so print shows the last
    // run's.
    engineSeconds_.push_back(engine.seconds);
    enginePeak_.push_back(static_cast<double>(engine.peakKiB));
    engineBefore_ = engine.beforeKiB;
    shellSeconds_.push_back(shell.seconds);
    shellPeak_.push_back(static_cast<double>(shell.maxRssKiB));
    driverSeconds_.push_back(driver.seconds);
    driverPeak_.push_back(static_cast<double>(driver.peakKiB));
    driverBefore_ = driver.beforeKiB;
}

// Prints sizes, median times with every run, the engine-to-shell ratios and median peak memory for
// each side, then one line for the driver control run.
void LargeValueRuns::print(const Labels& labels, std::int64_t size) const {
    Line(labels.item + " size", Bytes(size));
    Line(labels.engine + ", median", WithRuns(engineSeconds_));
    Line("sqlite3 " + labels.shellCall + ", median", WithRuns(shellSeconds_));
    Line("ratio " + labels.engine + " / " + labels.shellCall,
         Ratios(engineSeconds_, shellSeconds_));
    Line(labels.engine + " peak resident memory",
         MemoryKiB(MedianKiB(enginePeak_)) + "  (" + MemoryKiB(engineBefore_) + " before the " +
             labels.action + " began; " + labels.item + " " + Bytes(size) + ")");
    Line("sqlite3 " + labels.shellCall + " peak resident memory", MemoryKiB(MedianKiB(shellPeak_)));
    Line(labels.driverLine, MemoryKiB(MedianKiB(driverPeak_)) + " peak, " +
                                Seconds(Median(driverSeconds_)) + "  (" + MemoryKiB(driverBefore_) +
                                " before " + labels.driverWork + ")");
}

}  // namespace bench
