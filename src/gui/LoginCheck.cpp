/*
 * Runs the login and the table reading on a worker through runOffThread, and builds the text of
 * the connection error from the driver's messages. The worker hands its result back through a
 * shared pointer that its lambda holds.
 */
#include "gui/LoginCheck.h"

#include <memory>
#include <string>

#include "core/catalogue/Catalogue.h"
#include "gui/EventPump.h"
#include "gui/OffThread.h"
#include "gui/TableLists.h"
#include "gui/WindowTexts.h"

namespace gui {

std::optional<QString> loginFailure(const catalogue::LoginFields& login,
                                    const odbc::ConnectOptions& connect) {
    auto failure = std::make_shared<std::optional<std::string>>();
    runOffThread([login, connect, failure] { *failure = catalogue::connectError(login, connect); });
    // An empty optional from connectError means the login worked.
    if (!*failure) return std::nullopt;
    return QString::fromStdString(**failure);
}

std::vector<catalogue::TableRef> userTables(const catalogue::LoginFields& login,
                                            const odbc::ConnectOptions& connect) {
    auto found = std::make_shared<catalogue::TableCollector>();
    runOffThread([login, connect, found] {
        // yieldToEvents is called per table; on the worker it only checks whether the program is
        // ending and throws then.
        catalogue::fillTableList(login, *found, yieldToEvents, connect);
    });
    return found->tables;
}

QString couldNotConnect(const QString& driverMessage) {
    if (driverMessage.isEmpty()) return text::login::CouldNotConnect;
    QString lines = driverMessage;
    // Example: "A\nB" becomes "A\rB", matching the carriage-return breaks of the rest of the text.
    lines.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return text::login::CouldNotConnect + QStringLiteral("\r\r") + lines;
}

QString whyNotConnected(const catalogue::LoginFields& login, const QString& driverMessage) {
    if (!catalogue::namesMissingDatabaseFile(login)) return couldNotConnect(driverMessage);
    const QString missing = text::login::NoDatabaseFile.arg(login.database);
    // The missing-file line goes first; couldNotConnect turns its line feed into a carriage
    // return.
    return couldNotConnect(driverMessage.isEmpty() ? missing : missing + u'\n' + driverMessage);
}

bool completeForAutomaticLogin(const catalogue::LoginFields& login) {
    // With Kerberos, user and password may be empty.
    const bool kerberos = login.security.authentication == catalogue::Authentication::Kerberos;
    return !login.server.isEmpty() && !login.database.isEmpty() &&
           (kerberos || (!login.user.isEmpty() && !login.password.isEmpty()));
}

}  // namespace gui
