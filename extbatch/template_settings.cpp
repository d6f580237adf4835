// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "template_settings.h"

#include <stdint.h>
#include <string.h>

#include "value_bytes.h"

const char *const *const TEMPLATE_KEYS = SETTING_OF.template_text;

static bool continues_key(char c)
{
    c = lower_case(c);
    return (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '_';
}

static bool starts_with_key(const char *line, const char *key)
{
    while (is_blank(*line))
        line++;
    for (; *key != '\0'; line++, key++)
        if (lower_case(*line) != *key)
            return false;
    return !continues_key(*line);
}

size_t capture_template_line(const char *piece, size_t length, char out[FIELD_SIZE])
{
    // A NUL byte ends the text a C string can carry; the line still gets its LF.
    const char *nul = (const char *)memchr(piece, '\0', length);
    if (nul != nullptr)
        length = (size_t)(nul - piece);
    if (length > TEMPLATE_READ_LENGTH)
        length = TEMPLATE_READ_LENGTH;
    memcpy(out, piece, length);
    bool ends_in_crlf = length >= 2 && out[length - 2] == '\r';
    // A full read that ends in CR has cut a CR LF: the CR becomes the LF.
    bool cut_crlf = length == TEMPLATE_READ_LENGTH && out[length - 1] == '\r';
    if (ends_in_crlf)
        length--;
    else if (!cut_crlf && (length == 0 || out[length - 1] != '\n'))
        length++;
    out[length - 1] = '\n';
    out[length] = '\0';
    return length;
}

// The keys by their first character (all below 128), one bit a key: no two
// keys start the same line, so the order they are tried in does not matter.
struct KeysByFirst {
    uint32_t keys[128];
};
static_assert(TEMPLATE_KEY_COUNT <= 32, "a key is one bit of a word");

static constexpr KeysByFirst keys_by_first()
{
    KeysByFirst table = {};
    for (int key = 0; key < TEMPLATE_KEY_COUNT; key++)
        table.keys[(unsigned char)SETTING_OF.template_text[key][0] % 128] |= (uint32_t)1 << key;
    return table;
}
static constexpr KeysByFirst KEYS_BY_FIRST = keys_by_first();

int template_key_of(const char *line)
{
    while (is_blank(*line))
        line++;
    unsigned char first = (unsigned char)lower_case(*line);
    if (first >= 128)
        return -1;
    for (uint32_t keys = KEYS_BY_FIRST.keys[first]; keys != 0; keys &= keys - 1) {
        int key = __builtin_ctz(keys);
        if (starts_with_key(line, TEMPLATE_KEYS[key]))
            return key;
    }
    return -1;
}

// Reads the piece's comments. A piece read outside every block comment is
// captured whole; one that a '--;' brings back to depth 0 from within one,
// from after that '--;' (blanks skipped); neither when it ends at another
// depth, or holds a '--;' that closes nothing.
static long captured_from(UsersReading &comments, const char *piece, size_t length)
{
    int start = depth_if_line_ended(comments);
    // A whole line with no ';' begun outside every block and no ';'
    // waiting changes nothing but the line count.
    if (start == 0 && !(comments.in_line && comments.semicolon) && length > 0 && piece[length - 1] == '\n' &&
        memchr(piece, ';', length) == nullptr) {
        char text[4];
        comment_byte(comments, '\n', text);
        return 0;
    }
    long from = start == 0 ? 0 : -1, semicolon = -1;
    bool stray = start < 0;
    for (size_t i = 0; i < length; i++) {
        char text[4];
        int before = comments.depth;
        comment_byte(comments, piece[i], text);
        if (comments.depth < 0)
            stray = true;
        else if (comments.depth == 0 && before > 0 && from < 0)
            from = semicolon + 1;
        if (piece[i] == ';')
            semicolon = (long)i;
    }
    int end = depth_if_line_ended(comments);
    if (stray || end != 0 || from < 0)
        return -1;
    if (start != 0)
        while ((size_t)from < length && is_blank(piece[from]))
            from++;
    return from;
}

void add_template_line(TemplateSettings &templates, const char *piece, size_t length)
{
    long from = captured_from(templates.comments, piece, length);
    if (from < 0)
        return;
    char line[FIELD_SIZE];
    capture_template_line(piece + from, length - (size_t)from, line);
    int key = template_key_of(line);
    if (key >= 0)
        memcpy(templates.line[key], line, strlen(line) + 1);
}
