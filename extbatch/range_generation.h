// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The range generation mode: a block of consecutively numbered extensions.
#pragma once

#include "extbatch.h"

// Generates `count` numbers from `start`, each with `dial_rule` and
// `password` (nullptr: a random one each), and appends a section for every
// number the users file did not hold, counting them in `run`. Duplicates go
// to the run log. STOPPED_EARLY, after its message, for a start number,
// dial rule or password it refuses, or when no random password can be made.
// A check run decides the same, counts the sections it would append, and
// makes no password.
ModeEnd generate_extension_range(Run &run, const char *start, const char *count,
                                 const char *dial_rule, const char *password);

// The number a range is at, as text: the start number's prefix and its
// varying last digits, which keep their width with leading zeros until the
// value outgrows it (99999 to 100000).
struct RangeNumber {
    char text[FIELD_SIZE];  // NUL-terminated
    size_t length;
    size_t prefix_length;   // the characters before the varying part
};
// The count as the standard text-to-integer conversion reads it, clamped to int.
int parse_count(const char *text);
// The range's first number: `start` (digits only, at most FIELD_LENGTH of
// them) as it is, or "0" for an empty one.
void start_range_number(RangeNumber &number, const char *start);
// Counts the varying part up by one, carrying, and one digit wider when all
// its digits were 9; false, leaving the number as it was, when that would
// make it longer than FIELD_LENGTH.
bool count_range_number(RangeNumber &number);
