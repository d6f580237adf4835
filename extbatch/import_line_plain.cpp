// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "import_line_plain.h"

#include <string.h>

#include "extension_record.h"
#include "import_values.h"
#include "inventory.h"
#include "number_set.h"
#include "settings.h"

// The line end a quoted last field may have after its quote: its length,
// or -1 for other text.
static size_t line_end_length(const char *data, size_t length)
{
    if (length == 1 && data[0] == '\n')
        return 1;
    if (length == 2 && data[0] == '\r' && data[1] == '\n')
        return 2;
    // Empty text counts as 0 because a line may lack a line end. A CR alone is other text, so
    // read_line_field reports the quote before it as misplaced.
    return length == 0 ? 0 : (size_t)-1;
}

// Only a field that ends at a comma moves *at. A caller has to stop on LAST or MISPLACED_QUOTE, or
// it would read the same field again.
LineField read_line_field(const char *line, size_t length, size_t *at)
{
    const char *rest = line + *at;
    size_t left = length - *at;
    LineField field = {rest, left, false, 0, 0, LineField::LAST};
    // Testing `left` first keeps rest[0] from being read past the end. A quote later in an
    // unquoted field is plain text: a"b,c gives the field a"b.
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
        // For "a""b", the first quote found is at 2 with another at 3, so the search resumes at 4
        // and finds the closing one at 5. The length is then 4, with the "" still in it, and *at
        // moves by 7.
        if (close + 1 < left && rest[close + 1] == '"') {
            close += 2;
            field.doubled++;
        } else {
            break;
        }
    }
    field.length = close - 1;
    if (close + 1 < left && rest[close + 1] == ',') {
        field.end = LineField::COMMA;
        *at += close + 2;
    } else if ((field.line_end = line_end_length(rest + close + 1, left - close - 1)) == (size_t)-1) {
        // The -1 goes back to 0 so that it is not left in line_end as a huge byte count.
        field.line_end = 0;
        field.end = LineField::MISPLACED_QUOTE;
    }
    return field;
}

// `capacity` must be at least 1: the limit is `capacity` - 1 in unsigned arithmetic, and the NUL
// needs its byte. For a cut value the returned length is the cut one.
size_t copy_field_value(const LineField &field, char *out, size_t capacity)
{
    size_t n = 0;
    if (!field.quoted) {
        n = field.length < capacity - 1 ? field.length : capacity - 1;
        memcpy(out, field.data, n);
    } else {
        // From a""b, the step over the second quote leaves a"b, 3 bytes out of 4.
        for (size_t i = 0; i < field.length && n < capacity - 1; i++) {
            out[n++] = field.data[i];
            i += field.data[i] == '"';  // the second of a doubled quote
        }
        // field.length stops before the closing quote, so the line end begins one byte after it.
        const char *end = field.data + field.length + 1;
        for (size_t i = 0; i < field.line_end && n < capacity - 1; i++)
            out[n++] = end[i];
    }
    out[n] = '\0';
    return n;
}

static void set_empty(ExtensionRecord &record, int index)
{
    record.field[index][0] = '\0';
    record.value[index] = {record.field[index], 0};
}

// With three columns, both 1,2,3 and 1,2, return 2, the only result split_line_verdict takes as
// the right count. A field that no column fills keeps what the caller put there, and later steps
// read it, so its span must already be valid.
int plain_split_import_line(const char *line, size_t length, ExtensionRecord &record, Span *trace,
                            const ColumnOrder *order)
{
    const ColumnOrder &columns = order != nullptr ? *order : RECORD_ORDER;
    *trace = {nullptr, 0};
    // Column i is read after i commas; one past the last column tells a
    // line of too many.
    int i = 0;
    size_t at = 0;
    while (at < length && i <= columns.count) {
        size_t start = at;
        LineField field = read_line_field(line, length, &at);
        if (field.end == LineField::MISPLACED_QUOTE)
            return SPLIT_MISPLACED_QUOTE;
        // The column past the last is read only to be counted: storing it would index
        // columns.field beyond its `count` entries.
        if (i < columns.count) {
            int index = columns.field[i];
            record.value[index] = {record.field[index], copy_field_value(field, record.field[index], FIELD_SIZE)};
        }
        if (field.end == LineField::LAST) {
            *trace = {line + start, length - start};
            return i;
        }
        i++;
    }
    // The data ended right after the last column's comma: that column is
    // empty.
    if (i == columns.count - 1)
        set_empty(record, columns.field[i]);
    return i;
}

// Where the quoted field that begins at line[at] ends: at its closing
// quote, or at `length` when it is still open.
static size_t closing_quote(const char *line, size_t length, size_t at, size_t *doubled)
{
    for (size_t from = at + 1;;) {
        const char *quote = (const char *)memchr(line + from, '"', length - from);
        if (quote == nullptr)
            return length;
        size_t close = (size_t)(quote - line);
        // A quote on the last byte closes the field, so a result of `length` can only mean that
        // the field is still open.
        if (close + 1 >= length || line[close + 1] != '"')
            return close;
        ++*doubled;
        from = close + 2;
    }
}

