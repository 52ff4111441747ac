// The skin, the pointer rules and the splash window, offscreen, with real
// files in a temporary program folder.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QAbstractScrollArea>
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

#include "core/platform/Settings.h"
#include "fixtures/RecordingShell.h"
#include "fixtures/ScriptedDialogs.h"
#include "fixtures/TestEnvironment.h"
#include "fixtures/TransferControls.h"
#include "fixtures/WindowControls.h"
#include "gui/Chrome.h"
#include "gui/LoginWindow.h"
#include "gui/SplashWindow.h"
#include "gui/TransferWindow.h"

namespace {

// The mouse entering a control, told to the control alone (a list's
// viewport is told as well, as Qt does).
void hover(QWidget* control) {
    // Local, scene and global positions are the same point near the control's top-left corner.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(control, &enter);
    // The list's visible area is its own viewport widget, so hovering a list must reach that child
    // too.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(control))
        QCoreApplication::sendEvent(area->viewport(), &enter);
}

// Reads the colour of the role the widget fills its background with, which is what a skin changes.
QColor background(QWidget* widget) { return widget->palette().color(widget->backgroundRole()); }

// Gives each test recording dialogs and shell, a program folder inside the temporary folder, and a
// helper that writes a solid PNG of the given size.
class ChromeTest : public TempFolderTest {
protected:
    ScriptedDialogs dialogs;
    RecordingShell shell;
    QString programFolder() { return path(QStringLiteral("program")); }
    void writePicture(const QString& relative, int width, int height) {
        // QImage::save does not create folders, so the picture's parent folder is made first.
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(path(relative), "PNG"));
    }
};

// With no x/o.cjs under the program folder, applySkin returns false and the designed white stays
// on the form and on the controls listed.
TEST_F(ChromeTest, WithoutASkinFileTheLoginWindowStaysWhite) {
    gui::LoginWindow form(dialogs, shell, programFolder());
    const LoginControls ui(form);
    EXPECT_FALSE(gui::applySkin(form, programFolder()));
    for (QWidget* w : std::initializer_list<QWidget*>{&form, ui.loginFrame, ui.serverLabel,
                                                      ui.localConnectionCheck})
        EXPECT_EQ(background(w), QColor(Qt::white)) << w->objectName().toStdString();
    // As drawn: the frame's inside is pure white too, not a shade of the style's.
    const QImage frame = ui.loginFrame->grab().toImage();
    const QPoint inside(ui.loginFrame->width() - 12, 160);  // right of the check box
    // name() gives "#rrggbb", so only an exact pure white passes, not a near-white shade.
    EXPECT_EQ(frame.pixelColor(inside).name(), QStringLiteral("#ffffff"));
    // A second point, near the frame's bottom middle.
    EXPECT_EQ(frame.pixelColor(ui.loginFrame->width() / 2, ui.loginFrame->height() - 6).name(),
              QStringLiteral("#ffffff"));
}

// With a skin file present, its text becomes the form's style sheet and the form takes the
// application palette's button face colour.
TEST_F(ChromeTest, ASkinFileRecoloursAndStylesTheLoginWindow) {
    writeFile(QStringLiteral("program/x/o.cjs"), "QPushButton { color: rgb(1, 2, 3); }");
    gui::LoginWindow form(dialogs, shell, programFolder());
    const LoginControls ui(form);
    EXPECT_TRUE(gui::applySkin(form, programFolder()));
    const QColor face = QApplication::palette().color(QPalette::Button);
    for (QWidget* w : std::initializer_list<QWidget*>{&form, ui.loginFrame, ui.serverLabel,
                                                      ui.localConnectionCheck})
        EXPECT_EQ(background(w), face) << w->objectName().toStdString();
    EXPECT_TRUE(form.styleSheet().contains(QStringLiteral("rgb(1, 2, 3)")));
    EXPECT_TRUE(ui.loginFrame->styleSheet().isEmpty());  // the skin alone styles the frame
    // Polishing applies the form's style sheet to the button now, so its palette shows the rule's
    // colour without the button being shown.
    ui.nextButton->ensurePolished();
    EXPECT_EQ(ui.nextButton->palette().color(QPalette::ButtonText), QColor(1, 2, 3));
}

