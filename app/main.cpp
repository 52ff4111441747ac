#include <QApplication>

#include "connection/Form1.h"
#include "platform/QtDialogs.h"
#include "platform/QtShell.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvale"));
    // Closing a window ends the program, also while the other one is hidden.
    QApplication::setQuitOnLastWindowClosed(true);

    QtDialogs dialogs;
    QtShell shell;
    Form1 form1(dialogs, shell);
    form1.Form_Load();
    form1.show();
    return app.exec();
}
