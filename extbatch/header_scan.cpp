// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "header_scan.h"

#include <string.h>

#include "streams.h"

static void store_inventory_entry(ExistingExtensions &existing, const char *piece, size_t length)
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
static void section_text_byte(SectionScan &scan, ExistingExtensions &existing, char c)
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

static void take_visible_dashes(SectionScan &scan, ExistingExtensions &existing)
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
static bool nul_before_on_line(const char *data, const char *at)
{
    const char *lf = (const char *)memrchr(data, '\n', (size_t)(at - data));
    const char *from = lf != nullptr ? lf + 1 : data;
    return memchr(from, '\0', (size_t)(at - from)) != nullptr;
}

// Whether the '[' at `at`, after the plain bytes from `p`, may begin a
// header with a number: outside block comments, only blanks before it on
// its line, a digit after it (or the piece ends there). Any other '[' is a
// plain byte.
static bool may_name_a_number(const SectionScan &scan, const char *p, const char *at, const char *end)
{
    if (scan.comments.depth > 0)
        return false;
    if (at + 1 < end && (at[1] < '0' || at[1] > '9'))
        return false;
    const char *q = at;
    while (q > p && (q[-1] == ' ' || q[-1] == '\t'))
        q--;
    return q > p ? q[-1] == '\n' : scan.state == LEADING;
}

static const char *next_of(const char *p, const char *end, char c, const char *&cached)
{
    if (cached == nullptr || cached < p) {
        cached = (const char *)memchr(p, c, (size_t)(end - p));
        if (cached == nullptr)
            cached = end;
    }
    return cached;
}

// Users files are long and their headers and comments few, so the bytes
// between one '[' or ';' and the next are passed at once. A comment to the
// end of a line skips to its line end.
static void scan_section_bytes(SectionScan &scan, ExistingExtensions &existing, const char *data,
                               size_t length)
{
    const char *p = data, *end = data + length;
    const char *bracket = nullptr, *semicolon = nullptr;
    while (p < end) {
        if (scan.comments.line_comment) {
            const char *lf = (const char *)memchr(p, '\n', (size_t)(end - p));
            if (lf == nullptr)
                return;
            p = lf;
        } else if (!byte_by_byte(scan)) {
            const char *next;
            for (const char *search = p;; search = next + 1) {
                const char *b = next_of(search, end, '[', bracket), *s = next_of(search, end, ';', semicolon);
                next = s < b ? s : b;
                if (next == end || *next == ';' || may_name_a_number(scan, p, next, end))
                    break;
            }
            pass_plain_bytes(scan, p, next);
            p = next;
            if (p == end)
                break;
            if (*p == ';' && nul_before_on_line(data, p))
                scan.comments.line_comment = true;
        }
        section_byte(scan, existing, *p++);
    }
    // The next piece may go on with this line.
    if (nul_before_on_line(data, end))
        scan.comments.line_comment = true;
}

static void end_section_scan(SectionScan &scan, ExistingExtensions &existing)
{
    end_comment_scan(scan.comments);
    take_visible_dashes(scan, existing);
    end_section_line(scan, existing);
    existing.ends_in_comment = scan.comments.depth > 0;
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
    existing.count = 0;
    clear_names(existing.sections);
    existing.sections_overflow = false;
    existing.ends_in_comment = false;
    start_section_scan(scan.sections);
}

// Bytes of a kept line as the inventory file holds them: written out, and
// cut into the inventory file's reads while entries are still taken.
static void emit(HeaderScan &scan, const char *data, size_t length)
{
    writer_put(*scan.inventory, data, length);
    while (length > 0 && scan.existing->count < MAX_EXTENSIONS) {
        size_t take = INVENTORY_READ_LENGTH - scan.piece_length;
        take = length < take ? length : take;
        const char *lf = (const char *)memchr(data, '\n', take);
        if (lf != nullptr)
            take = (size_t)(lf - data) + 1;
        memcpy(scan.piece + scan.piece_length, data, take);
        scan.piece_length += take;
        data += take;
        length -= take;
        if (lf != nullptr || scan.piece_length == INVENTORY_READ_LENGTH) {
            store_inventory_entry(*scan.existing, scan.piece, scan.piece_length);
            scan.piece_length = 0;
        }
    }
}

// Takes a kept line's bytes up to and including its LF, its first ']'
// taken out; returns how many it used.
static size_t keep_line(HeaderScan &scan, const char *data, size_t length)
{
    const char *lf = (const char *)memchr(data, '\n', length);
    size_t used = lf != nullptr ? (size_t)(lf - data) + 1 : length;
    const char *closing = scan.closing_removed ? nullptr : (const char *)memchr(data, ']', used);
    if (closing != nullptr) {
        scan.closing_removed = true;
        emit(scan, data, (size_t)(closing - data));
        emit(scan, closing + 1, used - (size_t)(closing - data) - 1);
    } else {
        emit(scan, data, used);
    }
    scan.in_header = lf == nullptr;
    scan.line_start = lf != nullptr;
    return used;
}

static void begin_header(HeaderScan &scan)
{
    scan.in_header = true;
    scan.closing_removed = false;
}

// Header lines are rare among the users file's lines, so the scan looks
// only at each '[' and at the lines it begins.
void scan_header_bytes(HeaderScan &scan, const char *data, size_t length)
{
    scan_section_bytes(scan.sections, *scan.existing, data, length);
    const char *p = data, *end = data + length;
    if (p < end && scan.bracket_pending) {
        scan.bracket_pending = false;
        if (*p >= '0' && *p <= '9')
            begin_header(scan);
    }
    while (p < end) {
        if (scan.in_header) {
            p += keep_line(scan, p, (size_t)(end - p));
            continue;
        }
        const char *bracket = (const char *)memchr(p, '[', (size_t)(end - p));
        if (bracket == nullptr) {
            scan.line_start = end[-1] == '\n';
            return;
        }
        bool begins_line = bracket == p ? scan.line_start : bracket[-1] == '\n';
        scan.line_start = false;
        p = bracket + 1;
        if (!begins_line)
            continue;
        if (p == end)
            scan.bracket_pending = true;
        else if (*p >= '0' && *p <= '9')
            begin_header(scan);
    }
}

void end_header_scan(HeaderScan &scan)
{
    end_section_scan(scan.sections, *scan.existing);
    if (scan.in_header)
        emit(scan, "\n", 1);
    scan.in_header = false;
    scan.bracket_pending = false;
}
