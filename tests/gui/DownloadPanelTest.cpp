// The "Download" panel driven through the real window, over SQLite and a
// temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <future>

#include "core/platform/Settings.h"
#include "fixtures/DriverStandIn.h"
#include "fixtures/LoggedInWindowsTest.h"
#include "fixtures/TransferControls.h"
#include "gui/PanelContext.h"

namespace {

const QString kDone = QStringLiteral("Done.");

// Each test starts from a Pictures table with three rows in this order: a five-byte value, a NULL,
// and a 70000-byte value. It also starts with an empty "out" folder. Because the NULL is the
// second row, file numbers and row numbers differ from the third row onward.
class DownloadPanelTest : public LoggedInWindowsTest {
protected:
    void SetUp() override {
        LoggedInWindowsTest::SetUp();
        db.exec("CREATE TABLE Pictures (id integer, name text, data longvarbinary)");
        db.insertBlob("Pictures", "data", QByteArray("first"));
        db.exec("INSERT INTO Pictures (data) VALUES (NULL)");
        db.insertBlob("Pictures", "data", QByteArray(70000, 'x'));
        // Every download below writes into this folder. The folder must exist before the run,
        // because the panel rejects a folder that is missing.
        QDir().mkpath(path(QStringLiteral("out")));
    }
    // Logs in and fills the download panel so that a run is accepted: table Pictures, field data,
    // folder out, prefix "p", extension "bin". A file is then named prefix + the answered name +
    // number + ".bin", so the answer "photo" gives pphoto1.bin.
    gui::TransferWindow& ready() {
        gui::TransferWindow& form = logIn();
        pick(downloadOf(form).tableList, QStringLiteral("Pictures"));
        pick(downloadOf(form).fieldList, QStringLiteral("data"));
        downloadOf(form).folderEdit->setText(path(QStringLiteral("out")));
        downloadOf(form).prefixEdit->setText(QStringLiteral("p"));
        downloadOf(form).extensionEdit->setText(QStringLiteral("bin"));
        return form;
    }
    // Gives "<missing>" for a file that cannot be opened, so a missing file never compares equal
    // to an empty or expected value.
    QByteArray read(const QString& name) {
        QFile file(path(QStringLiteral("out/") + name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

TEST_F(DownloadPanelTest, DownloadsEveryValueAndEndsAtTheDefaultPointer) {
    gui::TransferWindow& form = ready();
    // Answers the name question that the run asks once. Without an answer queued here, the run
    // would get no name.
    dialogs.inputAnswers = {QStringLiteral("photo")};
    QTest::mouseClick(downloadOf(form).downloadButton, Qt::LeftButton);
    // Numbers count written files, not rows. Row 1 gives pphoto1, row 2 is NULL and gives no file,
    // so row 3's 70000 bytes go to pphoto2.
    EXPECT_EQ(read(QStringLiteral("pphoto1.bin")), QByteArray("first"));
    EXPECT_EQ(read(QStringLiteral("pphoto2.bin")), QByteArray(70000, 'x'));
    // Only two non-NULL values exist, so no third file is written.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out/pphoto3.bin"))));
    // Under "Done.", what the run did and where; "Open Folder" beside OK.
    EXPECT_EQ(dialogs.messages(), QStringList{kDone + "\r2 files written to " + path("out") +
                                              "\r1 row without a value (NULL): no file."});
    // The result comes as one report whose extra button is "Open Folder". When no row failed, its
    // details are empty.
    ASSERT_EQ(dialogs.reports.size(), 1u);
    EXPECT_EQ(dialogs.reports[0].button, QStringLiteral("Open Folder"));
    EXPECT_EQ(dialogs.reports[0].details, QString());
    EXPECT_TRUE(shell.opened.isEmpty());  // OK was pressed
    // After the run, the progress bar is reset to no text and zero, and the pointer is back to
    // normal.
    EXPECT_EQ(progressBarOf(form)->text(), QString());
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
    EXPECT_EQ(progressBarOf(form)->value(), 0);
}

TEST_F(DownloadPanelTest, TheReportNamesTheFirstTenFailedRowsAndOpensTheFolder) {
    // Ten more rows bring the table to 13 rows, of which 12 are non-NULL values, numbered 1 to 12.
    for (int row = 0; row < 10; ++row) db.insertBlob("Pictures", "data", QByteArray("more"));
    gui::TransferWindow& form = ready();
    // A folder where eleven of the thirteen files would go: those rows fail.
    QStringList failed;
    // A folder standing where pphoto2 to pphoto12 would go makes those 11 writes fail. Only
    // pphoto1 (row 1) succeeds.
    for (int number = 2; number <= 12; ++number) {
        const QString target = path(QStringLiteral("out/pphoto%1.bin").arg(number));
        QDir().mkpath(target + "/inside");
        // File n comes from row n+1 because the NULL row 2 has no file, so the failures are rows 3
        // to 13.
        failed << QStringLiteral("Row %1: ").arg(number + 1);  // the NULL row comes first
    }
    struct Case {
        bool pressOpen;
        bool desktopOpens;
        QStringList after;  // the boxes after the report
    } cases[] = {{false, true, {}},
                 {true, true, {}},
                 {true, false, {"The folder could not be opened here. It is:\r" + path("out")}}};
    // The same window and the same blocking folders serve all three runs, so each run fails the
    // same 11 rows. Only the recorded boxes and opens are cleared between runs.
    for (const Case& c : cases) {
        dialogs.shown.clear();
        dialogs.reports.clear();
        shell.opened.clear();
        shell.opens = c.desktopOpens;
        dialogs.reportAnswers = {c.pressOpen};
        dialogs.inputAnswers = {QStringLiteral("photo")};
        QTest::mouseClick(downloadOf(form).downloadButton, Qt::LeftButton);
        const QStringList messages = dialogs.messages();
        ASSERT_EQ(messages.size(), 1 + c.after.size());
        const QStringList lines = messages[0].split('\r');
        // 15 lines are expected: four heading lines, ten listed rows, and "and 1 more" for the
        // eleventh failure.
        ASSERT_EQ(lines.size(), 15);
        EXPECT_EQ(lines.mid(0, 4), QStringList({"Done.", "1 file written to " + path("out"),
                                                "1 row without a value (NULL): no file.",
                                                "11 rows whose file could not be written:"}));
        // The first ten failures are listed in row order, rows 3 to 12, each line starting with
        // its row number.
        for (int listed = 0; listed < 10; ++listed)
            EXPECT_TRUE(lines[4 + listed].startsWith(failed[listed]))
                << lines[4 + listed].toStdString();
        EXPECT_EQ(lines[14], QStringLiteral("and 1 more"));
        // The whole list is in the details, every row by its number.
        const QStringList details = dialogs.reports[0].details.split('\r');
        // The details hold all 11 failures, one per line. The last is row 13, and its line names
        // the path of pphoto12.bin, the file it could not write.
        ASSERT_EQ(details.size(), 11);
        EXPECT_TRUE(details[10].startsWith(failed[10])) << details[10].toStdString();
        EXPECT_TRUE(details[10].contains(path("out/pphoto12.bin"))) << details[10].toStdString();
        EXPECT_EQ(messages.mid(1), c.after);
        // The folder is handed to the shell whenever Open is pressed, even in the case where the
        // shell then reports that it could not open it.
        EXPECT_EQ(shell.opened, c.pressOpen ? QStringList{path("out")} : QStringList{});
    }
    // Ten names are all listed, with no "and 0 more".
    QStringList ten;
    // With exactly ten names, firstNames gives them joined by '\r' and adds no trailing "and N
    // more" line.
    for (int name = 1; name <= 10; ++name) ten << QString::number(name);
    EXPECT_EQ(gui::firstNames(ten), ten.join(u'\r'));
}

TEST_F(DownloadPanelTest, ChecksFieldThenFolderThenExtensionAndReportsOnlyTheFirst) {
    // Plain logIn leaves no field picked, with folder and extension emptied too. Only the field
    // message appears, so the field is checked first and the check stops there.
    gui::TransferWindow& form = logIn();
    downloadOf(form).folderEdit->setText(QString());
    downloadOf(form).extensionEdit->setText(QString());
    QTest::mouseClick(downloadOf(form).downloadButton, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Please select blob field.")});

    pick(downloadOf(form).tableList, QStringLiteral("Pictures"));
    pick(downloadOf(form).fieldList, QStringLiteral("data"));
    // Three folders are rejected: an empty one, a path that does not exist, and a path that is a
    // file (writeFile returns the path of the file it made).
    for (const QString& folder :
         {QString(), path(QStringLiteral("missing")), writeFile(QStringLiteral("a-file"), "x")}) {
        dialogs.shown.clear();
        downloadOf(form).folderEdit->setText(folder);
        QTest::mouseClick(downloadOf(form).downloadButton, Qt::LeftButton);
        EXPECT_EQ(dialogs.messages(),
                  QStringList{QStringLiteral("Folder does not appear to be valid.")})
            << folder.toStdString();
    }
    dialogs.shown.clear();
    downloadOf(form).folderEdit->setText(path(QStringLiteral("out")));
    QTest::mouseClick(downloadOf(form).downloadButton, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("Please give a file extension such as bmp.")});
    // This message box carries only an OK button.
    EXPECT_EQ(dialogs.shown[0].flags, gui::Dialogs::OkOnly);

    // An empty prefix is fine.
    dialogs.shown.clear();
    downloadOf(form).extensionEdit->setText(QStringLiteral("bin"));
    downloadOf(form).prefixEdit->setText(QString());
    // With an empty prefix, the file name starts with the answered name, so "n" gives n1.bin.
    dialogs.inputAnswers = {QStringLiteral("n")};
    QTest::mouseClick(downloadOf(form).downloadButton, Qt::LeftButton);
    EXPECT_EQ(read(QStringLiteral("n1.bin")), QByteArray("first"));
}

TEST_F(DownloadPanelTest, AConnectionFailureIsReportedTwiceAndThePointerComesBack) {
    gui::TransferWindow& form = ready();
    // The download reads the database path from the login window at click time, so pointing it
    // into a folder that cannot exist makes this run's connection fail.
    LoginControls(*loginWindow)
        .databaseEdit->setText(QStringLiteral("/nonexistent-folder/deeper/x.db"));
    QTest::mouseClick(downloadOf(form).downloadButton, Qt::LeftButton);
    const QStringList reports = errorReports();
    // Exactly two error reports appear: the failed connect, then the error from using the
    // connection that never opened.
    ASSERT_EQ(reports.size(), 2);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("122: ")));  // the network form
    EXPECT_EQ(reports[1],
              QStringLiteral("126: Operation is not allowed when the object is closed."));
    // The pointer is restored even though the run ended on an error.
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);

    dialogs.shown.clear();
    // Ticking the local connection check changes the code the first report starts with. There are
    // still two reports.
    LoginControls(*loginWindow).localConnectionCheck->setChecked(true);
    QTest::mouseClick(downloadOf(form).downloadButton, Qt::LeftButton);
    ASSERT_EQ(errorReports().size(), 2);
    EXPECT_TRUE(errorReports()[0].startsWith(QStringLiteral("120: ")));  // the local form
}

TEST_F(DownloadPanelTest, AfterANewLoginTheFieldListIsEmptyAndAFieldIsAskedFor) {
    gui::TransferWindow& form = ready();
    // Repeating the login step refills the table lists and leaves the field list empty, so no
    // field is picked.
    loginWindow->onNextClicked();  // refills the table lists
    EXPECT_EQ(downloadOf(form).fieldList->count(), 0);
    QTest::mouseClick(downloadOf(form).downloadButton, Qt::LeftButton);
    // A missing field gives the usual prompt, not an error from the empty list.
    EXPECT_TRUE(errorReports().isEmpty());
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Please select blob field.")});
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
}

TEST_F(DownloadPanelTest, WhileADownloadRunsItsButtonCancelsItAndNoOtherRunStarts) {
    gui::TransferWindow& form = ready();
    QString captionDuringRun;
    // The hook runs while the name question is shown, that is, in the middle of a run. It reads
    // the button caption, tries to start an upload, and presses the download button again, which
    // now cancels.
    dialogs.onShow = [&](const ScriptedDialogs::Shown& box) {
        if (box.kind != QLatin1String("input")) return;
        captionDuringRun = downloadOf(form).downloadButton->text();
        uploadOf(form)->onUploadClicked();      // turned away: a download runs
        downloadOf(form)->onDownloadClicked();  // "Cancel"
    };
    dialogs.inputAnswers = {QStringLiteral("photo")};
    // The handler is called directly, so the whole run, including the hook above, is over when
    // this returns.
    downloadOf(form)->onDownloadClicked();
    EXPECT_EQ(captionDuringRun, QStringLiteral("Cancel"));
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("The download was stopped. Every file written before the "
                                         "stop is complete; the file being written was not kept.\r"
                                         "0 files written before the stop.")});
    // Files and hidden files are both listed, so a leftover partial file from the stopped run
    // would also be caught.
    EXPECT_TRUE(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(downloadOf(form).downloadButton->text(),
              QStringLiteral("Download Binary Field To Computer"));
    // Once it is over, the button works again; Cancel on the name question
    // ends a run before anything is written, with no "Done.".
    dialogs.onShow = nullptr;
    dialogs.shown.clear();
    // nullopt stands for Cancel on the name question. That ends the run with no message box at
    // all.
    dialogs.inputAnswers = {std::nullopt};
    downloadOf(form)->onDownloadClicked();
    EXPECT_TRUE(dialogs.messages().isEmpty());
    // The empty first answer makes the panel ask again, and "again" is then used. pagain2 holds
    // row 3's value, as in the first test.
    dialogs.inputAnswers = {QString(), QStringLiteral("again")};  // an empty OK asks again
    downloadOf(form)->onDownloadClicked();
    EXPECT_EQ(read(QStringLiteral("pagain2.bin")), QByteArray(70000, 'x'));
    EXPECT_TRUE(dialogs.messages().value(0).startsWith(kDone + "\r2 files written to "));
}

// The panel asks the name, once the field has passed as binary: again while
// the answer is empty; Cancel ends the run before anything is written.
TEST_F(DownloadPanelTest, TheNameIsAskedOnlyOfABlobFieldAgainWhileEmptyAndCancelWritesNothing) {
    gui::TransferWindow& form = ready();
    // The question asked for the file name. Every input box counted below must show this text.
    const QString prompt = QStringLiteral(
        "By definition, a blob does not specify a filename. Please name the file now:");
    // Each case picks a field and queues answers to the name question. asked is how many times the
    // question must appear, files is the expected contents of out, and message is the expected
    // start of the first box, empty when no box should appear.
    const struct {
        QString field;
        std::deque<std::optional<QString>> answers;
        int asked;
        QStringList files;
        QString message;  // how the first message starts
    } cases[] = {
        {"data", {std::nullopt}, 1, {}, QString()},
        {"data", {QString(), std::nullopt}, 2, {}, QString()},
        {"data", {QString(), QString(), QStringLiteral("n")}, 3, {"pn1.bin", "pn2.bin"}, kDone},
        {"name",
         {QStringLiteral("never")},
         0,
         {},
         "Selected field does not appear to be a blob.\r\rIf you feel that this is a valid "
         "field, please email support@quorvale.example with this: \r\rType: 201"},
    };
    for (const auto& c : cases) {
        // The folder is emptied for each case, so the file list reflects that case's run alone.
        QDir(path(QStringLiteral("out"))).removeRecursively();
        QDir().mkpath(path(QStringLiteral("out")));
        pick(downloadOf(form).fieldList, c.field);
        dialogs.shown.clear();
        dialogs.inputAnswers = c.answers;
        downloadOf(form)->onDownloadClicked();
        int asked = 0;
        for (const ScriptedDialogs::Shown& box : dialogs.shown) {
            if (box.kind != QLatin1String("input")) continue;
            ++asked;
            EXPECT_EQ(box.text, prompt);
            EXPECT_EQ(box.title, QStringLiteral("Vellacourt"));
        }
        EXPECT_EQ(asked, c.asked) << c.answers.size();
        // QDir lists by name by default, so pn1.bin comes before pn2.bin.
        EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden), c.files);
        // For cases with an empty expected message, left(0) is empty too. The next check then
        // makes sure no box appeared at all.
        EXPECT_EQ(dialogs.messages().value(0).left(c.message.size()), c.message);
        EXPECT_EQ(dialogs.messages().isEmpty(), c.message.isEmpty());
    }
}

