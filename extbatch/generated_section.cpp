// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "generated_section.h"

#include <string.h>

#include "template_settings.h"

// The longest generated section, with every value and template line as
// long as a field allows, fits the buffer: no copy below needs a bound.
constexpr size_t longest_generated_section()
{
    size_t length = 3 + FIELD_LENGTH + 2;
    for (const Setting &setting : SETTINGS) {
        if (setting.generated == Generated::TEMPLATE)
            length += FIELD_LENGTH;
        else if (setting.generated != Generated::NOTHING)
            length += setting.key_length + FIELD_LENGTH + 1;
    }
    return length;
}
static_assert(longest_generated_section() < SECTION_SIZE, "a generated section fits its buffer");

void start_generated_section(GeneratedSection &section, const TemplateSettings &templates,
                             const char *dial_rule, const char *secret, char *text)
{
    section.templates = &templates;
    section.dial_rule = dial_rule;
    section.secret = secret;
    section.text = text;
    section.length = 0;
    section.number_length = 0;
}

static char *add(char *at, const char *part, size_t length)
{
    memcpy(at, part, length);
    return at + length;
}

static size_t assemble(GeneratedSection &section, const char *number, size_t length)
{
    char *text = section.text;
    char *at = add(text, "\n\n[", 3);
    int place = 0;
    section.number_at[place++] = (size_t)(at - text);
    at = add(at, number, length);
    at = add(at, "]\n", 2);
    for (const Setting &line : SETTINGS) {
        enum { FIXED, NUMBER, SECRET } source = FIXED;
        const char *value = "";
        switch (line.generated) {
        case Generated::TEMPLATE: {
            const char *template_line = section.templates->line[line.template_key];
            at = add(at, template_line, strlen(template_line));
            continue;
        }
        case Generated::NOTHING:
            continue;
        case Generated::YES:
            value = "yes";
            break;
        case Generated::ONE:
            value = "1";
            break;
        case Generated::EMPTY:
            break;
        case Generated::NUMBER:
            source = NUMBER;
            break;
        case Generated::FIELD:
            // The range's record holds only these three fields.
            if (line.field == field::CID_NUMBER) {
                source = NUMBER;
            } else if (line.field == field::DIAL_RULE) {
                value = section.dial_rule;
            } else if (line.field == field::SECRET) {
                source = SECRET;
                value = section.secret;
            }
            break;
        }
        at = add(at, line.key, line.key_length);
        size_t value_length = length;
        if (source == NUMBER) {
            section.number_at[place++] = (size_t)(at - text);
            value = number;
        } else {
            value_length = strlen(value);
            if (source == SECRET) {
                section.secret_at = (size_t)(at - text);
                section.secret_length = value_length;
            }
        }
        at = add(at, value, value_length);
        *at++ = '\n';
    }
    *at = '\0';
    section.number_length = length;
    section.length = (size_t)(at - text);
    return section.length;
}

size_t put_generated_number(GeneratedSection &section, const char *number, size_t length)
{
    if (section.length == 0 || length != section.number_length)
        return assemble(section, number, length);
    for (size_t at : section.number_at)
        memcpy(section.text + at, number, length);
    return section.length;
}

void put_generated_secret(GeneratedSection &section, const char *secret)
{
    memcpy(section.text + section.secret_at, secret, section.secret_length);
}
