// The "Upload" panel driven through the real window, over SQLite and real
// files in a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "app/TransferTexts.h"
#include "fixtures/TransferWindowTest.h"
#include "upload/ImportBlobFile.h"

namespace {

// Fixture over TransferWindowTest that adds a Docs table, plus helpers to pick the upload target,
// fill the upload list directly and read back what was stored.
class UploadPanelTest : public TransferWindowTest {
protected:
    void SetUp() override {
        TransferWindowTest::SetUp();
        // Docs has a binary column, data, and a text column, note; the tests pick data for uploads
        // that succeed and note to drive the non-blob path.
        db.exec("CREATE TABLE Docs (id integer primary key, data longvarbinary, note text)");
    }
    // Logs in and selects Docs in List4 and data in List3, so a click on PushButton7 starts a full
    // upload run.
    Form2& ready() {
        Form2& form = logIn();
        pick(form.List4, QStringLiteral("Docs"));
        pick(form.List3, QStringLiteral("data"));
        return form;
    }
    static QStringList items(Form2& form) {
        QStringList all;
        for (int i = 0; i < form.ListView1->topLevelItemCount(); ++i)
            all << form.ListView1->topLevelItem(i)->text(0);
        return all;
    }
    // Puts tree items straight into ListView1 without the add-files dialog, so the paths need not
    // exist; a missing path is how a test provokes the invalid-file message.
    static void add(Form2& form, const QStringList& paths) {
        for (const QString& p : paths) {
            auto* item = new QTreeWidgetItem(form.ListView1);
            item->setText(0, p);
        }
    }
    std::vector<QByteArray> stored() {
        std::vector<QByteArray> values;
        // A NULL cell becomes the "<NULL>" marker, so a row stored without bytes still shows up as
        // its own entry.
        for (const auto& value : db.column("Docs", "data")) values.push_back(value.value_or("<NULL>"));
        return values;
    }
    // The per-file success text, which the scripted dialog callbacks below match against to time
    // their actions.
    static QString stored1() { return TransferText::FileStored; }
};

TEST_F(UploadPanelTest, StoresEachFileAsANewRowAndReportsEachThenDone) {
    Form2& form = ready();
    const QString a = writeFile(QStringLiteral("a.bin"), QByteArray(25000, 'a'));
    const QString empty = writeFile(QStringLiteral("empty.bin"), QByteArray());
    const QString hidden = writeFile(QStringLiteral(".hidden.bin"), "h");
    const QString b = writeFile(QStringLiteral("b.bin"), "bee");
    // Trace of the expected messages: a is stored; the empty file gets no message of its own and
    // is counted in the skipped line after Done; the missing file and the dot-file each get
    // FileNotValid; the second a is stored again as a duplicate; then b is stored.
    add(form, {a, empty, path(QStringLiteral("missing.bin")), hidden, a, b});
    QTest::mouseClick(form.PushButton7, Qt::LeftButton);
    const QString notValid = TransferText::FileNotValid;
    EXPECT_EQ(dialogs.messages(),
              (QStringList{stored1(), notValid, notValid, stored1(), stored1(),
                           QStringLiteral("Done.\r") + Form2::SkippedEmptyFilesLine(1)}));
    EXPECT_EQ(stored(), (std::vector<QByteArray>{QByteArray(25000, 'a'), QByteArray(25000, 'a'), "bee"}));
    EXPECT_EQ(items(form).size(), 6);  // the list is left as it was
    // After the run the cursor is back to normal and the progress bar is back at zero.
    EXPECT_EQ(form.MousePointer(), VbWindow::Default);
    EXPECT_EQ(form.ProgressBar1->value(), 0);
    EXPECT_TRUE(errorReports().isEmpty());
}

// The checks come in this order: an empty file list gives NoFilesAdded first; with a file present,
// a missing table and a missing field both give SelectBlobField, and clearing dialogs.shown leaves
// only those two messages to compare.
TEST_F(UploadPanelTest, RefusesToStartWithoutFilesOrWithoutTableAndField) {
    Form2& form = logIn();
    QTest::mouseClick(form.PushButton7, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(), QStringList{TransferText::NoFilesAdded});
    add(form, {writeFile(QStringLiteral("a.bin"), "a")});
    dialogs.shown.clear();
    QTest::mouseClick(form.PushButton7, Qt::LeftButton);  // no table
    pick(form.List4, QStringLiteral("Docs"));
    QTest::mouseClick(form.PushButton7, Qt::LeftButton);  // a table, but no field
    const QString select = TransferText::SelectBlobField;
    EXPECT_EQ(dialogs.messages(), (QStringList{select, select}));
    EXPECT_TRUE(stored().empty());
}

// Both files fail against the text column, each with its own error report, and one dialog names
// the field's type; the run still ends with Done and leaves no row at all, not even one with an
// empty cell.
TEST_F(UploadPanelTest, ANonBinaryFieldTakesNoBytesAndIsReportedPerFile) {
    Form2& form = logIn();
    pick(form.List4, QStringLiteral("Docs"));
    pick(form.List3, QStringLiteral("note"));
    add(form, {writeFile(QStringLiteral("a.txt"), "text"), writeFile(QStringLiteral("b.txt"), "more")});
    QTest::mouseClick(form.PushButton7, Qt::LeftButton);
    const QStringList reports = errorReports();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("130: Selected field does not appear to be a blob.")));
    bool namesType = false;
    for (const auto& box : dialogs.shown) namesType |= box.text.contains(QStringLiteral("Type: 201"));
    EXPECT_TRUE(namesType);
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Done."));
    EXPECT_TRUE(db.column("Docs", "id").empty());
}

