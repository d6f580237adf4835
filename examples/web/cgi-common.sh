# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
# What the CGI scripts import, range and export share, sourced by them from
# /www/lib/cgi-common.sh (outside what the server serves): the answer, the
# refusal, the form test, the checks that every request passes, the lock and
# the run with its answer. BusyBox ash with BusyBox's applets is enough (the
# list is in docs/firmware.md). No value from the request reaches a shell
# unquoted.
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
LC_ALL=C
export PATH LC_ALL

RUN_LOG=/www/log/bulk_users.log
USERS=/etc/asterisk/users_extension.conf
# One run at a time. The lock is a directory holding one empty file named
# after the holder's process id: each run makes its own such directory
# beside it and renames it to the lock's name, which succeeds in one step
# only while no lock is there (or an empty directory, a lock being let go).
# A dead holder's lock is broken by removing the file of that holder only,
# so a lock that another run took meanwhile is never touched.
LOCK=/www/log/.cgi-lock
LOCK_WAIT=600 # tries
LOCK_STEP=0.1 # seconds between tries
UNSAVED='The upload cannot be saved on the board.'

locked='' candidate='' upload='' answer_header='' added='' check='' shown_name=''
content_type='text/plain; charset=utf-8'

headers() {
    printf 'Status: %s\r\nContent-Type: %s\r\n' "$1" "$content_type"
    [ -z "$answer_header" ] || printf '%s\r\n' "$answer_header"
    [ -z "$added" ] || printf 'X-Extensions-Added: %s\r\n' "$added"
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
    if [ -n "$locked" ]; then
        rm -f "$LOCK/$$"
        rmdir "$LOCK" 2>/dev/null
    elif [ -n "$candidate" ]; then
        rm -f "$candidate/$$"
        rmdir "$candidate" 2>/dev/null
    fi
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

# Every request: the query vetted and sent from the board's own pages (no
# other site's), or refused.
vet_origin() {
    queryguard || refuse '403 Forbidden' 'The query holds a backquote or a vertical bar.'
    case $HTTP_SEC_FETCH_SITE in
    '' | same-origin | none) ;;
    *) refuse '403 Forbidden' 'Requests from other sites are refused.' ;;
    esac
    case $HTTP_ORIGIN in
    '' | "http://$HTTP_HOST" | "https://$HTTP_HOST") ;;
    *) refuse '403 Forbidden' 'Requests from other sites are refused.' ;;
    esac
}

# Every request that changes something: vetted as above and sent by the
# page itself (POST, and the header that only the page's own script adds),
# or refused with $1, the method's refusal.
vet_request() {
    vet_origin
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

# What the entry $1 is, in words, for a message.
kind_of() {
    if [ -L "$1" ]; then
        echo 'a symbolic link'
    elif [ -d "$1" ]; then
        echo 'a directory that holds other files'
    elif [ -f "$1" ]; then
        echo 'a regular file'
    elif [ -p "$1" ]; then
        echo 'a FIFO'
    elif [ -S "$1" ]; then
        echo 'a socket'
    else
        echo 'a device file'
    fi
}

# Whether process $1 is running, whoever it runs as.
alive() {
    kill -0 "$1" 2>/dev/null || [ -e "/proc/$1" ]
}

# Sets holder to the name of the one entry of the directory $1, to nothing
# when it has none (or cannot be read) and to / when it has more. Globs
# only: waiting runs call it often.
entry_of() {
    holder=''
    for entry in "$1"/* "$1"/.[!.]* "$1"/..?*; do
        [ -e "$entry" ] || [ -L "$entry" ] || continue
        [ -z "$holder" ] || { holder=/; return; }
        holder=${entry##*/}
    done
}

