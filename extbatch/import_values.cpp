// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "import_values.h"

#include <string.h>

static bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

bool has_end_blank(const char *value)
{
    size_t length = strlen(value);
    return length > 0 && (is_blank(value[0]) || is_blank(value[length - 1]));
}

bool password_has_end_blank(const ExtensionRecord &record)
{
    return has_end_blank(record.field[field::SECRET]) || has_end_blank(record.field[field::VMSECRET]);
}

// Blanks are few in an import line and those at a value's end fewer, so
// the blanks are found first and only their neighbours looked at.
static bool blank_beside_a_comma(const char *line, size_t length, char blank)
{
    for (const char *at = line, *end = line + length;
         (at = (const char *)memchr(at, blank, (size_t)(end - at))) != nullptr; at++)
        if (at == line || at[-1] == ',' || at + 1 == end || at[1] == ',')
            return true;
    return false;
}

bool line_has_end_blank(const char *line, size_t length)
{
    if (length > 0 && line[length - 1] == '\n')
        length -= length > 1 && line[length - 2] == '\r' ? 2 : 1;
    return blank_beside_a_comma(line, length, ' ') || blank_beside_a_comma(line, length, '\t');
}

static void trim(char *value)
{
    if (value[0] == '\0')
        return;
    size_t length = strlen(value), start = 0;
    while (is_blank(value[start]))
        start++;
    while (length > start && is_blank(value[length - 1]))
        length--;
    if (start > 0)
        memmove(value, value + start, length - start);
    value[length - start] = '\0';
}

void trim_values(ExtensionRecord &record)
{
    for (int i = 0; i < FIELD_COUNT; i++)
        if (i != field::CID_NUMBER)
            trim(record.field[i]);
}
