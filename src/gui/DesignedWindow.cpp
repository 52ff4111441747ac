/*
 * Gives designed windows their fonts, button style, close behaviour and mouse pointer.
 * setMousePointer() keeps pointer_; for the busy pointer it saves each control's own cursor of
 * this window in busyControls_ and overrides it, restoring them all when another value comes.
 * loadMouseIcon() reads a cursor file through loadCursorFile(), which takes the hot spot from the
 * file's header before letting Qt decode the image.
 */
#include "gui/DesignedWindow.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <stdexcept>

#include "core/platform/StopToken.h"

namespace gui {

DesignedWindow::DesignedWindow(QWidget* parent) : QWidget(parent) {}

QFont DesignedWindow::windowFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9);
    font.setBold(true);
    return font;
}

QPushButton* DesignedWindow::button(const char* caption, QWidget* parent) {
    auto* pushButton = new QPushButton(QString::fromUtf8(caption), parent);
    pushButton->setFont(buttonFont());
    pushButton->setAutoDefault(false);
    return pushButton;
}

QFont DesignedWindow::buttonFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(11.25);
    font.setBold(true);
    return font;
}

void DesignedWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    // The stop is requested before unloaded(), so a running transfer halts at its next yield.
    platform::StopToken::program().requestStop();
    emit unloaded();
}

DesignedWindow::~DesignedWindow() = default;

void DesignedWindow::setMousePointer(Pointer value) {
    pointer_ = value;
    // The busy pointer is this window's own: it shows over the window and
    // every control on it, while other windows, and the boxes this one
    // shows, keep their pointers.
    if (value == Hourglass) {
        setCursor(Qt::WaitCursor);
        // A second busy call saves nothing again, so the saved cursors stay those from before the
        // first.
        if (!busyControls_.empty()) return;
        for (QWidget* control : findChildren<QWidget*>()) {
            // Controls in other top-level windows are skipped, and so are those without a cursor
            // of their own, which already show the window's.
            if (control->window() != this || !control->testAttribute(Qt::WA_SetCursor)) continue;
            busyControls_.emplace_back(control, control->cursor());
            control->setCursor(Qt::WaitCursor);
        }
        return;
    }
    // QPointer turns null for a control deleted while busy, which is then skipped.
    for (const auto& [control, cursor] : busyControls_)
        if (control) control->setCursor(cursor);
    busyControls_.clear();
    if (value == Custom && mouseIcon_)
        setCursor(*mouseIcon_);
    else
        unsetCursor();
}

void DesignedWindow::loadMouseIcon(const QString& curFile) {
    // loadCursorFile() throws before the assignment, so a bad file leaves the old picture in
    // place.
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
    // The entry starts at byte 6; its words at offsets 4 and 6 (file bytes 10 and 12) hold x and
    // y, little-endian. The 22-byte minimum is the 6-byte header plus the entry's 16.
    const int hotX = u16(6 + 4);
    const int hotY = u16(6 + 6);
    QBuffer buffer;
    buffer.setData(bytes);
    QImage image;
    // Qt is asked for the cursor format first, then the icon format, from the same bytes.
    if (!image.load(&buffer, "CUR") && !image.load(&buffer, "ICO"))
        throw std::runtime_error("Invalid picture: " + path.toStdString());
    return QCursor(QPixmap::fromImage(image), hotX, hotY);
}

}  // namespace gui
