// The transfer window's set-up and its field lists, offscreen, with a real
// settings store and a real SQLite database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>

#include "core/platform/Paths.h"
#include "core/platform/Settings.h"
#include "fixtures/FillLogin.h"
#include "fixtures/ListEntries.h"
#include "fixtures/RecordingShell.h"
#include "fixtures/ScriptedDialogs.h"
#include "fixtures/SqliteDatabase.h"
#include "fixtures/TestEnvironment.h"
#include "gui/LoginWindow.h"
#include "gui/TransferWindow.h"

namespace {

class TransferWindowTest : public TempFolderTest {
protected:
    ScriptedDialogs dialogs;
    RecordingShell shell;
    SqliteDatabase db;

    QString stored(const char* key) {
        QSettings reader(platform::settingsFilePath(), QSettings::IniFormat);
        return reader
            .value(QStringLiteral("Quorvale/") + QString::fromUtf8(key), QStringLiteral("<absent>"))
            .toString();
    }
    void login(gui::LoginWindow& loginWindow) {
        const catalogue::LoginFields fields = db.login();
        FillLogin(loginWindow, fields);
    }
};

TEST_F(TransferWindowTest, HasTheDesignedControls) {
    gui::LoginWindow loginWindow(dialogs, shell);
    gui::TransferWindow& form = loginWindow.transferWindow();
    EXPECT_EQ(form.size(), QSize(712, 393));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quorvale"));
    EXPECT_EQ(form.upload->title(), QStringLiteral("Upload"));
    EXPECT_EQ(form.upload->geometry(), QRect(8, 8, 345, 345));
    EXPECT_EQ(form.download->title(), QStringLiteral("Download"));
    EXPECT_EQ(form.download->geometry(), QRect(361, 8, 343, 345));
    EXPECT_EQ(form.upload->fileList->geometry(), QRect(8, 16, 329, 81));
    EXPECT_EQ(form.upload->fileList->toolTip(),
              QStringLiteral("Double-click item to remove it. Move bar to right and out of window "
                             "to reveal full names."));
    EXPECT_EQ(form.upload->addFolderButton->text(), QStringLiteral(" Add All Files In Folder"));
    EXPECT_EQ(form.download->folderLabel->text(), QStringLiteral(" Save files to this folder:"));
    EXPECT_EQ(form.download->folderLabel->geometry().left(), 12);  // 60 twips right of the others
    EXPECT_EQ(form.download->prefixLabel->text(), QStringLiteral(" Use this as filename prefix:"));
    EXPECT_EQ(form.download->extensionLabel->text(),
              QStringLiteral(" Use this as file extension:"));
    EXPECT_EQ(form.download->sourceLabel->text(),
              QStringLiteral("Table and field to download from:"));
    EXPECT_EQ(form.upload->targetLabel->text(),
              QStringLiteral("Table and field to upload files to:"));
    EXPECT_EQ(form.download->downloadButton->text(),
              QStringLiteral("Download Binary Field To Computer"));
    EXPECT_EQ(form.upload->uploadButton->text(), QStringLiteral("Upload Binaries To SQL Server"));
    EXPECT_EQ(form.switchDatabaseButton->text(), QStringLiteral("Switch SQL Server Database"));
    EXPECT_EQ(form.switchDatabaseButton->geometry(), QRect(8, 362, 344, 27));
    EXPECT_EQ(form.progressBar->geometry(), QRect(360, 362, 344, 27));
    EXPECT_EQ(form.download->tableList->geometry(), QRect(8, 32, 158, 184));
    EXPECT_EQ(form.upload->fieldList->geometry(), QRect(176, 152, 158, 154));
    EXPECT_DOUBLE_EQ(form.upload->addFilesButton->font().pointSizeF(), 11.25);
    EXPECT_TRUE(form.download->fieldList->font().bold());
}

TEST_F(TransferWindowTest, TabOrderStartsAtTheUploadListAndFollowsTheDesign) {
    gui::LoginWindow loginWindow(dialogs, shell);
    gui::TransferWindow& form = loginWindow.transferWindow();
    form.show();
    QApplication::setActiveWindow(&form);
    form.upload->fileList->setFocus();
    QWidget* expected[] = {form.upload->tableList,          form.upload->fieldList,
                           form.download->tableList,        form.download->fieldList,
                           form.download->folderEdit,       form.download->prefixEdit,
                           form.download->extensionEdit,    form.upload->addFilesButton,
                           form.upload->addFolderButton,    form.upload->uploadButton,
                           form.download->downloadButton,   form.download->browseButton,
                           form.download->prefixHelpButton, form.download->extensionHelpButton,
                           form.switchDatabaseButton,       form.upload->fileList};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(TransferWindowTest, AFirstLoadShowsTheDesktopAndStoresTheThreeValues) {
    gui::LoginWindow loginWindow(dialogs, shell);
    gui::TransferWindow& form = loginWindow.transferWindow();
    EXPECT_EQ(form.download->folderEdit->text(), platform::desktopFolder());
    EXPECT_TRUE(form.download->folderEdit->text().endsWith(QLatin1Char('/')));
    EXPECT_EQ(form.download->prefixEdit->text(), QString());
    EXPECT_EQ(form.download->extensionEdit->text(), QString());
    EXPECT_EQ(stored("Destination"), platform::desktopFolder());
    EXPECT_EQ(stored("Prefix"), QString());
    EXPECT_EQ(stored("Extension"), QString());
    EXPECT_TRUE(dialogs.shown.empty());
    // The upload list has exactly the one column.
    EXPECT_EQ(form.upload->fileList->columnCount(), 1);
    EXPECT_EQ(form.upload->fileList->headerItem()->text(0), QStringLiteral("File(s) To Upload"));
    EXPECT_EQ(form.upload->fileList->columnWidth(0), 266);
}

TEST_F(TransferWindowTest, RestoresStoredValuesExactlyAndSavesEveryEdit) {
    platform::saveSetting(platform::setting::Destination, QString());
    platform::saveSetting(platform::setting::Prefix, QStringLiteral("p"));
    platform::saveSetting(platform::setting::Extension, QStringLiteral("jpg"));
    gui::LoginWindow loginWindow(dialogs, shell);
    gui::TransferWindow& form = loginWindow.transferWindow();
    EXPECT_EQ(form.download->folderEdit->text(), QString());
    EXPECT_EQ(form.download->prefixEdit->text(), QStringLiteral("p"));
    EXPECT_EQ(form.download->extensionEdit->text(), QStringLiteral("jpg"));
    QTest::keyClicks(form.download->folderEdit, QStringLiteral("/tmp"));
    EXPECT_EQ(stored("Destination"), QStringLiteral("/tmp"));
    QTest::keyClick(form.download->extensionEdit, Qt::Key_Backspace);
    EXPECT_EQ(stored("Extension"), QStringLiteral("jp"));
    QTest::keyClicks(form.download->prefixEdit, QStringLiteral("x"));
    EXPECT_EQ(stored("Prefix"), QStringLiteral("px"));
}

TEST_F(TransferWindowTest, PickingATableListsItsFieldsOnTheSameSideOnly) {
    db.exec("CREATE TABLE \"photo ] archive\" (id integer, [the image] longvarbinary, note text)");
    db.exec("CREATE TABLE Docs (body varbinary(100))");
    gui::LoginWindow loginWindow(dialogs, shell);
    login(loginWindow);
    loginWindow.onNextClicked();
    gui::TransferWindow& form = loginWindow.transferWindow();
    ASSERT_EQ(form.download->tableList->count(), 2);
    const auto row = [](QListWidget* list, const char* name) {
        return list->row(list->findItems(QString::fromUtf8(name), Qt::MatchExactly).value(0));
    };
    form.download->tableList->setCurrentRow(row(form.download->tableList, "photo ] archive"));
    EXPECT_EQ(
        texts(form.download->fieldList),
        (QStringList{QStringLiteral("id"), QStringLiteral("the image"), QStringLiteral("note")}));
    EXPECT_EQ(form.upload->fieldList->count(), 0);
    // Each field's type in its tooltip; a field that is not binary is drawn
    // dimmed, yet can still be picked (the transfer says why it refuses it).
    const QString notBinary = QStringLiteral(
        "\nNot a binary field: no file can be downloaded from it or uploaded into it.");
    const QColor dimmed =
        form.download->fieldList->palette().color(QPalette::Disabled, QPalette::Text);
    struct Field {
        int row;
        QString tip;
        bool dim;
    } fields[] = {{0, QStringLiteral("Type: int") + notBinary, true},
                  {1, QStringLiteral("Type: image"), false},
                  {2, QStringLiteral("Type: text") + notBinary, true}};
    for (const Field& field : fields) {
        const QListWidgetItem* item = form.download->fieldList->item(field.row);
        EXPECT_EQ(item->toolTip(), field.tip);
        EXPECT_EQ(item->foreground().color() == dimmed, field.dim) << field.row;
        EXPECT_TRUE(item->flags().testFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
    }
    // Another table, then the first again: its fields once, not twice.
    form.download->tableList->setCurrentRow(row(form.download->tableList, "Docs"));
    EXPECT_EQ(texts(form.download->fieldList), QStringList{QStringLiteral("body")});
    EXPECT_EQ(form.download->fieldList->item(0)->toolTip(), QStringLiteral("Type: varbinary(100)"));
    form.download->tableList->setCurrentRow(row(form.download->tableList, "photo ] archive"));
    EXPECT_EQ(form.download->fieldList->count(), 3);
    // The upload side fills List3 and leaves List2.
    form.upload->tableList->setCurrentRow(row(form.upload->tableList, "Docs"));
    EXPECT_EQ(texts(form.upload->fieldList), QStringList{QStringLiteral("body")});
    EXPECT_EQ(form.download->fieldList->count(), 3);
    EXPECT_EQ(form.download->fieldList->selectedItems().size(), 0);  // no field picked yet
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
}

TEST_F(TransferWindowTest, TabbingIntoATableListPicksNothing) {
    db.exec("CREATE TABLE Docs (body varbinary(100))");
    db.exec("CREATE TABLE More (one integer, two integer)");
    gui::LoginWindow loginWindow(dialogs, shell);
    login(loginWindow);
    loginWindow.onNextClicked();
    gui::TransferWindow& form = loginWindow.transferWindow();
    form.show();
    QApplication::setActiveWindow(&form);
    form.upload->fileList->setFocus();
    QTest::keyClick(form.upload->fileList, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), form.upload->tableList);
    EXPECT_EQ(form.upload->fieldList->count(), 0);          // no table picked, no fields
    QTest::keyClick(form.upload->tableList, Qt::Key_Down);  // the keys pick one
    ASSERT_EQ(form.upload->tableList->selectedItems().size(), 1);
    EXPECT_EQ(
        form.upload->fieldList->count(),
        form.upload->tableList->selectedItems().first()->text() == QLatin1String("Docs") ? 1 : 2);
}

TEST_F(TransferWindowTest, AFailedFieldListingShowsTheDriversWordsAndKeepsTheOldFields) {
    db.exec("CREATE TABLE A (one integer, two integer)");
    db.exec("CREATE TABLE B (three integer)");
    gui::LoginWindow loginWindow(dialogs, shell);
    login(loginWindow);
    loginWindow.onNextClicked();
    gui::TransferWindow& form = loginWindow.transferWindow();
    const int rowA = form.download->tableList->row(
        form.download->tableList->findItems(QStringLiteral("A"), Qt::MatchExactly).value(0));
    form.download->tableList->setCurrentRow(rowA);
    ASSERT_EQ(form.download->fieldList->count(), 2);
    db.exec("DROP TABLE B");
    form.download->tableList->setCurrentRow(1 - rowA);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains(QStringLiteral("no such table")));
    EXPECT_EQ(dialogs.shown[0].flags, platform::Dialogs::OkOnly);
    EXPECT_EQ(form.download->fieldList->count(), 2);
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(TableListWidgetSinkTest, EntriesShowTheNameAndRememberTheSchema) {
    QListWidget list;
    gui::TableListWidgetSink sink(&list);
    sink.add(catalogue::TableRef{QStringLiteral("dbo"), QStringLiteral("Pictures")});
    sink.add(catalogue::TableRef{QStringLiteral("archive"), QStringLiteral("Pictures")});
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(0)->text(), QStringLiteral("Pictures"));
    EXPECT_EQ(list.item(1)->text(), QStringLiteral("Pictures"));
    EXPECT_EQ(gui::tableOf(list.item(1)),
              (catalogue::TableRef{QStringLiteral("archive"), QStringLiteral("Pictures")}));
    EXPECT_EQ(gui::selectedTable(&list), catalogue::TableRef{});
    list.item(0)->setSelected(true);
    EXPECT_EQ(gui::selectedTable(&list),
              (catalogue::TableRef{QStringLiteral("dbo"), QStringLiteral("Pictures")}));
    sink.clear();
    EXPECT_EQ(list.count(), 0);
}

}  // namespace
