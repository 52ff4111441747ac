#pragma once

#include <QString>
#include <initializer_list>

#include "gui/DesignedWindow.h"

class QWidget;

namespace gui {

// The optional touches of the program's look.
// When "x/o.cjs" lies in the program folder: recolours the login window in
// the button-face colour and applies the file as a Qt style sheet to it.
// A sheet that cannot be read or parsed leaves the window as designed.
// Returns whether the skin was applied.
bool applySkin(QWidget& form1, const QString& programFolder);

// True when Qt reads the text as a style sheet without complaint.
bool isValidStyleSheet(const QString& sheet);

// Moving the mouse over one of `controls` sets the window's pointer value to
// `pointer` (the arrow or the hand) — unless the window shows the busy
// pointer, which no mouse movement replaces.
void setPointerOnHover(DesignedWindow& window, std::initializer_list<QWidget*> controls,
                       DesignedWindow::Pointer pointer);

}  // namespace gui
