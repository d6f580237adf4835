// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "import_line.h"

#include <stdio.h>
#include <stdint.h>
#include <string.h>

#include "extension_record.h"
#include "import_line_plain.h"
#include "import_values.h"
#include "settings.h"
#include "word_bytes.h"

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

// A line is read a machine word at a time. The common line, without quotes
// and control bytes, takes one pass that reads only the bytes that may be a
// mark; any other line is read again by a pass that finds the commas and
// ';' exactly and reads byte by byte a word that may hold a quote or a
// control byte.

// What the pass over a line finds besides its fields.
struct LineScan {
    int index;            // as split_import_line returns it
    uint64_t semicolons;  // bit i: column i holds a ';' (bit 63 also the later ones)
    bool control;         // a control byte before the line end
    bool quote;           // the line holds a '"'; its commas from there on are not read
    bool end_blank;       // a value it split off may have a blank at an end
};

// The word of `data` as load_word has it, read whole when `readable` bytes
// may be read even if fewer are the line's.
static inline Word load_line_word(const char *data, size_t length, size_t readable)
{
    if (length >= sizeof(Word) || readable < sizeof(Word))
        return load_word(data, length);
    Word word;
    memcpy(&word, data, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = sizeof word == 8 ? (Word)__builtin_bswap64(word) : (Word)__builtin_bswap32((uint32_t)word);
#endif
    Word kept = ((Word)1 << (8 * length)) - 1;
    return (word & kept) | (WORD_ONES * 'x' & ~kept);
}

// The high bit of every control byte of a word (NUL, 1 to 31 but TAB, 127),
// of no other.
static inline Word control_bytes(Word word)
{
    Word below_32 = ~(((word & WORD_LOWS) + WORD_ONES * (0x80 - 32)) | word) & WORD_HIGHS;
    Word del = ((word & WORD_LOWS) + WORD_ONES) & ~word & WORD_HIGHS;
    return (below_32 & ~equal_bytes(word, '\t')) | del;
}

// Where a word split of a line stands: the value of column i begins at
// `start`.
struct WordSplit {
    size_t start;
    int i;
    uint64_t semicolons;
    bool end_blank;  // a value may have a blank at an end
};

// The common line split with the fewest tests a word: a byte that may be a
// comma, a ';', a quote or a control byte is read to tell. Leaves each
// column's value in `value` as scan_line does and returns true; false at
// the first quote, TAB or control byte, with the values it wrote to be gone
// over again. Not inlined: in scan_line its constants and places would be kept
// on the stack.
__attribute__((noinline)) static bool split_plain_words(const char *line, size_t body, size_t readable,
                                                        Span *value, const int *field, int columns,
                                                        WordSplit &split)
{
    size_t start = 0;
    int i = 0;
    uint64_t semicolons = 0;
    // One word's marks, the word that begins at line[at]; false at a quote,
    // a TAB or a control byte.
    auto split_word = [&](Word word, size_t at) {
        // With bit 1 flipped a quote is 32 and a control byte stays below:
        // both below 33. Byte 127 is the one that a 1 added sets the high bit of.
        Word flipped = word ^ WORD_ONES * 2;
        Word marks = (maybe_equal(word, ',') | maybe_equal(word, ';') | maybe_below(flipped, 33) |
                      ((word + WORD_ONES) & ~word)) &
                     WORD_HIGHS;
        for (; marks != 0; marks &= marks - 1) {
            size_t mark = at + lowest_byte(marks);
            unsigned char c = (unsigned char)line[mark];
            if (c == ',') {
                if (i < columns)
                    value[field[i]] = {line + start, mark - start};
                start = mark + 1;
                i++;
            } else if (c == ';') {
                semicolons |= (uint64_t)1 << (i < 63 ? i : 63);
            } else if (c == '"' || c < 32 || c == 127) {
                return false;
            }
        }
        return true;
    };
    size_t at = 0;
    for (; at + sizeof(Word) <= body; at += sizeof(Word))
        if (!split_word(load_word(line + at, sizeof(Word)), at))
            return false;
    if (at < body && !split_word(load_line_word(line + at, body - at, readable - at), at))
        return false;
    // Without TABs and control bytes a blank is a space, and one at a value's end
    // has a comma or an end of the line beside it.
    bool end_blank = false;
    for (const char *space = line; !end_blank && (space = (const char *)memchr(space, ' ', line + body - space));
         space++) {
        size_t p = (size_t)(space - line);
        end_blank = p == 0 || p + 1 == body || line[p - 1] == ',' || line[p + 1] == ',';
    }
    split = {start, i, semicolons, end_blank};
    return true;
}

// Splits a line without quotes (the common one in split_plain_words' pass,
// any other read again here a word at a time): the value of each column it
// reaches is left in record.value, in the line; the control-byte, ';' and
// quote tests, and that for a blank at a value's end, are made on the way.
// `readable` bytes from `line` may be read, at least `length`.
static LineScan scan_line(const char *line, size_t length, size_t readable, ExtensionRecord &record, Span *trace,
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
    WordSplit split;
    if (split_plain_words(line, body, readable, record.value, order.field, columns, split)) {
        start = split.start;
        i = split.i;
        semicolons = split.semicolons;
        lowest_end = split.end_blank ? ' ' : 0xFF;
        at = body;
    }
    auto end_value = [&](size_t comma) {
        unsigned char first = (unsigned char)line[start], last = (unsigned char)line[comma - (comma > start)];
        lowest_end = first < lowest_end ? first : lowest_end;
        lowest_end = last < lowest_end ? last : lowest_end;
        if (i < columns)
            record.value[order.field[i]] = {line + start, comma - start};
        start = comma + 1;
        i++;
    };
    // One word's commas, ';', quote and control bytes; false at a quote.
    auto scan_word = [&](Word word) {
        Word commas = equal_bytes(word, ',');
        if (((maybe_equal(word, ';') | maybe_equal(word, '"') | maybe_below(word, 32) | maybe_equal(word, 127)) &
             WORD_HIGHS) == 0) {
            for (; commas != 0; commas &= commas - 1)
                end_value(at + lowest_byte(commas));
            return true;
        }
        if ((equal_bytes(word, '"') | control_bytes(word)) == 0) {
            for (Word marks = commas | equal_bytes(word, ';'); marks != 0; marks &= marks - 1) {
                size_t mark = at + lowest_byte(marks);
                if (line[mark] == ',')
                    end_value(mark);
                else
                    semicolons |= (uint64_t)1 << (i < 63 ? i : 63);
            }
            return true;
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
        return !quote;
    };
    bool whole = at < body;
    for (; at + sizeof(Word) <= body && (whole = scan_word(load_word(line + at, sizeof(Word)))); at += sizeof(Word)) {
    }
    if (whole && at < body && scan_word(load_line_word(line + at, body - at, readable - at)))
        at = body;
    // After a quote, only the control test is left, made exactly where a
    // word may hold a control byte.
    for (at += sizeof(Word); at < body && !control; at += sizeof(Word)) {
        Word word = at + sizeof(Word) <= body ? load_word(line + at, sizeof(Word))
                                              : load_line_word(line + at, body - at, readable - at);
        if (((maybe_below(word, 32) | ((word + WORD_ONES) & ~word)) & WORD_HIGHS) != 0)
            control = control_bytes(word) != 0;
    }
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

int split_import_line(const char *line, size_t length, ExtensionRecord &record, Span *trace,
                      const ColumnOrder *order)
{
    const ColumnOrder &columns = order != nullptr ? *order : RECORD_ORDER;
    trace->data = nullptr;
    trace->length = 0;
    LineScan scan = scan_line(line, length, length, record, trace, columns);
    if (scan.quote)
        // A line with a quote is split a field at a time.
        return plain_split_import_line(line, length, record, trace, &columns);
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

// What the split of a line with quotes finds besides its fields.
struct QuotedSplit {
    uint64_t semicolons;  // as LineScan has them
    bool end_blank;       // as LineScan has it
};

// plain_split_import_line's split of a line with quotes, but a value the
// line holds as it is stays there: an unquoted one, and a quoted one
// without a "" inside, its last field's without the line end after its
// quote (the verdict takes a line end off). A "" is made one '"' in a copy
// in the field. The ';' of each column and the bytes at a value's ends are
// looked at on the way.
static int split_quoted_line(const char *line, size_t length, ExtensionRecord &record, Span *trace,
                             const ColumnOrder &columns, QuotedSplit &found)
{
    *trace = {nullptr, 0};
    found = {0, false};
    const char *semicolon = (const char *)memchr(line, ';', length);
    unsigned char lowest_end = 0xFF;
    int i = 0;
    size_t at = 0;
    while (at < length && i <= columns.count) {
        size_t start = at;
        LineField field = read_line_field(line, length, &at);
        if (field.end == LineField::MISPLACED_QUOTE)
            return SPLIT_MISPLACED_QUOTE;
        const char *end = field.data + field.length;
        if (semicolon != nullptr && semicolon < end) {
            found.semicolons |= (uint64_t)1 << (i < 63 ? i : 63);
            semicolon = (const char *)memchr(end, ';', (size_t)(line + length - end));
        }
        if (i < columns.count) {
            int index = columns.field[i];
            Span value = {field.data, field.length < FIELD_LENGTH ? field.length : FIELD_LENGTH};
            if (field.doubled > 0)
                value = {record.field[index], copy_field_value(field, record.field[index], FIELD_SIZE)};
            record.value[index] = value;
            Span ends = field.end == LineField::LAST ? without_line_end(value) : value;
            if (ends.length > 0) {
                unsigned char first = (unsigned char)ends.data[0], last = (unsigned char)ends.data[ends.length - 1];
                lowest_end = first < lowest_end ? first : lowest_end;
                lowest_end = last < lowest_end ? last : lowest_end;
            }
        }
        if (field.end == LineField::LAST) {
            *trace = {line + start, length - start};
            found.end_blank = lowest_end <= ' ';
            return i;
        }
        i++;
    }
    // The data ended right after the last column's comma: that column is
    // empty.
    if (i == columns.count - 1) {
        int index = columns.field[i];
        record.field[index][0] = '\0';
        record.value[index] = {record.field[index], 0};
    }
    found.end_blank = lowest_end <= ' ';
    return i;
}

// Whether a column of `semicolons` holds a ';' in a value the section
// writes as it is.
static bool writes_a_semicolon_in(uint64_t semicolons, const ExtensionRecord &record, const ColumnOrder &order)
{
    for (uint64_t bits = semicolons; bits != 0; bits &= bits - 1)
        if (written_as_is(order.field[__builtin_ctzll(bits)], record))
            return true;
    return false;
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
    if (full_length > IMPORT_LINE_LENGTH && line_too_long(import_line))
        return ImportVerdict::TOO_LONG;
    const ColumnOrder &columns = order != nullptr ? *order : RECORD_ORDER;
    LineScan scan = scan_line(line, length, sizeof import_line.text, record, trace, columns);
    ImportVerdict verdict;
    // A cell's line break is a control byte to the scan, and a cell left
    // open a misplaced quote to the splitter: only then are the quotes read
    // for them.
    if (scan.quote && scan.control &&
        (verdict = quoted_cells_verdict(line, length, import_line.followed)) != ImportVerdict::ACCEPTED) {
        *trace = {nullptr, 0};
        return verdict;
    }
    if (scan.control) {
        trace->data = nullptr;
        trace->length = 0;
        return ImportVerdict::CONTROL;
    }
    QuotedSplit quoted = {scan.semicolons, scan.end_blank};
    int fields = scan.quote ? split_quoted_line(line, length, record, trace, columns, quoted) : scan.index;
    if (fields == SPLIT_MISPLACED_QUOTE &&
        (verdict = quoted_cells_verdict(line, length, import_line.followed)) != ImportVerdict::ACCEPTED)
        return verdict;
    // Neither the scan nor the split reads past one column beyond the last,
    // where a cell may still be left open.
    if (fields > columns.count && memchr(line, '"', length) != nullptr &&
        (verdict = quoted_cells_verdict(line, length, import_line.followed)) != ImportVerdict::ACCEPTED) {
        *trace = {nullptr, 0};
        return verdict;
    }
    verdict = split_line_verdict(line, length, fields, record, taken, columns);
    if (verdict != ImportVerdict::ACCEPTED)
        return verdict;
    // Only a value that begins or ends in a byte up to a blank can have a
    // blank at an end.
    if (quoted.end_blank && (verdict = end_blanks_verdict(record)) != ImportVerdict::ACCEPTED)
        return verdict;
    // The PBX's reader takes a ';' anywhere in a line for the start of a
    // comment.
    return writes_a_semicolon_in(quoted.semicolons, record, columns) ? ImportVerdict::SEMICOLON
                                                                      : ImportVerdict::ACCEPTED;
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
    {ImportVerdict::LINE_BREAK,
     "Line %3d:informations of extension have a line break inside a cell, please check it.\n"},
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
