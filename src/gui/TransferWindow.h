#pragma once

#include "gui/DesignedWindow.h"
#include "gui/DownloadPanel.h"
#include "gui/PanelContext.h"
#include "gui/UploadPanel.h"

class QProgressBar;
class QPushButton;

namespace gui {

class Dialogs;
class Shell;

class LoginSource;

// The transfer window: the "Upload" panel on the left, the "Download" panel
// on the right, "Switch SQL Server Database" and the progress bar below.
//
// Controls and their object names: upload "Frame2" and download "Frame1"
// (see the panels for theirs), switchDatabaseButton "PushButton6",
// progressBar "ProgressBar1". The window itself is "Form2".
class TransferWindow : public DesignedWindow {
    Q_OBJECT
public:
    // Loads the window: builds its controls and runs its set-up.
    // `shell` opens a download's folder from its report (none: no button).
    TransferWindow(LoginSource& login, gui::Dialogs& dialogs, gui::Shell* shell = nullptr,
                   QWidget* parent = nullptr);
    ~TransferWindow() override;

    enum class Panel { Download, Upload };
    // Fills the panel's table list with `tables` (its field list emptied),
    // and picks again the table and field picked last under this login.
    void showTables(Panel panel, const std::vector<catalogue::TableRef>& tables);

public slots:
    // While a run is on, asks whether to stop it first: the login window's
    // "Next >" must not log in elsewhere while the run writes or stores.
    // With a Yes the run is stopped, and the switch comes once it has ended.
    void onSwitchDatabaseClicked();

protected:
    // Closing the window stops the run going on, then ends the program.
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void load();
    void switchDatabase();

    UploadPanel* upload_;
    DownloadPanel* download_;
    QPushButton* switchDatabaseButton_;
    QProgressBar* progressBar_;

    PanelContext context_;
};

}  // namespace gui
