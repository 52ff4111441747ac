/*
 * Keeps a QTreeWidget of files to upload and the label counting them in step. Each item holds its
 * path as raw bytes, plus an optional folder and walk record, in custom roles. `storedPaths_`
 * remembers every stored path, even one with no item, so files appended later get the tick.
 * `markedItems_` counts ticked items: `markStored` raises it, and the model's signals lower or
 * reset it whenever items go. `showCount` redraws the label after each change.
 */
#include "gui/UploadFileList.h"

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTreeWidget>

#include "gui/PanelContext.h"
#include "gui/ProgressBarProgress.h"
#include "gui/TransferWindowTexts.h"

namespace gui {

namespace {

// The mark of a stored file: a green tick before its name.
QIcon drawStoredMark() {
    // A transparent 16×16 fill means only the stroke shows on the item.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x2e, 0x7d, 0x32), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF{{3.5, 8.5}, {6.5, 11.5}, {12.5, 4.5}});
    // The painter must end before the pixmap is wrapped in an icon.
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

QString filesCounted(qint64 count) {
    return counted(count, text::transfer::File, text::transfer::Files);
}

// With `list` as its QObject parent, this object is destroyed along with the list.
UploadFileList::UploadFileList(QTreeWidget* list, QLabel* count)
    : QObject(list), list_(list), count_(count), storedMark_(drawStoredMark()) {
    // The count follows the list, however an item comes or goes.
    QAbstractItemModel* files = list->model();
    // The signal fires while the rows still exist, so their stored flags can be read. Example:
    // removing rows 2 to 4 when only row 3 is ticked lowers `markedItems_` by 1.
    connect(files, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row)
                    if (isStored(list_->topLevelItem(row))) --markedItems_;
            });
    // A reset removes every item, so no mark survives it.
    connect(files, &QAbstractItemModel::modelAboutToBeReset, this, [this] { markedItems_ = 0; });
    connect(files, &QAbstractItemModel::rowsInserted, this, &UploadFileList::showCount);
    connect(files, &QAbstractItemModel::rowsRemoved, this, &UploadFileList::showCount);
    connect(files, &QAbstractItemModel::modelReset, this, &UploadFileList::showCount);
    showCount();
}

void UploadFileList::stopListening() { list_->model()->disconnect(this); }

QByteArray UploadFileList::pathOf(const QModelIndex& item) {
    const QVariant bytes = item.data(kPathRole);
    // An item with no path role stands for its text, encoded by `QFile::encodeName`.
    return bytes.isValid() ? bytes.toByteArray() : QFile::encodeName(item.data().toString());
}

QByteArray UploadFileList::folderOf(const QModelIndex& item) {
    return item.data(kFolderRole).toByteArray();
}

void UploadFileList::append(const QByteArray& path, const QByteArray& folder,
                            const platform::ReadOnlyFile::Beneath* seen) {
    auto* item = new QTreeWidgetItem(list_);
    const QString shown = QFile::decodeName(path);
    item->setText(0, shown);
    item->setToolTip(0, shown);  // a long path shows whole
    item->setData(0, kPathRole, path);
    // The role is left unset for files picked one by one, so `folderOf` then returns an empty
    // array.
    if (!folder.isEmpty()) item->setData(0, kFolderRole, folder);
    if (seen) item->setData(0, kSeenRole, QVariant::fromValue(*seen));
    // A path stored earlier gets its tick as soon as it is listed.
    if (storedPaths_.contains(path)) markStored(item, path);
}

transfer::WalkedFiles UploadFileList::walkedFiles() const {
    transfer::WalkedFiles walked;
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
        const QVariant seen = list_->topLevelItem(row)->data(0, kSeenRole);
        // Only walked items carry this role; other items are left out of the result.
        if (seen.isValid())
            walked.insert(pathOf(list_->model()->index(row, 0)),
                          seen.value<platform::ReadOnlyFile::Beneath>());
    }
    return walked;
}

void UploadFileList::forgetStored() {
    // Every ticked item's path is in the set, so an empty set means there is nothing to untick.
    if (storedPaths_.isEmpty()) return;
    storedPaths_.clear();
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = list_->topLevelItem(row);
        if (!isStored(item)) continue;
        item->setData(0, kStoredRole, QVariant());
        item->setIcon(0, QIcon());
        // Resets the tooltip to the bare path, dropping the stored line.
        item->setToolTip(0, item->text(0));
    }
    markedItems_ = 0;
    showCount();
}

bool UploadFileList::isStored(const QTreeWidgetItem* item) const {
    return item && item->data(0, kStoredRole).toBool();
}

void UploadFileList::markStored(QTreeWidgetItem* item, const QByteArray& path) {
    // The path is remembered even when `item` is null, so a later `append` or `markStoredPaths`
    // can tick it.
    storedPaths_.insert(path);
    // An item that is already ticked returns here, so it is never counted twice.
    if (!item || isStored(item)) return;
    item->setData(0, kStoredRole, true);
    item->setIcon(0, storedMark_);
    item->setToolTip(0, item->text(0) + u'\n' + text::upload::StoredTip);
    ++markedItems_;
    showCount();
}

void UploadFileList::markStoredPaths() {
    if (storedPaths_.isEmpty()) return;
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
        const QByteArray path = pathOf(list_->model()->index(row, 0));
        if (storedPaths_.contains(path)) markStored(list_->topLevelItem(row), path);
    }
}

bool UploadFileList::everyFileStored() const {
    const QAbstractItemModel* files = list_->model();
    // An empty list never counts as all stored.
    if (files->rowCount() == 0 || storedPaths_.isEmpty()) return false;
    for (int row = 0; row < files->rowCount(); ++row)
        if (!storedPaths_.contains(pathOf(files->index(row, 0)))) return false;
    return true;
}

void UploadFileList::removeStoredFiles() {
    // Runs from the last row down, so deleting a row never shifts rows not yet visited. Each
    // deletion lowers the count through the removal signals, while the paths stay in
    // `storedPaths_`.
    for (int row = list_->topLevelItemCount() - 1; row >= 0; --row)
        if (isStored(list_->topLevelItem(row))) delete list_->topLevelItem(row);
}

void UploadFileList::fillMenu(QMenu& menu) {
    QAction* removeStored = menu.addAction(text::upload::RemoveStoredAction);
    // The action is disabled while no item is ticked.
    removeStored->setEnabled(markedItems_ > 0);
    connect(removeStored, &QAction::triggered, this, &UploadFileList::removeStoredFiles);
}

void UploadFileList::showCount() {
    // Example: with 12 items and 3 ticked, the label shows `StoredCount` filled with "12 files"
    // and "3"; with none ticked, it shows only "12 files".
    const QString files = filesCounted(list_->topLevelItemCount());
    count_->setText(markedItems_ > 0 ? text::upload::StoredCount.arg(
                                           files, numberLocale().toString(markedItems_))
                                     : files);
}

}  // namespace gui
