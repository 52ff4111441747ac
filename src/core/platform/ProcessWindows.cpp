#include <windows.h>

#include "core/platform/Process.h"

namespace platform {

// Windows writes no dump of a crashing program by itself; the error box
// that would offer one to a debugger or to error reporting is turned off,
// for this process and those it starts.
void disableCoreDumps() { ::SetErrorMode(::GetErrorMode() | SEM_NOGPFAULTERRORBOX); }

}  // namespace platform
