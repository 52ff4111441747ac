#pragma once

#include <QString>
#include <chrono>

class QMessageBox;
class QWidget;

namespace gui {

// The boxes that tell where the settings and the password went. They do not
// wait (typing goes on behind them) and do not take the focus.

// The box that says the password went to the settings file because no
// keyring answered (its texts: WindowTexts.h). Ticking its check box turns
// it off for good (setting KeyringNoticeOff).
//
// Shows the box (object name "KeyringNotice") over `parent`, unless it was
// turned off; null then. It closes itself when its button is pressed.
QMessageBox* showKeyringNotice(QWidget* parent);

// Shows the same box once the screen is calm: no other box up (a modal one,
// or any other dialog) and no key pressed for `typingRest`, counted from
// this call at the earliest. One box at a time, never under the user's
// typing. The wait ends with `parent`.
void showKeyringNoticeWhenCalm(QWidget* parent, std::chrono::milliseconds typingRest);

// From now on, a settings store that cannot be written is told in a warning
// box (object name "SettingsNotSaved") over `window`, on the window's thread
// whichever thread met it; while `window` lives.
void tellSettingsFailuresOver(QWidget* window);

}  // namespace gui
