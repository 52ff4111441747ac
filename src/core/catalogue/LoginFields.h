#pragma once

#include <QString>
#include <string>

namespace catalogue {

// The login as the login window holds it at one moment: server, port, user,
// password, database and the "Local Connection" box.
struct LoginFields {
    QString server;
    QString port;
    QString user;
    QString password;
    QString database;
    bool localConnection = false;
};

// The connection string every operation opens:
//   local form (box ticked):  Driver={SQL Server};Server=S;Database=D;Uid=U;Pwd=W;
//   network form:             Driver={SQL Server};Server=S,P;Database=D;Uid=U;Pwd=W;
// Each value goes in exactly as typed, except that a value holding ";", "{"
// or "}", or beginning or ending with a blank, is enclosed in braces (each
// "}" doubled), so that no typed text can end a value early or add keywords.
std::string connectionStringFor(const LoginFields& login);

}  // namespace catalogue
