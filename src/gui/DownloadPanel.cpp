/*
 * Builds the transfer window's download panel (table and field lists, folder, prefix and extension
 * boxes, run button) and runs an export of a binary field's values to files off the UI thread.
 * Naming, padding, row filter and order options come from the settings store and the field list's
 * context menu; showOptions() marks fields and writes the note whenever the options or the listed
 * fields change. A download checks its inputs in order, opens a transfer connection, runs
 * exportBlobField on a worker holding only copies and shared objects, and ends in a report, a
 * refusal or a broken-download message.
 */
#include "gui/DownloadPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <stdexcept>

#include "core/catalogue/Catalogue.h"
#include "core/odbc/Connection.h"
#include "core/platform/Paths.h"
#include "core/platform/Settings.h"
#include "core/platform/StopToken.h"
#include "core/transfer/ExportBlobField.h"
#include "core/transfer/TransferTexts.h"
#include "gui/BrowseForFolder.h"
#include "gui/DesignedWindow.h"
#include "gui/Dialogs.h"
#include "gui/ErrorTrap.h"
#include "gui/EventPump.h"
#include "gui/HandlerNames.h"
#include "gui/LoginSource.h"
#include "gui/OffThread.h"
#include "gui/PanelContext.h"
#include "gui/ProgressBarProgress.h"
#include "gui/Shell.h"
#include "gui/TransferWindowTexts.h"
#include "gui/UiThreadDialogs.h"

