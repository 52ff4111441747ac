#include "core/platform/SettingsStore.h"

#include <QSet>
#include <QSettings>
#include <mutex>

#include "core/platform/Settings.h"

namespace platform {

namespace {

// No value the program stores comes near this many characters (a path, a
// server's name, a condition on the rows); a longer one was put there by
// something else, and would only swell the window that shows it.
constexpr qsizetype kLongestValue = 64 * 1024;
const QString kValueTooLong = QStringLiteral(
    "The setting %1 in %2 is %3 characters long, longer than any value it takes; it is "
    "ignored.");

std::mutex gReportMutex;

SettingsFailureReporter& reporter() {
    static SettingsFailureReporter installed;
    return installed;
}

// True the first time `item` is met in `seen`.
bool firstTime(QSet<QString>& seen, const QString& item) {
    const std::lock_guard<std::mutex> lock(gReportMutex);
    if (seen.contains(item)) return false;
    seen.insert(item);
    return true;
}

}  // namespace

namespace settings_store {

QString qualified(const QString& key) { return kSettingsSection + QLatin1Char('/') + key; }

QString readValue(const QSettings& store, const QString& key, const QString& defaultValue,
                  const QString& shownStore) {
    const QString value = store.value(qualified(key), defaultValue).toString();
    if (value.size() <= kLongestValue) return value;
    static QSet<QString> told;
    if (firstTime(told, key))
        qWarning("%s", qPrintable(kValueTooLong.arg(key, shownStore).arg(value.size())));
    return defaultValue;
}

void tellNotSaved(const QString& store, const QString& shownStore, const QString& reason) {
    static QSet<QString> told;
    if (!firstTime(told, store)) return;
    SettingsFailureReporter report;
    {
        const std::lock_guard<std::mutex> lock(gReportMutex);
        report = reporter();
    }
    const QString message = kSettingsNotSaved.arg(shownStore, reason);
    if (report)
        report(message);
    else
        qWarning("%s", qPrintable(message));
}

}  // namespace settings_store

void setSettingsFailureReporter(SettingsFailureReporter report) {
    const std::lock_guard<std::mutex> lock(gReportMutex);
    reporter() = std::move(report);
}

}  // namespace platform
