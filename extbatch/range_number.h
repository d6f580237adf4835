// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// A range's extension numbers, counted up as text. Touches no file.
#pragma once

#include <stddef.h>

#include "extbatch.h"

// The number a range is at, as text: the start number's prefix and its
// varying last digits, which keep their width with leading zeros until the
// value outgrows it (99999 to 100000).
struct RangeNumber {
    char text[FIELD_SIZE];  // NUL-terminated
    size_t length;
    size_t prefix_length;   // the characters before the varying part
};
// The range's first number: `start` (digits only, at most FIELD_LENGTH of
// them) as it is, or "0" for an empty one.
void start_range_number(RangeNumber &number, const char *start);
// Counts the varying part up by one, carrying, and one digit wider when all
// its digits were 9; false, leaving the number as it was, when that would
// make it longer than FIELD_LENGTH.
bool count_range_number(RangeNumber &number);
