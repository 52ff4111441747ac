#pragma once

#include <memory>

#include "app/VbWindow.h"
#include "connection/MSSQL.h"
#include "connection/TableRef.h"

class Dialogs;
class Form1;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace odbc {
class Connection;
}

// Fills a table list box: one entry per table, showing the bare name and
// remembering the schema.
class TableListWidgetSink : public MSSQL::TableListSink {
public:
    explicit TableListWidgetSink(QListWidget* list) : list_(list) {}
    void clear() override;
    void add(const TableRef& table) override;

private:
    QListWidget* list_;
};

// The transfer window: the "Upload" panel on the left, the "Download" panel
// on the right, "Switch SQL Server Database" and the progress bar below.
class Form2 : public VbWindow {
    Q_OBJECT
public:
    // Loads the window: builds its controls and runs its set-up (Form_Load).
    Form2(Form1& form1, Dialogs& dialogs, QWidget* parent = nullptr);

    // Controls, under their designer names (also their object names).
    QGroupBox* Frame2;  // "Upload"
    QTreeWidget* ListView1;
    QPushButton* PushButton3;  // "Add File(s)"
    QPushButton* PushButton4;  // " Add All Files In Folder"
    QLabel* Label4;
    QListWidget* List4;  // upload tables
    QListWidget* List3;  // upload fields
    QPushButton* PushButton7;  // "Upload Binaries To SQL Server"
    QGroupBox* Frame1;  // "Download"
    QLabel* Label3;
    QListWidget* List1;  // download tables
    QListWidget* List2;  // download fields
    QLabel* Label8;
    QLineEdit* Text1;  // destination folder
    QPushButton* PushButton2;  // "..."
    QLabel* Label6;
    QLineEdit* Text2;  // prefix
    QPushButton* PushButton5;  // "?"
    QLabel* Label1;
    QLineEdit* Text3;  // extension
    QPushButton* PushButton8;  // "?"
    QPushButton* PushButton1;  // "Download Binary Field To Computer"
    QPushButton* PushButton6;  // "Switch SQL Server Database"
    QProgressBar* ProgressBar1;

    // Download panel texts (the messages of both panels: TransferTexts.h).
    static inline const QString kPrefixHelp = QStringLiteral(
        "If you enter 'test' here then you will get download test1.x, test2.x, test3.x where x "
        "is any file extension such as bmp, txt, avi, etc.");
    static inline const QString kExtensionHelp = QStringLiteral(
        "If you enter 'jpg' here then you will get download p1.jpg, p2.jpg, p3.jpg where p is "
        "the filename prefix.");
    // What a step that needs the transfer connection reports when it could
    // not be opened.
    static inline const QString kConnectionClosed =
        QStringLiteral("Operation is not allowed when the object is closed.");

    // Upload panel texts.
    static inline const QString kAddFilesTitle =
        QStringLiteral("Add File(s) - Hold Ctrl to select multiple files");
    static inline const QString kAddFilesFilter = QStringLiteral(
        "All Pictures "
        "(*.emf;*.wmf;*.jpg;*.jpeg;*.jfif;*.jpe;*.png;*.bmp;*.dib;*.rle;*.bmz;*.gif;*.gfa;*.emz;"
        "*.wmz;*.pcz;*.tif;*.tiff;*.cgm;*.eps;*.pct;*.pict)|*.emf;*.wmf;*.jpg;*.jpeg;*.jfif;*.jpe;"
        "*.png;*.bmp;*.dib;*.rle;*.bmz;*.gif;*.gfa;*.emz;*.wmz;*.pcz;*.tif;*.tiff;*.cgm;*.eps;*.pct;"
        "*.pict;|All Files (*.*)|*.*|");
    static inline const QString kExtensionPrompt = QStringLiteral(
        "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all "
        "doc files, etc.)");
    // The last line of "Done." when empty files were passed over.
    static QString SkippedEmptyFilesLine(int count);

    static inline const QString kUploadColumn = QStringLiteral("File(s) To Upload");
    static inline const QString kListTooltip = QStringLiteral(
        "Double-click item to remove it. Move bar to right and out of window to reveal full "
        "names.");

    // The table an entry of List1 or List4 stands for (its schema included).
    static TableRef TableOf(const QListWidgetItem* item);
    // The selected table of a table list; an empty name when none is selected.
    static TableRef SelectedTable(const QListWidget* list);
    // The selected entry's text; "" when none is selected.
    static QString SelectedText(const QListWidget* list);

    Form1& form1() { return form1_; }

public slots:
    void List1_Click();
    void List4_Click();
    void PushButton6_Click();
    // Download panel.
    void PushButton1_Click();  // "Download Binary Field To Computer"
    void PushButton2_Click();  // "..."
    void PushButton5_Click();  // "?" beside the prefix
    void PushButton8_Click();  // "?" beside the extension
    // Upload panel.
    void PushButton3_Click();  // "Add File(s)"
    void PushButton4_Click();  // " Add All Files In Folder"
    void PushButton7_Click();  // "Upload Binaries To SQL Server"
    void ListView1_KeyDown(int keyCode);
    void ListView1_DblClick(QTreeWidgetItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    void fillFieldList(QListWidget* tables, QListWidget* fields, bool yieldWhileFilling);
    void connectPanels();
    void download();
    void upload();
    void addFolder();
    void appendUploadItem(const QString& path);
    // Opens the connection of a transfer, as the login window's fields
    // stand now; nullptr after a failure the trap has reported.
    std::unique_ptr<odbc::Connection> openTransferConnection(class ErrorTrap& trap);

    Form1& form1_;
    Dialogs& dialogs_;
    // A transfer keeps the window alive while it runs; this keeps a second
    // press, of either transfer button, from starting another one on top of
    // it (the two would wait on each other).
    bool transferRunning_ = false;
};
