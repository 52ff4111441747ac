// The "Download" panel driven through the real window, over SQLite and a
// temporary folder.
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

#include "app/TransferTexts.h"
#include "download/ExportBlobField.h"
#include "fixtures/TransferWindowTest.h"

namespace {

// The fixture fills a Pictures table with three rows in insert order: a short value, a NULL, and a
// 70000-byte value. It also creates an "out" folder, so each test starts with a valid target
// folder and only that data.
class DownloadPanelTest : public TransferWindowTest {
protected:
    void SetUp() override {
        TransferWindowTest::SetUp();
        db.exec("CREATE TABLE Pictures (id integer, name text, data longvarbinary)");
        db.insertBlob("Pictures", "data", QByteArray("first"));
        // The NULL row sits between the two values. Test 47 expects it to write no file and to
        // take no number, since the numbers run 1, 2 and no pphoto3 exists.
        db.exec("INSERT INTO Pictures (data) VALUES (NULL)");
        db.insertBlob("Pictures", "data", QByteArray(70000, 'x'));
        // The "out" folder must exist up front because the panel rejects a missing folder with
        // FolderNotValid, as the validation test shows.
        QDir().mkpath(path(QStringLiteral("out")));
    }
    // Leaves the panel ready to download: Pictures.data picked, folder "out", prefix "p",
    // extension "bin". A file name is prefix, answered name, number and extension, so "photo" for
    // the first row gives pphoto1.bin.
    Form2& ready() {
        Form2& form = logIn();
        pick(form.List1, QStringLiteral("Pictures"));
        pick(form.List2, QStringLiteral("data"));
        form.Text1->setText(path(QStringLiteral("out")));
        form.Text2->setText(QStringLiteral("p"));
        form.Text3->setText(QStringLiteral("bin"));
        return form;
    }
    QByteArray read(const QString& name) {
        QFile file(path(QStringLiteral("out/") + name));
        // An unreadable or absent file yields "<missing>" instead of an empty array. A failed
        // comparison then names the cause, and an empty download cannot pass as a missing one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

TEST_F(DownloadPanelTest, DownloadsEveryValueAndEndsAtTheDefaultPointer) {
    Form2& form = ready();
    // The single scripted answer feeds the one name prompt asked per download.
    dialogs.inputAnswers = {QStringLiteral("photo")};
    QTest::mouseClick(form.PushButton1, Qt::LeftButton);
    EXPECT_EQ(read(QStringLiteral("pphoto1.bin")), QByteArray("first"));
    EXPECT_EQ(read(QStringLiteral("pphoto2.bin")), QByteArray(70000, 'x'));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out/pphoto3.bin"))));
    EXPECT_EQ(dialogs.messages(), QStringList{TransferText::Done});
    // After a full run, the pointer and the progress bar must both be back at their resting
    // values.
    EXPECT_EQ(form.MousePointer(), VbWindow::Default);
    EXPECT_EQ(form.ProgressBar1->value(), 0);
}

TEST_F(DownloadPanelTest, ChecksFieldThenFolderThenExtensionAndReportsOnlyTheFirst) {
    Form2& form = logIn();
    form.Text1->setText(QString());
    form.Text3->setText(QString());
    // Nothing is picked, and the folder and extension are empty too, yet only SelectBlobField
    // appears. The field check comes first and stops the run.
    QTest::mouseClick(form.PushButton1, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(), QStringList{TransferText::SelectBlobField});

    pick(form.List1, QStringLiteral("Pictures"));
    pick(form.List2, QStringLiteral("data"));
    // Covers three invalid folders: empty, a path that does not exist, and a path that names a
    // file.
    for (const QString& folder : {QString(), path(QStringLiteral("missing")),
                                  writeFile(QStringLiteral("a-file"), "x")}) {
        dialogs.shown.clear();
        form.Text1->setText(folder);
        QTest::mouseClick(form.PushButton1, Qt::LeftButton);
        EXPECT_EQ(dialogs.messages(), QStringList{TransferText::FolderNotValid}) << folder.toStdString();
    }
    dialogs.shown.clear();
    form.Text1->setText(path(QStringLiteral("out")));
    QTest::mouseClick(form.PushButton1, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(), QStringList{TransferText::GiveExtension});
    // The GiveExtension box is shown with flags 0.
    EXPECT_EQ(dialogs.shown[0].flags, 0);

    // An empty prefix is fine.
    dialogs.shown.clear();
    form.Text3->setText(QStringLiteral("bin"));
    form.Text2->setText(QString());
    // With an empty prefix the name is the answer plus the number, so "n" gives n1.bin.
    dialogs.inputAnswers = {QStringLiteral("n")};
    QTest::mouseClick(form.PushButton1, Qt::LeftButton);
    EXPECT_EQ(read(QStringLiteral("n1.bin")), QByteArray("first"));
}

TEST_F(DownloadPanelTest, AConnectionFailureIsReportedTwiceAndThePointerComesBack) {
    Form2& form = ready();
    // Points the connection at a path that cannot be opened, so the download fails while
    // connecting.
    form1->Text4->setText(QStringLiteral("/nonexistent-folder/deeper/x.db"));
    QTest::mouseClick(form.PushButton1, Qt::LeftButton);
    const QStringList reports = errorReports();
    ASSERT_EQ(reports.size(), 2);
    // The first report, code 122, comes from the network form. The second, code 126, carries
    // kConnectionClosed. Exactly two reports are expected.
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("122: ")));  // the network form
    EXPECT_EQ(reports[1], QStringLiteral("126: ") + Form2::kConnectionClosed);
    EXPECT_EQ(form.MousePointer(), VbWindow::Default);

