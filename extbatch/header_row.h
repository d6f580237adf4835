// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// A first line that names the columns, as spreadsheets save them. Pure.
#pragma once

#include <stddef.h>

#include "extbatch.h"

struct ColumnOrder;

// The column names, in record order (FIELD_COUNT of them).
extern const char *const *const COLUMN_NAMES;

// What a first line is.
enum class FirstLine {
    DATA,     // no column is named `number`: read as an extension
    NAMES,    // names some of the 33 columns, each once
    REFUSED,  // names `number` and a column that is not one, or one twice
    SEPARATED,  // has no comma, and names `number` split at ';' or tabs
};
// Reads a first line (`length` bytes given, of `full_length`, line end
// included, at most HEADER_LINE_LENGTH): a field named `number`, quoted or
// not, with blanks around it and in any letter case, makes it a line of
// column names; one without a comma that would be one split at ';' or
// tabs is SEPARATED. NAMES sets `order`; REFUSED writes the first wrong name as
// the line has it (control bytes as '?') into `refused`, cut at
// REFUSED_NAME_LENGTH bytes.
constexpr size_t REFUSED_NAME_LENGTH = 64;
FirstLine read_first_line(const char *line, size_t length, size_t full_length, ColumnOrder &order,
                          char (&refused)[REFUSED_NAME_LENGTH + 1]);
// True when the line names all 33 columns, each once in any order; `order`
// then says which field each column fills.
bool read_header_row(const char *line, size_t length, size_t full_length, ColumnOrder &order);
// The record order.
void record_column_order(ColumnOrder &order);
