#pragma once

#include <QScrollArea>
#include <QString>

class QLabel;

namespace gui {

// A window of the program's own that shows one picture (the help's example
// of a local login): as large as the picture, up to most of the screen,
// with scroll bars beyond that. Needs no picture viewer on the machine.
class PictureWindow : public QScrollArea {
    Q_OBJECT
public:
    explicit PictureWindow(QWidget* parent = nullptr);

    // Reads the picture and shows it, bringing the window to the front.
    // Throws std::runtime_error, saying why, when the file cannot be read as
    // a picture; the window then stays as it was.
    void showPicture(const QString& path);

    QLabel* pictureLabel;
};

}  // namespace gui
