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
static void add_imported_line(Text &text, const Setting &line, ExtensionRecord &record, bool has_deny)
{
    char *field = record.field[line.field];
    const char *value = field;
    switch (line.rule) {
    case ImportRule::AS_IS:
        break;
    case ImportRule::DEFAULT_YES:
        default_if_empty(field, "yes");
        break;
    case ImportRule::DEFAULT_NO:
        default_if_empty(field, "no");
        break;
    case ImportRule::LIST:
        replace_semicolons(field);
        break;
    case ImportRule::GROUP:
        replace_semicolons(field);
        if (field[0] == '\0')
            value = "1";
        break;
    case ImportRule::ONLY_WITH_DENY:
        if (!has_deny)
            return;
        break;
    }
    add_setting(text, line.key, line.key_length, value);
}

static void add_generated_line(Text &text, const Setting &line, const ExtensionRecord &record,
                               const TemplateSettings &templates)
{
    const char *value;
    switch (line.generated) {
    case Generated::FIELD:
        value = record.field[line.field];
        break;
    case Generated::NUMBER:
        value = record.field[field::CID_NUMBER];
        break;
    case Generated::TEMPLATE:
        add(text, templates.line[line.template_key]);
        return;
    case Generated::YES:
        value = "yes";
        break;
    case Generated::ONE:
        value = "1";
        break;
    case Generated::EMPTY:
        value = "";
        break;
    case Generated::NOTHING:
    default:
        return;
    }
    add_setting(text, line.key, line.key_length, value);
}

static void add_lines(Text &text, ExtensionRecord &record, SectionLayout layout,
                      const TemplateSettings &templates, const bool *named)
{
    bool has_deny = record.field[field::DENY][0] != '\0';
    for (const Setting &line : SETTINGS) {
        if (layout == SectionLayout::IMPORTED && (named == nullptr || named[line.field]))
            add_imported_line(text, line, record, has_deny);
        else
            add_generated_line(text, line, record, templates);
    }
}

size_t build_section(ExtensionRecord &record, SectionLayout layout,
                     const TemplateSettings &templates, char *out, const bool *named)
{
    Text text = {out, 0};
    add(text, "\n\n[");
    add(text, record.field[field::CID_NUMBER]);
    add(text, "]\n");
    add_lines(text, record, layout, templates, named);
    out[text.length] = '\0';
    return text.length;
}
