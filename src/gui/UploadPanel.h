#pragma once

#include <QGroupBox>

#include "gui/TableLists.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace gui {

struct PanelContext;

// The "Upload" panel of the transfer window: the list of files to upload,
// adding files one by one or from a folder tree, the table and field to
// store them in, and the upload itself.
//
// Controls and their object names: the panel "Frame2", fileList "ListView1",
// addFilesButton "PushButton3", addFolderButton "PushButton4", targetLabel
// "Label4", tableList "List4", fieldList "List3", uploadButton "PushButton7".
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
    // The last line of "Done." when empty files were passed over.
    static QString skippedEmptyFilesLine(int count);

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
    void addFolder();
    void upload();
    void appendFile(const QString& path);

    PanelContext& context_;
    FieldListFiller fields_;
};

}  // namespace gui
