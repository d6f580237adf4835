// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "users_reading.h"
#include "value_bytes.h"
#include "word_bytes.h"

#include <string.h>

// Where a line's text is.
enum TextPart {
    LEAD,            // blanks only so far
    NAME,            // after the header's '['
    AFTER_NAME,      // right after its ']'
    OPTIONS,         // after "](", before the ')'
    HEADER_REST,     // after the ']' or the ')': ignored
    DIRECTIVE_NAME,  // after the '#'
    DIRECTIVE_GAP,   // blanks after the directive's name
    ARGUMENT,        // the directive's argument
    ESCAPED,         // after a '\' that begins a setting
    KEY,             // a setting's key, or text without '='
    VALUE_START,     // right after the '='
    VALUE,           // the value
};

// The reader strips every byte below 33, not only spaces and TABs.
static bool is_reader_blank(char c)
{
    return (unsigned char)c < 33;
}


constexpr uint64_t HASH_START = 14695981039346656037u, HASH_PRIME = 1099511628211u;

uint64_t section_name_hash(const char *name, size_t length)
{
    uint64_t hash = HASH_START ^ length;
    for (size_t at = 0; at < length; at += 8) {
        uint64_t word = 0;
        memcpy(&word, name + at, length - at < 8 ? length - at : 8);
        hash = (hash ^ lower_case_word(word)) * HASH_PRIME;
    }
    return hash ^ hash >> 29;
}

void start_sections_read(SectionsRead &sections)
{
    // Clearing the slots would cost more than the rest of a run.
    sections.round = (sections.round + 1) & 0xFFFF;
    if (sections.round == 0) {
        memset(sections.slot, 0, sizeof sections.slot);
        sections.round = 1;
    }
    sections.count = 0;
    sections.overflow = false;
    sections.begun = false;
    sections.unrecorded = false;
    sections.missed = false;
    sections.numbers = nullptr;
}

constexpr uint64_t HASH_BITS = (uint64_t(1) << 48) - 1;

// A name's hash as a slot of this round holds it.
static uint64_t tagged(const SectionsRead &sections, uint64_t hash)
{
    return sections.round << 48 | (hash & HASH_BITS);
}

// The slot that holds `key`, or the free one where it would go (a slot of
// an earlier round is free).
static int slot_of(const SectionsRead &sections, uint64_t key)
{
    static_assert(SECTIONS_READ_SLOTS == 1 << 14, "14 bits of the hash choose the slot");
    // The hash's high bits are its best mixed.
    int at = (int)(((key & HASH_BITS) * 0x9E3779B97F4A7C15u) >> 50) & (SECTIONS_READ_SLOTS - 1);
    while (sections.slot[at] >> 48 == sections.round && sections.slot[at] != key)
        at = (at + 1) & (SECTIONS_READ_SLOTS - 1);
    return at;
}

bool add_section_read(SectionsRead &sections, uint64_t hash)
{
    if (sections.overflow)
        return true;
    uint64_t key = tagged(sections, hash);
    int at = slot_of(sections, key);
    if (sections.slot[at] == key)
        return false;
    if (sections.count == SECTIONS_READ_CAPACITY) {
        sections.overflow = true;
        return true;
    }
    sections.slot[at] = key;
    sections.count++;
    return true;
}

bool section_was_read(const SectionsRead &sections, uint64_t hash)
{
    uint64_t key = tagged(sections, hash);
    return sections.overflow || sections.slot[slot_of(sections, key)] == key;
}

template <size_t Size>
static void clear_text(ReadText<Size> &text)
{
    text.text[0] = '\0';
    text.length = 0;
    text.too_long = false;
}

// Adds a byte. Blanks past a full buffer are dropped: they are trailing
// blanks unless more text follows, which makes the text too long.
template <size_t Size>
static void add_text(ReadText<Size> &text, char c)
{
    if (text.length < Size - 1) {
        text.text[text.length++] = c;
        text.text[text.length] = '\0';
    } else if (!is_reader_blank(c)) {
        text.too_long = true;
    }
}

