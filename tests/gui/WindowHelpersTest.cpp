#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <random>
#include <stdexcept>
#include <utility>

#include "fixtures/RecordingShell.h"
#include "gui/HandlerNames.h"
#include "gui/OffThread.h"
#include "gui/ProgressBarProgress.h"
#include "gui/WindowHelpers.h"

namespace {

QColor background(QWidget* widget) { return widget->palette().color(widget->backgroundRole()); }

TEST(WindowHelpersTest, CenterFormCentresTheOuterFrameOnThePrimaryScreenEvenWhenLarger) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // An odd size, and one larger than the screen: that one is centred too,
    // its edges off the screen, not pushed back onto it.
    for (const QSize size : {QSize(300, 201), screen.size() + QSize(200, 101)}) {
        QWidget window;
        window.resize(size);
        gui::centerWindow(window);
        const QRect frame = window.frameGeometry();
        EXPECT_LE(std::abs(frame.left() - screen.left() - (screen.right() - frame.right())), 1)
            << size.width();
        EXPECT_LE(std::abs(frame.top() - screen.top() - (screen.bottom() - frame.bottom())), 1)
            << size.height();
    }
}

TEST(WindowHelpersTest, SystemColoursRepaintOnlyTheDesignedWhiteKinds) {
    QWidget window;
    auto* frame = new QGroupBox(&window);
    auto* label = new QLabel(frame);
    auto* check = new QCheckBox(&window);
    auto* option = new QRadioButton(&window);
    auto* text = new QLineEdit(&window);
    auto* list = new QListWidget(&window);
    auto* button = new QPushButton(&window);
    gui::applyDesignedWhite(window);
    for (QWidget* w : std::initializer_list<QWidget*>{&window, frame, label, check, option})
        EXPECT_EQ(background(w), QColor(Qt::white)) << w->metaObject()->className();

    const QColor textBefore = background(text);
    const QColor listBefore = list->palette().color(QPalette::Base);
    const QColor buttonBefore = background(button);
    gui::applySystemColors(window);
    const QColor face = QApplication::palette().color(QPalette::Button);
    ASSERT_NE(face, QColor(Qt::white));
    for (QWidget* w : std::initializer_list<QWidget*>{&window, frame, label, check, option})
        EXPECT_EQ(background(w), face) << w->metaObject()->className();
    EXPECT_EQ(background(text), textBefore);
    EXPECT_EQ(list->palette().color(QPalette::Base), listBefore);
    EXPECT_EQ(background(button), buttonBefore);
}

TEST(HomePageTest, OpensOnlyWhenTheDrawGivesSeven) {
    RecordingShell shell;
    EXPECT_FALSE(gui::showHomePageAtRandom(shell, [] { return 0.0599; }));  // n = 6
    EXPECT_TRUE(gui::showHomePageAtRandom(shell, [] { return 0.06; }));     // n = 7
    EXPECT_TRUE(gui::showHomePageAtRandom(shell, [] { return 0.0699; }));   // n = 7
    EXPECT_FALSE(gui::showHomePageAtRandom(shell, [] { return 0.07; }));    // n = 8
    EXPECT_FALSE(gui::showHomePageAtRandom(shell, [] { return 0.999; }));   // n = 100
    ASSERT_EQ(shell.opened.size(), 2);
    EXPECT_EQ(shell.opened[0], QStringLiteral("https://quorvale.example/"));
}

TEST(HomePageTest, OpensAboutOnceInAHundredStarts) {
    RecordingShell shell;
    std::mt19937 generator(12345);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    int opened = 0;
    for (int start = 0; start < 20000; ++start)
        opened += gui::showHomePageAtRandom(shell, [&] { return uniform(generator); });
    EXPECT_GT(opened, 140);
    EXPECT_LT(opened, 260);
    // The default draw is usable too (and does not open a real browser here).
    gui::showHomePageAtRandom(shell);
}

