// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "import_line.h"

#include <stdio.h>
#include <stdint.h>
#include <string.h>

#include "extension_record.h"
#include "import_values.h"
#include "inventory.h"
#include "number_set.h"
#include "settings.h"

static size_t line_end_length(const char *data, size_t length)
{
    if (length == 1 && data[0] == '\n')
        return 1;
    if (length == 2 && data[0] == '\r' && data[1] == '\n')
        return 2;
    return length == 0 ? 0 : (size_t)-1;
}

LineField read_line_field(const char *line, size_t length, size_t *at)
{
    const char *rest = line + *at;
    size_t left = length - *at;
    LineField field = {rest, left, false, 0, LineField::LAST};
    if (left == 0 || rest[0] != '"') {
        const char *comma = (const char *)memchr(rest, ',', left);
        if (comma != nullptr) {
            field.length = (size_t)(comma - rest);
            field.end = LineField::COMMA;
            *at += field.length + 1;
        }
        return field;
    }
    field.quoted = true;
    field.data = rest + 1;
    size_t close = 1;
    for (;;) {
        const char *quote = (const char *)memchr(rest + close, '"', left - close);
        if (quote == nullptr) {
            field.end = LineField::MISPLACED_QUOTE;
            return field;
        }
        close = (size_t)(quote - rest);
        if (close + 1 < left && rest[close + 1] == '"')
            close += 2;
        else
            break;
    }
    field.length = close - 1;
    if (close + 1 < left && rest[close + 1] == ',') {
        field.end = LineField::COMMA;
        *at += close + 2;
    } else if ((field.line_end = line_end_length(rest + close + 1, left - close - 1)) == (size_t)-1) {
        field.line_end = 0;
        field.end = LineField::MISPLACED_QUOTE;
    }
    return field;
}

size_t copy_field_value(const LineField &field, char *out, size_t capacity)
{
    size_t n = 0;
    if (!field.quoted) {
        n = field.length < capacity - 1 ? field.length : capacity - 1;
        memcpy(out, field.data, n);
    } else {
        for (size_t i = 0; i < field.length && n < capacity - 1; i++) {
            out[n++] = field.data[i];
            i += field.data[i] == '"';  // the second of a doubled quote
        }
        const char *end = field.data + field.length + 1;
        for (size_t i = 0; i < field.line_end && n < capacity - 1; i++)
            out[n++] = end[i];
    }
    out[n] = '\0';
    return n;
}

static int column_field(const ColumnOrder *order, int column)
{
    return order != nullptr ? order->field[column] : column;
}

static int column_count(const ColumnOrder *order)
{
    return order != nullptr ? order->count : FIELD_COUNT;
}

// A line without any quote: every comma separates two fields.
static int split_unquoted(const char *line, size_t length, ExtensionRecord &record, Span *trace,
                          const ColumnOrder *order)
{
    const int columns = column_count(order);
    int i = 0;
    size_t at = 0;
    while (at < length && i <= columns) {
        const char *rest = line + at;
        const char *comma = (const char *)memchr(rest, ',', length - at);
        if (comma == nullptr) {
            if (i < columns)
                set_field(record, column_field(order, i), rest, length - at);
            trace->data = rest;
            trace->length = length - at;
            break;
        }
        if (i < columns)
            set_field(record, column_field(order, i), rest, (size_t)(comma - rest));
        at += (size_t)(comma - rest) + 1;
        i++;
    }
    // A last line that ends in its last comma has an empty last field.
    if (at == length && i == columns - 1)
        record.field[column_field(order, columns - 1)][0] = '\0';
    return i;
}

static int split_line(const char *line, size_t length, bool quoted, ExtensionRecord &record, Span *trace,
                      const ColumnOrder *order)
{
    trace->data = nullptr;
    trace->length = 0;
    if (!quoted)
        return split_unquoted(line, length, record, trace, order);
    const int columns = column_count(order);
    int i = 0;
    size_t at = 0;
    while (at < length && i <= columns) {
        size_t start = at;
        LineField field = read_line_field(line, length, &at);
        if (field.end == LineField::MISPLACED_QUOTE)
            return SPLIT_MISPLACED_QUOTE;
        if (i < columns && field.quoted)
            copy_field_value(field, record.field[column_field(order, i)], FIELD_SIZE);
        else if (i < columns)
            set_field(record, column_field(order, i), field.data, field.length);
        if (field.end == LineField::LAST) {
            trace->data = line + start;
            trace->length = length - start;
            break;
        }
        i++;
    }
    // A last line that ends in its last comma has an empty last field.
    if (at == length && i == columns - 1 && trace->data == nullptr)
        record.field[column_field(order, columns - 1)][0] = '\0';
    return i;
}