template <size_t Size>
static void trim_text(ReadText<Size> &text)
{
    if (text.too_long)
        return;
    while (text.length > 0 && is_reader_blank(text.text[text.length - 1]))
        text.length--;
    text.text[text.length] = '\0';
}

// A text as SectionsRead keeps its hash: one too long with all its kept bytes.
static uint64_t text_hash(const ReadText<FIELD_SIZE> &text)
{
    return section_name_hash(text.text, text.too_long ? FIELD_SIZE : text.length);
}

static bool all_digits(const ReadText<FIELD_SIZE> &text)
{
    for (size_t i = 0; i < text.length; i++)
        if (text.text[i] < '0' || text.text[i] > '9')
            return false;
    return text.length > 0 && !text.too_long;
}

// A name not found among unrecorded ones counts as read: the answer is
// marked missed, for the caller to read the file again with every name.
static bool name_was_read(SectionsRead &sections, const ReadText<FIELD_SIZE> &name)
{
    if (section_was_read(sections, text_hash(name)))
        return true;
    if (sections.numbers != nullptr && all_digits(name) && has_name(*sections.numbers, name.text))
        return true;
    if (sections.unrecorded)
        sections.missed = true;
    return sections.unrecorded;
}

static void refuse(UsersReading &reading, UsersRefusal why)
{
    if (!reading.refused_first) {
        reading.refused_first = true;
        reading.refusal = why;
    }
}

static void start_line_comments(UsersReading &reading)
{
    reading.line++;
    reading.in_line = true;
    reading.reads = reading.depth == 0;
    reading.visible = reading.reads;
    reading.stopped = false;
    reading.semicolon = false;
    reading.dashes = 0;
    reading.since = 0;
    reading.backslash = false;
}

static void start_line(UsersReading &reading)
{
    start_line_comments(reading);
    reading.part = LEAD;
    reading.refused_first = false;
    UsersLine &out = reading.out;
    out.kind = USERS_NOTHING;
    out.number = reading.line;
    clear_text(out.name);
    out.is_template = false;
    out.adds = false;
    out.inherited_count = 0;
    clear_text(out.key);
    clear_text(out.value);
    out.object = false;
    out.directive = DIRECTIVE_OTHER;
    clear_text(out.argument);
}

// An option in the header's parentheses has ended.
static void end_option(UsersReading &reading, SectionsRead &sections)
{
    UsersLine &out = reading.out;
    if (reading.option_length == 1 && reading.option_first == '!') {
        out.is_template = true;
    } else if (reading.option_length == 1 && reading.option_first == '+') {
        out.adds = true;
        if (!name_was_read(sections, out.name))
            refuse(reading, REFUSED_ADDS_TO_UNREAD);
    } else {
        out.inherited_count++;
        if (!name_was_read(sections, reading.option))
            refuse(reading, REFUSED_INHERITS_UNREAD);
    }
    reading.option_length = 0;
}

static void start_option(UsersReading &reading)
{
    reading.option_length = 0;
    clear_text(reading.option);
    if (reading.out.inherited_count < READ_INHERITED_KEPT)
        clear_text(reading.out.inherited[reading.out.inherited_count]);
}

static void option_byte(UsersReading &reading, char c)
{
    if (reading.option_length++ == 0)
        reading.option_first = c;
    add_text(reading.option, c);
    UsersLine &out = reading.out;
    if (out.inherited_count < READ_INHERITED_KEPT)
        add_text(out.inherited[out.inherited_count], c);
}

// The first byte of the text after the blanks.
static void begin_text(UsersReading &reading, char c)
{
    if (c == '[') {
        reading.part = NAME;
    } else if (c == '#') {
        reading.part = DIRECTIVE_NAME;
    } else if (c == '\\') {
        reading.part = ESCAPED;
    } else {
        reading.part = KEY;
        add_text(reading.out.key, c);
    }
}

