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

// The record order, for a caller that gives none.
static constexpr ColumnOrder record_order()
{
    ColumnOrder order{};
    for (int i = 0; i < FIELD_COUNT; i++) {
        order.field[i] = i;
        order.named[i] = true;
    }
    order.count = FIELD_COUNT;
    return order;
}
const ColumnOrder RECORD_ORDER = record_order();

// A line is read a machine word at a time: its commas are found exactly,
// and a word that may hold a ';', a quote or a control byte (borrows can
// mark a byte just after a real one) is read byte by byte instead.
typedef uintptr_t Word;
constexpr Word ONES = (Word)-1 / 255, HIGHS = ONES << 7, LOWS = ~HIGHS;

// The bytes from `data`, the first in the lowest bits; a word that runs past
// `length` holds a letter in the place of every byte missing.
static Word load_word(const char *data, size_t length)
{
    Word word;
    if (length >= sizeof word) {
        memcpy(&word, data, sizeof word);
    } else {
        char bytes[sizeof word];
        memset(bytes, 'x', sizeof bytes);
        memcpy(bytes, data, length);
        memcpy(&word, bytes, sizeof word);
    }
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = sizeof word == 8 ? (Word)__builtin_bswap64(word) : (Word)__builtin_bswap32((uint32_t)word);
#endif
    return word;
}

// The high bit of every byte equal to `c`, of no other.
static Word equal_bytes(Word word, unsigned char c)
{
    Word x = word ^ ONES * c;
    return ~(((x & LOWS) + LOWS) | x) & HIGHS;
}

// The high bit of every byte equal to `c`, and maybe of some just above one.
static Word maybe_equal(Word word, unsigned char c)
{
    Word x = word ^ ONES * c;
    return (x - ONES) & ~x;
}

static unsigned lowest_bit(Word marks)
{
    return sizeof marks == 8 ? (unsigned)__builtin_ctzll(marks) : (unsigned)__builtin_ctz((unsigned)marks);
}

// What the pass over a line finds besides its fields.
struct LineScan {
    int index;            // as split_import_line returns it
    uint64_t semicolons;  // bit i: column i holds a ';' (bit 63 also the later ones)
    bool control;         // a control byte before the line end
    bool quote;           // the line holds a '"'; its commas from there on are not read
    bool end_blank;       // a value it split off may have a blank at an end
};

// Splits a line without quotes in one pass: the value of each column it
// reaches is left in record.value, in the line; the control-byte, ';' and
// quote tests, and that for a blank at a value's end, are made on the way.
static LineScan scan_line(const char *line, size_t length, ExtensionRecord &record, Span *trace,
                          const ColumnOrder &order)
{
    const int columns = order.count;
    size_t body = length;  // without the line end, which holds no mark and counts as no control byte
    if (body > 0 && line[body - 1] == '\n')
        body -= body > 1 && line[body - 2] == '\r' ? 2 : 1;
    uint64_t semicolons = 0;
    bool control = false, quote = false;
    // The lowest byte at either end of a value: below '!' only a blank is,
    // where the line has no control byte. An empty value is its comma.
    unsigned char lowest_end = 0xFF;
    int i = 0;
    size_t start = 0, at = 0;
    auto end_value = [&](size_t comma) {
        unsigned char first = (unsigned char)line[start], last = (unsigned char)line[comma - (comma > start)];
        lowest_end = first < lowest_end ? first : lowest_end;
        lowest_end = last < lowest_end ? last : lowest_end;
        if (i < columns)
            record.value[order.field[i]] = {line + start, comma - start};
        start = comma + 1;
        i++;
    };
    for (; at < body && !quote; at += sizeof(Word)) {
        Word word = load_word(line + at, body - at);
        if (((maybe_equal(word, ';') | maybe_equal(word, '"') | ((word - ONES * 32) & ~word) |
              maybe_equal(word, 127)) & HIGHS) == 0) {
            for (Word commas = equal_bytes(word, ','); commas != 0; commas &= commas - 1)
                end_value(at + lowest_bit(commas) / 8);
            continue;
        }
        for (size_t k = at; k < at + sizeof(Word) && k < body; k++) {
            char c = line[k];
            control = control || is_control_byte((unsigned char)c);
            if (quote)
                continue;
            if (c == ',')
                end_value(k);
            else if (c == ';')
                semicolons |= (uint64_t)1 << (i < 63 ? i : 63);
            else if (c == '"')
                quote = true;
        }
    }
    // After a quote, only the control test is left.
    for (; at < body && !control; at++)
        control = is_control_byte((unsigned char)line[at]);
    if (start < body) {
        unsigned char first = (unsigned char)line[start], last = (unsigned char)line[body - 1];
        lowest_end = first < lowest_end ? first : lowest_end;
        lowest_end = last < lowest_end ? last : lowest_end;
    }
    // The rest goes whole into the last column, with the line end; a line
    // that ends in its last comma has an empty last field.
    if (i < columns && (start < length || i == columns - 1))
        record.value[order.field[i]] = {line + start, length - start};
    if (i <= columns && start < length)
        *trace = {line + start, length - start};
    return {i <= columns ? i : columns + 1, semicolons, control, quote, lowest_end <= ' '};
}

