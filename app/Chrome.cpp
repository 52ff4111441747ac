/*
 * Checks Qt style sheets and applies an optional skin file to the login window, and makes controls
 * switch the window's mouse pointer under the cursor. IsValidStyleSheet and catchParseWarnings
 * share gParseFailed and gPreviousHandler. For that reason, the catching handler must be installed
 * before a throwaway widget is polished with the sheet, and the earlier handler must be put back
 * afterwards. ApplySkin runs that check before it touches the window.
 */
#include "app/Chrome.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFile>
#include <QWidget>

#include "app/Main.h"
#include "app/VbWindow.h"
#include "app/WindowHelpers.h"

namespace Main {

namespace {

// Cleared at the start of each check and set by the handler when a parse warning arrives.
thread_local bool gParseFailed = false;
QtMessageHandler gPreviousHandler = nullptr;

// Swallows only the parse warnings, so they are counted and not printed. Every other message goes
// on to whatever handler was installed before.
void catchParseWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("Could not parse"))) {
        gParseFailed = true;
        return;
    }
    if (gPreviousHandler) gPreviousHandler(type, context, message);
}

// Sets the window's pointer when the mouse enters or moves over a control.
class HoverPointer : public QObject {
public:
    // Parented to the window, so Qt deletes the filter with it. One instance serves every control
    // of a single SetPointerOnHover call.
    HoverPointer(VbWindow& window, int pointer) : QObject(&window), window_(window), pointer_(pointer) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if ((type == QEvent::Enter || type == QEvent::MouseMove || type == QEvent::HoverMove) &&
            window_.MousePointer() != VbWindow::Hourglass) {
            window_.setMousePointer(pointer_);
        }
        // Never consumes the event, so the control still handles it normally.
        return QObject::eventFilter(watched, event);
    }

private:
    VbWindow& window_;
    int pointer_;
};

}  // namespace

bool IsValidStyleSheet(const QString& sheet) {
    gParseFailed = false;
    gPreviousHandler = qInstallMessageHandler(catchParseWarnings);
    {
        // The probe lives in its own scope and is destroyed before the handler is restored.
        // ensurePolished makes Qt apply the sheet now, so any parse warning arrives while
        // catchParseWarnings is installed.
        QWidget probe;
        probe.setStyleSheet(sheet);
        probe.ensurePolished();
    }
    qInstallMessageHandler(gPreviousHandler);
    gPreviousHandler = nullptr;
    return !gParseFailed;
}

// Each failure returns before the window is changed. The failures are checked in order: missing
// file, unreadable file, then unparsable sheet.
bool ApplySkin(QWidget& form1, const QString& programFolder) {
    const QString skinFile = programFolder + QStringLiteral("/x/o.cjs");
    try {
        if (!FileFound(skinFile)) return false;
    } catch (const std::exception&) {
        return false;  // a folder that cannot be looked into: no skin
    }
    QFile file(skinFile);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QString sheet = QString::fromUtf8(file.readAll());
    if (!IsValidStyleSheet(sheet)) return false;
    ApplySystemColors(form1);
    form1.setStyleSheet(sheet);
    return true;
}

void SetPointerOnHover(VbWindow& window, std::initializer_list<QWidget*> controls, int pointer) {
    auto* filter = new HoverPointer(window, pointer);
    for (QWidget* control : controls) {
        // Mouse tracking delivers MouseMove events without a button held, so the pointer updates
        // on plain hovering.
        control->setMouseTracking(true);
        control->installEventFilter(filter);
        // Scrolling lists take the mouse on their viewport.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(control)) {
            area->viewport()->setMouseTracking(true);
            area->viewport()->installEventFilter(filter);
        }
    }
}

}  // namespace Main
