#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Builds the programs and their Debian package twice, from two copies of the
# sources in different directories (one build tree inside its copy, the
# other elsewhere, at paths of different lengths, and the second under umask
# 077), and checks that the stripped programs and the packages are the same
# byte for byte. Each build is also installed, under its umask, into a
# staging root that does not exist yet (nor its parent): every directory of
# it, the root included, must come out 0755, programs 0755 and other files
# 0644, the same on both sides. The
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
        DESTDIR=$work/staging-$mask/root cmake --install "$dir" --prefix /usr --strip \
            >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }
        cd "$dir"
        cpack -G DEB >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
    )
}

# modes <staging directory>: each entry's mode and path, the staging
# directory's own first.
modes() {
    find "$1" -printf '%m %P\n' | sort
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

# The staging directory and the root in it were made by the install.
wrong_modes=$(find "$work/staging-077" \( -type d ! -perm 0755 \) -o \
    \( -type f -path '*/usr/bin/*' ! -perm 0755 \) -o \( -type f ! -path '*/usr/bin/*' ! -perm 0644 \))
if [[ -n $wrong_modes ]]; then
    echo "WRONG MODES after an install under umask 077:" >&2
    find $wrong_modes -maxdepth 0 -printf '%m %p\n' >&2
    failures=$((failures + 1))
elif [[ "$(modes "$work/staging-022")" != "$(modes "$work/staging-077")" ]]; then
    echo "DIFFERENT: the modes of the installs under umask 022 and 077" >&2
    failures=$((failures + 1))
else
    echo "same: installed into a new staging root, under umask 022 and 077 ($(find "$work/staging-077" -type d | wc -l)" \
        "directories 0755, $(find "$work/staging-077" -type f | wc -l) files)"
fi

if [[ $failures -gt 0 ]]; then
    echo "not reproducible: $failures difference(s) between builds in $first_build and $second_build" >&2
    exit 1
fi
echo "reproducible: builds in two directories, under umask 022 and 077, give the same programs, package and install modes"
