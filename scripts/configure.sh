# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Sourced by the scripts here: `configure DIR ARGS...` configures a CMake
# build tree in DIR with Ninja when it is there. The generator of an
# existing build tree cannot be changed, so an existing tree keeps its own.
# `build_target TARGET...` builds the targets in build/, configuring it
# first when it has never been configured.
configure() {
    local dir=$1
    shift
    local command=(cmake -S . -B "$dir" "$@")
    if [[ ! -f $dir/CMakeCache.txt ]] && command -v ninja >/dev/null; then
        command+=(-G Ninja)
    fi
    "${command[@]}"
}

build_target() {
    [[ -f build/CMakeCache.txt ]] || configure build >/dev/null
    cmake --build build --target "$@" >/dev/null
}
