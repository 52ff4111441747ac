#include "core/transfer/Manifest.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>

#include "core/odbc/Connection.h"
#include "core/odbc/Statement.h"
#include "core/platform/FileError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/Paths.h"

namespace transfer {

namespace {

QByteArray csvField(const QByteArray& field) {
    if (!field.contains(',') && !field.contains('"') && !field.contains('\r') &&
        !field.contains('\n'))
        return field;
    QByteArray quoted = field;
    quoted.replace("\"", "\"\"");
    return '"' + quoted + '"';
}

// The records of a CSV text, each a list of fields.
std::vector<std::vector<QByteArray>> csvRecords(const QByteArray& text) {
    std::vector<std::vector<QByteArray>> records;
    std::vector<QByteArray> record;
    QByteArray field;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
            continue;
        }
        any = true;
        if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            record.push_back(field);
            records.push_back(record);
            record.clear();
            field.clear();
            any = false;
        } else {
            field += c;
        }
    }
    if (any || !field.isEmpty() || !record.empty()) {
        record.push_back(field);
        records.push_back(record);
    }
    return records;
}

}  // namespace

ManifestWriter::ManifestWriter(const QString& file) : file_(file) {
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail();
    if (file_.write(kManifestHeader) < 0 || file_.write("\n") < 0 || !file_.flush()) fail();
}

void ManifestWriter::add(const ManifestEntry& entry) {
    const QByteArray line = csvField(entry.path) + ',' + QByteArray::number(entry.bytes) + ',' +
                            entry.sha256 + ',' + csvField(entry.key) + '\n';
    if (file_.write(line) != line.size() || !file_.flush()) fail();
}

void ManifestWriter::finish() {
    if (!file_.flush()) fail();
    file_.close();
}

void ManifestWriter::fail() const {
    throw platform::FileError(file_.fileName().toStdString() + ": " +
                              file_.errorString().toStdString());
}

std::vector<ManifestEntry> readManifest(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw platform::FileError(file.toStdString() + ": " + in.errorString().toStdString());
    const auto records = csvRecords(in.readAll());
    const auto notAManifest = [&](std::size_t line) {
        return std::runtime_error(
            QStringLiteral("%1 is not a manifest (line %2).").arg(file).arg(line).toStdString());
    };
    if (records.empty() || records[0] != std::vector<QByteArray>{"path", "bytes", "sha256", "key"})
        throw notAManifest(1);
    std::vector<ManifestEntry> entries;
    for (std::size_t i = 1; i < records.size(); ++i) {
        const auto& record = records[i];
        bool number = false;
        if (record.size() != 4) throw notAManifest(i + 1);
        ManifestEntry entry{record[0], record[1].toLongLong(&number), record[2], record[3]};
        if (!number || entry.path.isEmpty()) throw notAManifest(i + 1);
        entries.push_back(entry);
    }
    return entries;
}

ManifestCheck checkAgainstManifest(const ManifestEntry& entry) {
    struct stat info;
    if (::stat(entry.path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return ManifestCheck::Missing;
    if (info.st_size != entry.bytes) return ManifestCheck::SizeDiffers;
    const platform::ReadOnlyFile file(entry.path);
    Sha256 hash;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const std::size_t n = file.read(buffer.data(), buffer.size());
        if (n == 0) break;
        hash.add(std::span<const char>(buffer.data(), n));
        if (n < buffer.size()) break;
    }
    return hash.hex() == entry.sha256.toLower() ? ManifestCheck::Same : ManifestCheck::HashDiffers;
}

RowValueReader::RowValueReader(odbc::Connection& connection, const catalogue::TableRef& table,
                               const QString& field, const QString& keyField)
    : connection_(connection) {
    const catalogue::QuoteStyle style = catalogue::quoteStyleOf(connection);
    nationalLiterals_ = style == catalogue::QuoteStyle::Brackets;
    select_ = QStringLiteral("SELECT ") + catalogue::quoteIdentifier(field, style) +
              QStringLiteral(" FROM ") + catalogue::qualifiedName(table, style) +
              QStringLiteral(" WHERE ") + catalogue::quoteIdentifier(keyField, style) +
              QStringLiteral(" = ");
}

ManifestCheck RowValueReader::check(const ManifestEntry& entry) {
    // The key goes in as a string literal, each quote doubled.
    QString key = QString::fromUtf8(entry.key);
    key.replace(QLatin1Char('\''), QStringLiteral("''"));
    odbc::Statement statement(connection_);
    statement.execute((select_ + (nationalLiterals_ ? QStringLiteral("N'") : QStringLiteral("'")) +
                       key + QLatin1Char('\''))
                          .toStdString());
    if (!statement.fetch()) return ManifestCheck::Missing;
    Sha256 hash;
    const auto read =
        statement.readBinary(0, [&](std::span<const char> piece) { hash.add(piece); });
    if (statement.fetch()) return ManifestCheck::Missing;  // several rows: none is the one
    if (read.isNull || read.delivered != entry.bytes) return ManifestCheck::SizeDiffers;
    return hash.hex() == entry.sha256 ? ManifestCheck::Same : ManifestCheck::HashDiffers;
}

}  // namespace transfer