TEST_F(DownloadPanelTest, ClosingTheWindowStopsADownloadWithoutAPartFileOrALoop) {
    gui::TransferWindow& form = ready();
    // Closed while the name is asked: the question must not come back for
    // ever, and no file is written.
    dialogs.onShow = [&](const ScriptedDialogs::Shown& box) {
        // Closing the window while the name is asked must end the run and must not make the
        // question reappear.
        if (box.kind == QLatin1String("input")) form.close();
    };
    downloadOf(form)->onDownloadClicked();
    // Only the question itself was shown: it was not asked again, and no result box followed.
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(dialogs.messages().contains(kDone));
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
}

TEST_F(DownloadPanelTest, ClosingTheWindowMidwayLeavesOnlyCompleteFiles) {
    db.exec("CREATE TABLE Many (data longvarbinary)");
    // 3000 rows of 4000 bytes make a run long enough for the close to land in the middle of it.
    for (int row = 0; row < 3000; ++row) db.insertBlob("Many", "data", QByteArray(4000, 'm'));
    gui::TransferWindow& form = ready();
    pick(downloadOf(form).tableList, QStringLiteral("Many"));
    pick(downloadOf(form).fieldList, QStringLiteral("data"));
    dialogs.inputAnswers = {QStringLiteral("m")};
    // The rows are read on a worker while the window's loop turns: the close
    // comes in the middle of the run.
    QTimer::singleShot(0, &form, [&] { form.close(); });
    downloadOf(form)->onDownloadClicked();
    const QStringList written =
        QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden);
    EXPECT_LT(written.size(), 3000);
    // Whatever was written before the close must be whole. No ".part" file may remain, and each
    // kept file must hold all 4000 bytes.
    for (const QString& name : written) {
        EXPECT_FALSE(name.endsWith(QStringLiteral(".part"))) << name.toStdString();
        EXPECT_EQ(read(name).size(), 4000) << name.toStdString();
    }
    EXPECT_FALSE(dialogs.messages().contains(kDone));
    EXPECT_TRUE(errorReports().isEmpty());
}

