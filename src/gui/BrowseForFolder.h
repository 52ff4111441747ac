#pragma once

#include <QString>

#include "gui/Dialogs.h"

namespace gui {

// The title both transfer panels give the folder dialog.
inline const QString kSelectFolderTitle = QStringLiteral("Please select folder:");

// Lets the user pick a folder in the system's folder dialog, opening in
// `startFolder`. Returns its full
// path without a trailing "/" ("/" for the root itself), or "" when the
// dialog was cancelled. Shows no message of its own.
QString browseForFolder(gui::Dialogs& dialogs, const QString& title,
                        const QString& startFolder = QString());

}  // namespace gui
