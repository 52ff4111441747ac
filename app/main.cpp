#include <QApplication>

#include "connection/Form1.h"
#include "platform/QtDialogs.h"
#include "platform/QtShell.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvale"));
    // Closing either window ends the program, also while the other one is
    // hidden; nothing else does.
    QApplication::setQuitOnLastWindowClosed(false);

    QtDialogs dialogs;
    QtShell shell;
    Form1 form1(dialogs, shell);
    // A run in progress stops at its next yield; then the program ends.
    QObject::connect(&form1, &Form1::unloaded, &app, &QCoreApplication::quit);
    form1.Start();
    return app.exec();
}
