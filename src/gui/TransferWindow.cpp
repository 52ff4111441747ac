/*
 * Builds the transfer window from the upload panel, the download panel, the switch button and the
 * progress bar, then fills in starting values from the settings store. The constructor calls
 * buildControls before load, because load writes into the boxes and the file list that
 * buildControls creates. The shared context_ receives the progress bar and the download folder
 * box, so the panels report through it. Escape, closing the window and the switch button all go
 * through the context to stop the current run.
 */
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

#include "core/platform/Paths.h"
#include "core/platform/Settings.h"
#include "gui/Chrome.h"
#include "gui/Dialogs.h"
#include "gui/DownloadPanel.h"
#include "gui/ErrorTrap.h"
#include "gui/EventPump.h"
#include "gui/HandlerNames.h"
#include "gui/LoginSource.h"
#include "gui/TransferWindowTexts.h"
#include "gui/UploadPanel.h"
#include "gui/WindowHelpers.h"
#include "gui/WindowTexts.h"

namespace gui {

TransferWindow::TransferWindow(LoginSource& login, gui::Dialogs& dialogs, gui::Shell* shell,
                               QWidget* parent)
    : DesignedWindow(parent), context_{*this, login, dialogs, nullptr, shell} {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Form2"));
    // The size is fixed, so the designed layout is never stretched. px converts the designed units
    // to pixels, as the other placements do.
    setFixedSize(px(10680), px(5895));
    setFont(windowFont());
    buildControls();
    applyDesignedWhite(*this);
    load();
}

TransferWindow::~TransferWindow() = default;

void TransferWindow::buildControls() {
    // Both panels receive the same context_. Its progressBar and downloadFolder are set only
    // further down, after both panels exist.
    upload_ = place(new UploadPanel(context_, this), "Frame2", 120, 120, 5180, 5175);
    download_ = place(new DownloadPanel(context_, this), "Frame1", 5420, 120, 5145, 5175);
    switchDatabaseButton_ =
        place(button("Switch SQL Server Database", this), "PushButton6", 120, 5430, 5160, 405);
    connect(switchDatabaseButton_, &QPushButton::clicked, this,
            &TransferWindow::onSwitchDatabaseClicked);
    progressBar_ = place(new QProgressBar(this), "ProgressBar1", 5400, 5430, 5160, 405);
#if QT_CONFIG(accessibility)  // Qt for MinGW is built without it
    progressBar_->setAccessibleName(QStringLiteral("Progress Bar"));
#endif
    // Blank at rest; a run writes where it is (see ProgressBarProgress).
    progressBar_->setTextVisible(true);
    progressBar_->setFormat(QString());
    progressBar_->setAlignment(Qt::AlignCenter);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    context_.progressBar = progressBar_;  // the panels show their progress here
    context_.downloadFolder = download_->folderEdit_;

    // Keyboard order as designed: the upload list first, then the lists,
    // the three boxes and the buttons.
    QWidget* order[] = {
        upload_->fileList_,        upload_->tableList_,          upload_->fieldList_,
        download_->tableList_,     download_->fieldList_,        download_->folderEdit_,
        download_->prefixEdit_,    download_->extensionEdit_,    upload_->addFilesButton_,
        upload_->addFolderButton_, upload_->uploadButton_,       download_->downloadButton_,
        download_->browseButton_,  download_->prefixHelpButton_, download_->extensionHelpButton_,
        switchDatabaseButton_};
    // Each control is chained to the next one. The condition i + 1 < size stops before the last
    // control, so the 16 controls listed give 15 calls.
    for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
    // Tab passes over the two panel frames and the bar, so focus moves only between the controls
    // in the chain above.
    for (QWidget* unfocused : std::initializer_list<QWidget*>{download_, upload_, progressBar_})
        unfocused->setFocusPolicy(Qt::NoFocus);
    upload_->fileList_->setFocus();

    // Escape stops the run going on, as its Cancel button does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // WindowShortcut makes Escape work wherever focus is inside this window, not only on a single
    // control.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { context_.stopCurrentRun(); });

    // The hand over every button, the arrow over the window, frames, lists,
    // boxes and three labels; the other labels and the bar leave it be.
    setPointerOnHover(
        *this,
        {this, download_, upload_, download_->extensionLabel_, download_->prefixLabel_,
         download_->folderLabel_, download_->tableList_, download_->fieldList_, upload_->fieldList_,
         upload_->tableList_, upload_->fileList_, download_->folderEdit_, download_->prefixEdit_,
         download_->extensionEdit_},
        Default);
    setPointerOnHover(
        *this,
        {download_->downloadButton_, download_->browseButton_, upload_->addFilesButton_,
         upload_->addFolderButton_, download_->prefixHelpButton_, switchDatabaseButton_,
         upload_->uploadButton_, download_->extensionHelpButton_},
        Custom);
}

void TransferWindow::load() {
    // Each step carries its own number for the trap's reports under kTransferWindowLoad. test
    // returns the check's result, which decides whether the dependent steps run.
    gui::ErrorTrap trap(context_.dialogs, handler::kTransferWindowLoad);
    trap.step(100, [&] { applySystemColors(*this); });
    trap.step(102, [&] { setWindowIcon(QIcon(QStringLiteral(":/quorvale.png"))); });
    trap.step(104, [&] { centerWindow(*this); });
    const QString handCursor = context_.login.programFolder() + QStringLiteral("/HAND-M.CUR");
    // Step 108 runs only when HAND-M.CUR exists in the program folder; without the file, no cursor
    // is loaded.
    if (trap.test(106, [&] { return platform::fileExists(handCursor); }))
        trap.step(108, [&] { loadMouseIcon(handCursor); });
    trap.step(110, [&] { setWindowTitle(text::ProgramName); });
    trap.step(112, [&] {
        // The default is worked out first, so a desktop that cannot be found
        // fails this step even when a destination is stored.
        const QString desktop = platform::desktopFolder();
        download_->folderEdit_->setText(
            platform::getSetting(QString::fromUtf8(platform::setting::Destination.name), desktop));
    });
    trap.step(114, [&] {
        download_->prefixEdit_->setText(platform::getSetting(platform::setting::Prefix));
    });
    trap.step(116, [&] {
        download_->extensionEdit_->setText(platform::getSetting(platform::setting::Extension));
    });
    // Header and width are set only while the list has no column yet, so a list that already has
    // columns keeps them.
    if (trap.test(118, [&] { return upload_->fileList_->columnCount() < 1; })) {
        trap.step(120, [&] { upload_->fileList_->setHeaderLabels({text::upload::Column}); });
        trap.step(122, [&] { upload_->fileList_->setColumnWidth(0, px(4000)); });
    }
}

void TransferWindow::closeEvent(QCloseEvent* event) {
    context_.stopCurrentRun();
    DesignedWindow::closeEvent(event);
}

void TransferWindow::showTables(Panel panel, const std::vector<catalogue::TableRef>& tables) {
    if (panel == Panel::Download)
        download_->showTables(tables);
    else
        upload_->showTables(tables);
}

void TransferWindow::onSwitchDatabaseClicked() {
    RunGuard& guard = context_.guard;
    // Answering anything but Yes leaves both the run and the login untouched.
    if (guard.busy()) {
        if (context_.dialogs.messageBox(text::transfer::StopToSwitchQuestion.arg(guard.what()),
                                        gui::Dialogs::YesNo) != gui::Dialogs::Yes)
            return;
        // The switch is registered before the stop is requested, so it runs once the run has
        // ended. It is skipped if the whole program is stopping by then.
        guard.whenFree([this] {
            // An ending program switches nowhere.
            if (!platform::StopToken::program().stopRequested()) switchDatabase();
        });
        guard.stop();
        return;
    }
    // With no run on, the switch happens at once.
    switchDatabase();
}

void TransferWindow::switchDatabase() {
    gui::ErrorTrap trap(context_.dialogs, handler::kSwitchDatabase);
    trap.step(100, [&] { context_.login.showLoginWindow(); });
    // This window hides only after step 100 has shown the login window.
    trap.step(102, [&] { hide(); });
}

}  // namespace gui
