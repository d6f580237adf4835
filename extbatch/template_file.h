// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Reading the template file, whose lines generated sections copy.
#pragma once

#include <stddef.h>

#include "extbatch.h"
#include "template_settings.h"

struct Reader;
struct Writer;

// Reads USER_CONFIG_GENERAL_FILE into `templates` through `reader`. False,
// with its message in the run log, when the file cannot be opened or read
// whole.
bool load_template_settings(TemplateSettings &templates, Reader &reader, Writer &run_log);
