// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "header_scan.h"

#include <stdint.h>
#include <string.h>

#include "value_bytes.h"
#include "word_bytes.h"

__attribute__((noinline)) static void store_inventory_entry(ExistingExtensions &existing, const char *piece,
                                                            size_t length)
{
    if (existing.count >= MAX_EXTENSIONS)
        return;
    if (length >= 2 && piece[length - 2] == '\r')
        length -= 2;
    else if (length >= 1 && piece[length - 1] == '\n')
        length -= 1;
    if (length > FIELD_LENGTH)
        length = FIELD_LENGTH;
    char *entry = existing.entry[existing.count++];
    memcpy(entry, piece, length);
    entry[length] = '\0';
}

void add_inventory_entry(ExistingExtensions &existing, const char *piece, size_t length)
{
    if (existing.count >= MAX_EXTENSIONS)
        return;
    if (existing.count == 0)
        clear_names(existing.sections);
    store_inventory_entry(existing, piece, length);
    const char *entry = existing.entry[existing.count - 1];
    add_name(existing.sections, entry, strlen(entry));
}

bool extension_exists(const ExistingExtensions &existing, const char *number)
{
    return has_name(existing.sections, number);
}

static void name_number(ExistingExtensions &existing, const char *name, size_t length, uint32_t hash)
{
    if (!add_name_hashed(existing.sections, name, length, hash))
        existing.sections_overflow = true;
}

void take_read_section(ExistingExtensions &existing, const UsersLine &line)
{
    if (line.kind != USERS_SECTION || line.is_template || line.adds || line.name.too_long ||
        line.name.length == 0)
        return;
    for (size_t i = 0; i < line.name.length; i++)
        if (!is_digit(line.name.text[i]))
            return;
    name_number(existing, line.name.text, line.name.length, span_hash(line.name.text, line.name.length));
}

void clear_existing(ExistingExtensions &existing)
{
    existing.count = 0;
    clear_names(existing.sections);
    existing.sections_overflow = false;
    existing.end_depth = 0;
    existing.below_zero_at = -1;
    existing.refused = false;
    existing.refusal = REFUSED_NO_BRACKET;
    existing.refused_at = -1;
    existing.refused_line = 0;
    existing.refused_file[0] = '\0';
}

// What the current line's bytes that the scan passed are.
enum LineText {
    BLANKS,  // none, or only bytes from 1 to 32: a '[', '#' or '\' now begins its text
    TEXT,    // some other byte
    ENDED,   // a NUL, after which nothing on the line counts
};

// The inventory file's bytes of one call go to the caller's buffer.
struct Output {
    char *data;
    size_t length;
};

// Bytes of a kept line as the inventory file holds them, an LF only as the
// last of them and only when `ends_line`: given to the caller, and cut into
// the inventory file's reads while entries are still taken.
__attribute__((noinline)) static void emit(HeaderScan &scan, Output &out, const char *data, size_t length,
                                           bool ends_line)
{
    memcpy(out.data + out.length, data, length);
    out.length += length;
    while (length > 0 && scan.existing->count < MAX_EXTENSIONS) {
        size_t take = INVENTORY_READ_LENGTH - scan.piece_length;
        take = length < take ? length : take;
        memcpy(scan.piece + scan.piece_length, data, take);
        scan.piece_length += take;
        data += take;
        length -= take;
        if ((ends_line && length == 0) || scan.piece_length == INVENTORY_READ_LENGTH) {
            store_inventory_entry(*scan.existing, scan.piece, scan.piece_length);
            scan.piece_length = 0;
        }
    }
}

// Takes a kept line's bytes from `data` up to and including its LF, its
// first ']' taken out.
static void keep_line(HeaderScan &scan, Output &out, const char *data, const char *end)
{
    const char *lf = (const char *)memchr(data, '\n', (size_t)(end - data));
    bool ended = lf != nullptr;
    const char *stop = ended ? lf + 1 : end;
    const char *closing = scan.closing_removed ? nullptr : (const char *)memchr(data, ']', (size_t)(stop - data));
    scan.in_header = !ended;
    if (closing == nullptr) {
        emit(scan, out, data, (size_t)(stop - data), ended);
        return;
    }
    scan.closing_removed = true;
    emit(scan, out, data, (size_t)(closing - data), false);
    emit(scan, out, closing + 1, (size_t)(stop - closing - 1), ended);
}

