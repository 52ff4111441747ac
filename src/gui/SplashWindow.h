#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;

namespace gui {

// The splash window ("Splash"): the first picture of the "Splash" folder beside the
// program, with "Hide this at next startup" in a band beneath it, shown for
// a few seconds at start-up unless the user has turned it off.
//
// Controls and their object names: pictureLabel_ "Image1", hideCheck_
// "Check1", and the frame's leftEdge_ "Line1", topEdge_ "Line2", rightEdge_
// "Line3", bottomEdge_ "Line4".
class SplashWindow : public QWidget {
    Q_OBJECT
public:
    explicit SplashWindow(const QString& programFolder, QWidget* parent = nullptr);

    // Shows the splash if it is due, for `seconds`, and returns once it is
    // hidden again; returns at once when nothing is shown. Returns whether
    // it was shown.
    bool showIfDue(double seconds = 4.0);

    // Waits `seconds` while window events keep flowing, without burning the
    // processor; unaffected by the clock passing midnight.
    static void pause(double seconds);

    // The picture showIfDue would show: the folder's first normal file in
    // listing order, or "" when there is none.
    QString picturePath() const;

private:
    QLabel* pictureLabel_;
    QCheckBox* hideCheck_;
    QFrame* leftEdge_;
    QFrame* topEdge_;
    QFrame* rightEdge_;
    QFrame* bottomEdge_;
    QString programFolder_;
};

}  // namespace gui
