// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "import_values.h"

#include <string.h>

// Tests and trims the ends of values; trimming only narrows the caller's span, so the result
// points into the same bytes.
bool has_end_blank(Span value)
{
    return value.length > 0 && (is_blank(value.data[0]) || is_blank(value.data[value.length - 1]));
}

bool has_end_blank(const char *value)
{
    return has_end_blank(Span{value, strlen(value)});
}

Span without_line_end(Span value)
{
    // LF goes first: "a\r\n" becomes "a", but "a\n\r" keeps its LF.
    if (value.length > 0 && value.data[value.length - 1] == '\n')
        value.length--;
    if (value.length > 0 && value.data[value.length - 1] == '\r')
        value.length--;
    return value;
}

Span without_end_blanks(Span value)
{
    while (value.length > 0 && is_blank(value.data[0])) {
        value.data++;
        value.length--;
    }
    // An all-blank value is already empty here.
    while (value.length > 0 && is_blank(value.data[value.length - 1]))
        value.length--;
    return value;
}
