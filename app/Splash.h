#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;

// The splash window: the first picture of the "Splash" folder beside the
// program, with "Hide this at next startup" in a band beneath it, shown for
// a few seconds at start-up unless the user has turned it off.
class Splash : public QWidget {
    Q_OBJECT
public:
    explicit Splash(const QString& programFolder, QWidget* parent = nullptr);

    // Shows the splash if it is due, for `seconds`, and returns once it is
    // hidden again; returns at once when nothing is shown. Returns whether
    // it was shown.
    bool SplashShow(double seconds = 4.0);

    // Waits `seconds` while window events keep flowing, without burning the
    // processor; unaffected by the clock passing midnight.
    static void Pause(double seconds);

    // The picture SplashShow would show: the folder's first normal file in
    // listing order, or "" when there is none.
    QString picturePath() const;

    QLabel* Image1;
    QCheckBox* Check1;
    QFrame* Line1;  // left edge
    QFrame* Line2;  // top edge
    QFrame* Line3;  // right edge
    QFrame* Line4;  // bottom edge

    static inline const QString kHideCaption = QStringLiteral("Hide this at next startup");

private:
    QString programFolder_;
};
