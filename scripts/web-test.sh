#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# The web example end to end: builds what is needed, then drives the page in
# headless Chromium and probes the CGI scripts, against lighttpd serving from
# a throwaway root on 127.0.0.1 (tests/web_browser_test.py), over HTTP and
# then over HTTPS; meanwhile the scripts' lock is tried on its own
# (tests/web_lock_test.sh). Needs root, lighttpd, lighttpd-mod-openssl,
# openssl, busybox, chromium, chromium-driver and python3-selenium (see the
# README).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/configure.sh
build_target web_demo
timeout --kill-after=30 600 tests/web_lock_test.sh &
lock_test=$!
trap 'kill "$lock_test" 2>/dev/null || true' EXIT
# Debian's python3-selenium is installed for the system's python3.
for scheme in http https; do
    WEB_TEST_SCHEME=$scheme timeout --kill-after=30 600 "${PYTHON:-/usr/bin/python3}" \
        tests/web_browser_test.py "$@"
done
wait "$lock_test"
