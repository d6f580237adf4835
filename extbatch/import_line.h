// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// What becomes of one line of an import file: split, checked, and the
// run-log message of a refused line. Pure: no file is touched.
#pragma once

#include <stddef.h>

#include "extbatch.h"

struct ExistingExtensions;
struct NumberSet;

enum class ImportVerdict {
    COMMENT, NO_COMMA, TOO_LONG, CONTROL, FIELD_COUNT, NOT_DIGIT, EMPTY_NUMBER, DUPLICATE,
    SEMICOLON, MISPLACED_QUOTE, SEPARATOR, BLANK_PASSWORD, COLUMN_COUNT, LINE_BREAK, OPEN_CELL, ACCEPTED,
};

// One physical line of an import file, whatever its length: its first
// bytes, enough to split it when it is short enough to be imported or to be
// a header row. Or a row of several lines, whose quoted cell went on past
// the end of its first.
struct ImportLine {
    char text[HEADER_LINE_LENGTH + 1];
    size_t length;       // bytes held in text
    size_t full_length;  // bytes of the whole line, line end included
    bool followed;       // a line follows, which may close a quoted cell left open at the end
};

// The numbers a line's number may not take: those of the sections the PBX
// reads, and those this upload has added.
struct TakenNumbers {
    const ExistingExtensions *existing;
    const NumberSet *added;
};

// Which record field each column of the upload fills: the 33 columns in
// record order unless a header row gave another order or named fewer.
struct ColumnOrder {
    int field[FIELD_COUNT];
    int count;                // columns a line has
    bool named[FIELD_COUNT];  // by field: a column fills it
};
// The 33 columns in record order, each filling its own field.
extern const ColumnOrder RECORD_ORDER;

// What split_import_line returns for a line with a misplaced or missing
// closing quote.
constexpr int SPLIT_MISPLACED_QUOTE = -1;
// Splits one line (line end included) into the record's fields, the value
// of column i going to field order.field[i] (field i without `order`);
// returns the index where splitting stopped. *trace is the rest of the line
// that went whole into the last field, as uploaded, or empty when there was
// none.
int split_import_line(const char *line, size_t length, ExtensionRecord &record, Span *trace,
                      const ColumnOrder *order = nullptr);
// Decides what becomes of one line, filling the record's values from it: a
// line is too long when its text without the quotes the splitter removes
// passes IMPORT_LINE_LENGTH (or it passes QUOTED_LINE_LENGTH as it is); a
// line that leaves a quoted cell open at its end and is followed is
// OPEN_CELL, to be read again with the next line joined to it; a row of
// lines whose quoted cell holds a line end is LINE_BREAK; a
// number among the taken ones is a duplicate; a
// line holding a control byte, a password with a blank at an end, or a ';'
// in a value the section would write as it is, is refused; the other values
// lose the blanks at their ends.
// The values stay in `line`, which must outlive their use, but for a
// quoted one with a "" inside, which is copied into its field with one '"'
// for each. The number is also its field's text, once the line has its
// columns.
// *trace is as split_import_line leaves it. The columns are read in
// `order` when given.
ImportVerdict check_import_line(const ImportLine &line, ExtensionRecord &record, const TakenNumbers &taken,
                                Span *trace, const ColumnOrder *order = nullptr);
// Writes the run-log message for a refused line into `out`; returns its
// length, or 0 when the verdict gets none. `columns` is what COLUMN_COUNT
// says line 1 has.
size_t import_line_message(ImportVerdict verdict, int line_number,
                           const ExtensionRecord &record, char *out, size_t capacity, int columns = FIELD_COUNT);
