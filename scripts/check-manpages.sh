#!/bin/sh
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Renders each manual page given and fails on any warning: man-db's own
# rendering with warnings on, groff's, and mandoc's lint where installed.
# Exits 77 (skipped) when no renderer is installed.
set -u

if ! command -v man >/dev/null 2>&1 && ! command -v groff >/dev/null 2>&1; then
    echo "neither man nor groff is installed" >&2
    exit 77
fi

status=0
report() {
    # $1: page, $2: checker, $3: what it printed
    if [ -n "$3" ]; then
        printf '%s: %s:\n%s\n' "$1" "$2" "$3" >&2
        status=1
    fi
}

for page in "$@"; do
    if [ ! -s "$page" ]; then
        echo "$page: missing or empty" >&2
        status=1
        continue
    fi
    case $page in /*) ;; *) page=./$page ;; esac
    if command -v man >/dev/null 2>&1; then
        out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
            man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
        report "$page" "man --warnings" "$out"
        # A page that renders to nothing has lost its macros.
        if [ -z "$(MANWIDTH=80 man -l "$page" 2>/dev/null | grep 'SYNOPSIS')" ]; then
            report "$page" "man -l" "no SYNOPSIS section in the rendered page"
        fi
    fi
    if command -v groff >/dev/null 2>&1; then
        out=$(groff -t -man -ww -z "$page" 2>&1)
        report "$page" "groff -ww" "$out"
    fi
    if command -v mandoc >/dev/null 2>&1; then
        out=$(mandoc -Tlint -Wwarning "$page" 2>&1)
        report "$page" "mandoc -Tlint" "$out"
    fi
done
exit $status
