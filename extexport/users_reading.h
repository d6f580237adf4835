// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The users file's bytes as the PBX's reader takes them, into a section
// store: its comments, headers and settings. Pure: the caller reads the
// file.
#pragma once

#include <stddef.h>

#include "section_store.h"

// One line's text outside comments, "\;" made ';': the caller's, so that
// its buffer is not on the stack.
struct UsersLine {
    char text[65536];
    size_t length;
    bool cut;  // longer than text holds
};

// Takes the whole file into `store`, with `line`. False when the reader
// would refuse the file, with the reason in `reason` (`capacity` bytes).
bool read_users_bytes(const char *data, size_t length, SectionStore &store, UsersLine &line, char *reason,
                      size_t capacity);
