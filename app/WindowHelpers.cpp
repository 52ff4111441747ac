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

void paintBackground(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, colour);
    // Check boxes and option buttons fill with the Button role.
    palette.setColor(widget.backgroundRole(), colour);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

void paintWindow(QWidget& window, const QColor& colour) {
    paintBackground(window, colour);
    for (QWidget* control : window.findChildren<QWidget*>()) {
        if (takesWindowColour(control)) paintBackground(*control, colour);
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
