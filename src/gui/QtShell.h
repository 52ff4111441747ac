#pragma once

#include "gui/Shell.h"

namespace gui {

// Opens addresses and files with the desktop's own programs.
class QtShell : public gui::Shell {
public:
    bool open(const QString& addressOrPath) override;
};

}  // namespace gui
