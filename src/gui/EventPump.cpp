/*
 * Pumps waiting window events only on the application's thread, then throws platform::Stopped on
 * any thread once the program is ending.
 */
#include "gui/EventPump.h"

#include <QCoreApplication>
#include <QThread>

namespace gui {

void yieldToEvents() {
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread())
        QCoreApplication::processEvents();
    platform::StopToken::program().throwIfStopped();
}

}  // namespace gui
