#pragma once

#include <QPointF>
#include <QSizeF>
#include <functional>

class QGroupBox;
class QLabel;
class QString;
class QWidget;

namespace gui {

class Shell;

// The helpers the windows share.

// Where a window of `window` size lands when centred on a screen of `screen`
// size: ordinary division, no clamping (a larger window gets a negative place).
QPointF centeredPosition(const QSizeF& screen, const QSizeF& window);

// One start in a hundred opens the maker's home page. `draw` gives a number
// in [0, 1); by default a generator seeded from the time of day. Returns
// true when the page was handed to the shell.
bool showHomePageAtRandom(gui::Shell& shell, const std::function<double()>& draw = {});

// Centres the window's outer frame on the primary screen.
void centerWindow(QWidget& window);

// Repaints the window, and its check boxes, option buttons, frames and
// labels, in the theme's button-face colour (they are designed white).
void applySystemColors(QWidget& window);

// The designed look: a white window whose check boxes, option buttons,
// frames and labels are white too.
void applyDesignedWhite(QWidget& window);

// Draws a white frame white right through: the style would tint its inside
// a shade darker. applySystemColors undoes it. (A style sheet: it reaches
// the frame's controls too, so it is kept to frames that need it.)
void paintWhiteThrough(QGroupBox& frame);

// A note in plain type on the frame's title line, right of the title, up to
// the frame's right edge: the designed controls keep their places.
QLabel* addTitleNote(QGroupBox& frame, const QString& text, const char* objectName);

}  // namespace gui
