// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// What the PBX's reader does to a value: it drops every blank at its ends,
// and a control byte changes what the line means. Both modes judge their
// values by these rules. Pure.
#pragma once

#include "extbatch.h"

// A control byte: NUL, 1 to 31 but TAB, and 127.
inline bool is_control_byte(unsigned char c)
{
    return (c < 32 && c != '\t') || c == 127;
}
// True when the value has a space or TAB at its start or end.
bool has_end_blank(const char *value);

// True when a password (secret or vmsecret) has a space or TAB at its start
// or end: the PBX would read another password than the one typed.
bool password_has_end_blank(const ExtensionRecord &record);
// True when a value of the line (length bytes, its line end included) has
// a space or TAB at its start or end: one stands at the line's start or
// end, or next to a comma.
bool line_has_end_blank(const char *line, size_t length);
// Takes the spaces and TABs off both ends of every value but the number.
void trim_values(ExtensionRecord &record);
