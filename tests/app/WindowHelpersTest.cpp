/*
 * Checks two window helpers on Qt widgets built inside each test. CenterForm must place a window's
 * outer frame in the middle of the primary screen. ApplyDesignedWhite and then ApplySystemColors
 * must repaint the window, group box, label, check box and radio button, and leave the line edit,
 * list and push button as they were.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "app/WindowHelpers.h"

namespace {

// Reads the colour each widget fills its background with, taken from its palette by its own
// background role, so every widget kind is read through the role it paints with.
QColor background(QWidget* widget) { return widget->palette().color(widget->backgroundRole()); }

TEST(WindowHelpersTest, CenterFormCentresTheOuterFrameOnThePrimaryScreen) {
    QWidget window;
    window.resize(300, 201);
    Main::CenterForm(window);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = window.frameGeometry();
    // One pixel either way covers the rounding when an odd difference is halved, as with the
    // height of 201.
    EXPECT_LE(std::abs(frame.left() - (screen.width() - frame.width()) / 2), 1);
    EXPECT_LE(std::abs(frame.top() - (screen.height() - frame.height()) / 2), 1);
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
    Main::ApplyDesignedWhite(window);
    for (QWidget* w : std::initializer_list<QWidget*>{&window, frame, label, check, option})
        EXPECT_EQ(background(w), QColor(Qt::white)) << w->metaObject()->className();

    // Taken before the system colours go on, so the last three checks show that these kinds kept
    // what they had.
    const QColor textBefore = background(text);
    const QColor listBefore = list->palette().color(QPalette::Base);
    const QColor buttonBefore = background(button);
    Main::ApplySystemColors(window);
    const QColor face = QApplication::palette().color(QPalette::Button);
    // If the style's button face were white already, the loop below would pass even if nothing had
    // changed.
    ASSERT_NE(face, QColor(Qt::white));
    for (QWidget* w : std::initializer_list<QWidget*>{&window, frame, label, check, option})
        EXPECT_EQ(background(w), face) << w->metaObject()->className();
    EXPECT_EQ(background(text), textBefore);
    EXPECT_EQ(list->palette().color(QPalette::Base), listBefore);
    EXPECT_EQ(background(button), buttonBefore);
}

}  // namespace
