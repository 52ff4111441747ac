#include "core/odbc/FreeTdsPrivateConf.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

#include "core/odbc/OdbcError.h"

namespace odbc {

namespace {

// FreeTDS reads a configuration line into a buffer of 256 bytes.
constexpr size_t kLongestLine = 255;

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
        file = folder + "/freetds.conf";
        ::setenv("FREETDSCONF", file.c_str(), 1);
    }
    ~PrivateConf() {
        if (!folderMade) return;
        ::unlink(file.c_str());
        ::rmdir(folder.c_str());
    }

    void makeFolder() {
        if (folderMade) return;
        if (::mkdir(folder.c_str(), 0700) != 0)
            throw OdbcError("Cannot make the private FreeTDS configuration folder " + folder +
                                ": " + std::strerror(errno),
                            "HY000", 0);
        folderMade = true;
    }

    // Every live section into a new file, renamed over the old one.
    void rewrite() {
        if (sections.empty()) {
            ::unlink(file.c_str());
            return;
        }
        makeFolder();
        std::string text;
        for (const auto& [name, lines] : sections) text += "[" + name + "]\n" + lines;
        const std::string next = file + "." + randomSuffix();
        const int fd =
            ::open(next.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        bool written = fd >= 0;
        for (size_t done = 0; written && done < text.size();) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno != EINTR)
                written = false;
        }
        const int error = errno;
        if (fd >= 0 && ::close(fd) != 0) written = false;
        if (!written || ::rename(next.c_str(), file.c_str()) != 0) {
            ::unlink(next.c_str());
            throw OdbcError("Cannot write the private FreeTDS configuration " + file + ": " +
                                std::strerror(written ? errno : error),
                            "HY000", 0);
        }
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
