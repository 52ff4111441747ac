#pragma once

#include <QScrollArea>
#include <QString>

class QLabel;

namespace gui {

// A window of the program's own that shows one picture (the help's example
// of a local login): as large as the picture, up to most of the screen,
// with scroll bars beyond that. Needs no picture viewer on the machine.
// Its title, in the title bar and again over the picture, says it is an
// example, so that it is not taken for the login window itself; Escape
// closes it.
class PictureWindow : public QScrollArea {
    Q_OBJECT
public:
    explicit PictureWindow(QWidget* parent = nullptr);

    // Reads the picture and shows it, bringing the window to the front;
    // beside `other` when that window is on screen, never over it (where
    // the room is short, the picture is shown smaller, down to half its
    // size, then scrolls). Throws std::runtime_error, saying why, when the
    // file cannot be read as a picture; the window then stays as it was.
    void showPicture(const QString& path, const QWidget* other = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* captionLabel_;  // "Caption"
    QLabel* pictureLabel_;  // "Picture"

    // Where a window of this size, frame and all, stands on the screen
    // beside `other` without covering it: to its right, its left, below or
    // above, whichever has room first, else the side with the most room
    // (the size then bounded by it).
    QRect besideOf(const QWidget& other, QSize whole) const;
};

}  // namespace gui
