#include "gui/PictureWindow.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "gui/WindowHelpers.h"
#include "gui/WindowTexts.h"

namespace gui {

namespace {

constexpr int kGap = 8;  // between the two windows' frames
// A picture made smaller to stand beside another window keeps at least this
// share of its size; beyond that the window scrolls.
constexpr double kSmallestScale = 0.5;

// The free parts of the screen around `other`, in the order they are
// tried: to its right, to its left, below and above.
QList<QRect> sidesOf(const QRect& other, const QRect& screen) {
    return {QRect(QPoint(other.right() + 1 + kGap, screen.top()), screen.bottomRight()),
            QRect(screen.topLeft(), QPoint(other.left() - 1 - kGap, screen.bottom())),
            QRect(QPoint(screen.left(), other.bottom() + 1 + kGap), screen.bottomRight()),
            QRect(screen.topLeft(), QPoint(screen.right(), other.top() - 1 - kGap))};
}

qint64 room(const QRect& side) {
    return qint64(std::max(side.width(), 0)) * std::max(side.height(), 0);
}

int within(int wanted, int low, int high) { return std::max(low, std::min(wanted, high)); }

}  // namespace

PictureWindow::PictureWindow(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("PictureWindow"));
    setWindowTitle(text::picture::Title);
    setWindowIcon(QIcon(QStringLiteral(":/quorvale.png")));
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The title again, over the picture: without a title bar (or at a glance)
    // the picture could pass for the login window itself.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    captionLabel_ = new QLabel(text::picture::Title);
    captionLabel_->setObjectName(QStringLiteral("Caption"));
    captionLabel_->setAlignment(Qt::AlignCenter);
    captionLabel_->setStyleSheet(
        QStringLiteral("QLabel { background: #fff4c2; color: #3d3000; font-weight: bold; "
                       "padding: 4px; border-bottom: 1px solid #d9c36a; }"));
    pictureLabel_ = new QLabel;
    pictureLabel_->setObjectName(QStringLiteral("Picture"));
    pictureLabel_->setAlignment(Qt::AlignCenter);
    pictureLabel_->setToolTip(text::picture::Title);
    layout->addWidget(captionLabel_);
    layout->addWidget(pictureLabel_, 1);
    setWidget(content);
}

void PictureWindow::showPicture(const QString& path, const QWidget* other) {
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error(
            text::picture::CannotOpen.arg(path, reader.errorString()).toStdString());
    const int caption = captionLabel_->sizeHint().height();
    const QSize whole = image.size() + QSize(0, caption);
    QRect frame;  // where the window goes, frame and all
    QMargins margins;
    if (other && other->isVisible()) {
        // This window's frame is not known before it is shown: taken to be
        // as wide as the other's.
        const QRect taken = other->frameGeometry();
        margins = QMargins(
            other->geometry().left() - taken.left(), other->geometry().top() - taken.top(),
            taken.right() - other->geometry().right(), taken.bottom() - other->geometry().bottom());
        frame = besideOf(*other, whole.grownBy(margins));
    } else {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize most = screen ? screen->availableGeometry().size() * 9 / 10 : whole;
        frame = QRect(QPoint(), whole.boundedTo(most));
    }
    // Made smaller where the room is short, never by more than half.
    const QSize client = frame.size().shrunkBy(margins);
    const double scale =
        std::clamp(std::min(double(client.width()) / image.width(),
                            double(client.height() - caption) / std::max(image.height(), 1)),
                   kSmallestScale, 1.0);
    const QImage shown = scale < 1.0 ? image.scaled(image.size() * scale, Qt::KeepAspectRatio,
                                                    Qt::SmoothTransformation)
                                     : image;
    pictureLabel_->setPixmap(QPixmap::fromImage(shown));
    resize(client.boundedTo(shown.size() + QSize(0, caption)));
    if (other && other->isVisible())
        move(frame.topLeft());
    else if (!isVisible())
        centerWindow(*this);
    show();
    raise();
    activateWindow();
}

QRect PictureWindow::besideOf(const QWidget& other, QSize whole) const {
    const QScreen* screen = other.screen() ? other.screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(), whole);
    const QRect taken = other.frameGeometry();
    const QList<QRect> sides = sidesOf(taken, available);
    auto chosen = std::find_if(sides.begin(), sides.end(), [&](const QRect& side) {
        return side.width() >= whole.width() && side.height() >= whole.height();
    });
    if (chosen == sides.end())  // too small for both: the side with the most room
        chosen = std::max_element(sides.begin(), sides.end(),
                                  [](const QRect& a, const QRect& b) { return room(a) < room(b); });
    const QRect side = *chosen;
    const QSize size = whole.boundedTo(side.size());
    // Against the other window, level with it where the side allows.
    QPoint place;
    switch (chosen - sides.begin()) {
        case 0:  // right
        case 1:  // left
            place.setX(chosen == sides.begin() ? side.left() : side.right() + 1 - size.width());
            place.setY(within(taken.top(), side.top(), side.bottom() + 1 - size.height()));
            break;
        default:  // below or above
            place.setX(within(taken.left(), side.left(), side.right() + 1 - size.width()));
            place.setY(chosen - sides.begin() == 2 ? side.top()
                                                   : side.bottom() + 1 - size.height());
    }
    return QRect(place, size);
}

void PictureWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

}  // namespace gui
