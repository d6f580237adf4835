// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Finding and converting an upload's CR LF line ends and UTF-8 byte-order
// mark. Both take the file in reads; the first read must hold its first
// three bytes when it has that many, so that a byte-order mark is seen whole.
#pragma once

#include <stddef.h>

// What one pass over an import file finds: its lines, whether its line ends
// want converting, and whether it is UTF-16 (left as it is).
struct LineEndScan {
    long long bytes;
    long long lines;  // line ends seen
    char last;
    bool convert;
    bool utf16;
};
// Adds one read to the scan, which starts zero-filled.
void scan_line_ends(LineEndScan &scan, const char *data, size_t length);
// The lines of the file as the conversion leaves it.
long long scanned_lines(const LineEndScan &scan);

struct LineEndState {
    bool at_start;
    bool pending_cr;
};
// Converts CR LF to LF and drops a UTF-8 byte-order mark at the very start;
// a lone CR stays. `out` holds length + 1 bytes; returns the bytes written.
// Call once more with length 0 at the end of the data.
size_t convert_line_ends(LineEndState &state, const char *in, size_t length, char *out);
