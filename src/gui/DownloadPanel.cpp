#include "gui/DownloadPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <stdexcept>

#include "core/odbc/Connection.h"
#include "core/platform/Cancellation.h"
#include "core/platform/Dialogs.h"
#include "core/platform/Paths.h"
#include "core/platform/Settings.h"
#include "core/platform/StopToken.h"
#include "core/report/ErrorTrap.h"
#include "core/transfer/BrowseForFolder.h"
#include "core/transfer/ExportBlobField.h"
#include "core/transfer/TransferTexts.h"
#include "gui/DesignedWindow.h"
#include "gui/HandlerNames.h"
#include "gui/OffThread.h"
#include "gui/PanelContext.h"
#include "gui/ProgressBarProgress.h"
#include "gui/UiThreadDialogs.h"

namespace gui {

namespace {

QPushButton* button(const char* caption, QWidget* parent) {
    auto* pushButton = new QPushButton(QString::fromUtf8(caption), parent);
    pushButton->setFont(DesignedWindow::buttonFont());
    pushButton->setAutoDefault(false);
    return pushButton;
}

}  // namespace

DownloadPanel::DownloadPanel(PanelContext& context, QWidget* parent)
    : QGroupBox(QStringLiteral("Download"), parent),
      context_(context),
      fields_(context, /*yieldWhileFilling=*/false) {
    using W = DesignedWindow;
    sourceLabel = W::place(new QLabel(QStringLiteral("Table and field to download from:"), this),
                           "Label3", 120, 240, 3375, 255);
    tableList = W::place(new QListWidget(this), "List1", 120, 480, 2370, 2760);
    fieldList = W::place(new QListWidget(this), "List2", 2640, 480, 2370, 2760);
    folderLabel = W::place(new QLabel(QStringLiteral(" Save files to this folder:"), this),
                           "Label8", 180, 3400, 2415, 255);
    folderEdit =
        W::place(new QLineEdit(QStringLiteral("Text1"), this), "Text1", 2640, 3360, 1980, 330);
    browseButton = W::place(button("...", this), "PushButton2", 4680, 3325, 325, 400);
    prefixLabel = W::place(new QLabel(QStringLiteral(" Use this as filename prefix:"), this),
                           "Label6", 180, 3840, 2415, 255);
    prefixEdit =
        W::place(new QLineEdit(QStringLiteral("Text2"), this), "Text2", 2640, 3800, 1980, 330);
    prefixHelpButton = W::place(button("?", this), "PushButton5", 4680, 3765, 325, 400);
    extensionLabel = W::place(new QLabel(QStringLiteral(" Use this as file extension:"), this),
                              "Label1", 180, 4280, 2415, 255);
    extensionEdit =
        W::place(new QLineEdit(QStringLiteral("Text3"), this), "Text3", 2640, 4240, 1980, 330);
    extensionHelpButton = W::place(button("?", this), "PushButton8", 4680, 4205, 325, 400);
    downloadButton = W::place(button("Download Binary Field To Computer", this), "PushButton1", 120,
                              4660, 4890, 400);

    auto saveOnChange = [this](QLineEdit* box, const platform::SettingKey& key) {
        connect(box, &QLineEdit::textChanged, this,
                [&key](const QString& text) { platform::saveSetting(key, text); });
    };
    saveOnChange(folderEdit, platform::setting::Destination);
    saveOnChange(prefixEdit, platform::setting::Prefix);
    saveOnChange(extensionEdit, platform::setting::Extension);

    // A table picked by mouse or keys lists its fields. Only a selection
    // counts: the list taking the focus makes a row current, not picked.
    connect(tableList, &QListWidget::itemSelectionChanged, this, [this] {
        if (!tableList->selectedItems().isEmpty()) onTableClicked();
    });
    connect(downloadButton, &QPushButton::clicked, this, &DownloadPanel::onDownloadClicked);
    connect(browseButton, &QPushButton::clicked, this, &DownloadPanel::onBrowseClicked);
    connect(prefixHelpButton, &QPushButton::clicked, this, &DownloadPanel::onPrefixHelpClicked);
    connect(extensionHelpButton, &QPushButton::clicked, this,
            &DownloadPanel::onExtensionHelpClicked);
}

void DownloadPanel::onTableClicked() { fields_.fill(tableList, fieldList); }

void DownloadPanel::onDownloadClicked() {
    if (run_) {  // the button reads "Cancel"
        run_->requestStop();
        return;
    }
    if (context_.transferRunning || context_.currentRun) return;  // one run at a time
    const DesignedWindow::Running running(context_.transferRunning);
    run_ = std::make_shared<platform::StopToken>();
    context_.currentRun = run_;
    const QString caption = downloadButton->text();
    downloadButton->setText(kCancelCaption);
    bool stopped = false;
    const bool finished = platform::cancellation::runUnlessEnding([&] {
        try {
            download();
        } catch (const platform::Stopped&) {
            stopped = true;
        }
    });
    downloadButton->setText(caption);
    context_.currentRun.reset();
    run_.reset();
    if (!finished || stopped) context_.window.setMousePointer(DesignedWindow::Default);
    // When the program is ending, nothing more is shown.
    if (finished && stopped && !platform::cancellation::requested())
        context_.dialogs.messageBox(kStopped);
}

void DownloadPanel::download() {
    report::ErrorTrap trap(context_.dialogs, handler::kDownload);
    platform::Dialogs& dialogs = context_.dialogs;
    // The checks, in this order; only the first that fails is reported.
    if (trap.test(102, [&] { return fieldList->selectedItems().isEmpty(); })) {
        trap.step(134, [&] { dialogs.messageBox(transfer::text::SelectBlobField); });
        return;
    }
    if (trap.test(104, [&] { return !platform::folderExists(folderEdit->text()); })) {
        trap.step(132, [&] { dialogs.messageBox(transfer::text::FolderNotValid); });
        return;
    }
    if (trap.test(106, [&] { return extensionEdit->text().isEmpty(); })) {
        trap.step(130, [&] { dialogs.messageBox(transfer::text::GiveExtension); });
        return;
    }
    trap.step(108, [] { platform::cancellation::yieldToEvents(); });
    const std::shared_ptr<odbc::Connection> connection =
        openTransferConnection(trap, context_.login, run_);
    trap.step(124, [&] { context_.window.setMousePointer(DesignedWindow::Hourglass); });
    trap.step(126, [&] {
        if (!connection) throw std::runtime_error(kConnectionClosed.toStdString());
        // The export runs on a worker and owns all it uses: a stopped run
        // whose driver does not answer is left behind.
        auto progress = std::make_shared<ProgressBarProgress>(context_.progressBar, run_);
        auto workerDialogs = std::make_shared<UiThreadDialogs>(dialogs, run_);
        runOffThread(
            [connection, progress, workerDialogs, stop = run_, table = selectedTable(tableList),
             field = selectedText(fieldList), prefix = prefixEdit->text(),
             folder = folderEdit->text(), extension = extensionEdit->text()] {
                transfer::exportBlobField(*connection, table, field, prefix, folder, extension,
                                          *workerDialogs, progress.get(), {}, stop.get());
            },
            run_);
    });
    trap.step(128, [&] { context_.window.setMousePointer(DesignedWindow::Default); });
}

void DownloadPanel::onBrowseClicked() {
    report::ErrorTrap trap(context_.dialogs, handler::kBrowseFolder);
    QString folder;
    trap.step(100, [&] {
        folder = transfer::browseForFolder(context_.dialogs, transfer::kSelectFolderTitle,
                                           context_.dialogFolder());
    });
    if (folder.isEmpty()) return;  // step 102: cancelled
    context_.lastUsedFolder = folder;
    trap.step(104, [&] { folderEdit->setText(folder); });
}

void DownloadPanel::onPrefixHelpClicked() {
    report::ErrorTrap trap(context_.dialogs, handler::kPrefixHelp);
    trap.step(100, [&] { context_.dialogs.messageBox(kPrefixHelp); });
}

void DownloadPanel::onExtensionHelpClicked() {
    report::ErrorTrap trap(context_.dialogs, handler::kExtensionHelp);
    trap.step(100, [&] { context_.dialogs.messageBox(kExtensionHelp); });
}

}  // namespace gui
