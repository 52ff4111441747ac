#pragma once

#include <QString>

namespace gui {

// Hands an address or a file to the desktop (browser, picture viewer),
// without waiting for it. Tests use a recording version: they never open
// a browser or a viewer.
class Shell {
public:
    virtual ~Shell() = default;
    // Returns false when the desktop could not take it.
    virtual bool open(const QString& addressOrPath) = 0;
};

}  // namespace gui
