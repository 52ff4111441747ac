// The "Upload" panel driven through the real window, over SQLite and real
// files in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "core/platform/Settings.h"
#include "fixtures/LoggedInWindowsTest.h"
#include "fixtures/TooDeepChain.h"
#include "fixtures/TransferControls.h"

namespace {

const QString kClosed = QStringLiteral("Operation is not allowed when the object is closed.");

// Fixture for the "Upload" panel. The database handle, the scripted dialogs, logIn, pick,
// writeFile, path and errorReports come from LoggedInWindowsTest, and each test starts from the
// Docs table made in SetUp.
class UploadPanelTest : public LoggedInWindowsTest {
protected:
    void SetUp() override {
        LoggedInWindowsTest::SetUp();
        // The id column is an integer primary key, so each inserted row gets the next id (1, 2,
        // 3…); the update-by-key test relies on this. data is the binary column that uploads fill,
        // and note is a text column used both as a field the panel must refuse and as the target
        // of the field-menu options.
        db.exec("CREATE TABLE Docs (id integer primary key, data longvarbinary, note text)");
    }
    // Leaves the panel able to upload: Docs and its data field are picked. Tests that check the
    // refusal for a missing table or field call logIn instead, so nothing is picked.
    gui::TransferWindow& ready() {
        gui::TransferWindow& form = logIn();
        pick(uploadOf(form).tableList, QStringLiteral("Docs"));
        pick(uploadOf(form).fieldList, QStringLiteral("data"));
        return form;
    }
    // Reads column 0 of every top-level row in list order, so duplicates and their positions show
    // in the result.
    static QStringList items(gui::TransferWindow& form) {
        QStringList all;
        for (int i = 0; i < uploadOf(form).fileList->topLevelItemCount(); ++i)
            all << uploadOf(form).fileList->topLevelItem(i)->text(0);
        return all;
    }
    // Puts the paths straight into the tree, without the Add Files dialog, so paths that do not
    // exist can be listed. These items get only their text, with no tooltip or stored bytes.
    static void add(gui::TransferWindow& form, const QStringList& paths) {
        for (const QString& p : paths) {
            auto* item = new QTreeWidgetItem(uploadOf(form).fileList);
            item->setText(0, p);
        }
    }
    // One entry per row of Docs.data, in the order db.column returns them. A NULL becomes
    // "<NULL>", so a row inserted without bytes cannot pass for an empty value.
    std::vector<QByteArray> stored() {
        std::vector<QByteArray> values;
        for (const auto& value : db.column("Docs", "data"))
            values.push_back(value.value_or("<NULL>"));
        return values;
    }
    static QString stored1() { return QStringLiteral("File Stored"); }
};

// The list mixes every case: a large file, an empty one, one that is absent, a dot-file, the large
// file again and a small one. Expected result: 3 stored (a twice, b once), 1 empty file skipped, 2
// failures.
TEST_F(UploadPanelTest, StoresEachFileAsANewRowAndReportsEachThenDone) {
    gui::TransferWindow& form = ready();
    const QString a = writeFile(QStringLiteral("a.bin"), QByteArray(25000, 'a'));
    const QString empty = writeFile(QStringLiteral("empty.bin"), QByteArray());
    const QString hidden = writeFile(QStringLiteral(".hidden.bin"), "h");
    const QString b = writeFile(QStringLiteral("b.bin"), "bee");
    // The second a is listed on purpose: a path listed twice in one run is stored twice, as two
    // rows.
    add(form, {a, empty, path(QStringLiteral("missing.bin")), hidden, a, b});
    QTest::mouseClick(uploadOf(form).uploadButton, Qt::LeftButton);
    // Each message about a file names it; the report counts and names.
    const QString notValid = QStringLiteral("File does not appear to be valid.\r");
    const QString missing = path("missing.bin");
    // Per-file boxes follow list order. The empty file gets no box of its own and appears only as
    // the "1 empty file" line of the report. The hidden file, although it exists, is reported the
    // same way as the missing one, and the failure list keeps list order (missing, then hidden).
    EXPECT_EQ(dialogs.messages(),
              (QStringList{stored1(), notValid + missing, notValid + hidden, stored1(), stored1(),
                           "Done.\r3 files stored.\r1 empty file was skipped: it holds no bytes "
                           "to store.\r2 files could not be stored:\r" +
                               missing + "\r" + hidden}));
    // The closing box is also a report whose details hold only the failed paths, joined by "\r",
    // and which offers no extra button.
    ASSERT_EQ(dialogs.reports.size(), 1u);
    EXPECT_EQ(dialogs.reports[0].details, missing + "\r" + hidden);
    EXPECT_EQ(dialogs.reports[0].button, QString());
    // The empty file left no row, so only three values are present; the 25000-byte file is stored
    // in full each time.
    EXPECT_EQ(stored(),
              (std::vector<QByteArray>{QByteArray(25000, 'a'), QByteArray(25000, 'a'), "bee"}));
    EXPECT_EQ(items(form).size(), 6);  // the list is left as it was
    // Once the run ends the pointer is back to normal and the progress bar is back at zero, so the
    // window shows no leftover busy state.
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
    EXPECT_EQ(progressBarOf(form)->value(), 0);
    EXPECT_TRUE(errorReports().isEmpty());
}

TEST_F(UploadPanelTest, AFileTheDatabaseRefusesIsNamedInItsErrorBox) {
    gui::TransferWindow& form = ready();
    // The trigger aborts every insert with the message "closed", so the first insert the panel
    // attempts fails inside the database.
    db.exec("CREATE TRIGGER guard BEFORE INSERT ON Docs BEGIN SELECT RAISE(ABORT, 'closed'); END");
    const QString a = writeFile(QStringLiteral("a.bin"), "a");
    add(form, {a});
    QTest::mouseClick(uploadOf(form).uploadButton, Qt::LeftButton);
    const QStringList reports = errorReports();
    ASSERT_EQ(reports.size(), 1);
    // The report starts with the code "130: " followed by the path of the refused file and "\r",
    // so the user can see which file failed. The database's own message follows.
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("130: ") + a + QLatin1Char('\r')))
        << reports[0].toStdString();
    EXPECT_TRUE(reports[0].contains(QStringLiteral("closed"))) << reports[0].toStdString();
}

