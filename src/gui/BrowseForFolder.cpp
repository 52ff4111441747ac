#include "gui/BrowseForFolder.h"

#include "core/platform/Paths.h"

namespace gui {

QString browseForFolder(gui::Dialogs& dialogs, const QString& title, const QString& startFolder) {
    // Callers add their own "/": only the root keeps its separator.
    return platform::withoutTrailingSlash(dialogs.chooseFolder(title, startFolder));
}

}  // namespace gui
