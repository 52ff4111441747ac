#include "download/BrowseForFolder.h"

namespace AddFolder {

QString BrowseForFolder(Dialogs& dialogs, const QString& title) {
    QString folder = dialogs.chooseFolder(title);
    // Callers add their own "/": only the root keeps its separator.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return folder;
}

}  // namespace AddFolder
