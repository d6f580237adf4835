// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Appending sections to the users file. The run opens it once for its
// appends and holds it under an exclusive flock until the run ends, so a
// writer that locks it never sees a run's sections half in. A real run's
// first append makes the rollback journal (journal.h) first, and the run's
// end removes it once the sections are on stable storage.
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
    bool journaled;       // this run's journal is there, on stable storage
    bool journal_blocked; // something else has the journal's name: no append
    enum { NOT_PROBED, APPENDABLE, NOT_APPENDABLE, NO_JOURNAL } probe;  // of a check run
};

// Appends one section's bytes to USERS_CONFIG_FILE with one write. When the
// run does not hold the file yet, it is opened (created when missing; a
// FIFO, device or directory there counts as one that cannot be opened) and
// locked first, and the journal made. True when they all landed; false
// with "cannot open ..." or "cannot write ..." on `out`, and then the file
// holds none of them.
bool append_extension_section(UsersFile &users, const char *section, size_t length, Writer &out);
// For a check run: whether the first append would have found the users
// file open to it, learned once without creating or changing anything (an
// open for appending that does not create; for an absent file, the
// effective user's write permission on its directory). False with the
// message that append would give on `out` (that of the journal when its
// name is blocked).
bool users_file_appendable(UsersFile &users, Writer &out);
// Flushes what the run appended to stable storage, and the directory too
// when the run created the file, closes the file and removes the run's
// journal; false when any of it failed. The journal stays when the file
// may hold a torn section or a flush failed, so the next run takes the
// file back to its length before this run.
bool sync_users_file(UsersFile &users);
// Lets go of the users file, when the run still holds it, for a run that
// stops early: without a flush, unless the run made a journal, which then
// goes as sync_users_file lets it go.
void close_users_file(UsersFile &users);
