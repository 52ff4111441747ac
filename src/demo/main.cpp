// Prepares the demo for ./run: the SQLite database, its ODBC registration
// and its own settings store, in the user's data folder (or the folder given
// as the one argument). Prints the environment the program is started with.
#include <QGuiApplication>
#include <QTextStream>
#include <cstdlib>
#include <exception>

#include "demo/DemoDatabase.h"

int main(int argc, char* argv[]) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // draws pictures, shows nothing
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : demo::defaultFolder();
    const demo::Layout layout = demo::layoutIn(folder);
    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        demo::writeOdbcRegistration(layout);
        // The demo process sees only the demo's driver registration.
        setenv("ODBCSYSINI", layout.odbcFolder.toLocal8Bit().constData(), 1);
        demo::createDatabase(layout);
        demo::seedSettings(layout);
    } catch (const std::exception& error) {
        err << "The demo could not be prepared: " << error.what() << "\n";
        return 1;
    }
    out << "ODBCSYSINI=" << layout.odbcFolder << "\n"
        << "XDG_CONFIG_HOME=" << layout.configFolder << "\n";
    return 0;
}