// One byte of the text the reader reads on this line.
static void text_byte(UsersReading &reading, SectionsRead &sections, char c)
{
    UsersLine &out = reading.out;
    switch (reading.part) {
    case LEAD:
        if (!is_reader_blank(c))
            begin_text(reading, c);
        break;
    case NAME:
        if (c == ']') {
            reading.part = AFTER_NAME;
        } else {
            add_text(out.name, c);
        }
        break;
    case AFTER_NAME:
        reading.part = c == '(' ? OPTIONS : HEADER_REST;
        if (c == '(')
            start_option(reading);
        break;
    case OPTIONS:
        if (c == ',' || c == ')') {
            end_option(reading, sections);
            if (c == ')')
                reading.part = HEADER_REST;
            else
                start_option(reading);
        } else {
            option_byte(reading, c);
        }
        break;
    case HEADER_REST:
        break;
    case DIRECTIVE_NAME:
        if (is_reader_blank(c))
            reading.part = DIRECTIVE_GAP;
        else
            add_text(out.key, c);
        break;
    case DIRECTIVE_GAP:
        if (is_reader_blank(c))
            break;
        reading.part = ARGUMENT;
            add_text(out.argument, c);
        break;
    case ARGUMENT:
        add_text(out.argument, c);
        break;
    case ESCAPED:
        // The escaped byte belongs to the key, even a '='.
        if (is_reader_blank(c))
            refuse(reading, REFUSED_BACKSLASH_BLANK);
        reading.part = KEY;
        add_text(out.key, c);
        break;
    case KEY:
        if (c == '=') {
            reading.part = VALUE_START;
            trim_text(out.key);
                } else {
            add_text(out.key, c);
        }
        break;
    case VALUE_START:
        reading.part = VALUE;
        if (c == '>') {
            out.object = true;
            break;
        }
        // fall through
    case VALUE:
        if (out.value.length > 0 || out.value.too_long || !is_reader_blank(c))
            add_text(out.value, c);
        break;
    }
}

static bool ascii_equal(const char *a, const char *b)
{
    for (; *a != '\0' && lower_case(*a) == *b; a++, b++) {
    }
    return *a == '\0' && *b == '\0';
}

static void end_directive(UsersLine &out)
{
    if (ascii_equal(out.key.text, "include"))
        out.directive = DIRECTIVE_INCLUDE;
    else if (ascii_equal(out.key.text, "tryinclude"))
        out.directive = DIRECTIVE_TRYINCLUDE;
    else if (ascii_equal(out.key.text, "exec"))
        out.directive = DIRECTIVE_EXEC;
    ReadText<READ_PATH_SIZE> &argument = out.argument;
    trim_text(argument);
    if (argument.too_long || argument.length == 0)
        return;
    char first = argument.text[0];
    char closing = first == '<' ? '>' : first;
    if ((first == '"' || first == '<') && argument.text[argument.length - 1] == closing) {
        size_t inner = argument.length >= 2 ? argument.length - 2 : 0;
        memmove(argument.text, argument.text + 1, inner);
        argument.length = inner;
        argument.text[inner] = '\0';
    }
}

// The line's text has ended: what it was.
static void end_text(UsersReading &reading, SectionsRead &sections)
{
    UsersLine &out = reading.out;
    switch (reading.part) {
    case LEAD:
        return;
    case NAME:
        refuse(reading, REFUSED_NO_BRACKET);
        break;
    case OPTIONS:
        refuse(reading, REFUSED_NO_PARENTHESIS);
        break;
    case AFTER_NAME:
    case HEADER_REST:
        if (!reading.refused_first) {
            out.kind = USERS_SECTION;
            sections.begun = true;
            add_section_read(sections, text_hash(out.name));
        }
        break;
    case DIRECTIVE_NAME:
    case DIRECTIVE_GAP:
    case ARGUMENT:
        out.kind = USERS_DIRECTIVE;
        end_directive(out);
        break;
    case ESCAPED:
    case KEY:
    case VALUE_START:
    case VALUE:
        if (!sections.begun) {
            // This refusal comes before any other of the line.
            reading.refused_first = false;
            refuse(reading, REFUSED_SETTING_FIRST);
        } else if (reading.part == ESCAPED) {
            refuse(reading, REFUSED_BACKSLASH_BLANK);
        }
        if (reading.part == ESCAPED || reading.part == KEY) {
            out.kind = USERS_TEXT;
            trim_text(out.key);
        } else {
            out.kind = USERS_SETTING;
            trim_text(out.value);
        }
        break;
    }
    if (reading.refused_first) {
        out.kind = USERS_REFUSED;
        out.refusal = reading.refusal;
    }
}