// A driver that answers no stop: the run is given up after five seconds,
// and its part file goes with the give-up, not when the driver returns.
TEST_F(DownloadPanelTest, ARunGivenUpWhileItsDriverIsStuckLeavesNoPartFileBehind) {
    gui::TransferWindow& form = ready();
    const QDir out(path(QStringLiteral("out")));
    // Lists the partial files in out. It is called both from the driver hook on the worker and
    // from the test thread.
    const auto partFiles = [&] {
        return out.entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
    };
    std::promise<void> unstick;
    const std::shared_future<void> unstuck = unstick.get_future().share();
    // These flags are atomic because the driver hook sets them on the worker, while the timer and
    // the test read them on the GUI thread.
    std::atomic<bool> stuck{false};
    std::atomic<bool> returned{false};
    // Every driver call passes straight through until a partial file exists. The first call after
    // that blocks on unstuck until the test releases it, and the later calls pass through again.
    const DriverStandIn driver([&](const DriverStandIn::Real& real, SQLLEN*) {
        if (stuck || partFiles().isEmpty()) return real();
        stuck = true;
        unstuck.wait();  // no SQLCancel reaches this call
        const SQLRETURN result = real();
        returned = true;
        return result;
    });
    QTimer press;
    // Polls every 20 ms and presses the button (Cancel) once, as soon as the driver is stuck. The
    // run is then stopped while its driver call cannot return.
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (!stuck) return;
        press.stop();
        downloadOf(form)->onDownloadClicked();  // "Cancel"
    });
    press.start(20);
    dialogs.inputAnswers = {QStringLiteral("p")};
    downloadOf(form)->onDownloadClicked();
    ASSERT_TRUE(stuck) << "the download never wrote a part file";
    // The partial file must already be gone when the run is given up, while the driver call is
    // still blocked.
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(' ').toStdString();
    EXPECT_TRUE(
        dialogs.messages().value(0).startsWith(QStringLiteral("The download was stopped.")));

    // Releases the blocked call. The test then turns the event loop until that call has returned,
    // for at most ten seconds.
    unstick.set_value();
    QElapsedTimer waited;
    waited.start();
    while (!returned && waited.elapsed() < 10000) QCoreApplication::processEvents();
    QTest::qWait(200);  // the worker ends its run
    // The worker's late return must not bring back a partial file or finish a file.
    EXPECT_TRUE(partFiles().isEmpty()) << partFiles().join(' ').toStdString();
    EXPECT_FALSE(out.exists(QStringLiteral("p3.bin")));
}

