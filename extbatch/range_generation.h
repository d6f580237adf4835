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

// The count as the standard text-to-integer conversion reads it, clamped to int.
int parse_count(const char *text);
