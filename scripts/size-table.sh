#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Writes the size tables of docs/firmware.md from the builds that
# scripts/cross-test.sh leaves (run it first): the stripped size of each
# program in the four ARM builds, each stripped with its toolchain's strip,
# and the size of each of the six packages. The tables stand between the
# marker lines "<!-- sizes: ... -->" and "<!-- end of sizes -->", and
# everything else in the file is left as it is.
#
#   scripts/size-table.sh           rewrites the tables
#   scripts/size-table.sh --check   fails when the tables differ from the builds
set -euo pipefail
cd "$(dirname "$0")/.."

doc=docs/firmware.md
check=false
[[ ${1:-} == --check ]] && check=true

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# grouped <number>: 34232 as 34,232.
grouped() {
    local digits=$1 text=""
    while [[ ${#digits} -gt 3 ]]; do
        text=",${digits: -3}$text"
        digits=${digits:0:${#digits}-3}
    done
    echo "$digits$text"
}

build_of() {
    if [[ ! -f $1/CMakeCache.txt ]]; then
        echo "no build in $1: run scripts/cross-test.sh first" >&2
        exit 1
    fi
}

# stripped_size <build directory> <program>
stripped_size() {
    local strip
    strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$1/CMakeCache.txt")
    "$strip" -o "$work/stripped" "$1/$2/$2"
    stat -c %s "$work/stripped"
}

program_builds=(build-armhf build-armhf-static build-arm64 build-arm64-static)
package_builds=(build-amd64 build-amd64-static build-armhf build-armhf-static build-arm64 build-arm64-static)
for dir in "${package_builds[@]}"; do
    build_of "$dir"
done

{
    echo '| program | armhf dynamic | armhf static | arm64 dynamic | arm64 static |'
    echo '|---|---|---|---|---|'
    for program in extbatch boardmodel queryguard extexport; do
        row="| \`$program\` |"
        for dir in "${program_builds[@]}"; do
            row+=" $(grouped "$(stripped_size "$dir" "$program")") bytes |"
        done
        echo "$row"
    done
} >"$work/programs"

{
    echo '| package | size |'
    echo '|---|---|'
    for dir in "${package_builds[@]}"; do
        debs=("$dir"/pbxtools*_*.deb)
        if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
            echo "not one package in $dir: run scripts/cross-test.sh first" >&2
            exit 1
        fi
        echo "| \`$(basename "${debs[0]}")\` | $(grouped "$(stat -c %s "${debs[0]}")") bytes |"
    done
} >"$work/packages"

# Each table replaces what stands between its markers.
awk -v programs="$work/programs" -v packages="$work/packages" '
    /^<!-- end of sizes -->$/ { inside = "" }
    inside != "" { next }
    { print }
    /^<!-- sizes: stripped programs/ { inside = programs }
    /^<!-- sizes: packages/ { inside = packages }
    inside != "" { while ((getline line < inside) > 0) print line; close(inside) }
' "$doc" >"$work/doc"

if [[ $(grep -c '^<!-- end of sizes -->$' "$doc") -ne 2 ]]; then
    echo "$doc: the two size tables' markers are not there" >&2
    exit 1
fi
if $check; then
    if ! diff -u "$doc" "$work/doc"; then
        echo "$doc: the size tables differ from the builds (above); run scripts/size-table.sh and commit" >&2
        exit 1
    fi
    echo "$doc: the size tables are the builds'"
    cat "$work/programs" "$work/packages"
else
    cp "$work/doc" "$doc"
    cat "$work/programs" "$work/packages"
fi