static void begin_header(HeaderScan &scan)
{
    scan.in_header = true;
    scan.closing_removed = false;
}

// A '[' that begins a line: the line goes to the inventory when a digit
// follows, which the next piece may tell.
__attribute__((noinline)) static void inventory_bracket(HeaderScan &scan, Output &out, const char *at,
                                                        const char *end)
{
    if (at + 1 == end) {
        scan.bracket_pending = true;
    } else if (is_digit(at[1])) {
        begin_header(scan);
        keep_line(scan, out, at + 1, end);
    }
}

static bool begins_raw_line(const HeaderScan &scan, const char *data, const char *at)
{
    return at == data ? scan.line_start : at[-1] == '\n';
}

// The first ';' from `p` on, `end` when none. With the ';' after the piece
// rawmemchr finds it, for less than memchr as for the '[' below (out of
// line: it runs about once a read).
__attribute__((noinline)) static const char *semicolon_from(const HeaderScan &scan, const char *p,
                                                             const char *end)
{
#if defined(__x86_64__) && defined(__GLIBC__)
    if (scan.bracket_after_piece) {
        const char *s = (const char *)rawmemchr(p, ';');
        return s < end ? s : end;
    }
#else
    (void)scan;
#endif
    const char *s = (const char *)memchr(p, ';', (size_t)(end - p));
    return s != nullptr ? s : end;
}


// The first `c` from `p` on, `end` when none: for '#' and '\', which matter
// only where a line's text begins, and are rare. With the "#\" after the
// piece rawmemchr finds it, as for the '[' below.
__attribute__((noinline)) static const char *rare_from(const HeaderScan &scan, const char *p, const char *end,
                                                       int c)
{
#if defined(__x86_64__) && defined(__GLIBC__)
    if (scan.bracket_after_piece) {
        const char *s = (const char *)rawmemchr(p, c);
        return s < end ? s : end;
    }
#else
    (void)scan;
#endif
    const char *s = (const char *)memchr(p, c, (size_t)(end - p));
    return s != nullptr ? s : end;
}

// Where the next byte lies that the scan must look at: each search's last
// answer, kept while it lies ahead.
struct Search {
    const char *end;
    const char *semicolon;
    const char *rare;  // the nearer of the next two
    const char *hash;
    const char *backslash;
    const char *bracket;
};

// The first '[' from `p` on, `end` when none. With the "[[;#\" after the
// piece the C library's rawmemchr, which needs no length, finds it: it
// costs less than its memchr where it is written for the machine (x86-64);
// a generic one costs more.
static const char *bracket_from(const HeaderScan &scan, const char *p, const char *end)
{
#if defined(__x86_64__) && defined(__GLIBC__)
    if (scan.bracket_after_piece)
        return (const char *)rawmemchr(p, '[');
#else
    (void)scan;
#endif
    const char *b = (const char *)memchr(p, '[', (size_t)(end - p));
    return b != nullptr ? b : end;
}

static const char *next_stop(const HeaderScan &scan, Search &search, const char *from)
{
    if (search.semicolon == nullptr || search.semicolon < from)
        search.semicolon = semicolon_from(scan, from, search.end);
    if (search.rare == nullptr || search.rare < from) {
        if (search.hash == nullptr || search.hash < from)
            search.hash = rare_from(scan, from, search.end, '#');
        if (search.backslash == nullptr || search.backslash < from)
            search.backslash = rare_from(scan, from, search.end, '\\');
        search.rare = search.hash < search.backslash ? search.hash : search.backslash;
    }
    if (search.bracket == nullptr || search.bracket < from)
        search.bracket = bracket_from(scan, from, search.end);
    const char *stop = search.semicolon < search.rare ? search.semicolon : search.rare;
    return search.bracket < stop ? search.bracket : stop;
}

