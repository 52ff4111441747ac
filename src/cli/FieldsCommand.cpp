/*
 * Lists a table's fields for the fields command: it finds the table on a short-lived connection,
 * then prints each field's name and SQL type, separated by a tab, one field a line on standard
 * output.
 */
#include "cli/Command.h"
#include "core/catalogue/Catalogue.h"
#include "core/odbc/Connection.h"
#include "core/platform/Paths.h"

namespace cli {

namespace {

// A field a line: its name, a tab and its SQL type.
int listFields(Context& context) {
    if (context.positional.size() != 1)
        return context.usage(QStringLiteral("'fields' takes one TABLE."));
    const catalogue::LoginFields login = context.login();
    const odbc::ConnectOptions connect{.stop = context.io.stop};
    catalogue::TableRef table;
    {
        // The connection lives only inside this block, so it is destroyed before describeFields
        // runs; describeFields is given the login and connect options rather than this connection.
        odbc::Connection connection(catalogue::connectionStringFor(login), connect);
        table = catalogue::findTable(connection, context.positional[0]);
    }
    for (const catalogue::FieldDescription& field :
         catalogue::describeFields(login, table, connect))
        context.io.out << platform::shownText(field.name) << '\t' << platform::shownText(field.type)
                       << "\n";
    return Success;
}

}  // namespace

const Command& fieldsCommand() {
    static const Command command{
        .name = QStringLiteral("fields"),
        .arguments = QStringLiteral("TABLE"),
        .summary = QStringLiteral(
            "List the fields of a table, in column order: a line each, its name, a tab\n"
            "and its SQL type (varbinary(max) and image fields hold files)."),
        .run = listFields,
    };
    return command;
}

}  // namespace cli