// Where the field after the one that begins at line[at] begins, past its
// comma, or `length` for the last.
static size_t next_field(const char *line, size_t length, size_t at)
{
    const char *comma = at < length ? (const char *)memchr(line + at, ',', length - at) : nullptr;
    return comma != nullptr ? (size_t)(comma - line) + 1 : length;
}

size_t unquoted_length(const char *line, size_t length)
{
    size_t removed = 0;
    for (size_t at = 0; at < length; at = next_field(line, length, at)) {
        if (line[at] != '"')
            continue;
        size_t doubled = 0, close = closing_quote(line, length, at, &doubled);
        // For "a""b",c this removes the opening quote, one of the doubled pair and the closing
        // quote: 8 bytes become 5. An open field has no closing quote to remove.
        removed += 1 + doubled + (close < length);
        at = close < length ? close + 1 : length;
    }
    return length - removed;
}

bool line_too_long(const ImportLine &line)
{
    if (line.full_length <= IMPORT_LINE_LENGTH)
        return false;
    // Removing quotes can only shorten a line, so they are counted just for a line over the plain
    // limit that holds one and is within the quoted limit.
    if (line.full_length > QUOTED_LINE_LENGTH || memchr(line.text, '"', line.length) == nullptr)
        return true;
    return unquoted_length(line.text, line.length) > IMPORT_LINE_LENGTH;
}

ImportVerdict quoted_cells_verdict(const char *line, size_t length, bool followed)
{
    bool line_break = false;
    for (size_t at = 0; at < length; at = next_field(line, length, at)) {
        if (line[at] != '"')
            continue;
        size_t doubled = 0, close = closing_quote(line, length, at, &doubled);
        // An open cell outranks a line break found in an earlier cell, since the row is not
        // complete yet. With no line to follow, the row goes on to the later checks, where the
        // splitter finds the quote unclosed.
        if (close == length)
            return followed ? ImportVerdict::OPEN_CELL : ImportVerdict::ACCEPTED;
        // The search stops at the closing quote, so the LF that ends the row itself is not taken
        // for a break inside a cell.
        line_break = line_break || memchr(line + at, '\n', close - at) != nullptr;
        at = close + 1;
    }
    return line_break ? ImportVerdict::LINE_BREAK : ImportVerdict::ACCEPTED;
}

// The separators of a line split at `separator` by the comma's quoting
// rule: those outside quoted fields.
static int separators_outside_quotes(const char *line, size_t length, char separator)
{
    int count = 0;
    size_t at = 0;  // where a field begins
    while (at < length) {
        if (line[at] == '"') {
            size_t close = at + 1;
            // In "a;b";c the scan closes at the second quote, so only the later ';' counts. If the
            // quote is never closed, `at` passes `length` and the count ends there.
            while (close < length && !(line[close] == '"' && !(close + 1 < length && line[close + 1] == '"')))
                close += line[close] == '"' ? 2 : 1;
            at = close + 1;
        }
        const char *next = at < length ? (const char *)memchr(line + at, separator, length - at) : nullptr;
        if (next == nullptr)
            break;
        count++;
        at = (size_t)(next - line) + 1;
    }
    return count;
}

// A line that a spreadsheet saved with ';' or tabs between its cells.
static bool separated_otherwise(const char *line, size_t length, int columns)
{
    // With one column, a line holding no separator at all would match a count of 0, hence the test
    // for more than one.
    return columns > 1 && (separators_outside_quotes(line, length, ';') == columns - 1 ||
                           separators_outside_quotes(line, length, '\t') == columns - 1);
}

// Only blanks before the line end (an LF, or CR LF).
static bool is_blank_line(const char *line, size_t length)
{
    Span body = {line, length};
    if (body.length > 0 && line[body.length - 1] == '\n')
        body.length -= body.length > 1 && line[body.length - 2] == '\r' ? 2 : 1;
    return without_end_blanks(body).length == 0;
}

// Empty text passes, so split_line_verdict has to test for an empty number separately.
static bool is_digit_span(Span text)
{
    for (size_t i = 0; i < text.length; i++)
        if (text.data[i] < '0' || text.data[i] > '9')
            return false;
    return true;
}

