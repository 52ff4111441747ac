#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/catalogue/Dialect.h"
#include "core/catalogue/TableRef.h"
#include "core/platform/FileSystem.h"
#include "core/transfer/Sha256.h"

namespace odbc {
class Connection;
}

namespace transfer {

// A manifest: a CSV file listing the files of a download or an upload. The
// first line is kManifestHeader; then one line a file: its path (the bytes
// the file system holds), its length in bytes, the SHA-256 of its bytes in
// lower-case hexadecimal, and its key (the name field's value, the update
// key) or its number in the run. A field holding a comma, a double quote, CR
// or LF is put in double quotes, a double quote in it doubled. The line
// after the header is kManifestBegin; the last line is kManifestEnd and the
// number of files listed ("#end,7"), so that a manifest cut short is told
// from a whole one. Manifests of earlier versions have neither.
inline constexpr const char* kManifestHeader = "path,bytes,sha256,key";
inline constexpr const char* kManifestBegin = "#begin";
inline constexpr const char* kManifestEnd = "#end";

// One line of a manifest.
struct ManifestEntry {
    QByteArray path;
    qint64 bytes = 0;
    QByteArray sha256;  // lower-case hexadecimal
    QByteArray key;
};

// Writes a manifest line by line beside its path, as exported files are
// written, and puts it in place when the run ends (finish(), or the end of
// a run that failed or stopped): a link at the path is replaced, never
// followed, and a file already there is replaced whole, its mode kept only
// when it is a regular file of the user's own. Throws platform::FileError
// when the file cannot be written.
class ManifestWriter {
public:
    explicit ManifestWriter(const QString& file);
    // A run that ends early (stopped, failed) still closes its list and puts
    // it in place: what it lists was done.
    ~ManifestWriter();
    ManifestWriter(const ManifestWriter&) = delete;
    ManifestWriter& operator=(const ManifestWriter&) = delete;

    void add(const ManifestEntry& entry);
    // Writes the closing line and puts the manifest in place; throws when
    // what was written did not reach it.
    void finish();
    // True when `path` names the manifest's place: the same name in the same
    // folder, however the folder is named.
    bool isAt(const QByteArray& path) const;

private:
    void writeEnd();
    std::unique_ptr<platform::AsideFile> file_;
    QByteArray name_;  // the manifest's file name, and its folder's identity
    platform::FileIdentity folder_;
    qint64 listed_ = 0;
};

// What a manifest holds, and whether it can tell it is whole.
struct ManifestContents {
    std::vector<ManifestEntry> entries;
    // False for a manifest of an earlier version, which has no closing line:
    // whether it lists every file cannot be checked.
    bool completenessKnown = true;
};

// Reads a manifest; throws platform::FileError when it cannot be read and
// std::runtime_error (naming the line) when it is not a manifest, is cut
// short (its closing line is missing, or it counts another number of files
// than listed) or ends inside a quoted field.
ManifestContents readManifest(const QString& file);

// What a file on disk says against its manifest line.
enum class ManifestCheck { Same, Missing, SizeDiffers, HashDiffers };
ManifestCheck checkAgainstManifest(const ManifestEntry& entry);

// Reads, for a manifest line, the value of `field` in the row of `table`
// whose `keyField` equals the line's key, and compares its length and
// SHA-256 with the line. Missing when no row or several rows have the key.
class RowValueReader {
public:
    RowValueReader(odbc::Connection& connection, const catalogue::TableRef& table,
                   const QString& field, const QString& keyField);
    ManifestCheck check(const ManifestEntry& entry);

private:
    odbc::Connection& connection_;
    catalogue::Dialect dialect_;
    QString select_;  // ... WHERE key = , the key's literal follows
};

}  // namespace transfer