TEST(OffThreadTest, WorkRunsOnAWorkerThatTheNextRunReusesAndItsErrorComesBackHere) {
    // The kernel's thread ids: a new thread never takes a recent one's.
    pid_t first = 0;
    pid_t second = 0;
    gui::runOffThread([&first] { first = ::gettid(); });
    gui::runOffThread([&second] { second = ::gettid(); });
    EXPECT_NE(first, ::gettid());
    // An upload of many files starts no thread for each.
    EXPECT_EQ(first, second);
    EXPECT_THROW(gui::runOffThread([] { throw std::invalid_argument("bad"); }),
                 std::invalid_argument);
    // A worker is stopped through its run, never cancelled; saying so (of
    // the asynchronous kind) spares its system calls glibc's bookkeeping.
    int state = -1;
    int type = -1;
    gui::runOffThread([&] {
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &state);
        pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &type);
    });
    EXPECT_EQ(state, PTHREAD_CANCEL_DISABLE);
    EXPECT_EQ(type, PTHREAD_CANCEL_ASYNCHRONOUS);
}

TEST(ProgressBarTextTest, CountsRowsOrFilesWithALargeFilesBytesAndTheTimeLeft) {
    const QLocale before;
    QLocale::setDefault(QLocale::c());  // numbers as English writes them
    using std::chrono::seconds;
    const auto start = std::chrono::steady_clock::time_point{};
    auto now = start;
    const gui::ProgressBarProgress::Clock clock = [&now] { return now; };
    QProgressBar bar;
    constexpr qint64 MiB = 1024 * 1024;

    // A download: rows; the time left only after the first seconds.
    // Made before the name question, which is no part of the run: the run
    // starts with the first range.
    now = start - seconds(30);
    gui::ProgressBarProgress rows(&bar, {}, clock);
    now = start;
    rows.setMaximum(2192);
    struct Step {
        int at;  // seconds into the run
        double value;
        const char* text;
    } download[] = {
        {1, 137, "137 of 2,192"},
        {4, 1096, "1,096 of 2,192 \u00b7 about 5 s left"},
        {60, 1096, "1,096 of 2,192 \u00b7 about 1 min left"},
        {600, 274, "274 of 2,192 \u00b7 about 1 h 10 min left"},
        {3000, 274, "274 of 2,192 \u00b7 about 5 h 50 min left"},
        {3000, 2192, "2,192 of 2,192"},
        {3000, 0, ""},  // the run is over: the bar is blank
    };
    for (const Step& step : download) {
        now = start + seconds(step.at);
        rows.setValue(step.value);
        EXPECT_EQ(bar.text(), QString::fromUtf8(step.text)) << step.at;
        EXPECT_EQ(bar.value(), static_cast<int>(step.value));
    }

    // An upload: files, and a large file's bytes; the time left from the
    // bytes of the whole run.
    now = start;
    gui::ProgressBarProgress files(&bar, {}, clock);
    files.startFile(3, 1000, 40 * MiB, 10 * MiB, 100 * MiB);
    files.setMaximum(4096);
    now = start + seconds(10);
    files.setValue(1024);
    EXPECT_EQ(bar.text(), QStringLiteral("3 of 1,000 \u00b7 10.0 MiB of 40.0 MiB \u00b7 about 40 s "
                                         "left"));
    files.startFile(4, 1000, MiB - 1, 50 * MiB, 100 * MiB);  // small: no bytes
    files.setMaximum(103);
    files.setValue(103);
    EXPECT_EQ(bar.text(), QStringLiteral("4 of 1,000 \u00b7 about 10 s left"));
    QLocale::setDefault(before);
}

TEST(HandlerNamesTest, AreTheElevenNamesTheReportShows) {
    using namespace gui::handler;
    const std::pair<const char*, const char*> names[] = {
        {kNext, "in Vantrel11/7/2013.Form1.PushButton2_Click "},
        {kHelp, "in Vantrel11/7/2013.Form1.PushButton5_Click "},
        {kTransferWindowLoad, "in Vantrel.Form2.Form_Load "},
        {kDownload, "in Vantrel11/7/2013.Form2.PushButton1_Click "},
        {kBrowseFolder, "in Vantrel11/7/2013.Form2.PushButton2_Click "},
        {kPrefixHelp, "in Vantrel11/7/2013.Form2.PushButton5_Click "},
        {kExtensionHelp, "in Vantrel11/7/2013.Form2.PushButton8_Click "},
        {kAddFiles, "in Vantrel11/7/2013.Form2.PushButton3_Click "},
        {kAddFolder, "in Vantrel11/7/2013.Form2.PushButton4_Click "},
        {kUpload, "in Vantrel11/7/2013.Form2.PushButton7_Click "},
        {kSwitchDatabase, "in Vantrel11/7/2013.Form2.PushButton6_Click "},
    };
    for (const auto& [name, shown] : names) EXPECT_STREQ(name, shown);
}

}  // namespace
