#pragma once

#include <QString>

namespace gui {

// Turns a filter written the Windows way, "Description|*.a;*.b|...|", into
// Qt's "Description (*.a *.b);;...": patterns separated by blanks, "*.*"
// (every file, also one without a dot) as "*".
QString qtNameFilters(const QString& windowsFilter);

}  // namespace gui