// The current line begins at `line_at`, nothing of it passed yet.
static inline void start_line(HeaderScan &scan, long long line_at)
{
    scan.line_at = line_at;
    scan.line_text = BLANKS;
    scan.escaped = false;
    scan.tail_count = 0;
}

// Brings the current line past bytes that hold none the scan stops at.
static void pass_bytes(HeaderScan &scan, const char *data, const char *p, const char *stop)
{
    if (p == stop)
        return;
    // The usual case, a stop that begins its line.
    const char *lf = stop[-1] == '\n' ? stop - 1 : (const char *)memrchr(p, '\n', (size_t)(stop - p));
    if (lf != nullptr) {
        p = lf + 1;
        start_line(scan, scan.offset + (p - data));
    }
    if (p == stop || scan.line_text == ENDED)
        return;
    if (memchr(p, '\0', (size_t)(stop - p)) != nullptr) {
        scan.line_text = ENDED;
        return;
    }
    if (scan.line_text == BLANKS)
        for (const char *q = p; q < stop; q++)
            if ((unsigned char)*q > 32) {
                scan.line_text = TEXT;
                break;
            }
    if (stop - p >= 2) {
        scan.tail[0] = stop[-2];
        scan.tail_count = 2;
    } else {
        scan.tail[0] = scan.tail[1];
        scan.tail_count += scan.tail_count < 2;
    }
    scan.tail[1] = stop[-1];
}

static void line_ended(HeaderScan &scan, long long next_line_at)
{
    start_line(scan, next_line_at);
    scan.plain_line = !scan.sections_read.begun;
}

// The first ']', ';', LF or NUL from `q` on, `limit` when none before it:
// a word at a time.
__attribute__((always_inline)) inline static const char *name_stop(const char *q, const char *limit)
{
    for (; q < limit; q += sizeof(Word)) {
        Word word = load_word(q, (size_t)(limit - q));
        Word marks = equal_bytes(word, ']') | equal_bytes(word, ';') | equal_bytes(word, '\n') | equal_bytes(word, 0);
        if (marks != 0) {
            const char *at = q + lowest_byte(marks);
            return at < limit ? at : limit;
        }
    }
    return limit;
}

// The usual header, "[", a name of at most FIELD_LENGTH bytes that holds
// no ';' or NUL, "]" and a line end, where a line's text begins outside
// every comment: the section read at once, and when its name is a number
// the number; when the line begins with '[' and a digit, also its
// inventory line and entry. Returns the byte after it, null for any other
// line.
__attribute__((always_inline)) inline static const char *take_common_header(HeaderScan &scan, Output &out,
                                                                            const char *at, const char *end, bool raw)
{
    const char *name = at + 1, *limit = end - name > (long)FIELD_LENGTH ? name + FIELD_LENGTH + 1 : end;
    const char *q = name;
    bool number = true;
    if (name < limit && is_digit(*name)) {
        // Numbers are short: byte by byte.
        for (; q < limit && *q != ']'; q++) {
            if (*q == ';' || *q == '\n' || *q == '\0')
                return nullptr;
            number = number && is_digit(*q);
        }
    } else if (name < limit && *name != ']') {
        q = name_stop(name, limit);
        if (q < limit && *q != ']')
            return nullptr;
        number = false;
    }
    size_t length = (size_t)(q - name);
    if (length > FIELD_LENGTH || end - q < 2 || *q != ']')
        return nullptr;
    size_t line_end = q[1] == '\n' ? 1 : end - q >= 3 && q[1] == '\r' && q[2] == '\n' ? 2 : 0;
    if (line_end == 0)
        return nullptr;
    ExistingExtensions &existing = *scan.existing;
    if (raw && length > 0 && is_digit(*name)) {
        char *line = out.data + out.length;
        memcpy(line, name, length);
        memcpy(line + length, q + 1, line_end);
        out.length += length + line_end;
        // Its entry as the inventory file's read gives it: a name may end in CR.
        store_inventory_entry(existing, line, length + line_end);
    }
    // A number is kept in the names of numbers alone, where the reader looks too.
    if (number && length > 0)
        name_number(existing, name, length, span_hash(name, length));
    else if (scan.record_names)
        add_section_read(scan.sections_read, section_name_hash(name, length));
    else
        scan.sections_read.unrecorded = true;
    scan.sections_read.begun = true;
    return q + 1 + line_end;
}

