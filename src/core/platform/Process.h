#pragma once

namespace platform {

// Turns core dumps off for this process and those it starts: a dump would
// hold the password, in clear, in a file anyone with the dump can read.
// Called first thing by each program.
void disableCoreDumps();

}  // namespace platform
