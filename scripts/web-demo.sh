#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Builds what is needed, then serves the web example with lighttpd on
# 127.0.0.1 (port 8080 unless --port N) from a throwaway root, until Ctrl-C
# or --stop-after SECONDS (needs root and lighttpd; see the README).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/configure.sh
build_target web_demo
exec build/demo/web_demo "$@"