// The usual headers from `at` on, each on the line after the last (a file
// of headers alone), taken without the searches between. Returns the byte
// after the last.
__attribute__((noinline)) static const char *take_header_run(HeaderScan &scan, Output &out, const char *data,
                                                             const char *at, const char *end)
{
    const char *last = nullptr;
    const bool record = scan.record_names;
    bool unrecorded = false;
    for (;;) {
        // A name that is no number, while such names go unrecorded: only
        // where it ends counts.
        const char *name = at + 1, *after = nullptr;
        if (!record && end - name >= 2 && !is_digit(*name)) {
            if (*name == ']') {
                // A section with no name.
                if (name[1] == '\n') {
                    unrecorded = true;
                    after = name + 2;
                }
            } else {
                const char *limit = end - name > (long)FIELD_LENGTH ? name + FIELD_LENGTH + 1 : end;
                const char *q = name_stop(name, limit);
                if (q < limit && *q == ']' && end - q >= 2 && q[1] == '\n') {
                    unrecorded = true;
                    after = q + 2;
                }
            }
        }
        if (after == nullptr)
            after = take_common_header(scan, out, at, end, true);
        if (after == nullptr)
            break;
        last = at;
        at = after;
        if (at == end || *at != '[')
            break;
    }
    if (unrecorded) {
        scan.sections_read.unrecorded = true;
        scan.sections_read.begun = true;
    }
    if (last != nullptr)
        scan.inventory_at = scan.offset + (last - data);
    return at;
}

// What the plain reader made of a line of the users file.
static void take_line(HeaderScan &scan, const UsersLine &line)
{
    ExistingExtensions &existing = *scan.existing;
    if (line.kind == USERS_REFUSED && !existing.refused) {
        existing.refused = true;
        existing.refusal = line.refusal;
        existing.refused_at = scan.line_at;
        existing.refused_file[0] = '\0';
    }
    if (scan.reading.below_zero_line != 0 && existing.below_zero_at < 0)
        existing.below_zero_at = scan.line_at;
    take_read_section(existing, line);
    if (line.kind == USERS_DIRECTIVE && line.argument.length > 0 &&
        (line.directive == DIRECTIVE_INCLUDE || line.directive == DIRECTIVE_TRYINCLUDE)) {
        scan.include = &line;
        scan.include_at = scan.line_at;
    }
}

// Hands the current line to the plain reader from its start: its bytes in
// this piece before `stop`, or what the scan kept of those before it.
static const char *hand_over(HeaderScan &scan, const char *data, const char *stop)
{
    scan.plain_line = true;
    const char *from = stop;
    char kept[5];
    size_t length = 0;
    if (scan.line_at >= scan.offset) {
        from = data + (scan.line_at - scan.offset);
    } else {
        if (scan.line_text == TEXT)
            kept[length++] = 'x';
        if (scan.escaped) {
            kept[length++] = '\\';
            kept[length++] = ';';
        }
        for (int i = 2 - scan.tail_count; i < 2; i++)
            kept[length++] = scan.tail[i];
    }
    const UsersLine *line;
    read_users_bytes(scan.reading, scan.sections_read, from, (size_t)(stop - from), &line);
    read_users_bytes(scan.reading, scan.sections_read, kept, length, &line);
    return stop;
}

// A '[' that begins a raw line, once.
static void check_inventory(HeaderScan &scan, Output &out, const char *data, const char *at, const char *end)
{
    long long where = scan.offset + (at - data);
    if (*at == '[' && begins_raw_line(scan, data, at) && where != scan.inventory_at) {
        scan.inventory_at = where;
        inventory_bracket(scan, out, at, end);
    }
}

