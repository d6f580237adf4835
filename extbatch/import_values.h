// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// What the PBX's reader does to a value: it drops every blank at its ends,
// and a control byte changes what the line means. Both modes judge their
// values by these rules. Pure.
#pragma once

#include <stddef.h>

#include "extbatch.h"
#include "value_bytes.h"

// True when the value has a space or TAB at its start or end.
bool has_end_blank(const char *value);
bool has_end_blank(Span value);
// The value without an LF at its end, and then without a CR there.
Span without_line_end(Span value);
// The value without the spaces and TABs at its ends.
Span without_end_blanks(Span value);
