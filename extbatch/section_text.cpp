// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "section_text.h"

#include <string.h>

#include "extension_record.h"
#include "settings.h"
#include "template_settings.h"

constexpr size_t longest_key()
{
    size_t longest = 0;
    for (const Setting &setting : SETTINGS)
        longest = setting.key_length > longest ? setting.key_length : longest;
    return longest;
}
// Every value the section takes is at most FIELD_LENGTH bytes and every
// template line shorter than a setting's line, so the longest section fits,
// with room for a key copied whole past its end.
static_assert(3 + FIELD_LENGTH + 2 + FIELD_COUNT * (longest_key() + FIELD_LENGTH + 1) + 16 < SECTION_SIZE,
              "a section fits its buffer");

static char *put(char *out, const char *data, size_t length)
{
    memcpy(out, data, length);
    return out + length;
}

// Copies a value without a call when it is short: one of at most 16 bytes
// as 16 (its field, or the import line it lies in, has the bytes past its
// end), one of up to 32 as its first 16 and its last 16.
static char *put_value(char *out, Span value)
{
    size_t length = value.length < FIELD_LENGTH ? value.length : FIELD_LENGTH;
    if (length <= 16) {
        memcpy(out, value.data, 16);
    } else if (length <= 32) {
        memcpy(out, value.data, 16);
        memcpy(out + length - 16, value.data + length - 16, 16);
    } else {
        memcpy(out, value.data, length);
    }
    return out + length;
}

// A field's text is at most FIELD_LENGTH bytes.
static Span field_text(const char *field)
{
    return {field, strnlen(field, FIELD_LENGTH)};
}

static char *put_setting(char *out, const Setting &line, Span value)
{
    out = put(out, line.key, line.key_length);
    out = put(out, value.data, value.length);
    *out = '\n';
    return out + 1;
}

// An imported setting's line start, padded to be copied whole, its field
// and its rule, in the users file's order.
constexpr size_t KEY_SIZE = 16;
struct ImportedLine {
    char key[KEY_SIZE];
    unsigned char key_length, field;
    ImportRule rule;
};
struct ImportedLines {
    ImportedLine line[FIELD_COUNT];
    bool all[FIELD_COUNT], none[FIELD_COUNT];  // named tables: every field, none
};
constexpr ImportedLines imported_lines()
{
    ImportedLines lines{};
    for (int i = 0; i < FIELD_COUNT; i++) {
        for (size_t k = 0; k < SETTINGS[i].key_length; k++)
            lines.line[i].key[k] = SETTINGS[i].key[k];
        lines.line[i].key_length = (unsigned char)SETTINGS[i].key_length;
        lines.line[i].field = (unsigned char)SETTINGS[i].field;
        lines.line[i].rule = SETTINGS[i].rule;
        lines.all[i] = true;
    }
    return lines;
}
static constexpr ImportedLines IMPORTED = imported_lines();
static_assert(longest_key() <= KEY_SIZE, "every key is copied whole");

// An empty value gets the rule's default, stored into its field.
template <size_t N>
static void default_if_empty(ExtensionRecord &record, int index, const char (&default_value)[N])
{
    if (record.value[index].length == 0) {
        memcpy(record.field[index], default_value, N);
        record.value[index] = {record.field[index], N - 1};
    }
}

// A ';' in an import field stands for the ',' that separates list items:
// the list is stored so into its field.
static void replace_semicolons(ExtensionRecord &record, int index)
{
    Span value = record.value[index];
    char *field = record.field[index];
    size_t length = value.length < FIELD_LENGTH ? value.length : FIELD_LENGTH;
    memmove(field, value.data, length);  // the value may lie in its field already
    field[length] = '\0';
    for (size_t k = 0; k < length; k++)
        if (field[k] == ';')
            field[k] = ',';
    record.value[index] = {field, length};
}

static const char ONE[16] = "1";

// Applies a setting's rule other than AS_IS to the record's own value;
// false when the setting has no line.
static bool apply_rule(const ImportedLine &line, ExtensionRecord &record, bool has_deny, Span &value)
{
    switch (line.rule) {
    case ImportRule::DEFAULT_YES:
        default_if_empty(record, line.field, "yes");
        break;
    case ImportRule::DEFAULT_NO:
        default_if_empty(record, line.field, "no");
        break;
    case ImportRule::LIST:
        replace_semicolons(record, line.field);
        break;
    case ImportRule::GROUP:
        replace_semicolons(record, line.field);
        if (record.value[line.field].length == 0) {
            value = {ONE, 1};
            return true;
        }
        break;
    case ImportRule::ONLY_WITH_DENY:
        if (!has_deny)
            return false;
        break;
    case ImportRule::AS_IS:
        break;
    }
    value = record.value[line.field];
    return true;
}

static char *add_generated_line(char *out, const Setting &line, const ExtensionRecord &record,
                                const TemplateSettings &templates)
{
    switch (line.generated) {
    case Generated::FIELD:
        return put_setting(out, line, field_text(record.field[line.field]));
    case Generated::NUMBER:
        return put_setting(out, line, field_text(record.field[field::CID_NUMBER]));
    case Generated::TEMPLATE: {
        Span text = field_text(templates.line[line.template_key]);
        return put(out, text.data, text.length);
    }
    case Generated::YES:
        return put_setting(out, line, {"yes", 3});
    case Generated::ONE:
        return put_setting(out, line, {"1", 1});
    case Generated::EMPTY:
        return put_setting(out, line, {"", 0});
    case Generated::NOTHING:
    default:
        return out;
    }
}

size_t build_section(ExtensionRecord &record, SectionLayout layout,
                     const TemplateSettings &templates, char *out, const bool *named)
{
    const bool imported = layout == SectionLayout::IMPORTED;
    Span number = imported ? record.value[field::CID_NUMBER] : field_text(record.field[field::CID_NUMBER]);
    memcpy(out, "\n\n[", 3);
    char *at = out + 3;
    at = put(at, number.data, number.length < FIELD_LENGTH ? number.length : FIELD_LENGTH);
    memcpy(at, "]\n", 2);
    at += 2;
    const bool has_deny = record.value[field::DENY].length != 0;
    const bool *imports = !imported ? IMPORTED.none : named != nullptr ? named : IMPORTED.all;
    for (int i = 0; i < FIELD_COUNT; i++) {
        const ImportedLine &line = IMPORTED.line[i];
        if (!imports[line.field]) {
            at = add_generated_line(at, SETTINGS[i], record, templates);
            continue;
        }
        // Each setting's rule is applied to the record's own value, which
        // then goes into the section.
        Span value = record.value[line.field];
        if (line.rule != ImportRule::AS_IS && !apply_rule(line, record, has_deny, value))
            continue;
        memcpy(at, line.key, KEY_SIZE);
        at = put_value(at + line.key_length, value);
        *at++ = '\n';
    }
    *at = '\0';
    return (size_t)(at - out);
}
