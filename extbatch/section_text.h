// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The text of one extension's section in the users file.
#pragma once

#include <stddef.h>

#include "extbatch.h"

struct TemplateSettings;

// IMPORTED: every setting from the record's values, with the import's
// defaults and list separators. GENERATED: number, mailbox, dial rule and
// password from the record's fields, the rest fixed or copied from the
// template lines.
enum class SectionLayout { IMPORTED = 0, GENERATED = 1 };

// Writes the whole section, from its two leading line ends to its last LF,
// into `out` (SECTION_SIZE bytes, NUL-terminated) and returns its length.
// IMPORTED first stores the import's defaults and list separators into the
// record's own fields (and points their values there). With `named` (by field), IMPORTED writes only the
// named settings so, and the others as GENERATED does. Touches no file.
size_t build_section(ExtensionRecord &record, SectionLayout layout,
                     const TemplateSettings &templates, char *out, const bool *named = nullptr);
