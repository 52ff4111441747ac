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

#include "fixtures/LoggedInWindowsTest.h"

namespace {

const QString kDone = QStringLiteral("Done.");

class DownloadPanelTest : public LoggedInWindowsTest {
protected:
    void SetUp() override {
        LoggedInWindowsTest::SetUp();
        db.exec("CREATE TABLE Pictures (id integer, name text, data longvarbinary)");
        db.insertBlob("Pictures", "data", QByteArray("first"));
        db.exec("INSERT INTO Pictures (data) VALUES (NULL)");
        db.insertBlob("Pictures", "data", QByteArray(70000, 'x'));
        QDir().mkpath(path(QStringLiteral("out")));
    }
    gui::TransferWindow& ready() {
        gui::TransferWindow& form = logIn();
        pick(form.download->tableList, QStringLiteral("Pictures"));
        pick(form.download->fieldList, QStringLiteral("data"));
        form.download->folderEdit->setText(path(QStringLiteral("out")));
        form.download->prefixEdit->setText(QStringLiteral("p"));
        form.download->extensionEdit->setText(QStringLiteral("bin"));
        return form;
    }
    QByteArray read(const QString& name) {
        QFile file(path(QStringLiteral("out/") + name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

TEST_F(DownloadPanelTest, DownloadsEveryValueAndEndsAtTheDefaultPointer) {
    gui::TransferWindow& form = ready();
    dialogs.inputAnswers = {QStringLiteral("photo")};
    QTest::mouseClick(form.download->downloadButton, Qt::LeftButton);
    EXPECT_EQ(read(QStringLiteral("pphoto1.bin")), QByteArray("first"));
    EXPECT_EQ(read(QStringLiteral("pphoto2.bin")), QByteArray(70000, 'x'));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out/pphoto3.bin"))));
    EXPECT_EQ(dialogs.messages(), QStringList{kDone});
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
    EXPECT_EQ(form.progressBar->value(), 0);
}

TEST_F(DownloadPanelTest, ChecksFieldThenFolderThenExtensionAndReportsOnlyTheFirst) {
    gui::TransferWindow& form = logIn();
    form.download->folderEdit->setText(QString());
    form.download->extensionEdit->setText(QString());
    QTest::mouseClick(form.download->downloadButton, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Please select blob field.")});

    pick(form.download->tableList, QStringLiteral("Pictures"));
    pick(form.download->fieldList, QStringLiteral("data"));
    for (const QString& folder :
         {QString(), path(QStringLiteral("missing")), writeFile(QStringLiteral("a-file"), "x")}) {
        dialogs.shown.clear();
        form.download->folderEdit->setText(folder);
        QTest::mouseClick(form.download->downloadButton, Qt::LeftButton);
        EXPECT_EQ(dialogs.messages(),
                  QStringList{QStringLiteral("Folder does not appear to be valid.")})
            << folder.toStdString();
    }
    dialogs.shown.clear();
    form.download->folderEdit->setText(path(QStringLiteral("out")));
    QTest::mouseClick(form.download->downloadButton, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral("Please give a file extension such as bmp.")});
    EXPECT_EQ(dialogs.shown[0].flags, 0);

    // An empty prefix is fine.
    dialogs.shown.clear();
    form.download->extensionEdit->setText(QStringLiteral("bin"));
    form.download->prefixEdit->setText(QString());
    dialogs.inputAnswers = {QStringLiteral("n")};
    QTest::mouseClick(form.download->downloadButton, Qt::LeftButton);
    EXPECT_EQ(read(QStringLiteral("n1.bin")), QByteArray("first"));
}

TEST_F(DownloadPanelTest, AConnectionFailureIsReportedTwiceAndThePointerComesBack) {
    gui::TransferWindow& form = ready();
    loginWindow->databaseEdit->setText(QStringLiteral("/nonexistent-folder/deeper/x.db"));
    QTest::mouseClick(form.download->downloadButton, Qt::LeftButton);
    const QStringList reports = errorReports();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("122: ")));  // the network form
    EXPECT_EQ(reports[1],
              QStringLiteral("126: Operation is not allowed when the object is closed."));
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);

    dialogs.shown.clear();
    loginWindow->localConnectionCheck->setChecked(true);
    QTest::mouseClick(form.download->downloadButton, Qt::LeftButton);
    ASSERT_EQ(errorReports().size(), 2);
    EXPECT_TRUE(errorReports()[0].startsWith(QStringLiteral("120: ")));  // the local form
}

TEST_F(DownloadPanelTest, AfterANewLoginTheOldFieldListSendsAnEmptyTableThatFails) {
    gui::TransferWindow& form = ready();
    loginWindow->onNextClicked();  // refills the table lists, keeps List2
    ASSERT_EQ(form.download->fieldList->selectedItems().size(), 1);
    QTest::mouseClick(form.download->downloadButton, Qt::LeftButton);
    const QStringList reports = errorReports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("126: ")));
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
}

