#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Builds what is needed, then runs the demonstration of extbatch in a
# throwaway root (needs root; see the README).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/configure.sh
build_target demo extbatch
exec build/demo/demo
