/*
 * Turns row values into file names, finds the manifest's name among the run's names, and sorts
 * file errors into those that end a run and those that fail one row. FilesInWaiting collects
 * complete files and, in settle, commits them in one batch. It then reports each file as written
 * or failed. SettleOnUnwind settles the files still waiting when the run unwinds on an exception.
 */
#include "core/transfer/ExportFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cerrno>
#include <exception>

namespace transfer {

QString fileNamePiece(const QString& value) {
    QString piece = value;
    for (QChar& c : piece) {
        const char16_t u = c.unicode();
        // Turns '/', C0 controls, DEL and C1 controls, and the bidirectional embeddings, overrides
        // and isolates into '_', one for one, so the name keeps its length.
        if (u == u'/' || u < 0x20 || (u >= 0x7f && u <= 0x9f) || (u >= 0x202a && u <= 0x202e) ||
            (u >= 0x2066 && u <= 0x2069))
            c = QLatin1Char('_');
    }
#ifdef _WIN32
    // What Windows refuses in a name, or quietly changes: the characters
    // <>:"\|?*, a name ending in a dot or blank (the end is dropped), and the
    // device names CON, PRN, AUX, NUL, COM1-9 and LPT1-9, with any
    // extension.
    for (QChar& c : piece)
        if (QStringView(u"<>:\"\\|?*").contains(c)) c = QLatin1Char('_');
    // Works back from the end, so "a. " becomes "a__".
    for (qsizetype i = piece.size(); i > 0 && (piece[i - 1] == u'.' || piece[i - 1] == u' '); --i)
        piece[i - 1] = QLatin1Char('_');
    static const QRegularExpression device(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\\.|$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = device.match(piece);
    // The '_' goes right after the device word: "con.txt" becomes "con_.txt".
    if (match.hasMatch()) piece.insert(match.capturedLength(1), QLatin1Char('_'));
#endif
    return piece;
}

std::optional<QString> manifestPiece(const QString& manifest, const QString& folder,
                                     const QString& prefix, const QString& extension) {
    const QFileInfo info(manifest);
    if (info.absoluteDir().canonicalPath() != QDir(folder).canonicalPath()) return std::nullopt;
    const QString name = info.fileName().toCaseFolded();
    const QString head = prefix.toCaseFolded();
    const QString tail = (QLatin1Char('.') + extension).toCaseFolded();
    // The piece must be non-empty: prefix "img_", extension "png" and manifest "IMG_list.PNG" give
    // "list".
    if (name.size() <= head.size() + tail.size() || !name.startsWith(head) || !name.endsWith(tail))
        return std::nullopt;
    return name.mid(head.size(), name.size() - head.size() - tail.size());
}

bool endsTheRun(const platform::FileError& error) {
    const int number = error.errorNumber();
    // Full disk, quota, read-only file system and I/O errors end the run; any other error fails
    // only its row.
    return number == ENOSPC || number == EDQUOT || number == EROFS || number == EIO;
}

bool FilesInWaiting::settle() {
    if (batch_.empty()) return false;
    std::vector<File> settling;
    // Swapped out first, so outcomes[i] pairs with settling[i] and waiting_ starts empty for the
    // next files.
    settling.swap(waiting_);
    waiting_.reserve(settling.size());
    const std::vector<platform::AsideBatch::Outcome> outcomes = batch_.commit();
    std::optional<platform::FileError> ending;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const std::optional<platform::FileError>& failure = outcomes[i].failure;
        if (!failure)
            fileDone_(settling[i]);
        else if (endsTheRun(*failure))
            ending = ending.value_or(*failure);
        else
            rowFailed_(settling[i].row, QString::fromUtf8(failure->what()));
    }
    // Thrown only after every outcome is reported, so files made durable are still counted.
    if (ending) throw *ending;
    return true;
}

SettleOnUnwind::~SettleOnUnwind() {
    // Settles only while an exception unwinds, to report the files already complete.
    if (std::uncaught_exceptions() == exceptions_) return;
    try {
        waiting_.settle();
    } catch (...) {
        // The run's own failure is what the user hears of.
    }
}

}  // namespace transfer
