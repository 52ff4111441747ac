#pragma once

#include <QByteArray>
#include <thread>

namespace platform::part_files {

// Part files are ".quorvale-<process>-<count>.part"; the lock of a run of
// that process in that folder is ".quorvale-<process>.lock".
inline const QByteArray kPrefix = QByteArrayLiteral(".quorvale-");
inline const QByteArray kPartSuffix = QByteArrayLiteral(".part");
inline const QByteArray kLockSuffix = QByteArrayLiteral(".lock");

// The process id and a number drawn once: processes of the same id (in
// containers sharing a volume, on machines sharing a folder) never share
// their names or their lock.
const QByteArray& processTag();

// The part files and run locks of this process that exist now, each with
// the thread that made it, and the folders of the runs going on (whose part
// files are not listed one by one). A run whose write is stuck never reaches
// its destructors: this list lets the part files go all the same.
//
// Lists `path` (a part file or a run's lock), made by this thread.
void listFile(const QByteArray& path);
// Takes `path` off the list; removes the file first unless it is `kept`
// (renamed into place).
void forgetFile(const QByteArray& path, bool kept);
// Lists the folder of a run this thread starts; forgotten when it ends.
void listRunFolder(const QByteArray& folder);
void forgetRunFolder(const QByteArray& folder);

// Removes every listed file and every part file of this process in the run
// folders, for a process that must end while a write is stuck.
void removeUnfinished();

// Removes the part files that `owner` made, for a run given up while its
// thread is stuck in a driver call: the rename that thread does when (if)
// the call returns then fails harmlessly. The run's lock stays until that
// thread lets it go: a run started meanwhile in the folder locks its files
// one by one.
void removeUnfinishedOf(std::thread::id owner);

}  // namespace platform::part_files
