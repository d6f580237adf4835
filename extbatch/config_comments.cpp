// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "config_comments.h"

static void remember(CommentScan &scan, char c)
{
    scan.last[0] = scan.last[1];
    scan.last[1] = c;
    if (scan.since < 2)
        scan.since++;
}

// Places the waiting ';': it opens a block, closes one (the two bytes before
// it on the line, after the last marker, being "--"), or is a comment of its
// own. The dashes after a ';' that opens nothing are ordinary bytes again.
static void place_semicolon(CommentScan &scan, bool opens)
{
    scan.semicolon = false;
    if (opens) {
        scan.depth++;
        scan.since = 0;
        return;
    }
    if (scan.depth > 0) {
        if (scan.since == 2 && scan.last[0] == '-' && scan.last[1] == '-' && --scan.depth == 0)
            scan.visible_dashes = scan.dashes;
        scan.since = 0;
    } else {
        scan.line_comment = true;
    }
    for (int i = 0; i < scan.dashes; i++)
        remember(scan, '-');
}

bool comment_byte(CommentScan &scan, char c)
{
    if (scan.semicolon) {
        if (c == '-' && scan.dashes < 2) {
            scan.dashes++;
            return false;
        }
        place_semicolon(scan, scan.dashes == 2 && c != '-');
    }
    if (c == '\n') {
        scan.line_comment = false;
        scan.since = 0;
        return true;
    }
    if (scan.line_comment)
        return false;
    if (c == '\0') {
        scan.line_comment = true;
        return false;
    }
    if (c == ';') {
        if (scan.since > 0 && scan.last[1] == '\\') {
            scan.since = 0;
            return scan.depth == 0;
        }
        scan.semicolon = true;
        scan.dashes = 0;
        return false;
    }
    remember(scan, c);
    return scan.depth == 0;
}

void end_comment_scan(CommentScan &scan)
{
    if (scan.semicolon)
        place_semicolon(scan, scan.dashes == 2);
}
