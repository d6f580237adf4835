// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "header_scan.h"

#include <stdint.h>
#include <string.h>

#include "streams.h"

__attribute__((noinline)) static void store_inventory_entry(ExistingExtensions &existing, const char *piece,
                                                            size_t length)
{
    if (existing.count >= MAX_EXTENSIONS)
        return;
    if (existing.count == 0)
        clear_index(existing.index);
    if (length >= 2 && piece[length - 2] == '\r')
        length -= 2;
    else if (length >= 1 && piece[length - 1] == '\n')
        length -= 1;
    if (length > FIELD_LENGTH)
        length = FIELD_LENGTH;
    char *entry = existing.entry[existing.count];
    memcpy(entry, piece, length);
    entry[length] = '\0';
    index_text(existing.index, existing.entry, existing.count++);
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

// Where a line's text is, for the section it may name.
enum SectionState {
    LEADING,       // nothing but spaces and TABs yet
    NAME,          // after the '['
    CLOSED,        // just after the ']'
    OPTIONS,       // just after "]("
    OTHER,         // the line names no section, or has named it
};

static void start_section_scan(SectionScan &scan)
{
    memset(&scan.comments, 0, sizeof scan.comments);
    scan.bom_matched = 0;
    scan.state = LEADING;
}

static void name_section(SectionScan &scan, ExistingExtensions &existing)
{
    scan.state = OTHER;
    if (scan.length > 0 && !add_name(existing.sections, scan.name, scan.length))
        existing.sections_overflow = true;
}

// One byte of the line's text, as the reader keeps it.
__attribute__((noinline)) static void section_text_byte(SectionScan &scan, ExistingExtensions &existing, char c)
{
    switch (scan.state) {
    case LEADING:
        if (c == '[') {
            scan.state = NAME;
            scan.length = 0;
        } else if (c != ' ' && c != '\t') {
            scan.state = OTHER;
        }
        break;
    case NAME:
        // A name that is no number holds no extension: the line is done.
        if (c == ']')
            scan.state = CLOSED;
        else if (c >= '0' && c <= '9' && scan.length < FIELD_LENGTH)
            scan.name[scan.length++] = c;
        else
            scan.state = OTHER;
        break;
    case CLOSED:
    case OPTIONS:
        // "(!" right after the ']' makes the section a template.
        if (c == (scan.state == CLOSED ? '(' : '!'))
            scan.state = scan.state == CLOSED ? OPTIONS : OTHER;
        else
            name_section(scan, existing);
        break;
    case OTHER:
        break;
    }
}

static void end_section_line(SectionScan &scan, ExistingExtensions &existing)
{
    if (scan.state == CLOSED || scan.state == OPTIONS)
        name_section(scan, existing);
    scan.state = LEADING;
}

__attribute__((noinline)) static void take_visible_dashes(SectionScan &scan, ExistingExtensions &existing)
{
    for (; scan.comments.visible_dashes > 0; scan.comments.visible_dashes--)
        if (scan.state != OTHER)
            section_text_byte(scan, existing, '-');
}

static const char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

static void section_byte(SectionScan &scan, ExistingExtensions &existing, char c)
{
    if (scan.bom_matched >= 0) {
        if (c == BYTE_ORDER_MARK[scan.bom_matched]) {
            if (++scan.bom_matched == 3)
                scan.bom_matched = -1;
            return;
        }
        // A mark begun and not finished is text, and no '[' or blank.
        if (scan.bom_matched > 0)
            scan.state = OTHER;
        scan.bom_matched = -1;
    }
    bool visible = comment_byte(scan.comments, c);
    if (scan.comments.visible_dashes > 0)
        take_visible_dashes(scan, existing);
    if (!visible)
        return;
    if (c == '\n')
        end_section_line(scan, existing);
    else if (scan.state != OTHER)
        section_text_byte(scan, existing, c);
}

// Whether the next byte must go through section_byte: the file's first
// bytes, a ';' waiting, or a header being read.
static bool byte_by_byte(const SectionScan &scan)
{
    return scan.bom_matched >= 0 || scan.comments.semicolon || scan.state == NAME || scan.state == CLOSED ||
           scan.state == OPTIONS;
}

// Brings the scan past bytes that hold no ';' and no '[' of a header, with no comment
// to the end of the line begun before them, as section_byte would: only
// their last line end and the bytes after it count, and a NUL among those
// only once a ';' or the end of the piece is reached.
static void pass_plain_bytes(SectionScan &scan, const char *p, const char *end)
{
    if (p == end)
        return;
    if (scan.comments.depth > 0) {
        if (memrchr(p, '\n', (size_t)(end - p)) != nullptr)
            scan.state = LEADING;
    } else {
        const char *at = end;
        while (at > p && (at[-1] == ' ' || at[-1] == '\t'))
            at--;
        if (at > p)
            scan.state = at[-1] == '\n' ? LEADING : OTHER;
    }
    char recent[2];
    int taken = 0;
    bool line_start = false;
    for (const char *at = end; at > p && taken < 2;) {
        if (*--at == '\n') {
            line_start = true;
            break;
        }
        recent[taken++] = *at;
    }
    CommentScan &comments = scan.comments;
    if (line_start || taken == 2) {
        comments.since = taken;
        if (taken >= 1)
            comments.last[1] = recent[0];
        if (taken == 2)
            comments.last[0] = recent[1];
    } else if (taken == 1) {
        comments.last[0] = comments.last[1];
        comments.last[1] = recent[0];
        if (comments.since < 2)
            comments.since++;
    }
}

// A NUL ends the text of its line: true when one stands on the line of
// `at` before it, from the piece's start on.
__attribute__((noinline)) static bool nul_before_on_line(const char *data, const char *at)
{
    const char *lf = (const char *)memrchr(data, '\n', (size_t)(at - data));
    const char *from = lf != nullptr ? lf + 1 : data;
    return memchr(from, '\0', (size_t)(at - from)) != nullptr;
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether the byte after a '[' may begin the name of a number: a digit, or
// a ';' whose comment may hide itself before the digits (and ':', which
// the reader's byte-by-byte rules then pass, for a test in one compare).
static bool may_begin_name(char c)
{
    return (unsigned char)(c - '0') <= ';' - '0';
}

// Whether the '[' at `at`, after the plain bytes from `p`, may begin a
// header with a number: outside block comments, only blanks before it on
// its line, may_begin_name after it (or the piece ends there). Any other
// '[' is a plain byte.
static bool may_name_a_number(const SectionScan &scan, const char *p, const char *at, const char *end)
{
    if (scan.comments.depth > 0)
        return false;
    if (at + 1 < end && !may_begin_name(at[1]))
        return false;
    const char *q = at;
    while (q > p && (q[-1] == ' ' || q[-1] == '\t'))
        q--;
    return q > p ? q[-1] == '\n' : scan.state == LEADING;
}

// Eight bytes at a time, exactly (no carry crosses a byte): the high bit of
// each byte of the result is set where that byte of `word` is zero.
constexpr uint64_t ONES = 0x0101010101010101u, HIGHS = ONES * 0x80, LOWS = ONES * 0x7F;

static uint64_t zero_bytes(uint64_t word)
{
    return ~(((word & LOWS) + LOWS) | word) & HIGHS;
}

// Where '[' is dense, one call of memchr for each costs more than looking
// at every byte: the first byte from `p` on that is a ';', or a '[' with a
// byte from '0' to '?' after it; in the last eight bytes before `stop`, any
// '['. `stop` when there is none. What stands before a '[' the caller
// tests.
static const char *dense_stop(const char *p, const char *stop)
{
    for (; stop - p > 8; p += 8) {
        uint64_t word, next;
        memcpy(&word, p, 8);
        memcpy(&next, p + 1, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = __builtin_bswap64(word);
        next = __builtin_bswap64(next);
#endif
        uint64_t hit = zero_bytes(word ^ ONES * '[') & zero_bytes((next & ONES * 0xF0) ^ ONES * '0');
        hit |= zero_bytes(word ^ ONES * ';');
        if (hit != 0)
            return p + __builtin_ctzll(hit) / 8;
    }
    for (; p < stop; p++)
        if (*p == '[' || *p == ';')
            return p;
    return stop;
}

// Users files are long and their headers and comments few, so the bytes
// between one '[' or ';' and the next are passed at once, found by memchr;
// where '[' come close together for a while, eight bytes are looked at at
// a time for a stretch.
constexpr long DENSE_GAP = 8;  // a '[' this close to the last is dense...
constexpr int DENSE_RUN = 8;    // ...and this many in a row begin a stretch
constexpr long STRETCH = 8192;

// The first '[' from `from` on, `end` (where a '[' stands) when there is
// none before it. The C library's rawmemchr, which needs no length, costs
// less than its memchr where it is written for the machine (x86-64); a
// generic one costs more.
static const char *bracket_before_sentinel(const char *from, const char *end)
{
#if defined(__x86_64__) && defined(__GLIBC__)
    (void)end;
    return (const char *)rawmemchr(from, '[');
#else
    const char *b = (const char *)memchr(from, '[', (size_t)(end - from));
    return b != nullptr ? b : end;
#endif
}

// The first ';' from `p` on, `end` when none. With the ';' after the piece
// rawmemchr finds it, for less than memchr as above (out of line: it runs
// about once a read).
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

// The same, kept in `cached` while it lies ahead.
static const char *next_semicolon(const HeaderScan &scan, const char *p, const char *end, const char *&cached)
{
    if (cached == nullptr || cached < p)
        cached = semicolon_from(scan, p, end);
    return cached;
}

struct Search {
    const char *end;
    const char *semicolon;  // the last answer of next_semicolon
};

// The next ';' from `from` on, or '[' that a digit or ';' follows (or the
// piece's end); `end` when none. Every '[' that may begin a header is among them.
static const char *next_stop(HeaderScan &scan, Search &search, const char *from)
{
    const char *end = search.end, *mark = from;
    for (;;) {
        if (scan.dense >= DENSE_RUN) {
            const char *stop = end - from > STRETCH ? from + STRETCH : end;
            const char *at = dense_stop(from, stop);
            if (at == stop && at != end) {
                scan.dense = 0;
                from = mark = stop;
                continue;
            }
            if (at < end && *at == '[' && at + 1 < end && !may_begin_name(at[1])) {
                from = at + 1;
                continue;
            }
            return at;
        }
        const char *s = next_semicolon(scan, from, end, search.semicolon);
        if (s == end && scan.bracket_after_piece) {
            // Past the last ';' the two '[' after the piece stop the search
            // (one compare passes a '[' before any byte above '[' or below
            // '0'); eight '[' in less than eight times DENSE_GAP bytes begin
            // a stretch.
            for (int left = DENSE_RUN;;) {
                const char *b = bracket_before_sentinel(from, end);
                if ((unsigned char)(b[1] - '0') <= '[' - '0' && (may_begin_name(b[1]) || b + 1 >= end))
                    return b;
                from = b + 1;
                if (--left == 0) {
                    if (b - mark < DENSE_RUN * DENSE_GAP) {
                        scan.dense = DENSE_RUN;
                        break;
                    }
                    mark = b;
                    left = DENSE_RUN;
                }
            }
            continue;
        }
        // The '[' before that ';', each found by one memchr.
        for (int run = scan.dense;;) {
            const char *b = (const char *)memchr(from, '[', (size_t)(s - from));
            if (b == nullptr) {
                // Each ';' is read byte by byte, which costs more than
                // finding it: only '[' count as dense.
                scan.dense = 0;
                return s;
            }
            run = b - from < DENSE_GAP ? run + 1 : 0;
            from = b + 1;
            if (from == end || may_begin_name(*from)) {
                scan.dense = run;
                return b;
            }
            if (run >= DENSE_RUN) {
                scan.dense = run;
                break;
            }
        }
    }
}

static void inventory_bracket(HeaderScan &scan, const char *at, const char *end);

static bool begins_raw_line(const HeaderScan &scan, const char *data, const char *at)
{
    return at == data ? scan.line_start : at[-1] == '\n';
}

static void put_entry(ExistingExtensions &existing, const char *text, size_t length, uint32_t hash);

// The usual header, "[", digits, "]" and LF, at the start of a line outside
// every comment: the inventory line, its entry and the reader's name at
// once, the reader's view brought past the "]" as section_byte would bring
// it (the bytes before the '[' then count for nothing). False, with nothing
// changed, for any other line.
static bool take_common_header(HeaderScan &scan, const char *at, const char *end, const char *&after)
{
    const char *q = at + 1, *limit = end - q > (long)FIELD_LENGTH ? q + FIELD_LENGTH + 1 : end;
    while (q < limit && is_digit(*q))
        q++;
    size_t length = (size_t)(q - at - 1);
    if (length == 0 || length > FIELD_LENGTH || end - q < 2 || *q != ']' || q[1] != '\n')
        return false;
    Writer &inventory = *scan.inventory;
    if (inventory.length + length + 1 <= sizeof inventory.buffer) {
        memcpy(inventory.buffer + inventory.length, at + 1, length);
        inventory.buffer[inventory.length + length] = '\n';
        inventory.length += length + 1;
    } else {
        writer_put(inventory, at + 1, length);
        writer_put(inventory, "\n", 1);
    }
    ExistingExtensions &existing = *scan.existing;
    uint32_t hash = span_hash(at + 1, length);
    put_entry(existing, at + 1, length, hash);
    if (!add_name_hashed(existing.sections, at + 1, length, hash))
        existing.sections_overflow = true;
    SectionScan &sections = scan.sections;
    sections.state = OTHER;
    sections.comments.since = 2;
    sections.comments.last[0] = q[-1];
    sections.comments.last[1] = ']';
    after = q + 1;
    return true;
}

// One pass over a piece for both: every '[' that begins a line goes to the
// inventory's test; the reader's view is brought past the bytes between
// the stops, and takes the bytes of a header or a comment one by one. A
// comment to the end of a line skips to its line end.
static void scan_piece(HeaderScan &scan, const char *data, const char *end)
{
    SectionScan &sections = scan.sections;
    ExistingExtensions &existing = *scan.existing;
    Search search = {end, nullptr};
    const char *p = data;
    while (p < end) {
        if (sections.comments.line_comment) {
            const char *lf = (const char *)memchr(p, '\n', (size_t)(end - p));
            if (lf == nullptr)
                return;
            p = lf;
        } else if (!byte_by_byte(sections)) {
            const char *next, *after = nullptr;
            for (const char *from = p;; from = next + 1) {
                next = next_stop(scan, search, from);
                if (next == end || *next == ';')
                    break;
                if (begins_raw_line(scan, data, next)) {
                    if (sections.comments.depth == 0 && take_common_header(scan, next, end, after))
                        break;
                    inventory_bracket(scan, next, end);
                }
                if (may_name_a_number(sections, p, next, end))
                    break;
            }
            if (after != nullptr) {
                p = after;
                continue;
            }
            pass_plain_bytes(sections, p, next);
            p = next;
            if (p == end)
                break;
            if (*p == ';' && nul_before_on_line(data, p))
                sections.comments.line_comment = true;
        } else if (*p == '[' && begins_raw_line(scan, data, p)) {
            inventory_bracket(scan, p, end);
        }
        section_byte(sections, existing, *p++);
    }
    // The next piece may go on with this line.
    if (nul_before_on_line(data, end))
        sections.comments.line_comment = true;
}

static void end_section_scan(SectionScan &scan, ExistingExtensions &existing)
{
    end_comment_scan(scan.comments);
    take_visible_dashes(scan, existing);
    end_section_line(scan, existing);
    existing.ends_in_comment = scan.comments.depth > 0;
}

void clear_existing(ExistingExtensions &existing)
{
    existing.count = 0;
    clear_names(existing.sections);
    existing.sections_overflow = false;
    existing.ends_in_comment = false;
}

void start_header_scan(HeaderScan &scan, Writer &inventory, ExistingExtensions &existing)
{
    scan.inventory = &inventory;
    scan.existing = &existing;
    scan.line_start = true;
    scan.bracket_pending = false;
    scan.in_header = false;
    scan.closing_removed = false;
    scan.piece_length = 0;
    scan.dense = 0;
    scan.bracket_after_piece = false;
    clear_existing(existing);
    start_section_scan(scan.sections);
}

// Bytes of a kept line as the inventory file holds them, an LF only as the
// last of them and only when `ends_line`: written out, and cut into the
// inventory file's reads while entries are still taken.
__attribute__((noinline)) static void emit(HeaderScan &scan, const char *data, size_t length, bool ends_line)
{
    writer_put(*scan.inventory, data, length);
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

// The next entry: `length` bytes, at most FIELD_LENGTH, whose text up to
// any NUL has the span_hash `hash`.
static void put_entry(ExistingExtensions &existing, const char *text, size_t length, uint32_t hash)
{
    if (existing.count >= MAX_EXTENSIONS)
        return;
    if (existing.count == 0)
        clear_index(existing.index);
    char *entry = existing.entry[existing.count];
    memcpy(entry, text, length);
    entry[length] = '\0';
    index_text_hashed(existing.index, existing.entry, existing.count++, hash);
}

// Takes a kept line's bytes from `data` up to and including its LF, its
// first ']' taken out. Header lines are short, so they are looked at byte
// by byte.
static void keep_line(HeaderScan &scan, const char *data, const char *end)
{
    const char *lf = data, *closing = nullptr;
    for (; lf < end && *lf != '\n'; lf++)
        if (*lf == ']' && closing == nullptr && !scan.closing_removed)
            closing = lf;
    bool ended = lf < end;
    const char *stop = ended ? lf + 1 : end;
    scan.in_header = !ended;
    if (closing == nullptr) {
        emit(scan, data, (size_t)(stop - data), ended);
        return;
    }
    scan.closing_removed = true;
    emit(scan, data, (size_t)(closing - data), false);
    emit(scan, closing + 1, (size_t)(stop - closing - 1), ended);
}

static void begin_header(HeaderScan &scan)
{
    scan.in_header = true;
    scan.closing_removed = false;
}

// A '[' that begins a line: the line goes to the inventory when a digit
// follows, which the next piece may tell.
__attribute__((noinline)) static void inventory_bracket(HeaderScan &scan, const char *at, const char *end)
{
    if (at + 1 == end) {
        scan.bracket_pending = true;
    } else if (is_digit(at[1])) {
        begin_header(scan);
        keep_line(scan, at + 1, end);
    }
}

void scan_header_bytes(HeaderScan &scan, const char *data, size_t length)
{
    if (length == 0)
        return;
    const char *end = data + length;
    if (scan.bracket_pending) {
        scan.bracket_pending = false;
        if (is_digit(*data))
            begin_header(scan);
    }
    if (scan.in_header)
        keep_line(scan, data, end);
    scan_piece(scan, data, end);
    scan.line_start = end[-1] == '\n';
}

void end_header_scan(HeaderScan &scan)
{
    end_section_scan(scan.sections, *scan.existing);
    if (scan.in_header)
        emit(scan, "\n", 1, true);
    scan.in_header = false;
    scan.bracket_pending = false;
}