# Takes the lock, waiting for the run before this one; breaks a lock whose
# holder has gone (killed, say). Anything else at the lock's path is
# refused with what it is.
take_lock() {
    [ -d "${LOCK%/*}" ] || mkdir -p "${LOCK%/*}" 2>/dev/null # as extbatch would
    candidate=$LOCK.$$
    # A run killed before it could let go may have left one with this name.
    if [ -e "$candidate" ]; then
        rm -f "$candidate/$$" 2>/dev/null
        rmdir "$candidate" 2>/dev/null
    fi
    mkdir "$candidate" 2>/dev/null && : >"$candidate/$$" ||
        refuse '500 Internal Server Error' \
            "The lock $LOCK cannot be made: ${LOCK%/*}/ must be writable for the web server."
    tries=0
    until said=$(mv -T "$candidate" "$LOCK" 2>&1); do
        [ "$tries" -lt "$LOCK_WAIT" ] ||
            refuse '503 Service Unavailable' 'Another run is still going on; try again in a minute.'
        tries=$((tries + 1))
        # The rename itself says whether something other than a directory
        # is there: two looks of test could see a lock that is let go
        # between them as such a thing.
        case $said in
        *'Not a directory'* | *non-directory*)
            refuse '500 Internal Server Error' \
                "$LOCK is $(kind_of "$LOCK"), not a lock of these scripts: move it away, then try again."
            ;;
        esac
        [ -d "$LOCK" ] || continue # let go meanwhile
        entry_of "$LOCK"
        # Nothing in it: being let go, or unreadable, which the waiting
        # ends.
        if [ -n "$holder" ]; then
            fits "$holder" 10 0-9 || refuse '500 Internal Server Error' \
                "$LOCK is $(kind_of "$LOCK"), not a lock of these scripts: move it away, then try again."
            if ! alive "$holder"; then
                rm -f "$LOCK/$holder" 2>/dev/null
                rmdir "$LOCK" 2>/dev/null
                continue
            fi
        fi
        sleep "$LOCK_STEP"
    done
    candidate='' locked=1
}

# The number of sections in the users file, or nothing when it cannot be
# read.
sections() {
    [ -r "$USERS" ] && grep -c '^\[' "$USERS"
}

# Runs extbatch with the arguments given, under the lock, and answers with
# this run's log: 200 when extbatch exited 0, 422 otherwise. A 200 names in
# X-Extensions-Added how many sections the users file gained. When extbatch
# could not write its run log, the answer is 500 with its own message,
# never the log of an earlier run. extbatch's other output (notes on
# skipped lines) stays out of the answer. The upload's own name (in
# $shown_name) stands in the log for the name of its copy in /tmp.
run_and_answer() {
    take_lock
    [ ! -e "$RUN_LOG" ] || [ -w "$RUN_LOG" ] ||
        refuse '500 Internal Server Error' "The run log $RUN_LOG is not writable for the web server."
    before=$(sections)
    refused="File: $RUN_LOG is not open ,fail."
    # The exit status comes on descriptor 3, apart from what extbatch
    # prints, of which only the refusal of the run log counts.
    said=$({ { EXTBATCH_CHECK=$check extbatch "$@" 3>&-; echo "status $?" >&3; } |
        { grep -q -x -F -e "$refused" && echo refused; cat >/dev/null; }; } 3>&1)
    [ -z "$upload" ] || rm -f "$upload" # it holds the new extensions' passwords
    status=$(echo "$said" | sed -n 's/^status //p')
    case $status in
    0)
        after=$(sections)
        [ -z "$before" ] || [ -z "$after" ] || added=$((after - before))
        headers '200 OK'
        ;;
    126 | 127) refuse '500 Internal Server Error' 'extbatch cannot be started.' ;;
    *)
        case $said in
        *refused*) refuse '500 Internal Server Error' "$refused" ;;
        esac
        headers '422 Unprocessable Content'
        ;;
    esac
    if [ ! -r "$RUN_LOG" ]; then
        echo "extbatch left no run log in $RUN_LOG."
    elif [ -n "$upload" ] && [ -n "$shown_name" ]; then
        copy=${upload#/tmp/}
        sed "s/${copy%%.*}\\.${copy#*.}/$shown_name/g" "$RUN_LOG"
    else
        cat "$RUN_LOG"
    fi
}