namespace gui {

namespace {
// Worded counts with the singular or plural noun, through counted().
QString filesCounted(qint64 count) {
    return counted(count, text::transfer::File, text::transfer::Files);
}
QString rowsCounted(qint64 count) {
    return counted(count, text::download::Row, text::download::Rows);
}

// The name of the run's files, asked again while the answer is empty;
// nullopt when the question was cancelled.
std::optional<QString> askFileName(gui::Dialogs& dialogs) {
    // An empty answer on OK asks again; only a name or a cancel ends the loop.
    for (;;) {
        std::optional<QString> name = dialogs.inputBox(transfer::kFileNamePrompt);
        if (!name || !name->isEmpty()) return name;
    }
}
}  // namespace

DownloadPanel::DownloadPanel(PanelContext& context, QWidget* parent)
    : QGroupBox(QStringLiteral("Download"), parent),
      context_(context),
      fields_(context, /*yieldWhileFilling=*/false) {
    using W = DesignedWindow;
    sourceLabel_ = W::place(new QLabel(QStringLiteral("Table and field to download from:"), this),
                            "Label3", 120, 240, 3375, 255);
    tableList_ = W::place(new QListWidget(this), "List1", 120, 480, 2370, 2760);
    fieldList_ = W::place(new QListWidget(this), "List2", 2640, 480, 2370, 2760);
    folderLabel_ = W::place(new QLabel(QStringLiteral(" Save files to this folder:"), this),
                            "Label8", 180, 3400, 2415, 255);
    // Each box holds its designed text until the window's load puts the
    // saved value in it.
    folderEdit_ =
        W::place(new QLineEdit(QStringLiteral("Text1"), this), "Text1", 2640, 3360, 1980, 330);
    browseButton_ = W::place(W::button("...", this), "PushButton2", 4680, 3325, 325, 400);
    prefixLabel_ = W::place(new QLabel(QStringLiteral(" Use this as filename prefix:"), this),
                            "Label6", 180, 3840, 2415, 255);
    prefixEdit_ =
        W::place(new QLineEdit(QStringLiteral("Text2"), this), "Text2", 2640, 3800, 1980, 330);
    prefixHelpButton_ = W::place(W::button("?", this), "PushButton5", 4680, 3765, 325, 400);
    extensionLabel_ = W::place(new QLabel(QStringLiteral(" Use this as file extension:"), this),
                               "Label1", 180, 4280, 2415, 255);
    extensionEdit_ =
        W::place(new QLineEdit(QStringLiteral("Text3"), this), "Text3", 2640, 4240, 1980, 330);
    extensionHelpButton_ = W::place(W::button("?", this), "PushButton8", 4680, 4205, 325, 400);
    downloadButton_ = W::place(W::button("Download Binary Field To Computer", this), "PushButton1",
                               120, 4660, 4890, 400);

    // 3240 twips is just under the lists (480 + 2760); the note stays hidden until showOptions()
    // finds an option on.
    optionNote_ = W::place(new QLabel(this), "OptionNote", 120, 3240, 4890, 255);
    optionNote_->hide();
    // The options are read from the store once here; each setter below writes the member and the
    // store together.
    nameFrom_ = platform::getSetting(platform::setting::DownloadNameFrom);
    pad_ = platform::getSetting(platform::setting::DownloadPad) == QLatin1String("1");
    where_ = platform::getSetting(platform::setting::DownloadWhere);
    orderBy_ = platform::getSetting(platform::setting::DownloadOrderBy);
    rememberedPick_ =
        new RememberedPick(QStringLiteral("Download"), tableList_, fieldList_, context.login);
    new FieldMenu(fieldList_,
                  [this](QMenu& menu, QListWidgetItem* field) { fillFieldMenu(menu, field); });
    // The marks and the note follow the fields listed.
    QAbstractItemModel* listed = fieldList_->model();
    // Inserted, removed and reset rows cover fields filled, cleared and replaced, so a remembered
    // field is marked only while it is listed.
    connect(listed, &QAbstractItemModel::rowsInserted, this, &DownloadPanel::showOptions);
    connect(listed, &QAbstractItemModel::rowsRemoved, this, &DownloadPanel::showOptions);
    connect(listed, &QAbstractItemModel::modelReset, this, &DownloadPanel::showOptions);
    // Once now, for the options read above.
    showOptions();

    // textChanged also fires on setText, so the load's saved values and a browsed folder are
    // written back as well as typing.
    auto saveOnChange = [this](QLineEdit* box, const platform::SettingKey& key) {
        connect(box, &QLineEdit::textChanged, this,
                [&key](const QString& text) { platform::saveSetting(key, text); });
    };
    saveOnChange(folderEdit_, platform::setting::Destination);
    saveOnChange(prefixEdit_, platform::setting::Prefix);
    saveOnChange(extensionEdit_, platform::setting::Extension);

    // A table picked by mouse or keys lists its fields. Only a selection
    // counts: the list taking the focus makes a row current, not picked.
    connect(tableList_, &QListWidget::itemSelectionChanged, this, [this] {
        if (!tableList_->selectedItems().isEmpty()) onTableClicked();
    });
    connect(downloadButton_, &QPushButton::clicked, this, &DownloadPanel::onDownloadClicked);
    connect(browseButton_, &QPushButton::clicked, this, &DownloadPanel::onBrowseClicked);
    connect(prefixHelpButton_, &QPushButton::clicked, this, &DownloadPanel::onPrefixHelpClicked);
    connect(extensionHelpButton_, &QPushButton::clicked, this,
            &DownloadPanel::onExtensionHelpClicked);
}

DownloadPanel::~DownloadPanel() {
    // The field list's model goes with the list and says so: by then this
    // panel is no longer one, and nothing here may listen.
    fieldList_->model()->disconnect(this);
}

void DownloadPanel::fillFieldMenu(QMenu& menu, QListWidgetItem* field) {
    // A null field means the menu opened over no row: naming and ordering are then disabled,
    // padding and the filter stay available.
    const QString name = field ? field->text() : QString();
    auto checkable = [&menu](const QString& text, bool checked) {
        QAction* action = menu.addAction(text);
        action->setCheckable(true);
        action->setChecked(checked);
        return action;
    };
    QAction* nameFrom = checkable(text::download::NameFromAction, field && nameFrom_ == name);
    nameFrom->setEnabled(field != nullptr);
    // Unticking stores an empty name, which turns the option off.
    connect(nameFrom, &QAction::triggered, this,
            [this, name](bool on) { setNameFrom(on ? name : QString()); });
    connect(checkable(text::download::PadAction, pad_), &QAction::triggered, this,
            [this](bool on) { setPad(on); });
    // The filter action always opens the question, ticked or not; its tick only shows that a
    // filter is set.
    connect(checkable(text::download::WhereAction, !where_.isEmpty()), &QAction::triggered, this,
            [this] { askWhere(); });
    QAction* orderBy = checkable(text::download::OrderByAction, field && orderBy_ == name);
    orderBy->setEnabled(field != nullptr);
    connect(orderBy, &QAction::triggered, this,
            [this, name](bool on) { setOrderBy(on ? name : QString()); });
    context_.guard.lockWhileBusy(menu);
}

// Each of the four setters updates its member, saves it and refreshes the marks and note.
void DownloadPanel::setNameFrom(const QString& field) {
    nameFrom_ = field;
    platform::saveSetting(platform::setting::DownloadNameFrom, field);
    showOptions();
}

void DownloadPanel::setPad(bool pad) {
    pad_ = pad;
    platform::saveSetting(platform::setting::DownloadPad,
                          pad ? QStringLiteral("1") : QStringLiteral("0"));
    showOptions();
}

void DownloadPanel::setWhere(const QString& where) {
    where_ = where;
    platform::saveSetting(platform::setting::DownloadWhere, where);
    showOptions();
}

void DownloadPanel::setOrderBy(const QString& field) {
    orderBy_ = field;
    platform::saveSetting(platform::setting::DownloadOrderBy, field);
    showOptions();
}

// The current filter is the box's starting text; a cancel gives nullopt, turned into "", and
// whitespace trims to "", both meaning all rows.
void DownloadPanel::askWhere() {
    // Empty or Cancel: all rows again.
    setWhere(context_.dialogs
                 .inputBox(text::download::WherePrompt, gui::Dialogs::kApplicationTitle, where_)
                 .value_or(QString())
                 .trimmed());
}

void DownloadPanel::showOptions() {
    // A remembered field that is not listed counts as off for the marks and note, the same rule
    // download() applies.
    const QString nameFrom = listedField(fieldList_, nameFrom_);
    const QString orderBy = listedField(fieldList_, orderBy_);
    markFields(fieldList_, {nameFrom, orderBy});
    QStringList on;
    if (!nameFrom.isEmpty()) on << text::download::FilesNamedFrom.arg(nameFrom);
    if (pad_) on << text::download::NumbersPadded;
    if (!where_.isEmpty()) on << text::download::OnlyRowsWhere.arg(where_);
    if (!orderBy.isEmpty()) on << text::download::RowsOrderedBy.arg(orderBy);
    // 2760 twips is the lists' designed height.
    showOptionNote(optionNote_, tableList_, fieldList_, DesignedWindow::px(2760), on);
}

void DownloadPanel::onTableClicked() { fields_.fill(tableList_, fieldList_); }

// Cached fields are dropped before the tables are relisted, then the remembered pick is selected
// again.
void DownloadPanel::showTables(const std::vector<catalogue::TableRef>& tables) {
    fields_.forget();
    gui::showTables(tableList_, fieldList_, tables);
    rememberedPick_->pickAgain();
}

void DownloadPanel::onDownloadClicked() {
    // The first lambda builds the stopped-run message from the count written_ holds when it is
    // called; the second is the run itself.
    context_.runTransfer(
        downloadButton_, run_, text::download::Run,
        [this] {
            return text::download::Stopped + u'\r' +
                   text::download::WrittenBeforeStop.arg(filesCounted(*written_));
        },
        [this] { download(); });
}

void DownloadPanel::download() {
    gui::ErrorTrap trap(context_.dialogs, handler::kDownload);
    gui::Dialogs& dialogs = context_.dialogs;
    // The checks, in this order; only the first that fails is reported.
    if (trap.test(102, [&] { return fieldList_->selectedItems().isEmpty(); })) {
        trap.step(134, [&] { dialogs.messageBox(transfer::text::SelectBlobField); });
        return;
    }
    // The folder must exist; checked before the extension, and only the first failed check is
    // told.
    if (trap.test(104, [&] { return !platform::folderExists(folderEdit_->text()); })) {
        trap.step(132, [&] { dialogs.messageBox(transfer::text::FolderNotValid); });
        return;
    }
    if (trap.test(106, [&] { return extensionEdit_->text().isEmpty(); })) {
        trap.step(130, [&] { dialogs.messageBox(transfer::text::GiveExtension); });
        return;
    }
    trap.step(108, [] { yieldToEvents(); });
    // A null connection is not told here: the step below throws inside the trap with the
    // connection-closed text.
    const std::shared_ptr<odbc::Connection> connection =
        openTransferConnection(trap, context_.login, run_);
    // The busy pointer lasts the whole run and is reset by the last step.
    trap.step(124, [&] { context_.window.setMousePointer(DesignedWindow::Hourglass); });
    trap.step(126, [&] {
        if (!connection) throw std::runtime_error(text::transfer::ConnectionClosed.toStdString());
        // The export runs on a worker and owns all it uses: a stopped run
        // whose driver does not answer is left behind.
        auto progress = std::make_shared<ProgressBarProgress>(context_.progressBar, run_);
        auto workerDialogs = std::make_shared<UiThreadDialogs>(dialogs, run_);
        // The options that are on; a field option whose field is not
        // listed is off.
        transfer::ExportOptions options;
        options.nameFromField = listedField(fieldList_, nameFrom_);
        options.pad = pad_;
        options.where = where_;
        options.orderBy = listedField(fieldList_, orderBy_);
        // A download in a field's order logs in again when its connection is
        // lost, and goes on; the bar says so.
        options.reconnect = [fields = context_.login.loginFields(),
                             connect = context_.login.connectOptions(), stop = run_] {
            // A copy of the login's options carrying this run's stop token, so a reconnect can be
            // stopped with the run.
            odbc::ConnectOptions withStop = connect;
            withStop.stop = stop;
            return catalogue::openTransferConnection(fields, withStop);
        };
        // Notices from the export go to the progress bar.
        options.onNotice = [progress](const QString& line) { progress->note(line); };
        *written_ = 0;
        // Read once, for both the worker and the report.
        const QString folder = folderEdit_->text();
        // Held by the worker too: a run given up on may still end later.
        auto result = std::make_shared<transfer::ExportResult>();
        try {
            // The worker's lambda captures no this: the box texts and selections are copied now,
            // and the rest is held by shared pointers.
            runOffThread(
                [connection, progress, workerDialogs, stop = run_,
                 table = selectedTable(tableList_), field = selectedText(fieldList_),
                 prefix = prefixEdit_->text(), folder, extension = extensionEdit_->text(), options,
                 written = written_, result] {
                    *result = transfer::exportBlobField({
                        .connection = *connection,
                        .table = table,
                        .field = field,
                        .folder = folder,
                        .prefix = prefix,
                        .extension = extension,
                        .name = [workerDialogs] { return askFileName(*workerDialogs); },
                        .options = options,
                        .progress = progress.get(),
                        .stop = stop.get(),
                        .onFileWritten = [written](const QByteArray&) { ++*written; },
                    });
                },
                run_);
        } catch (const transfer::DownloadBroken& broken) {
            // Why it gave up, the files kept and the way on: no program error.
            dialogs.messageBox(QString::fromUtf8(broken.what()) + u'\r' +
                               text::download::WrittenWholeBefore.arg(filesCounted(*written_)) +
                               u'\r' +
                               (!broken.rowsLeft ? text::download::GoOnByKey
                                : *broken.rowsLeft == options.where.trimmed()
                                    ? text::download::GoOnAgain
                                    : text::download::GoOnWhere.arg(*broken.rowsLeft)));
            // This leaves only this step; the pointer step below still runs. The message picks its
            // way on: no rowsLeft gives the by-key hint, a rowsLeft equal to the current filter
            // says run again, any other is offered as a new filter.
            return;
        }
        // The end of a full run is told in one report; a refusal in its box.
        if (result->outcome == transfer::ExportOutcome::Done)
            showReport(*result, folder);
        else if (const QString refusal = transfer::refusalMessage(*result); !refusal.isEmpty())
            dialogs.messageBox(refusal);
    });
    trap.step(128, [&] { context_.window.setMousePointer(DesignedWindow::Default); });
}

// The lines are the done line, the file count with the folder, then only those that apply: null
// rows, renamed files, failed rows with their names. They are joined with "\r", which the message
// box shows as new lines.
QString DownloadPanel::reportText(const transfer::ExportResult& report, const QString& folder) {
    QStringList lines{transfer::text::Done,
                      text::download::FilesWritten.arg(filesCounted(report.filesWritten), folder)};
    if (report.nullRows > 0) lines << text::download::NullRows.arg(rowsCounted(report.nullRows));
    if (!report.renamed.isEmpty())
        lines << text::download::Renamed.arg(filesCounted(report.renamed.size()))
              << firstNames(report.renamed);
    if (report.unwrittenRows > 0)
        lines << text::download::RowsFailed.arg(rowsCounted(report.unwrittenRows))
              << firstNames(report.unwritten);
    return lines.join(u'\r');
}

void DownloadPanel::showReport(const transfer::ExportResult& report, const QString& folder) {
    // The details hold every unwritten name, then every renamed one, where the report text lists
    // them through firstNames().
    QStringList details = report.unwritten;
    details << report.renamed;
    // The open-folder button is offered only when a shell exists, and reportBox() returns true
    // only when that button was pressed, so shell is non-null below.
    const bool open =
        context_.dialogs.reportBox(reportText(report, folder), details.join(u'\r'),
                                   context_.shell ? text::download::OpenFolder : QString());
    if (open && !context_.shell->open(folder))
        context_.dialogs.messageBox(text::download::FolderNotOpened.arg(folder));
}

void DownloadPanel::onBrowseClicked() {
    gui::ErrorTrap trap(context_.dialogs, handler::kBrowseFolder);
    QString folder;
    trap.step(100, [&] {
        folder = gui::browseForFolder(context_.dialogs, gui::kSelectFolderTitle,
                                      context_.dialogFolder());
    });
    if (folder.isEmpty()) return;  // step 102: cancelled
    // Only a chosen folder is remembered for the next dialog.
    context_.lastUsedFolder = folder;
    // setText fires textChanged, which saves the folder to the store.
    trap.step(104, [&] { folderEdit_->setText(folder); });
}

void DownloadPanel::onPrefixHelpClicked() {
    gui::ErrorTrap trap(context_.dialogs, handler::kPrefixHelp);
    // The help boxes run through the trap like every other handler here.
    trap.step(100, [&] { context_.dialogs.messageBox(text::download::PrefixHelp); });
}

void DownloadPanel::onExtensionHelpClicked() {
    gui::ErrorTrap trap(context_.dialogs, handler::kExtensionHelp);
    trap.step(100, [&] { context_.dialogs.messageBox(text::download::ExtensionHelp); });
}

}  // namespace gui
