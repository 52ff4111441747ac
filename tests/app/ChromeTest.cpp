// The skin, the pointer rules and the splash window, offscreen, with real
// files in a temporary program folder.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>

#include "app/Chrome.h"
#include "app/Form2.h"
#include "app/Splash.h"
#include "connection/Form1.h"
#include "fixtures/RecordingShell.h"
#include "fixtures/ScriptedDialogs.h"
#include "fixtures/TestEnvironment.h"
#include "platform/Settings.h"

namespace {

// Sends a synthetic enter event at a point inside the control, which is what the windows' pointer
// rules react to, so no real mouse movement is needed offscreen.
void hover(QWidget* control) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(control, &enter);
}

// Reads the colour under the widget's own background role rather than Window, so check boxes and
// option buttons are compared on the Button role they actually fill with.
QColor background(QWidget* widget) { return widget->palette().color(widget->backgroundRole()); }

// Each test gets its own temporary folder, scripted dialogs that record what they would show, and
// a shell that records what it would open.
class ChromeTest : public TempFolderTest {
protected:
    ScriptedDialogs dialogs;
    RecordingShell shell;
    // The program folder sits inside the temporary one and does not exist until a test writes into
    // it; several tests rely on it being absent.
    QString programFolder() { return path(QStringLiteral("program")); }
    // Writes a solid PNG of the given pixel size, making its folders first; a failed save is
    // recorded here rather than showing up later as a missing picture.
    void writePicture(const QString& relative, int width, int height) {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(path(relative), "PNG"));
    }
};

// With no skin file, ApplySkin returns false and the window, its frame, a label and a check box
// keep the designed white.
TEST_F(ChromeTest, WithoutASkinFileTheLoginWindowStaysWhite) {
    Form1 form(dialogs, shell, programFolder());
    EXPECT_FALSE(Main::ApplySkin(form, programFolder()));
    for (QWidget* w : std::initializer_list<QWidget*>{&form, form.Frame1, form.Label2, form.Check6})
        EXPECT_EQ(background(w), QColor(Qt::white)) << w->objectName().toStdString();
}

// A skin file at x/o.cjs that parses turns the same controls to the theme's button face and adds
// its rules to the window's style sheet.
TEST_F(ChromeTest, ASkinFileRecoloursAndStylesTheLoginWindow) {
    writeFile(QStringLiteral("program/x/o.cjs"), "QPushButton { color: rgb(1, 2, 3); }");
    Form1 form(dialogs, shell, programFolder());
    EXPECT_TRUE(Main::ApplySkin(form, programFolder()));
    const QColor face = QApplication::palette().color(QPalette::Button);
    for (QWidget* w : std::initializer_list<QWidget*>{&form, form.Frame1, form.Label2, form.Check6})
        EXPECT_EQ(background(w), face) << w->objectName().toStdString();
    EXPECT_TRUE(form.styleSheet().contains(QStringLiteral("rgb(1, 2, 3)")));
    // A style sheet reaches a button's palette only once the button is polished, so this comes
    // before the text colour is read.
    form.PushButton2->ensurePolished();
    EXPECT_EQ(form.PushButton2->palette().color(QPalette::ButtonText), QColor(1, 2, 3));
}