// Passes what the plain reader would take for nothing: the rest of a line
// whose text has ended, and whole comment lines before the first section.
static const char *skip_ignored_bytes(HeaderScan &scan, const char *data, const char *p, const char *end)
{
    if (rest_of_line_ignored(scan.reading)) {
        const char *lf = (const char *)memchr(p, '\n', (size_t)(end - p));
        return lf != nullptr ? lf : end;
    }
    if (end - p < 2 || *p != ';' || p[1] == '-' || !line_comment_ignored(scan.reading))
        return p;
    const char *next = p;
    while (end - next >= 2 && *next == ';' && next[1] != '-') {
        const char *lf = next[1] == '\n' ? next + 1 : (const char *)memchr(next + 1, '\n', (size_t)(end - next - 1));
        if (lf == nullptr)
            break;
        next = lf + 1;
    }
    if (next != p)
        line_ended(scan, scan.offset + (next - data));
    return next;
}

enum SemicolonKind {
    SEMICOLON_COMMENT,  // hides the rest of the line
    SEMICOLON_TEXT,     // "\;", a ';' of the line's text
    SEMICOLON_OTHER,    // may open or close a block, or the bytes after it are in the next piece
};

// What a ';' at depth 0 on a line the scan passes is, from the line's two
// bytes before it and the three after it: a '\' before it makes it text;
// "--" before it may close a block, ";--" and no third '-' opens one, and
// those, or a ';' whose next bytes are in the next piece, are the plain
// reader's to place.
static SemicolonKind semicolon_kind(const HeaderScan &scan, const char *at, const char *end)
{
    if (scan.tail_count >= 1 && scan.tail[1] == '\\')
        return SEMICOLON_TEXT;
    if (scan.tail_count == 2 && scan.tail[0] == '-' && scan.tail[1] == '-')
        return SEMICOLON_OTHER;
    if (end - at < 2)
        return SEMICOLON_OTHER;
    if (at[1] != '-')
        return SEMICOLON_COMMENT;
    if (end - at < 4 || (at[2] == '-' && at[3] != '-'))
        return SEMICOLON_OTHER;
    return SEMICOLON_COMMENT;
}

// A line that only opens a block, ";--" and no third '-' at depth 0 with
// no other ';' after it, or only closes one, "--;" and its line end at a
// depth above 0, taken at once. Returns the byte after its LF, null for
// any other (or one whose LF is in the next piece).
static const char *take_marker_line(HeaderScan &scan, const char *data, const char *at, const char *end)
{
    const char *lf = nullptr;
    int change;
    if (scan.reading.depth == 0) {
        if (end - at < 4 || at[1] != '-' || at[2] != '-' || at[3] == '-')
            return nullptr;
        lf = (const char *)memchr(at + 3, '\n', (size_t)(end - at - 3));
        if (lf == nullptr || memchr(at + 3, ';', (size_t)(lf - at - 3)) != nullptr)
            return nullptr;
        change = 1;
    } else {
        if (scan.tail_count != 2 || scan.tail[0] != '-' || scan.tail[1] != '-' || end - at < 2)
            return nullptr;
        if (at[1] == '\n')
            lf = at + 1;
        else if (end - at >= 3 && at[1] == '\r' && at[2] == '\n')
            lf = at + 2;
        else
            return nullptr;
        change = -1;
    }
    take_block_marker_line(scan.reading, change);
    line_ended(scan, scan.offset + (lf + 1 - data));
    return lf + 1;
}