ImportVerdict split_line_verdict(const char *line, size_t length, int fields, ExtensionRecord &record,
                                 const TakenNumbers &taken, const ColumnOrder &columns)
{
    // This comes before the quote verdict because "a";"b";"c" is a misplaced quote when split by
    // commas, yet its two ';' fit three columns. A result of -1 therefore gets this test too.
    if (fields != columns.count - 1 && separated_otherwise(line, length, columns.count))
        return ImportVerdict::SEPARATOR;
    if (fields == SPLIT_MISPLACED_QUOTE)
        return ImportVerdict::MISPLACED_QUOTE;
    // With a single column a blank line has the right count, so without this test it would go on
    // to be judged as a number.
    if (fields == 0 && is_blank_line(line, length))
        return ImportVerdict::NO_COMMA;
    // Fewer columns than the 33 were named by line 1, which its message says.
    if (fields != columns.count - 1)
        return columns.count < FIELD_COUNT ? ImportVerdict::COLUMN_COUNT : ImportVerdict::FIELD_COUNT;
    // The line end sits in the line's last column, whichever field that fills. If it is the
    // number, a line end left on would make it NOT_DIGIT.
    Span &last = record.value[columns.field[columns.count - 1]];
    last = without_line_end(last);
    // The number, as the messages and the set of added numbers take it.
    Span number = record.value[field::CID_NUMBER];
    char *number_text = record.field[field::CID_NUMBER];
    // The plain splitter has already copied the number into its field; another reading may leave
    // it in the line.
    if (number.data != number_text)
        memmove(number_text, number.data, number.length);
    // The lookups below take NUL-terminated text, and dropping the line end only shortened the
    // span, so the text is ended here again.
    number_text[number.length] = '\0';
    if (!is_digit_span(number))
        return ImportVerdict::NOT_DIGIT;
    if (number.length == 0)
        return ImportVerdict::EMPTY_NUMBER;
    if (extension_exists(*taken.existing, number_text) || has_number(*taken.added, number_text))
        return ImportVerdict::DUPLICATE;
    return ImportVerdict::ACCEPTED;
}

ImportVerdict end_blanks_verdict(ExtensionRecord &record)
{
    // A password is refused rather than trimmed, as trimming would silently change it.
    if (has_end_blank(record.value[field::SECRET]) || has_end_blank(record.value[field::VMSECRET]))
        return ImportVerdict::BLANK_PASSWORD;
    for (int i = 0; i < FIELD_COUNT; i++)
        if (i != field::CID_NUMBER)
            record.value[i] = without_end_blanks(record.value[i]);
    return ImportVerdict::ACCEPTED;
}

bool written_as_is(int i, const ExtensionRecord &record)
{
    switch (SETTING_OF.rule[i]) {
    case ImportRule::LIST:
    case ImportRule::GROUP:
        return false;
    case ImportRule::ONLY_WITH_DENY:
        // The length must be the trimmed one, so end_blanks_verdict has to run first: a deny of
        // blanks alone then counts as empty.
        return record.value[field::DENY].length != 0;
    default:
        return true;
    }
}

bool writes_a_semicolon(const ExtensionRecord &record)
{
    for (int i = 0; i < FIELD_COUNT; i++)
        if (written_as_is(i, record) && memchr(record.value[i].data, ';', record.value[i].length) != nullptr)
            return true;
    return false;
}

ImportVerdict plain_check_import_line(const ImportLine &import_line, ExtensionRecord &record, const TakenNumbers &taken,
                                      Span *trace, const ColumnOrder *order)
{
    const char *line = import_line.text;
    size_t length = import_line.length;
    const ColumnOrder &columns = order != nullptr ? *order : RECORD_ORDER;
    *trace = {nullptr, 0};
    // The first byte is tested before the length, so an overlong comment line is still a comment
    // and not TOO_LONG.
    if (line[0] == '#' || line[0] == ';')
        return ImportVerdict::COMMENT;
    if (line_too_long(import_line))
        return ImportVerdict::TOO_LONG;
    // The quotes first: a cell's line break is a control byte.
    ImportVerdict verdict;
    if (memchr(line, '"', length) != nullptr &&
        (verdict = quoted_cells_verdict(line, length, import_line.followed)) != ImportVerdict::ACCEPTED)
        return verdict;
    // A control byte anywhere before the line end (an LF, or CR LF).
    size_t body = length;
    if (body > 0 && line[body - 1] == '\n')
        body -= body > 1 && line[body - 2] == '\r' ? 2 : 1;
    for (size_t i = 0; i < body; i++)
        if (is_control_byte((unsigned char)line[i]))
            return ImportVerdict::CONTROL;
    int fields = plain_split_import_line(line, length, record, trace, &columns);
    verdict = split_line_verdict(line, length, fields, record, taken, columns);
    if (verdict == ImportVerdict::ACCEPTED)
        verdict = end_blanks_verdict(record);
    // This runs last because written_as_is depends on the trimmed deny value, and a line already
    // refused keeps its earlier verdict.
    if (verdict == ImportVerdict::ACCEPTED && writes_a_semicolon(record))
        verdict = ImportVerdict::SEMICOLON;
    return verdict;
}
