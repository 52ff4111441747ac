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

TEST_F(DownloadPanelTest, AfterANewLoginTheFieldListIsEmptyAndAFieldIsAskedFor) {
    gui::TransferWindow& form = ready();
    loginWindow->onNextClicked();  // refills the table lists
    EXPECT_EQ(form.download->fieldList->count(), 0);
    QTest::mouseClick(form.download->downloadButton, Qt::LeftButton);
    EXPECT_TRUE(errorReports().isEmpty());
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Please select blob field.")});
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
}

TEST_F(DownloadPanelTest, WhileADownloadRunsItsButtonCancelsItAndNoOtherRunStarts) {
    gui::TransferWindow& form = ready();
    QString captionDuringRun;
    dialogs.onShow = [&](const ScriptedDialogs::Shown& box) {
        if (box.kind != QLatin1String("input")) return;
        captionDuringRun = form.download->downloadButton->text();
        form.upload->onUploadClicked();      // turned away: a download runs
        form.download->onDownloadClicked();  // "Cancel"
    };
    dialogs.inputAnswers = {QStringLiteral("photo")};
    form.download->onDownloadClicked();
    EXPECT_EQ(captionDuringRun, QStringLiteral("Cancel"));
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral(
                                      "The download was stopped. Every file written before the "
                                      "stop is complete; the file being written was not kept.")});
    EXPECT_TRUE(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(form.download->downloadButton->text(),
              QStringLiteral("Download Binary Field To Computer"));
    // Once it is over, the button works again; Cancel on the name question
    // ends a run before anything is written, with no "Done.".
    dialogs.onShow = nullptr;
    dialogs.shown.clear();
    dialogs.inputAnswers = {std::nullopt};
    form.download->onDownloadClicked();
    EXPECT_TRUE(dialogs.messages().isEmpty());
    dialogs.inputAnswers = {QString(), QStringLiteral("again")};  // an empty OK asks again
    form.download->onDownloadClicked();
    EXPECT_EQ(read(QStringLiteral("pagain2.bin")), QByteArray(70000, 'x'));
    EXPECT_EQ(dialogs.messages(), QStringList{kDone});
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

TEST_F(DownloadPanelTest, ClosingTheWindowMidwayLeavesOnlyCompleteFiles) {
    db.exec("CREATE TABLE Many (data longvarbinary)");
    for (int row = 0; row < 3000; ++row) db.insertBlob("Many", "data", QByteArray(4000, 'm'));
    gui::TransferWindow& form = ready();
    pick(form.download->tableList, QStringLiteral("Many"));
    pick(form.download->fieldList, QStringLiteral("data"));
    dialogs.inputAnswers = {QStringLiteral("m")};
    // The rows are read on a worker while the window's loop turns: the close
    // comes in the middle of the run.
    QTimer::singleShot(0, &form, [&] { form.close(); });
    form.download->onDownloadClicked();
    const QStringList written =
        QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden);
    EXPECT_LT(written.size(), 3000);
    for (const QString& name : written) {
        EXPECT_FALSE(name.endsWith(QStringLiteral(".part"))) << name.toStdString();
        EXPECT_EQ(read(name).size(), 4000) << name.toStdString();
    }
    EXPECT_FALSE(dialogs.messages().contains(kDone));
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
    // The dialog opens in the download folder, later in the one last chosen.
    EXPECT_EQ(dialogs.shown[0].startFolder, QStringLiteral("/kept"));
    QTest::mouseClick(form.upload->addFilesButton, Qt::LeftButton);
    EXPECT_EQ(dialogs.shown.back().startFolder, path(QStringLiteral("out")));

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
