// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Appending sections to the users file. The run opens it once for its
// appends and holds it under an exclusive flock until the run ends, so a
// writer that locks it never sees a run's sections half in.
#pragma once

#include <stddef.h>

struct Writer;

// Appends one section's bytes to USERS_CONFIG_FILE with one write. When the
// run does not hold the file yet, it is opened (created when missing; a
// FIFO, device or directory there counts as one that cannot be opened) and
// locked first. True when they all landed; false with "cannot open ..." or
// "cannot write ..." on `out`, and then the file holds none of them.
bool append_extension_section(const char *section, size_t length, Writer &out);
// For a check run: whether the first append would have found the users
// file open to it, learned once without creating or changing anything (an
// open for appending that does not create; for an absent file, the
// effective user's write permission on its directory). False with the
// message that append would give on `out`.
bool users_file_appendable(Writer &out);
// Flushes what the run appended to stable storage, and the directory too
// when the run created the file, and closes the file; false when any of it
// failed.
bool sync_users_file();