TEST_F(DownloadPanelTest, TheFolderButtonAndTheTwoExplanations) {
    gui::TransferWindow& form = logIn();
    downloadOf(form).folderEdit->setText(QStringLiteral("/kept"));
    // An empty answer to the folder dialog means Cancel, and the text field keeps "/kept".
    dialogs.folderAnswers = {QString()};
    QTest::mouseClick(downloadOf(form).browseButton, Qt::LeftButton);
    EXPECT_EQ(downloadOf(form).folderEdit->text(), QStringLiteral("/kept"));  // cancelled
    dialogs.folderAnswers = {path(QStringLiteral("out"))};
    QTest::mouseClick(downloadOf(form).browseButton, Qt::LeftButton);
    EXPECT_EQ(downloadOf(form).folderEdit->text(), path(QStringLiteral("out")));
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Please select folder:"));
    // The dialog opens in the download folder, later in the one last chosen.
    EXPECT_EQ(dialogs.shown[0].startFolder, QStringLiteral("/kept"));
    // The upload panel's file dialog starts in the folder chosen last in the download panel.
    QTest::mouseClick(uploadOf(form).addFilesButton, Qt::LeftButton);
    EXPECT_EQ(dialogs.shown.back().startFolder, path(QStringLiteral("out")));

    dialogs.shown.clear();
    // Each help button shows its own explanation, in one box each.
    QTest::mouseClick(downloadOf(form).prefixHelpButton, Qt::LeftButton);
    QTest::mouseClick(downloadOf(form).extensionHelpButton, Qt::LeftButton);
    EXPECT_EQ(
        dialogs.messages(),
        (QStringList{
            QStringLiteral("If you enter 'test' here then you will get download test1.x, test2.x, "
                           "test3.x where x is any file extension such as bmp, txt, avi, etc."),
            QStringLiteral("If you enter 'jpg' here then you will get download p1.jpg, p2.jpg, "
                           "p3.jpg where p is the filename prefix.")}));
}