// Bytes of the line's text that one byte of the file makes visible.
struct Visible {
    char *byte;
    int count;
};

static void put(Visible &visible, char c)
{
    visible.byte[visible.count++] = c;
}

static void flush_backslash(UsersReading &reading, Visible &visible)
{
    if (reading.backslash) {
        reading.backslash = false;
        put(visible, '\\');
    }
}

// A byte of the line after the last marker: text when visible. A '\' is
// held back: before a ';' it is gone.
static void plain_byte(UsersReading &reading, Visible &visible, char c)
{
    reading.last[0] = reading.last[1];
    reading.last[1] = c;
    if (reading.since < 2)
        reading.since++;
    if (!reading.visible)
        return;
    flush_backslash(reading, visible);
    if (c == '\\')
        reading.backslash = true;
    else
        put(visible, c);
}

static void went_down(UsersReading &reading)
{
    if (--reading.depth < 0 && reading.below_zero_line == 0)
        reading.below_zero_line = reading.line;
}

static bool closes(const UsersReading &reading)
{
    return reading.since == 2 && reading.last[0] == '-' && reading.last[1] == '-';
}

// Places the waiting ';' now that `next` follows its dashes (NUL at the
// line's end): it opens a block, closes one (the two bytes before it, after
// the last marker, being "--"), or hides the rest of the line at depth 0.
static void place_semicolon(UsersReading &reading, Visible &visible, char next)
{
    reading.semicolon = false;
    if (reading.dashes == 2 && next != '-') {
        reading.depth++;
        reading.visible = false;
        reading.since = 0;
        return;
    }
    bool was_visible = reading.visible;
    if (closes(reading)) {
        went_down(reading);
        if (reading.depth == 0)
            reading.reads = reading.visible = true;
    } else if (reading.depth == 0) {
        reading.stopped = true;
        return;
    }
    // Only an opening ';' or one that hides the rest cuts the text: any
    // other stays in it.
    reading.since = 0;
    if (was_visible)
        put(visible, ';');
    for (int i = 0; i < reading.dashes; i++)
        plain_byte(reading, visible, '-');
}

// One byte of the line, its LF not included.
static void line_byte(UsersReading &reading, Visible &visible, char c)
{
    if (reading.semicolon) {
        if (c == '-' && reading.dashes < 2) {
            reading.dashes++;
            return;
        }
        place_semicolon(reading, visible, c);
    }
    if (reading.stopped)
        return;
    if (c == '\0') {
        flush_backslash(reading, visible);
        reading.stopped = true;
    } else if (c != ';') {
        plain_byte(reading, visible, c);
    } else if (reading.since > 0 && reading.last[1] == '\\') {
        // "\;": the ';' is text, and the '\' is gone.
        reading.backslash = false;
        reading.since = 0;
        if (reading.visible)
            put(visible, ';');
    } else {
        reading.semicolon = true;
        reading.dashes = 0;
    }
}

// What waits at the line's end is placed.
static void end_line_comments(UsersReading &reading, Visible &visible)
{
    if (reading.semicolon)
        place_semicolon(reading, visible, '\0');
    flush_backslash(reading, visible);
    reading.in_line = false;
}

int comment_byte(UsersReading &reading, char c, char text[4])
{
    Visible visible = {text, 0};
    if (!reading.in_line)
        start_line_comments(reading);
    if (c == '\n')
        end_line_comments(reading, visible);
    else
        line_byte(reading, visible, c);
    return visible.count;
}

int depth_if_line_ended(const UsersReading &reading)
{
    if (!reading.in_line || !reading.semicolon)
        return reading.depth;
    if (reading.dashes == 2)
        return reading.depth + 1;
    return closes(reading) ? reading.depth - 1 : reading.depth;
}

