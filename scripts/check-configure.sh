#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Configures the project afresh, as a distribution's build would, and checks
# what configure decides from the flags given from outside:
#  - a distribution's own prefix maps are kept: the project adds none, and
#    the debug information of a program built so names the sources at the
#    distribution's path, not at "." nor at the build machine's;
#  - a link flag that decides a hardening feature (-Wl,-z,lazy) reaches the
#    program whether it comes in CMAKE_EXE_LINKER_FLAGS or, as Yocto's cmake
#    class passes LDFLAGS, in CMAKE_CXX_LINK_FLAGS;
#  - on a 32-bit target, flags that leave time_t or off_t at 32 bits stop
#    configure with its message.
#
#   check-configure.sh SOURCE_DIR POINTER_SIZE [-- CMAKE ARGUMENTS...]
#
# POINTER_SIZE is the target's (CMAKE_SIZEOF_VOID_P); the arguments after --
# (a toolchain file, a generator) go to every configure.
set -euo pipefail

source_dir=$(cd "$1" && pwd)
pointer_size=$2
shift 2
[[ ${1:-} == -- ]] && shift
arguments=("$@")

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# configure_tree <name> <CMake arguments...>: configures $work/<name>,
# leaving its output in $work/<name>.log; fails when configure does.
configure_tree() {
    local name=$1
    shift
    cmake -S "$source_dir" -B "$work/$name" -DBUILD_TESTING=OFF "${arguments[@]}" "$@" \
        >"$work/$name.log" 2>&1
}

# A distribution's maps, as Yocto's DEBUG_PREFIX_MAP gives them: the sources
# and the build tree to where its -src package installs them.
debug_path=/usr/src/debug/pbxtools/1.0
tree=$work/distribution
maps="-ffile-prefix-map=$source_dir=$debug_path -ffile-prefix-map=$tree=$debug_path"
if configure_tree distribution -DCMAKE_C_FLAGS="$maps" -DCMAKE_CXX_FLAGS="$maps"; then
    grep -q 'Prefix maps left to the flags given' "$tree.log" && pass "configure leaves the prefix maps to the flags" ||
        fail "configure does not say it leaves the prefix maps to the flags"
    if cmake --build "$tree" --target queryguard >"$work/build.log" 2>&1; then
        binary=$tree/queryguard/queryguard
        grep -aq "$debug_path/queryguard/queryguard.cpp" "$binary" &&
            pass "the debug information names $debug_path/queryguard/queryguard.cpp" ||
            fail "the debug information does not name the sources at $debug_path"
        ! grep -aqF "$source_dir" "$binary" && ! grep -aqF "$tree" "$binary" &&
            pass "no path of the build machine in the program" ||
            fail "a path of the build machine in the program"
    else
        cat "$work/build.log" >&2
        fail "queryguard does not build with the distribution's maps"
    fi
else
    cat "$tree.log" >&2
    fail "configure with a distribution's prefix maps"
fi

# Lazy binding given from outside, in either variable, is kept: the program
# then has no BIND_NOW; without it the build binds at start-up.
bind_now() {
    readelf -dW "$1" | grep -E '\((FLAGS|FLAGS_1|BIND_NOW)\)' | grep -qw 'BIND_NOW\|NOW'
}
for variable in "" CMAKE_EXE_LINKER_FLAGS CMAKE_CXX_LINK_FLAGS; do
    name=link-${variable:-none}
    given=()
    [[ -n $variable ]] && given=(-D"$variable=-Wl,-z,lazy")
    if ! configure_tree "$name" "${given[@]}"; then
        cat "$work/$name.log" >&2
        fail "configure with -Wl,-z,lazy in ${variable:-no variable}"
        continue
    fi
    if ! cmake --build "$work/$name" --target boardmodel >"$work/build.log" 2>&1; then
        cat "$work/build.log" >&2
        fail "boardmodel does not build with -Wl,-z,lazy in ${variable:-no variable}"
        continue
    fi
    binary=$work/$name/boardmodel/boardmodel
    if [[ -z $variable ]]; then
        bind_now "$binary" && pass "without link flags given: BIND_NOW" ||
            fail "without link flags given: no BIND_NOW"
    else
        grep -q 'Hardening left to the flags given: .*bindnow' "$work/$name.log" &&
            pass "-Wl,-z,lazy in $variable: configure leaves binding to it" ||
            fail "-Wl,-z,lazy in $variable: configure does not leave binding to it"
        ! bind_now "$binary" && pass "-Wl,-z,lazy in $variable reaches the program: no BIND_NOW" ||
            fail "-Wl,-z,lazy in $variable is overridden: the program has BIND_NOW"
    fi
done

# 32 bits: the definitions that decide, given from outside with values that
# leave time_t or off_t at 32 bits.
if [[ $pointer_size == 4 ]]; then
    if configure_tree plain; then
        grep -q '32-bit target: 64-bit time_t and off_t -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64' "$work/plain.log" &&
            pass "32-bit target: built with 64-bit time_t and off_t" ||
            fail "configure does not say it builds with 64-bit time_t and off_t"
    else
        cat "$work/plain.log" >&2
        fail "configure with no flags from outside"
    fi
    for flags in -D_TIME_BITS=32 -D_FILE_OFFSET_BITS=32; do
        if configure_tree "narrow$flags" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags"; then
            fail "configure with $flags succeeds"
        elif grep -q 'time_t or off_t is not 64 bits' "$work/narrow$flags.log"; then
            pass "configure with $flags stops: time_t or off_t is not 64 bits"
        else
            cat "$work/narrow$flags.log" >&2
            fail "configure with $flags fails for another reason"
        fi
    done
else
    echo "not checked: time_t and off_t of a 32-bit target (this one has $pointer_size-byte pointers)"
fi

if [[ $failures -gt 0 ]]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all configure checks passed"
