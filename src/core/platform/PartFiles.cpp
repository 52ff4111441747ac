#include "core/platform/PartFiles.h"

#include <unistd.h>

#include <QRandomGenerator>
#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "core/platform/FileSystem.h"

namespace platform::part_files {

namespace {

struct Listed {
    QByteArray path;
    std::thread::id owner;
};

// A handful of entries at most (a part file and its run's lock), so
// vectors: no allocation for each file.
struct Registry {
    std::mutex mutex;
    std::vector<Listed> files;
    std::vector<Listed> runFolders;
};

// Never destroyed: a worker left behind may end its files after main.
Registry& registry() {
    static auto* listed = new Registry;
    return *listed;
}

void forget(std::vector<Listed>& list, const QByteArray& path) {
    const auto found = std::find_if(list.begin(), list.end(),
                                    [&](const Listed& entry) { return entry.path == path; });
    if (found != list.end()) list.erase(found);
}

// Removes this process's part files in `folder`.
void removePartsIn(const QByteArray& folder) {
    const QByteArray ours = kPrefix + processTag() + '-';
    try {
        FolderListing listing(folder);
        FolderEntry entry;
        while (listing.next(entry))
            if (entry.name.startsWith(ours) && entry.name.endsWith(kPartSuffix))
                ::unlink((folder + '/' + entry.name).constData());
    } catch (const std::exception&) {
        // Nothing more can be done for a folder that cannot be listed.
    }
}

// Removes the listed part files (and with `withLocks` the run locks) of
// `owner`, or of every thread when there is none.
void removeListed(std::optional<std::thread::id> owner, bool withLocks) {
    Registry& listed = registry();
    const std::lock_guard<std::mutex> lock(listed.mutex);
    const auto belongs = [&](const Listed& entry) { return !owner || entry.owner == *owner; };
    std::erase_if(listed.files, [&](const Listed& entry) {
        if (!belongs(entry) || (!withLocks && entry.path.endsWith(kLockSuffix))) return false;
        ::unlink(entry.path.constData());
        return true;
    });
    for (const Listed& folder : listed.runFolders)
        if (belongs(folder)) removePartsIn(folder.path);
}

}  // namespace

const QByteArray& processTag() {
    static const QByteArray tag = QByteArray::number(static_cast<qint64>(::getpid()), 16) + '_' +
                                  QByteArray::number(QRandomGenerator::global()->generate(), 16);
    return tag;
}

void listFile(const QByteArray& path) {
    Registry& listed = registry();
    const std::lock_guard<std::mutex> lock(listed.mutex);
    listed.files.push_back({path, std::this_thread::get_id()});
}

void forgetFile(const QByteArray& path, bool kept) {
    Registry& listed = registry();
    const std::lock_guard<std::mutex> lock(listed.mutex);
    if (!kept) ::unlink(path.constData());
    forget(listed.files, path);
}

void listRunFolder(const QByteArray& folder) {
    Registry& listed = registry();
    const std::lock_guard<std::mutex> lock(listed.mutex);
    listed.runFolders.push_back({folder, std::this_thread::get_id()});
}

void forgetRunFolder(const QByteArray& folder) {
    Registry& listed = registry();
    const std::lock_guard<std::mutex> lock(listed.mutex);
    forget(listed.runFolders, folder);
}

void removeUnfinished() { removeListed(std::nullopt, /*withLocks=*/true); }

void removeUnfinishedOf(std::thread::id owner) { removeListed(owner, /*withLocks=*/false); }

}  // namespace platform::part_files
