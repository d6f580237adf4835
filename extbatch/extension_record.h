// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Filling the fields of an extension record.
#pragma once

#include <stddef.h>

#include "extbatch.h"

// Stores at most FIELD_LENGTH bytes of text into the field, its value
// then the field's text; false when the text had to be cut.
bool set_field(ExtensionRecord &record, int index, const char *text, size_t length);
// Makes every field and value empty.
void clear_record(ExtensionRecord &record);
// True when every character is a decimal digit; the empty text is.
bool is_digit_text(const char *text);
