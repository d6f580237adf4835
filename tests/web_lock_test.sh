#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# The CGI scripts' own lock (examples/web/cgi-common.sh) under BusyBox's
# applets only: rounds of contenders that start at once, each round after a
# holder that died with the lock, for 3, 5 and 50 contenders. Every holder
# counts the holders inside; never may there be two, and no contender may
# be refused. Usage:
# web_lock_test.sh [ROUNDS] (200 unless given); BUSYBOX names busybox when
# it is not on PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-200}
busybox=${BUSYBOX:-$(command -v busybox)} || { echo "web_lock_test.sh: needs busybox" >&2; exit 1; }
work=$(mktemp -d /tmp/web-lock-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/applets"
"$busybox" --install -s "$work/applets"

# One contender: takes the lock with the example's functions, looks who is
# inside twice, and lets go as a CGI script does, on its way out.
cat >"$work/contender" <<'END'
. "$1"
PATH=${2%/*}/applets LOCK=$2/log/.cgi-lock LOCK_STEP=0.01 LOCK_WAIT=100000
take_lock
dir=$2
: >"$dir/in.$$"
for look in 1 2; do
    set -- "$dir"/in.*
    [ $# -eq 1 ] || echo "$$ saw $# holders" >>"$dir/overlaps"
done
rm "$dir/in.$$"
END

# Rounds of $1 contenders in $work/$1.
rounds_of() {
    local contenders=$1 dir=$work/$1 round i dead left
    mkdir "$dir" "$dir/log"
    : >"$dir/overlaps"
    : >"$dir/said"
    for ((round = 0; round < rounds; round++)); do
        "$busybox" true &
        dead=$!
        wait "$dead"
        mkdir "$dir/log/.cgi-lock"
        : >"$dir/log/.cgi-lock/$dead"
        for ((i = 0; i < contenders; i++)); do
            "$busybox" sh "$work/contender" "$PWD/examples/web/cgi-common.sh" "$dir" \
                >>"$dir/said" 2>&1 &
        done
        wait
        left=$(ls -A "$dir/log")
        if [[ -n $left ]]; then
            echo "round $round with $contenders contenders left: $left" >&2
            return 1
        fi
    done
    echo "$contenders contenders, $rounds rounds after a dead holder:" \
        "$(wc -l <"$dir/overlaps") looks saw two holders or more"
    # A contender says something only when it was refused the lock.
    if [[ -s $dir/said ]]; then
        echo "$contenders contenders: refused the lock:" >&2
        head -n 10 "$dir/said" >&2
        return 1
    fi
    [[ ! -s $dir/overlaps ]]
}

pids=()
for contenders in 3 5 50; do
    rounds_of "$contenders" &
    pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done
exit "$failed"
