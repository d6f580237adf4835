#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Builds and tests everything twice: a normal build in build/ and one with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/configure.sh

jobs=$(nproc 2>/dev/null || echo 2)

build_and_test() {
    local dir=$1
    shift
    configure "$dir" "$@"
    cmake --build "$dir" --parallel "$jobs"
    ctest --test-dir "$dir" --output-on-failure --parallel "$jobs"
}

build_and_test build -DSANITIZE=OFF

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
build_and_test build-sanitize -DSANITIZE=ON
