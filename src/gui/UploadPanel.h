#pragma once

#include <QGroupBox>
#include <memory>

#include "gui/TableLists.h"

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
// optionNote "OptionNote", shown only while an option is on.
//
// The options of the upload are set from the field list's context menu and
// kept in the settings store; an option whose field is not listed does
// nothing until it is.
class UploadPanel : public QGroupBox {
    Q_OBJECT
public:
    UploadPanel(PanelContext& context, QWidget* parent);

    QTreeWidget* fileList;
    QPushButton* addFilesButton;
    QPushButton* addFolderButton;
    QLabel* targetLabel;
    QListWidget* tableList;
    QListWidget* fieldList;
    QPushButton* uploadButton;
    QLabel* optionNote;
    // The table and field picked last under this login, picked again at
    // the next start.
    RememberedPick* rememberedPick;

    // The field list's context menu for this field (nullptr: no field).
    void fillFieldMenu(QMenu& menu, QListWidgetItem* field);

    static inline const QString kStoreNameInAction =
        QStringLiteral("Store file names in this field");
    static inline const QString kUpdateByAction =
        QStringLiteral("Update rows whose key is in this field");

    static inline const QString kAddFilesTitle =
        QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
    static inline const QString kAddFilesFilter = QStringLiteral(
        "All Pictures "
        "(*.emf;*.wmf;*.jpg;*.jpeg;*.jfif;*.jpe;*.png;*.bmp;*.dib;*.rle;*.bmz;*.gif;*.gfa;*.emz;"
        "*.wmz;*.pcz;*.tif;*.tiff;*.cgm;*.eps;*.pct;*.pict)|*.emf;*.wmf;*.jpg;*.jpeg;*.jfif;*.jpe;"
        "*.png;*.bmp;*.dib;*.rle;*.bmz;*.gif;*.gfa;*.emz;*.wmz;*.pcz;*.tif;*.tiff;*.cgm;*.eps;*."
        "pct;"
        "*.pict;|All Files (*.*)|*.*|");
    static inline const QString kExtensionPrompt = QStringLiteral(
        "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all "
        "doc files, etc.)");
    static inline const QString kUploadColumn = QStringLiteral("File(s) To Upload");
    static inline const QString kListTooltip = QStringLiteral(
        "Double-click item to remove it. Move bar to right and out of window to reveal full "
        "names.");
    // Under "File Stored": once ticked, the rest of the run shows no more.
    static inline const QString kQuietCheck =
        QStringLiteral("Don't show this again during this upload");
    static inline const QString kStopped = QStringLiteral(
        "The upload was stopped. Every file reported as stored is in the database; nothing of "
        "the file being sent was stored.");
    // The last line of "Done." when empty files were passed over.
    static QString skippedEmptyFilesLine(int count);
    // The lines of "Done." for files an update by key did not use.
    static QString noMatchingRowLine(int count);
    static QString severalRowsLine(int count);
    // More of the report under "Done.": how many files were stored, and the
    // files that could not be (the first ten by name; every one in the
    // report's details, with those an update by key did not use).
    static inline const QString kFilesStored = QStringLiteral("%1 stored.");
    static inline const QString kFilesFailed = QStringLiteral("%1 could not be stored:");
    // Under kStopped.
    static inline const QString kStoredBeforeStop = QStringLiteral("%1 stored before the stop.");
    // Asked once per upload when the login may add rows but not read them
    // back (the refusal's text stands before it).
    static inline const QString kStoreUnconfirmedQuestion =
        QStringLiteral("Store the files without the database's confirmation of what it stored?");
    // Under "Done." when files were stored so.
    static inline const QString kFilesUnconfirmed =
        QStringLiteral("%1 stored without the database's confirmation.");

    // An item of fileList holds its path as the file system's bytes in this
    // role (a QByteArray); its text is that path decoded for the eye, which
    // may have lost bytes that are not valid UTF-8.
    static constexpr int kPathRole = Qt::UserRole;

public slots:
    void onTableClicked();
    void onAddFilesClicked();
    void onAddFolderClicked();
    void onUploadClicked();
    void onFileListKeyDown(int keyCode);
    void onFileListDoubleClicked(QTreeWidgetItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addFolder(const std::shared_ptr<platform::StopToken>& stop);
    void upload();
    void appendFile(const QByteArray& path);
    // Shows the options that are on: their fields marked, and the note.
    void showOptions();
    void setStoreNameIn(const QString& field);
    void setUpdateBy(const QString& field);

    PanelContext& context_;
    FieldListFiller fields_;
    std::shared_ptr<platform::StopToken> run_;  // while an upload runs
    qint64 storedInRun_ = 0;                    // files the run going on has stored
    QString storeNameIn_;
    QString updateBy_;
};

}  // namespace gui