TEST_F(UploadPanelTest, RefusesToStartWithoutFilesOrWithoutTableAndField) {
    // Nothing is picked and nothing is listed. The expected messages show that the empty list is
    // checked before table and field.
    gui::TransferWindow& form = logIn();
    QTest::mouseClick(uploadOf(form).uploadButton, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("No files added.")});
    add(form, {writeFile(QStringLiteral("a.bin"), "a")});
    // Earlier boxes are dropped so that only the next two clicks are compared.
    dialogs.shown.clear();
    QTest::mouseClick(uploadOf(form).uploadButton, Qt::LeftButton);  // no table
    pick(uploadOf(form).tableList, QStringLiteral("Docs"));
    QTest::mouseClick(uploadOf(form).uploadButton, Qt::LeftButton);  // a table, but no field
    const QString select = QStringLiteral("Please select blob field.");
    // The same request comes both without a table and with a table but no field, and no row was
    // written.
    EXPECT_EQ(dialogs.messages(), (QStringList{select, select}));
    EXPECT_TRUE(stored().empty());
}

// note is a text column, so the panel must refuse it. Two files are listed to prove that the
// refusal happens once for the whole run, not once per file.
TEST_F(UploadPanelTest, ANonBinaryFieldIsRefusedOnceBeforeAnyFileIsRead) {
    gui::TransferWindow& form = logIn();
    pick(uploadOf(form).tableList, QStringLiteral("Docs"));
    pick(uploadOf(form).fieldList, QStringLiteral("note"));
    add(form,
        {writeFile(QStringLiteral("a.txt"), "text"), writeFile(QStringLiteral("b.txt"), "more")});
    QTest::mouseClick(uploadOf(form).uploadButton, Qt::LeftButton);
    const QStringList reports = errorReports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(
        reports[0].startsWith(QStringLiteral("130: Selected field does not appear to be a blob.")));
    bool namesType = false;
    // Some box names the field's type as "Type: " followed by the number the check expects; no
    // particular box is required to hold it.
    for (const auto& box : dialogs.shown)
        namesType |= box.text.contains(QStringLiteral("Type: 201"));
    EXPECT_TRUE(namesType);
    // The refusal ends the run before any file is read: there is no closing summary and no row.
    EXPECT_FALSE(dialogs.messages().contains(QStringLiteral("Done.")));
    EXPECT_TRUE(db.column("Docs", "id").empty());
}

TEST_F(UploadPanelTest, AConnectionFailureReportsEachFileAndTheCloseButEndsTheRun) {
    gui::TransferWindow& form = ready();
    add(form, {writeFile(QStringLiteral("a.bin"), "a"), writeFile(QStringLiteral("b.bin"), "b")});
    // The logged-in session stays, but the login window's database path now points nowhere. The
    // run reconnects using that path, so the connection fails.
    LoginControls(*loginWindow)
        .databaseEdit->setText(QStringLiteral("/nonexistent-folder/deeper/x.db"));
    QTest::mouseClick(uploadOf(form).uploadButton, Qt::LeftButton);
    const QStringList reports = errorReports();
    // Four reports in order: one connection failure ("122: "), one "130: " per listed file with
    // the closed-object text, and one "138: " at the end of the run. Each failure is reported, yet
    // the run still reaches its summary.
    ASSERT_EQ(reports.size(), 4);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("122: ")));
    EXPECT_EQ(reports[1], QStringLiteral("130: ") + kClosed);
    EXPECT_EQ(reports[2], QStringLiteral("130: ") + kClosed);
    EXPECT_EQ(reports[3], QStringLiteral("138: ") + kClosed);
    // The summary counts 0 stored and lists both files in list order, just as for files that could
    // not be read.
    EXPECT_EQ(dialogs.messages().filter(QRegularExpression("^Done")).value(0),
              "Done.\r0 files stored.\r2 files could not be stored:\r" + path("a.bin") + "\r" +
                  path("b.bin"));
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
}

