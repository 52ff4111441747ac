#include "gui/TableLists.h"

#include <QListWidget>
#include <QSignalBlocker>

#include "core/platform/Settings.h"
#include "gui/DesignedWindow.h"
#include "gui/Dialogs.h"
#include "gui/EventPump.h"
#include "gui/LoginSource.h"
#include "gui/OffThread.h"
#include "gui/PanelContext.h"
#include "gui/TransferWindowTexts.h"

namespace gui {

namespace {
constexpr int kSchemaRole = Qt::UserRole;
// Between the schema, the table and the field of a remembered pick.
constexpr QChar kPickSeparator = QLatin1Char('\t');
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
    if (context_.guard.busy()) {
        pickListedAgain(tables);
        return;
    }
    const unsigned thisFill = ++latestFill_;
    const auto overtaken = [this, thisFill] { return latestFill_ != thisFill; };
    DesignedWindow& window = context_.window;
    window.setMousePointer(DesignedWindow::Hourglass);
    ++filling_;
    // The fields listed are another table's now: none of them is picked
    // while this table's are read, so no transfer starts with one.
    fields->clearSelection();
    const catalogue::TableRef table = selectedTable(tables);
    runUnlessStopped([&] {
        try {
            // The worker owns what it uses: an overtaken fill's worker may
            // answer after this panel has moved on.
            auto described = std::make_shared<std::vector<catalogue::FieldDescription>>();
            runOffThread([described, login = context_.login.loginFields(), table,
                          connect = context_.login.connectOptions()] {
                *described = catalogue::describeFields(login, table, connect);
            });
            if (overtaken()) return;
            listed_ = table;
            addFields(fields, *described, overtaken);
        } catch (const std::exception& error) {
            if (overtaken()) return;  // the newer pick is what the user looks at
            window.setMousePointer(DesignedWindow::Default);
            context_.dialogs.messageBox(QString::fromUtf8(error.what()));
        }
    });
    // The newest fill puts the pointer back when it ends, and so does the
    // last one going (a fill overtaken by a new table list has no newer).
    if (--filling_ == 0 || !overtaken()) window.setMousePointer(DesignedWindow::Default);
}

void FieldListFiller::addFields(QListWidget* fields,
                                const std::vector<catalogue::FieldDescription>& described,
                                const std::function<bool()>& overtaken) {
    fields->clear();
    const QColor dimmed = fields->palette().color(QPalette::Disabled, QPalette::Text);
    for (const catalogue::FieldDescription& field : described) {
        if (yieldWhileFilling_) yieldToEvents();
        if (overtaken()) return;
        auto* item = new QListWidgetItem(field.name, fields);
        QString tip = text::transfer::FieldTypeTip.arg(field.type);
        if (!field.isBinary()) {
            tip += QLatin1Char('\n') + text::transfer::NotBinaryTip;
            item->setForeground(dimmed);
        }
        item->setToolTip(tip);
    }
}

void FieldListFiller::forget() {
    ++latestFill_;
    listed_.reset();
}

void FieldListFiller::pickListedAgain(QListWidget* tables) const {
    // Quietly: the pick is not remembered, nor does it list fields.
    const QSignalBlocker quiet(tables);
    for (int row = 0; listed_ && row < tables->count(); ++row) {
        if (tableOf(tables->item(row)) != *listed_) continue;
        tables->setCurrentRow(row);
        return;
    }
    tables->clearSelection();
}

}  // namespace gui

namespace gui {

RememberedPick::RememberedPick(const QString& panel, QListWidget* tables, QListWidget* fields,
                               const LoginSource& login)
    : QObject(tables), panel_(panel), tables_(tables), fields_(fields), login_(login) {
    connect(tables, &QListWidget::itemSelectionChanged, this, &RememberedPick::remember);
    connect(fields, &QListWidget::itemSelectionChanged, this, &RememberedPick::remember);
}

QString RememberedPick::key() const {
    const catalogue::LoginFields login = login_.loginFields();
    const QString where = login.localConnection ? login.server : login.server + u',' + login.port;
    // A "/" would open a group of the store: it is written "%2F".
    QString who = login.user + u'@' + where + u' ' + login.database;
    who.replace(u'%', QStringLiteral("%25")).replace(u'/', QStringLiteral("%2F"));
    return panel_ + QStringLiteral("Pick ") + who;
}

void RememberedPick::remember() {
    if (picking_ || tables_->selectedItems().isEmpty()) return;
    const catalogue::TableRef table = selectedTable(tables_);
    platform::saveSetting(
        key(), QStringList{table.schema, table.name, selectedText(fields_)}.join(kPickSeparator));
}

void RememberedPick::pickAgain() {
    if (pickedAgain_) return;
    pickedAgain_ = true;
    const QStringList pick = platform::getSetting(key(), QString()).split(kPickSeparator);
    if (pick.size() != 3) return;
    for (int row = 0; row < tables_->count(); ++row) {
        QListWidgetItem* item = tables_->item(row);
        if (tableOf(item) != catalogue::TableRef{pick[0], pick[1]}) continue;
        {
            // The field list is filled from the table's pick: the field
            // remembered must not be forgotten meanwhile.
            const DesignedWindow::Running picking(picking_);
            tables_->setCurrentItem(item);
        }
        const QList<QListWidgetItem*> field = fields_->findItems(pick[2], Qt::MatchExactly);
        if (!pick[2].isEmpty() && !field.isEmpty()) fields_->setCurrentItem(field.first());
        return;
    }
}

}  // namespace gui
