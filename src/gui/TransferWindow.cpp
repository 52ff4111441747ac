#include "gui/TransferWindow.h"

#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>

#include "core/platform/Cancellation.h"
#include "core/platform/Dialogs.h"
#include "core/platform/Paths.h"
#include "core/platform/Settings.h"
#include "core/report/ErrorTrap.h"
#include "gui/Chrome.h"
#include "gui/DownloadPanel.h"
#include "gui/HandlerNames.h"
#include "gui/LoginSource.h"
#include "gui/UploadPanel.h"
#include "gui/WindowHelpers.h"

namespace gui {

TransferWindow::TransferWindow(LoginSource& login, platform::Dialogs& dialogs,
                               platform::Shell* shell, QWidget* parent)
    : DesignedWindow(parent), context_{*this, login, dialogs, nullptr, shell} {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    setFixedSize(px(10680), px(5895));
    setFont(windowFont());
    buildControls();
    applyDesignedWhite(*this);
    load();
}

TransferWindow::~TransferWindow() = default;

void TransferWindow::buildControls() {
    upload = place(new UploadPanel(context_, this), "Frame2", 120, 120, 5180, 5175);
    download = place(new DownloadPanel(context_, this), "Frame1", 5420, 120, 5145, 5175);
    switchDatabaseButton =
        place(button("Switch SQL Server Database", this), "PushButton6", 120, 5430, 5160, 405);
    connect(switchDatabaseButton, &QPushButton::clicked, this,
            &TransferWindow::onSwitchDatabaseClicked);
    progressBar = place(new QProgressBar(this), "ProgressBar1", 5400, 5430, 5160, 405);
    progressBar->setAccessibleName(QStringLiteral("Progress Bar"));
    // Blank at rest; a run writes where it is (see ProgressBarProgress).
    progressBar->setTextVisible(true);
    progressBar->setFormat(QString());
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    context_.progressBar = progressBar;  // the panels show their progress here
    context_.downloadFolder = download->folderEdit;

    // Keyboard order as designed: the upload list first, then the lists,
    // the three boxes and the buttons.
    QWidget* order[] = {
        upload->fileList,        upload->tableList,          upload->fieldList,
        download->tableList,     download->fieldList,        download->folderEdit,
        download->prefixEdit,    download->extensionEdit,    upload->addFilesButton,
        upload->addFolderButton, upload->uploadButton,       download->downloadButton,
        download->browseButton,  download->prefixHelpButton, download->extensionHelpButton,
        switchDatabaseButton};
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
    for (QWidget* unfocused : std::initializer_list<QWidget*>{download, upload, progressBar})
        unfocused->setFocusPolicy(Qt::NoFocus);
    upload->fileList->setFocus();

    // Escape stops the run going on, as its Cancel button does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { context_.stopCurrentRun(); });

    // The hand over every button, the arrow over the window, frames, lists,
    // boxes and three labels; the other labels and the bar leave it be.
    setPointerOnHover(*this,
                      {this, download, upload, download->extensionLabel, download->prefixLabel,
                       download->folderLabel, download->tableList, download->fieldList,
                       upload->fieldList, upload->tableList, upload->fileList, download->folderEdit,
                       download->prefixEdit, download->extensionEdit},
                      Default);
    setPointerOnHover(*this,
                      {download->downloadButton, download->browseButton, upload->addFilesButton,
                       upload->addFolderButton, download->prefixHelpButton, switchDatabaseButton,
                       upload->uploadButton, download->extensionHelpButton},
                      Custom);
}

void TransferWindow::load() {
    report::ErrorTrap trap(context_.dialogs, handler::kTransferWindowLoad);
    trap.step(100, [&] { applySystemColors(*this); });
    trap.step(102, [&] { setWindowIcon(QIcon(QStringLiteral(":/quorvale.png"))); });
    trap.step(104, [&] { centerWindow(*this); });
    const QString handCursor = context_.login.programFolder() + QStringLiteral("/HAND-M.CUR");
    if (trap.test(106, [&] { return platform::fileExists(handCursor); }))
        trap.step(108, [&] { loadMouseIcon(handCursor); });
    trap.step(110, [&] { setWindowTitle(QStringLiteral("Quorvale")); });
    trap.step(112, [&] {
        // The default is worked out first, so a desktop that cannot be found
        // fails this step even when a destination is stored.
        const QString desktop = platform::desktopFolder();
        download->folderEdit->setText(
            platform::getSetting(QString::fromUtf8(platform::setting::Destination.name), desktop));
    });
    trap.step(114, [&] {
        download->prefixEdit->setText(platform::getSetting(platform::setting::Prefix));
    });
    trap.step(116, [&] {
        download->extensionEdit->setText(platform::getSetting(platform::setting::Extension));
    });
    if (trap.test(118, [&] { return upload->fileList->columnCount() < 1; })) {
        trap.step(120, [&] { upload->fileList->setHeaderLabels({UploadPanel::kUploadColumn}); });
        trap.step(122, [&] { upload->fileList->setColumnWidth(0, px(4000)); });
    }
}

void TransferWindow::closeEvent(QCloseEvent* event) {
    context_.stopCurrentRun();
    DesignedWindow::closeEvent(event);
}

void TransferWindow::showTables(Panel panel, const std::vector<catalogue::TableRef>& tables) {
    if (panel == Panel::Download)
        download->showTables(tables);
    else
        upload->showTables(tables);
}

void TransferWindow::onSwitchDatabaseClicked() {
    RunGuard& guard = context_.guard;
    if (guard.busy()) {
        if (context_.dialogs.messageBox(kStopToSwitchQuestion.arg(guard.what()),
                                        platform::Dialogs::YesNo) != platform::Dialogs::Yes)
            return;
        guard.whenFree([this] {
            // An ending program switches nowhere.
            if (!platform::cancellation::requested()) switchDatabase();
        });
        guard.stop();
        return;
    }
    switchDatabase();
}

void TransferWindow::switchDatabase() {
    report::ErrorTrap trap(context_.dialogs, handler::kSwitchDatabase);
    trap.step(100, [&] { context_.login.showLoginWindow(); });
    trap.step(102, [&] { hide(); });
}

}  // namespace gui
