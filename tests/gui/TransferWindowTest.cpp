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
#include "fixtures/TransferControls.h"
#include "gui/LoginWindow.h"
#include "gui/TransferWindow.h"

namespace {

// Every test builds its own windows over these three fixtures: scripted dialog answers, a
// recording shell and an SQLite database.
class TransferWindowTest : public TempFolderTest {
protected:
    ScriptedDialogs dialogs;
    RecordingShell shell;
    SqliteDatabase db;

    QString stored(const char* key) {
        // Reads the ini file with its own QSettings object. A missing key gives "<absent>", so an
        // empty stored value can be told apart from a value that was never written.
        QSettings reader(platform::settingsFilePath(), QSettings::IniFormat);
        return reader
            .value(QStringLiteral("Quorvale/") + QString::fromUtf8(key), QStringLiteral("<absent>"))
            .toString();
    }
    void login(gui::LoginWindow& loginWindow) {
        // Fills the login window with the fields the test database provides, so `onNextClicked`
        // can go on to the transfer window.
        const catalogue::LoginFields fields = db.login();
        FillLogin(loginWindow, fields);
    }
};

TEST_F(TransferWindowTest, HasTheDesignedControls) {
    gui::LoginWindow loginWindow(dialogs, shell);
    gui::TransferWindow& form = loginWindow.transferWindow();
    // Sizes and positions are exact pixel values, so any layout change in the window must be
    // matched here.
    EXPECT_EQ(form.size(), QSize(712, 393));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quorvale"));
    EXPECT_EQ(uploadOf(form)->title(), QStringLiteral("Upload"));
    EXPECT_EQ(uploadOf(form)->geometry(), QRect(8, 8, 345, 345));
    EXPECT_EQ(downloadOf(form)->title(), QStringLiteral("Download"));
    EXPECT_EQ(downloadOf(form)->geometry(), QRect(361, 8, 343, 345));
    EXPECT_EQ(uploadOf(form).fileList->geometry(), QRect(8, 16, 329, 81));
    EXPECT_EQ(uploadOf(form).fileList->toolTip(),
              QStringLiteral("Double-click item to remove it. Move bar to right and out of window "
                             "to reveal full names."));
    EXPECT_EQ(uploadOf(form).addFolderButton->text(), QStringLiteral(" Add All Files In Folder"));
    EXPECT_EQ(downloadOf(form).folderLabel->text(), QStringLiteral(" Save files to this folder:"));
    EXPECT_EQ(downloadOf(form).folderLabel->geometry().left(), 12);  // 60 twips right of the others
    EXPECT_EQ(downloadOf(form).prefixLabel->text(),
              QStringLiteral(" Use this as filename prefix:"));
    EXPECT_EQ(downloadOf(form).extensionLabel->text(),
              QStringLiteral(" Use this as file extension:"));
    EXPECT_EQ(downloadOf(form).sourceLabel->text(),
              QStringLiteral("Table and field to download from:"));
    EXPECT_EQ(uploadOf(form).targetLabel->text(),
              QStringLiteral("Table and field to upload files to:"));
    EXPECT_EQ(downloadOf(form).downloadButton->text(),
              QStringLiteral("Download Binary Field To Computer"));
    EXPECT_EQ(uploadOf(form).uploadButton->text(), QStringLiteral("Upload Binaries To SQL Server"));
    EXPECT_EQ(switchButtonOf(form)->text(), QStringLiteral("Switch SQL Server Database"));
    EXPECT_EQ(switchButtonOf(form)->geometry(), QRect(8, 362, 344, 27));
    EXPECT_EQ(progressBarOf(form)->geometry(), QRect(360, 362, 344, 27));
    EXPECT_EQ(downloadOf(form).tableList->geometry(), QRect(8, 32, 158, 184));
    EXPECT_EQ(uploadOf(form).fieldList->geometry(), QRect(176, 152, 158, 154));
    // A fractional point size, so the font is compared as a double.
    EXPECT_DOUBLE_EQ(uploadOf(form).addFilesButton->font().pointSizeF(), 11.25);
    EXPECT_TRUE(downloadOf(form).fieldList->font().bold());
}

TEST_F(TransferWindowTest, TabOrderStartsAtTheUploadListAndFollowsTheDesign) {
    gui::LoginWindow loginWindow(dialogs, shell);
    gui::TransferWindow& form = loginWindow.transferWindow();
    // The form must be shown and active, or setting focus and pressing Tab would not move the
    // focus.
    form.show();
    QApplication::setActiveWindow(&form);
    uploadOf(form).fileList->setFocus();
    // The last entry is the upload file list again, so the check also proves that the chain wraps
    // around to where it started.
    QWidget* expected[] = {uploadOf(form).tableList,
                           uploadOf(form).fieldList,
                           downloadOf(form).tableList,
                           downloadOf(form).fieldList,
                           downloadOf(form).folderEdit,
                           downloadOf(form).prefixEdit,
                           downloadOf(form).extensionEdit,
                           uploadOf(form).addFilesButton,
                           uploadOf(form).addFolderButton,
                           uploadOf(form).uploadButton,
                           downloadOf(form).downloadButton,
                           downloadOf(form).browseButton,
                           downloadOf(form).prefixHelpButton,
                           downloadOf(form).extensionHelpButton,
                           switchButtonOf(form),
                           uploadOf(form).fileList};
    for (QWidget* next : expected) {
        // Each Tab goes to whichever widget holds the focus at that moment, so one step that lands
        // on the wrong widget also makes every later step fail.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The object name shows which step failed.
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(TransferWindowTest, AFirstLoadShowsTheDesktopAndStoresTheThreeValues) {
    gui::LoginWindow loginWindow(dialogs, shell);
    gui::TransferWindow& form = loginWindow.transferWindow();
    // With nothing stored yet the folder falls back to the desktop folder, given with a trailing
    // slash.
    EXPECT_EQ(downloadOf(form).folderEdit->text(), platform::desktopFolder());
    EXPECT_TRUE(downloadOf(form).folderEdit->text().endsWith(QLatin1Char('/')));
    EXPECT_EQ(downloadOf(form).prefixEdit->text(), QString());
    EXPECT_EQ(downloadOf(form).extensionEdit->text(), QString());
    // Since `stored` gives "<absent>" for a missing key, the empty results below prove that the
    // prefix and the extension were written as empty values.
    EXPECT_EQ(stored("Destination"), platform::desktopFolder());
    EXPECT_EQ(stored("Prefix"), QString());
    EXPECT_EQ(stored("Extension"), QString());
    // A first load asks the user nothing.
    EXPECT_TRUE(dialogs.shown.empty());
    // The upload list has exactly the one column.
    EXPECT_EQ(uploadOf(form).fileList->columnCount(), 1);
    EXPECT_EQ(uploadOf(form).fileList->headerItem()->text(0), QStringLiteral("File(s) To Upload"));
    EXPECT_EQ(uploadOf(form).fileList->columnWidth(0), 266);
}

TEST_F(TransferWindowTest, RestoresStoredValuesExactlyAndSavesEveryEdit) {
    // An empty stored destination must come back empty and not be replaced by the desktop folder.
    platform::saveSetting(platform::setting::Destination, QString());
    platform::saveSetting(platform::setting::Prefix, QStringLiteral("p"));
    platform::saveSetting(platform::setting::Extension, QStringLiteral("jpg"));
    gui::LoginWindow loginWindow(dialogs, shell);
    gui::TransferWindow& form = loginWindow.transferWindow();
    EXPECT_EQ(downloadOf(form).folderEdit->text(), QString());
    EXPECT_EQ(downloadOf(form).prefixEdit->text(), QStringLiteral("p"));
    EXPECT_EQ(downloadOf(form).extensionEdit->text(), QStringLiteral("jpg"));
    // Every keystroke is saved at once: typing "/tmp" into the empty folder field stores "/tmp".
    QTest::keyClicks(downloadOf(form).folderEdit, QStringLiteral("/tmp"));
    EXPECT_EQ(stored("Destination"), QStringLiteral("/tmp"));
    // The cursor sits at the end after the text is restored, so Backspace turns "jpg" into "jp",
    // and typing "x" after "p" gives "px".
    QTest::keyClick(downloadOf(form).extensionEdit, Qt::Key_Backspace);
    EXPECT_EQ(stored("Extension"), QStringLiteral("jp"));
    QTest::keyClicks(downloadOf(form).prefixEdit, QStringLiteral("x"));
    EXPECT_EQ(stored("Prefix"), QStringLiteral("px"));
}

TEST_F(TransferWindowTest, PickingATableListsItsFieldsOnTheSameSideOnly) {
    // The table name needs quoting because it has a space and a closing bracket. SQLite reads the
    // bracketed field name as "the image". Listing both proves that the names are quoted when the
    // fields are asked for.
    db.exec("CREATE TABLE \"photo ] archive\" (id integer, [the image] longvarbinary, note text)");
    db.exec("CREATE TABLE Docs (body varbinary(100))");
    gui::LoginWindow loginWindow(dialogs, shell);
    login(loginWindow);
    loginWindow.onNextClicked();
    gui::TransferWindow& form = loginWindow.transferWindow();
    ASSERT_EQ(downloadOf(form).tableList->count(), 2);
    const auto row = [](QListWidget* list, const char* name) {
        // Looks an entry up by its exact shown text, since the order of the tables in the list is
        // not fixed here.
        return list->row(list->findItems(QString::fromUtf8(name), Qt::MatchExactly).value(0));
    };
    downloadOf(form).tableList->setCurrentRow(row(downloadOf(form).tableList, "photo ] archive"));
    // The fields come back in the order the table declares them.
    EXPECT_EQ(
        texts(downloadOf(form).fieldList),
        (QStringList{QStringLiteral("id"), QStringLiteral("the image"), QStringLiteral("note")}));
    // Picking a table on the download side leaves the upload field list empty.
    EXPECT_EQ(uploadOf(form).fieldList->count(), 0);
    // Each field's type in its tooltip; a field that is not binary is drawn
    // dimmed, yet can still be picked (the transfer says why it refuses it).
    const QString notBinary = QStringLiteral(
        "\nNot a binary field: no file can be downloaded from it or uploaded into it.");
    const QColor dimmed =
        downloadOf(form).fieldList->palette().color(QPalette::Disabled, QPalette::Text);
    struct Field {
        int row;
        QString tip;
        bool dim;
    } fields[] = {{0, QStringLiteral("Type: int") + notBinary, true},
                  {1, QStringLiteral("Type: image"), false},
                  {2, QStringLiteral("Type: text") + notBinary, true}};
    for (const Field& field : fields) {
        const QListWidgetItem* item = downloadOf(form).fieldList->item(field.row);
        EXPECT_EQ(item->toolTip(), field.tip);
        EXPECT_EQ(item->foreground().color() == dimmed, field.dim) << field.row;
        // Dimming changes only the colour. The item stays selectable and enabled.
        EXPECT_TRUE(item->flags().testFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
    }
    // Another table, then the first again: its fields once, not twice.
    downloadOf(form).tableList->setCurrentRow(row(downloadOf(form).tableList, "Docs"));
    EXPECT_EQ(texts(downloadOf(form).fieldList), QStringList{QStringLiteral("body")});
    EXPECT_EQ(downloadOf(form).fieldList->item(0)->toolTip(),
              QStringLiteral("Type: varbinary(100)"));
    downloadOf(form).tableList->setCurrentRow(row(downloadOf(form).tableList, "photo ] archive"));
    // Three and not six, because the list is emptied before it is filled again.
    EXPECT_EQ(downloadOf(form).fieldList->count(), 3);
    // The upload side fills List3 and leaves List2.
    uploadOf(form).tableList->setCurrentRow(row(uploadOf(form).tableList, "Docs"));
    EXPECT_EQ(texts(uploadOf(form).fieldList), QStringList{QStringLiteral("body")});
    EXPECT_EQ(downloadOf(form).fieldList->count(), 3);
    // Picking a table does not pick any of its fields.
    EXPECT_EQ(downloadOf(form).fieldList->selectedItems().size(), 0);  // no field picked yet
    EXPECT_TRUE(dialogs.shown.empty());
    // The pointer is back to the default once the listing has finished.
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
    uploadOf(form).fileList->setFocus();
    // Tab from the file list lands on the upload table list, as the designed tab order says.
    QTest::keyClick(uploadOf(form).fileList, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), uploadOf(form).tableList);
    // Focus alone selects no table, so no fields are listed.
    EXPECT_EQ(uploadOf(form).fieldList->count(), 0);          // no table picked, no fields
    QTest::keyClick(uploadOf(form).tableList, Qt::Key_Down);  // the keys pick one
    ASSERT_EQ(uploadOf(form).tableList->selectedItems().size(), 1);
    // Which table the Down key selects depends on the list order, so the expected count follows
    // the selected name: Docs has one field and More has two.
    EXPECT_EQ(
        uploadOf(form).fieldList->count(),
        uploadOf(form).tableList->selectedItems().first()->text() == QLatin1String("Docs") ? 1 : 2);
}

TEST_F(TransferWindowTest, AFailedFieldListingShowsTheDriversWordsAndKeepsTheOldFields) {
    db.exec("CREATE TABLE A (one integer, two integer)");
    db.exec("CREATE TABLE B (three integer)");
    gui::LoginWindow loginWindow(dialogs, shell);
    login(loginWindow);
    loginWindow.onNextClicked();
    gui::TransferWindow& form = loginWindow.transferWindow();
    const int rowA = downloadOf(form).tableList->row(
        downloadOf(form).tableList->findItems(QStringLiteral("A"), Qt::MatchExactly).value(0));
    downloadOf(form).tableList->setCurrentRow(rowA);
    ASSERT_EQ(downloadOf(form).fieldList->count(), 2);
    // Dropping B after the lists were filled leaves an entry whose fields can no longer be read.
    db.exec("DROP TABLE B");
    // With two rows, 1 - rowA is the other one: row 0 gives 1 and row 1 gives 0.
    downloadOf(form).tableList->setCurrentRow(1 - rowA);
    ASSERT_EQ(dialogs.messages().size(), 1);
    // The message carries the text of the database error itself and is shown once with only an OK
    // button.
    EXPECT_TRUE(dialogs.messages()[0].contains(QStringLiteral("no such table")));
    EXPECT_EQ(dialogs.shown[0].flags, gui::Dialogs::OkOnly);
    // A failed listing leaves A's two fields in place instead of clearing them.
    EXPECT_EQ(downloadOf(form).fieldList->count(), 2);
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
    // The busy cursor is undone on the failure path too, both the window's own pointer and the
    // application override cursor.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(TableListWidgetSinkTest, EntriesShowTheNameAndRememberTheSchema) {
    QListWidget list;
    gui::TableListWidgetSink sink(&list);
    // Two tables with the same name in different schemas give two entries that look the same.
    sink.add(catalogue::TableRef{QStringLiteral("dbo"), QStringLiteral("Pictures")});
    sink.add(catalogue::TableRef{QStringLiteral("archive"), QStringLiteral("Pictures")});
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(0)->text(), QStringLiteral("Pictures"));
    EXPECT_EQ(list.item(1)->text(), QStringLiteral("Pictures"));
    // Each item keeps its own schema, so the second entry still yields "archive" even though its
    // text is only "Pictures".
    EXPECT_EQ(gui::tableOf(list.item(1)),
              (catalogue::TableRef{QStringLiteral("archive"), QStringLiteral("Pictures")}));
    // With nothing selected the result is an empty table reference.
    EXPECT_EQ(gui::selectedTable(&list), catalogue::TableRef{});
    list.item(0)->setSelected(true);
    EXPECT_EQ(gui::selectedTable(&list),
              (catalogue::TableRef{QStringLiteral("dbo"), QStringLiteral("Pictures")}));
    // Clearing the sink empties the widget it writes to.
    sink.clear();
    EXPECT_EQ(list.count(), 0);
}

}  // namespace