TEST_F(DownloadPanelTest, ASecondPressWhileADownloadRunsStartsNothing) {
    gui::TransferWindow& form = ready();
    int prompts = 0;
    dialogs.onShow = [&](const ScriptedDialogs::Shown& box) {
        if (box.kind == QLatin1String("input") && ++prompts == 1) {
            form.download->onDownloadClicked();  // the user presses again meanwhile,
            form.upload->onUploadClicked();      // and the upload button too
        }
    };
    dialogs.inputAnswers = {QStringLiteral("photo")};
    form.download->onDownloadClicked();
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(dialogs.messages(), QStringList{kDone});
    // Once it is over, the button works again.
    dialogs.inputAnswers = {QStringLiteral("again")};
    form.download->onDownloadClicked();
    EXPECT_EQ(read(QStringLiteral("pagain2.bin")), QByteArray(70000, 'x'));
}

TEST_F(DownloadPanelTest, ClosingTheWindowStopsADownloadWithoutAPartFileOrALoop) {
    gui::TransferWindow& form = ready();
    // Closed while the name is asked: the question must not come back for
    // ever, and no file is written.
    dialogs.onShow = [&](const ScriptedDialogs::Shown& box) {
        if (box.kind == QLatin1String("input")) form.close();
    };
    form.download->onDownloadClicked();
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(dialogs.messages().contains(kDone));
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
}

TEST_F(DownloadPanelTest, ClosingTheWindowMidwayStopsAtTheNextRow) {
    gui::TransferWindow& form = ready();
    dialogs.inputAnswers = {QStringLiteral("photo")};
    // The first row's file is written, then the window goes.
    QTimer::singleShot(0, &form, [&] { QTimer::singleShot(0, &form, [&] { form.close(); }); });
    form.download->onDownloadClicked();
    const QStringList written =
        QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden);
    EXPECT_LT(written.size(), 2);  // stopped before the last row
    for (const QString& name : written)
        EXPECT_FALSE(name.endsWith(QStringLiteral(".part"))) << name.toStdString();
    EXPECT_TRUE(errorReports().isEmpty());
}

TEST_F(DownloadPanelTest, TheFolderButtonAndTheTwoExplanations) {
    gui::TransferWindow& form = logIn();
    form.download->folderEdit->setText(QStringLiteral("/kept"));
    dialogs.folderAnswers = {QString()};
    QTest::mouseClick(form.download->browseButton, Qt::LeftButton);
    EXPECT_EQ(form.download->folderEdit->text(), QStringLiteral("/kept"));  // cancelled
    dialogs.folderAnswers = {path(QStringLiteral("out"))};
    QTest::mouseClick(form.download->browseButton, Qt::LeftButton);
    EXPECT_EQ(form.download->folderEdit->text(), path(QStringLiteral("out")));
    EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("Please select folder:"));

    dialogs.shown.clear();
    QTest::mouseClick(form.download->prefixHelpButton, Qt::LeftButton);
    QTest::mouseClick(form.download->extensionHelpButton, Qt::LeftButton);
    EXPECT_EQ(
        dialogs.messages(),
        (QStringList{
            QStringLiteral("If you enter 'test' here then you will get download test1.x, test2.x, "
                           "test3.x where x is any file extension such as bmp, txt, avi, etc."),
            QStringLiteral("If you enter 'jpg' here then you will get download p1.jpg, p2.jpg, "
                           "p3.jpg where p is the filename prefix.")}));
}

}  // namespace
