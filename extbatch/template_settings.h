// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The pure core of the template: which of its reads is the line of which
// key, as a generated section copies it. No file is touched.
#pragma once

#include <stddef.h>

#include "extbatch.h"
#include "settings.h"
#include "users_reading.h"

static_assert(TEMPLATE_KEY_COUNT == 21, "a generated section copies 21 template lines");
// The text a line of each key starts with.
extern const char *const *const TEMPLATE_KEYS;  // TEMPLATE_KEY_COUNT of them

// The last template line of each key, empty or ending in exactly one LF;
// and the template's comments as read so far (started by
// start_users_reading, or all zero, before its first read), since a line
// within a block comment is no setting.
struct TemplateSettings {
    char line[TEMPLATE_KEY_COUNT][FIELD_SIZE];
    UsersReading comments;
};

// Normalises one read of at most TEMPLATE_READ_LENGTH bytes to end in one
// LF, into `out`; returns its length.
size_t capture_template_line(const char *piece, size_t length, char out[FIELD_SIZE]);
// The key a line belongs to, or -1: after any spaces and TABs, the key's
// text in any letter case, then a byte that cannot continue a key (no
// letter, digit, '-' or '_').
int template_key_of(const char *line);
// Captures one read as the line of the key it belongs to, if any: a read
// outside every block comment whole, one that a '--;' brings back out of
// one from after it (blanks skipped); none that ends inside a block or
// holds a '--;' that closes nothing: copied into a section, such a line
// would hide the rest of the users file.
void add_template_line(TemplateSettings &templates, const char *piece, size_t length);
