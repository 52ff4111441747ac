#pragma once

#include <QString>

class QSettings;

namespace platform::settings_store {

// What the settings store does the same on every system; Settings.cpp and
// SettingsWindows.cpp keep only where the values live.

// "Quorvale/<key>": the key within the program's section.
QString qualified(const QString& key);

// The key's value in `store`, or `defaultValue` when it is not there or
// holds a value far longer than any the program stores (told as a warning
// once per key and process, naming `shownStore`).
QString readValue(const QSettings& store, const QString& key, const QString& defaultValue,
                  const QString& shownStore);

// Tells, once per `store` and process, that it cannot be written: through
// the installed reporter, else to the log.
void tellNotSaved(const QString& store, const QString& shownStore, const QString& reason);

}  // namespace platform::settings_store
