#pragma once

#include "platform/Shell.h"

// Opens addresses and files with the desktop's own programs.
class QtShell : public Shell {
public:
    bool open(const QString& addressOrPath) override;
};