TEST_F(UploadPanelTest, ItemsRemovedDuringARunAreSkippedWithoutACrash) {
    gui::TransferWindow& form = ready();
    add(form, {writeFile(QStringLiteral("a.bin"), "a"), writeFile(QStringLiteral("b.bin"), "b"),
               writeFile(QStringLiteral("c.bin"), "c")});
    // onShow runs as each box appears. While the first "File Stored" box is up, and while all
    // three rows are still there (so the deletion happens only once), the row holding "b" is
    // deleted.
    dialogs.onShow = [&](const ScriptedDialogs::Shown& box) {
        if (box.text == stored1() && uploadOf(form).fileList->topLevelItemCount() == 3)
            delete uploadOf(form).fileList->topLevelItem(1);  // the user deletes "b" meanwhile
    };
    QTest::mouseClick(uploadOf(form).uploadButton, Qt::LeftButton);
    // b, deleted before its turn, is neither stored nor counted as a failure. The summary counts
    // only the two stored files and has no failure line.
    EXPECT_EQ(stored(), (std::vector<QByteArray>{"a", "c"}));
    EXPECT_EQ(dialogs.messages().last(), QStringLiteral("Done.\r2 files stored."));
}

TEST_F(UploadPanelTest, RemovingAStoredItemDuringARunSkipsNoOtherFile) {
    gui::TransferWindow& form = ready();
    add(form, {writeFile(QStringLiteral("a.bin"), "a"), writeFile(QStringLiteral("b.bin"), "b"),
               writeFile(QStringLiteral("c.bin"), "c")});
    // Here the row deleted is the one already stored. Every later row moves up by one, and the run
    // must still reach both b and c.
    dialogs.onShow = [&](const ScriptedDialogs::Shown& box) {
        if (box.text == stored1() && uploadOf(form).fileList->topLevelItemCount() == 3)
            delete uploadOf(form).fileList->topLevelItem(0);  // "a", stored a moment ago
    };
    QTest::mouseClick(uploadOf(form).uploadButton, Qt::LeftButton);
    // All three are stored, so the run does not advance by a row index that the deletion shifted.
    EXPECT_EQ(stored(), (std::vector<QByteArray>{"a", "b", "c"}));
}

TEST_F(UploadPanelTest, ClosingTheWindowDuringARunStopsItStoringNothingMore) {
    gui::TransferWindow& form = ready();
    // Two files, closed after the first box.
    add(form, {writeFile(QStringLiteral("a.bin"), QByteArray(50000, 'a')),
               writeFile(QStringLiteral("b.bin"), QByteArray(50000, 'b'))});
    dialogs.onShow = [&](const ScriptedDialogs::Shown& box) {
        // Closing the window while the first file's box is up must end the run at that point.
        if (box.text == stored1()) form.close();
    };
    QTest::mouseClick(uploadOf(form).uploadButton, Qt::LeftButton);
    // The file already reported as stored stays in the database, no later file is sent, and
    // neither a summary nor an error report follows the close.
    EXPECT_EQ(stored(), (std::vector<QByteArray>{QByteArray(50000, 'a')}));  // "b" never went in
    EXPECT_FALSE(dialogs.messages().contains(QStringLiteral("Done.")));
    EXPECT_TRUE(errorReports().isEmpty());
}

TEST_F(UploadPanelTest, FileStoredCanBeQuietedForTheRestOfTheRunAndCancelStopsTheRun) {
    gui::TransferWindow& form = ready();
    const QStringList three = {writeFile(QStringLiteral("a.bin"), "a"),
                               writeFile(QStringLiteral("b.bin"), "b"),
                               writeFile(QStringLiteral("c.bin"), "c")};
    add(form, three);
    // The first "File Stored" box is answered with its tick clear, the second with it ticked. The
    // third file therefore shows no box, and the summary still appears.
    dialogs.checkAnswers = {false, true};  // ticked on the second box
    QTest::mouseClick(uploadOf(form).uploadButton, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(),
              (QStringList{stored1(), stored1(), QStringLiteral("Done.\r3 files stored.")}));
    EXPECT_EQ(stored().size(), 3u);

    // The next run (of the same files, so asked first) shows the box again;
    // its Cancel stops before the rest.
    dialogs.shown.clear();
    // The three files are all marked as stored from the first run, so the run starts by asking
    // whether to store them again. Yes lets it go on.
    dialogs.messageAnswers = {gui::Dialogs::Yes};
    QString captionDuringRun;
    // The tick from the last run has not carried over, because the box appears again. While that
    // box is up, the button reads "Cancel", and calling onUploadClicked a second time acts as
    // Cancel.
    dialogs.onShow = [&](const ScriptedDialogs::Shown& box) {
        if (box.text != stored1()) return;
        captionDuringRun = uploadOf(form).uploadButton->text();
        uploadOf(form)->onUploadClicked();
    };
    QTest::mouseClick(uploadOf(form).uploadButton, Qt::LeftButton);
    EXPECT_EQ(captionDuringRun, QStringLiteral("Cancel"));
    // Order: the question, one stored box, then the stop notice that counts the one file stored
    // before the stop.
    EXPECT_EQ(dialogs.messages(),
              (QStringList{QStringLiteral("Every file in the list was stored since this window "
                                          "opened. Store them all again?"),
                           stored1(),
                           QStringLiteral("The upload was stopped. Every file reported as stored "
                                          "is in the database; nothing of the file being sent "
                                          "was stored.\r1 file stored before the stop.")}));
    // 3 rows from the first run plus 1 from this one. The button caption is restored after the
    // stop.
    EXPECT_EQ(stored().size(), 4u);
    EXPECT_EQ(uploadOf(form).uploadButton->text(), QStringLiteral("Upload Binaries To SQL Server"));
}

