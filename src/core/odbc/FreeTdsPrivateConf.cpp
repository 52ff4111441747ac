#include "core/odbc/FreeTdsPrivateConf.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

#include "core/odbc/OdbcError.h"
#include "core/odbc/ServerCertificateProbe.h"

namespace odbc {

namespace {

// FreeTDS reads a configuration line into a buffer of 256 bytes.
constexpr size_t kLongestLine = 255;

constexpr char kFileName[] = "freetds.conf";

// Why a folder already there is not used.
constexpr char kIsALink[] = "it is a link";
constexpr char kNotAFolder[] = "it is not a folder";
constexpr char kNotTheUsers[] = "it belongs to another user";
constexpr char kOpenToOthers[] = "other users may enter it (mode ";

// A folder only this user may enter: the runtime folder as the XDG rules
// describe it. Anything else (missing, a link, shared) is not used.
bool isPrivateFolder(const char* path) {
    struct stat info {};
    return path != nullptr && path[0] == '/' && ::lstat(path, &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// From the kernel's generator: std::random_device first probes the
// processor (CPUID), which a virtual machine makes slow at every start.
std::string randomSuffix() {
    unsigned char bytes[12];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        std::random_device random;
        for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
    }
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (const unsigned char byte : bytes) suffix += digits[byte % 36];
    return suffix;
}

// The folder and file, chosen before main(); see the header.
struct PrivateConf {
    std::string folder;
    std::string file;
    std::mutex mutex;
    bool folderMade = false;
    std::map<std::string, std::string> sections;  // name: its lines

    PrivateConf() {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const char* temporary = std::getenv("TMPDIR");
        std::string base = isPrivateFolder(runtime)                      ? runtime
                           : temporary != nullptr && temporary[0] == '/' ? temporary
                                                                         : "/tmp";
        // Unguessable: in a shared folder nobody can make it first.
        folder = base + "/quorvale-" + std::to_string(::getpid()) + "-" + randomSuffix();
        file = folder + "/" + kFileName;
        ::setenv("FREETDSCONF", file.c_str(), 1);
    }
    ~PrivateConf() {
        if (!folderMade) return;
        removeFile();
        ::rmdir(folder.c_str());
    }

    // The folder, opened: made now (mode 0700) or, when already there, used
    // only as a real folder of this user's that nobody else may enter (one
    // left behind, or planted after a cleaner removed ours). The file is
    // then written through the open folder, never through a path somebody
    // could swap meanwhile.
    int openFolder() {
        if (::mkdir(folder.c_str(), 0700) == 0)
            folderMade = true;
        else if (errno != EEXIST)
            throw OdbcError("Cannot make the private FreeTDS configuration folder " + folder +
                                ": " + std::strerror(errno),
                            "HY000", 0);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        std::string problem;
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            const int error = errno;
            problem = ::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode) ? kIsALink
                      : error == ENOTDIR                                           ? kNotAFolder
                                         : std::strerror(error);
        } else if (info.st_uid != ::getuid()) {
            problem = kNotTheUsers;
        } else if ((info.st_mode & 077) != 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
            problem = kOpenToOthers + std::string(mode) + ")";
        }
        if (problem.empty()) return fd;
        if (fd >= 0) ::close(fd);
        throw OdbcError(
            "The private FreeTDS configuration folder " + folder + " is not used: " + problem + ".",
            "HY000", 0);
    }

    // Every live section into a new file, renamed over the old one.
    void rewrite() {
        if (sections.empty()) {
            removeFile();
            return;
        }
        const int dir = openFolder();
        std::string text;
        for (const auto& [name, lines] : sections) text += "[" + name + "]\n" + lines;
        const std::string next = kFileName + std::string(".") + randomSuffix();
        const int fd =
            ::openat(dir, next.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        int failure = fd < 0 ? errno : 0;
        for (size_t done = 0; failure == 0 && done < text.size();) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno != EINTR)
                failure = errno;
        }
        if (fd >= 0 && ::close(fd) != 0 && failure == 0) failure = errno;
        if (failure == 0 && ::renameat(dir, next.c_str(), dir, kFileName) != 0) failure = errno;
        if (failure != 0) ::unlinkat(dir, next.c_str(), 0);
        ::close(dir);
        if (failure != 0)
            throw OdbcError("Cannot write the private FreeTDS configuration " + file + ": " +
                                std::strerror(failure),
                            "HY000", 0);
    }

    // The file, from the folder when it is still a folder (not a link).
    void removeFile() {
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0) return;
        ::unlinkat(dir, kFileName, 0);
        ::close(dir);
    }
};

PrivateConf privateConf;

}  // namespace

std::string confLine(std::string_view key, std::string_view value, std::string_view what) {
    const auto refuse = [&](const std::string& why) {
        throw OdbcError(std::string(what) + " " + why + ", which a FreeTDS configuration file " +
                            "cannot carry: \"" + std::string(value) + "\"",
                        "HY024", 0);
    };
    if (value.empty()) refuse("is empty");
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) refuse("holds a control character");
        if (c == ';' || c == '#') refuse(std::string("holds \"") + c + "\"");
    }
    if (value.front() == ' ' || value.back() == ' ') refuse("begins or ends with a blank");
    if (value.find("  ") != std::string_view::npos) refuse("holds two blanks in a row");
    std::string line = "\t" + std::string(key) + " = " + std::string(value) + "\n";
    if (line.size() > kLongestLine) refuse("is too long");
    return line;
}

std::string privateConfPath() { return privateConf.file; }

std::string FreeTdsConfSection::nextName() {
    static std::atomic<unsigned> counter{0};
    return "quorvale-" + std::to_string(++counter);
}

FreeTdsConfSection::FreeTdsConfSection(const FreeTdsSection& section) : name_(section.name) {
    // The driver reads the file whole: /dev/zero would fill the memory.
    if (section.caFile != "system")
        if (const std::string problem = readAuthorityFile(section.caFile).problem; !problem.empty())
            throw OdbcError(problem, "HY024", 0);
    std::string lines = confLine("host", section.host, "The server name");
    if (!section.port.empty()) lines += confLine("port", section.port, "The port");
    if (!section.instance.empty()) lines += confLine("instance", section.instance, "The instance");
    lines += confLine("ca file", section.caFile, "The certificate authority file's path");
    lines += confLine("check certificate hostname", "yes", "");
    const std::lock_guard lock(privateConf.mutex);
    privateConf.sections[name_] = lines;
    try {
        privateConf.rewrite();
    } catch (...) {
        privateConf.sections.erase(name_);
        throw;
    }
}

FreeTdsConfSection::~FreeTdsConfSection() {
    const std::lock_guard lock(privateConf.mutex);
    privateConf.sections.erase(name_);
    try {
        privateConf.rewrite();
    } catch (const std::exception&) {
        // The next rewrite, or the end of the process, removes it.
    }
}

}  // namespace odbc
