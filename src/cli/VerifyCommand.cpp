/*
 * Defines the 'verify' command, which checks the files a manifest lists against the disk and, with
 * --key, against a table. The Command record ties three functions together: addVerifyOptions
 * registers --key, verifyNeedsLogin makes the login options required only with --key, and verify
 * does the check. verify reads the manifest, opens a transfer connection only when a table is
 * checked, and reports every entry. Matching paths go to standard output and problems to standard
 * error, and the exit code is Failed when any entry is missing or differs.
 */
#include <memory>
#include <optional>

#include "cli/Command.h"
#include "core/catalogue/Catalogue.h"
#include "core/odbc/Connection.h"
#include "core/platform/FileError.h"
#include "core/platform/Paths.h"
#include "core/transfer/Manifest.h"

namespace cli {

namespace {

void addVerifyOptions(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("key"),
                      QStringLiteral("With TABLE and FIELD: also check each file against the "
                                     "value of FIELD in the row whose KEYFIELD is the "
                                     "manifest's key (needs the login options)."),
                      QStringLiteral("KEYFIELD")});
}

// Only a check against the table logs in.
bool verifyNeedsLogin(const QCommandLineParser& parser) {
    // This is the same test verify uses to decide how many arguments it expects.
    return parser.isSet(QStringLiteral("key"));
}

// Checks every file of a manifest: matching files on standard output, the
// others on standard error with what differs.
int verify(Context& context) {
    const bool againstTable = context.parser.isSet(QStringLiteral("key"));
    // Either one argument ("verify m.txt") or three ("verify m.txt Docs Body --key Id"); any other
    // count is a usage error.
    if (context.positional.size() != (againstTable ? 3 : 1))
        return context.usage(
            QStringLiteral("'verify' takes one MANIFEST, or MANIFEST TABLE FIELD with --key."));
    const transfer::ManifestContents manifest = transfer::readManifest(context.positional[0]);
    const std::vector<transfer::ManifestEntry>& entries = manifest.entries;
    // Only a warning: the entries that are listed are still checked.
    if (!manifest.completenessKnown)
        context.io.err << "Warning: this manifest has no closing line (an earlier version wrote "
                          "it), so whether it lists every file cannot be checked."
                       << Qt::endl;
    // With a login, the table is read too: each file's row by its key.
    std::unique_ptr<odbc::Connection> connection;
    // rows is built on *connection and declared after it, so it is destroyed before the
    // connection.
    std::optional<transfer::RowValueReader> rows;
    if (againstTable) {
        connection = catalogue::openTransferConnection(context.login(), {.stop = context.io.stop});
        rows.emplace(*connection, catalogue::findTable(*connection, context.positional[1]),
                     context.positional[2], context.parser.value(QStringLiteral("key")));
    }
    int differing = 0;
    for (const transfer::ManifestEntry& entry : entries) {
        const QString shownPath = platform::shownPath(entry.path);
        transfer::ManifestCheck check;
        try {
            check = transfer::checkAgainstManifest(entry);
            // The table is asked only when the disk copy matches; a file that is missing or
            // altered on disk is reported by its disk result alone.
            if (check == transfer::ManifestCheck::Same && rows) {
                const transfer::ManifestCheck inTable = rows->check(entry);
                if (inTable != transfer::ManifestCheck::Same) {
                    // Missing from the table check means no single row matched the key, so both no
                    // row and several rows are reported this way.
                    context.io.err << (inTable == transfer::ManifestCheck::Missing
                                           ? "No single row has this key: "
                                           : "The table's value differs: ")
                                   << shownPath << Qt::endl;
                    ++differing;
                    continue;
                }
            }
        } catch (const platform::FileError& error) {
            context.io.err << shownError(error) << Qt::endl;
            ++differing;
            continue;
        }
        // Same prints the path and skips the count with continue; every other case leaves the
        // switch and is counted below.
        switch (check) {
            case transfer::ManifestCheck::Same:
                context.io.out << shownPath << '\n';
                continue;
            case transfer::ManifestCheck::Missing:
                context.io.err << "Missing: " << shownPath << Qt::endl;
                break;
            case transfer::ManifestCheck::SizeDiffers:
                context.io.err << "Length differs from " << entry.bytes << " bytes: " << shownPath
                               << Qt::endl;
                break;
            case transfer::ManifestCheck::HashDiffers:
                context.io.err << "SHA-256 differs: " << shownPath << Qt::endl;
                break;
        }
        ++differing;
    }
    // The summary goes to standard error even when everything matched, so standard output holds
    // only the matching paths.
    context.io.err << fileCount(entries.size()) << " checked, " << differing
                   << " missing or different." << Qt::endl;
    return differing > 0 ? Failed : Success;
}

}  // namespace

const Command& verifyCommand() {
    static const Command command{
        .name = QStringLiteral("verify"),
        .arguments = QStringLiteral("MANIFEST [TABLE FIELD --key KEYFIELD]"),
        .summary =
            QStringLiteral("Check the files a manifest lists (written by --manifest) against the\n"
                           "disk: each must exist with its length and SHA-256. Relative paths are\n"
                           "taken from the current folder. No login is needed, except with --key:\n"
                           "then each file is also checked against FIELD of the one row of TABLE\n"
                           "whose KEYFIELD is the manifest's key."),
        .printsPaths = true,
        .addOptions = addVerifyOptions,
        .needsLogin = verifyNeedsLogin,
        .run = verify,
    };
    return command;
}

}  // namespace cli
