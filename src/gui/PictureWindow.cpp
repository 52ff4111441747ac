#include "gui/PictureWindow.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <stdexcept>

#include "gui/WindowHelpers.h"

namespace gui {

PictureWindow::PictureWindow(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("PictureWindow"));
    setWindowTitle(QStringLiteral("Quorvale"));
    setWindowIcon(QIcon(QStringLiteral(":/quorvale.png")));
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::NoFrame);
    pictureLabel = new QLabel;
    pictureLabel->setObjectName(QStringLiteral("Picture"));
    setWidget(pictureLabel);
}

void PictureWindow::showPicture(const QString& path) {
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error("The picture could not be opened: " + path.toStdString() + " (" +
                                 reader.errorString().toStdString() + ")");
    pictureLabel->setPixmap(QPixmap::fromImage(image));
    pictureLabel->resize(image.size());

    QSize size = image.size();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(size);
    if (!isVisible()) centerWindow(*this);
    show();
    raise();
    activateWindow();
}

}  // namespace gui
