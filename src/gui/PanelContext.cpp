#include "gui/PanelContext.h"

#include <QLineEdit>

#include "core/catalogue/Catalogue.h"
#include "core/platform/StopToken.h"
#include "core/report/ErrorTrap.h"
#include "gui/LoginSource.h"
#include "gui/OffThread.h"

namespace gui {

QString PanelContext::dialogFolder() const {
    if (!lastUsedFolder.isEmpty()) return lastUsedFolder;
    return downloadFolder ? downloadFolder->text() : QString();
}

void PanelContext::stopCurrentRun() {
    if (currentRun) currentRun->requestStop();
}

std::shared_ptr<odbc::Connection> openTransferConnection(
    report::ErrorTrap& trap, const LoginSource& login,
    const std::shared_ptr<platform::StopToken>& stop) {
    // Mode, cursor location and the two time-outs come first (steps 110 to
    // 116); only the time-outs mean anything to ODBC, and they go with the
    // connection.
    bool local = false;
    trap.step(118, [&] { local = login.loginFields().localConnection; });
    std::shared_ptr<odbc::Connection> connection;
    trap.step(local ? 120 : 122, [&] {
        odbc::ConnectOptions options = login.connectOptions();
        options.stop = stop;
        auto opened = std::make_shared<std::shared_ptr<odbc::Connection>>();
        runOffThread([opened, fields = login.loginFields(),
                      options] { *opened = catalogue::openTransferConnection(fields, options); },
                     stop);
        connection = *opened;
    });
    return connection;
}

}  // namespace gui
