#pragma once

#include <QString>
#include <exception>
#include <string>
#include <utility>

#include "core/platform/StopToken.h"

namespace gui {

class Dialogs;

// The "Application Error" report of a trapped handler. Each step of the
// handler runs through step() with its number; a step that throws is
// reported with the handler's name and that number, and the handler goes on
// with its next step.
//
//   ErrorTrap trap(dialogs, HandlerName::Form2_SwitchDatabaseClick);
//   trap.step(100, [&] { form1.show(); });
//   trap.step(102, [&] { hide(); });
class ErrorTrap {
public:
    ErrorTrap(gui::Dialogs& dialogs, const char* handlerLiteral)
        : dialogs_(dialogs), handlerLiteral_(handlerLiteral) {}

    // Runs one step. Returns false when it failed (and was reported).
    template <class Action>
    bool step(int number, Action&& action) {
        current_ = number;
        try {
            std::forward<Action>(action)();
            return true;
        } catch (const platform::Stopped&) {
            throw;  // stopped, or the program is ending: its handler says so once
        } catch (const std::exception& error) {
            report(QString::fromUtf8(error.what()));
        } catch (...) {
            report(QStringLiteral("Unknown error"));
        }
        return false;
    }

    // A test that guards a block. A test that fails to evaluate is reported
    // and counts as held, so the block runs.
    template <class Predicate>
    bool test(int number, Predicate&& predicate) {
        bool result = true;
        step(number, [&] { result = std::forward<Predicate>(predicate)(); });
        return result;
    }

    // Reports a failure that a routine handed back instead of throwing, as a
    // failure of the given step.
    void reportAt(int number, const std::exception& error) {
        current_ = number;
        report(QString::fromUtf8(error.what()));
    }

    // The report's text, byte for byte.
    static QString message(const QString& description, const char* handlerLiteral, int step);

    static inline const QString kTitle = QStringLiteral("Application Error");

private:
    void report(const QString& description);

    gui::Dialogs& dialogs_;
    const char* handlerLiteral_;
    int current_ = 0;
};

}  // namespace gui
