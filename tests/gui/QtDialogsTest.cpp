// The real Qt message, input, file and folder boxes, shown offscreen and
// answered with their own buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "core/platform/StopToken.h"
#include "fixtures/TestEnvironment.h"
#include "gui/QtDialogs.h"

namespace {

// Runs `act` on the modal dialog of type Box once its exec() has opened it.
// `context` ends the wait when the call under test returned without a box.
template <class Box>
void whenOpen(QObject* context, std::function<void(Box*)> act, int tries = 200) {
    // The first try fires as soon as the event loop runs again, and each later try waits 10 ms, so
    // the default 200 tries give the dialog about two seconds to appear. The timer is bound to
    // `context`, so destroying that object drops any retry still pending, which ends the wait when
    // the call under test returned without a box.
    QTimer::singleShot(tries == 200 ? 0 : 10, context, [context, act, tries] {
        // The modal widget is checked by type, so a different kind of modal window counts as not
        // open yet and the retries go on.
        if (auto* box = qobject_cast<Box*>(QApplication::activeModalWidget()))
            act(box);
        else if (tries > 0)
            whenOpen<Box>(context, act, tries - 1);
        else
            ADD_FAILURE() << "no dialog opened";
    });
}

// What a message box showed, and what messageBox() returned.
struct ShownMessage {
    QString title, text;
    Qt::TextFormat format = Qt::AutoText;
    // These defaults are not what the tested boxes show, for example Question rather than NoIcon,
    // so a box that never opened cannot pass an expectation by chance.
    QMessageBox::Icon icon = QMessageBox::Question;
    QMessageBox::StandardButtons buttons;
    bool yesIsDefault = false;
    // Always overwritten by the return value of the call, even when no box was seen.
    int result = -1;
};

// What an input box showed, and what inputBox() returned.
struct ShownInput {
    QString title, label, shownText;
    std::optional<QString> result;
};

// Each test goes through the `gui::Dialogs` interface, so it checks what callers of that interface
// get, not only the concrete class.
class QtDialogsTest : public testing::Test {
protected:
    void SetUp() override { platform::StopToken::resumeProgram(); }

    // Shows a message through the real dialogs and presses `button` on it.
    ShownMessage message(const std::function<int(gui::Dialogs&)>& show,
                         QMessageBox::StandardButton button) {
        ShownMessage shown;
        QObject context;
        // The callback is queued before `show` runs because `show` blocks in the dialog's exec().
        // The timer then fires inside that nested event loop. `shown` is captured by reference and
        // outlives the callback, since the call returns only after the box has closed.
        whenOpen<QMessageBox>(&context, [&](QMessageBox* box) {
            shown.title = box->windowTitle();
            shown.text = box->text();
            shown.format = box->textFormat();
            shown.icon = box->icon();
            shown.buttons = box->standardButtons();
            // The first check matters: a box with neither a default button nor a Yes button would
            // otherwise compare null with null and report true.
            shown.yesIsDefault =
                box->defaultButton() && box->defaultButton() == box->button(QMessageBox::Yes);
            // The box is closed on every path so that `show` returns and the test cannot hang.
            if (QAbstractButton* press = box->button(button))
                press->click();
            else
                box->done(0);  // the button is missing: close the box all the same
        });
        shown.result = show(dialogs);
        return shown;
    }

    // Asks through the real input box, types `typed` over what it shows and
    // presses `button`.
    ShownInput input(const std::function<std::optional<QString>(gui::Dialogs&)>& ask,
                     const QString& typed, QDialogButtonBox::StandardButton button) {
        ShownInput shown;
        QObject context;
        whenOpen<QInputDialog>(&context, [&](QInputDialog* box) {
            shown.title = box->windowTitle();
            shown.label = box->labelText();
            // Without a line edit nothing is read or typed, and `shownText` stays empty.
            auto* edit = box->findChild<QLineEdit*>();
            if (edit) shown.shownText = edit->text();
            if (edit) {
                // Clearing first makes `typed` replace the shown text: with "given" shown and
                // "photo" typed the result is "photo", not "givenphoto".
                edit->clear();
                QTest::keyClicks(edit, typed);
            }
            auto* buttons = box->findChild<QDialogButtonBox*>();
            // A missing button box or button falls back to done(0), which closes the box as
            // rejected.
            if (QPushButton* press = buttons ? buttons->button(button) : nullptr)
                press->click();
            else
                box->done(0);
        });
        shown.result = ask(dialogs);
        return shown;
    }

