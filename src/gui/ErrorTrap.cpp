/*
 * Builds the text of the "Application Error" box and shows it as an exclamation box, with the step
 * number that step() or reportAt() set last.
 */
#include "gui/ErrorTrap.h"

#include "core/report/Contact.h"
#include "gui/Dialogs.h"

namespace gui {

QString ErrorTrap::message(const QString& description, const char* handlerLiteral, int step) {
    // The handler name ends in its own blank, so it runs straight into "at line"; the breaks are
    // carriage returns.
    return description + QStringLiteral("\r\n") + QString::fromUtf8(handlerLiteral) +
           QStringLiteral("at line ") + QString::number(step) + QStringLiteral("\r\r") +
           QStringLiteral("Please email screenshot of this message to ") +
           QString::fromUtf8(report::kSupportEmail);
}

void ErrorTrap::report(const QString& description) {
    dialogs_.messageBox(message(description, handlerLiteral_, current_), gui::Dialogs::Exclamation,
                        kTitle);
}

}  // namespace gui