// A rule cut off after "color:" does not parse, so nothing of the skin is applied, neither the
// colour nor the style sheet.
TEST_F(ChromeTest, ASkinThatCannotBeParsedOrReadLeavesTheWindowAsDesigned) {
    writeFile(QStringLiteral("program/x/o.cjs"), "QPushButton { color: ");
    gui::LoginWindow form(dialogs, shell, programFolder());
    EXPECT_FALSE(gui::applySkin(form, programFolder()));
    EXPECT_EQ(background(&form), QColor(Qt::white));
    EXPECT_TRUE(form.styleSheet().isEmpty());
    // A folder that cannot be looked into is no skin, and no crash.
    QFile::remove(path(QStringLiteral("program/x/o.cjs")));
    QDir(path(QStringLiteral("program/x"))).removeRecursively();
    // The link "x" inside program points at its own name, so following it never reaches a real
    // folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("x"), path(QStringLiteral("program/x"))));  // a loop
    EXPECT_FALSE(gui::applySkin(form, programFolder()));
    QFile::remove(path(QStringLiteral("program/x")));
    // A folder where the file should be is no skin either.
    QFile::remove(path(QStringLiteral("program/x/o.cjs")));
    // A folder now has the skin file's name, so the path exists but cannot be read as a file.
    QDir().mkpath(path(QStringLiteral("program/x/o.cjs")));
    EXPECT_FALSE(gui::applySkin(form, programFolder()));
    // A well-formed rule is accepted, so the refusals above come from the bad text and paths, not
    // from the check refusing everything.
    EXPECT_TRUE(gui::isValidStyleSheet(QStringLiteral("QLabel { font-weight: bold; }")));
}

// A button with a handler sets the hand; an edit, the frame, the Help button and the window itself
// set the arrow; a check box or label without a handler leaves the pointer as it was.
TEST_F(ChromeTest, TheLoginWindowShowsTheHandOverNextAndTestButNotHelp) {
    // Real mouse movements, which Qt also hands to the frame under a control.
    gui::LoginWindow form(dialogs, shell, programFolder());
    const LoginControls ui(form);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const auto moveTo = [](QWidget* control, QPoint at = QPoint(3, 3)) {
        QTest::mouseMove(control, at);
    };
    moveTo(ui.serverEdit);
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
    moveTo(ui.testConnectionButton);
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Custom);
    moveTo(ui.loginFrame, QPoint(ui.loginFrame->width() - 4, 160));
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
    moveTo(ui.nextButton);
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Custom);
    moveTo(ui.helpButton);  // "Help" shows the arrow
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
    // From here on the hand is set, and the next three moves must leave it as it is.
    moveTo(ui.nextButton);
    moveTo(ui.localConnectionCheck);  // no handler: the hand stays
    moveTo(ui.localConnectionCheck, QPoint(40, 8));
    moveTo(ui.serverLabel);
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Custom);
    // Reaching the window's own surface is what brings the arrow back.
    moveTo(&form, QPoint(2, 2));
    EXPECT_EQ(form.mousePointer(), gui::DesignedWindow::Default);
}

// While a window shows the hourglass, hovering any of its controls or the window itself must not
// change it, and the wait cursor stays on that window alone.
TEST_F(ChromeTest, TheBusyPointerCoversItsOwnWindowOnlyAndNoMouseMovementReplacesIt) {
    gui::LoginWindow form(dialogs, shell, programFolder());
    const LoginControls ui(form);
    gui::TransferWindow& transferWindow = form.transferWindow();
    for (gui::DesignedWindow* window :
         std::initializer_list<gui::DesignedWindow*>{&form, &transferWindow}) {
        window->setMousePointer(gui::DesignedWindow::Hourglass);
        // Every child is hovered, including ones that would otherwise set the hand or the arrow.
        for (QWidget* control : window->findChildren<QWidget*>()) hover(control);
        hover(window);
        EXPECT_EQ(window->mousePointer(), gui::DesignedWindow::Hourglass)
            << window->objectName().toStdString();
        window->setMousePointer(gui::DesignedWindow::Default);
    }

    form.setMousePointer(gui::DesignedWindow::Hourglass);
    EXPECT_EQ(form.cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(ui.serverEdit->cursor().shape(), Qt::WaitCursor);  // the I-beam gives way
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);          // not over every window
    EXPECT_EQ(transferWindow.cursor().shape(), Qt::ArrowCursor);
    // Setting the hourglass twice does not stack: a single Default restores the arrow and the
    // edit's I-beam.
    form.setMousePointer(gui::DesignedWindow::Hourglass);  // twice, then back once
    form.setMousePointer(gui::DesignedWindow::Default);
    EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(ui.serverEdit->cursor().shape(), Qt::IBeamCursor);
}

