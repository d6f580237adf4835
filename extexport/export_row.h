// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// What one section of the users file becomes in the export: a row of the
// 33 columns the import reads, and comment lines for what the row cannot
// carry. Pure: bytes in, bytes out.
#pragma once

#include <stddef.h>

#include "extbatch.h"

// One setting as the PBX's reader takes it: the key and the value without
// the blanks at their ends and without comments ("\;" already a ';').
struct ReadSetting {
    Span key;
    Span value;
};

// A section that is not a template, as the reader resolves it: its name
// and every setting it reads for it, in that order (those of the sections
// it takes settings from first, its own after).
struct ReadSection {
    Span name;
    const ReadSetting *settings;
    size_t count;
    bool repeated;  // a section of the same name comes before it: the PBX finds that one
};

// The header row: the 33 column names in the import's documented order,
// comma-separated, with an LF.
Span export_header_row();

// True when the section's name begins with a digit: a numbered section,
// which gets a row or says why it has none.
bool is_numbered_section(Span name);

// Writes what the section becomes into `out` (`capacity` bytes): its row
// and after it "# <name>: not carried: <key>=<value>" for each setting the
// row does not hold as the reader reads it (a key outside the 33, each
// reading of a key but the last, a value the import would write otherwise)
// and "# <name>: absent: <key>, ..." for the keys of the 33 the section does
// not hold where the import writes a line of its own; or, for a section the
// import would refuse, or one the PBX does not find by its name, only
// "# <name>: not exported: <reason>". Control
// bytes in a comment are written as '?'. Returns the length this takes;
// when that is more than `capacity`, nothing is written.
size_t export_section(const ReadSection &section, char *out, size_t capacity);
