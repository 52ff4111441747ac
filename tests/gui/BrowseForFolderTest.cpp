/*
 * Checks that browseForFolder shows exactly one folder dialog with the given title and hands back
 * the scripted answer, with repeated or trailing slashes taken off except for a lone root.
 */
#include <gtest/gtest.h>

#include "fixtures/ScriptedDialogs.h"
#include "gui/BrowseForFolder.h"

namespace {

TEST(BrowseForFolderTest, ReturnsTheChosenFolderWithoutATrailingSlashExceptTheRoot) {
    struct Case {
        QString chosen, expected;
    };
    // An empty answer stands for a cancelled dialog and must come back empty, and "//" must shrink
    // to the root rather than to an empty path.
    const Case cases[] = {
        {QString(), QString()},  // cancelled
        {QStringLiteral("/"), QStringLiteral("/")},
        {QStringLiteral("//"), QStringLiteral("/")},
        {QStringLiteral("/home/user/Pictures"), QStringLiteral("/home/user/Pictures")},
        {QStringLiteral("/home/user/Pictures//"), QStringLiteral("/home/user/Pictures")},
    };
    for (const Case& c : cases) {
        // A fresh ScriptedDialogs for each case, so the count of shown dialogs below covers that
        // case alone.
        ScriptedDialogs dialogs;
        dialogs.folderAnswers = {c.chosen};
        EXPECT_EQ(gui::browseForFolder(dialogs, QStringLiteral("Please select folder:")),
                  c.expected)
            << c.chosen.toStdString();
        // One dialog per call: the function must not ask again when the answer is empty or needs
        // trimming.
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("folder"));
        EXPECT_EQ(dialogs.shown[0].title, QStringLiteral("Please select folder:"));
    }
}

}  // namespace
