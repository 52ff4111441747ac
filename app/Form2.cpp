/*
 * Builds the transfer window and wires its controls to the handlers. The constructor builds the
 * controls, paints them white and then runs Form_Load. Form_Load fills the three boxes from stored
 * settings and gives ListView1 its column under an ErrorTrap that is handed a number for each
 * step. The table lists List1 and List4 are filled through TableListWidgetSink, which keeps each
 * table's schema in the item's data so TableOf can rebuild the TableRef. Picking a table calls
 * fillFieldList, which asks MSSQL for the field names using the login window's fields.
 */
#include "app/Form2.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "app/Chrome.h"
#include "app/ErrorTrap.h"
#include "app/HandlerNames.h"
#include "app/Main.h"
#include "app/WindowHelpers.h"
#include "connection/Form1.h"
#include "connection/MSSQL.h"
#include "platform/Cancellation.h"
#include "platform/Dialogs.h"
#include "platform/Settings.h"

namespace {

// autoDefault is off, so a button taking the focus does not make itself the button that Enter
// presses.
QPushButton* button(const char* caption, QWidget* parent) {
    auto* pushButton = new QPushButton(QString::fromUtf8(caption), parent);
    pushButton->setFont(VbWindow::buttonFont());
    pushButton->setAutoDefault(false);
    return pushButton;
}

// Items of the table lists show the bare name as text and keep the schema under this role.
// TableListWidgetSink::add writes both, and TableOf reads both back.
constexpr int kSchemaRole = Qt::UserRole;

}  // namespace

Form2::Form2(Form1& form1, Dialogs& dialogs, QWidget* parent)
    : VbWindow(parent), form1_(form1), dialogs_(dialogs) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    // Sizes are given in twips and turned into pixels by px, as are all place() coordinates below.
    setFixedSize(px(10680), px(5895));
    setFont(windowFont());
    buildControls();
    Main::ApplyDesignedWhite(*this);
    // Runs last because it writes into the boxes built above and relies on ListView1 still having
    // no columns.
    Form_Load();
}

