#pragma once

#include <QGroupBox>
#include <atomic>
#include <memory>

#include "core/transfer/ExportBlobField.h"
#include "gui/TableLists.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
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
// "PushButton1"; optionNote "OptionNote", shown only while an option is on.
//
// The options of the download are set from the field list's context menu
// and kept in the settings store; a field option whose field is not listed
// does nothing until it is.
class DownloadPanel : public QGroupBox {
    Q_OBJECT
    friend class TransferWindow;  // lays out the window's keyboard order and pointers

public:
    DownloadPanel(PanelContext& context, QWidget* parent);
    ~DownloadPanel() override;

    // Replaces the entries of the table list, empties the field list, and
    // picks again the table and field picked last under this login.
    void showTables(const std::vector<catalogue::TableRef>& tables);

    // The field list's context menu for this field (nullptr: no field).
    void fillFieldMenu(QMenu& menu, QListWidgetItem* field);

    static QString reportText(const transfer::ExportResult& report, const QString& folder);

public slots:
    void onTableClicked();
    void onDownloadClicked();
    void onBrowseClicked();
    void onPrefixHelpClicked();
    void onExtensionHelpClicked();

private:
    QLabel* sourceLabel_;
    QListWidget* tableList_;
    QListWidget* fieldList_;
    QLabel* folderLabel_;
    QLineEdit* folderEdit_;
    QPushButton* browseButton_;
    QLabel* prefixLabel_;
    QLineEdit* prefixEdit_;
    QPushButton* prefixHelpButton_;
    QLabel* extensionLabel_;
    QLineEdit* extensionEdit_;
    QPushButton* extensionHelpButton_;
    QPushButton* downloadButton_;
    QLabel* optionNote_;
    // The table and field picked last under this login, picked again at
    // the next start.
    RememberedPick* rememberedPick_;

    void download();
    void showReport(const transfer::ExportResult& report, const QString& folder);
    // Shows the options that are on: their fields marked, and the note.
    void showOptions();
    void setNameFrom(const QString& field);
    void setPad(bool pad);
    void setWhere(const QString& where);
    void setOrderBy(const QString& field);
    void askWhere();

    PanelContext& context_;
    std::shared_ptr<platform::StopToken> run_;  // while a download runs
    // The files the run going on (or the last one) has written.
    std::shared_ptr<std::atomic<qint64>> written_ = std::make_shared<std::atomic<qint64>>(0);
    FieldListFiller fields_;
    QString nameFrom_;
    bool pad_ = false;
    QString where_;
    QString orderBy_;
};

}  // namespace gui