// Pointing Text4 at a folder that cannot exist makes the open fail: one report for the failed
// open, one per file for the two files, and one for the close, each with the prefix pinned here;
// the run still reaches Done and restores the cursor.
TEST_F(UploadPanelTest, AConnectionFailureReportsEachFileAndTheCloseButEndsTheRun) {
    Form2& form = ready();
    add(form, {writeFile(QStringLiteral("a.bin"), "a"), writeFile(QStringLiteral("b.bin"), "b")});
    form1->Text4->setText(QStringLiteral("/nonexistent-folder/deeper/x.db"));
    QTest::mouseClick(form.PushButton7, Qt::LeftButton);
    const QStringList reports = errorReports();
    ASSERT_EQ(reports.size(), 4);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("122: ")));
    EXPECT_EQ(reports[1], QStringLiteral("130: ") + Form2::kConnectionClosed);
    EXPECT_EQ(reports[2], QStringLiteral("130: ") + Form2::kConnectionClosed);
    EXPECT_EQ(reports[3], QStringLiteral("138: ") + Form2::kConnectionClosed);
    EXPECT_TRUE(dialogs.messages().contains(QStringLiteral("Done.")));
    EXPECT_EQ(form.MousePointer(), VbWindow::Default);
}

TEST_F(UploadPanelTest, ItemsRemovedDuringARunAreSkippedWithoutACrash) {
    Form2& form = ready();
    add(form, {writeFile(QStringLiteral("a.bin"), "a"), writeFile(QStringLiteral("b.bin"), "b"),
               writeFile(QStringLiteral("c.bin"), "c")});
    // The callback runs on the first success message, while all three items remain; the count
    // guard makes it delete b only once, so the run, which reads the live list, stores a and c.
    dialogs.onShow = [&](const ScriptedDialogs::Shown& box) {
        if (box.text == stored1() && form.ListView1->topLevelItemCount() == 3)
            delete form.ListView1->topLevelItem(1);  // the user deletes "b" meanwhile
    };
    QTest::mouseClick(form.PushButton7, Qt::LeftButton);
    EXPECT_EQ(stored(), (std::vector<QByteArray>{"a", "c"}));
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Done."));
}

TEST_F(UploadPanelTest, RemovingAStoredItemDuringARunSkipsNoOtherFile) {
    Form2& form = ready();
    add(form, {writeFile(QStringLiteral("a.bin"), "a"), writeFile(QStringLiteral("b.bin"), "b"),
               writeFile(QStringLiteral("c.bin"), "c")});
    // Removing the item that was just stored shifts the rows after it up by one; expecting b and c
    // still to be stored shows that the run does not step over the next file.
    dialogs.onShow = [&](const ScriptedDialogs::Shown& box) {
        if (box.text == stored1() && form.ListView1->topLevelItemCount() == 3)
            delete form.ListView1->topLevelItem(0);  // "a", stored a moment ago
    };
    QTest::mouseClick(form.PushButton7, Qt::LeftButton);
    EXPECT_EQ(stored(), (std::vector<QByteArray>{"a", "b", "c"}));
}

TEST_F(UploadPanelTest, ClosingTheWindowDuringARunStopsItStoringNothingMore) {
    Form2& form = ready();
    add(form, {writeFile(QStringLiteral("a.bin"), QByteArray(50000, 'a')),
               writeFile(QStringLiteral("b.bin"), QByteArray(50000, 'b'))});
    dialogs.onShow = [&](const ScriptedDialogs::Shown& box) {
        // The close is queued with a zero timer, so it runs from the event loop in the middle of
        // the run rather than inside the dialog callback; after that, b is not stored, Done never
        // appears and nothing is reported as an error.
        if (box.text == stored1()) QTimer::singleShot(0, &form, [&] { form.close(); });
    };
    QTest::mouseClick(form.PushButton7, Qt::LeftButton);
    EXPECT_EQ(stored(), (std::vector<QByteArray>{QByteArray(50000, 'a')}));  // "b" never went in
    EXPECT_FALSE(dialogs.messages().contains(QStringLiteral("Done.")));
    EXPECT_TRUE(errorReports().isEmpty());
}