    dialogs.shown.clear();
    // With Check6 set, the same failure is reported through the local form, as code 120.
    form1->Check6->setChecked(true);
    QTest::mouseClick(form.PushButton1, Qt::LeftButton);
    ASSERT_EQ(errorReports().size(), 2);
    EXPECT_TRUE(errorReports()[0].startsWith(QStringLiteral("120: ")));  // the local form
}

TEST_F(DownloadPanelTest, AfterANewLoginTheOldFieldListSendsAnEmptyTableThatFails) {
    Form2& form = ready();
    // Logging in again refills the table lists but keeps List2's selection. The panel then has a
    // field without a table and fails with a single 126 report.
    form1->PushButton2_Click();  // refills the table lists, keeps List2
    ASSERT_EQ(form.List2->selectedItems().size(), 1);
    QTest::mouseClick(form.PushButton1, Qt::LeftButton);
    const QStringList reports = errorReports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("126: ")));
    EXPECT_EQ(form.MousePointer(), VbWindow::Default);
}

TEST_F(DownloadPanelTest, ASecondPressWhileADownloadRunsStartsNothing) {
    Form2& form = ready();
    int prompts = 0;
    // The hook runs inside the first name prompt and presses download and upload again. prompts
    // staying at 1 shows neither press started a run.
    dialogs.onShow = [&](const ScriptedDialogs::Shown& box) {
        if (box.kind == QLatin1String("input") && ++prompts == 1) {
            form.PushButton1_Click();  // the user presses again meanwhile,
            form.PushButton7_Click();  // and the upload button too
        }
    };
    dialogs.inputAnswers = {QStringLiteral("photo")};
    form.PushButton1_Click();
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(dialogs.messages(), QStringList{TransferText::Done});
    // Once it is over, the button works again.
    dialogs.inputAnswers = {QStringLiteral("again")};
    form.PushButton1_Click();
    // The later run numbers rows the same way, so row 2 with the answer "again" is pagain2.bin.
    EXPECT_EQ(read(QStringLiteral("pagain2.bin")), QByteArray(70000, 'x'));
}

TEST_F(DownloadPanelTest, ClosingTheWindowStopsADownloadWithoutAPartFileOrALoop) {
    Form2& form = ready();
    // Closed while the name is asked: the question must not come back for
    // ever, and no file is written.
    dialogs.onShow = [&](const ScriptedDialogs::Shown& box) {
        // Closing during the prompt must end the run. Only one dialog may ever be shown, which
        // rules out the prompt repeating.
        if (box.kind == QLatin1String("input")) form.close();
    };
    form.PushButton1_Click();
    EXPECT_EQ(dialogs.shown.size(), 1u);
    // Hidden files are listed as well, so a leftover temporary file would also fail the check.
    EXPECT_TRUE(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(dialogs.messages().contains(TransferText::Done));
    EXPECT_EQ(form.MousePointer(), VbWindow::Default);
}

TEST_F(DownloadPanelTest, ClosingTheWindowMidwayStopsAtTheNextRow) {
    Form2& form = ready();
    dialogs.inputAnswers = {QStringLiteral("photo")};
    // The first row's file is written, then the window goes.
    QTimer::singleShot(0, &form, [&] {
        QTimer::singleShot(0, &form, [&] { form.close(); });
    });
    form.PushButton1_Click();
    const QStringList written = QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden);
    EXPECT_LT(written.size(), 2);  // stopped before the last row
    // Stopping mid-run must not leave any file ending in ".part", and it must report no error.
    for (const QString& name : written) EXPECT_FALSE(name.endsWith(QStringLiteral(".part"))) << name.toStdString();
    EXPECT_TRUE(errorReports().isEmpty());
}

TEST_F(DownloadPanelTest, TheFolderButtonAndTheTwoExplanations) {
    Form2& form = logIn();
    form.Text1->setText(QStringLiteral("/kept"));
    // An empty folder answer counts as cancel and leaves Text1 unchanged.
    dialogs.folderAnswers = {QString()};
    QTest::mouseClick(form.PushButton2, Qt::LeftButton);
    EXPECT_EQ(form.Text1->text(), QStringLiteral("/kept"));  // cancelled
    dialogs.folderAnswers = {path(QStringLiteral("out"))};
    QTest::mouseClick(form.PushButton2, Qt::LeftButton);
    EXPECT_EQ(form.Text1->text(), path(QStringLiteral("out")));
    // shown[0] is the first folder dialog, and the check is on its prompt text.
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Please select folder:"));

    dialogs.shown.clear();
    QTest::mouseClick(form.PushButton5, Qt::LeftButton);
    QTest::mouseClick(form.PushButton8, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(), (QStringList{Form2::kPrefixHelp, Form2::kExtensionHelp}));
    EXPECT_TRUE(Form2::kPrefixHelp.startsWith(QStringLiteral("If you enter 'test' here then you will get download test1.x")));
    EXPECT_TRUE(Form2::kExtensionHelp.endsWith(QStringLiteral("where p is the filename prefix.")));
}

}  // namespace
