#include "core/platform/Paths.h"

#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "core/platform/FileSystem.h"
#include "core/platform/Wildcard.h"

namespace platform {

QString desktopFolder() {
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty()) throw std::invalid_argument("No desktop folder is known for this user");
    desktop = withoutTrailingSlash(desktop);
    if (!desktop.endsWith(QLatin1Char('/'))) desktop += QLatin1Char('/');
    return desktop;
}

QString withoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

bool fileExists(const QString& path) {
    if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) return false;
    try {
        return kindOf(QFile::encodeName(path)) != PathKind::Missing;
    } catch (const std::exception&) {
        return false;
    }
}

bool folderExists(const QString& path) {
    if (path.isEmpty()) return false;
    try {
        return kindOf(QFile::encodeName(path)) == PathKind::Folder;
    } catch (const std::exception&) {
        return false;
    }
}

bool hasNormalFileName(const QByteArray& path) {
    return !path.isEmpty() && !path.endsWith('/') && path.at(path.lastIndexOf('/') + 1) != '.';
}

bool isNormalFile(const QByteArray& path) {
    if (path.isEmpty() || path.endsWith('/')) return false;
    return kindOf(path) == PathKind::RegularFile && hasNormalFileName(path);
}

bool fileFound(const QString& path) {
    if (path.isEmpty() || path.endsWith(QLatin1Char('/'))) return false;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder =
        slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : path.left(slash));
    const QString name = path.mid(slash + 1);
    if (!hasWildcard(name)) return isNormalFile(QFile::encodeName(path));

    const QByteArray nativeFolder = QFile::encodeName(folder);
    if (kindOf(nativeFolder) != PathKind::Folder) return false;
    FolderListing listing(nativeFolder);
    FolderEntry entry;
    while (listing.next(entry)) {
        if (!wildcardMatch(name, entry.name)) continue;
        PathKind kind = PathKind::Missing;
        try {
            kind = kindOf(nativeFolder + '/' + entry.name);
        } catch (const std::exception&) {
            continue;  // an entry that cannot be looked at is no normal file
        }
        if (kind == PathKind::RegularFile && hasNormalFileName(entry.name)) return true;
    }
    return false;
}

std::u32string nameCharacters(const QByteArray& name) {
    std::u32string characters;
    characters.reserve(static_cast<std::size_t>(name.size()));
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.constData());
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            characters += char32_t(lead);
            ++i;
            continue;
        }
        // The length a lead byte announces, its bits, and the least code
        // point of that length (anything less is an overlong form).
        int length = 0;
        char32_t code = 0;
        char32_t least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07, least = 0x10000;
        }
        bool valid = length > 0 && i + length <= size;
        for (int k = 1; valid && k < length; ++k) {
            valid = (bytes[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (bytes[i + k] & 0x3F);
        }
        valid = valid && code >= least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (valid) {
            characters += code;
            i += length;
        } else {
            characters += kUndecodableByte + lead;
            ++i;
        }
    }
    return characters;
}

// On Windows a backslash separates folders and is in no name: it needs no
// telling apart, and stays single.
#ifdef _WIN32
constexpr bool kBackslashInNames = false;
#else
constexpr bool kBackslashInNames = true;
#endif

bool isShownAsIs(const QByteArray& path) {
    return std::all_of(path.cbegin(), path.cend(), [](char byte) {
        return byte >= 0x20 && byte < 0x7F && (byte != '\\' || !kBackslashInNames);
    });
}

namespace {
// The C1 controls (U+009B alone starts a terminal's control sequence) and the
// bidirectional embeddings, overrides and isolates, which make a terminal
// show text in another order than it is stored.
bool isInvisibleControl(char32_t character) {
    return (character >= 0x80 && character <= 0x9F) ||
           (character >= 0x202A && character <= 0x202E) ||
           (character >= 0x2066 && character <= 0x2069);
}

// The bytes as one line with every control shown as an escape; a backslash
// is doubled only where the line must tell every byte (a path).
QString escaped(const QByteArray& bytes, bool doubleBackslash) {
    QString shown;
    shown.reserve(bytes.size());
    const auto hex = [&shown](unsigned byte) {
        shown += QLatin1String("\\x") + QString::number(byte, 16).toUpper().rightJustified(2, u'0');
    };
    for (const char32_t character : nameCharacters(bytes)) {
        if (character >= kUndecodableByte) {
            hex(character - kUndecodableByte);
        } else if (character == U'\\' && doubleBackslash) {
            shown += QLatin1String("\\\\");
        } else if (character == U'\n') {
            shown += QLatin1String("\\n");
        } else if (character == U'\r') {
            shown += QLatin1String("\\r");
        } else if (character == U'\t') {
            shown += QLatin1String("\\t");
        } else if (character < 0x20 || character == 0x7F) {
            hex(character);
        } else if (isInvisibleControl(character)) {
            // Shown as its UTF-8 bytes, so the text holds no such character.
            const QByteArray encoded = QString::fromUcs4(&character, 1).toUtf8();
            for (const char byte : encoded) hex(static_cast<unsigned char>(byte));
        } else if (character < 0x10000) {
            shown += QChar(static_cast<char16_t>(character));  // no string made for each character
        } else {
            shown += QChar(QChar::highSurrogate(character));
            shown += QChar(QChar::lowSurrogate(character));
        }
    }
    return shown;
}
}  // namespace

QString shownPath(const QByteArray& path) {
    // Most paths are plain printable ASCII: shown as they are, at once.
    if (isShownAsIs(path)) return QString::fromLatin1(path);
    return escaped(path, kBackslashInNames);
}

QString shownText(const QString& text) {
    // Most text is plain printable ASCII: shown as it is, at once.
    if (std::all_of(text.cbegin(), text.cend(),
                    [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; }))
        return text;
    return escaped(text.toUtf8(), false);
}

QString shownMessage(const QString& message) {
    QStringList lines = withLineBreaks(message).split(QLatin1Char('\n'));
    for (QString& line : lines) line = shownText(line);
    return lines.join(QLatin1Char('\n'));
}

QString withLineBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

}  // namespace platform