TEST_F(UploadPanelTest, FilesStoredSinceTheWindowOpenedAreMarkedCountedAndNotStoredAgainUnasked) {
    gui::TransferWindow& form = ready();
    UploadControls panel = uploadOf(form);
    QTreeWidget* list = panel.fileList;
    const QString a = writeFile(QStringLiteral("a.bin"), "a");
    const QString b = writeFile(QStringLiteral("b.bin"), "b");
    const QString missing = path(QStringLiteral("missing.bin"));
    EXPECT_EQ(panel.fileCount->text(), QStringLiteral("0 files"));
    // The file dialog returns three paths, one of them absent. The dialog's answer is added as
    // given, and the count label follows.
    dialogs.fileAnswers = {{a, b, missing}};
    QTest::mouseClick(panel.addFilesButton, Qt::LeftButton);
    EXPECT_EQ(panel.fileCount->text(), QStringLiteral("3 files"));
    dialogs.checkAnswers = {true};
    QTest::mouseClick(panel.uploadButton, Qt::LeftButton);
    // For every row, checks that the stored mark, the icon and the tooltip ending "Stored since
    // this window opened." all agree, then returns the file names of the marked rows.
    const auto marked = [&] {
        QStringList names;
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = list->topLevelItem(row);
            EXPECT_EQ(panel->isStored(item), !item->icon(0).isNull()) << row;
            EXPECT_EQ(panel->isStored(item),
                      item->toolTip(0) == item->text(0) + "\nStored since this window opened.")
                << row;
            if (panel->isStored(item)) names << QFileInfo(item->text(0)).fileName();
        }
        return names;
    };
    // Only the two files that were really written are marked; the absent one failed and stays
    // unmarked. The label adds the stored count: "3 files, 2 stored".
    EXPECT_EQ(marked(), (QStringList{"a.bin", "b.bin"}));  // the missing file was not stored
    EXPECT_EQ(panel.fileCount->text(), QStringLiteral("3 files, 2 stored"));
    // Listed again, a stored file comes marked.
    dialogs.fileAnswers = {{a}};
    QTest::mouseClick(panel.addFilesButton, Qt::LeftButton);
    EXPECT_EQ(marked(), (QStringList{"a.bin", "b.bin", "a.bin"}));

    // The menu removes the stored files; the question comes only when every
    // listed file was stored: No stores nothing, Yes stores them again.
    const auto removeStored = [&] {
        QMenu menu;
        panel->fillFileMenu(menu);
        EXPECT_EQ(menu.actions().size(), 1);
        EXPECT_EQ(menu.actions().value(0)->text(), QStringLiteral("Remove stored files"));
        EXPECT_TRUE(menu.actions().value(0)->isEnabled());
        menu.actions().value(0)->trigger();
    };
    dialogs.shown.clear();
    // missing.bin now exists, so the remaining row can be stored.
    writeFile(QStringLiteral("missing.bin"), "m");
    removeStored();
    EXPECT_EQ(items(form), QStringList{missing});
    EXPECT_EQ(panel.fileCount->text(), QStringLiteral("1 file"));
    // Three clicks: the first stores m with no question, because the file was not yet stored. Then
    // every listed file is stored, so each later click asks first. No stores nothing and ends
    // without a summary; Yes stores m again.
    QTest::mouseClick(panel.uploadButton, Qt::LeftButton);
    dialogs.messageAnswers = {gui::Dialogs::No};
    QTest::mouseClick(panel.uploadButton, Qt::LeftButton);
    dialogs.messageAnswers = {gui::Dialogs::Yes};
    QTest::mouseClick(panel.uploadButton, Qt::LeftButton);
    const QString again = QStringLiteral(
        "Every file in the list was stored since this window opened. Store them all again?");
    EXPECT_EQ(dialogs.messages(), (QStringList{stored1(), "Done.\r1 file stored.", again, again,
                                               stored1(), "Done.\r1 file stored."}));
    // shown[2] is the first question. It offers Yes and No only, with no Cancel.
    EXPECT_EQ(dialogs.shown[2].flags, gui::Dialogs::YesNo);
    // m appears twice: once from the first click and once after Yes.
    EXPECT_EQ(stored(), (std::vector<QByteArray>{"a", "b", "m", "m"}));

    // A stored file is removed as any other; the window opened anew marks
    // nothing, and the menu has nothing to remove.
    dialogs.fileAnswers = {{b}};
    QTest::mouseClick(panel.addFilesButton, Qt::LeftButton);
    EXPECT_EQ(panel.fileCount->text(), QStringLiteral("2 files, 2 stored"));
    list->setCurrentItem(list->topLevelItem(0));
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(panel.fileCount->text(), QStringLiteral("1 file, 1 stored"));
    // Switching the database and pressing Next opens the window anew. The stored marks go, the
    // label drops its stored part, and the menu's remove action is disabled.
    form.onSwitchDatabaseClicked();
    loginWindow->onNextClicked();
    EXPECT_EQ(marked(), QStringList());
    EXPECT_EQ(panel.fileCount->text(), QStringLiteral("1 file"));
    QMenu menu;
    panel->fillFileMenu(menu);
    EXPECT_FALSE(menu.actions().value(0)->isEnabled());
    EXPECT_TRUE(errorReports().isEmpty());
}

