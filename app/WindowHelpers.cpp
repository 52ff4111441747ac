#include "app/WindowHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QWidget>

#include "app/Main.h"

namespace Main {

namespace {

bool takesWindowColour(QWidget* control) {
    return qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control) ||
           qobject_cast<QGroupBox*>(control) || qobject_cast<QLabel*>(control);
}

void paintBackground(QWidget& widget, const QColor& colour, bool fill) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, colour);
    // Check boxes and option buttons fill with the Button role.
    palette.setColor(widget.backgroundRole(), colour);
    widget.setPalette(palette);
    widget.setAutoFillBackground(fill);
}

void paintWindow(QWidget& window, const QColor& colour) {
    paintBackground(window, colour, true);
    for (QWidget* control : window.findChildren<QWidget*>()) {
        // Labels and boxes take the colour but let their frame show through,
        // so that they never stand out as patches on the frame's own shade.
        if (takesWindowColour(control))
            paintBackground(*control, colour, qobject_cast<QGroupBox*>(control) != nullptr);
    }
}

}  // namespace

void CenterForm(QWidget& window) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect frame = window.frameGeometry();
    const QPointF place = CenteredPosition(screen->geometry().size(), frame.size());
    window.move(screen->geometry().topLeft() + place.toPoint());
}

void ApplySystemColors(QWidget& window) {
    paintWindow(window, QApplication::palette().color(QPalette::Button));
}

void ApplyDesignedWhite(QWidget& window) { paintWindow(window, Qt::white); }

}  // namespace Main
