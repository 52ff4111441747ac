#pragma once

class QWidget;

// The shared helpers that act on a window.
namespace Main {

// Centres the window's outer frame on the primary screen.
void CenterForm(QWidget& window);

// Repaints the window, and its check boxes, option buttons, frames and
// labels, in the theme's button-face colour (they are designed white).
void ApplySystemColors(QWidget& window);

// The designed look: a white window whose check boxes, option buttons,
// frames and labels are white too.
void ApplyDesignedWhite(QWidget& window);

}  // namespace Main
