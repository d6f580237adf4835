#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Builds the programs and their Debian package twice, from two copies of the
# sources in different directories (one build tree inside its copy, the
# other elsewhere, at paths of different lengths, and the second under umask
# 077), and checks that the stripped programs and the packages are the same
# byte for byte. The
# arguments go to CMake, so any configuration can be checked:
#
#   scripts/check-reproducible.sh
#   scripts/check-reproducible.sh -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake -DSTATIC=ON
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

copy_sources() {
    mkdir -p "$1"
    tar -cf - --exclude='./build*' --exclude=./.git . | tar -xf - -C "$1"
}

# build <source copy> <build directory> <umask> <CMake arguments...>
build() {
    local source=$1 dir=$2 mask=$3
    shift 3
    (
        umask "$mask"
        cd "$source"
        source scripts/configure.sh
        configure "$dir" -DBUILD_TESTING=OFF "$@" >"$work/configure.log" 2>&1 ||
            { cat "$work/configure.log" >&2; exit 1; }
        cmake --build "$dir" --parallel "$jobs" >"$work/build.log" 2>&1 ||
            { cat "$work/build.log" >&2; exit 1; }
        cd "$dir"
        cpack -G DEB >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
    )
}

first_source=$work/a/pbxtools
first_build=$first_source/build-reproducible
second_source=$work/second-copy/sources-of-pbxtools
second_build=$work/elsewhere/b
copy_sources "$first_source"
copy_sources "$second_source"
build "$first_source" "$first_build" 022 "$@"
build "$second_source" "$second_build" 077 "$@"

strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$first_build/CMakeCache.txt")
failures=0
for program in extbatch boardmodel queryguard extexport; do
    for side in first second; do
        dir=${side}_build
        "$strip" -o "$work/$program.$side" "${!dir}/$program/$program"
    done
    if cmp -s "$work/$program.first" "$work/$program.second"; then
        echo "same: $program, stripped ($(stat -c %s "$work/$program.first") bytes," \
            "sha256 $(sha256sum <"$work/$program.first" | cut -c1-16))"
    else
        echo "DIFFERENT: $program, stripped" >&2
        failures=$((failures + 1))
    fi
done

first_deb=$(ls "$first_build"/pbxtools*_*.deb)
second_deb=$(ls "$second_build"/pbxtools*_*.deb)
if cmp -s "$first_deb" "$second_deb"; then
    echo "same: $(basename "$first_deb") ($(stat -c %s "$first_deb") bytes," \
        "sha256 $(sha256sum <"$first_deb" | cut -c1-16))"
else
    echo "DIFFERENT: $(basename "$first_deb")" >&2
    failures=$((failures + 1))
fi

if [[ $failures -gt 0 ]]; then
    echo "not reproducible: $failures difference(s) between builds in $first_build and $second_build" >&2
    exit 1
fi
echo "reproducible: builds in two directories, under umask 022 and 077, give the same programs and package"