// The field list's menu for a field, as its texts and ticks.
struct FieldMenu {
    // Fills a menu the way the panel does for a right click on the list item whose text equals
    // field exactly.
    QMenu menu;
    FieldMenu(const DownloadControls& panel, const QString& field) {
        panel->fillFieldMenu(menu, panel.fieldList->findItems(field, Qt::MatchExactly).first());
    }
    // Finds the entry with this text. If there is none, it records a test failure and adds a
    // placeholder entry, so that the caller's trigger() still has something to act on.
    QAction* action(const QString& text) {
        for (QAction* action : menu.actions())
            if (action->text() == text) return action;
        ADD_FAILURE() << text.toStdString();
        return menu.addAction(text);
    }
    // Gives the texts of the ticked entries in menu order.
    QStringList checked() {
        QStringList ticked;
        for (QAction* action : menu.actions())
            if (action->isChecked()) ticked << action->text();
        return ticked;
    }
};

// A field that carries an option is shown underlined in the list.
bool marked(QListWidget* list, const QString& field) {
    return list->findItems(field, Qt::MatchExactly).first()->font().underline();
}

TEST_F(DownloadPanelTest, OptionsFromTheFieldMenuShapeTheDownloadShowAndAreRemembered) {
    // Sets ids to 10, 20 and 30 for the three rows, so the condition and the naming below have
    // values to use.
    db.exec("UPDATE Pictures SET id = rowid * 10");
    gui::TransferWindow& form = ready();
    DownloadControls panel = downloadOf(form);
    // The list's designed place, kept to check that it comes back once every option is off.
    const QRect designed = panel.fieldList->geometry();
    EXPECT_FALSE(panel.optionNote->isVisibleTo(panel.panel));
    {
        // Opened on no field, a field's options are neither on nor to be chosen.
        QMenu none;
        // A menu opened on no item: nothing is ticked, and no "this field" entry can be chosen.
        panel->fillFieldMenu(none, nullptr);
        for (QAction* action : none.actions())
            EXPECT_FALSE(
                action->isChecked() ||
                (action->text().endsWith(QStringLiteral("this field")) && action->isEnabled()))
                << action->text().toStdString();
    }
    {
        FieldMenu menu(panel, QStringLiteral("id"));
        QStringList texts;
        for (QAction* action : menu.menu.actions()) texts << action->text();
        // The four options appear in this order for a field, and none is on at first.
        EXPECT_EQ(texts, (QStringList{QStringLiteral("Name files from this field"),
                                      QStringLiteral("Pad numbers with zeros"),
                                      QStringLiteral("Only rows where..."),
                                      QStringLiteral("Order rows by this field")}));
        EXPECT_TRUE(menu.checked().isEmpty());
        menu.action(QStringLiteral("Name files from this field"))->trigger();
    }
    // The condition is typed into the question that "Only rows where..." asks.
    dialogs.inputAnswers = {QStringLiteral("id > 10")};
    FieldMenu(panel, QStringLiteral("id")).action(QStringLiteral("Only rows where..."))->trigger();
    EXPECT_TRUE(marked(panel.fieldList, QStringLiteral("id")));
    EXPECT_FALSE(marked(panel.fieldList, QStringLiteral("data")));
    EXPECT_TRUE(panel.optionNote->isVisibleTo(panel.panel));
    EXPECT_EQ(panel.optionNote->toolTip(),
              QStringLiteral("Files named from id; only rows where id > 10"));
    EXPECT_EQ(FieldMenu(panel, QStringLiteral("id")).checked(),
              (QStringList{QStringLiteral("Name files from this field"),
                           QStringLiteral("Only rows where...")}));
    // The condition is ticked in data's menu too, although it was set from id. It belongs to the
    // table, not to one field.
    EXPECT_TRUE(FieldMenu(panel, QStringLiteral("data")).checked() ==
                QStringList{QStringLiteral("Only rows where...")});

    // Named by the id, no name asked, only the rows the condition keeps.
    dialogs.shown.clear();
    // id > 10 keeps rows 2 (id 20, NULL value) and 3 (id 30). Naming from id skips the name
    // question, so the Done box is the only box, and the file is p30.bin.
    QTest::mouseClick(panel.downloadButton, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(), QStringList{kDone + "\r1 file written to " + path("out") +
                                              "\r1 row without a value (NULL): no file."});
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::Files),
              QStringList{QStringLiteral("p30.bin")});
    EXPECT_EQ(read(QStringLiteral("p30.bin")), QByteArray(70000, 'x'));

    // A new window has the options again, for the fields it lists.
    db.exec("CREATE TABLE Documents (body varbinary(100))");
    // The options are stored as settings, so a window opened by a new login shows them again.
    gui::TransferWindow& again = logIn();
    // The table picked last is picked again, so its fields are listed at
    // once; with another table, only the condition is on.
    EXPECT_EQ(gui::selectedText(downloadOf(again).tableList), QStringLiteral("Pictures"));
    pick(downloadOf(again).tableList, QStringLiteral("Documents"));
    // Documents has no naming field, so its note shows only the condition.
    EXPECT_EQ(downloadOf(again).optionNote->toolTip(), QStringLiteral("Only rows where id > 10"));
    pick(downloadOf(again).tableList, QStringLiteral("Pictures"));
    // From here on, the controls are those of the new window.
    panel = downloadOf(again);
    EXPECT_TRUE(marked(panel.fieldList, QStringLiteral("id")));
    EXPECT_TRUE(panel.optionNote->isVisibleTo(panel.panel));
    EXPECT_EQ(panel.optionNote->toolTip(),
              QStringLiteral("Files named from id; only rows where id > 10"));

    // Chosen again, the naming goes; Cancel on the condition ends it: the
    // panel is as designed.
    FieldMenu(panel, QStringLiteral("id"))
        .action(QStringLiteral("Name files from this field"))
        ->trigger();
    // Cancel on the condition question removes the condition.
    dialogs.inputAnswers = {std::nullopt};
    FieldMenu(panel, QStringLiteral("data"))
        .action(QStringLiteral("Only rows where..."))
        ->trigger();
    EXPECT_EQ(dialogs.shown.back().text.left(30), QStringLiteral("Download only the rows meeting"));
    EXPECT_FALSE(marked(panel.fieldList, QStringLiteral("id")));
    EXPECT_FALSE(panel.optionNote->isVisibleTo(panel.panel));
    EXPECT_EQ(panel.fieldList->geometry(), designed);
    // Both stored settings are emptied, so the next window would start with no options.
    EXPECT_EQ(platform::getSetting(platform::setting::DownloadNameFrom), QString());
    EXPECT_EQ(platform::getSetting(platform::setting::DownloadWhere), QString());

    // Padded numbers, counted in the order of the id.
    db.exec("UPDATE Pictures SET id = 40 - id");
    for (int row = 0; row < 8; ++row) db.insertBlob("Pictures", "data", QByteArray("more"));
    db.exec("UPDATE Pictures SET id = 100 + rowid WHERE id IS NULL");
    FieldMenu(panel, QStringLiteral("id"))
        .action(QStringLiteral("Pad numbers with zeros"))
        ->trigger();
    FieldMenu(panel, QStringLiteral("id"))
        .action(QStringLiteral("Order rows by this field"))
        ->trigger();
    // Padding and ordering are both set from id's menu. The naming is off, so files are numbered
    // again.
    EXPECT_EQ(panel.optionNote->toolTip(),
              QStringLiteral("Numbers padded with zeros; rows ordered by id"));
    // The new window lacks the values ready() set, so field, folder, prefix and extension are
    // filled in here.
    pick(panel.fieldList, QStringLiteral("data"));
    panel.folderEdit->setText(path(QStringLiteral("out")));
    panel.prefixEdit->setText(QStringLiteral("q"));
    panel.extensionEdit->setText(QStringLiteral("bin"));
    dialogs.inputAnswers = {QStringLiteral("n")};
    QTest::mouseClick(panel.downloadButton, Qt::LeftButton);
    // In id order: row 3 (id 10) is 01, row 2 (id 20) is NULL and skipped, row 1 (id 30) is 02,
    // and rows 4 to 11 are 03 to 10. Ten files give two digits, so there is no unpadded qn1.bin.
    EXPECT_EQ(read(QStringLiteral("qn01.bin")), QByteArray(70000, 'x'));
    EXPECT_EQ(read(QStringLiteral("qn02.bin")), QByteArray("first"));
    EXPECT_EQ(read(QStringLiteral("qn10.bin")), QByteArray("more"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out/qn1.bin"))));
}

TEST_F(DownloadPanelTest, TheRoundTripThroughTheWindowChangesOnlyTheEditedRow) {
    // The ids become 1, 2 and 3, so a file named from id carries its row's key.
    db.exec("UPDATE Pictures SET id = rowid");
    gui::TransferWindow& form = ready();
    // Download named by id.
    FieldMenu(downloadOf(form), QStringLiteral("id"))
        .action(QStringLiteral("Name files from this field"))
        ->trigger();
    pick(downloadOf(form).fieldList, QStringLiteral("data"));
    // No name is asked when naming from id. Row 3 gives p3.bin, and row 2 is NULL and gives no
    // file.
    QTest::mouseClick(downloadOf(form).downloadButton, Qt::LeftButton);
    ASSERT_EQ(read(QStringLiteral("p3.bin")), QByteArray(70000, 'x'));
    const auto before = db.column("Pictures", "data");

    // One file changed, then uploaded as an update of the row its name names.
    const QString edited = writeFile(QStringLiteral("out/p3.bin"), "edited");
    QFile::rename(edited, path(QStringLiteral("out/3.bin")));
    pick(uploadOf(form).tableList, QStringLiteral("Pictures"));
    {
        QMenu menu;
        // On the upload side, the id field's menu marks id as the key for updating rows. The entry
        // is found by its text.
        uploadOf(form)->fillFieldMenu(
            menu,
            uploadOf(form).fieldList->findItems(QStringLiteral("id"), Qt::MatchExactly).first());
        for (QAction* action : menu.actions())
            if (action->text() == QLatin1String("Update rows whose key is in this field"))
                action->trigger();
    }
    pick(uploadOf(form).fieldList, QStringLiteral("data"));
    // The file is put into the upload list directly, with its path in column 0.
    auto* item = new QTreeWidgetItem(uploadOf(form).fileList);
    item->setText(0, path(QStringLiteral("out/3.bin")));
    dialogs.shown.clear();
    QTest::mouseClick(uploadOf(form).uploadButton, Qt::LeftButton);
    EXPECT_TRUE(errorReports().isEmpty()) << dialogs.messages().join('|').toStdString();

    auto after = db.column("Pictures", "data");
    ASSERT_EQ(after.size(), before.size());
    // Row 3, at index 2, now holds the edited bytes. Putting the old value back lets the next
    // check compare every other row at once.
    EXPECT_EQ(after[2], std::optional<QByteArray>(QByteArray("edited")));
    after[2] = before[2];
    EXPECT_EQ(after, before);  // every other row as it was
}

TEST_F(DownloadPanelTest, TheMenuKeyAndShiftF10OpenTheMenuOfTheCurrentField) {
    gui::TransferWindow& form = ready();
    QListWidget* fields = downloadOf(form).fieldList;
    // Makes id the current item and ticks one option, so the menu that opens can be recognised by
    // that tick.
    pick(fields, QStringLiteral("id"));
    FieldMenu(downloadOf(form), QStringLiteral("id"))
        .action(QStringLiteral("Order rows by this field"))
        ->trigger();
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Menu, Qt::NoModifier}, std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
        QStringList ticked;
        int opened = 0;
        // Runs inside the popup's own loop once the menu is showing. It records the ticks, counts
        // the opening and closes the menu, so that keyClick returns.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            ++opened;
            for (QAction* action : menu->actions())
                if (action->isChecked()) ticked << action->text();
            menu->close();
        });
        QTest::keyClick(fields, key, modifiers);
        // Each key opens the current field's menu exactly once, with its option ticked.
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(ticked, QStringList{QStringLiteral("Order rows by this field")});
    }
}

}  // namespace
