#pragma once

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

signals:
    // The user closed the window: the program ends.
    void unloaded();

public slots:
    void List1_Click();
    void List4_Click();
    void PushButton6_Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    void fillFieldList(QListWidget* tables, QListWidget* fields, bool yieldWhileFilling);

    Form1& form1_;
    Dialogs& dialogs_;
};