int split_import_line(const char *line, size_t length, ExtensionRecord &record, Span *trace,
                      const ColumnOrder *order)
{
    return split_line(line, length, memchr(line, '"', length) != nullptr, record, trace, order);
}

static void trim_line_end(char *field)
{
    size_t length = strlen(field);
    if (length > 0 && field[length - 1] == '\n')
        field[--length] = '\0';
    if (length > 0 && field[length - 1] == '\r')
        field[--length] = '\0';
}

// A control byte would change what the text means once it is a C string
// (NUL) or a configuration line (CR and the rest); the line end is not one.
// Eight bytes are tested at a time for any byte below 32 or equal to 127,
// and only a word that has one (a tab, say) byte by byte.
static bool has_control_byte(const char *line, size_t length)
{
    if (length > 0 && line[length - 1] == '\n')
        length -= length > 1 && line[length - 2] == '\r' ? 2 : 1;
    const uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        memcpy(&word, line + i, 8);
        uint64_t del = word ^ (ones * 127);
        bool suspect = (((word - ones * 32) & ~word) | ((del - ones) & ~del)) & highs;
        for (size_t j = i; suspect && j < i + 8; j++)
            if (is_control_byte((unsigned char)line[j]))
                return true;
    }
    for (; i < length; i++)
        if (is_control_byte((unsigned char)line[i]))
            return true;
    return false;
}

// Whether a field's value goes into the section as it is, by its rule: a
// list has its ';' made ','; deny and permit are written only with a deny.
static bool written_as_is(int i, const ExtensionRecord &record)
{
    switch (SETTING_OF.rule[i]) {
    case ImportRule::LIST:
    case ImportRule::GROUP:
        return false;
    case ImportRule::ONLY_WITH_DENY:
        return record.field[field::DENY][0] != '\0';
    default:
        return true;
    }
}

// The PBX's reader takes a ';' anywhere in a line for the start of a
// comment. The line is split already: in a line without quotes each ';' is
// in the column that the commas before it say; otherwise the values, taken
// out of their quotes, are looked at.
static bool writes_a_semicolon(const char *line, size_t length, bool quoted, const ExtensionRecord &record,
                               const ColumnOrder *order)
{
    const char *end = line + length, *semicolon = (const char *)memchr(line, ';', length);
    if (semicolon == nullptr)
        return false;
    if (quoted) {
        for (int i = 0; i < FIELD_COUNT; i++)
            if (written_as_is(i, record) && strchr(record.field[i], ';') != nullptr)
                return true;
        return false;
    }
    int i = 0;
    for (const char *at = line; semicolon != nullptr;
         at = semicolon + 1, semicolon = (const char *)memchr(at, ';', (size_t)(end - at))) {
        for (; at < semicolon; at++)
            i += *at == ',';
        if (written_as_is(column_field(order, i), record))
            return true;
    }
    return false;
}

// The separators of a line split at `separator` by the same quoting rule:
// those outside quoted fields.
static int separators_outside_quotes(const char *line, size_t length, char separator)
{
    int count = 0;
    bool field_start = true;
    for (size_t at = 0; at < length; at++) {
        if (field_start && line[at] == '"') {
            // To the closing quote, stepping over doubled ones.
            for (at++; at < length && !(line[at] == '"' && !(at + 1 < length && line[at + 1] == '"'));)
                at += line[at] == '"' ? 2 : 1;
            field_start = false;
            continue;
        }
        field_start = line[at] == separator;
        count += field_start;
    }
    return count;
}

// A line that a spreadsheet saved with ';' or tabs between its cells.
static bool separated_otherwise(const char *line, size_t length, int columns)
{
    return columns > 1 && (separators_outside_quotes(line, length, ';') == columns - 1 ||
                           separators_outside_quotes(line, length, '\t') == columns - 1);
}

static bool is_blank(const char *line, size_t length)
{
    for (size_t i = 0; i < length; i++)
        if (line[i] != ' ' && line[i] != '\t' && !(line[i] == '\n' && i + 1 == length) &&
            !(line[i] == '\r' && i + 2 == length && line[i + 1] == '\n'))
            return false;
    return true;
}

