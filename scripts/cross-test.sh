#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Cross-builds the programs for 32-bit ARM boards (linked statically) in
# build-armhf/, runs the whole test suite on the ARM binaries under qemu-user,
# then builds the armhf package and a native amd64 one in build-amd64/ and
# checks both. Installs nothing: the cross compiler, qemu-user-static,
# googletest, dpkg-dev, man-db and groff must be there already.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)

source scripts/configure.sh

configure build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake -DSTATIC=ON
cmake --build build-armhf --parallel "$jobs"

emulator=$(sed -n 's/^CROSS_EMULATOR:FILEPATH=//p' build-armhf/CMakeCache.txt)
if [[ -z $emulator || ! -x $emulator ]]; then
    echo "no qemu-arm emulator found: install qemu-user-static (or qemu-user)" >&2
    exit 1
fi

# The end-to-end tests must run, not skip, here.
export REQUIRE_SANDBOX=1
start=${EPOCHREALTIME/[.,]/}
ctest --test-dir build-armhf --output-on-failure --parallel "$jobs"
elapsed=$(( (${EPOCHREALTIME/[.,]/} - start) / 1000 ))
printf 'emulated test run (armhf under %s, %d jobs): %d.%03d s\n' \
    "$(basename "$emulator")" "$jobs" $((elapsed / 1000)) $((elapsed % 1000))

(cd build-armhf && cpack -G DEB)
configure build-amd64 -DBUILD_TESTING=OFF
cmake --build build-amd64 --parallel "$jobs"
(cd build-amd64 && cpack -G DEB)

scripts/check-package.sh build-armhf/pbxtools_*_armhf.deb -- "$emulator" -L /usr/arm-linux-gnueabihf
scripts/check-package.sh build-amd64/pbxtools_*_amd64.deb

for dir in build-armhf build-amd64; do
    ls -l "$dir"/pbxtools_*.deb
done