static void set_field_value(ExtensionRecord &record, int index, size_t length)
{
    record.value[index] = {record.field[index], length};
}

// A line with a quote, by the quoting rules: each value is copied into its
// field.
static int split_quoted(const char *line, size_t length, ExtensionRecord &record, Span *trace,
                        const ColumnOrder &order)
{
    const int columns = order.count;
    trace->data = nullptr;
    trace->length = 0;
    int i = 0;
    size_t at = 0;
    while (at < length && i <= columns) {
        size_t start = at;
        LineField field = read_line_field(line, length, &at);
        if (field.end == LineField::MISPLACED_QUOTE)
            return SPLIT_MISPLACED_QUOTE;
        int index = i < columns ? order.field[i] : 0;
        if (i < columns && field.quoted)
            set_field_value(record, index, copy_field_value(field, record.field[index], FIELD_SIZE));
        else if (i < columns)
            set_field(record, index, field.data, field.length);
        if (field.end == LineField::LAST) {
            trace->data = line + start;
            trace->length = length - start;
            break;
        }
        i++;
    }
    // A last line that ends in its last comma has an empty last field.
    if (at == length && i == columns - 1 && trace->data == nullptr)
        set_field(record, order.field[columns - 1], "", 0);
    return i;
}

int split_import_line(const char *line, size_t length, ExtensionRecord &record, Span *trace,
                      const ColumnOrder *order)
{
    const ColumnOrder &columns = order != nullptr ? *order : RECORD_ORDER;
    trace->data = nullptr;
    trace->length = 0;
    LineScan scan = scan_line(line, length, record, trace, columns);
    if (scan.quote)
        return split_quoted(line, length, record, trace, columns);
    // The columns the pass reached, into their fields.
    int reached = scan.index < columns.count ? scan.index : columns.count;
    if (scan.index < columns.count && (trace->data != nullptr || scan.index == columns.count - 1))
        reached++;
    for (int i = 0; i < reached; i++) {
        int index = columns.field[i];
        set_field(record, index, record.value[index].data, record.value[index].length);
    }
    return scan.index;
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
        return record.value[field::DENY].length != 0;
    default:
        return true;
    }
}

// The PBX's reader takes a ';' anywhere in a line for the start of a
// comment. In a line without quotes the pass has found the columns that
// hold one; otherwise the values, taken out of their quotes, are looked at.
static bool writes_a_semicolon(const LineScan &scan, const ExtensionRecord &record, const ColumnOrder &order)
{
    if (scan.quote) {
        for (int i = 0; i < FIELD_COUNT; i++)
            if (written_as_is(i, record) && memchr(record.value[i].data, ';', record.value[i].length) != nullptr)
                return true;
        return false;
    }
    for (uint64_t bits = scan.semicolons; bits != 0; bits &= bits - 1)
        if (written_as_is(order.field[__builtin_ctzll(bits)], record))
            return true;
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

static bool is_digit_span(Span text)
{
    for (size_t i = 0; i < text.length; i++)
        if (text.data[i] < '0' || text.data[i] > '9')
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
    const ColumnOrder &columns = order != nullptr ? *order : RECORD_ORDER;
    LineScan scan = scan_line(line, length, record, trace, columns);
    if (scan.control) {
        trace->data = nullptr;
        trace->length = 0;
        return ImportVerdict::CONTROL;
    }
    int fields = scan.quote ? split_quoted(line, length, record, trace, columns) : scan.index;
    // Fewer columns than the 33 were named by line 1, which its message says.
    const ImportVerdict miscounted =
        columns.count < FIELD_COUNT ? ImportVerdict::COLUMN_COUNT : ImportVerdict::FIELD_COUNT;
    if (fields != columns.count - 1 && separated_otherwise(line, length, columns.count))
        return ImportVerdict::SEPARATOR;
    if (fields == SPLIT_MISPLACED_QUOTE)
        return ImportVerdict::MISPLACED_QUOTE;
    if (fields == 0 && is_blank(line, length))
        return ImportVerdict::NO_COMMA;
    if (fields != columns.count - 1)
        return miscounted;
    Span &last = record.value[columns.field[columns.count - 1]];
    last = without_line_end(last);
    // The number, as the messages and the set of added numbers take it.
    Span number = record.value[field::CID_NUMBER];
    char *number_text = record.field[field::CID_NUMBER];
    if (number.data != number_text)
        memcpy(number_text, number.data, number.length);
    number_text[number.length] = '\0';
    if (!is_digit_span(number))
        return ImportVerdict::NOT_DIGIT;
    if (number.length == 0)
        return ImportVerdict::EMPTY_NUMBER;
    if (extension_exists(*taken.existing, number_text) || has_number(*taken.added, number_text))
        return ImportVerdict::DUPLICATE;
    if (scan.quote || scan.end_blank) {
        if (has_end_blank(record.value[field::SECRET]) || has_end_blank(record.value[field::VMSECRET]))
            return ImportVerdict::BLANK_PASSWORD;
        for (int i = 0; i < FIELD_COUNT; i++)
            if (i != field::CID_NUMBER)
                record.value[i] = without_end_blanks(record.value[i]);
    }
    if (writes_a_semicolon(scan, record, columns))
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
