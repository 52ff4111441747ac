#pragma once

#include <QByteArray>
#include <QGroupBox>
#include <memory>

#include "gui/TableLists.h"
#include "gui/UploadFileList.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace platform {
class StopToken;
}

namespace gui {

struct PanelContext;

// The "Upload" panel of the transfer window: the list of files to upload,
// adding files one by one or from a folder tree, the table and field to
// store them in, and the upload itself.
//
// Controls and their object names: the panel "Frame2", fileList "ListView1",
// addFilesButton "PushButton3", addFolderButton "PushButton4", targetLabel
// "Label4", tableList "List4", fieldList "List3", uploadButton "PushButton7",
// optionNote "OptionNote", shown only while an option is on, fileCount
// "FileCount", on the line of the panel's title.
//
// The files stored since the window opened (it opens again after "Switch
// SQL Server Database") are marked in the list, and a press of the upload
// button that would store every listed file again asks first.
//
// The options of the upload are set from the field list's context menu and
// kept in the settings store; an option whose field is not listed does
// nothing until it is.
class UploadPanel : public QGroupBox {
    Q_OBJECT
    friend class TransferWindow;  // lays out the window's keyboard order and pointers

public:
    // The key codes the file list acts on, as the designed window numbers
    // them.
    enum class KeyCode { Delete = 46 };

    UploadPanel(PanelContext& context, QWidget* parent);
    ~UploadPanel() override;

    // Replaces the entries of the table list, empties the field list, and
    // picks again the table and field picked last under this login.
    void showTables(const std::vector<catalogue::TableRef>& tables);

    // The field list's context menu for this field (nullptr: no field).
    void fillFieldMenu(QMenu& menu, QListWidgetItem* field);
    // The file list's context menu.
    void fillFileMenu(QMenu& menu);
    // True when the file was stored since the window opened.
    bool isStored(const QTreeWidgetItem* item) const;

    // The last line of "Done." when empty files were passed over.
    static QString skippedEmptyFilesLine(int count);
    // The lines of "Done." for files an update by key did not use.
    static QString noMatchingRowLine(int count);
    static QString severalRowsLine(int count);

public slots:
    void onTableClicked();
    void onAddFilesClicked();
    void onAddFolderClicked();
    void onUploadClicked();
    void onFileListKeyDown(KeyCode key);
    void onFileListDoubleClicked(QTreeWidgetItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QTreeWidget* fileList_;
    QPushButton* addFilesButton_;
    QPushButton* addFolderButton_;
    QLabel* targetLabel_;
    QListWidget* tableList_;
    QListWidget* fieldList_;
    QPushButton* uploadButton_;
    QLabel* optionNote_;
    // How many files the list holds, and how many of them were stored.
    QLabel* fileCount_;
    // The table and field picked last under this login, picked again at
    // the next start.
    RememberedPick* rememberedPick_;

    void addFolder(const std::shared_ptr<platform::StopToken>& stop);
    void upload();
    // Shows the options that are on: their fields marked, and the note.
    void showOptions();
    void setStoreNameIn(const QString& field);
    void setUpdateBy(const QString& field);

    PanelContext& context_;
    FieldListFiller fields_;
    std::shared_ptr<platform::StopToken> run_;  // while an upload runs
    qint64 storedInRun_ = 0;                    // files the run going on has stored
    UploadFileList* files_;
    QString storeNameIn_;
    QString updateBy_;
};

}  // namespace gui
