#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Builds a Release tree in build-bench/ when there is none, then measures the
# programs (instructions, system calls, peak memory, sizes) against minimal C
# programs, a lean C reference and the inventory's pipeline (GNU's and
# BusyBox's utilities) and prints the figures with their targets. Arguments
# are passed on to the driver: --only TEXT measures only the figures whose
# names hold TEXT (a 10 MB line of '\;', too slow for every run, only when
# TEXT holds "one 10 MB line"). Nothing is timed and
# nothing here passes or fails a build. Needs root, or unprivileged user
# namespaces, for the throwaway roots the programs run in.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
need() {  # need <command> <Debian package>
    command -v "$1" >/dev/null || missing+=("$2")
}
need cmake cmake
need c++ g++
need cc gcc
need strip binutils
need valgrind valgrind
need callgrind_annotate valgrind
need strace strace
need busybox busybox
if [[ ! -f /usr/include/gtest/gtest.h && ! -f build-bench/CMakeCache.txt ]]; then
    missing+=(libgtest-dev)
fi
if ((${#missing[@]} > 0)); then
    packages=$(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')
    echo "bench: missing tools; on Debian install them with:" >&2
    echo "    apt-get install -y ${packages% }" >&2
    exit 1
fi

jobs=$(nproc 2>/dev/null || echo 2)
dir=build-bench
source scripts/configure.sh
[[ -f $dir/CMakeCache.txt ]] || configure "$dir" -DCMAKE_BUILD_TYPE=Release -DSANITIZE=OFF >/dev/null
cmake --build "$dir" --parallel "$jobs" --target bench >/dev/null

# The static armhf figures: extbatch and the lean reference cross-built, run
# under qemu-user.
armhf=()
qemu=$(command -v qemu-arm-static || command -v qemu-arm || true)
# The reference is a test-side program, so that tree is configured with the
# tests, which build GoogleTest from Debian's sources for the target.
if command -v arm-linux-gnueabihf-g++ >/dev/null && [[ -n $qemu && -f /usr/src/googletest/CMakeLists.txt ]]; then
    arm_dir=build-bench-armhf
    [[ -f $arm_dir/CMakeCache.txt ]] || configure "$arm_dir" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake \
        -DSTATIC=ON -DCMAKE_BUILD_TYPE=Release -DSANITIZE=OFF -DBUILD_TESTING=ON >/dev/null
    cmake --build "$arm_dir" --parallel "$jobs" --target extbatch reference_extbatch_lean >/dev/null
    armhf=(--qemu "$qemu" --armhf-extbatch "$arm_dir/extbatch/extbatch"
        --armhf-lean "$arm_dir/bench/reference_extbatch_lean")
else
    echo "bench: without g++-arm-linux-gnueabihf, qemu-user-static and googletest the static armhf figures are not measured" >&2
fi

# A native static build, as the board runs, for its usage run against the
# BusyBox pipeline.
static_dir=build-bench-static
[[ -f $static_dir/CMakeCache.txt ]] || configure "$static_dir" -DCMAKE_BUILD_TYPE=Release -DSANITIZE=OFF -DSTATIC=ON \
    -DBUILD_TESTING=OFF >/dev/null
cmake --build "$static_dir" --parallel "$jobs" --target extbatch >/dev/null

# Debian's valgrind is a script that adds LD_LIBRARY_PATH and more to the
# program's environment before it starts valgrind.bin; the program is to run
# in exactly the environment the benchmark gives it, so start the binary.
valgrind=$(command -v valgrind)
[[ -x $valgrind.bin ]] && valgrind=$valgrind.bin

echo "tools: $(valgrind --version), $(strace -V | head -n 1)" >&2
exec "$dir/bench/bench" --valgrind "$valgrind" --strace "$(command -v strace)" \
    --output "$dir/bench-output" --static-extbatch "$static_dir/extbatch/extbatch" "${armhf[@]}" "$@"
