#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Builds what is needed, then runs the demonstration of extbatch in a
# throwaway root (needs root; see the README).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/configure.sh
[[ -f build/CMakeCache.txt ]] || configure build >/dev/null
cmake --build build --target demo extbatch >/dev/null
exec build/demo/demo
