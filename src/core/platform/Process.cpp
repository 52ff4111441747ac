/*
 * Sets both core-file limits to zero, so no dump is written.
 */
#include "core/platform/Process.h"

#include <sys/resource.h>

namespace platform {

void disableCoreDumps() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

}  // namespace platform
