// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The extension numbers the users file already holds, and the capacity test.
#pragma once

#include <stddef.h>

#include "extbatch.h"

struct Reader;
struct Writer;

// Names of the users file's sections that begin with a digit, in file order.
struct ExistingExtensions {
    char entry[MAX_EXTENSIONS][FIELD_SIZE];
    int count;
};

// Rebuilds TEMP_USERS_NUMBER_FILE from the users file and reads it into
// `existing`. False, with its message in the run log, when the inventory
// cannot be made or read, or the PBX already holds MAX_EXTENSIONS.
bool load_existing_extensions(ExistingExtensions &existing, Writer &run_log);
// True when an entry equals `number` byte for byte.
bool extension_exists(const ExistingExtensions &existing, const char *number);

// Exposed for tests and fuzzing.
// True when a line starts with '[' and a digit.
bool is_extension_header(const char *line, size_t length);
// Copies a kept header line's bytes with the first '[' and first ']' taken
// out; *closing_removed carries across the pieces of one line.
size_t strip_header_brackets(const char *piece, size_t length, bool line_start,
                             bool *closing_removed, char *out);
// Stores one read of the inventory file as the next entry, line end cut.
void add_inventory_entry(ExistingExtensions &existing, const char *piece, size_t length);
// Writes the users file's numbered header lines as the inventory file holds
// them; false on a read error.
bool copy_header_lines(Reader &users, Writer &inventory);
// Reads the inventory file's entries, at most MAX_EXTENSIONS; false on a
// read error.
bool read_inventory_entries(Reader &inventory, ExistingExtensions &existing);
