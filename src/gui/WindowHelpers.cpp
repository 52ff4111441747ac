#include "gui/WindowHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTime>
#include <QWidget>

#include "core/report/Contact.h"
#include "gui/Shell.h"

namespace gui {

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

// A frame drawn as the style draws it, title above a light grey line, but
// with nothing laid over its inside: the style's own frame tints it a shade
// darker than the window.
const QString kWhiteThroughFrame = QStringLiteral(
    "QGroupBox { background-color: white; border: 1px solid #e4e4e4; border-radius: 2px;"
    " margin: 18px 1px 0px 1px; }"
    "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; }");

void paintWindow(QWidget& window, const QColor& colour) {
    paintBackground(window, colour, true);
    for (QWidget* control : window.findChildren<QWidget*>()) {
        // Labels and boxes take the colour but let their frame show through,
        // so that they never stand out as patches on the frame's own shade.
        if (takesWindowColour(control))
            paintBackground(*control, colour, qobject_cast<QGroupBox*>(control) != nullptr);
        auto* frame = qobject_cast<QGroupBox*>(control);
        if (frame && colour != QColor(Qt::white) && frame->styleSheet() == kWhiteThroughFrame)
            frame->setStyleSheet(QString());
    }
}

}  // namespace

QPointF centeredPosition(const QSizeF& screen, const QSizeF& window) {
    return QPointF((screen.width() - window.width()) / 2.0,
                   (screen.height() - window.height()) / 2.0);
}

bool showHomePageAtRandom(gui::Shell& shell, const std::function<double()>& draw) {
    double r = 0;
    if (draw) {
        r = draw();
    } else {
        const float secondsSinceMidnight = QTime::currentTime().msecsSinceStartOfDay() / 1000.0f;
        QRandomGenerator generator(static_cast<quint32>(secondsSinceMidnight * 1000.0f));
        r = generator.generateDouble();
    }
    const int n = static_cast<int>(r * 100) + 1;
    if (n != 7) return false;
    shell.open(QString::fromUtf8(report::kHomePage));
    return true;
}

void centerWindow(QWidget& window) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect frame = window.frameGeometry();
    const QPointF place = centeredPosition(screen->geometry().size(), frame.size());
    window.move(screen->geometry().topLeft() + place.toPoint());
}

void applySystemColors(QWidget& window) {
    paintWindow(window, QApplication::palette().color(QPalette::Button));
}

void applyDesignedWhite(QWidget& window) { paintWindow(window, Qt::white); }

void paintWhiteThrough(QGroupBox& frame) { frame.setStyleSheet(kWhiteThroughFrame); }

QLabel* addTitleNote(QGroupBox& frame, const QString& text, const char* objectName) {
    auto* note = new QLabel(text, &frame);
    note->setObjectName(QString::fromLatin1(objectName));
    QFont plain = note->font();
    plain.setBold(false);
    note->setFont(plain);
    note->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QFontMetrics metrics(frame.font());
    // 360 twips after the title, 240 before the frame's edge.
    const int titleWidth = metrics.horizontalAdvance(frame.title()) + 24;
    note->setGeometry(titleWidth, 0, frame.width() - titleWidth - 16, metrics.height() + 2);
    return note;
}

}  // namespace gui
