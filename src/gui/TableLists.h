#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/catalogue/Catalogue.h"
#include "core/catalogue/TableRef.h"

class QListWidget;
class QListWidgetItem;

namespace gui {

class LoginSource;
struct PanelContext;

// Fills a table list box: one entry per table, showing the bare name and
// remembering the schema.
class TableListWidgetSink : public catalogue::TableListSink {
public:
    explicit TableListWidgetSink(QListWidget* list) : list_(list) {}
    void clear() override;
    void add(const catalogue::TableRef& table) override;

private:
    QListWidget* list_;
};

// Replaces the entries of a table list with `tables`, and empties the field
// list that goes with it: its fields were those of a table of the old list.
void showTables(QListWidget* tableList, QListWidget* fieldList,
                const std::vector<catalogue::TableRef>& tables);

// The table an entry of a table list stands for (its schema included).
catalogue::TableRef tableOf(const QListWidgetItem* item);
// The selected table of a table list; an empty name when none is selected.
catalogue::TableRef selectedTable(const QListWidget* list);
// The selected entry's text; "" when none is selected.
QString selectedText(const QListWidget* list);

// Lists the fields of the table picked in `tables` into `fields`. The
// fields are read on a worker while the window goes on. No error trap: a
// failure is shown in a plain box with the driver's own words, the pointer
// comes back, and the field list keeps what it had unless the failure came
// after it was cleared. A fill that a newer pick overtakes (while it waits
// for the server, or while it yields) stops adding, so one list never mixes
// two tables' fields.
//
// While a run is on, a pick is turned away: the table whose fields are
// listed is picked again, as the run reads the picks.
//
// Each field shows its SQL type in its tooltip; a field that is not binary
// is drawn dimmed, yet stays selectable (the transfer says why it refuses).
class FieldListFiller {
public:
    FieldListFiller(PanelContext& context, bool yieldWhileFilling)
        : context_(context), yieldWhileFilling_(yieldWhileFilling) {}
    void fill(QListWidget* tables, QListWidget* fields);
    // The table list was filled anew: a fill under way is overtaken, and
    // no table's fields are listed.
    void forget();

private:
    void addFields(QListWidget* fields, const std::vector<catalogue::FieldDescription>& described,
                   const std::function<bool()>& overtaken);
    // Picks again the table whose fields are listed (none: no pick).
    void pickListedAgain(QListWidget* tables) const;

    PanelContext& context_;
    bool yieldWhileFilling_;
    unsigned latestFill_ = 0;
    int filling_ = 0;  // fills under way (nested: each waits in its own loop)
    // The table whose fields the list shows.
    std::optional<catalogue::TableRef> listed_;
};

// Remembers, per login (server, port, user and database), the table and
// field last picked in a panel's two lists, in the settings store under
// `panel` + "Pick" and the login; pickAgain() picks them again, once a run,
// when the lists are first filled.
class RememberedPick : public QObject {
public:
    RememberedPick(const QString& panel, QListWidget* tables, QListWidget* fields,
                   const LoginSource& login);
    // Picks the remembered table (listing its fields) and field, when the
    // table list holds them; only the first call of a run does anything.
    void pickAgain();

private:
    QString key() const;
    void remember();

    QString panel_;
    QListWidget* tables_;
    QListWidget* fields_;
    const LoginSource& login_;
    bool pickedAgain_ = false;
    bool picking_ = false;
};

}  // namespace gui