void Form2::buildControls() {
    Frame2 = place(new QGroupBox(QStringLiteral("Upload"), this), "Frame2", 120, 120, 5180, 5175);
    ListView1 = place(new QTreeWidget(Frame2), "ListView1", 120, 240, 4935, 1215);
    ListView1->setColumnCount(0);  // the set-up adds the one column
    ListView1->setRootIsDecorated(false);
    ListView1->setToolTip(kListTooltip);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->header()->setStretchLastSection(false);
    PushButton3 = place(button("Add File(s)", Frame2), "PushButton3", 120, 1560, 2055, 400);
    PushButton4 =
        place(button(" Add All Files In Folder", Frame2), "PushButton4", 2280, 1560, 2775, 400);
    Label4 = place(new QLabel(QStringLiteral("Table and field to upload files to:"), Frame2),
                   "Label4", 120, 2040, 3855, 255);
    List4 = place(new QListWidget(Frame2), "List4", 120, 2280, 2370, 2310);
    List3 = place(new QListWidget(Frame2), "List3", 2640, 2280, 2370, 2310);
    PushButton7 =
        place(button("Upload Binaries To SQL Server", Frame2), "PushButton7", 120, 4667, 4935, 400);

    Frame1 = place(new QGroupBox(QStringLiteral("Download"), this), "Frame1", 5420, 120, 5145, 5175);
    Label3 = place(new QLabel(QStringLiteral("Table and field to download from:"), Frame1), "Label3",
                   120, 240, 3375, 255);
    List1 = place(new QListWidget(Frame1), "List1", 120, 480, 2370, 2760);
    List2 = place(new QListWidget(Frame1), "List2", 2640, 480, 2370, 2760);
    Label8 = place(new QLabel(QStringLiteral(" Save files to this folder:"), Frame1), "Label8", 180,
                   3400, 2415, 255);
    Text1 = place(new QLineEdit(QStringLiteral("Text1"), Frame1), "Text1", 2640, 3360, 1980, 330);
    PushButton2 = place(button("...", Frame1), "PushButton2", 4680, 3325, 325, 400);
    Label6 = place(new QLabel(QStringLiteral(" Use this as filename prefix:"), Frame1), "Label6", 180,
                   3840, 2415, 255);
    Text2 = place(new QLineEdit(QStringLiteral("Text2"), Frame1), "Text2", 2640, 3800, 1980, 330);
    PushButton5 = place(button("?", Frame1), "PushButton5", 4680, 3765, 325, 400);
    Label1 = place(new QLabel(QStringLiteral(" Use this as file extension:"), Frame1), "Label1", 180,
                   4280, 2415, 255);
    Text3 = place(new QLineEdit(QStringLiteral("Text3"), Frame1), "Text3", 2640, 4240, 1980, 330);
    PushButton8 = place(button("?", Frame1), "PushButton8", 4680, 4205, 325, 400);
    PushButton1 = place(button("Download Binary Field To Computer", Frame1), "PushButton1", 120,
                        4660, 4890, 400);

    PushButton6 =
        place(button("Switch SQL Server Database", this), "PushButton6", 120, 5430, 5160, 405);
    ProgressBar1 = place(new QProgressBar(this), "ProgressBar1", 5400, 5430, 5160, 405);
    ProgressBar1->setAccessibleName(QStringLiteral("Progress Bar"));
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);

    // Keyboard order as designed: the upload list first, then the lists,
    // the three boxes and the buttons.
    QWidget* order[] = {ListView1,   List4,       List3,       List1,       List2,
                        Text1,       Text2,       Text3,       PushButton3, PushButton4,
                        PushButton7, PushButton1, PushButton2, PushButton5, PushButton8,
                        PushButton6};
    // Chains neighbouring pairs: the 16 widgets give 15 setTabOrder calls, from ListView1 through
    // to PushButton6.
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
    // The frames and the bar take no focus, so Tab never stops on them.
    for (QWidget* unfocused : std::initializer_list<QWidget*>{Frame1, Frame2, ProgressBar1})
        unfocused->setFocusPolicy(Qt::NoFocus);
    ListView1->setFocus();

    // textChanged also fires on setText, so the values Form_Load loads into the boxes are saved
    // straight back. Every keystroke afterwards saves as well.
    auto saveOnChange = [this](QLineEdit* box, const SettingKey& key) {
        connect(box, &QLineEdit::textChanged, this,
                [&key](const QString& text) { Settings::SaveSetting(key, text); });
    };
    saveOnChange(Text1, setting::Destination);
    saveOnChange(Text2, setting::Prefix);
    saveOnChange(Text3, setting::Extension);

    // A table picked by mouse or keys lists its fields. Only a selection
    // counts: the list taking the focus makes a row current, not picked.
    connect(List1, &QListWidget::itemSelectionChanged, this, [this] {
        if (!List1->selectedItems().isEmpty()) List1_Click();
    });
    connect(List4, &QListWidget::itemSelectionChanged, this, [this] {
        if (!List4->selectedItems().isEmpty()) List4_Click();
    });
    // The other buttons and the list are wired in connectPanels.
    connect(PushButton6, &QPushButton::clicked, this, &Form2::PushButton6_Click);
    connectPanels();

    // The hand over every button, the arrow over the window, frames, lists,
    // boxes and three labels; the other labels and the bar leave it be.
    Main::SetPointerOnHover(*this, {this, Frame1, Frame2, Label1, Label6, Label8, List1, List2, List3,
                                    List4, ListView1, Text1, Text2, Text3},
                            Default);
    Main::SetPointerOnHover(*this, {PushButton1, PushButton2, PushButton3, PushButton4, PushButton5,
                                    PushButton6, PushButton7, PushButton8},
                            Custom);
}

void Form2::connectPanels() {
    connect(PushButton1, &QPushButton::clicked, this, &Form2::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form2::PushButton2_Click);
    connect(PushButton5, &QPushButton::clicked, this, &Form2::PushButton5_Click);
    connect(PushButton8, &QPushButton::clicked, this, &Form2::PushButton8_Click);
    connect(PushButton3, &QPushButton::clicked, this, &Form2::PushButton3_Click);
    connect(PushButton4, &QPushButton::clicked, this, &Form2::PushButton4_Click);
    connect(PushButton7, &QPushButton::clicked, this, &Form2::PushButton7_Click);
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { ListView1_DblClick(item); });
    // Routes ListView1's key presses through Form2::eventFilter.
    ListView1->installEventFilter(this);
}

bool Form2::eventFilter(QObject* watched, QEvent* event) {
    // Only Delete on ListView1 is intercepted. The event is consumed, so the tree view does not
    // handle the key itself. Everything else goes on to VbWindow.
    if (watched == ListView1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete) {
            ListView1_KeyDown(46);
            return true;
        }
    }
    return VbWindow::eventFilter(watched, event);
}

