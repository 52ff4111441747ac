#include "gui/ErrorTrap.h"

#include "core/report/Contact.h"
#include "gui/Dialogs.h"

namespace report {

QString ErrorTrap::message(const QString& description, const char* handlerLiteral, int step) {
    return description + QStringLiteral("\r\n") + QString::fromUtf8(handlerLiteral) +
           QStringLiteral("at line ") + QString::number(step) + QStringLiteral("\r\r") +
           QStringLiteral("Please email screenshot of this message to ") +
           QString::fromUtf8(kSupportEmail);
}

void ErrorTrap::report(const QString& description) {
    dialogs_.messageBox(message(description, handlerLiteral_, current_),
                        platform::Dialogs::Exclamation, kTitle);
}

}  // namespace report