static void take_byte(UsersReading &reading, SectionsRead &sections, char c)
{
    char text[4];
    Visible visible = {text, 0};
    line_byte(reading, visible, c);
    for (int i = 0; i < visible.count; i++)
        text_byte(reading, sections, text[i]);
}

static const UsersLine *end_line(UsersReading &reading, SectionsRead &sections)
{
    char text[4];
    Visible visible = {text, 0};
    end_line_comments(reading, visible);
    for (int i = 0; i < visible.count; i++)
        text_byte(reading, sections, text[i]);
    if (reading.reads)
        end_text(reading, sections);
    reading.out.depth = reading.depth;
    return &reading.out;
}

static const char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

void start_users_reading(UsersReading &reading)
{
    reading.line = 0;
    reading.depth = 0;
    reading.below_zero_line = 0;
    reading.bom_matched = 0;
    reading.in_line = false;
    reading.fast_runs = false;
}

// The file's first bytes: a byte-order mark is dropped, and the bytes of
// one begun and not finished are the line's. True when `c` was taken.
static bool first_bytes(UsersReading &reading, SectionsRead &sections, char c)
{
    if (c == BYTE_ORDER_MARK[reading.bom_matched]) {
        if (++reading.bom_matched == 3)
            reading.bom_matched = -1;
        return true;
    }
    for (int i = 0; i < reading.bom_matched; i++)
        take_byte(reading, sections, BYTE_ORDER_MARK[i]);
    reading.bom_matched = -1;
    return false;
}

// What the fast runs below may pass: the text of the parts whose bytes the
// scan does not use (a setting's key and value, what follows a header, a
// name past its kept bytes), or no text at all.
static bool text_unused(const UsersReading &reading)
{
    switch (reading.part) {
    case KEY:
    case VALUE_START:
    case VALUE:
    case HEADER_REST:
        return true;
    case NAME:
        return reading.out.name.too_long;
    default:
        return false;
    }
}

static bool runs_apply(const UsersReading &reading)
{
    return !reading.semicolon && reading.bom_matched < 0 &&
           (reading.stopped || !reading.visible || text_unused(reading));
}

// The bytes that end a fast run: 1 for ';', LF and NUL, 2 for ']' too.
struct RunEnds {
    unsigned char of[256];
};

static constexpr RunEnds run_ends()
{
    RunEnds ends = {};
    ends.of[(unsigned char)';'] = ends.of[(unsigned char)'\n'] = ends.of[0] = 3;
    ends.of[(unsigned char)']'] = 2;
    return ends;
}

static constexpr RunEnds RUN_ENDS = run_ends();

// The first ';', LF or NUL from `p` on, or ']' too when `mask` is 2;
// `end` when none.
static const char *run_end(const char *p, const char *end, unsigned mask)
{
    const char ends[4] = {';', '\n', '\0', mask == 2 ? ']' : ';'};
    for (char c : ends) {
        const char *stop = (const char *)memchr(p, c, (size_t)(end - p));
        end = stop != nullptr ? stop : end;
    }
    return end;
}

// The comments' state of a line while take_fast_run passes it, in locals
// that no byte of the file can alias.
struct RunState {
    int since, depth;
    char last0, last1;
    bool visible, backslash;
};

// Bytes from `p` to `to` that hold no marker: only what a later ';' looks
// back at changes, and a '\' held back.
static void take_plain_bytes(RunState &state, const char *&p, const char *to)
{
    if (to == p)
        return;
    state.last0 = to - p >= 2 ? to[-2] : state.last1;
    state.last1 = to[-1];
    state.since = to - p >= 2 || state.since >= 1 ? 2 : 1;
    if (state.visible)
        state.backslash = state.last1 == '\\';
    p = to;
}

static uint16_t two_bytes(const char *p)
{
    uint16_t bytes;
    memcpy(&bytes, p, 2);
    return bytes;
}

static const uint16_t DASHES = '-' * 0x101;

