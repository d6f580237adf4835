// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "header_row.h"

#include <string.h>

#include "import_line.h"
#include "settings.h"

const char *const *const COLUMN_NAMES = SETTING_OF.column;

void record_column_order(ColumnOrder &order)
{
    for (int i = 0; i < FIELD_COUNT; i++)
        order.field[i] = i;
}

static bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Whether the bytes are the name, ASCII letters in either case.
static bool same_name(const char *text, size_t length, const char *name)
{
    size_t i = 0;
    for (; i < length && name[i] != '\0'; i++) {
        char c = text[i] >= 'A' && text[i] <= 'Z' ? (char)(text[i] - 'A' + 'a') : text[i];
        if (c != name[i])
            return false;
    }
    return i == length && name[i] == '\0';
}

// The field of the column name, or -1.
static int named_field(const LineField &column)
{
    static char name[HEADER_LINE_LENGTH + 1];
    size_t length = copy_field_value(column, name, sizeof name);
    if (length > 0 && name[length - 1] == '\n')
        length--;
    if (length > 0 && name[length - 1] == '\r')
        length--;
    size_t start = 0;
    while (start < length && is_blank(name[start]))
        start++;
    while (length > start && is_blank(name[length - 1]))
        length--;
    for (int i = 0; i < FIELD_COUNT; i++)
        if (same_name(name + start, length - start, COLUMN_NAMES[i]))
            return i;
    return -1;
}

bool read_header_row(const char *line, size_t length, size_t full_length, ColumnOrder &order)
{
    if (length != full_length || full_length > HEADER_LINE_LENGTH)
        return false;
    bool seen[FIELD_COUNT] = {};
    ColumnOrder read;  // `order` is set only by a whole header
    size_t at = 0;
    for (int column = 0; column < FIELD_COUNT; column++) {
        LineField field = read_line_field(line, length, &at);
        bool last = column == FIELD_COUNT - 1;
        if (field.end != (last ? LineField::LAST : LineField::COMMA))
            return false;
        int named = named_field(field);
        if (named < 0 || seen[named])
            return false;
        seen[named] = true;
        read.field[column] = named;
    }
    order = read;
    return true;
}
