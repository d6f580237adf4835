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

int split_import_line(const char *line, size_t length, ExtensionRecord &record, Span *trace)
{
    int i = 0;
    size_t at = 0;
    trace->data = nullptr;
    trace->length = 0;
    while (at < length && i <= FIELD_COUNT) {
        const char *rest = line + at;
        const char *comma = (const char *)memchr(rest, ',', length - at);
        if (comma == nullptr) {
            if (i < FIELD_COUNT)
                set_field(record, i, rest, length - at);
            trace->data = rest;
            trace->length = length - at;
            break;
        }
        if (i < FIELD_COUNT)
            set_field(record, i, rest, (size_t)(comma - rest));
        at += (size_t)(comma - rest) + 1;
        i++;
    }
    // A last line that ends in its 32nd comma has an empty last field.
    if (at == length && i == FIELD_COUNT - 1)
        record.field[field::PICKUPGROUP][0] = '\0';
    return i;
}

static void trim_line_end(char *field)
{
    size_t length = strlen(field);
    if (length > 0 && field[length - 1] == '\n')
        field[--length] = '\0';
    if (length > 0 && field[length - 1] == '\r')
        field[--length] = '\0';
}

static bool is_control(unsigned char c)
{
    return (c < 32 && c != '\t') || c == 127;
}

// A control byte would change what the text means once it is a C string
// (NUL) or a configuration line (CR and the rest); the line end is not one.
// Eight bytes are tested at a time for any byte below 32 or equal to 127,
// and only a word that has one (a tab, say) byte by byte.
static bool has_control_byte(const char *line, size_t length)
{
    if (length > 0 && line[length - 1] == '\n')
        length -= length > 1 && line[length - 2] == '\r' ? 2 : 1;
    const uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        memcpy(&word, line + i, 8);
        uint64_t del = word ^ (ones * 127);
        bool suspect = (((word - ones * 32) & ~word) | ((del - ones) & ~del)) & highs;
        for (size_t j = i; suspect && j < i + 8; j++)
            if (is_control((unsigned char)line[j]))
                return true;
    }
    for (; i < length; i++)
        if (is_control((unsigned char)line[i]))
            return true;
    return false;
}

// Whether a field's value goes into the section as it is. Allow and the two
// groups have their ';' made ','; deny and permit are written only with a
// deny.
static bool written_as_is(int i, const ExtensionRecord &record)
{
    if (i == field::ALLOW || i == field::CALLGROUP || i == field::PICKUPGROUP)
        return false;
    if (i == field::DENY || i == field::PERMIT)
        return record.field[field::DENY][0] != '\0';
    return true;
}

// The PBX's reader takes a ';' anywhere in a line for the start of a
// comment. The line is split already, so each ';' in it is in the field
// that the commas before it say.
static bool writes_a_semicolon(const char *line, size_t length, const ExtensionRecord &record)
{
    const char *end = line + length, *semicolon;
    int i = 0;
    for (const char *at = line; (semicolon = (const char *)memchr(at, ';', (size_t)(end - at))) != nullptr;
         at = semicolon + 1) {
        for (; at < semicolon; at++)
            i += *at == ',';
        if (written_as_is(i, record))
            return true;
    }
    return false;
}

ImportVerdict check_import_line(const char *line, size_t length, size_t full_length,
                                ExtensionRecord &record, const ExistingExtensions &existing,
                                const NumberSet &appended, Span *trace)
{
    trace->data = nullptr;
    trace->length = 0;
    if (line[0] == '#' || line[0] == ';')
        return ImportVerdict::COMMENT;
    if (full_length > IMPORT_LINE_LENGTH)
        return ImportVerdict::TOO_LONG;
    if (has_control_byte(line, length))
        return ImportVerdict::CONTROL;
    int fields = split_import_line(line, length, record, trace);
    if (fields == 0)
        return ImportVerdict::NO_COMMA;
    if (fields != FIELD_COUNT - 1)
        return ImportVerdict::FIELD_COUNT;
    const char *number = record.field[field::CID_NUMBER];
    trim_line_end(record.field[field::PICKUPGROUP]);
    if (!is_digit_text(number))
        return ImportVerdict::NOT_DIGIT;
    if (number[0] == '\0')
        return ImportVerdict::EMPTY_NUMBER;
    if (extension_exists(existing, number) || has_number(appended, number))
        return ImportVerdict::DUPLICATE;
    // A value with a blank at an end has one beside a comma or a line end.
    if (line_has_end_blank(line, length)) {
        if (password_has_end_blank(record))
            return ImportVerdict::BLANK_PASSWORD;
        trim_values(record);
    }
    if (writes_a_semicolon(line, length, record))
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
                           const ExtensionRecord &record, char *out, size_t capacity)
{
    const char *format = message_format(verdict);
    if (format == nullptr)
        return 0;
    int n = snprintf(out, capacity, format, line_number, record.field[field::CID_NUMBER]);
    if (n < 0)
        return 0;
    return (size_t)n < capacity ? (size_t)n : capacity - 1;
}
