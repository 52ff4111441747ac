#pragma once

#include <QString>

namespace transfer {

// The messages of the two transfers, shared by the windows, the engines and
// quorvale-cli, so that each text stands in one place.
namespace text {
inline const QString SelectBlobField = QStringLiteral("Please select blob field.");
inline const QString FolderNotValid = QStringLiteral("Folder does not appear to be valid.");
inline const QString GiveExtension = QStringLiteral("Please give a file extension such as bmp.");
inline const QString NoFilesAdded = QStringLiteral("No files added.");
inline const QString FileNotValid = QStringLiteral("File does not appear to be valid.");
inline const QString FileStored = QStringLiteral("File Stored");
inline const QString Done = QStringLiteral("Done.");
}  // namespace text

}  // namespace transfer
