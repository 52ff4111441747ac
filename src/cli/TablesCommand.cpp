/*
 * Defines the 'tables' command: it logs in with the command line's login options, collects the
 * user tables from the catalogue and prints each one's shown name (schema.name, or the bare name)
 * on standard output, one per line.
 */
#include "cli/Command.h"
#include "core/catalogue/Catalogue.h"
#include "core/platform/Paths.h"

namespace cli {

namespace {

int listTables(Context& context) {
    if (!context.positional.isEmpty())
        return context.usage(QStringLiteral("'tables' takes no arguments."));
    catalogue::TableCollector collector;
    // No yield callback is needed here, and the run's stop token goes into the connection options.
    catalogue::fillTableList(context.login(), collector, {}, {.stop = context.io.stop});
    for (const catalogue::TableRef& table : collector.tables)
        context.io.out << platform::shownText(catalogue::shownName(table)) << "\n";
    return Success;
}

}  // namespace

const Command& tablesCommand() {
    static const Command command{
        .name = QStringLiteral("tables"),
        .summary = QStringLiteral("List the user tables of the database."),
        .run = listTables,
    };
    return command;
}

}  // namespace cli