TEST_F(UploadPanelTest, PickingAnotherTableWhileFieldsAreListedShowsOnlyItsFields) {
    // A second table with three binary fields, each distinct from the fields of Docs.
    db.exec("CREATE TABLE Other (x1 blob, x2 blob, x3 blob)");
    gui::TransferWindow& form = logIn();
    QListWidget* tables = uploadOf(form).tableList;
    const auto select = [tables](const char* name) {
        tables->setCurrentItem(
            tables->findItems(QString::fromUtf8(name), Qt::MatchExactly).value(0));
    };
    // The listing yields before each field: the second pick lands while the
    // first table's fields are still being added.
    bool picked = false;
    // The first row added to the field list queues a pick of "Other". The queued pick runs while
    // the Docs fields are still being listed, and picked keeps it to a single pick.
    QObject::connect(uploadOf(form).fieldList->model(), &QAbstractItemModel::rowsInserted, [&] {
        if (!picked)
            QMetaObject::invokeMethod(
                qApp, [&] { select("Other"); }, Qt::QueuedConnection);
        picked = true;
    });
    select("Docs");
    QStringList shown;
    for (int row = 0; row < uploadOf(form).fieldList->count(); ++row)
        shown << uploadOf(form).fieldList->item(row)->text();
    // Only the three fields of Other remain: no Docs field from the interrupted listing is mixed
    // in.
    EXPECT_EQ(shown,
              (QStringList{QStringLiteral("x1"), QStringLiteral("x2"), QStringLiteral("x3")}));
}

