#pragma once

#include <memory>

#include "gui/Dialogs.h"

namespace platform {
class StopToken;
}

namespace gui {

// The dialogs of a run on a worker thread: every box is shown by the
// user-interface thread while the worker waits for the answer. Once the
// run is stopped nothing more is shown: platform::Stopped is thrown instead.
class UiThreadDialogs : public gui::Dialogs {
public:
    UiThreadDialogs(gui::Dialogs& dialogs, std::shared_ptr<platform::StopToken> stop)
        : dialogs_(dialogs), stop_(std::move(stop)) {}

    int messageBox(const QString& text, int flags, const QString& title) override;
    bool messageBoxWithCheck(const QString& text, const QString& checkText,
                             const QString& title) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                    const QString& defaultText) override;
    QStringList openFileNames(const QString& title, const QString& filters,
                              const QString& startFolder) override;
    QString chooseFolder(const QString& title, const QString& startFolder) override;

private:
    gui::Dialogs& dialogs_;
    std::shared_ptr<platform::StopToken> stop_;
};

}  // namespace gui
