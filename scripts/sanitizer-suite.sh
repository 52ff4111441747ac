#!/bin/sh
# Builds the program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ (QUORVALE_SANITIZE), then runs
# the whole suite under them. Any report stops the test that made it: a
# memory fault, undefined behaviour or a leak in our own code fails the run.
# Leaks inside the libraries we load (Qt, unixODBC, FreeTDS, ...), should one
# ever appear, go in scripts/sanitizer-suppressions/lsan.supp with a reason.
#   sanitizer-suite.sh [CTEST ARGUMENTS...]
# Expects what ./test installs (scripts/install-deps.sh --tests).
set -e
cd "$(dirname "$0")/.."
root="$(pwd)"
suppressions="$root/scripts/sanitizer-suppressions"

# disable_coredump=0: the program turns core dumps off itself, and
# CliTest.CoreDumpsAreOff checks that it does (ASan's own switch would hide it).
ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:disable_coredump=0:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1:detect_odr_violation=2"
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
LSAN_OPTIONS="suppressions=$suppressions/lsan.supp"
export ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

if [ ! -f build-asan/build.ninja ]; then
    echo "Configuring the sanitizer build in build-asan/ ..."
    launcher=""
    if command -v ccache >/dev/null 2>&1; then
        launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
    fi
    # shellcheck disable=SC2086
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUORVALE_SANITIZE=ON $launcher >/dev/null
fi
# The build runs each test program to list its cases: under the same options.
cmake --build build-asan -j2

cd build-asan
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 "$@"