TEST_F(UploadPanelTest, AddFilesAppendsThePickedPathsInOrderAndAllowsDuplicates) {
    gui::TransferWindow& form = logIn();
    // One answer per press. The third is an empty pick, as on cancel, and adds nothing. The last
    // repeats the first path, and the repeat is kept.
    dialogs.fileAnswers = {{QStringLiteral("/data/one.png")},
                           {QStringLiteral("/data/b.jpg"), QStringLiteral("/data/a.jpg")},
                           {},
                           {QStringLiteral("/data/one.png")}};
    for (int press = 0; press < 4; ++press)
        QTest::mouseClick(uploadOf(form).addFilesButton, Qt::LeftButton);
    // Paths are appended as returned, so b.jpg stays before a.jpg with no sorting, and the
    // duplicate one.png sits at the end.
    EXPECT_EQ(items(form),
              (QStringList{QStringLiteral("/data/one.png"), QStringLiteral("/data/b.jpg"),
                           QStringLiteral("/data/a.jpg"), QStringLiteral("/data/one.png")}));
    EXPECT_EQ(dialogs.shown[0].text,
              QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
    // The first dialog starts in the download panel's folder. Later dialogs start in the folder of
    // the last picked file.
    EXPECT_EQ(dialogs.shown[0].startFolder, downloadOf(form).folderEdit->text());
    EXPECT_EQ(dialogs.shown[1].startFolder, QStringLiteral("/data"));  // where the last pick was
    // Each added item shows its full path as a tooltip.
    EXPECT_EQ(uploadOf(form).fileList->topLevelItem(1)->toolTip(0), QStringLiteral("/data/b.jpg"));
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(UploadPanelTest, DeleteRemovesTheSelectedItemAndDoubleClickTheOneUnderTheMouse) {
    gui::TransferWindow& form = logIn();
    // The paths need not exist, because nothing is read here.
    add(form,
        {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c"), QStringLiteral("/d")});
    // Shown, so item rectangles and key events behave as on screen.
    form.show();
    uploadOf(form).fileList->setFocus();
    QTest::keyClick(uploadOf(form).fileList, Qt::Key_Delete);  // nothing selected: nothing happens
    EXPECT_EQ(items(form).size(), 4);
    uploadOf(form).fileList->clearSelection();
    uploadOf(form).fileList->topLevelItem(1)->setSelected(true);
    QTest::keyClick(uploadOf(form).fileList, Qt::Key_Delete);
    // With /b selected, Delete removes just that row.
    EXPECT_EQ(items(form),
              (QStringList{QStringLiteral("/a"), QStringLiteral("/c"), QStringLiteral("/d")}));
    // Row 2 is now /d. A click followed by a double-click on its centre removes it, without
    // asking.
    const QRect row =
        uploadOf(form).fileList->visualItemRect(uploadOf(form).fileList->topLevelItem(2));
    QTest::mouseClick(uploadOf(form).fileList->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(uploadOf(form).fileList->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(items(form), (QStringList{QStringLiteral("/a"), QStringLiteral("/c")}));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(UploadPanelTest, AddAllFilesInFolderAsksExtensionAndFolderThenAddsTheTree) {
    gui::TransferWindow& form = logIn();
    // The walk must take top.txt, leave skip.doc (wrong extension) and ~temp.txt (a name starting
    // with "~"), and go down into sub, where DEEP.TXT matches "txt" despite its case.
    writeFile(QStringLiteral("tree/top.txt"), "t");
    writeFile(QStringLiteral("tree/skip.doc"), "d");
    writeFile(QStringLiteral("tree/~temp.txt"), "x");
    writeFile(QStringLiteral("tree/sub/DEEP.TXT"), "d");
    dialogs.inputAnswers = {QStringLiteral("txt")};
    dialogs.folderAnswers = {path(QStringLiteral("tree"))};
    QTest::mouseClick(uploadOf(form).addFolderButton, Qt::LeftButton);
    // The folder's own file comes before the subfolder's.
    EXPECT_EQ(items(form), (QStringList{path(QStringLiteral("tree/top.txt")),
                                        path(QStringLiteral("tree/sub/DEEP.TXT"))}));
    ASSERT_GE(dialogs.shown.size(), 2u);
    // First the extension is asked for, then the folder; both questions use "\r" line breaks.
    EXPECT_EQ(dialogs.shown[0].text,
              QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all "
                             "txt files, doc for all doc files, etc.)"));
    EXPECT_EQ(dialogs.shown[1].text, QStringLiteral("Please select folder:"));
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);

    // Cancelling either question adds nothing.
    dialogs.inputAnswers = {QString()};
    QTest::mouseClick(uploadOf(form).addFolderButton, Qt::LeftButton);
    dialogs.inputAnswers = {QStringLiteral("*")};
    dialogs.folderAnswers = {QString()};
    QTest::mouseClick(uploadOf(form).addFolderButton, Qt::LeftButton);
    EXPECT_EQ(items(form).size(), 2);
}

TEST_F(UploadPanelTest, AFailedWalkIsReportedAndTheChosenFoldersOwnFilesStillCome) {
    gui::TransferWindow& form = logIn();
    writeFile(QStringLiteral("tree/own.txt"), "o");
    writeFile(QStringLiteral("tree/sub/deep.txt"), "d");
    QDir().mkpath(path(QStringLiteral("tree/sub/inner")));
    // A link whose target is its own name, so following it never reaches a file or folder.
    QFile::link(QStringLiteral("loop"), path(QStringLiteral("tree/sub/inner/loop")));
    // A folder that cannot be listed, one level down.
    ASSERT_TRUE(
        QFile::link(path(QStringLiteral("nowhere")), path(QStringLiteral("tree/sub/gone"))));
    // A plain empty folder beside the broken link.
    QDir().mkpath(path(QStringLiteral("tree/sub/locked")));
    dialogs.inputAnswers = {QStringLiteral("txt")};
    dialogs.folderAnswers = {path(QStringLiteral("tree"))};
    QTest::mouseClick(uploadOf(form).addFolderButton, Qt::LeftButton);
    // Whatever the walk reports for the links below, the chosen folder's own matching file is
    // still added, and the pointer is restored.
    EXPECT_TRUE(items(form).contains(path(QStringLiteral("tree/own.txt"))));
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
}

TEST_F(UploadPanelTest, LinksInTheFolderAreNotAddedAndTheUserIsToldHowManyWereNot) {
    gui::TransferWindow& form = logIn();
    writeFile(QStringLiteral("tree/own.txt"), "o");
    writeFile(QStringLiteral("tree/sub/deep.txt"), "d");
    const QString key = writeFile(QStringLiteral("private.key"), "secret");
    // holiday.txt matches the extension but is a link to a file outside the tree. more is a link
    // back to the sub folder.
    ASSERT_TRUE(QFile::link(key, path(QStringLiteral("tree/holiday.txt"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("tree/sub")), path(QStringLiteral("tree/more"))));
    dialogs.inputAnswers = {QStringLiteral("txt")};
    dialogs.folderAnswers = {path(QStringLiteral("tree"))};
    QTest::mouseClick(uploadOf(form).addFolderButton, Qt::LeftButton);
    // Neither link is followed: the linked file is not added, and deep.txt comes only once,
    // through the real sub folder.
    EXPECT_EQ(items(form), (QStringList{path(QStringLiteral("tree/own.txt")),
                                        path(QStringLiteral("tree/sub/deep.txt"))}));
    // The walk tells how many links it passed over, in a single box, and reports no error.
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("2 links were not followed.")});
    EXPECT_TRUE(errorReports().isEmpty());
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
}

TEST_F(UploadPanelTest, EveryFolderAndFileIsAddedAndUploadedAsTheBytesOfItsName) {
    gui::TransferWindow& form = ready();
    // The tree's path as the bytes the file system uses, so the names below can be built byte by
    // byte.
    const QByteArray tree = QFile::encodeName(path(QStringLiteral("tree")));
    // "?" in a folder name and in a file name, next to ab.txt, which a pattern "a?.txt" would also
    // match.
    writeFile(QStringLiteral("tree/what?/deep.txt"), "deep");
    writeFile(QStringLiteral("tree/a?.txt"), "literal");
    writeFile(QStringLiteral("tree/ab.txt"), "other");
    // The folder and the file below are made with POSIX calls on the raw bytes, so their names on
    // disk are exactly these bytes and not Qt's encoding of a string.
    ASSERT_EQ(::mkdir(tree + "/caf\xe9", 0700), 0);
    const QByteArray odd = tree + "/caf\xe9/r\xe9sum\xe9.txt";
    const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(::write(fd, "odd", 3), 3);
    ::close(fd);
    dialogs.inputAnswers = {QStringLiteral("txt")};
    dialogs.folderAnswers = {path(QStringLiteral("tree"))};
    QTest::mouseClick(uploadOf(form).addFolderButton, Qt::LeftButton);

    // Each item holds its exact bytes and shows them decoded.
    QList<QByteArray> held;
    // Each item keeps the exact encoded name under Qt::UserRole and displays QFile::decodeName of
    // it, so a name with no faithful string form still reaches the right file.
    for (int i = 0; i < uploadOf(form).fileList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = uploadOf(form).fileList->topLevelItem(i);
        held << item->data(0, Qt::UserRole).toByteArray();
        EXPECT_EQ(item->text(0), QFile::decodeName(held.last()));
    }
    // Sorted, because the order in which the walk lists a folder is not fixed.
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (QList<QByteArray>{tree + "/a?.txt", tree + "/ab.txt", odd,
                                       tree + "/what?/deep.txt"}));

    // A listed name is the file meant, never a pattern: "gone?.txt" is not
    // "gone1.txt".
    writeFile(QStringLiteral("gone1.txt"), "never");
    // gone?.txt does not exist, but gone1.txt does. The upload must open exactly the listed name,
    // so this entry fails.
    add(form, {path(QStringLiteral("gone?.txt"))});
    QTest::mouseClick(uploadOf(form).uploadButton, Qt::LeftButton);
    // The last six boxes: four stored files, the failure naming gone?.txt, and a summary of 4
    // stored and 1 failure.
    EXPECT_EQ(
        dialogs.messages().mid(dialogs.messages().size() - 6),
        (QStringList{stored1(), stored1(), stored1(), stored1(),
                     "File does not appear to be valid.\r" + path("gone?.txt"),
                     "Done.\r4 files stored.\r1 file could not be stored:\r" + path("gone?.txt")}));
    std::vector<QByteArray> values = stored();
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<QByteArray>{"deep", "literal", "odd", "other"}));
    EXPECT_TRUE(errorReports().isEmpty());
    // The tree holds names QString cannot spell, so it is removed through their bytes.
    TooDeepChains::removeTree(tree);  // names Qt cannot spell
}

TEST_F(UploadPanelTest, EachFolderTheWalkCannotReadIsOneLineOfOneReportAndTheRestIsAdded) {
    gui::TransferWindow& form = logIn();
    writeFile(QStringLiteral("tree/own.txt"), "o");
    writeFile(QStringLiteral("tree/a/a.txt"), "a");
    writeFile(QStringLiteral("tree/b/b.txt"), "b");
    // Each chain goes below the given folder deep enough that the walk is refused there with "File
    // name too long". make returns the path bytes that are expected in the report.
    TooDeepChains chains;
    const QByteArray refusedA = chains.make(QFile::encodeName(path(QStringLiteral("tree/a"))));
    const QByteArray refusedB = chains.make(QFile::encodeName(path(QStringLiteral("tree/b"))));
    dialogs.inputAnswers = {QStringLiteral("txt")};
    dialogs.folderAnswers = {path(QStringLiteral("tree"))};
    QTest::mouseClick(uploadOf(form).addFolderButton, Qt::LeftButton);

    // Sorted, because walk order is not fixed. The matching files of a and b still come, beside
    // their refused chains.
    QStringList added = items(form);
    added.sort();
    EXPECT_EQ(added, (QStringList{path(QStringLiteral("tree/a/a.txt")),
                                  path(QStringLiteral("tree/b/b.txt")),
                                  path(QStringLiteral("tree/own.txt"))}));
    // One report for the whole walk, not one per refused folder.
    const QStringList reports = errorReports();
    ASSERT_EQ(reports.size(), 1);
    ASSERT_TRUE(reports[0].startsWith(QStringLiteral("112: ")));
    // Strips the 5-character "112: " prefix. Each remaining "\r"-separated line names one refused
    // path, in no fixed order, so both sides are sorted.
    QStringList lines = reports[0].mid(5).split(QLatin1Char('\r'));
    lines.sort();
    QStringList expected{QStringLiteral("File name too long: ") + QString::fromUtf8(refusedA),
                         QStringLiteral("File name too long: ") + QString::fromUtf8(refusedB)};
    expected.sort();
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
}

// Chooses an action of the field list's menu for this field; the texts and
// ticks of the menu as it was.
QStringList choose(const UploadControls& panel, const QString& field, const QString& text) {
    QMenu menu;
    // Builds the field menu for the named field's item, exactly as a right-click on it would.
    panel->fillFieldMenu(menu, panel.fieldList->findItems(field, Qt::MatchExactly).first());
    QStringList seen;
    for (QAction* action : menu.actions()) {
        // Records the state before the action is triggered, so the result shows the menu as the
        // user saw it. An empty text triggers nothing and only reads the menu.
        seen << action->text() + (action->isChecked() ? QStringLiteral(" [on]") : QString());
        if (action->text() == text) action->trigger();
    }
    return seen;
}

TEST_F(UploadPanelTest, FileNamesKeptAndRowsUpdatedByKeyFromTheFieldMenuAndRemembered) {
    gui::TransferWindow& form = ready();
    UploadControls panel = uploadOf(form);
    // The field list's designed place, to check that it returns there once no option note is
    // shown.
    const QRect designed = panel.fieldList->geometry();
    EXPECT_FALSE(panel.optionNote->isVisibleTo(panel.panel));
    const QString storeName = QStringLiteral("Store file names in this field");
    const QString updateBy = QStringLiteral("Update rows whose key is in this field");
    // The first call turns on "store names" for note. The second only reads the menu: that entry
    // is now ticked, the note item is underlined, and the option note appears with its tooltip.
    EXPECT_EQ(choose(panel, QStringLiteral("note"), storeName), (QStringList{storeName, updateBy}));
    EXPECT_EQ(choose(panel, QStringLiteral("note"), QString()),
              (QStringList{storeName + QStringLiteral(" [on]"), updateBy}));
    EXPECT_TRUE(panel.fieldList->findItems(QStringLiteral("note"), Qt::MatchExactly)
                    .first()
                    ->font()
                    .underline());
    EXPECT_TRUE(panel.optionNote->isVisibleTo(panel.panel));
    EXPECT_EQ(panel.optionNote->toolTip(), QStringLiteral("File names stored in note"));

    // Each new row keeps its file's name.
    dialogs.checkAnswers = {true};
    add(form,
        {writeFile(QStringLiteral("1.bin"), "one"), writeFile(QStringLiteral("2.bin"), "two")});
    QTest::mouseClick(panel.uploadButton, Qt::LeftButton);
    EXPECT_EQ(stored(), (std::vector<QByteArray>{"one", "two"}));
    const auto names = db.column("Docs", "note");
    // The note column receives each file's name without its folder, next to its bytes.
    EXPECT_EQ(names, (std::vector<std::optional<QByteArray>>{"1.bin", "2.bin"}));
    // A file a folder walk found keeps its path below the folder.
    writeFile(QStringLiteral("tree/sub/3.bin"), "three");
    // The list is emptied, so the next run sends only 3.bin.
    panel.fileList->clear();
    dialogs.inputAnswers = {QStringLiteral("bin")};
    // The trailing "/" on the chosen folder must not change the stored name: it is the path below
    // the folder, "sub/3.bin".
    dialogs.folderAnswers = {path(QStringLiteral("tree/"))};
    QTest::mouseClick(panel.addFolderButton, Qt::LeftButton);
    dialogs.checkAnswers = {true};
    QTest::mouseClick(panel.uploadButton, Qt::LeftButton);
    EXPECT_EQ(db.column("Docs", "note").back(), QByteArray("sub/3.bin"));

    // A new window has the option again; chosen again it goes, and updating
    // by the id comes on instead.
    gui::TransferWindow& again = logIn();
    panel = uploadOf(again);
    pick(panel.tableList, QStringLiteral("Docs"));
    pick(panel.fieldList, QStringLiteral("data"));
    EXPECT_EQ(panel.optionNote->toolTip(), QStringLiteral("File names stored in note"));
    choose(panel, QStringLiteral("note"), storeName);
    choose(panel, QStringLiteral("id"), updateBy);
    EXPECT_EQ(panel.optionNote->toolTip(), QStringLiteral("Rows updated by id (the file's name)"));
    EXPECT_EQ(platform::getSetting(platform::setting::UploadStoreNameIn), QString());
    EXPECT_EQ(platform::getSetting(platform::setting::UploadUpdateBy), QStringLiteral("id"));

    // 2.bin replaces the value of row 2; 9.bin matches no row.
    dialogs.shown.clear();
    add(again, {writeFile(QStringLiteral("new/2.bin"), "TWO"),
                writeFile(QStringLiteral("new/9.bin"), "nine")});
    QTest::mouseClick(panel.uploadButton, Qt::LeftButton);
    EXPECT_EQ(stored(), (std::vector<QByteArray>{"one", "TWO", "three"}));
    EXPECT_EQ(
        dialogs.messages(),
        (QStringList{stored1(),
                     "Done.\r1 file stored.\r1 file matched no row: nothing was changed for it.\r" +
                         path("new/9.bin")}));

    // Choosing update-by again turns it off. The note hides and the field list returns to its
    // designed geometry.
    choose(panel, QStringLiteral("id"), updateBy);
    EXPECT_FALSE(panel.optionNote->isVisibleTo(panel.panel));
    EXPECT_EQ(panel.fieldList->geometry(), designed);
}

}  // namespace
