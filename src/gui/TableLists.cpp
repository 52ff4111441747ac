#include "gui/TableLists.h"

#include <QListWidget>

#include "core/platform/Cancellation.h"
#include "core/platform/Dialogs.h"
#include "gui/DesignedWindow.h"
#include "gui/LoginSource.h"
#include "gui/PanelContext.h"

namespace gui {

namespace {
constexpr int kSchemaRole = Qt::UserRole;
}  // namespace

void TableListWidgetSink::clear() { list_->clear(); }

void TableListWidgetSink::add(const catalogue::TableRef& table) {
    auto* item = new QListWidgetItem(table.name, list_);
    item->setData(kSchemaRole, table.schema);
}

void showTables(QListWidget* tableList, QListWidget* fieldList,
                const std::vector<catalogue::TableRef>& tables) {
    fieldList->clear();
    TableListWidgetSink sink(tableList);
    sink.clear();
    for (const catalogue::TableRef& table : tables) sink.add(table);
}

catalogue::TableRef tableOf(const QListWidgetItem* item) {
    if (!item) return {};
    return catalogue::TableRef{item->data(kSchemaRole).toString(), item->text()};
}

catalogue::TableRef selectedTable(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? catalogue::TableRef{} : tableOf(selected.first());
}

QString selectedText(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

void FieldListFiller::fill(QListWidget* tables, QListWidget* fields) {
    const unsigned thisFill = ++latestFill_;
    const auto overtaken = [&] { return latestFill_ != thisFill; };
    DesignedWindow& window = context_.window;
    window.setMousePointer(DesignedWindow::Hourglass);
    platform::cancellation::runUnlessEnding([&] {
        if (yieldWhileFilling_) platform::cancellation::yieldToEvents();
        if (overtaken()) return;
        try {
            const QStringList names =
                catalogue::fieldNames(context_.login.loginFields(), selectedTable(tables),
                                      context_.login.connectOptions());
            if (overtaken()) return;
            fields->clear();
            for (const QString& name : names) {
                if (yieldWhileFilling_) platform::cancellation::yieldToEvents();
                if (overtaken()) return;
                fields->addItem(name);
            }
        } catch (const std::exception& error) {
            window.setMousePointer(DesignedWindow::Default);
            context_.dialogs.messageBox(QString::fromUtf8(error.what()));
        }
    });
    // The newest fill puts the pointer back when it ends.
    if (!overtaken()) window.setMousePointer(DesignedWindow::Default);
}

}  // namespace gui
