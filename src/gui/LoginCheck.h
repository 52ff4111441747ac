#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "core/catalogue/LoginFields.h"
#include "core/catalogue/TableRef.h"
#include "core/odbc/Connection.h"

namespace gui {

// Why the login fails, in the driver's own messages; nullopt when it works.
// The login waits on a worker (up to the login time-out for a server that
// never answers) while the windows go on.
std::optional<QString> loginFailure(const catalogue::LoginFields& login,
                                    const odbc::ConnectOptions& connect);

// The user tables of the login's database, read on a worker. A program that
// is ending stops the reading at the next table.
std::vector<catalogue::TableRef> userTables(const catalogue::LoginFields& login,
                                            const odbc::ConnectOptions& connect);

// "Could not connect", a blank line and the driver's own messages, one a
// line (the reason is often not the first).
QString couldNotConnect(const QString& driverMessage);

// couldNotConnect for the login that failed; while SQLite stands in, says
// first when its database file is not there.
QString whyNotConnected(const catalogue::LoginFields& login, const QString& driverMessage);

// Whether the login is worth trying at start-up: server, user, password and
// database all filled in (the port takes no part; a Kerberos ticket stands
// for user and password).
bool completeForAutomaticLogin(const catalogue::LoginFields& login);

}  // namespace gui
