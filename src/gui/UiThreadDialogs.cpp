/*
 * Wraps another Dialogs so that a worker thread can show dialogs. Each method hands the matching
 * call on `dialogs_` to `runOnUiThread` together with the run's `stop_` token, then returns
 * whatever that call wrote into a local variable.
 */
#include "gui/UiThreadDialogs.h"

#include "gui/OffThread.h"

namespace gui {

int UiThreadDialogs::messageBox(const QString& text, int flags, const QString& title) {
    // The answer starts as `Ok`, so it has a defined value before the lambda assigns it.
    int answer = Ok;
    // The lambda captures the locals by reference, so `runOnUiThread` must not return while it may
    // still write them. The same pattern holds for every method below.
    runOnUiThread([&] { answer = dialogs_.messageBox(text, flags, title); }, stop_);
    return answer;
}

bool UiThreadDialogs::messageBoxWithCheck(const QString& text, const QString& checkText,
                                          const QString& title) {
    bool ticked = false;
    runOnUiThread([&] { ticked = dialogs_.messageBoxWithCheck(text, checkText, title); }, stop_);
    return ticked;
}

std::optional<QString> UiThreadDialogs::inputBox(const QString& prompt, const QString& title,
                                                 const QString& defaultText) {
    std::optional<QString> answer;
    runOnUiThread([&] { answer = dialogs_.inputBox(prompt, title, defaultText); }, stop_);
    return answer;
}

QStringList UiThreadDialogs::openFileNames(const QString& title, const QString& filters,
                                           const QString& startFolder) {
    QStringList files;
    runOnUiThread([&] { files = dialogs_.openFileNames(title, filters, startFolder); }, stop_);
    return files;
}

QString UiThreadDialogs::chooseFolder(const QString& title, const QString& startFolder) {
    QString folder;
    runOnUiThread([&] { folder = dialogs_.chooseFolder(title, startFolder); }, stop_);
    return folder;
}

}  // namespace gui
