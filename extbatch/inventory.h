// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The inventory file, rebuilt from the users file on every run, and the
// capacity test.
#pragma once

#include <stddef.h>

#include "extbatch.h"
#include "header_scan.h"
#include "included_files.h"
#include "streams.h"

// What a scan of the users file works in: the inventory file written, the
// scan, the users file's bytes as read, with room for "[[;#\" after them, and
// the inventory file's bytes that the scan finds in them.
constexpr size_t USERS_READ_SIZE = 65536;
struct InventoryWork {
    Writer inventory;
    HeaderScan scan;
    char users_bytes[USERS_READ_SIZE + 5];
    char inventory_bytes[USERS_READ_SIZE];
    IncludeWork includes;
};
// Scans the users file from `users` to its end into `work.inventory`
// (opened by the caller), reading the files it includes on the way;
// false on a read error of the users file.
bool copy_header_lines(int users, InventoryWork &work, ExistingExtensions &existing);

// Rebuilds TEMP_USERS_NUMBER_FILE from the users file, with `work`, and
// takes its entries into `existing`. False, with its message in the run
// log, when the inventory cannot be made, the PBX already holds
// MAX_EXTENSIONS, the PBX's reader refuses the users file, or the file ends
// below depth 0 or inside a block comment, which would hide what is
// appended.
bool load_existing_extensions(ExistingExtensions &existing, InventoryWork &work, Writer &run_log);