// Every button sets the hand, two labels and the progress bar keep it, and the listed controls and
// the window itself set the arrow.
TEST_F(ChromeTest, TheTransferWindowKeepsTheHandOverTheTwoLabelsWithoutHandlers) {
    gui::LoginWindow form(dialogs, shell, programFolder());
    gui::TransferWindow& transferWindow = form.transferWindow();
    for (QPushButton* button : transferWindow.findChildren<QPushButton*>()) {
        // The folder edit is hovered before each button, so each button's result follows a move
        // from another control.
        hover(downloadOf(transferWindow).folderEdit);
        hover(button);
        EXPECT_EQ(transferWindow.mousePointer(), gui::DesignedWindow::Custom)
            << button->objectName().toStdString();
    }
    hover(downloadOf(transferWindow).sourceLabel);
    hover(uploadOf(transferWindow).targetLabel);
    // The last button set the hand; these three moves must leave it in place.
    hover(progressBarOf(transferWindow));
    EXPECT_EQ(transferWindow.mousePointer(), gui::DesignedWindow::Custom);
    for (QWidget* arrow : std::initializer_list<QWidget*>{
             downloadOf(transferWindow).tableList, uploadOf(transferWindow).fileList,
             downloadOf(transferWindow).folderLabel, uploadOf(transferWindow).panel,
             &transferWindow}) {
        // The download button puts the hand back first, so each control in the list has to set the
        // arrow itself.
        hover(downloadOf(transferWindow).downloadButton);
        hover(arrow);
        EXPECT_EQ(transferWindow.mousePointer(), gui::DesignedWindow::Default)
            << arrow->objectName().toStdString();
    }
}

TEST_F(ChromeTest, TheHandCursorFileBesideTheProgramIsLoadedForBothWindows) {
    QDir().mkpath(programFolder());
    // The real cursor file from the source tree is copied beside the program.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVALE_SOURCE_DIR "/resources/beside/HAND-M.CUR"),
                            path(QStringLiteral("program/HAND-M.CUR"))));
    gui::LoginWindow form(dialogs, shell, programFolder());
    // load reads the file for the login window and also for its transfer window.
    form.load();
    EXPECT_TRUE(form.hasMouseIcon());
    EXPECT_TRUE(form.transferWindow().hasMouseIcon());
    form.setMousePointer(gui::DesignedWindow::Custom);
    EXPECT_EQ(form.cursor().shape(), Qt::BitmapCursor);
    // The bitmap cursor's hot spot, at x 5 on the top row, comes from the file itself.
    EXPECT_EQ(form.cursor().hotSpot(), QPoint(5, 0));
    // Without the file: the arrow stands in for the hand.
    gui::LoginWindow plain(dialogs, shell, path(QStringLiteral("elsewhere")));
    plain.load();
    EXPECT_FALSE(plain.hasMouseIcon());
    plain.setMousePointer(gui::DesignedWindow::Custom);
    EXPECT_EQ(plain.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ChromeTest, ABrokenCursorFileIsReportedByTheTransferWindowAndSetUpGoesOn) {
    writeFile(QStringLiteral("program/HAND-M.CUR"), "not a cursor");
    gui::LoginWindow form(dialogs, shell, programFolder());
    // At this point the login window has loaded; the transfer window is made only on the first
    // call of transferWindow().
    form.load();  // the login window leaves it out quietly
    EXPECT_TRUE(dialogs.shown.empty());
    gui::TransferWindow& transferWindow = form.transferWindow();
    // The report comes from creating the transfer window, and exactly one dialog is shown.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(
        dialogs.shown[0].text.contains(QStringLiteral("in Vantrel.Form2.Form_Load at line 108")));
    // The title and the single file column are set after the cursor step, so set-up went on after
    // the report.
    EXPECT_EQ(transferWindow.windowTitle(), QStringLiteral("Quorvale"));  // later steps ran
    EXPECT_EQ(uploadOf(transferWindow).fileList->columnCount(), 1);
}

// Same fixture, under its own name for the splash window tests.
class SplashTest : public ChromeTest {};

TEST_F(SplashTest, AFirstStartShowsTheFirstPictureWithTheBandAndTheFrame) {
    writePicture(QStringLiteral("program/Splash/a.png"), 300, 200);
    gui::SplashWindow splash(programFolder());
    bool shownDuringPause = false;
    // Fires 10 ms into the 50 ms pause; it can run only because the pause keeps handling events.
    QTimer::singleShot(10, &splash, [&] { shownDuringPause = splash.isVisible(); });
    EXPECT_TRUE(splash.showIfDue(0.05));
    EXPECT_TRUE(shownDuringPause);
    EXPECT_FALSE(splash.isVisible());           // hidden again when it returns
    // The window is the picture's 200 pixels plus a band of 20 pixels.
    EXPECT_EQ(splash.size(), QSize(300, 220));  // 300 twips taller than the picture
    EXPECT_EQ(splash.windowTitle(), QStringLiteral("Quorvale"));
    const SplashControls ui(splash);
    EXPECT_EQ(ui.pictureLabel->pixmap().size(), QSize(300, 200));
    // The box in the band under the picture, at its left, inside the frame.
    EXPECT_EQ(ui.hideCheck->text(), QStringLiteral("Hide this at next startup"));
    // The box's bottom lies in the band, below the picture and above the bottom edge line.
    EXPECT_GT(ui.hideCheck->geometry().bottom(), 200);
    EXPECT_LT(ui.hideCheck->geometry().bottom(), splash.height() - 1);
    EXPECT_GT(ui.hideCheck->x(), 0);
    EXPECT_LT(ui.hideCheck->x(), 20);
    // A one-pixel line along each side, drawn over the picture.
    const QRect whole = splash.rect();
    // Each edge is one pixel wide along the full side; topRight and bottomLeft already lie on the
    // last column and the last row.
    EXPECT_EQ(ui.leftEdge->geometry(), QRect(whole.topLeft(), QSize(1, whole.height())));
    EXPECT_EQ(ui.topEdge->geometry(), QRect(whole.topLeft(), QSize(whole.width(), 1)));
    EXPECT_EQ(ui.rightEdge->geometry(), QRect(whole.topRight(), QSize(1, whole.height())));
    EXPECT_EQ(ui.bottomEdge->geometry(), QRect(whole.bottomLeft(), QSize(whole.width(), 1)));
}

