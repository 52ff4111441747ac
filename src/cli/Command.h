#pragma once

#include <QByteArray>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <exception>

#include "cli/Cli.h"
#include "core/catalogue/ConnectionSecurity.h"
#include "core/catalogue/LoginFields.h"

namespace cli {

inline const QString kProgram = QStringLiteral("quorvale-cli");

// How paths are printed: platform::shownPath, so that one line is one file
// and every byte of a name can be told.
extern const QString kPathsNote;

// One command line being run: what each command reads its options,
// arguments and login from, and where it talks.
struct Context {
    Io& io;
    QCommandLineParser& parser;
    QString command;
    QStringList positional;  // after the command's name
    catalogue::ConnectionSecurity security;

    // The login the options give, with its password (see Io).
    catalogue::LoginFields login() const;

    // A command line it does not understand: the reason, and where to read
    // more (not the whole help, which would bury the reason).
    int usage(const QString& problem) const;
};

// A command: its name, its usage line's arguments and summary (for the
// help), its own options, and what runs it.
struct Command {
    QString name;
    QString arguments;
    QString summary;
    bool printsPaths = false;  // its help says how paths are printed
    void (*addOptions)(QCommandLineParser& parser) = nullptr;
    // Whether the command talks to the database (and needs the login).
    bool (*needsLogin)(const QCommandLineParser& parser) = nullptr;  // null: always
    int (*run)(Context& context) = nullptr;
};

const Command& tablesCommand();
const Command& fieldsCommand();
const Command& exportCommand();
const Command& importCommand();
const Command& verifyCommand();

// The value of an option, as a usage problem when it is given but empty:
// "--OPTION needs a WHAT."; "" when it is fine.
QString emptyOptionProblem(const QCommandLineParser& parser, const char* option, const char* what);

// One line a done file, out at once (see Io::doneLinesFd).
void printPath(Io& io, const QByteArray& path);

// "1 file" or "12 files"; fileCountWas: "1 file was", "12 files were".
QString fileCount(qint64 count);
QString fileCountWas(qint64 count);

// A message of the database, the driver or the system, safe for a terminal.
QString shownError(const std::exception& error);

}  // namespace cli
