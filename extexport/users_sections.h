// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The lines the users file's reader (users_reading.h) makes of a file, taken
// into a section store: each header a section, each setting its current
// section's, each refusal the reason the file is not read. Pure: the file's
// bytes and those of the files it includes come from the caller.
#pragma once

#include <stddef.h>

#include "section_store.h"
#include "users_reading.h"

// What an include directive asks the caller for: read the file(s) it names
// into the same store and sections, or say why not (false, with the
// reason in `reason`).
struct IncludeRequest {
    bool (*include)(void *context, const UsersLine &line, char *reason, size_t capacity);
    void *context;
};

// One file being read, the names of the sections read over every file,
// and where the file's lines go.
struct UsersSections {
    UsersReading reading;
    SectionsRead *sections;  // shared with the files it includes
    SectionStore *store;
    IncludeRequest includes;
    const char *file;  // the name a refusal shows for an included file, or nullptr for the users file
};

// Starts reading a file into `store`, with `sections` as read so far.
void start_users_sections(UsersSections &users, SectionsRead &sections, SectionStore &store,
                          IncludeRequest includes, const char *file);
// Takes the file's next bytes; false when the file is refused (the reason,
// "line N ..." or "line N of FILE ...", in `reason`).
bool take_users_bytes(UsersSections &users, const char *data, size_t length, char *reason, size_t capacity);
// Ends the file; false as above.
bool end_users_sections(UsersSections &users, char *reason, size_t capacity);
