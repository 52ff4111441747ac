/*
 * Adds the login options and turns their values into catalogue::LoginFields. missingLogin is meant
 * to be checked before loginFrom, which fills the fields and picks the password: none for
 * Kerberos, otherwise the window's saved one, an environment variable or the askPassword callback,
 * in that order.
 */
#include "cli/LoginOptions.h"

#include <QCommandLineParser>
#include <stdexcept>

#include "core/platform/PasswordStore.h"
#include "core/platform/Settings.h"

namespace cli {

namespace {

// The password the window saved for the login's server, port and user.
QString savedPassword(const catalogue::LoginFields& login) {
    const platform::SavedPassword saved = platform::loadPassword(
        {login.server, login.port, login.user}, platform::settingsFilePath(), false);
    // An empty saved password is taken to mean none was saved and throws, so --use-saved-password
    // never goes on with an empty password.
    if (saved.password.isEmpty())
        throw std::runtime_error(QStringLiteral("No password is saved for user \"%1\" on server "
                                                "\"%2\", port %3.")
                                     .arg(login.user, login.server, login.port)
                                     .toStdString());
    return saved.password;
}

}  // namespace

void addLoginOptions(QCommandLineParser& parser) {
    parser.addOption({QStringLiteral("server"), QStringLiteral("Server name, or host\\INSTANCE."),
                      QStringLiteral("S")});
    // The port defaults to 1433, so its value is empty only when given empty.
    parser.addOption({QStringLiteral("port"), QStringLiteral("TCP port (default 1433)."),
                      QStringLiteral("P"), QStringLiteral("1433")});
    parser.addOption({QStringLiteral("user"), QStringLiteral("User name."), QStringLiteral("U")});
    parser.addOption(
        {QStringLiteral("database"), QStringLiteral("Database name."), QStringLiteral("D")});
    parser.addOption(
        {QStringLiteral("local"), QStringLiteral("Connect without a port (local connection).")});
    parser.addOption({QStringLiteral("use-saved-password"),
                      QStringLiteral("Use the password the window saved for this server, port "
                                     "and user.")});
}

QString missingLogin(const QCommandLineParser& parser) {
    // Only server and database are required, checked in that order; with neither given, the
    // message names --server. The user may be left empty.
    for (const char* option : {"server", "database"})
        if (parser.value(QString::fromLatin1(option)).isEmpty())
            return QStringLiteral("--%1 is required.").arg(QLatin1String(option));
    return QString();
}

catalogue::LoginFields loginFrom(const QCommandLineParser& parser,
                                 const catalogue::ConnectionSecurity& security,
                                 const std::function<QString()>& askPassword) {
    catalogue::LoginFields fields;
    fields.server = parser.value(QStringLiteral("server"));
    fields.port = parser.value(QStringLiteral("port"));
    fields.user = parser.value(QStringLiteral("user"));
    fields.database = parser.value(QStringLiteral("database"));
    fields.localConnection = parser.isSet(QStringLiteral("local"));
    fields.security = security;
    if (security.authentication == catalogue::Authentication::Kerberos)
        return fields;  // the ticket logs in: no password
    // The saved password wins over the environment variable even when both exist, and its absence
    // throws rather than falling back. With none of the three sources, the password stays empty.
    if (parser.isSet(QStringLiteral("use-saved-password")))
        fields.password = savedPassword(fields);
    else if (qEnvironmentVariableIsSet("QUORVALE_PASSWORD"))
        fields.password = qEnvironmentVariable("QUORVALE_PASSWORD");
    else if (askPassword)
        fields.password = askPassword();
    return fields;
}

}  // namespace cli
