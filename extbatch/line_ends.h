// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Finding and converting an upload's line ends and encoding: CR LF to LF,
// every byte-order mark (U+FEFF) dropped wherever it stands, UTF-16 (by its
// byte-order mark, or without one by a first character below 128 beside a
// NUL) to UTF-8, a lone CR at the very end taken for the last line's end,
// and in a file without any LF each CR taken as a line end. Both take the
// file in reads; the first read must hold its first three bytes when it has
// that many, so that the encoding is seen.
#pragma once

#include <stddef.h>

// What one pass over an import file finds: its lines, whether its line ends
// or encoding want converting, and whether it is UTF-16 and well-formed.
// For UTF-16 the counts and `last` are of the text as decoded.
struct LineEndScan {
    long long bytes;
    long long lines;  // line ends (LF) seen
    char last;        // the last character when it is below 128, else 0
    bool convert;     // a CR LF, a byte-order mark, or UTF-16
    bool utf16;
    long long crs;    // CRs seen
    bool big_endian;
    bool malformed;   // an unpaired surrogate seen so far
    bool odd;         // UTF-16 decoding across reads: a byte waiting for its pair
    unsigned char odd_byte;
    unsigned short high;  // a high surrogate waiting for its low half
    // Characters after the last LF, and after the last CR, that are no
    // byte-order mark: whether a last line without its end is there. Those
    // after the last CR are kept only while no LF is seen.
    long long tail, cr_tail;
    unsigned char mark_part;  // bytes of a UTF-8 mark that the last read ended in
};
// Adds one read to the scan, which starts zero-filled. UTF-16 of ASCII
// characters is taken four code units a step.
void scan_line_ends(LineEndScan &scan, const char *data, size_t length);
// The same scan, UTF-16 a code unit at a time: the rule the step keeps.
void plain_scan_line_ends(LineEndScan &scan, const char *data, size_t length);
// Once the scan has seen the whole file: whether it holds CR but no LF, so
// that each CR ends a line.
bool cr_line_ends(const LineEndScan &scan);
// Whether it is UTF-16 that is not well-formed (left as it is).
bool malformed_utf16(const LineEndScan &scan);
// Whether the conversion changes the file.
bool needs_conversion(const LineEndScan &scan);
// The lines of the file as the conversion leaves it.
long long scanned_lines(const LineEndScan &scan);

struct LineEndState {
    bool at_start;
    bool pending_cr;
    bool cr_ends = false;  // each CR is a line end (a file without LF)
    // Set from the byte-order mark at the start, and UTF-16 decoding across
    // reads.
    unsigned char encoding = 0;
    bool odd = false;
    unsigned char odd_byte = 0;
    unsigned short high = 0;
    unsigned char mark_part = 0;  // bytes of a UTF-8 mark held back
};
// The state that converts the file the scan has seen whole.
LineEndState start_line_ends(const LineEndScan &scan);
// The most bytes one call with `length` bytes writes.
constexpr size_t converted_size(size_t length)
{
    return 4 * length + 16;
}
// Converts CR LF to LF (or, with cr_ends, each CR to LF), drops every
// byte-order mark and decodes UTF-16 to UTF-8 (an unpaired surrogate becomes
// U+FFFD, a last odd byte is dropped); a lone CR stays, but for one that
// ends the data, which becomes LF. `out` holds converted_size(length) bytes
// (length + 3 for text that is not UTF-16); returns the bytes written. Call
// once more with length 0 at the end of the data.
// UTF-16 of ASCII characters is taken four code units a step.
size_t convert_line_ends(LineEndState &state, const char *in, size_t length, char *out);
// The same conversion, UTF-16 a code unit at a time: the rule the step keeps.
size_t plain_convert_line_ends(LineEndState &state, const char *in, size_t length, char *out);
