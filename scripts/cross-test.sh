#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Cross-builds the programs for ARM boards and runs the whole test suite on
# the ARM binaries under qemu-user: 32-bit ARM linked statically in
# build-armhf-static/, 64-bit ARM linked dynamically in build-arm64/. Then
# builds the other four packages (amd64, armhf and arm64, dynamic and
# static), and checks all six with scripts/check-package.sh, lintian
# included. Installs nothing: the cross compilers, qemu-user-static,
# googletest, dpkg-dev, lintian, man-db and groff must be there already.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)

source scripts/configure.sh

# The end-to-end tests must run, not skip, here.
export REQUIRE_SANDBOX=1

# emulated_suite <build directory> <toolchain> <CMake arguments...>
emulated_suite() {
    local dir=$1 toolchain=$2
    shift 2
    configure "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$toolchain.cmake" -DBUILD_TESTING=ON "$@"
    cmake --build "$dir" --parallel "$jobs"
    local emulator
    emulator=$(sed -n 's/^CROSS_EMULATOR:FILEPATH=//p' "$dir/CMakeCache.txt")
    if [[ -z $emulator || ! -x $emulator ]]; then
        echo "no emulator for $toolchain found: install qemu-user-static (or qemu-user)" >&2
        exit 1
    fi
    local start=${EPOCHREALTIME/[.,]/}
    ctest --test-dir "$dir" --output-on-failure --parallel "$jobs"
    local elapsed=$(( (${EPOCHREALTIME/[.,]/} - start) / 1000 ))
    timings+=("$(printf 'emulated test run (%s under %s, %d jobs on %d cores): %d.%03d s' \
        "$dir" "$(basename "$emulator")" "$jobs" "$(env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc)" $((elapsed / 1000)) $((elapsed % 1000)))")
    (cd "$dir" && cpack -G DEB)
}

# package_only <build directory> <CMake arguments...>
package_only() {
    local dir=$1
    shift
    configure "$dir" -DBUILD_TESTING=OFF "$@"
    cmake --build "$dir" --parallel "$jobs"
    (cd "$dir" && cpack -G DEB)
}

timings=()
emulated_suite build-armhf-static armhf -DSTATIC=ON
emulated_suite build-arm64 aarch64
package_only build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
package_only build-arm64-static -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake -DSTATIC=ON
package_only build-amd64
package_only build-amd64-static -DSTATIC=ON

# check_arm_package <build directory> <triplet>: through the emulator that
# its configure found, with the target's libraries for dynamic programs.
check_arm_package() {
    local emulator
    emulator=$(sed -n 's/^CROSS_EMULATOR:FILEPATH=//p' "$1/CMakeCache.txt")
    scripts/check-package.sh "$1"/pbxtools*_*.deb -- "$emulator" -L "/usr/$2"
}
check_arm_package build-armhf-static arm-linux-gnueabihf
check_arm_package build-armhf arm-linux-gnueabihf
check_arm_package build-arm64-static aarch64-linux-gnu
check_arm_package build-arm64 aarch64-linux-gnu
scripts/check-package.sh build-amd64/pbxtools_*_amd64.deb
scripts/check-package.sh build-amd64-static/pbxtools-static_*_amd64.deb

for dir in build-amd64 build-amd64-static build-armhf build-armhf-static build-arm64 build-arm64-static; do
    ls -l "$dir"/pbxtools*_*.deb
done
printf '%s\n' "${timings[@]}"
