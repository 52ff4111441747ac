/*
 * Opens a path or address with the desktop's handler, treating absolute paths as local files.
 */
#include "platform/QtShell.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

bool QtShell::open(const QString& addressOrPath) {
    const QUrl url = QDir::isAbsolutePath(addressOrPath) ? QUrl::fromLocalFile(addressOrPath)
                                                          : QUrl(addressOrPath);
    return QDesktopServices::openUrl(url);
}
