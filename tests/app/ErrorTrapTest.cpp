/*
 * Checks how ErrorTrap turns a caught exception into a report and shows it. message() builds the
 * text from the exception's words, a handler name and a line number. step() and test() each run
 * one piece of work, catch anything it throws and show that report through the dialogs fixture.
 * Failures are recorded rather than rethrown, so a handler can keep going after one step fails.
 * The HandlerName constants are checked as a set, because each one is pasted verbatim into the
 * report.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "app/ErrorTrap.h"
#include "app/HandlerNames.h"
#include "fixtures/ScriptedDialogs.h"
#include "platform/odbc/OdbcError.h"

namespace {

TEST(ErrorTrapTest, BuildsTheReportByteForByte) {
    // The report is the error text, then CRLF, then the handler name (which already ends in a
    // space), then "at line" and the number, then two bare carriage returns before the fixed
    // closing request; the exact string pins every separator.
    EXPECT_EQ(ErrorTrap::message(QStringLiteral("Disk full"),
                                 HandlerName::Form2_SwitchDatabaseClick, 100),
              QStringLiteral("Disk full\r\nin Vantrel11/7/2013.Form2.PushButton6_Click at line "
                             "100\r\rPlease email screenshot of this message to "
                             "support@quorvale.example"));
}

TEST(ErrorTrapTest, ShowsTheReportAsAWarningTitledApplicationError) {
    ScriptedDialogs dialogs;
    ErrorTrap trap(dialogs, HandlerName::Form2_Load);
    trap.step(112, [] { throw std::invalid_argument("Invalid procedure call or argument"); });
    ASSERT_EQ(dialogs.shown.size(), 1u);
    // The flag value 48, the title and the text are all checked. The text follows the same layout
    // message() builds, here with Form2_Load's name, which lacks the extra segment the other names
    // carry.
    EXPECT_EQ(dialogs.shown[0].flags, 48);
    EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Application Error"));
    EXPECT_EQ(dialogs.shown[0].text,
              QStringLiteral("Invalid procedure call or argument\r\nin Vantrel.Form2.Form_Load at "
                             "line 112\r\rPlease email screenshot of this message to "
                             "support@quorvale.example"));
}

TEST(ErrorTrapTest, GoesOnWithTheNextStepAndReportsEachFailure) {
    ScriptedDialogs dialogs;
    ErrorTrap trap(dialogs, HandlerName::Form2_SwitchDatabaseClick);
    std::vector<int> ran;
    // step() returns false when the work throws and true when it finishes. The trap stays usable
    // after a failure, so the next step still runs.
    EXPECT_FALSE(trap.step(100, [&] {
        ran.push_back(100);
        throw std::runtime_error("show failed");
    }));
    EXPECT_TRUE(trap.step(102, [&] { ran.push_back(102); }));
    // An ODBC error is reported by its message alone: the text starts with the driver's words
    // followed directly by CRLF, with neither the state code nor the native number in between.
    EXPECT_FALSE(trap.step(104, [&] { throw odbc::OdbcError("[driver] refused", "28000", 18456); }));
    // The body at 100 ran up to its throw and the body at 104 never records, so the list shows
    // exactly which bodies executed.
    EXPECT_EQ(ran, (std::vector<int>{100, 102}));
    const QStringList texts = dialogs.messages();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("show failed\r\n")));
    EXPECT_TRUE(texts[0].contains(QStringLiteral("at line 100\r\r")));
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("[driver] refused\r\n")));
    EXPECT_TRUE(texts[1].contains(QStringLiteral("at line 104\r\r")));
}

TEST(ErrorTrapTest, AFailingTestCountsAsHeld) {
    ScriptedDialogs dialogs;
    ErrorTrap trap(dialogs, HandlerName::Form2_Load);
    // test() returns true when the check throws, so a failing check counts as held and the caller
    // goes on as if the condition were met; the failure is still shown.
    EXPECT_TRUE(trap.test(106, []() -> bool { throw std::runtime_error("stat failed"); }));
    // A check that returns false is not a failure: it yields false and shows nothing, which leaves
    // one message in total.
    EXPECT_FALSE(trap.test(118, [] { return false; }));
    EXPECT_EQ(dialogs.messages().size(), 1);
}

TEST(ErrorTrapTest, NamesTheTwelveHandlers) {
    const char* all[] = {HandlerName::Form1_NextClick,          HandlerName::Form1_TestConnectionClick,
                         HandlerName::Form1_HelpClick,          HandlerName::Form2_Load,
                         HandlerName::Form2_DownloadClick,      HandlerName::Form2_BrowseClick,
                         HandlerName::Form2_PrefixHelpClick,    HandlerName::Form2_ExtensionHelpClick,
                         HandlerName::Form2_AddFilesClick,      HandlerName::Form2_AddFolderClick,
                         HandlerName::Form2_UploadClick,        HandlerName::Form2_SwitchDatabaseClick};
    std::set<std::string> distinct;
    for (const char* name : all) {
        const std::string text = name;
        // rfind with start position 0 can only match at the beginning, so this is a starts-with
        // test for the fixed prefix.
        EXPECT_EQ(text.rfind("in Vantrel", 0), 0u) << text;
        EXPECT_EQ(text.back(), ' ') << text;
        const bool dated = text.find("11/7/2013.") != std::string::npos;
        // The extra segment must appear in every name except Form2_Load's, and it must be absent
        // from that one.
        EXPECT_EQ(dated, text != HandlerName::Form2_Load) << text;
        distinct.insert(text);
    }
    // Twelve distinct strings show that no two handlers share a name, so each report points at a
    // single handler.
    EXPECT_EQ(distinct.size(), 12u);
}

}  // namespace
