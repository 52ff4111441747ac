/*
 * Checks ErrorTrap, which runs numbered steps, catches what they throw and reports each failure as
 * a warning box through the scripted Dialogs. message() joins the error text, the place string and
 * the step number into the report text; step() and test() run a callable under a number and go on
 * after a failure. The scripted dialogs record every box, so the tests compare its flags, title
 * and text and count how many boxes came up.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "core/odbc/OdbcError.h"
#include "fixtures/ScriptedDialogs.h"
#include "gui/ErrorTrap.h"
#include "gui/HandlerNames.h"

namespace {

// The place string ends in a space and the report adds "at line N" straight after it, so that
// trailing space is the only separator between them.
TEST(ErrorTrapTest, BuildsTheReportByteForByte) {
    EXPECT_EQ(gui::ErrorTrap::message(QStringLiteral("Disk full"),
                                      "in Vantrel11/7/2013.Form2.PushButton6_Click ", 100),
              QStringLiteral("Disk full\r\nin Vantrel11/7/2013.Form2.PushButton6_Click at line "
                             "100\r\rPlease email screenshot of this message to "
                             "support@quorvale.example"));
}

TEST(ErrorTrapTest, ShowsTheReportAsAWarningTitledApplicationError) {
    ScriptedDialogs dialogs;
    gui::ErrorTrap trap(dialogs, "in Vantrel.Form2.Form_Load ");
    // A standard exception's what() text opens the report.
    trap.step(112, [] { throw std::invalid_argument("No desktop folder is known for this user"); });
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].flags, gui::Dialogs::Exclamation);
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Application Error"));
    EXPECT_EQ(
        dialogs.shown[0].text,
        QStringLiteral("No desktop folder is known for this user\r\nin Vantrel.Form2.Form_Load at "
                       "line 112\r\rPlease email screenshot of this message to "
                       "support@quorvale.example"));
}

// step() returns false when the callable throws and true when it does not; a throw at step 100
// does not stop step 102 from running.
TEST(ErrorTrapTest, GoesOnWithTheNextStepAndReportsEachFailure) {
    ScriptedDialogs dialogs;
    gui::ErrorTrap trap(dialogs, "in Vantrel11/7/2013.Form2.PushButton6_Click ");
    std::vector<int> ran;
    EXPECT_FALSE(trap.step(100, [&] {
        ran.push_back(100);
        throw std::runtime_error("show failed");
    }));
    EXPECT_TRUE(trap.step(102, [&] { ran.push_back(102); }));
    // An OdbcError is reported with its message text first; the state and the native code are not
    // at the start of the report.
    EXPECT_FALSE(
        trap.step(104, [&] { throw odbc::OdbcError("[driver] refused", "28000", 18456); }));
    EXPECT_EQ(ran, (std::vector<int>{100, 102}));
    const QStringList texts = dialogs.messages();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("show failed\r\n")));
    EXPECT_TRUE(texts[0].contains(QStringLiteral("at line 100\r\r")));
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("[driver] refused\r\n")));
    EXPECT_TRUE(texts[1].contains(QStringLiteral("at line 104\r\r")));
}

// test() gives the callable's result, but a test that throws counts as true and is reported; only
// the throw produces a box, and a false result shows none.
TEST(ErrorTrapTest, AFailingTestCountsAsHeld) {
    ScriptedDialogs dialogs;
    gui::ErrorTrap trap(dialogs, "in Vantrel.Form2.Form_Load ");
    EXPECT_TRUE(trap.test(106, []() -> bool { throw std::runtime_error("stat failed"); }));
    EXPECT_FALSE(trap.test(118, [] { return false; }));
    EXPECT_EQ(dialogs.messages().size(), 1);
}

}  // namespace
