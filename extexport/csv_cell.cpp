// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "csv_cell.h"

#include <string.h>

#include "import_values.h"

// Sizes and writes one cell; cell_length and put_cell both decide by this test, so the room a
// caller reserves matches the bytes written.
bool cell_needs_quotes(Span value)
{
    // An empty value stays bare, and its pointer, should it be null, never reaches memchr.
    if (value.length == 0)
        return false;
    return memchr(value.data, ',', value.length) != nullptr || memchr(value.data, '"', value.length) != nullptr ||
           has_end_blank(value);
}

static size_t quotes_in(Span value)
{
    size_t count = 0;
    for (size_t i = 0; i < value.length; i++)
        count += value.data[i] == '"';
    return count;
}

size_t cell_length(Span value)
{
    // The 2 is for the outer quotes: a"b takes 3 + 1 + 2 = 6 bytes.
    return cell_needs_quotes(value) ? value.length + quotes_in(value) + 2 : value.length;
}

size_t put_cell(Span value, char *out)
{
    if (!cell_needs_quotes(value)) {
        if (value.length > 0)
            memcpy(out, value.data, value.length);
        return value.length;
    }
    size_t n = 0;
    out[n++] = '"';
    for (size_t i = 0; i < value.length; i++) {
        out[n++] = value.data[i];
        // The second of the pair, so a"b is written "a""b".
        if (value.data[i] == '"')
            out[n++] = '"';
    }
    out[n++] = '"';
    return n;
}
