// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include <string.h>

#include "line_ends.h"

static const char UTF8_BOM[] = "\xEF\xBB\xBF";

static bool starts_with(const char *data, size_t length, const char *prefix, size_t prefix_length)
{
    return length >= prefix_length && memcmp(data, prefix, prefix_length) == 0;
}

void scan_line_ends(LineEndScan &scan, const char *data, size_t length)
{
    if (length == 0)
        return;
    if (scan.bytes == 0) {
        scan.utf16 = starts_with(data, length, "\xFF\xFE", 2) || starts_with(data, length, "\xFE\xFF", 2);
        scan.convert = starts_with(data, length, UTF8_BOM, 3);
    }
    for (const char *lf = data; (lf = (const char *)memchr(lf, '\n', data + length - lf)) != nullptr; lf++) {
        scan.lines++;
        char before = lf > data ? lf[-1] : scan.last;
        if (before == '\r')
            scan.convert = true;
    }
    scan.last = data[length - 1];
    scan.bytes += length;
}

long long scanned_lines(const LineEndScan &scan)
{
    // The lines of the file as converted: a file that is only a byte-order
    // mark is empty then.
    bool only_mark = scan.bytes == 3 && scan.lines == 0 && scan.convert && !scan.utf16;
    return scan.lines + (scan.bytes > 0 && scan.last != '\n' && !only_mark ? 1 : 0);
}

size_t convert_line_ends(LineEndState &state, const char *in, size_t length, char *out)
{
    size_t n = 0;
    if (length == 0) {
        if (state.pending_cr)
            out[n++] = '\r';
        state.pending_cr = false;
        return n;
    }
    size_t i = 0;
    if (state.at_start) {
        state.at_start = false;
        if (starts_with(in, length, UTF8_BOM, 3))
            i = 3;
    }
    for (; i < length; i++) {
        if (state.pending_cr) {
            state.pending_cr = false;
            if (in[i] != '\n')
                out[n++] = '\r';
        }
        if (in[i] == '\r')
            state.pending_cr = true;
        else
            out[n++] = in[i];
    }
    return n;
}