// Where no byte is text (in a block comment, or on a line not read), eight
// bytes at a time, each ';' among them placed as take_fast_run places it.
// Stops at a byte for take_fast_run: an LF or NUL, a ';' it does not place,
// the piece's last bytes, or what follows a '--;' that ends the block;
// true when a ';' at depth 0 hid the rest of the line. The state is kept
// as of `p`, the end of the last marker: a ';' looks back at the bytes
// since then, or at the state when there are fewer than two.
static bool take_hidden_words(UsersReading &reading, RunState &state, const char *&p, const char *end)
{
    int plain_words = 0;
    const char *base = p;
    // Every ';' in a word has its three bytes after it in the piece.
    const long room = sizeof(Word) + 3;
    while (!state.visible && end - base >= room) {
        Word word = load_word(base, sizeof(Word));
        Word semicolons = equal_bytes(word, ';'), ends = 0;
        if ((maybe_below(word, '\n' + 1) & WORD_HIGHS) != 0) {
            ends = equal_bytes(word, '\n') | equal_bytes(word, 0);
            semicolons &= (ends & (~ends + 1)) - 1;
        }
        if ((semicolons | ends) == 0) {
            // A long run: the C library finds its end.
            if (++plain_words == 2) {
                base = run_end(base + sizeof word, end, 1);
                plain_words = 0;
                continue;
            }
            base += sizeof word;
            continue;
        }
        for (; semicolons != 0; semicolons &= semicolons - 1) {
            const char *q = base + lowest_byte(semicolons);
            long since = q - p;
            char before = since > 0 ? q[-1] : state.since > 0 ? state.last1 : '\0';
            if (before == '\\') {
                state.since = 0;
                p = q + 1;
                continue;
            }
            if (two_bytes(q + 1) == DASHES) {
                if (q[3] == '-') {
                    take_plain_bytes(state, p, q);
                    return false;
                }
                state.depth++;
                state.since = 0;
                p = q + 3;
                continue;
            }
            if (q[1] == '-') {
                take_plain_bytes(state, p, q);
                return false;
            }
            bool closes = since >= 2   ? two_bytes(q - 2) == DASHES
                          : since == 1 ? state.since >= 1 && state.last1 == '-' && before == '-'
                                       : state.since == 2 && state.last0 == '-' && state.last1 == '-';
            p = q + 1;
            state.since = 0;
            if (closes) {
                if (--state.depth < 0 && reading.below_zero_line == 0)
                    reading.below_zero_line = reading.line;
                if (state.depth == 0) {
                    reading.reads = state.visible = true;
                    return false;
                }
            } else if (state.depth == 0) {
                reading.stopped = true;
                return true;
            }
        }
        if (ends != 0) {
            take_plain_bytes(state, p, base + lowest_byte(ends));
            return false;
        }
        base += sizeof word;
    }
    if (p < base)
        take_plain_bytes(state, p, base);
    return false;
}

