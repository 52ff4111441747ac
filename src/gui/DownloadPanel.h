#pragma once

#include <QGroupBox>
#include <memory>

#include "gui/TableLists.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace platform {
class StopToken;
}

namespace gui {

struct PanelContext;

// The "Download" panel of the transfer window: the table and field to read,
// the folder, prefix and extension of the files, and the download itself.
//
// Controls and their object names: the panel "Frame1", sourceLabel "Label3",
// tableList "List1", fieldList "List2", folderLabel "Label8", folderEdit
// "Text1", browseButton "PushButton2", prefixLabel "Label6", prefixEdit
// "Text2", prefixHelpButton "PushButton5", extensionLabel "Label1",
// extensionEdit "Text3", extensionHelpButton "PushButton8", downloadButton
// "PushButton1".
class DownloadPanel : public QGroupBox {
    Q_OBJECT
public:
    DownloadPanel(PanelContext& context, QWidget* parent);

    QLabel* sourceLabel;
    QListWidget* tableList;
    QListWidget* fieldList;
    QLabel* folderLabel;
    QLineEdit* folderEdit;
    QPushButton* browseButton;
    QLabel* prefixLabel;
    QLineEdit* prefixEdit;
    QPushButton* prefixHelpButton;
    QLabel* extensionLabel;
    QLineEdit* extensionEdit;
    QPushButton* extensionHelpButton;
    QPushButton* downloadButton;

    static inline const QString kPrefixHelp = QStringLiteral(
        "If you enter 'test' here then you will get download test1.x, test2.x, test3.x where x "
        "is any file extension such as bmp, txt, avi, etc.");
    static inline const QString kExtensionHelp = QStringLiteral(
        "If you enter 'jpg' here then you will get download p1.jpg, p2.jpg, p3.jpg where p is "
        "the filename prefix.");

    static inline const QString kStopped = QStringLiteral(
        "The download was stopped. Every file written before the stop is complete; the file "
        "being written was not kept.");

public slots:
    void onTableClicked();
    void onDownloadClicked();
    void onBrowseClicked();
    void onPrefixHelpClicked();
    void onExtensionHelpClicked();

private:
    void download();

    PanelContext& context_;
    std::shared_ptr<platform::StopToken> run_;  // while a download runs
    FieldListFiller fields_;
};

}  // namespace gui
