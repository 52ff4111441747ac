#include "core/transfer/ImportBlobFile.h"

#include <sqlext.h>

#include <QFile>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/odbc/AdoType.h"
#include "core/odbc/Connection.h"
#include "core/odbc/Statement.h"
#include "core/platform/FileError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/StopToken.h"

namespace transfer {

namespace {}  // namespace

void checkFieldIsBinary(odbc::Connection& connection, const catalogue::TableRef& table,
                        const QString& field) {
    odbc::Statement statement(connection);
    statement.execute(
        (catalogue::selectFieldQuery(table, field, catalogue::quoteStyleOf(connection)) +
         QStringLiteral(" WHERE 1=0"))
            .toStdString());
    const int type = statement.describe(0).adoType;
    if (!odbc::isBlobType(type))
        throw std::runtime_error(std::string(kNotABlobField) + std::to_string(type));
}

bool importBlobFile(odbc::Connection& connection, const catalogue::TableRef& table,
                    const QString& field, const QString& path, platform::Progress& progress,
                    const platform::StopToken* stop, FieldCheck fieldCheck) {
    const auto checkStop = [stop] {
        if (stop) stop->throwIfStopped();
    };
    if (fieldCheck == FieldCheck::Check) checkFieldIsBinary(connection, table, field);
    checkStop();

    const platform::ReadOnlyFile file(path);
    const std::int64_t length = file.regularFileLength(kNotARegularFile);
    if (length == 0) return false;
    if (length > kLargestFile) throw platform::FileError(kFileTooLarge + file.path());

    const std::int64_t leading = length % kImportBlockSize;
    const std::int64_t blocks = length / kImportBlockSize;
    std::vector<char> buffer(static_cast<std::size_t>(kImportBlockSize));
    bool barStarted = false;
    auto startBar = [&] {
        progress.setMaximum(1);
        if (blocks > 1) progress.setMaximum(static_cast<double>(blocks));
        progress.setMinimum(0);
        progress.setValue(0);
        barStarted = true;
    };
    auto changed = [&] { return platform::FileError(kFileChanged + file.path()); };

    // Every piece is read in full; a file that ends early has shrunk since
    // its length was taken, and the statement is cancelled.
    std::int64_t read = 0;
    auto nextPiece = [&]() -> std::span<const char> {
        const bool isLeading = read == 0 && leading > 0;
        if (!isLeading && !barStarted) startBar();
        checkStop();
        const auto wanted = static_cast<std::size_t>(isLeading ? leading : kImportBlockSize);
        if (file.read(buffer.data(), wanted) != wanted) throw changed();
        read += static_cast<std::int64_t>(wanted);
        return std::span<const char>(buffer.data(), wanted);
    };
    auto afterPiece = [&](std::int64_t sent) {
        if (sent == leading) {
            startBar();
        } else {
            progress.yield();
            progress.setValue(static_cast<double>((sent - leading) / kImportBlockSize));
            progress.yield();
        }
        // The last piece went out but the row is not stored yet: a file that
        // has grown meanwhile is refused too.
        char extra = 0;
        if (sent == length && file.read(&extra, 1) != 0) throw changed();
        checkStop();  // the last chance before the row is stored
    };

    const catalogue::QuoteStyle style = catalogue::quoteStyleOf(connection);
    const QString insert = QStringLiteral("INSERT INTO ") + catalogue::qualifiedName(table, style) +
                           QStringLiteral(" (") + catalogue::quoteIdentifier(field, style) +
                           QStringLiteral(") VALUES (?)");
    odbc::Statement statement(connection);
    statement.executeWithStreamedParameter(insert.toStdString(), length, SQL_LONGVARBINARY,
                                           nextPiece, afterPiece);
    return true;
}

}  // namespace transfer