// With fast_runs, the bytes that change nothing but the comments' state
// (runs_apply), and the markers among them, taken at once: what line_byte
// and place_semicolon would do, without the text that would not be kept.
// A ';' is placed here when the bytes that decide are at hand: "\;" (and
// every "\;" right after it), ";--" that opens a block, or a ';' with no
// '-' after it; any other is left to the byte path. Returns the bytes taken.
static size_t take_fast_run(UsersReading &reading, const char *data, size_t length)
{
    const char *p = data, *end = data + length;
    RunState state = {reading.since, reading.depth, reading.last[0], reading.last[1], reading.visible,
                      reading.backslash};
    bool stopped = reading.stopped;
    unsigned mask = state.visible && reading.part == NAME ? 2 : 1;
    while (!stopped && p < end) {
        if (!state.visible) {
            stopped = take_hidden_words(reading, state, p, end);
            if (stopped)
                break;
            if (state.visible) {
                if (!text_unused(reading))
                    break;
                mask = reading.part == NAME ? 2 : 1;
                continue;
            }
        }
        // Runs between markers are often short: the C library's searches
        // only past the first 16 bytes.
        const char *q = p, *hand = end - p > 16 ? p + 16 : end;
        while (q < hand && (RUN_ENDS.of[(unsigned char)*q] & mask) == 0)
            q++;
        take_plain_bytes(state, p, q - p == 16 ? run_end(q, end, mask) : q);
        if (p == end || *p != ';')
            break;
        if (state.last1 == '\\' && state.since > 0) {
            for (p++; end - p >= 2 && p[0] == '\\' && p[1] == ';'; p += 2)
                state.last0 = '\\';
            state.since = 0;
            state.backslash = false;
            continue;
        }
        if (end - p < 2)
            break;
        if (p[1] == '-') {
            if (end - p < 4 || p[2] != '-' || p[3] == '-')
                break;
            state.depth++;
            state.visible = false;
            state.since = 0;
            p += 3;
            continue;
        }
        p++;
        if (state.since == 2 && state.last0 == '-' && state.last1 == '-') {
            state.since = 0;
            if (--state.depth < 0 && reading.below_zero_line == 0)
                reading.below_zero_line = reading.line;
            if (state.depth == 0) {
                reading.reads = state.visible = true;
                if (!text_unused(reading))
                    break;
                mask = reading.part == NAME ? 2 : 1;
            }
        } else if (state.depth == 0) {
            stopped = true;
        } else {
            state.since = 0;
        }
    }
    if (stopped) {
        reading.stopped = true;
        const char *lf = (const char *)memchr(p, '\n', (size_t)(end - p));
        p = lf != nullptr ? lf : end;
    }
    reading.since = state.since;
    reading.depth = state.depth;
    reading.last[0] = state.last0;
    reading.last[1] = state.last1;
    reading.visible = state.visible;
    reading.backslash = state.backslash;
    return (size_t)(p - data);
}

size_t read_users_bytes(UsersReading &reading, SectionsRead &sections, const char *data, size_t length,
                        const UsersLine **line)
{
    *line = nullptr;
    for (size_t i = 0; i < length; i++) {
        if (!reading.in_line)
            start_line(reading);
        if (reading.fast_runs && runs_apply(reading)) {
            i += take_fast_run(reading, data + i, length - i);
            if (i == length)
                break;
        }
        char c = data[i];
        if (reading.bom_matched >= 0 && first_bytes(reading, sections, c))
            continue;
        if (c == '\n') {
            *line = end_line(reading, sections);
            return i + 1;
        }
        take_byte(reading, sections, c);
    }
    return length;
}

bool rest_of_line_ignored(const UsersReading &reading)
{
    return reading.in_line && reading.stopped && !reading.semicolon;
}

bool line_comment_ignored(const UsersReading &reading)
{
    return !reading.in_line && reading.depth == 0 && reading.bom_matched < 0;
}

void take_block_marker_line(UsersReading &reading, int change)
{
    reading.line++;
    reading.depth += change;
}

void end_users_reading(UsersReading &reading, SectionsRead &sections, const UsersLine **line)
{
    *line = nullptr;
    if (reading.bom_matched > 0) {
        int matched = reading.bom_matched;
        reading.bom_matched = -1;
        for (int i = 0; i < matched; i++)
            take_byte(reading, sections, BYTE_ORDER_MARK[i]);
    }
    if (reading.in_line)
        *line = end_line(reading, sections);
}

const char *refusal_text(UsersRefusal refusal)
{
    switch (refusal) {
    case REFUSED_NO_BRACKET:
        return "has a '[' without its ']'";
    case REFUSED_NO_PARENTHESIS:
        return "has a '(' without its ')'";
    case REFUSED_ADDS_TO_UNREAD:
        return "adds to a section not read before it";
    case REFUSED_INHERITS_UNREAD:
        return "takes settings from a section not read before it";
    case REFUSED_SETTING_FIRST:
        return "has a setting before any section";
    case REFUSED_INCLUDE_UNREAD:
        return "includes a file that cannot be read";
    case REFUSED_BACKSLASH_BLANK:
    default:
        return "has a '\\' before a blank";
    }
}
