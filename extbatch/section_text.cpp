// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "section_text.h"

#include <string.h>

#include "settings.h"
#include "template_settings.h"

struct Text {
    char *data;
    size_t length;
};

// SECTION_SIZE holds the longest section; the bound only guards the buffer.
static size_t room(const Text &text, size_t length)
{
    size_t left = SECTION_SIZE - 1 - text.length;
    return length < left ? length : left;
}

static void add(Text &text, const char *part, size_t length)
{
    length = room(text, length);
    memcpy(text.data + text.length, part, length);
    text.length += length;
}

static void add(Text &text, const char *part)
{
    add(text, part, strlen(part));
}

static void add_setting(Text &text, const char *key, size_t key_length, const char *value)
{
    add(text, key, key_length);
    add(text, value);
    add(text, "\n", 1);
}

static void default_if_empty(char *value, const char *default_value)
{
    if (value[0] == '\0')
        strcpy(value, default_value);
}

// A ';' in an import field stands for the ',' that separates list items.
static void replace_semicolons(char *text)
{
    for (; *text != '\0'; text++)
        if (*text == ';')
            *text = ',';
}

// Each setting's rule is applied to the record's own field, which then
// goes into the section.
static void add_imported_lines(Text &text, ExtensionRecord &record)
{
    bool has_deny = record.field[field::DENY][0] != '\0';
    for (const Setting &line : SETTINGS) {
        char *value = record.field[line.field];
        switch (line.rule) {
        case ImportRule::AS_IS:
            break;
        case ImportRule::DEFAULT_YES:
            default_if_empty(value, "yes");
            break;
        case ImportRule::DEFAULT_NO:
            default_if_empty(value, "no");
            break;
        case ImportRule::LIST:
            replace_semicolons(value);
            break;
        case ImportRule::GROUP:
            replace_semicolons(value);
            if (value[0] == '\0') {
                add_setting(text, line.key, line.key_length, "1");
                continue;
            }
            break;
        case ImportRule::ONLY_WITH_DENY:
            if (!has_deny)
                continue;
            break;
        }
        add_setting(text, line.key, line.key_length, value);
    }
}

static void add_generated_lines(Text &text, const ExtensionRecord &record,
                                const TemplateSettings &templates)
{
    for (const Setting &line : SETTINGS) {
        switch (line.generated) {
        case Generated::FIELD:
            add_setting(text, line.key, line.key_length, record.field[line.field]);
            break;
        case Generated::NUMBER:
            add_setting(text, line.key, line.key_length, record.field[field::CID_NUMBER]);
            break;
        case Generated::TEMPLATE:
            add(text, templates.line[line.template_key]);
            break;
        case Generated::YES:
            add_setting(text, line.key, line.key_length, "yes");
            break;
        case Generated::ONE:
            add_setting(text, line.key, line.key_length, "1");
            break;
        case Generated::EMPTY:
            add_setting(text, line.key, line.key_length, "");
            break;
        case Generated::NOTHING:
            break;
        }
    }
}

size_t build_section(ExtensionRecord &record, SectionLayout layout,
                     const TemplateSettings &templates, char *out)
{
    Text text = {out, 0};
    add(text, "\n\n[");
    add(text, record.field[field::CID_NUMBER]);
    add(text, "]\n");
    if (layout == SectionLayout::IMPORTED)
        add_imported_lines(text, record);
    else
        add_generated_lines(text, record, templates);
    out[text.length] = '\0';
    return text.length;
}
