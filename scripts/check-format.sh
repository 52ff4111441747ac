#!/bin/sh
# Fails when a C++ file of the project does not match .clang-format.
# Run "scripts/check-format.sh --fix" to format them in place.
set -e
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null || find src tests bench -name '*.cpp' -o -name '*.h')
if [ "$1" = "--fix" ]; then
    # shellcheck disable=SC2086
    clang-format -i $files
    exit 0
fi
# shellcheck disable=SC2086
if ! clang-format --dry-run -Werror $files; then
    echo "Some files are not formatted: run scripts/check-format.sh --fix" >&2
    exit 1
fi