// One pass over a piece for both: every '[' that begins a line goes to the
// inventory's test; the reader's view passes plain bytes at once, takes the
// usual header itself, passes a ';' that is text or hides the rest of the
// line, and hands every other line that holds a ';', or whose text begins
// with '[', '#' or '\', to the plain reader. Returns where it stopped.
static const char *scan_piece(HeaderScan &scan, Output &out, const char *data, const char *p, const char *end)
{
    Search search = {end, nullptr, nullptr, nullptr, nullptr, nullptr};
    while (p < end) {
        if (scan.plain_line) {
            p = skip_ignored_bytes(scan, data, p, end);
            if (p == end)
                break;
            if (!scan.reading.in_line)
                check_inventory(scan, out, data, p, end);
            const UsersLine *line;
            p += read_users_bytes(scan.reading, scan.sections_read, p, (size_t)(end - p), &line);
            if (line == nullptr)
                break;
            take_line(scan, *line);
            line_ended(scan, scan.offset + (p - data));
            if (scan.include != nullptr)
                return p;
            continue;
        }
        const char *stop = next_stop(scan, search, p);
        if (p != stop && stop[-1] == '\n') {
            // The usual stop, at a line's start, without pass_bytes' call.
            start_line(scan, scan.offset + (stop - data));
        } else {
            pass_bytes(scan, data, p, stop);
        }
        if (stop == end)
            return end;
        bool begins_text = scan.line_text == BLANKS && scan.reading.depth == 0;
        if (*stop == '[' && begins_text) {
            bool raw = begins_raw_line(scan, data, stop);
            const char *after = take_common_header(scan, out, stop, end, raw);
            if (after != nullptr) {
                if (raw)
                    scan.inventory_at = scan.offset + (stop - data);
                if (after < end && *after == '[')
                    after = take_header_run(scan, out, data, after, end);
                p = after;
                line_ended(scan, scan.offset + (p - data));
                continue;
            }
        }
        check_inventory(scan, out, data, stop, end);
        p = stop + 1;
        if (scan.line_text == ENDED)
            continue;
        if (*stop == ';' && scan.reading.depth == 0) {
            SemicolonKind kind = semicolon_kind(scan, stop, end);
            if (kind == SEMICOLON_COMMENT) {
                scan.line_text = ENDED;
                continue;
            }
            if (kind == SEMICOLON_TEXT) {
                // The reader counts the bytes after it for a "--;".
                scan.escaped = true;
                scan.tail_count = 0;
                continue;
            }
        } else if (*stop != ';' && !begins_text) {
            pass_bytes(scan, data, stop, p);
            continue;
        }
        const char *after = *stop == ';' ? take_marker_line(scan, data, stop, end) : nullptr;
        p = after != nullptr ? after : hand_over(scan, data, stop);
    }
    return end;
}

void start_header_scan(HeaderScan &scan, ExistingExtensions &existing)
{
    scan.existing = &existing;
    start_users_reading(scan.reading);
    scan.reading.fast_runs = true;
    start_sections_read(scan.sections_read);
    scan.sections_read.numbers = &existing.sections;
    scan.offset = 0;
    scan.line_start = true;
    scan.bracket_pending = false;
    scan.in_header = false;
    scan.closing_removed = false;
    scan.piece_length = 0;
    scan.bracket_after_piece = false;
    scan.record_names = false;
    scan.include = nullptr;
    scan.inventory_at = -1;
    clear_existing(existing);
    line_ended(scan, 0);
}

size_t scan_header_bytes(HeaderScan &scan, const char *data, size_t length, size_t from, char *inventory,
                         size_t *produced)
{
    Output out = {inventory, 0};
    const char *end = data + length;
    if (from == 0 && length > 0) {
        if (scan.bracket_pending) {
            scan.bracket_pending = false;
            if (is_digit(*data))
                begin_header(scan);
        }
        if (scan.in_header)
            keep_line(scan, out, data, end);
    }
    const char *stopped = scan_piece(scan, out, data, data + from, end);
    if (stopped == end && length > 0) {
        scan.line_start = end[-1] == '\n';
        scan.offset += (long long)length;
    }
    *produced = out.length;
    return (size_t)(stopped - data);
}

bool header_scan_missed(const HeaderScan &scan)
{
    return scan.sections_read.missed;
}

size_t end_header_scan(HeaderScan &scan, char *inventory)
{
    const UsersLine *line;
    end_users_reading(scan.reading, scan.sections_read, &line);
    if (line != nullptr)
        take_line(scan, *line);
    scan.include = nullptr;
    ExistingExtensions &existing = *scan.existing;
    existing.end_depth = scan.reading.depth;
    Output out = {inventory, 0};
    if (scan.in_header)
        emit(scan, out, "\n", 1, true);
    scan.in_header = false;
    scan.bracket_pending = false;
    return out.length;
}
