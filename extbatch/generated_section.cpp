// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "generated_section.h"

#include <string.h>

#include "extension_record.h"
#include "section_text.h"
#include "template_settings.h"

void start_generated_section(GeneratedSection &section, ExtensionRecord &record,
                             const TemplateSettings &templates, char *text)
{
    section.record = &record;
    section.templates = &templates;
    section.text = text;
    section.length = 0;
}

// Builds the section and finds its places by walking its lines in the
// table's order: a template line is copied whole, every other line is its
// key, its value (no LF in any) and an LF.
static size_t build(GeneratedSection &section, const char *number, size_t length)
{
    ExtensionRecord &record = *section.record;
    set_field(record, field::CID_NUMBER, number, length);
    set_field(record, field::MAILBOX, number, length);
    const char *text = section.text;
    section.length = build_section(record, SectionLayout::GENERATED, *section.templates, section.text);
    section.number_length = length;
    int place = 0;
    size_t at = 3;  // after "\n\n["
    section.number_at[place++] = at;
    at += length + 2;
    for (const Setting &line : SETTINGS) {
        if (line.generated == Generated::TEMPLATE) {
            at += strlen(section.templates->line[line.template_key]);
            continue;
        }
        if (line.generated == Generated::NOTHING)
            continue;
        at += line.key_length;
        if (holds_number(line))
            section.number_at[place++] = at;
        else if (line.field == field::SECRET)
            section.secret_at = at;
        at = (size_t)((const char *)memchr(text + at, '\n', section.length - at) - text) + 1;
    }
    section.secret_length = strlen(record.field[field::SECRET]);
    return section.length;
}

size_t put_generated_number(GeneratedSection &section, const char *number, size_t length)
{
    if (section.length == 0 || length != section.number_length)
        return build(section, number, length);
    for (size_t at : section.number_at)
        memcpy(section.text + at, number, length);
    return section.length;
}

void put_generated_secret(GeneratedSection &section)
{
    memcpy(section.text + section.secret_at, section.record->field[field::SECRET], section.secret_length);
}
