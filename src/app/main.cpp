#include <QApplication>

#include "core/platform/Process.h"
#include "gui/LoginWindow.h"
#include "gui/QtDialogs.h"
#include "gui/QtShell.h"

int main(int argc, char* argv[]) {
    platform::disableCoreDumps();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvale"));
    // Closing either window ends the program, also while the other one is
    // hidden; nothing else does.
    QApplication::setQuitOnLastWindowClosed(false);

    gui::QtDialogs dialogs;
    gui::QtShell shell;
    gui::LoginWindow loginWindow(dialogs, shell);
    // A run in progress stops at its next yield; then the program ends.
    QObject::connect(&loginWindow, &gui::LoginWindow::unloaded, &app, &QCoreApplication::quit);
    loginWindow.start();
    return app.exec();
}
