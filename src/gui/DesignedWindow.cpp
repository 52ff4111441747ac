#include "gui/DesignedWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <stdexcept>

#include "core/platform/Cancellation.h"

namespace gui {

DesignedWindow::DesignedWindow(QWidget* parent) : QWidget(parent) {}

QFont DesignedWindow::windowFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9);
    font.setBold(true);
    return font;
}

QFont DesignedWindow::buttonFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(11.25);
    font.setBold(true);
    return font;
}

void DesignedWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    platform::cancellation::request();
    emit unloaded();
}

DesignedWindow::~DesignedWindow() {
    if (overriding_) QApplication::restoreOverrideCursor();
}

void DesignedWindow::setMousePointer(int value) {
    pointer_ = value;
    // The busy pointer covers the whole program while a long operation runs,
    // message boxes it shows included.
    const bool busy = value == Hourglass;
    if (busy && !overriding_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        overriding_ = true;
    } else if (!busy && overriding_) {
        QApplication::restoreOverrideCursor();
        overriding_ = false;
    }
    if (busy)
        setCursor(Qt::WaitCursor);
    else if (value == Custom && mouseIcon_)
        setCursor(*mouseIcon_);
    else
        unsetCursor();
}

void DesignedWindow::loadMouseIcon(const QString& curFile) {
    mouseIcon_ = loadCursorFile(curFile);
    if (pointer_ == Custom) setCursor(*mouseIcon_);
}

QCursor loadCursorFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString() + ": " + path.toStdString());
    const QByteArray bytes = file.readAll();
    auto u16 = [&](int at) {
        return static_cast<int>(static_cast<unsigned char>(bytes[at]) |
                                (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    // ICONDIR: reserved 0, type 2 (cursor), count >= 1; then ICONDIRENTRY
    // whose planes/bit-count words hold the hot spot for a cursor.
    if (bytes.size() < 22 || u16(0) != 0 || u16(2) != 2 || u16(4) < 1)
        throw std::runtime_error("Invalid picture: " + path.toStdString());
    const int hotX = u16(6 + 4);
    const int hotY = u16(6 + 6);
    QBuffer buffer;
    buffer.setData(bytes);
    QImage image;
    if (!image.load(&buffer, "CUR") && !image.load(&buffer, "ICO"))
        throw std::runtime_error("Invalid picture: " + path.toStdString());
    return QCursor(QPixmap::fromImage(image), hotX, hotY);
}

}  // namespace gui