void Form2::Form_Load() {
    // The handler name is what the trap's error report shows for this set-up.
    ErrorTrap trap(dialogs_, HandlerName::Form2_Load);
    trap.step(100, [&] { Main::ApplySystemColors(*this); });
    trap.step(102, [&] { setWindowIcon(QIcon(QStringLiteral(":/quorvale.png"))); });
    trap.step(104, [&] { Main::CenterForm(*this); });
    // The hand cursor file is optional: step 108 runs only when step 106 finds it beside the
    // program.
    const QString handCursor = form1_.programFolder() + QStringLiteral("/HAND-M.CUR");
    if (trap.test(106, [&] { return Main::FileExists(handCursor); }))
        trap.step(108, [&] { loadMouseIcon(handCursor); });
    trap.step(110, [&] { setWindowTitle(QStringLiteral("Quorvale")); });
    trap.step(112, [&] {
        // The default is worked out first, so a desktop that cannot be found
        // fails this step even when a destination is stored.
        const QString desktop = Main::GetDesktopFolder();
        Text1->setText(Settings::GetSetting(QString::fromUtf8(setting::Destination.name), desktop));
    });
    trap.step(114, [&] { Text2->setText(Settings::GetSetting(setting::Prefix)); });
    trap.step(116, [&] { Text3->setText(Settings::GetSetting(setting::Extension)); });
    // buildControls leaves zero columns, so the first load adds the single "File(s) To Upload"
    // column and its width. A window that already has a column keeps it.
    if (trap.test(118, [&] { return ListView1->columnCount() < 1; })) {
        trap.step(120, [&] { ListView1->setHeaderLabels({kUploadColumn}); });
        trap.step(122, [&] { ListView1->setColumnWidth(0, px(4000)); });
    }
}

void TableListWidgetSink::clear() { list_->clear(); }

// The item is owned by list_, which it is created in.
void TableListWidgetSink::add(const TableRef& table) {
    auto* item = new QListWidgetItem(table.name, list_);
    item->setData(kSchemaRole, table.schema);
}

TableRef Form2::TableOf(const QListWidgetItem* item) {
    // A null item gives an empty TableRef.
    if (!item) return {};
    return TableRef{item->data(kSchemaRole).toString(), item->text()};
}

TableRef Form2::SelectedTable(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    // Only the first selected entry counts. With no selection the TableRef is empty, so a caller
    // sees an empty name.
    return selected.isEmpty() ? TableRef{} : TableOf(selected.first());
}

QString Form2::SelectedText(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

// The hourglass is set first. HoverPointer leaves an hourglass alone, so mouse movement over the
// controls cannot replace it while the fields load. Fields are cleared only after FieldNames
// returns, so a failing query leaves the old list in place.
void Form2::fillFieldList(QListWidget* tables, QListWidget* fields, bool yieldWhileFilling) {
    // No trap here: a failure is shown in a plain box with the driver's own
    // words, the pointer comes back, and the field list keeps what it had
    // unless the failure came after it was cleared.
    setMousePointer(Hourglass);
    Cancellation::runUnlessEnding([&] {
        // When yielding, window events are processed before the query and between added names,
        // keeping the window responsive during a long list.
        if (yieldWhileFilling) Cancellation::yieldToEvents();
        try {
            const QStringList names = MSSQL::FieldNames(form1_.loginFields(), SelectedTable(tables));
            fields->clear();
            for (const QString& name : names) {
                if (yieldWhileFilling) Cancellation::yieldToEvents();
                fields->addItem(name);
            }
        } catch (const std::exception& error) {
            setMousePointer(Default);
            dialogs_.messageBox(QString::fromUtf8(error.what()));
        }
    });
    // Also reached after a failure, so the pointer ends as the arrow in both cases.
    setMousePointer(Default);
}

void Form2::List1_Click() { fillFieldList(List1, List2, /*yieldWhileFilling=*/false); }

// The upload side yields to events while filling, but the download side (List1_Click) fills in one
// go.
void Form2::List4_Click() { fillFieldList(List4, List3, /*yieldWhileFilling=*/true); }

void Form2::PushButton6_Click() {
    ErrorTrap trap(dialogs_, HandlerName::Form2_SwitchDatabaseClick);
    // The login window is shown before this one is hidden, so one of the two is always visible.
    trap.step(100, [&] { form1_.show(); });
    trap.step(102, [&] { hide(); });
}

