/*
 * Opens a path or address with the desktop's default program.
 */
#include "gui/QtShell.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace gui {

bool QtShell::open(const QString& addressOrPath) {
    // An absolute path becomes a file URL; anything else is parsed as an address.
    const QUrl url = QDir::isAbsolutePath(addressOrPath) ? QUrl::fromLocalFile(addressOrPath)
                                                         : QUrl(addressOrPath);
    return QDesktopServices::openUrl(url);
}

}  // namespace gui
