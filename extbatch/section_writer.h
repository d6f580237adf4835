// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Appending sections to the users file. The run opens it once for its
// appends and holds it under an exclusive flock until the run ends, so a
// writer that locks it never sees a run's sections half in.
#pragma once

#include <stddef.h>
#include <sys/types.h>

struct Writer;

// The users file as the run holds it; all zero before the run's first
// append or probe.
struct UsersFile {
    bool held;     // fd is open and locked for the run's appends
    int fd;
    off_t length;  // after the last whole section
    bool created;  // by this run: its name needs a flush too
    bool lost;     // a section may be torn, or not on stable storage
    enum { NOT_PROBED, APPENDABLE, NOT_APPENDABLE } probe;  // of a check run
};

// Appends one section's bytes to USERS_CONFIG_FILE with one write. When the
// run does not hold the file yet, it is opened (created when missing; a
// FIFO, device or directory there counts as one that cannot be opened) and
// locked first. True when they all landed; false with "cannot open ..." or
// "cannot write ..." on `out`, and then the file holds none of them.
bool append_extension_section(UsersFile &users, const char *section, size_t length, Writer &out);
// For a check run: whether the first append would have found the users
// file open to it, learned once without creating or changing anything (an
// open for appending that does not create; for an absent file, the
// effective user's write permission on its directory). False with the
// message that append would give on `out`.
bool users_file_appendable(UsersFile &users, Writer &out);
// Flushes what the run appended to stable storage, and the directory too
// when the run created the file, and closes the file; false when any of it
// failed.
bool sync_users_file(UsersFile &users);
// Lets go of the users file, when the run still holds it, without a flush:
// for a run that stops early.
void close_users_file(UsersFile &users);