ImportVerdict check_import_line(const ImportLine &import_line, ExtensionRecord &record, const TakenNumbers &taken,
                                Span *trace, const ColumnOrder *order)
{
    const char *line = import_line.text;
    size_t length = import_line.length, full_length = import_line.full_length;
    trace->data = nullptr;
    trace->length = 0;
    if (line[0] == '#' || line[0] == ';')
        return ImportVerdict::COMMENT;
    if (full_length > IMPORT_LINE_LENGTH)
        return ImportVerdict::TOO_LONG;
    if (has_control_byte(line, length))
        return ImportVerdict::CONTROL;
    bool quoted = memchr(line, '"', length) != nullptr;
    const int columns = column_count(order);
    // Fewer columns than the 33 were named by line 1, which its message says.
    const ImportVerdict miscounted = columns < FIELD_COUNT ? ImportVerdict::COLUMN_COUNT : ImportVerdict::FIELD_COUNT;
    int fields = split_line(line, length, quoted, record, trace, order);
    if (fields != columns - 1 && separated_otherwise(line, length, columns))
        return ImportVerdict::SEPARATOR;
    if (fields == SPLIT_MISPLACED_QUOTE)
        return ImportVerdict::MISPLACED_QUOTE;
    if (fields == 0 && is_blank(line, length))
        return ImportVerdict::NO_COMMA;
    if (fields != columns - 1)
        return miscounted;
    const char *number = record.field[field::CID_NUMBER];
    trim_line_end(record.field[column_field(order, columns - 1)]);
    if (!is_digit_text(number))
        return ImportVerdict::NOT_DIGIT;
    if (number[0] == '\0')
        return ImportVerdict::EMPTY_NUMBER;
    if (extension_exists(*taken.existing, number) || has_number(*taken.added, number))
        return ImportVerdict::DUPLICATE;
    // A value with a blank at an end has one beside a comma, a quote or a
    // line end.
    if (quoted || line_has_end_blank(line, length)) {
        if (password_has_end_blank(record))
            return ImportVerdict::BLANK_PASSWORD;
        trim_values(record);
    }
    if (writes_a_semicolon(line, length, quoted, record, order))
        return ImportVerdict::SEMICOLON;
    return ImportVerdict::ACCEPTED;
}

// The run-log message of each refusal, with the line number and the
// extension number (which a format that does not show it leaves unread).
struct Refusal {
    ImportVerdict verdict;
    const char *format;
};
static const Refusal REFUSALS[] = {
    {ImportVerdict::TOO_LONG, "Line %3d:informations of extension are too long, please check it.\n"},
    {ImportVerdict::CONTROL, "Line %3d:informations of extension have a control character, please check it.\n"},
    {ImportVerdict::FIELD_COUNT, "Line %3d:informations of extension have no 33 data fileds, please check it.\n"},
    {ImportVerdict::NOT_DIGIT, "Line %3d:Your extension number(%s) is not digit, please check it.\n"},
    {ImportVerdict::EMPTY_NUMBER, "Line %3d:Extension NO is empty, please check it.\n"},
    {ImportVerdict::DUPLICATE, "Line %3d:Extension NO.(%s) is already existed, please check it.\n"},
    {ImportVerdict::SEMICOLON, "Line %3d:informations of extension have a ';', please check it.\n"},
    {ImportVerdict::MISPLACED_QUOTE,
     "Line %3d:informations of extension have a misplaced quote, please check it.\n"},
    {ImportVerdict::SEPARATOR,
     "Line %3d:informations of extension are separated by ';' or tabs, please save the file with commas.\n"},
    {ImportVerdict::COLUMN_COUNT,
     "Line %3d:informations of extension do not have the %d columns of line 1, please check it.\n"},
    {ImportVerdict::BLANK_PASSWORD,
     "Line %3d:informations of extension have a password with a blank at its start or end, please check it.\n"},
};

static const char *message_format(ImportVerdict verdict)
{
    for (const Refusal &refusal : REFUSALS)
        if (refusal.verdict == verdict)
            return refusal.format;
    return nullptr;
}

size_t import_line_message(ImportVerdict verdict, int line_number,
                           const ExtensionRecord &record, char *out, size_t capacity, int columns)
{
    const char *format = message_format(verdict);
    if (format == nullptr)
        return 0;
    int n = verdict == ImportVerdict::COLUMN_COUNT
                ? snprintf(out, capacity, format, line_number, columns)
                : snprintf(out, capacity, format, line_number, record.field[field::CID_NUMBER]);
    if (n < 0)
        return 0;
    return (size_t)n < capacity ? (size_t)n : capacity - 1;
}
