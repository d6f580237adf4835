// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// A range's generated sections, built once and then changed only where
// the number (and a random password) stands. Touches no file.
#pragma once

#include <stddef.h>

#include "extbatch.h"
#include "settings.h"

struct TemplateSettings;

// True for a setting whose generated line holds the extension number.
constexpr bool holds_number(const Setting &setting)
{
    return setting.generated == Generated::NUMBER ||
           (setting.generated == Generated::FIELD && setting.field == field::CID_NUMBER);
}
constexpr int count_number_places()
{
    int places = 1;  // the header
    for (const Setting &setting : SETTINGS)
        places += holds_number(setting);
    return places;
}
// The number's places in a generated section: its header, cid_number,
// mailbox and fullname.
constexpr int NUMBER_PLACES = count_number_places();

// A generated section and where its number and secret stand. The record
// (its dial rule and secret set, the rest empty), the template lines and
// the SECTION_SIZE bytes of `text` are the caller's.
struct GeneratedSection {
    ExtensionRecord *record;
    const TemplateSettings *templates;
    char *text;
    size_t length;  // 0 until the first number is put in
    size_t number_length;
    size_t number_at[NUMBER_PLACES];
    size_t secret_at;
    size_t secret_length;
};

// Readies `section` to build the sections of `record` with `templates` into
// `text`; builds nothing yet.
void start_generated_section(GeneratedSection &section, ExtensionRecord &record,
                             const TemplateSettings &templates, char *text);
// Makes `section.text` the GENERATED section (as build_section writes it,
// NUL-terminated) of the record with `number` (`length` digits, at most
// FIELD_LENGTH) as its number, and returns its length. When the section
// holds a number as long, only the number's places are written; otherwise
// the number goes into the record and the section is built anew.
size_t put_generated_number(GeneratedSection &section, const char *number, size_t length);
// Copies the record's secret into the section; it must be as long as the
// one the section was last built with.
void put_generated_secret(GeneratedSection &section);
