#pragma once

#include <QString>

#include <initializer_list>

class QWidget;
class VbWindow;

// The optional touches of the program's look.
namespace Main {

// When "x/o.cjs" lies in the program folder: recolours the login window in
// the button-face colour and applies the file as a Qt style sheet to it.
// A sheet that cannot be read or parsed leaves the window as designed.
// Returns whether the skin was applied.
bool ApplySkin(QWidget& form1, const QString& programFolder);

// True when Qt reads the text as a style sheet without complaint.
bool IsValidStyleSheet(const QString& sheet);

// Moving the mouse over one of `controls` sets the window's pointer value to
// `pointer` (0 the arrow, 99 the hand) — unless the window shows the busy
// pointer (11), which no mouse movement replaces.
void SetPointerOnHover(VbWindow& window, std::initializer_list<QWidget*> controls, int pointer);

}  // namespace Main
