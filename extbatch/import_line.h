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
    SEMICOLON, BLANK_PASSWORD, ACCEPTED,
};

struct Span {
    const char *data;
    size_t length;
};

// Splits one line (line end included) into the record's fields; returns the
// index where splitting stopped. *trace is the rest of the line that went
// whole into the last field, or empty when there was none.
int split_import_line(const char *line, size_t length, ExtensionRecord &record, Span *trace);
// Decides what becomes of one line, filling the record from it: a number
// among `existing` or `appended` (those this file added) is a duplicate; a
// line holding a control byte, a password with a blank at an end, or a ';'
// in a value the section would write as it is, is refused; the other values
// lose the blanks at their ends.
// full_length counts the whole physical line, of which `length` bytes are
// given, with a NUL after them. *trace is as split_import_line leaves it.
ImportVerdict check_import_line(const char *line, size_t length, size_t full_length,
                                ExtensionRecord &record, const ExistingExtensions &existing,
                                const NumberSet &appended, Span *trace);
// Writes the run-log message for a refused line into `out`; returns its
// length, or 0 when the verdict gets none.
size_t import_line_message(ImportVerdict verdict, int line_number,
                           const ExtensionRecord &record, char *out, size_t capacity);
