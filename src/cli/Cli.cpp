/*
 * Runs one command line of the tool. It picks a command by the first argument, builds a
 * QCommandLineParser from that command's description, and checks the login and security options
 * before handing a Context to the command's run function. Help requests and usage problems end
 * with Success or Usage before the command runs. Exceptions the command throws are reported on
 * standard error and become Stopped or Failed. The kCommands table fixes both the order of the
 * help and the command lookup.
 */
#include "cli/Cli.h"

#include <QCommandLineParser>
#include <exception>
#include <variant>

#include "cli/Command.h"
#include "cli/LoginOptions.h"
#include "cli/SecurityOptions.h"
#include "core/catalogue/Catalogue.h"
#include "core/platform/StopToken.h"

namespace cli {

namespace {

// Every command, in the order the help lists them.
const Command* const kCommands[] = {&tablesCommand(), &fieldsCommand(), &exportCommand(),
                                    &importCommand(), &verifyCommand()};

// In this text, %1 is the program's name, %2 the security options' help and %3 the note on printed
// paths.
QString generalHelp() {
    QString text =
        QStringLiteral(
            "Usage: %1 COMMAND [options]\n\n"
            "Moves binary data between files and the blob columns of SQL Server tables.\n\n"
            "Commands:\n")
            .arg(kProgram);
    for (const Command* command : kCommands)
        text += QStringLiteral("  %1 %2\n").arg(command->name, command->arguments);
    text +=
        QStringLiteral(
            "\nLogin options (every command; verify only with --key): --server S --port P --user "
            "U\n"
            "--database D [--local] [--use-saved-password]\n"
            "The password comes from the environment variable QUORVALE_PASSWORD, or is asked\n"
            "on the terminal; it is never taken from the command line. With\n"
            "--use-saved-password it is the one the window saved for the same server, port and\n"
            "user (in the desktop's keyring, or in the settings file when no keyring answered).\n\n"
            "%2\n\n%3\n\n"
            "'%1 COMMAND --help' tells more about a command.\n")
            .arg(kProgram, securityHelp(), kPathsNote);
    return text;
}

// An exact, case-sensitive match; null for an unknown name.
const Command* commandNamed(const QString& name) {
    for (const Command* command : kCommands)
        if (command->name == name) return command;
    return nullptr;
}

// The command's options and arguments, for its help and its parsing.
void describe(const Command& command, QCommandLineParser& parser) {
    // The commands that print paths say how.
    parser.setApplicationDescription(command.printsPaths
                                         ? command.summary + QStringLiteral("\n\n") + kPathsNote
                                         : command.summary);
    // Single-dash words such as -server are read as long options, not as clusters of letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    addLoginOptions(parser);  // verify needs them only with --key
    addSecurityOptions(parser);
    // A command without options of its own leaves addOptions null.
    if (command.addOptions) command.addOptions(parser);
    parser.addPositionalArgument(command.name, command.summary,
                                 QStringLiteral("%1 %2").arg(command.name, command.arguments));
}

// Runs the command once its command line is understood; what it throws
// is told here.
int runCommand(const Command& command, Context& context) {
    Io& io = context.io;
    try {
        return command.run(context);
    } catch (const platform::Stopped&) {
        io.err << kProgram << ": stopped." << Qt::endl;
        return Stopped;
    } catch (const std::exception& error) {
        io.err << kProgram << ": " << shownError(error) << Qt::endl;
        // A transfer that ended early says how far it came.
        if (const char* verb = io.filesDoneVerb) {
            // The count is loaded once, so the number and its wording agree. For example, a count
            // of 1 prints "1 file was written before it".
            const long done = io.filesDone;
            io.err << fileCountWas(done) << ' ' << verb << " before it (each printed above)."
                   << Qt::endl;
        }
        return Failed;
    }
}

}  // namespace

int run(const QStringList& arguments, Io& io) {
    // With no arguments the help goes to standard error and the result is Usage; an explicit help
    // request goes to standard output with Success.
    if (arguments.isEmpty() || arguments[0] == QLatin1String("--help") ||
        arguments[0] == QLatin1String("-h") || arguments[0] == QLatin1String("help")) {
        (arguments.isEmpty() ? io.err : io.out) << generalHelp() << Qt::flush;
        return arguments.isEmpty() ? Usage : Success;
    }
    const QString name = arguments[0];
    const Command* command = commandNamed(name);
    if (!command) {
        io.err << kProgram << ": unknown command '" << name << "'.\n"
               << QStringLiteral("Try '%1 --help'.").arg(kProgram) << Qt::endl;
        return Usage;
    }

    QCommandLineParser parser;
    describe(*command, parser);
    QStringList commandLine = arguments;
    // The parser expects the program's name first. The command's name then stays as the first
    // positional argument, and mid(1) drops it below.
    commandLine.prepend(kProgram);
    Context context{io, parser, name, {}, {}};
    if (!parser.parse(commandLine)) return context.usage(parser.errorText());
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        io.out << parser.helpText() << Qt::flush;
        return Success;
    }
    context.positional = parser.positionalArguments().mid(1);
    // A null needsLogin means the command always needs the login.
    const bool needsLogin = !command->needsLogin || command->needsLogin(parser);
    if (const QString missing = needsLogin ? missingLogin(parser) : QString(); !missing.isEmpty())
        return context.usage(missing);
    const auto security = securityOptions(parser);
    // securityOptions yields either a problem text or the settings, so the std::get below runs
    // only when no problem was found.
    if (const QString* problem = std::get_if<QString>(&security)) return context.usage(*problem);
    context.security = std::get<catalogue::ConnectionSecurity>(security);
    if (context.security.authentication == catalogue::Authentication::Ntlm &&
        !parser.value(QStringLiteral("user")).contains(QLatin1Char('\\')))
        return context.usage(QStringLiteral("--auth ntlm needs --user DOMAIN\\user."));
    // Said once, before the work: what the chosen options leave open.
    if (needsLogin && securityOptionsGiven(parser) && !catalogue::sqliteStandsIn())
        if (const QString note = catalogue::protectionNote(context.security); !note.isEmpty())
            io.err << kProgram << ": " << note << Qt::endl;
    return runCommand(*command, context);
}

}  // namespace cli
