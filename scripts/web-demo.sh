#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# Builds what is needed, then serves the web example with lighttpd on
# 127.0.0.1 from a throwaway root (see usage below). Needs root, lighttpd
# and openssl, and lighttpd-mod-openssl for --https (see the README).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    cat <<'END'
usage: scripts/web-demo.sh [--port N] [--https [--https-port N]] [--user NAME]
                           [--password WORD] [--busybox [BUSYBOX]] [--stop-after SECONDS]
Serves the web example on http://127.0.0.1:N/ (port 8080 unless --port N)
from a throwaway root, until Ctrl-C or --stop-after SECONDS.
  --user NAME, --password WORD  the log-in (user admin and a throwaway password,
                                made and printed at start, when left out)
  --busybox [BUSYBOX]           the CGI scripts with BusyBox's applets only
                                (BUSYBOX, or the busybox on PATH)
  --https                       over TLS too, on https://127.0.0.1:8443/ unless
                                --https-port N, with a self-signed certificate made
                                at start and kept nowhere
END
}

user='' password='' https='' https_port=8443 forwarded=()
while (($#)); do
    case $1 in
    --help | -h)
        usage
        exit 0
        ;;
    --https)
        https=1
        shift
        ;;
    --https-port)
        (($# >= 2)) || { echo "web-demo.sh: $1 needs a value" >&2; exit 2; }
        https_port=$2
        shift 2
        ;;
    --user | --password)
        (($# >= 2)) || { echo "web-demo.sh: $1 needs a value" >&2; exit 2; }
        if [[ $1 == --user ]]; then user=$2; else password=$2; fi
        shift 2
        ;;
    --busybox)
        if (($# >= 2)) && [[ $2 != --* ]]; then
            forwarded+=(--busybox "$2")
            shift 2
        else
            busybox=$(command -v busybox) || { echo "web-demo.sh: no busybox on PATH" >&2; exit 1; }
            forwarded+=(--busybox "$busybox")
            shift
        fi
        ;;
    *)
        forwarded+=("$1")
        shift
        ;;
    esac
done
if [[ -z $user ]]; then
    user='admin'
fi
[[ $user =~ ^[A-Za-z0-9._-]{1,64}$ ]] ||
    { echo "web-demo.sh: the user name must be 1 to 64 letters, digits, . _ or -" >&2; exit 2; }
throwaway=''
if [[ -z $password ]]; then
    password=$(head -c 12 /dev/urandom | base64 | tr '+/' '-_')
    throwaway=1
fi
[[ $password != *$'\n'* ]] || { echo "web-demo.sh: the password holds a line end" >&2; exit 2; }
command -v openssl >/dev/null || { echo "web-demo.sh: needs openssl (apt-get install openssl)" >&2; exit 1; }
hash=$(printf '%s\n' "$password" | openssl passwd -6 -stdin)

if [[ -n $https ]]; then
    # Key and certificate go to the server through the environment only:
    # no file of them is left anywhere.
    WEB_DEMO_TLS=$(openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
        -keyout - -out - -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
        2>/dev/null) || { echo "web-demo.sh: openssl cannot make a certificate" >&2; exit 1; }
    export WEB_DEMO_TLS
    forwarded+=(--https-port "$https_port")
fi

source scripts/configure.sh
build_target web_demo
if [[ -n $throwaway ]]; then
    printf 'Log in as %s with the throwaway password %s\n' "$user" "$password"
fi
WEB_DEMO_USERS="$user:$hash" exec build/demo/web_demo "${forwarded[@]}"
