#include "gui/Chrome.h"

#include <QAbstractScrollArea>
#include <QEnterEvent>
#include <QEvent>
#include <QFile>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QWidget>

#include "core/platform/Paths.h"
#include "gui/WindowHelpers.h"

namespace gui {

namespace {

thread_local bool gParseFailed = false;
QtMessageHandler gPreviousHandler = nullptr;

void catchParseWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("Could not parse"))) {
        gParseFailed = true;
        return;
    }
    if (gPreviousHandler) gPreviousHandler(type, context, message);
}

// Where the mouse is, in the receiver's own coordinates.
QPoint mousePosition(QEvent* event) {
    switch (event->type()) {
        case QEvent::Enter:
            return static_cast<QEnterEvent*>(event)->position().toPoint();
        case QEvent::MouseMove:
            return static_cast<QMouseEvent*>(event)->position().toPoint();
        default:
            return static_cast<QHoverEvent*>(event)->position().toPoint();
    }
}

// Sets the window's pointer when the mouse enters or moves over a control.
// A control answers for itself only: over one of its children (a check box
// on a frame) the pointer is the child's business, and a child without a
// rule of its own leaves it as it was, even though Qt lets the frame see
// the mouse moving and entering there too.
class HoverPointer : public QObject {
public:
    HoverPointer(DesignedWindow& window, DesignedWindow::Pointer pointer)
        : QObject(&window), window_(window), pointer_(pointer) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if ((type == QEvent::Enter || type == QEvent::MouseMove || type == QEvent::HoverMove) &&
            window_.mousePointer() != DesignedWindow::Hourglass) {
            auto* control = qobject_cast<QWidget*>(watched);
            if (!control || !control->childAt(mousePosition(event)))
                window_.setMousePointer(pointer_);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    DesignedWindow& window_;
    DesignedWindow::Pointer pointer_;
};

}  // namespace

bool isValidStyleSheet(const QString& sheet) {
    gParseFailed = false;
    gPreviousHandler = qInstallMessageHandler(catchParseWarnings);
    {
        QWidget probe;
        probe.setStyleSheet(sheet);
        probe.ensurePolished();
    }
    qInstallMessageHandler(gPreviousHandler);
    gPreviousHandler = nullptr;
    return !gParseFailed;
}

bool applySkin(QWidget& form1, const QString& programFolder) {
    const QString skinFile = programFolder + QStringLiteral("/x/o.cjs");
    try {
        if (!platform::fileFound(skinFile)) return false;
    } catch (const std::exception&) {
        return false;  // a folder that cannot be looked into: no skin
    }
    QFile file(skinFile);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QString sheet = QString::fromUtf8(file.readAll());
    if (!isValidStyleSheet(sheet)) return false;
    applySystemColors(form1);
    form1.setStyleSheet(sheet);
    return true;
}

void setPointerOnHover(DesignedWindow& window, std::initializer_list<QWidget*> controls,
                       DesignedWindow::Pointer pointer) {
    auto* filter = new HoverPointer(window, pointer);
    for (QWidget* control : controls) {
        control->setMouseTracking(true);
        control->installEventFilter(filter);
        // Scrolling lists take the mouse on their viewport.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(control)) {
            area->viewport()->setMouseTracking(true);
            area->viewport()->installEventFilter(filter);
        }
    }
}

}  // namespace gui
