#pragma once

#include <QByteArray>
#include <QIcon>
#include <QObject>
#include <QSet>
#include <QString>

#include "core/transfer/FolderWalk.h"

class QLabel;
class QMenu;
class QModelIndex;
class QTreeWidget;
class QTreeWidgetItem;

namespace gui {

// The upload panel's list of files to upload and the count above it. An
// item holds its path as the file system's bytes, and the folder a walk
// found it in. The files stored since the window opened are marked with a
// tick and counted; the list's menu removes them at once.
class UploadFileList : public QObject {
public:
    UploadFileList(QTreeWidget* list, QLabel* count);
    // Before the list goes: its model goes with it, and says so, when the
    // list is half gone already.
    void stopListening();

    // `folder`: the folder a walk found the file in, whose path below it is
    // the name an upload stores; empty for a file picked one by one. `seen`:
    // what the walk saw of the file (FolderWalk.h).
    void append(const QByteArray& path, const QByteArray& folder = QByteArray(),
                const platform::ReadOnlyFile::Beneath* seen = nullptr);
    // What the walks saw of the files listed now, for the upload to hold
    // each walked file against.
    transfer::WalkedFiles walkedFiles() const;
    // Marks the item (if any) as stored, and remembers its path.
    void markStored(QTreeWidgetItem* item, const QByteArray& path);
    // Marks every item whose path was stored (a file listed twice, or
    // listed again).
    void markStoredPaths();
    // True when the file was stored since the window opened.
    bool isStored(const QTreeWidgetItem* item) const;
    bool everyFileStored() const;
    // Opened anew (after "Switch SQL Server Database", say): what was
    // stored before, perhaps in another database, is no longer marked.
    void forgetStored();
    // The list's context menu.
    void fillMenu(QMenu& menu);

    // The path an item stands for, as the file system's bytes (an item
    // given only a text stands for that text); the folder a walk found it
    // in, if any.
    static QByteArray pathOf(const QModelIndex& item);
    static QByteArray folderOf(const QModelIndex& item);

    // An item holds its path as the file system's bytes in this role (a
    // QByteArray); its text is that path decoded for the eye, which may
    // have lost bytes that are not valid UTF-8.
    static constexpr int kPathRole = Qt::UserRole;
    // True for an item stored since the window opened.
    static constexpr int kStoredRole = Qt::UserRole + 1;
    // The folder a walk found the item's file in (a QByteArray), if any.
    static constexpr int kFolderRole = Qt::UserRole + 2;
    // What the walk saw of it (a platform::ReadOnlyFile::Beneath), if walked.
    static constexpr int kSeenRole = Qt::UserRole + 3;

private:
    void removeStoredFiles();
    void showCount();

    QTreeWidget* list_;
    QLabel* count_;
    // The paths stored since the window opened, and how many items are
    // marked.
    QSet<QByteArray> storedPaths_;
    int markedItems_ = 0;
    QIcon storedMark_;
};

// "1 file" / "12 files".
QString filesCounted(qint64 count);

}  // namespace gui
