// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// What the PBX's reader does to the ends of a value: it drops every blank
// there. Applied to a record's values once the line is split. Pure.
#pragma once

#include "extbatch.h"

// True when a password (secret or vmsecret) has a space or TAB at its start
// or end: the PBX would read another password than the one typed.
bool password_has_end_blank(const ExtensionRecord &record);
// True when a value of the line (length bytes, its line end included) has
// a space or TAB at its start or end: one stands at the line's start or
// end, or next to a comma.
bool line_has_end_blank(const char *line, size_t length);
// Takes the spaces and TABs off both ends of every value but the number.
void trim_values(ExtensionRecord &record);