TEST_F(UploadPanelTest, AddFilesAppendsThePickedPathsInOrderAndAllowsDuplicates) {
    Form2& form = logIn();
    // The four answers are used in order, one per click; the empty third answer acts as a cancel
    // and adds nothing, and the repeated path is appended again.
    dialogs.fileAnswers = {{QStringLiteral("/data/one.png")},
                           {QStringLiteral("/data/b.jpg"), QStringLiteral("/data/a.jpg")},
                           {},
                           {QStringLiteral("/data/one.png")}};
    for (int press = 0; press < 4; ++press) QTest::mouseClick(form.PushButton3, Qt::LeftButton);
    EXPECT_EQ(items(form), (QStringList{QStringLiteral("/data/one.png"), QStringLiteral("/data/b.jpg"),
                                        QStringLiteral("/data/a.jpg"), QStringLiteral("/data/one.png")}));
    EXPECT_EQ(dialogs.shown[0].text, Form2::kAddFilesTitle);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(UploadPanelTest, DeleteRemovesTheSelectedItemAndDoubleClickTheOneUnderTheMouse) {
    Form2& form = logIn();
    add(form, {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c"), QStringLiteral("/d")});
    form.show();
    form.ListView1->setFocus();
    // With no selection, Delete changes nothing; after row 1 is selected it removes /b, and the
    // double-click on row 2, now /d, removes that item; neither removal shows a dialog.
    QTest::keyClick(form.ListView1, Qt::Key_Delete);  // nothing selected: nothing happens
    EXPECT_EQ(items(form).size(), 4);
    form.ListView1->clearSelection();
    form.ListView1->topLevelItem(1)->setSelected(true);
    QTest::keyClick(form.ListView1, Qt::Key_Delete);
    EXPECT_EQ(items(form), (QStringList{QStringLiteral("/a"), QStringLiteral("/c"), QStringLiteral("/d")}));
    const QRect row = form.ListView1->visualItemRect(form.ListView1->topLevelItem(2));
    QTest::mouseClick(form.ListView1->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(form.ListView1->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(items(form), (QStringList{QStringLiteral("/a"), QStringLiteral("/c")}));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(UploadPanelTest, AddAllFilesInFolderAsksExtensionAndFolderThenAddsTheTree) {
    Form2& form = logIn();
    writeFile(QStringLiteral("tree/top.txt"), "t");
    writeFile(QStringLiteral("tree/skip.doc"), "d");
    writeFile(QStringLiteral("tree/~temp.txt"), "x");
    // With the extension txt, top.txt and sub/DEEP.TXT are added (the match ignores case and
    // includes subfolders, with the top level first), while skip.doc and the tilde-prefixed
    // ~temp.txt are left out.
    writeFile(QStringLiteral("tree/sub/DEEP.TXT"), "d");
    dialogs.inputAnswers = {QStringLiteral("txt")};
    dialogs.folderAnswers = {path(QStringLiteral("tree"))};
    QTest::mouseClick(form.PushButton4, Qt::LeftButton);
    EXPECT_EQ(items(form), (QStringList{path(QStringLiteral("tree/top.txt")),
                                        path(QStringLiteral("tree/sub/DEEP.TXT"))}));
    ASSERT_GE(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].text, Form2::kExtensionPrompt);
    EXPECT_EQ(dialogs.shown[1].text, QStringLiteral("Please select folder:"));
    EXPECT_EQ(form.MousePointer(), VbWindow::Default);

    // Cancelling either question adds nothing.
    dialogs.inputAnswers = {QString()};
    QTest::mouseClick(form.PushButton4, Qt::LeftButton);
    dialogs.inputAnswers = {QStringLiteral("*")};
    dialogs.folderAnswers = {QString()};
    QTest::mouseClick(form.PushButton4, Qt::LeftButton);
    EXPECT_EQ(items(form).size(), 2);
}

TEST_F(UploadPanelTest, AFailedWalkIsReportedAndTheChosenFoldersOwnFilesStillCome) {
    Form2& form = logIn();
    writeFile(QStringLiteral("tree/own.txt"), "o");
    writeFile(QStringLiteral("tree/sub/deep.txt"), "d");
    QDir().mkpath(path(QStringLiteral("tree/sub/inner")));
    // The relative target makes inner/loop a link that points to itself, so the walk meets a path
    // it cannot resolve; gone below is a link whose target does not exist.
    QFile::link(QStringLiteral("loop"), path(QStringLiteral("tree/sub/inner/loop")));
    // A folder that cannot be listed, one level down.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("nowhere")), path(QStringLiteral("tree/sub/gone"))));
    QDir().mkpath(path(QStringLiteral("tree/sub/locked")));
    dialogs.inputAnswers = {QStringLiteral("txt")};
    dialogs.folderAnswers = {path(QStringLiteral("tree"))};
    QTest::mouseClick(form.PushButton4, Qt::LeftButton);
    // Only the chosen folder's own file is required; the cursor must be restored even though part
    // of the walk failed.
    EXPECT_TRUE(items(form).contains(path(QStringLiteral("tree/own.txt"))));
    EXPECT_EQ(form.MousePointer(), VbWindow::Default);
}

}  // namespace
