// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "template_lines.h"

#include <stdint.h>
#include <string.h>

const char *const *const TEMPLATE_KEYS = SETTING_OF.template_text;

static char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

static bool continues_key(char c)
{
    c = ascii_lower(c);
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

static bool starts_with_key(const char *line, const char *key)
{
    while (*line == ' ' || *line == '\t')
        line++;
    for (; *key != '\0'; line++, key++)
        if (ascii_lower(*line) != *key)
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
    while (*line == ' ' || *line == '\t')
        line++;
    unsigned char first = (unsigned char)ascii_lower(*line);
    if (first >= 128)
        return -1;
    for (uint32_t keys = KEYS_BY_FIRST.keys[first]; keys != 0; keys &= keys - 1) {
        int key = __builtin_ctz(keys);
        if (starts_with_key(line, TEMPLATE_KEYS[key]))
            return key;
    }
    return -1;
}

// The block comments open where the text read so far would end, as a
// captured line ends in a section.
static int depth_if_ended(const CommentScan &comments)
{
    CommentScan ended = comments;
    end_comment_scan(ended);
    return ended.depth;
}

// Reads the piece's comments; true when it starts and ends outside every
// block comment.
static bool outside_block_comments(CommentScan &comments, const char *piece, size_t length)
{
    // A whole line with no ';' and no NUL, begun outside every block and no
    // ';' waiting, leaves only its line end behind.
    if (comments.depth == 0 && !comments.semicolon && length > 0 && piece[length - 1] == '\n' &&
        memchr(piece, ';', length) == nullptr && memchr(piece, '\0', length) == nullptr) {
        comments.line_comment = false;
        comments.since = 0;
        return true;
    }
    bool starts_outside = depth_if_ended(comments) == 0;
    for (size_t i = 0; i < length; i++)
        comment_byte(comments, piece[i]);
    return starts_outside && depth_if_ended(comments) == 0;
}

void add_template_line(TemplateSettings &templates, const char *piece, size_t length)
{
    if (!outside_block_comments(templates.comments, piece, length))
        return;
    char line[FIELD_SIZE];
    capture_template_line(piece, length, line);
    int key = template_key_of(line);
    if (key >= 0)
        memcpy(templates.line[key], line, strlen(line) + 1);
}
