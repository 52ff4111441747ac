#include "gui/PanelContext.h"

#include <QLineEdit>

#include "core/catalogue/Catalogue.h"
#include "core/report/ErrorTrap.h"
#include "gui/LoginSource.h"

namespace gui {

QString PanelContext::dialogFolder() const {
    if (!lastUsedFolder.isEmpty()) return lastUsedFolder;
    return downloadFolder ? downloadFolder->text() : QString();
}

std::unique_ptr<odbc::Connection> openTransferConnection(report::ErrorTrap& trap,
                                                         const LoginSource& login) {
    // Mode, cursor location and the two time-outs come first (steps 110 to
    // 116); only the time-outs mean anything to ODBC, and they go with the
    // connection.
    bool local = false;
    trap.step(118, [&] { local = login.loginFields().localConnection; });
    std::unique_ptr<odbc::Connection> connection;
    trap.step(local ? 120 : 122, [&] {
        connection = catalogue::openTransferConnection(login.loginFields(), login.connectOptions());
    });
    return connection;
}

}  // namespace gui
