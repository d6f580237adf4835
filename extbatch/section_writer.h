// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Appending sections to the users file.
#pragma once

#include <stddef.h>

struct Writer;

// Appends one section's bytes to USERS_CONFIG_FILE (created when missing)
// with one write under an exclusive flock. True when they all landed; false
// with "cannot open ..." or "cannot write ..." on `out`, and then the file
// holds none of them.
bool append_extension_section(const char *section, size_t length, Writer &out);
// Flushes USERS_CONFIG_FILE to stable storage; false when it cannot.
bool sync_users_file();
