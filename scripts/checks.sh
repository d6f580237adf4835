# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Sourced by the check scripts here: `fail WHAT` counts and reports a failed
# check, `pass WHAT` reports a passed one; $work is a scratch directory
# removed when the script exits.
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() {
    echo "ok: $*"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
