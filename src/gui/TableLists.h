#pragma once

#include <QString>
#include <vector>

#include "core/catalogue/Catalogue.h"
#include "core/catalogue/TableRef.h"

class QListWidget;
class QListWidgetItem;

namespace gui {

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

// Gathers the tables fillTableList finds, for lists filled later on the
// user-interface thread (the catalogue is read on a worker).
class TableCollector : public catalogue::TableListSink {
public:
    void clear() override { tables.clear(); }
    void add(const catalogue::TableRef& table) override { tables.push_back(table); }
    std::vector<catalogue::TableRef> tables;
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

// Lists the fields of the table picked in `tables` into `fields`. No error
// trap: a failure is shown in a plain box with the driver's own words, the
// pointer comes back, and the field list keeps what it had unless the
// failure came after it was cleared. A fill that a newer pick overtakes
// while it yields stops adding, so one list never mixes two tables' fields.
class FieldListFiller {
public:
    FieldListFiller(PanelContext& context, bool yieldWhileFilling)
        : context_(context), yieldWhileFilling_(yieldWhileFilling) {}
    void fill(QListWidget* tables, QListWidget* fields);

private:
    PanelContext& context_;
    bool yieldWhileFilling_;
    unsigned latestFill_ = 0;
};

}  // namespace gui
