// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The comments of a configuration file as the PBX's reader finds them, one
// byte at a time: a ';' begins a comment to the end of its line, except
// "\;", which is a semicolon, and ";--" (but not ";---"), which opens a block
// comment that "--;" closes; blocks nest and may span lines. Inside a block
// only the markers count; a ';' that could open a block is one, before it
// could close one.
#pragma once

#include <stdbool.h>

// All zero is the state at the start of a file.
struct CommentScan {
    int depth;             // block comments open
    bool line_comment;     // a ';' outside blocks has hidden the rest of the line
    bool semicolon;        // a ';' waits for the bytes that say what it is
    int dashes;            // the '-' seen after it, at most 2
    int since;             // bytes of the line since the last ';' was placed, at most 2
    char last[2];          // the last two of those, last[1] the latest
    int visible_dashes;    // '-' after a closing "--;" that are text again, not yet taken
};

// Takes the file's next byte; true when the reader keeps it as text: outside
// every comment and no comment marker (the ';' of "\;" is text, its '\' too).
// A line end is always kept; a NUL byte ends the line's text, as it ends a
// C string, so nothing after it on its line counts. The '-' that waited
// after a ';' that closed the last block come before `c` as text: the
// caller takes them from visible_dashes.
bool comment_byte(CommentScan &scan, char c);
// Ends the file: a ';' still waiting is placed.
void end_comment_scan(CommentScan &scan);
