# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# What the CGI scripts import and range share, sourced by both from
# /www/lib/cgi-common.sh (outside what the server serves): the answer, the
# refusal, the form test, the checks that every request passes, the lock and
# the run with its answer. BusyBox ash with BusyBox's applets is enough (the
# list is in docs/firmware.md). No value from the request reaches a shell
# unquoted.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
LC_ALL=C
export PATH LC_ALL

RUN_LOG=/www/log/bulk_users.log
# One run at a time: a symbolic link whose target is the holder's process
# id, made and removed in one step each, in a directory only the web
# server's user may write.
LOCK=/www/log/.cgi-lock
LOCK_WAIT=600 # tenths of a second
UNSAVED='The upload cannot be saved on the board.'

locked='' upload='' answer_header='' check=''

headers() {
    printf 'Status: %s\r\nContent-Type: text/plain; charset=utf-8\r\n' "$1"
    [ -z "$answer_header" ] || printf '%s\r\n' "$answer_header"
    printf 'X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\n\r\n'
}

refuse() {
    headers "$1"
    printf '%s\n' "$2"
    exit 0
}

# Whether $1 is 1 to $2 characters long, all of them in the set $3. Each set
# holds only characters that a browser sends unencoded, so values are taken
# as sent, with nothing to decode.
fits() {
    case $1 in
    '' | *[!$3]*) return 1 ;;
    esac
    [ ${#1} -le "$2" ]
}

let_go() {
    [ -z "$upload" ] || rm -f "$upload"
    [ -z "$locked" ] || [ "$(readlink "$LOCK")" != "$$" ] || rm -f "$LOCK"
}
trap let_go EXIT
trap 'exit 1' HUP INT PIPE TERM

# lighttpd normalizes the query it hands a CGI script in QUERY_STRING (a
# backquote arrives as %60) but gives the request target as the client sent
# it in REQUEST_URI: the scripts take their query from there, so that
# queryguard sees what was sent, and nothing else on the server changes.
case $REQUEST_URI in
*\?*) QUERY_STRING=${REQUEST_URI#*\?} ;;
*) QUERY_STRING= ;;
esac
export QUERY_STRING

# Every request: the query vetted, sent by the page itself (same origin,
# POST, and the header that only the page's own script adds), or refused
# with $1, the method's refusal.
vet_request() {
    queryguard || refuse '403 Forbidden' 'The query holds a backquote or a vertical bar.'
    case $HTTP_SEC_FETCH_SITE in
    '' | same-origin | none) ;;
    *) refuse '403 Forbidden' 'Requests from other sites are refused.' ;;
    esac
    case $HTTP_ORIGIN in
    '' | "http://$HTTP_HOST" | "https://$HTTP_HOST") ;;
    *) refuse '403 Forbidden' 'Requests from other sites are refused.' ;;
    esac
    [ "$REQUEST_METHOD" = POST ] || refuse '405 Method Not Allowed' "$1"
    # A plain form cannot send this header, and another site's script may
    # not without the server's leave, which these scripts never give.
    [ "$HTTP_X_REQUESTED_WITH" = pbx ] ||
        refuse '403 Forbidden' 'Send the request from the page: the header X-Requested-With: pbx is missing.'
}

# Whether the body's length is given and at most $1 bytes, or refused with
# $2 when it is larger.
vet_length() {
    fits "$CONTENT_LENGTH" 7 0-9 || refuse '411 Length Required' 'The request has no Content-Length.'
    [ "$CONTENT_LENGTH" -le "$1" ] || refuse '413 Content Too Large' "$2"
}

# Takes the lock, waiting for the run before this one; a lock whose holder
# has gone (killed, say) is moved aside under this run's own name and only
# that is removed, so a lock taken meanwhile by another run stays.
take_lock() {
    mkdir -p "${LOCK%/*}" 2>/dev/null # as extbatch would
    waited=0
    until ln -s -T "$$" "$LOCK" 2>/dev/null; do
        # No lock there, yet none could be made: waiting would not help.
        if [ ! -L "$LOCK" ]; then
            ln -s -T "$$" "$LOCK" 2>/dev/null && break
            [ -L "$LOCK" ] || refuse '500 Internal Server Error' \
                "The lock $LOCK cannot be made: ${LOCK%/*}/ must be writable for the web server."
        fi
        holder=$(readlink "$LOCK" 2>/dev/null)
        if fits "$holder" 10 0-9 && ! kill -0 "$holder" 2>/dev/null &&
            mv -f -T "$LOCK" "$LOCK.$$" 2>/dev/null; then
            if [ "$(readlink "$LOCK.$$")" = "$holder" ]; then
                rm -f "$LOCK.$$"
            else
                mv -f -T "$LOCK.$$" "$LOCK"
            fi
            continue
        fi
        [ "$waited" -lt "$LOCK_WAIT" ] ||
            refuse '503 Service Unavailable' 'Another run is still going on; try again in a minute.'
        waited=$((waited + 1))
        sleep 0.1
    done
    locked=1
}

# Runs extbatch with the arguments given, under the lock, and answers with
# this run's log: 200 when extbatch exited 0, 422 otherwise. When extbatch
# could not write its run log, the answer is 500 with its own message,
# never the log of an earlier run. extbatch's other output (notes on
# skipped lines) stays out of the answer.
run_and_answer() {
    take_lock
    [ ! -e "$RUN_LOG" ] || [ -w "$RUN_LOG" ] ||
        refuse '500 Internal Server Error' "The run log $RUN_LOG is not writable for the web server."
    refused="File: $RUN_LOG is not open ,fail."
    # The status comes last, after everything extbatch printed.
    said=$({
        EXTBATCH_CHECK=$check extbatch "$@"
        echo "exit $?"
    } | grep -x -e "$refused" -e 'exit [0-9]*')
    [ -z "$upload" ] || rm -f "$upload" # it holds the new extensions' passwords
    case ${said##*exit } in
    0) headers '200 OK' ;;
    126 | 127) refuse '500 Internal Server Error' 'extbatch cannot be started.' ;;
    *)
        case $said in
        "$refused"*) refuse '500 Internal Server Error' "$refused" ;;
        esac
        headers '422 Unprocessable Content'
        ;;
    esac
    cat "$RUN_LOG" 2>/dev/null || echo "extbatch left no run log in $RUN_LOG."
}
