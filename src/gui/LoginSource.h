#pragma once

#include <QString>

#include "core/catalogue/LoginFields.h"
#include "core/odbc/Connection.h"

namespace gui {

// What the transfer window needs of the login window, and no more: the
// login as its fields stand at this moment, how connections are opened,
// where the files beside the program are, and a way back to the login.
class LoginSource {
public:
    virtual ~LoginSource() = default;
    virtual catalogue::LoginFields loginFields() const = 0;
    virtual odbc::ConnectOptions connectOptions() const = 0;
    virtual QString programFolder() const = 0;
    virtual void showLoginWindow() = 0;
};

}  // namespace gui
