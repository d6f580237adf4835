// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "users_reading.h"

#include <stdio.h>
#include <string.h>

#include "config_comments.h"

// Turns the bytes of a users file into calls on the section store, line by line. read_users_bytes
// passes each byte through the comment scan, gathers what is visible in one reused UsersLine, and
// hands the line to read_line at each LF and once more at the end. read_line sends headers to
// store_section and settings to store_setting, so a setting goes to the section the last accepted
// header chose. The first refused line stops the reading, with its number in the reason; what was
// stored before it stays in the store.
static bool is_blank(char c)
{
    return (unsigned char)c < 33;
}

// Returns a view into the same bytes, nothing copied. Any byte below 33 counts as blank, so the CR
// of a CRLF line end goes too.
static Span trimmed(const char *data, size_t length)
{
    while (length > 0 && is_blank(*data)) {
        data++;
        length--;
    }
    while (length > 0 && is_blank(data[length - 1]))
        length--;
    return {data, length};
}

static void keep(UsersLine &line, char c)
{
    // A ';' after a backslash takes the backslash's place, so "a\;b" is kept as "a;b", three
    // bytes.
    if (c == ';' && line.length > 0 && line.text[line.length - 1] == '\\') {
        line.text[line.length - 1] = ';';
        return;
    }
    if (line.length < sizeof line.text)
        line.text[line.length++] = c;
    else
        line.cut = true;
}

// Returns false in every case, so that a caller can refuse a line and return in one statement.
static bool refuse(char *reason, size_t capacity, int line, const char *why)
{
    snprintf(reason, capacity, "line %d %s", line, why);
    return false;
}

// A header's options, comma-separated: "!" a template, "+" additions to
// the section read before, any other the name of a section to inherit.
static bool read_header(Span text, SectionStore &store, int number, char *reason, size_t capacity)
{
    const char *close = (const char *)memchr(text.data, ']', text.length);
    if (close == nullptr)
        return refuse(reason, capacity, number, "has a '[' without its ']'");
    // For "[101](!,base)" the name is "101" and the rest "(!,base)", which makes a template with
    // the one parent "base".
    Span name = {text.data + 1, (size_t)(close - text.data - 1)};
    Span rest = {close + 1, text.length - (size_t)(close + 1 - text.data)};
    Span parents[64] = {};
    size_t parent_count = 0;
    bool is_template = false, adds = false;
    if (rest.length > 0 && rest.data[0] == '(') {
        const char *end = (const char *)memchr(rest.data, ')', rest.length);
        if (end == nullptr)
            return refuse(reason, capacity, number, "has a '(' without its ')'");
        // The last option ends at the ')', which puts `at` one past `end` and stops the loop. "()"
        // gives one empty option, which is passed over.
        for (const char *at = rest.data + 1; at <= end;) {
            const char *comma = (const char *)memchr(at, ',', (size_t)(end - at));
            const char *option_end = comma != nullptr ? comma : end;
            Span option = {at, (size_t)(option_end - at)};
            if (option.length == 1 && option.data[0] == '!')
                is_template = true;
            else if (option.length == 1 && option.data[0] == '+')
                adds = true;
            else if (option.length > 0 && parent_count < sizeof parents / sizeof parents[0])
                parents[parent_count++] = option;
            at = option_end + 1;
        }
    }
    size_t missing = 0;
    switch (store_section(store, name, is_template, adds, parents, parent_count, &missing)) {
    case AddResult::ADDED:
        return true;
    case AddResult::NO_SUCH_SECTION:
        return refuse(reason, capacity, number,
                      adds ? "adds to a section not read before it" : "takes settings from a section not read before it");
    case AddResult::OUT_OF_MEMORY:
    default:
        return refuse(reason, capacity, number, "cannot be held in memory");
    }
}

static bool read_line(const UsersLine &line, SectionStore &store, int number, char *reason, size_t capacity)
{
    Span text = trimmed(line.text, line.length);
    // Tested before the cut flag, so an overlong directive is passed over, not refused.
    if (text.length == 0 || text.data[0] == '#')  // a directive
        return true;
    if (line.cut)
        return refuse(reason, capacity, number, "is too long");
    if (text.data[0] == '[')
        return read_header(text, store, number, reason, capacity);
    const char *equals = (const char *)memchr(text.data, '=', text.length);
    if (equals == nullptr)
        return true;  // the reader passes over it
    Span key = trimmed(text.data, (size_t)(equals - text.data));
    size_t value_at = (size_t)(equals + 1 - text.data);
    // Takes "=>" as well as "=": in "secret => x" the '=' is at 7, so value_at goes from 8 to 9,
    // past the '>'. Later '=' signs stay in the value.
    value_at += value_at < text.length && text.data[value_at] == '>';
    Span value = trimmed(text.data + value_at, text.length - value_at);
    // Checked here so that a false from store_setting below can only mean memory ran out.
    if (store.current < 0)
        return refuse(reason, capacity, number, "has a setting before any section");
    if (!store_setting(store, key, value))
        return refuse(reason, capacity, number, "cannot be held in memory");
    return true;
}

static void take_dashes(CommentScan &comments, UsersLine &line)
{
    // Writes out the dashes the scan reports as visible and brings its count back to zero, so none
    // is written twice.
    for (; comments.visible_dashes > 0; comments.visible_dashes--)
        keep(line, '-');
}

bool read_users_bytes(const char *data, size_t length, SectionStore &store, UsersLine &line, char *reason,
                      size_t capacity)
{
    CommentScan comments = {};
    line.length = 0;
    line.cut = false;
    int number = 1;
    // Skips a UTF-8 byte order mark. Its bytes are not blanks, so a '[' behind it would not be
    // seen as the start of a header.
    size_t at = length >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    for (; at < length; at++) {
        char c = data[at];
        bool visible = comment_byte(comments, c);
        // Comes before the current byte is handled, so the dashes land ahead of it, and before an
        // LF they still join the line it ends.
        take_dashes(comments, line);
        // An LF ends the line whether or not the scan calls it visible, so line numbers stay right
        // across comments that span lines.
        if (c == '\n') {
            if (!read_line(line, store, number, reason, capacity))
                return false;
            number++;
            line.length = 0;
            line.cut = false;
        } else if (visible) {
            keep(line, c);
        }
    }
    end_comment_scan(comments);
    take_dashes(comments, line);
    // Reads a last line that has no LF; after a final LF the line is empty and is accepted.
    return read_line(line, store, number, reason, capacity);
}