TEST_F(SplashTest, NotShownWhenTurnedOffOrWithoutAUsablePicture) {
    gui::SplashWindow noFolder(programFolder());
    // With no Splash folder at all, nothing is shown.
    EXPECT_FALSE(noFolder.showIfDue(0.01));
    QDir().mkpath(path(QStringLiteral("program/Splash/sub")));
    writeFile(QStringLiteral("program/Splash/.hidden.png"), "x");
    gui::SplashWindow emptyFolder(programFolder());
    // A subfolder and a hidden file do not count as pictures.
    EXPECT_FALSE(emptyFolder.showIfDue(0.01));  // only a folder and a hidden file

    writeFile(QStringLiteral("program/Splash/notes.txt"), "not a picture");
    gui::SplashWindow notAPicture(programFolder());
    EXPECT_FALSE(notAPicture.showIfDue(0.01));
    QFile::remove(path(QStringLiteral("program/Splash/notes.txt")));

    writePicture(QStringLiteral("program/Splash/a.png"), 40, 30);
    // Each of these three stored values keeps the splash away; of the values tried, only "0" lets
    // it show.
    for (const char* stored : {"1", "-1", "yes"}) {
        platform::saveSetting(platform::setting::ShowAgain, QString::fromUtf8(stored));
        gui::SplashWindow splash(programFolder());
        EXPECT_FALSE(splash.showIfDue(0.01)) << stored;
    }
    platform::saveSetting(platform::setting::ShowAgain, QStringLiteral("0"));
    gui::SplashWindow again(programFolder());
    EXPECT_TRUE(again.showIfDue(0.01));
}

// Ticking the box during the pause stores "1" before the splash returns, the next splash stays
// hidden, and unticking stores "0" at once.
TEST_F(SplashTest, TickingTheBoxStoresItAtOnceWhileTheSplashIsUp) {
    writePicture(QStringLiteral("program/Splash/a.png"), 60, 40);
    gui::SplashWindow splash(programFolder());
    QString storedDuringPause;
    QCheckBox* hideCheck = SplashControls(splash).hideCheck;
    QTimer::singleShot(10, &splash, [&] {
        // Clicks at x 6, halfway down the box, to land on its indicator rather than on the label
        // text.
        QTest::mouseClick(hideCheck, Qt::LeftButton, {}, QPoint(6, hideCheck->height() / 2));
        storedDuringPause = platform::getSetting(platform::setting::ShowAgain);
    });
    EXPECT_TRUE(splash.showIfDue(0.1));
    EXPECT_EQ(storedDuringPause, QStringLiteral("1"));
    gui::SplashWindow next(programFolder());
    EXPECT_FALSE(next.showIfDue(0.01));
    // The splash still exists, so its box can be unticked after showIfDue has returned.
    hideCheck->setChecked(false);
    EXPECT_EQ(platform::getSetting(platform::setting::ShowAgain), QStringLiteral("0"));
}

// A 10 ms timer over a 0.3 s pause would fire about 30 times; at least 10 firings show the events
// ran, and low CPU time shows the wait slept.
TEST(PauseTest, KeepsEventsFlowingWithoutBurningAProcessor) {
    int fired = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
    timer.start(10);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    gui::SplashWindow::pause(0.3);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    // User plus system time used in seconds; a negative microsecond difference is offset by the
    // seconds term, so the sum stays right.
    const double cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) +
                       (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
                       (after.ru_stime.tv_sec - before.ru_stime.tv_sec) +
                       (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
    EXPECT_GE(wall, 0.29);
    EXPECT_GE(fired, 10);        // the timer kept firing during the pause
    EXPECT_LT(cpu, 0.5 * wall);  // a busy loop would use the whole wait
}

}  // namespace
