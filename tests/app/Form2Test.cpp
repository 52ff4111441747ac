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

#include "app/Form2.h"
#include "app/Main.h"
#include "connection/Form1.h"
#include "fixtures/FillLogin.h"
#include "fixtures/RecordingShell.h"
#include "fixtures/ScriptedDialogs.h"
#include "fixtures/SqliteDatabase.h"
#include "fixtures/TestEnvironment.h"
#include "platform/Settings.h"

namespace {

// Each test gets a fresh temporary folder from TempFolderTest, along with scripted dialogs, a
// recording shell and a SQLite database, so shown messages and opened links are captured rather
// than displayed.
class Form2Test : public TempFolderTest {
protected:
    ScriptedDialogs dialogs;
    RecordingShell shell;
    SqliteDatabase db;

    // Reads a key straight from the INI file behind Settings, under the fixed group prefix. It
    // returns the marker "<absent>" when the key is missing, so a stored empty string can be told
    // apart from no entry at all.
    QString stored(const char* key) {
        QSettings reader(Settings::filePath(), QSettings::IniFormat);
        return reader.value(QStringLiteral("Quorvale/") + QString::fromUtf8(key),
                            QStringLiteral("<absent>"))
            .toString();
    }
    // Types the SQLite database's login into Form1's fields without pressing Next, so callers
    // still call PushButton2_Click to connect and fill the table lists.
    void login(Form1& form1) {
        const LoginFields fields = db.login();
        FillLogin(form1, fields);
    }
    // Collects item texts in row order, so comparisons also check the order in which fields were
    // listed.
    static QStringList texts(const QListWidget* list) {
        QStringList all;
        for (int i = 0; i < list->count(); ++i) all << list->item(i)->text();
        return all;
    }
};

TEST_F(Form2Test, HasTheDesignedControls) {
    Form1 form1(dialogs, shell);
    Form2& form = form1.form2();
    // The frames share an 8-pixel margin: Upload spans x 8 to 353 and Download starts at 361, 8
    // pixels further on. The bottom row at y 362 sits just under both frames, which end at y 353.
    EXPECT_EQ(form.size(), QSize(712, 393));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Quorvale"));
    EXPECT_EQ(form.Frame2->title(), QStringLiteral("Upload"));
    EXPECT_EQ(form.Frame2->geometry(), QRect(8, 8, 345, 345));
    EXPECT_EQ(form.Frame1->title(), QStringLiteral("Download"));
    EXPECT_EQ(form.Frame1->geometry(), QRect(361, 8, 343, 345));
    EXPECT_EQ(form.ListView1->geometry(), QRect(8, 16, 329, 81));
    EXPECT_EQ(form.ListView1->toolTip(), Form2::kListTooltip);
    EXPECT_EQ(form.PushButton4->text(), QStringLiteral(" Add All Files In Folder"));
    EXPECT_EQ(form.Label8->text(), QStringLiteral(" Save files to this folder:"));
    EXPECT_EQ(form.Label8->geometry().left(), 12);  // 60 twips right of the others
    EXPECT_EQ(form.Label6->text(), QStringLiteral(" Use this as filename prefix:"));
    EXPECT_EQ(form.Label1->text(), QStringLiteral(" Use this as file extension:"));
    EXPECT_EQ(form.Label3->text(), QStringLiteral("Table and field to download from:"));
    EXPECT_EQ(form.Label4->text(), QStringLiteral("Table and field to upload files to:"));
    EXPECT_EQ(form.PushButton1->text(), QStringLiteral("Download Binary Field To Computer"));
    EXPECT_EQ(form.PushButton7->text(), QStringLiteral("Upload Binaries To SQL Server"));
    EXPECT_EQ(form.PushButton6->text(), QStringLiteral("Switch SQL Server Database"));
    EXPECT_EQ(form.PushButton6->geometry(), QRect(8, 362, 344, 27));
    EXPECT_EQ(form.ProgressBar1->geometry(), QRect(360, 362, 344, 27));
    EXPECT_EQ(form.List1->geometry(), QRect(8, 32, 158, 184));
    EXPECT_EQ(form.List3->geometry(), QRect(176, 152, 158, 154));
    EXPECT_DOUBLE_EQ(form.PushButton3->font().pointSizeF(), 11.25);
    EXPECT_TRUE(form.List2->font().bold());
}

TEST_F(Form2Test, TabOrderStartsAtTheUploadListAndFollowsTheDesign) {
    Form1 form1(dialogs, shell);
    Form2& form = form1.form2();
    // The window must be shown and active before setFocus takes effect. Each Tab is then sent to
    // whichever widget has focus at that moment.
    form.show();
    QApplication::setActiveWindow(&form);
    form.ListView1->setFocus();
    QWidget* expected[] = {form.List4,       form.List3,       form.List1,       form.List2,
                           form.Text1,       form.Text2,       form.Text3,       form.PushButton3,
                           form.PushButton4, form.PushButton7, form.PushButton1, form.PushButton2,
                           form.PushButton5, form.PushButton8, form.PushButton6, form.ListView1};
    // Sixteen presses starting from ListView1 end back on ListView1, so the order is checked as a
    // closed cycle with no widget skipped or visited twice.
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(Form2Test, AFirstLoadShowsTheDesktopAndStoresTheThreeValues) {
    Form1 form1(dialogs, shell);
    Form2& form = form1.form2();
    // With nothing stored, Text1 falls back to the desktop folder with its trailing slash, and the
    // other two fields stay empty.
    EXPECT_EQ(form.Text1->text(), Main::GetDesktopFolder());
    EXPECT_TRUE(form.Text1->text().endsWith(QLatin1Char('/')));
    EXPECT_EQ(form.Text2->text(), QString());
    EXPECT_EQ(form.Text3->text(), QString());
    // All three values are written at load time, including the empty ones; stored() would return
    // its marker if any were missing.
    EXPECT_EQ(stored("Destination"), Main::GetDesktopFolder());
    EXPECT_EQ(stored("Prefix"), QString());
    EXPECT_EQ(stored("Extension"), QString());
    EXPECT_TRUE(dialogs.shown.empty());
    // The upload list has exactly the one column.
    EXPECT_EQ(form.ListView1->columnCount(), 1);
    EXPECT_EQ(form.ListView1->headerItem()->text(0), Form2::kUploadColumn);
    EXPECT_EQ(form.ListView1->columnWidth(0), 266);
}

TEST_F(Form2Test, RestoresStoredValuesExactlyAndSavesEveryEdit) {
    // An empty stored destination is kept as empty rather than being replaced by the desktop
    // folder.
    Settings::SaveSetting(setting::Destination, QString());
    Settings::SaveSetting(setting::Prefix, QStringLiteral("p"));
    Settings::SaveSetting(setting::Extension, QStringLiteral("jpg"));
    Form1 form1(dialogs, shell);
    Form2& form = form1.form2();
    EXPECT_EQ(form.Text1->text(), QString());
    EXPECT_EQ(form.Text2->text(), QStringLiteral("p"));
    EXPECT_EQ(form.Text3->text(), QStringLiteral("jpg"));
    // Each keystroke saves at once: after typing into the empty Text1, the store holds "/tmp" with
    // no further action.
    QTest::keyClicks(form.Text1, QStringLiteral("/tmp"));
    EXPECT_EQ(stored("Destination"), QStringLiteral("/tmp"));
    // The restored text leaves the cursor at the end, so Backspace turns "jpg" into "jp", and
    // typing "x" after "p" gives "px".
    QTest::keyClick(form.Text3, Qt::Key_Backspace);
    EXPECT_EQ(stored("Extension"), QStringLiteral("jp"));
    QTest::keyClicks(form.Text2, QStringLiteral("x"));
    EXPECT_EQ(stored("Prefix"), QStringLiteral("px"));
}

TEST_F(Form2Test, PickingATableListsItsFieldsOnTheSameSideOnly) {
    // The quoted table name contains a space and a closing bracket, so the field listing must cope
    // with a name that cannot be used bare; fields come back in declaration order.
    db.exec("CREATE TABLE \"photo ] archive\" (id integer, [the image] longvarbinary, note text)");
    db.exec("CREATE TABLE Docs (body varbinary(100))");
    Form1 form1(dialogs, shell);
    login(form1);
    form1.PushButton2_Click();
    Form2& form = form1.form2();
    ASSERT_EQ(form.List1->count(), 2);
    // Looks an entry up by its exact text and turns it into a row number, so the tests do not rely
    // on the order in which tables were listed.
    const auto row = [](QListWidget* list, const char* name) {
        return list->row(list->findItems(QString::fromUtf8(name), Qt::MatchExactly).value(0));
    };
    form.List1->setCurrentRow(row(form.List1, "photo ] archive"));
    EXPECT_EQ(texts(form.List2),
              (QStringList{QStringLiteral("id"), QStringLiteral("the image"), QStringLiteral("note")}));
    EXPECT_EQ(form.List3->count(), 0);
    // Another table, then the first again: its fields once, not twice.
    form.List1->setCurrentRow(row(form.List1, "Docs"));
    EXPECT_EQ(texts(form.List2), QStringList{QStringLiteral("body")});
    form.List1->setCurrentRow(row(form.List1, "photo ] archive"));
    EXPECT_EQ(form.List2->count(), 3);
    // The upload side fills List3 and leaves List2.
    form.List4->setCurrentRow(row(form.List4, "Docs"));
    EXPECT_EQ(texts(form.List3), QStringList{QStringLiteral("body")});
    EXPECT_EQ(form.List2->count(), 3);
    EXPECT_EQ(form.List2->selectedItems().size(), 0);  // no field picked yet
    EXPECT_TRUE(dialogs.shown.empty());
    // After the listings, the window's pointer is back to the default.
    EXPECT_EQ(form.MousePointer(), VbWindow::Default);
}

TEST_F(Form2Test, TabbingIntoATableListPicksNothing) {
    db.exec("CREATE TABLE Docs (body varbinary(100))");
    db.exec("CREATE TABLE More (one integer, two integer)");
    Form1 form1(dialogs, shell);
    login(form1);
    form1.PushButton2_Click();
    Form2& form = form1.form2();
    form.show();
    QApplication::setActiveWindow(&form);
    form.ListView1->setFocus();
    // Tab from ListView1 lands on List4 without selecting a row, so no fields are listed yet.
    QTest::keyClick(form.ListView1, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), form.List4);
    EXPECT_EQ(form.List3->count(), 0);  // no table picked, no fields
    QTest::keyClick(form.List4, Qt::Key_Down);  // the keys pick one
    ASSERT_EQ(form.List4->selectedItems().size(), 1);
    // Which table Down picks depends on the listing order, so the expected count follows the
    // picked name: one field for Docs, two for More.
    EXPECT_EQ(form.List3->count(),
              form.List4->selectedItems().first()->text() == QLatin1String("Docs") ? 1 : 2);
}

TEST_F(Form2Test, AFailedFieldListingShowsTheDriversWordsAndKeepsTheOldFields) {
    db.exec("CREATE TABLE A (one integer, two integer)");
    db.exec("CREATE TABLE B (three integer)");
    Form1 form1(dialogs, shell);
    login(form1);
    form1.PushButton2_Click();
    Form2& form = form1.form2();
    const int rowA = form.List1->row(form.List1->findItems(QStringLiteral("A"), Qt::MatchExactly).value(0));
    form.List1->setCurrentRow(rowA);
    ASSERT_EQ(form.List2->count(), 2);
    // Dropping B after the lists are filled makes the next field listing fail inside the driver.
    db.exec("DROP TABLE B");
    // With two rows numbered 0 and 1, 1 - rowA is the other row, table B.
    form.List1->setCurrentRow(1 - rowA);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains(QStringLiteral("no such table")));
    // This uses flag value 0, unlike the trap's 48, and the text carries the driver's own words.
    EXPECT_EQ(dialogs.shown[0].flags, 0);
    // The failed listing leaves A's two fields in place rather than clearing List2.
    EXPECT_EQ(form.List2->count(), 2);
    EXPECT_EQ(form.MousePointer(), VbWindow::Default);
    // The failure leaves behind neither a changed window pointer nor an application-wide override
    // cursor.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(TableListWidgetSinkTest, EntriesShowTheNameAndRememberTheSchema) {
    QListWidget list;
    TableListWidgetSink sink(&list);
    // Two tables with the same name in different schemas stay as two entries. The list shows only
    // the name, and the item keeps the schema for TableOf to recover.
    sink.add(TableRef{QStringLiteral("dbo"), QStringLiteral("Pictures")});
    sink.add(TableRef{QStringLiteral("archive"), QStringLiteral("Pictures")});
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(0)->text(), QStringLiteral("Pictures"));
    EXPECT_EQ(list.item(1)->text(), QStringLiteral("Pictures"));
    EXPECT_EQ(Form2::TableOf(list.item(1)), (TableRef{QStringLiteral("archive"), QStringLiteral("Pictures")}));
    // With nothing selected, SelectedTable returns an empty TableRef rather than the first entry.
    EXPECT_EQ(Form2::SelectedTable(&list), TableRef{});
    list.item(0)->setSelected(true);
    EXPECT_EQ(Form2::SelectedTable(&list), (TableRef{QStringLiteral("dbo"), QStringLiteral("Pictures")}));
    // clear() empties the widget itself.
    sink.clear();
    EXPECT_EQ(list.count(), 0);
}

}  // namespace
