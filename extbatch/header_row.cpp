// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "header_row.h"

#include <string.h>

#include "import_line.h"
#include "import_line_plain.h"
#include "import_values.h"
#include "settings.h"
#include "value_bytes.h"

const char *const *const COLUMN_NAMES = SETTING_OF.column;

void record_column_order(ColumnOrder &order)
{
    order = RECORD_ORDER;
}

// Whether the bytes are the name, ASCII letters in either case.
static bool same_name(const char *text, size_t length, const char *name)
{
    size_t i = 0;
    for (; i < length && name[i] != '\0'; i++) {
        if (lower_case(text[i]) != name[i])
            return false;
    }
    return i == length && name[i] == '\0';
}

// The field of the column name, or -1. No name holds a quote, so a quoted
// field is read between its quotes as it stands.
static int named_field(const LineField &column)
{
    Span text = {column.data, column.length};
    if (column.quoted && memchr(text.data, '"', text.length) != nullptr)
        return -1;
    // The line end goes, and a CR before a lone LF with it, as from the
    // value with its line end.
    if (column.line_end != 2)
        text = without_line_end(text);
    text = without_end_blanks(text);
    for (int i = 0; i < FIELD_COUNT; i++)
        if (same_name(text.data, text.length, COLUMN_NAMES[i]))
            return i;
    return -1;
}

// The field's bytes as the line has them, quotes kept, line end cut.
static void written_name(const char *line, size_t start, size_t end, char (&out)[REFUSED_NAME_LENGTH + 1])
{
    if (end > start && line[end - 1] == '\n')
        end--;
    if (end > start && line[end - 1] == '\r')
        end--;
    size_t n = 0;
    for (; start + n < end && n < REFUSED_NAME_LENGTH; n++) {
        unsigned char c = (unsigned char)line[start + n];
        out[n] = c == '\t' || is_control_byte(c) ? '?' : (char)c;
    }
    out[n] = '\0';
}

// Whether a field of the line, split at commas, names `number`.
static bool names_number(const char *line, size_t length)
{
    size_t at = 0;
    for (bool last = false; !last;) {
        LineField field = read_line_field(line, length, &at);
        if (field.end == LineField::MISPLACED_QUOTE)
            return false;
        if (named_field(field) == field::CID_NUMBER)
            return true;
        last = field.end != LineField::COMMA;
    }
    return false;
}

// A line without a comma that names `number` when split at ';' or tabs
// instead, read by the same rules.
static bool separated_otherwise(const char *line, size_t length)
{
    if (memchr(line, ',', length) != nullptr)
        return false;
    char split[HEADER_LINE_LENGTH];
    static const char SEPARATORS[] = {';', '\t'};
    for (char separator : SEPARATORS) {
        for (size_t i = 0; i < length; i++)
            split[i] = line[i] == separator ? ',' : line[i];
        if (names_number(split, length))
            return true;
    }
    return false;
}

FirstLine read_first_line(const char *line, size_t length, size_t full_length, ColumnOrder &order,
                          char (&refused)[REFUSED_NAME_LENGTH + 1])
{
    if (length != full_length || full_length > HEADER_LINE_LENGTH)
        return FirstLine::DATA;
    // The field each column names (-1 for a wrong name) and where it
    // stands, for as many columns as can be right and one more, which
    // cannot.
    constexpr int KEPT = FIELD_COUNT + 1;
    int named[KEPT];
    size_t start[KEPT + 1];
    int fields = 0;
    bool named_number = false;
    size_t at = 0;
    for (bool last = false; !last; fields++) {
        size_t field_start = at;
        LineField field = read_line_field(line, length, &at);
        last = field.end != LineField::COMMA;
        int name = field.end == LineField::MISPLACED_QUOTE ? -1 : named_field(field);
        named_number |= name == field::CID_NUMBER;
        if (fields < KEPT) {
            start[fields] = field_start;
            named[fields] = name;
        } else if (fields == KEPT) {
            start[KEPT] = field_start;
        }
    }
    if (fields <= KEPT)
        start[fields] = length + 1;  // past the comma a last field does not have
    if (!named_number)
        return separated_otherwise(line, length) ? FirstLine::SEPARATED : FirstLine::DATA;
    ColumnOrder read = {};
    for (int column = 0; column < fields && column < KEPT; column++) {
        int at_field = named[column];
        if (at_field < 0 || read.named[at_field]) {
            written_name(line, start[column], start[column + 1] - 1, refused);
            return FirstLine::REFUSED;
        }
        read.named[at_field] = true;
        read.field[column] = at_field;
    }
    read.count = fields;
    order = read;
    return FirstLine::NAMES;
}

bool read_header_row(const char *line, size_t length, size_t full_length, ColumnOrder &order)
{
    char refused[REFUSED_NAME_LENGTH + 1];
    ColumnOrder read;
    if (read_first_line(line, length, full_length, read, refused) != FirstLine::NAMES || read.count != FIELD_COUNT)
        return false;
    order = read;
    return true;
}
