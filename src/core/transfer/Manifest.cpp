/*
 * Writes, reads and checks CSV manifests of transferred files. ManifestWriter puts the header and
 * begin line into an aside file when it is built, adds one CSV line per add(), and on finish() or
 * destruction writes the closing count line and commits. readManifest parses the whole text,
 * checks the header, and, when the begin line is present, requires a closing line whose count
 * equals the entries between. checkAgainstManifest compares a file on disk by size and SHA-256,
 * and RowValueReader does the same for a row's binary value found by its key.
 */
#include "core/transfer/Manifest.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/odbc/Connection.h"
#include "core/odbc/Statement.h"
#include "core/platform/FileError.h"
#include "core/platform/FileSystem.h"
#include "core/platform/Paths.h"

namespace transfer {

namespace {

// A field is returned unchanged unless it holds a comma, quote, CR or LF; then it is wrapped in
// quotes with each inner quote doubled, so a"b becomes "a""b".
QByteArray csvField(const QByteArray& field) {
    if (!field.contains(',') && !field.contains('"') && !field.contains('\r') &&
        !field.contains('\n'))
        return field;
    QByteArray quoted = field;
    quoted.replace("\"", "\"\"");
    return '"' + quoted + '"';
}

// The records of a CSV text, each a list of fields; `unclosedQuote` is set
// when the text ends inside a quoted field.
std::vector<std::vector<QByteArray>> csvRecords(const QByteArray& text, bool& unclosedQuote) {
    std::vector<std::vector<QByteArray>> records;
    std::vector<QByteArray> record;
    QByteArray field;
    bool quoted = false;
    bool any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote yields one quote and skips the second; a lone quote
            // only ends quoting, so the text "a"b reads as the field ab.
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
        // Any character seen outside quotes, including an opening quote, marks the record as
        // begun, so a last line holding only "" still yields a record.
        any = true;
        if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
        } else if (c == '\n' || c == '\r') {
            // CR LF counts as one break, so "a\r\nb" gives two records and no empty one between
            // them.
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
    // A last line without a trailing break is still a record, but a text ending in a break adds no
    // empty record.
    if (any || !field.isEmpty() || !record.empty()) {
        record.push_back(field);
        records.push_back(record);
    }
    unclosedQuote = quoted;
    return records;
}

bool isRecord(const std::vector<QByteArray>& record, const char* only) {
    return record.size() == 1 && record[0] == only;
}

}  // namespace

namespace {

// The folder of `path` ("." for a bare name) and its last name.
std::pair<QByteArray, QByteArray> folderAndName(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    // For example, "a/b" gives (a, b), "/b" gives (/, b) and "b" gives (., b).
    if (slash < 0) return {QByteArrayLiteral("."), path};
    return {slash == 0 ? QByteArrayLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

std::optional<platform::FileIdentity> folderIdentity(const QByteArray& folder) {
    struct stat info;
    // stat follows links, and device plus inode number identify a folder whatever path names it.
    if (::stat(folder.constData(), &info) != 0) return std::nullopt;
    return platform::FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                                  static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

ManifestWriter::ManifestWriter(const QString& file)
    : file_(std::make_unique<platform::AsideFile>(QFile::encodeName(file))) {
    const auto [folder, name] = folderAndName(QFile::encodeName(file));
    name_ = name;
    // When the folder cannot be stat'ed, a default identity is kept.
    folder_ = folderIdentity(folder).value_or(platform::FileIdentity{});
    // The begin line goes first so a reader can tell this manifest from one of an earlier version.
    const QByteArray head = QByteArray(kManifestHeader) + '\n' + kManifestBegin + '\n';
    file_->write(head);
}

ManifestWriter::~ManifestWriter() {
    // After finish() file_ is empty, so nothing is written twice.
    if (!file_) return;
    // A destructor is noexcept by default, so an exception escaping it would call std::terminate.
    try {
        writeEnd();
    } catch (...) {
        // The run's own failure is what the user hears of; the part file is
        // removed, and a manifest already at the path stays as it was.
    }
}

void ManifestWriter::add(const ManifestEntry& entry) {
    // Path and key are quoted when needed; the byte count and the hexadecimal hash never hold a
    // comma, quote or line break.
    const QByteArray line = csvField(entry.path) + ',' + QByteArray::number(entry.bytes) + ',' +
                            entry.sha256 + ',' + csvField(entry.key) + '\n';
    file_->write(line);
    // The count goes into the closing line.
    ++listed_;
}

void ManifestWriter::finish() { writeEnd(); }

void ManifestWriter::writeEnd() {
    if (!file_) return;
    // Whatever happens, the manifest is put in place at most once.
    const std::unique_ptr<platform::AsideFile> file = std::move(file_);
    // For example, after seven add() calls the line is "#end,7".
    file->write(QByteArray(kManifestEnd) + ',' + QByteArray::number(listed_) + '\n');
    file->commit();
}

bool ManifestWriter::isAt(const QByteArray& path) const {
    const auto [folder, name] = folderAndName(path);
    // Both name and folder identity must match, so "./m.csv" and an absolute path to the same
    // folder compare equal.
    return name == name_ && folderIdentity(folder) == folder_;
}

ManifestContents readManifest(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw platform::FileError(file.toStdString() + ": " + in.errorString().toStdString());
    bool unclosedQuote = false;
    auto records = csvRecords(in.readAll(), unclosedQuote);
    const auto notAManifest = [&](std::size_t line, const QString& why = QString()) {
        return std::runtime_error(QStringLiteral("%1 is not a manifest (line %2)%3.")
                                      .arg(file)
                                      .arg(line)
                                      .arg(why)
                                      .toStdString());
    };
    if (unclosedQuote)
        throw notAManifest(records.size(), QStringLiteral(": a quote is not closed"));
    // Since csvRecords removes quotes, a header whose fields are quoted matches as well.
    if (records.empty() || records[0] != std::vector<QByteArray>{"path", "bytes", "sha256", "key"})
        throw notAManifest(1);
    ManifestContents contents;
    // Lines are numbered as a reader counts them when no field holds a line break.
    std::size_t first = 1;
    std::size_t end = records.size();
    // Without the begin line, every record after the header is an entry and no count is checked.
    contents.completenessKnown = records.size() > 1 && isRecord(records[1], kManifestBegin);
    if (contents.completenessKnown) {
        first = 2;
        const auto& last = records.back();
        bool number = false;
        const qint64 counted =
            last.size() == 2 && last[0] == kManifestEnd ? last[1].toLongLong(&number) : -1;
        if (!number)
            throw std::runtime_error(QStringLiteral("%1 is cut short: its closing line is missing.")
                                         .arg(file)
                                         .toStdString());
        end = records.size() - 1;
        // For example, header, begin, three entries and "#end,3" give six records: first is 2, end
        // is 5, and 5 - 2 = 3 matches.
        if (counted != qint64(end - first))
            throw std::runtime_error(
                QStringLiteral("%1 was cut short or changed: it lists %2 files, its closing "
                               "line says %3.")
                    .arg(file)
                    .arg(end - first)
                    .arg(counted)
                    .toStdString());
    }
    for (std::size_t i = first; i < end; ++i) {
        const auto& record = records[i];
        bool number = false;
        // i + 1 is the record's number counted from 1, the header being 1.
        if (record.size() != 4) throw notAManifest(i + 1);
        ManifestEntry entry{record[0], record[1].toLongLong(&number), record[2], record[3]};
        if (!number || entry.path.isEmpty()) throw notAManifest(i + 1);
        contents.entries.push_back(entry);
    }
    return contents;
}

ManifestCheck checkAgainstManifest(const ManifestEntry& entry) {
    struct stat info;
    // stat follows links; anything that is not a regular file counts as Missing.
    if (::stat(entry.path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return ManifestCheck::Missing;
    // Lengths are compared first, so a file of another size is never read.
    if (info.st_size != entry.bytes) return ManifestCheck::SizeDiffers;
    const platform::ReadOnlyFile file(entry.path);
    Sha256 hash;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const std::size_t n = file.read(buffer.data(), buffer.size());
        if (n == 0) break;
        hash.add(std::span<const char>(buffer.data(), n));
        // Reading stops at a read of zero bytes or one shorter than the buffer.
        if (n < buffer.size()) break;
    }
    // The line's hash is lower-cased before the comparison.
    return hash.hex() == entry.sha256.toLower() ? ManifestCheck::Same : ManifestCheck::HashDiffers;
}

RowValueReader::RowValueReader(odbc::Connection& connection, const catalogue::TableRef& table,
                               const QString& field, const QString& keyField)
    : connection_(connection), dialect_(catalogue::Dialect::of(connection)) {
    // The statement is built once and ends in "= "; each check appends the key's literal.
    select_ = QStringLiteral("SELECT ") + dialect_.identifier(field) + QStringLiteral(" FROM ") +
              dialect_.table(table) + QStringLiteral(" WHERE ") + dialect_.identifier(keyField) +
              QStringLiteral(" = ");
}

ManifestCheck RowValueReader::check(const ManifestEntry& entry) {
    odbc::Statement statement(connection_);
    // The key is decoded as UTF-8 and quoted by the dialect.
    statement.execute((select_ + dialect_.literal(QString::fromUtf8(entry.key))).toStdString());
    if (!statement.fetch()) return ManifestCheck::Missing;
    Sha256 hash;
    const auto read =
        statement.readBinary(0, [&](std::span<const char> piece) { hash.add(piece); });
    if (statement.fetch()) return ManifestCheck::Missing;  // several rows: none is the one
    // A NULL value, or a length other than the line's, gives SizeDiffers before the hashes are
    // compared.
    if (read.isNull || read.delivered != entry.bytes) return ManifestCheck::SizeDiffers;
    return hash.hex() == entry.sha256 ? ManifestCheck::Same : ManifestCheck::HashDiffers;
}

}  // namespace transfer
