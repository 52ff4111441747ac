// The folder walk behind "Add All Files In Folder" against find(1) with a
// case-insensitive name pattern, over the same tree in one run: 20,000 files
// in 2,000 folders by default, the folders nested ten to a parent.
#include <fcntl.h>
#include <unistd.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/transfer/FolderWalk.h"

using namespace bench;

namespace {

// Folder 0 is the chosen folder; folder i > 0 sits in folder (i - 1) / 10,
// so the tree is filled level by level, ten subfolders to a folder.
std::vector<std::string> MakeTree(const std::string& root, std::int64_t folders,
                                  std::int64_t files) {
    std::vector<std::string> paths{root};
    for (std::int64_t i = 1; i < folders; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/d%05lld", static_cast<long long>(i));
        paths.push_back(paths[static_cast<std::size_t>((i - 1) / 10)] + name);
        MakeDir(paths.back());
    }
    // The files are spread evenly; every other one ends in ".BIN", so the
    // walk's pattern must ignore letter case to find them all.
    for (std::int64_t i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%06lld.%s", static_cast<long long>(i),
                      i % 2 ? "BIN" : "bin");
        const std::string path = paths[static_cast<std::size_t>(i % folders)] + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
        ::close(fd);
    }
    return paths;
}

std::int64_t GatherWithEngine(const std::string& root, double& seconds) {
    const Stopwatch clock;
    // The window yields to its events here; an empty call stands in for it.
    // The window and the command line both keep what the walk saw of each
    // file, so that the upload can hold the file against it.
    transfer::WalkedFiles walked;
    const QList<QByteArray> paths = transfer::gatherFolderFiles(
        QByteArray::fromStdString(root), QStringLiteral("bin"), [] {}, {}, nullptr, &walked);
    seconds = clock.seconds();
    return paths.size();
}

std::int64_t GatherWithFind(const std::string& root, double& seconds) {
    const ProcessResult result =
        RunProcess({"find", root, "-type", "f", "-iname", "*.bin"}, std::nullopt, true);
    seconds = result.seconds;
    return std::count(result.out.begin(), result.out.end(), '\n');
}

int Run(const Options& options) {
    const std::int64_t files = options.get("walk-files");
    const std::int64_t folders = options.get("walk-folders");
    const int repeat = static_cast<int>(options.get("walk-repeat"));
    if (folders < 1) throw std::runtime_error("--walk-folders must be at least 1");

    ScratchDir scratch(options.workBase(), "gather");
    const std::string root = scratch.file("tree");
    MakeDir(root);
    MakeTree(root, folders, files);

    Heading("Gather: " + std::to_string(files) + " files in " + std::to_string(folders) +
            " folders (the chosen one included, ten subfolders a folder), pattern *.bin");
    Line("runs of each side",
         std::to_string(repeat) + " (alternating which goes first, after one untimed walk each)");

    double ignored = 0;
    GatherWithEngine(root, ignored);
    GatherWithFind(root, ignored);

    std::vector<double> engineTimes, findTimes;
    for (int run = 0; run < repeat; ++run) {
        double engine = 0, find = 0;
        std::int64_t engineFound = 0, findFound = 0;
        if (run % 2 == 0) {
            engineFound = GatherWithEngine(root, engine);
            findFound = GatherWithFind(root, find);
        } else {
            findFound = GatherWithFind(root, find);
            engineFound = GatherWithEngine(root, engine);
        }
        if (engineFound != files || findFound != files)
            throw std::runtime_error("found " + std::to_string(engineFound) +
                                     " (gatherFolderFiles) and " + std::to_string(findFound) +
                                     " (find) of " + std::to_string(files) + " files");
        engineTimes.push_back(engine);
        findTimes.push_back(find);
    }
    Line("gatherFolderFiles, median", WithRuns(engineTimes));
    Line("find -type f -iname, median", WithRuns(findTimes));
    Line("ratio gatherFolderFiles / find", Ratios(engineTimes, findTimes));
    return 0;
}

int Body(int argc, char** argv) {
    const Options options(argc, argv, "bench_gather");
    // --child walk TREE: one walk of TREE in a process of its own, its count
    // printed (bench/run-export-parts times it against find and counts the
    // listings each makes).
    if (options.child().size() == 2 && options.child()[0] == "walk") {
        double seconds = 0;
        std::printf("%lld\n",
                    static_cast<long long>(GatherWithEngine(options.child()[1], seconds)));
        return 0;
    }
    if (!options.child().empty()) throw std::runtime_error("bench_gather: unknown child mode");
    return Run(options);
}

}  // namespace

int main(int argc, char** argv) { return Guarded(argc, argv, Body); }