TEST_F(ChromeTest, ASkinThatCannotBeParsedOrReadLeavesTheWindowAsDesigned) {
    // A truncated rule is refused whole: no recolouring and no partial style sheet.
    writeFile(QStringLiteral("program/x/o.cjs"), "QPushButton { color: ");
    Form1 form(dialogs, shell, programFolder());
    EXPECT_FALSE(Main::ApplySkin(form, programFolder()));
    EXPECT_EQ(background(&form), QColor(Qt::white));
    EXPECT_TRUE(form.styleSheet().isEmpty());
    // A folder that cannot be looked into is no skin, and no crash.
    QFile::remove(path(QStringLiteral("program/x/o.cjs")));
    QDir(path(QStringLiteral("program/x"))).removeRecursively();
    // The link x points at itself, so the folder cannot be looked into; ApplySkin must return
    // false rather than loop or throw.
    ASSERT_TRUE(QFile::link(QStringLiteral("x"), path(QStringLiteral("program/x"))));  // a loop
    EXPECT_FALSE(Main::ApplySkin(form, programFolder()));
    QFile::remove(path(QStringLiteral("program/x")));
    // A folder where the file should be is no skin either.
    QFile::remove(path(QStringLiteral("program/x/o.cjs")));
    // A directory bearing the skin file's name cannot be read as a file, so ApplySkin returns
    // false again.
    QDir().mkpath(path(QStringLiteral("program/x/o.cjs")));
    EXPECT_FALSE(Main::ApplySkin(form, programFolder()));
    // A complete rule is accepted, so the refusals above came from the text and the paths, not
    // from a checker that rejects everything.
    EXPECT_TRUE(Main::IsValidStyleSheet(QStringLiteral("QLabel { font-weight: bold; }")));
}

// The pointer follows the control last entered: Next and Test give the hand (Custom), while the
// text box, the frame, Help and the window itself give the arrow.
TEST_F(ChromeTest, TheLoginWindowShowsTheHandOverNextAndTestButNotHelp) {
    Form1 form(dialogs, shell, programFolder());
    hover(form.Text1);
    EXPECT_EQ(form.MousePointer(), VbWindow::Default);
    hover(form.PushButton3);
    EXPECT_EQ(form.MousePointer(), VbWindow::Custom);
    hover(form.Frame1);
    EXPECT_EQ(form.MousePointer(), VbWindow::Default);
    hover(form.PushButton2);
    EXPECT_EQ(form.MousePointer(), VbWindow::Custom);
    hover(form.PushButton5);  // "Help" shows the arrow
    EXPECT_EQ(form.MousePointer(), VbWindow::Default);
    hover(form.PushButton2);
    // PushButton2 was entered just before, so the hand still showing proves that entering Check6
    // changed nothing.
    hover(form.Check6);  // no handler: the hand stays
    EXPECT_EQ(form.MousePointer(), VbWindow::Custom);
    hover(&form);
    EXPECT_EQ(form.MousePointer(), VbWindow::Default);
}

// While either window shows the hourglass, entering any of its controls or the window itself must
// leave the hourglass in place.
TEST_F(ChromeTest, NoMouseMovementReplacesTheBusyPointer) {
    Form1 form(dialogs, shell, programFolder());
    Form2& form2 = form.form2();
    for (VbWindow* window : std::initializer_list<VbWindow*>{&form, &form2}) {
        window->setMousePointer(VbWindow::Hourglass);
        for (QWidget* control : window->findChildren<QWidget*>()) hover(control);
        hover(window);
        EXPECT_EQ(window->MousePointer(), VbWindow::Hourglass) << window->objectName().toStdString();
        window->setMousePointer(VbWindow::Default);
    }
    // Once both windows are back to Default, no application-wide override cursor may be left
    // behind.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ChromeTest, TheTransferWindowKeepsTheHandOverTheTwoLabelsWithoutHandlers) {
    Form1 form(dialogs, shell, programFolder());
    Form2& form2 = form.form2();
    // Text1 is entered before each button, so each result follows a change of control and shows
    // that button's own rule.
    for (QPushButton* button : form2.findChildren<QPushButton*>()) {
        hover(form2.Text1);
        hover(button);
        EXPECT_EQ(form2.MousePointer(), VbWindow::Custom) << button->objectName().toStdString();
    }
    // These two labels and the progress bar are entered after a button has set the hand, and must
    // all leave it as it is.
    hover(form2.Label3);
    hover(form2.Label4);
    hover(form2.ProgressBar1);
    EXPECT_EQ(form2.MousePointer(), VbWindow::Custom);
    // PushButton1 is entered before each of these, so the hand is on and a switch to the arrow is
    // visible.
    for (QWidget* arrow : std::initializer_list<QWidget*>{form2.List1, form2.ListView1, form2.Label8,
                                                          form2.Frame2, &form2}) {
        hover(form2.PushButton1);
        hover(arrow);
        EXPECT_EQ(form2.MousePointer(), VbWindow::Default) << arrow->objectName().toStdString();
    }
}

