// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// A range's generated sections, assembled once from the parts that do not
// depend on the number: for each further number only the number's copies
// (and a random password) change. Touches no file.
#pragma once

#include <stddef.h>

#include "extbatch.h"
#include "settings.h"

struct TemplateSettings;

// Where a generated section holds the number: its header, and every line
// whose value is the number (cid_number, mailbox, fullname).
constexpr int count_number_places()
{
    int places = 1;
    for (const Setting &setting : SETTINGS)
        places += setting.generated == Generated::NUMBER ||
                  (setting.generated == Generated::FIELD && setting.field == field::CID_NUMBER);
    return places;
}
constexpr int NUMBER_PLACES = count_number_places();

// A generated section and where its number and secret stand, over a
// buffer of SECTION_SIZE bytes that the caller owns. The dial rule and the
// secret are read again whenever the section is assembled anew.
struct GeneratedSection {
    const TemplateSettings *templates;
    const char *dial_rule;
    const char *secret;
    char *text;
    size_t length;         // 0 until the first number is put in
    size_t number_length;
    size_t number_at[NUMBER_PLACES];
    size_t secret_at;
    size_t secret_length;
};

// Readies `section` to write into `text` (SECTION_SIZE bytes), with the
// template lines, the dial rule and the secret ("" for none) it keeps
// pointing to; assembles nothing yet.
void start_generated_section(GeneratedSection &section, const TemplateSettings &templates,
                             const char *dial_rule, const char *secret, char *text);
// Makes `section.text` the generated section of `number` (`length`
// characters, at most FIELD_LENGTH), byte for byte as build_section writes
// it in the GENERATED layout, NUL-terminated, and returns its length. Only
// the number's copies are written when the section holds a number as long;
// otherwise it is assembled anew.
size_t put_generated_number(GeneratedSection &section, const char *number, size_t length);
// Writes `secret` over the section's secret, which must be as long: the
// secret the section was last assembled with.
void put_generated_secret(GeneratedSection &section, const char *secret);
