// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The files that the users file includes ("#include" and "#tryinclude"),
// read as the PBX's reader reads them: a name relative to
// USERS_CONFIG_DIRECTORY, glob(3) patterns expanded, each file by the plain
// reader (users_reading.h) with its own comment depth, nested. "#exec" runs
// nothing. The sections read name numbers for the duplicate test; they do
// not count toward the capacity or the inventory file.
#pragma once

#include <sys/types.h>

#include "header_scan.h"
#include "users_reading.h"

constexpr int MAX_INCLUDE_DEPTH = 10;  // files within files, the users file not counted

// What one included file is read with.
struct IncludedFile {
    UsersReading reading;
    char bytes[4096];
    char path[READ_PATH_SIZE];
    dev_t device;
    ino_t inode;
};

struct IncludeWork {
    IncludedFile level[MAX_INCLUDE_DEPTH];
    dev_t users_device;  // the users file's, which no file may include again
    ino_t users_inode;
};

// Reads what the users file's directive `line` includes, into `sections`
// and `existing`. When an "#include" reads no file (none matches, or none
// can be opened as a regular file, is read without error, is not already
// being read, or lies within 10 files), or the reader refuses an included
// line, the first such line is kept in `existing` as refused; an included
// file's own line with its file's name, the directive's own line by
// `directive_at`, where it begins in the users file.
void read_included_files(IncludeWork &work, SectionsRead &sections, ExistingExtensions &existing,
                         const UsersLine &line, long long directive_at);