TEST_F(ChromeTest, TheHandCursorFileBesideTheProgramIsLoadedForBothWindows) {
    QDir().mkpath(programFolder());
    // The real cursor file is copied from the source tree; Form_Load of the login window then
    // gives both windows their mouse icon.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVALE_SOURCE_DIR "/resources/beside/HAND-M.CUR"),
                            path(QStringLiteral("program/HAND-M.CUR"))));
    Form1 form(dialogs, shell, programFolder());
    form.Form_Load();
    EXPECT_TRUE(form.hasMouseIcon());
    EXPECT_TRUE(form.form2().hasMouseIcon());
    form.setMousePointer(VbWindow::Custom);
    EXPECT_EQ(form.cursor().shape(), Qt::BitmapCursor);
    // The hot spot comes from the file's own data, so this checks that the loaded file is in use.
    EXPECT_EQ(form.cursor().hotSpot(), QPoint(5, 0));
    // Without the file: the arrow stands in for the hand.
    Form1 plain(dialogs, shell, path(QStringLiteral("elsewhere")));
    plain.Form_Load();
    EXPECT_FALSE(plain.hasMouseIcon());
    plain.setMousePointer(VbWindow::Custom);
    EXPECT_EQ(plain.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ChromeTest, ABrokenCursorFileIsReportedByTheTransferWindowAndSetUpGoesOn) {
    // A file with the cursor's name but no cursor data in it.
    writeFile(QStringLiteral("program/HAND-M.CUR"), "not a cursor");
    Form1 form(dialogs, shell, programFolder());
    form.Form_Load();  // the login window leaves it out quietly
    EXPECT_TRUE(dialogs.shown.empty());
    // The error box appears only once form2() is called, after the login window has loaded.
    Form2& form2 = form.form2();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    // The box names the handler and the step where the error was trapped.
    EXPECT_TRUE(dialogs.shown[0].text.contains(QStringLiteral("in Vantrel.Form2.Form_Load at line 108")));
    // The title and the list's column being set show that the set-up steps after the trapped one
    // still ran.
    EXPECT_EQ(form2.windowTitle(), QStringLiteral("Quorvale"));  // later steps ran
    EXPECT_EQ(form2.ListView1->columnCount(), 1);
}

// The same fixture under its own name, for the splash window.
class SplashTest : public ChromeTest {};

TEST_F(SplashTest, AFirstStartShowsTheFirstPictureWithTheBandAndTheFrame) {
    writePicture(QStringLiteral("program/Splash/a.png"), 300, 200);
    Splash splash(programFolder());
    bool shownDuringPause = false;
    // The timer fires inside SplashShow's pause, the only time the splash is visible.
    QTimer::singleShot(10, &splash, [&] { shownDuringPause = splash.isVisible(); });
    // SplashShow keeps the window up for the given seconds, then hides it and returns true.
    EXPECT_TRUE(splash.SplashShow(0.05));
    EXPECT_TRUE(shownDuringPause);
    EXPECT_FALSE(splash.isVisible());  // hidden again when it returns
    EXPECT_EQ(splash.size(), QSize(300, 220));  // 300 twips taller than the picture
    EXPECT_EQ(splash.windowTitle(), QStringLiteral("Quorvale"));
    EXPECT_EQ(splash.Check1->text(), QStringLiteral("Hide this at next startup"));
    EXPECT_EQ(splash.Check1->x(), 8);
    // 20 twips above the lower edge; being 375 twips tall it reaches a little
    // into the picture above the 300-twip band.
    EXPECT_EQ(splash.Check1->y(), 220 - 25 - 1);
    // Together the four lines draw a one-pixel border round the whole window, band included.
    EXPECT_EQ(splash.Line1->geometry(), QRect(0, 0, 1, 220));
    EXPECT_EQ(splash.Line2->geometry(), QRect(0, 0, 300, 1));
    EXPECT_EQ(splash.Line3->geometry(), QRect(299, 0, 1, 220));
    EXPECT_EQ(splash.Line4->geometry(), QRect(0, 219, 300, 1));
}

