// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// A first line that names the columns, as spreadsheets save them. Pure.
#pragma once

#include <stddef.h>

#include "extbatch.h"

struct ColumnOrder;

// The column names, in record order (FIELD_COUNT of them).
extern const char *const *const COLUMN_NAMES;

// True when the line (`length` bytes given, of `full_length`, line end
// included) holds the 33 column names, each once in any order, quoted or
// not, with blanks around them and in any letter case; `order` then says
// which field each column fills.
bool read_header_row(const char *line, size_t length, size_t full_length, ColumnOrder &order);
// The record order.
void record_column_order(ColumnOrder &order);
