// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The rollback journal of a run's appends: before its first append a run
// records the users file's identity and length in JOURNAL_FILE and flushes
// it, and removes it once its sections are on stable storage. A journal
// found at the start of a run is what a run that was cut off left: the
// users file is taken back to the length the journal records.
#pragma once

#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

struct Writer;

// What a journal records of the users file as it was before a run's first
// append.
struct JournalRecord {
    unsigned long long device;
    unsigned long long inode;
    long long length;
};

constexpr size_t JOURNAL_TEXT_SIZE = 128;  // more than the longest journal

// Writes the journal's one line for `record` into `text` (JOURNAL_TEXT_SIZE
// bytes); returns its length.
size_t format_journal(const JournalRecord &record, char *text);
// Reads a journal's bytes: true with `record` filled only when they are
// exactly one line as format_journal writes it, check word included, so a
// torn or foreign file is never taken for a journal.
bool parse_journal(const char *text, size_t length, JournalRecord &record);

// What the start of a run found at the journal's name, and did about it.
enum class Recovery {
    NONE,      // no journal
    CUT_BACK,  // the users file was (or, in a check run, would be) taken back
    STALE,     // a journal that no longer fits the users file, or no journal
               // at all (torn), was (or would be) removed, the file untouched
    BLOCKED,   // something that is not a regular file with one name is there:
               // never read, followed or removed, and no run appends
    FAILED,    // the journal or the users file could not be read or changed
};

// Recovery at the start of a run, under the users file's lock: takes the
// users file back to the length a journal records when the journal fits it
// (same device and inode, at least that long), flushes it and removes the
// journal; a stale journal is only removed. A check run decides the same
// and changes nothing (`takes_back` false). Says on `run_log` what it found,
// unless NONE.
Recovery recover_users_file(bool takes_back, Writer &run_log);

// Makes the journal for the users file open at `users_fd` with `status`,
// whose appends begin at `length`: written, flushed, its directory flushed.
// False with nothing left at the journal's name when any of it failed (or
// something is there already).
bool begin_journal(const struct stat &status, off_t length);
// Removes the run's journal and flushes its directory, once what the run
// keeps of the users file is on stable storage; false when either failed.
bool end_journal();
// For a check run: whether a real run could make the journal (its
// directory writable, or missing in a writable users file directory).
bool journal_can_be_made();
// The message an append gives when the journal cannot be made.
void report_journal_failure(Writer &out);