TEST_F(SplashTest, NotShownWhenTurnedOffOrWithoutAUsablePicture) {
    Splash noFolder(programFolder());
    // SplashShow returns false with no Splash folder, with only a subfolder and a hidden file, and
    // with a file that is no picture.
    EXPECT_FALSE(noFolder.SplashShow(0.01));
    QDir().mkpath(path(QStringLiteral("program/Splash/sub")));
    writeFile(QStringLiteral("program/Splash/.hidden.png"), "x");
    Splash emptyFolder(programFolder());
    EXPECT_FALSE(emptyFolder.SplashShow(0.01));  // only a folder and a hidden file

    writeFile(QStringLiteral("program/Splash/notes.txt"), "not a picture");
    Splash notAPicture(programFolder());
    EXPECT_FALSE(notAPicture.SplashShow(0.01));
    QFile::remove(path(QStringLiteral("program/Splash/notes.txt")));

    writePicture(QStringLiteral("program/Splash/a.png"), 40, 30);
    // Any stored value other than "0" turns the splash off, including "-1" and a word.
    for (const char* stored : {"1", "-1", "yes"}) {
        Settings::SaveSetting(setting::ShowAgain, QString::fromUtf8(stored));
        Splash splash(programFolder());
        EXPECT_FALSE(splash.SplashShow(0.01)) << stored;
    }
    // Only "0" brings the splash back.
    Settings::SaveSetting(setting::ShowAgain, QStringLiteral("0"));
    Splash again(programFolder());
    EXPECT_TRUE(again.SplashShow(0.01));
}

TEST_F(SplashTest, TickingTheBoxStoresItAtOnceWhileTheSplashIsUp) {
    writePicture(QStringLiteral("program/Splash/a.png"), 60, 40);
    Splash splash(programFolder());
    QString storedDuringPause;
    QTimer::singleShot(10, &splash, [&] {
        // The click lands near the box's left edge, on its indicator, at half its height, while
        // the splash is still up.
        QTest::mouseClick(splash.Check1, Qt::LeftButton, {}, QPoint(6, splash.Check1->height() / 2));
        storedDuringPause = Settings::GetSetting(setting::ShowAgain);
    });
    EXPECT_TRUE(splash.SplashShow(0.1));
    // The tick is stored at once, not when the splash closes.
    EXPECT_EQ(storedDuringPause, QStringLiteral("1"));
    Splash next(programFolder());
    EXPECT_FALSE(next.SplashShow(0.01));
    // Unticking writes "0" straight back as well.
    splash.Check1->setChecked(false);
    EXPECT_EQ(Settings::GetSetting(setting::ShowAgain), QStringLiteral("0"));
}

// Pause has to keep the event loop running, so timers fire, while waiting without spinning.
TEST(PauseTest, KeepsEventsFlowingWithoutBurningAProcessor) {
    int fired = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
    timer.start(10);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    Splash::Pause(0.3);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    // User and system processor time used during the pause, in seconds.
    const double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                       (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
                       (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                       (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
    // This allows 10 ms under the 0.3 s asked for, to absorb timer coarseness.
    EXPECT_GE(wall, 0.29);
    // A 10 ms timer over 0.3 s could fire about 30 times; 10 leaves room for a slow machine.
    EXPECT_GE(fired, 10);           // the timer kept firing during the pause
    EXPECT_LT(cpu, 0.5 * wall);     // a busy loop would use the whole wait
}

}  // namespace