    gui::QtDialogs qt;
    // Declared after `qt`, so it binds to a member that is already constructed, because members
    // are initialised in declaration order.
    gui::Dialogs& dialogs = qt;
};

TEST_F(QtDialogsTest, AYesNoQuestionAnswersYesOrNo) {
    const auto ask = [](gui::Dialogs& d) {
        return d.messageBox(QStringLiteral("Go on?"), gui::Dialogs::YesNo);
    };
    const ShownMessage yes = message(ask, QMessageBox::Yes);
    EXPECT_EQ(yes.result, gui::Dialogs::Yes);
    EXPECT_EQ(yes.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(yes.yesIsDefault);
    // Without a title argument the box shows a fixed default title.
    EXPECT_EQ(yes.title, QStringLiteral("Vellacourt"));
    EXPECT_EQ(yes.icon, QMessageBox::NoIcon);
    // A second box from the same call, answered with No this time.
    EXPECT_EQ(message(ask, QMessageBox::No).result, gui::Dialogs::No);
}

TEST_F(QtDialogsTest, AMessageHasOnlyOkAndAnIconOnlyForAWarning) {
    const ShownMessage plain = message(
        [](gui::Dialogs& d) {
            return d.messageBox(QStringLiteral("Done."), gui::Dialogs::OkOnly,
                                QStringLiteral("Own title"));
        },
        QMessageBox::Ok);
    EXPECT_EQ(plain.result, gui::Dialogs::Ok);
    EXPECT_EQ(plain.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(plain.icon, QMessageBox::NoIcon);
    EXPECT_EQ(plain.title, QStringLiteral("Own title"));

    const ShownMessage warning = message(
        [](gui::Dialogs& d) {
            return d.messageBox(QStringLiteral("Disk full"), gui::Dialogs::Exclamation);
        },
        QMessageBox::Ok);
    EXPECT_EQ(warning.result, gui::Dialogs::Ok);
    EXPECT_EQ(warning.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(warning.icon, QMessageBox::Warning);
    EXPECT_EQ(warning.title, QStringLiteral("Vellacourt"));
}

// "a\rb\r\nc" becomes "a\nb\nc": a lone carriage return and a CR-LF pair each turn into one
// newline, and the bold tags stay literal because the format is plain text.
TEST_F(QtDialogsTest, TheTextIsPlainAndEachCarriageReturnBreaksTheLine) {
    const ShownMessage shown =
        message([](gui::Dialogs& d) { return d.messageBox(QStringLiteral("a\rb\r\nc <b>d</b>")); },
                QMessageBox::Ok);
    EXPECT_EQ(shown.text, QStringLiteral("a\nb\nc <b>d</b>"));
    EXPECT_EQ(shown.format, Qt::PlainText);
}

TEST_F(QtDialogsTest, AnInputBoxReturnsTheTypedTextOnOkAndNoAnswerOnCancel) {
    const ShownInput typed = input(
        [](gui::Dialogs& d) {
            return d.inputBox(QStringLiteral("Name:\r\rfor the files\r\nplease"),
                              QStringLiteral("Own title"), QStringLiteral("given"));
        },
        QStringLiteral("photo"), QDialogButtonBox::Ok);
    EXPECT_EQ(typed.result, QStringLiteral("photo"));
    EXPECT_EQ(typed.shownText, QStringLiteral("given"));
    // The two lone carriage returns become two newlines, which leaves an empty line in the label.
    EXPECT_EQ(typed.label, QStringLiteral("Name:\n\nfor the files\nplease"));
    EXPECT_EQ(typed.title, QStringLiteral("Own title"));

    const ShownInput cancelled =
        input([](gui::Dialogs& d) { return d.inputBox(QStringLiteral("Name:")); },
              QStringLiteral("typed"), QDialogButtonBox::Cancel);
    EXPECT_EQ(cancelled.result, std::nullopt);
    EXPECT_EQ(cancelled.title, QStringLiteral("Vellacourt"));

    // OK on an empty box is an answer too: the empty text.
    const ShownInput empty =
        input([](gui::Dialogs& d) { return d.inputBox(QStringLiteral("Name:")); }, QString(),
              QDialogButtonBox::Ok);
    // A present but empty optional keeps OK on an empty box apart from Cancel, which gives
    // nullopt.
    EXPECT_EQ(empty.result, std::optional<QString>(QString()));
}

TEST_F(QtDialogsTest, AMessageWithACheckBoxShowsItsTextAndSaysWhetherItWasTicked) {
    // The box is closed with Ok both times, so the return value can only come from the check box
    // state and not from the button used.
    for (const bool tick : {true, false}) {
        QString text, checkText;
        QObject context;
        whenOpen<QMessageBox>(&context, [&](QMessageBox* box) {
            text = box->text();
            // Without a check box `checkText` stays empty and the later expectation fails rather
            // than crashing.
            if (QCheckBox* check = box->checkBox()) {
                checkText = check->text();
                if (tick) check->click();
            }
            box->done(QMessageBox::Ok);
        });
        EXPECT_EQ(dialogs.messageBoxWithCheck(QStringLiteral("Done.\rAll files"),
                                              QStringLiteral("Do not show this again")),
                  tick);
        EXPECT_EQ(text, QStringLiteral("Done.\nAll files"));
        EXPECT_EQ(checkText, QStringLiteral("Do not show this again"));
    }
}

TEST_F(QtDialogsTest, FileAndFolderDialogsOpenInTheFolderGiven) {
    QTemporaryDir start;
    // Both sides go through canonicalPath so that a temporary path reached through a symbolic link
    // still compares equal.
    const QString folder = QDir(start.path()).canonicalPath();
    QString shownFolder, shownTitle;
    const auto look = [&](QFileDialog* box) {
        shownFolder = QDir(box->directory().absolutePath()).canonicalPath();
        shownTitle = box->windowTitle();
        // Rejecting makes `chooseFolder` return an empty string and `openFileNames` an empty list,
        // which is what the expectations below check.
        box->reject();
    };
    QObject context;
    whenOpen<QFileDialog>(&context, look);
    EXPECT_EQ(dialogs.chooseFolder(QStringLiteral("Pick a folder"), folder), QString());
    EXPECT_EQ(shownFolder, folder);
    EXPECT_EQ(shownTitle, QStringLiteral("Pick a folder"));

    // Cleared so that a second dialog that did not open cannot pass on the first dialog's value.
    shownFolder.clear();
    whenOpen<QFileDialog>(&context, look);
    EXPECT_TRUE(
        dialogs
            .openFileNames(QStringLiteral("Add files"), QStringLiteral("Pictures|*.png|"), folder)
            .isEmpty());
    EXPECT_EQ(shownFolder, folder);
    EXPECT_EQ(shownTitle, QStringLiteral("Add files"));
}

}  // namespace
