// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Building extension records and template settings for tests.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "extbatch.h"
#include "extension_record.h"
#include "section_text.h"
#include "template_settings.h"

// Turns short literals into the inputs of a section build and returns its text. A record comes
// from a map of field index to value, templates from newline-separated lines, and build_section
// joins the two. Both are returned as owning pointers, so the caller keeps them alive while they
// are used.
inline std::unique_ptr<ExtensionRecord> make_record(const std::map<int, std::string> &fields)
{
    auto record = std::make_unique<ExtensionRecord>();
    clear_record(*record);
    for (const auto &[index, value] : fields)
        set_field(*record, index, value.data(), value.size());
    return record;
}

// A value of the record, wherever it lies.
inline std::string value_text(const ExtensionRecord &record, int index)
{
    return std::string(record.value[index].data, record.value[index].length);
}

inline std::unique_ptr<TemplateSettings> make_templates(const std::string &lines)
{
    auto templates = std::make_unique<TemplateSettings>();
    for (auto &line : templates->line)
        line[0] = '\0';
    size_t at = 0;
    while (at < lines.size()) {
        size_t end = lines.find('\n', at);
        // The newline stays with its line: "a\nb" is added as "a\n" and then "b", the last without
        // one.
        end = end == std::string::npos ? lines.size() : end + 1;
        add_template_line(*templates, lines.data() + at, end - at);
        at = end;
    }
    return templates;
}

inline std::string section_text(ExtensionRecord &record, SectionLayout layout,
                                const TemplateSettings &templates)
{
    // The buffer is shared by all calls, so the text is copied out by the returned length before
    // the next call overwrites it.
    static char out[SECTION_SIZE];
    return std::string(out, build_section(record, layout, templates, out));
}
