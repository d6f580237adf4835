// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// One cell of an export row, quoted as the import's splitter reads quotes
// back: only when it has to be. Pure.
#pragma once

#include <stddef.h>

#include "extbatch.h"

// True when the value must be quoted to be read back as it is: it holds a
// comma or a '"', or has a space or TAB at its start or end.
bool cell_needs_quotes(Span value);
// The bytes the value takes as a cell: its own, or quoted with each '"'
// doubled.
size_t cell_length(Span value);
// Writes the value as a cell at `out`, which has cell_length(value) bytes;
// returns that length.
size_t put_cell(Span value, char *out);
