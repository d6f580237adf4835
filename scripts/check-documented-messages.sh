#!/bin/sh
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Fails when a message that the sources write (a string literal ending in a
# line end) is missing from the rendered manual page, so a new or changed
# message cannot go undocumented. printf conversions stand for values: the
# text around them is looked for piece by piece.
#   check-documented-messages.sh PAGE SOURCE-FILE-OR-DIRECTORY...
set -u

if ! command -v groff >/dev/null 2>&1; then
    echo "groff is not installed" >&2
    exit 77
fi
page=$1
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One very long line length, so that no text is broken or hyphenated.
groff -t -man -Tutf8 -rLL=4000n -P-cbou "$page" >"$work/page.txt" 2>/dev/null
if [ ! -s "$work/page.txt" ]; then
    echo "$page: renders to nothing" >&2
    exit 1
fi

grep -rho --include="*.cpp" --include="*.h" '"[^"]*\\n"' "$@" | sort -u >"$work/literals"
if [ ! -s "$work/literals" ]; then
    echo "no messages found in $*" >&2
    exit 1
fi

: >"$work/missing"
while IFS= read -r literal; do
    printf '%s\n' "$literal" |
        sed -e 's/^"//; s/"$//' -e 's/\\r//g; s/\\n/\n/g' -e 's/%[0-9]*l*[sd]/\n/g' |
        sed -e 's/[[:space:]]*$//' >"$work/pieces"
    while IFS= read -r piece; do
        [ -n "$piece" ] || continue
        if ! grep -qF -- "$piece" "$work/page.txt"; then
            printf '%s (from %s)\n' "$piece" "$literal" >>"$work/missing"
        fi
    done <"$work/pieces"
done <"$work/literals"

if [ -s "$work/missing" ]; then
    echo "$page does not show these messages:" >&2
    cat "$work/missing" >&2
    exit 1
fi
echo "$page shows every message of the sources ($(wc -l <"$work/literals") texts)"
