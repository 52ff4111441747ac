// A newcomer's session through the real windows, offscreen, on the demo
// database: log in, download the pictures, upload a folder tree, switch
// database and come back. Every box is answered by the script and checked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "demo/DemoDatabase.h"
#include "fixtures/RecordingShell.h"
#include "fixtures/ScriptedDialogs.h"
#include "fixtures/SqliteDatabase.h"
#include "fixtures/TestEnvironment.h"
#include "fixtures/TransferControls.h"
#include "fixtures/WindowControls.h"
#include "gui/LoginWindow.h"
#include "gui/TransferWindow.h"

namespace {

// Focuses the box and selects its whole text so the typed keys replace whatever it held, such as a
// restored setting, instead of being added to it; keys go through QTest so the box's own edit
// signals fire as they would for a user.
void type(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
}

// Clicks the centre of the one item whose text matches exactly; a missing or repeated entry fails
// with the text in the message, but an ASSERT in a void helper only leaves the helper, so the
// calling test goes on after it.
void clickEntry(QListWidget* list, const QString& text) {
    const auto found = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(found.first()).center());
}

// Reads the whole file; a file that cannot be opened gives a marker text, so a failed comparison
// shows that the file was missing instead of showing an empty array.
QByteArray contents(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Each test gets a fresh temporary folder from TempFolderTest, dialogs that are answered by script
// and recorded, a recording shell, and a demo layout placed inside that folder.
class EndToEndTest : public TempFolderTest {
protected:
    ScriptedDialogs dialogs;
    RecordingShell shell;
    demo::Layout demo;

    // The base SetUp must run first so that path() points into the temporary folder; the demo
    // database is then built there, so each test starts from the same new database.
    void SetUp() override {
        TempFolderTest::SetUp();
        demo = demo::layoutIn(path(QStringLiteral("demo")));
        demo::createDatabase(demo);
    }
};

// One window object is used for the whole session; the transfer window is reached through it and
// is kept across the database switch.
TEST_F(EndToEndTest, DownloadThePicturesUploadATreeAndSwitchDatabase) {
    gui::LoginWindow loginWindow(dialogs, shell, path(QStringLiteral("program")));
    const LoginControls loginUi(loginWindow);
    loginWindow.start();  // nothing stored: the login window comes up
    ASSERT_TRUE(loginWindow.isVisible());
    type(loginUi.serverEdit, QStringLiteral("localhost"));
    type(loginUi.userEdit, QStringLiteral("demo"));
    type(loginUi.passwordEdit, QStringLiteral("demo"));
    type(loginUi.databaseEdit, demo.database);
    // Next with a working login must hide the login window and show the transfer window, which the
    // assertions below check.
    QTest::mouseClick(loginUi.nextButton, Qt::LeftButton);
    ASSERT_TRUE(loginWindow.isTransferWindowLoaded());
    gui::TransferWindow& transferWindow = loginWindow.transferWindow();
    ASSERT_TRUE(transferWindow.isVisible());
    ASSERT_FALSE(loginWindow.isVisible());
    EXPECT_EQ(downloadOf(transferWindow).tableList->count(),
              3);  // Pictures, Documents, Notes; the view is not listed

    // Download every picture.
    clickEntry(downloadOf(transferWindow).tableList, QStringLiteral("Pictures"));
    clickEntry(downloadOf(transferWindow).fieldList, QStringLiteral("picture"));
    const QString out = path(QStringLiteral("out"));
    QDir().mkpath(out);
    type(downloadOf(transferWindow).folderEdit, out);
    type(downloadOf(transferWindow).prefixEdit, QStringLiteral("img"));
    type(downloadOf(transferWindow).extensionEdit, QStringLiteral("png"));
    // The download asks for a name by input box; with the prefix img, the answer _ and the
    // extension png, the files are expected as img_1.png through img_12.png.
    dialogs.inputAnswers = {QStringLiteral("_")};
    QTest::mouseClick(downloadOf(transferWindow).downloadButton, Qt::LeftButton);
    // The picture column has thirteen rows with one NULL: twelve files are written and one row is
    // reported as having no file. Each \r in the expected text is a line break.
    ASSERT_EQ(dialogs.messages(), QStringList{"Done.\r12 files written to " + out +
                                              "\r1 row without a value (NULL): no file."});
    EXPECT_EQ(dialogs.shown[0].text,
              QStringLiteral(
                  "By definition, a blob does not specify a filename. Please name the file now:"));

    // The database is opened directly, apart from the window, so the files can be compared with
    // the stored values in row order; NULLs are skipped as the download skips them, so file N
    // holds the Nth non-NULL picture.
    SqliteDatabase db(demo.database);
    std::vector<QByteArray> pictures;
    for (const auto& value : db.column("Pictures", "picture"))
        if (value) pictures.push_back(*value);
    ASSERT_EQ(pictures.size(), 12u);
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(contents(out + QStringLiteral("/img_%1.png").arg(i + 1)), pictures[i]) << i + 1;
        // Each stored picture must begin with the PNG signature bytes.
        EXPECT_TRUE(pictures[i].startsWith("\x89PNG"));
    }
    // Counting hidden files too checks that nothing else, such as a temporary file, was left in
    // the output folder.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 12);

    // The table of text only is refused with its type number.
    dialogs.shown.clear();
    clickEntry(downloadOf(transferWindow).tableList, QStringLiteral("Notes"));
    clickEntry(downloadOf(transferWindow).fieldList, QStringLiteral("body"));
    QTest::mouseClick(downloadOf(transferWindow).downloadButton, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(),
              QStringList{QStringLiteral(
                  "Selected field does not appear to be a blob.\r\rIf you feel that this is a "
                  "valid field, "
                  "please email support@quorvale.example with this: \r\rType: 201")});

    // Upload a folder tree into the documents.
    writeFile(QStringLiteral("tree/readme.txt"), "top level");
    // A 30000-byte non-text file checks that a larger binary value is stored unchanged.
    writeFile(QStringLiteral("tree/sub/data.bin"), QByteArray(30000, '\x7f'));
    writeFile(QStringLiteral("tree/sub/deeper/last.txt"), "the last one");
    // A file whose name begins with ~ is expected to be left out of the list below.
    writeFile(QStringLiteral("tree/sub/~lock.txt"), "never uploaded");
    dialogs.shown.clear();
    // The folder button's input box is answered with * and its folder box with the tree folder.
    dialogs.inputAnswers = {QStringLiteral("*")};
    dialogs.folderAnswers = {path(QStringLiteral("tree"))};
    QTest::mouseClick(uploadOf(transferWindow).addFolderButton, Qt::LeftButton);
    // Expected order: readme.txt at the top, then sub, then sub/deeper; the ~lock.txt file is not
    // among them.
    const QStringList expectedItems = {path(QStringLiteral("tree/readme.txt")),
                                       path(QStringLiteral("tree/sub/data.bin")),
                                       path(QStringLiteral("tree/sub/deeper/last.txt"))};
    ASSERT_EQ(uploadOf(transferWindow).fileList->topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(uploadOf(transferWindow).fileList->topLevelItem(i)->text(0), expectedItems[i]);

    clickEntry(uploadOf(transferWindow).tableList, QStringLiteral("Documents"));
    clickEntry(uploadOf(transferWindow).fieldList, QStringLiteral("content"));
    dialogs.shown.clear();
    // Each stored file gives its own File Stored box, and a summary box follows them.
    QTest::mouseClick(uploadOf(transferWindow).uploadButton, Qt::LeftButton);
    const QString stored = QStringLiteral("File Stored");
    EXPECT_EQ(dialogs.messages(),
              (QStringList{stored, stored, stored, QStringLiteral("Done.\r3 files stored.")}));
    const auto documents = db.column("Documents", "content");
    // Documents starts with one row from the demo, so the uploaded files are rows 1 to 3, in
    // upload order.
    ASSERT_EQ(documents.size(), 4u);  // the welcome text and the three files
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(documents[size_t(i + 1)], contents(expectedItems[i])) << i;

    // Back to the login window and on again: the lists are read afresh.
    QTest::mouseClick(switchButtonOf(transferWindow), Qt::LeftButton);
    EXPECT_TRUE(loginWindow.isVisible());
    EXPECT_FALSE(transferWindow.isVisible());
    EXPECT_EQ(loginUi.databaseEdit->text(), demo.database);
    // The table is added behind the program's back while the login window is up; it must appear
    // after Next, which shows the table lists are read again and not kept.
    db.exec("CREATE TABLE Archive (blob_data longvarbinary)");
    QTest::mouseClick(loginUi.nextButton, Qt::LeftButton);
    EXPECT_TRUE(transferWindow.isVisible());
    // Three demo tables plus Archive make four.
    EXPECT_EQ(downloadOf(transferWindow).tableList->count(), 4);
    EXPECT_EQ(uploadOf(transferWindow).tableList->count(), 4);
    EXPECT_EQ(uploadOf(transferWindow).fileList->topLevelItemCount(), 3);  // the upload list stays
    // No step of the whole session may have raised an error box.
    EXPECT_TRUE(std::none_of(dialogs.shown.begin(), dialogs.shown.end(), [](const auto& box) {
        return box.title == QLatin1String("Application Error");
    }));
}

// 8192 copies of one byte do not form a usable database file; createDatabase must move it aside
// under the .broken name and build a new one with all thirteen picture rows.
TEST_F(EndToEndTest, ABrokenDemoDatabaseIsMovedAsideAndMadeAnew) {
    QFile broken(demo.database);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write(QByteArray(8192, '\x5a'));
    broken.close();
    demo::createDatabase(demo);
    EXPECT_TRUE(QFile::exists(demo.database + QStringLiteral(".broken")));
    SqliteDatabase db(demo.database);
    EXPECT_EQ(db.column("Pictures", "picture").size(), 13u);
    // A usable one is left as it is.
    db.exec("INSERT INTO Documents (title) VALUES ('mine')");
    demo::createDatabase(demo);
    EXPECT_EQ(db.column("Documents", "title").size(), 2u);
}

TEST_F(EndToEndTest, TheDemoStartsStraightOnTheTransferWindow) {
    // The demo settings are written into the demo's config folder, and XDG_CONFIG_HOME, set before
    // the window is built, points the settings store there, so start() finds a stored login.
    demo::seedSettings(demo);
    qputenv("XDG_CONFIG_HOME", demo.configFolder.toLocal8Bit());
    gui::LoginWindow loginWindow(dialogs, shell, path(QStringLiteral("program")));
    loginWindow.start();
    ASSERT_TRUE(loginWindow.transferWindowShown());
    EXPECT_FALSE(loginWindow.isVisible());
    gui::TransferWindow& transferWindow = loginWindow.transferWindow();
    // The download folder comes from the demo settings and must also exist as a folder.
    EXPECT_EQ(downloadOf(transferWindow).folderEdit->text(), demo.downloads);
    EXPECT_TRUE(QFileInfo(demo.downloads).isDir());
    EXPECT_EQ(downloadOf(transferWindow).tableList->count(), 3);
    // The direct start shows no box at all.
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(EndToEndTest, TheDemoSaysItChecksNoPasswordAndRefusesADatabaseThatIsNotThere) {
    demo::seedSettings(demo);
    qputenv("XDG_CONFIG_HOME", demo.configFolder.toLocal8Bit());
    gui::LoginWindow loginWindow(dialogs, shell, path(QStringLiteral("program")));
    const LoginControls loginUi(loginWindow);
    loginWindow.start();
    // The slot is called directly, with no click, to go back to the login window.
    loginWindow.transferWindow().onSwitchDatabaseClicked();
    ASSERT_TRUE(loginWindow.isVisible());
    ASSERT_NE(loginUi.demoNote, nullptr);
    EXPECT_TRUE(loginUi.demoNote->isVisible());
    EXPECT_EQ(loginUi.demoNote->text(),
              QStringLiteral("Demo: no password is checked, any server name is taken"));
    // Beside the frame's title, clear of every field.
    for (QWidget* control :
         loginUi.loginFrame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control == loginUi.demoNote) continue;
        EXPECT_FALSE(control->geometry().intersects(loginUi.demoNote->geometry()))
            << control->objectName().toStdString();
    }

    // As it says: any server, user and password are taken.
    type(loginUi.serverEdit, QStringLiteral("no-such-host"));
    type(loginUi.userEdit, QStringLiteral("nobody"));
    type(loginUi.passwordEdit, QStringLiteral("wrong"));
    // With any server, user and password the test connection still succeeds, which gives the first
    // expected message.
    QTest::mouseClick(loginUi.testConnectionButton, Qt::LeftButton);
    // A mistyped database is refused, and no empty database is made of it.
    const QString mistyped = demo.folder + QStringLiteral("/dmeo.db");
    type(loginUi.databaseEdit, mistyped);
    QTest::mouseClick(loginUi.testConnectionButton, Qt::LeftButton);
    QTest::mouseClick(loginUi.nextButton, Qt::LeftButton);
    const QString refused =
        "Could not connect. Please check with your administrator.\r\rThere is no database file " +
        mistyped +
        ": SQLite, standing in for SQL Server here, opens only a database file that "
        "exists.\r[SQLite]connect failed";
    EXPECT_EQ(dialogs.messages(),
              (QStringList{QStringLiteral("Connection successful."), refused, refused}));
    // The refused path must not have been created as an empty database.
    EXPECT_FALSE(QFile::exists(mistyped));
    EXPECT_TRUE(loginWindow.isVisible());
}

}  // namespace
