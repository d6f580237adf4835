// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The rules of one import line stated plainly, a field at a time: what a
// field is, how a line splits into columns and what becomes of the line.
// import_line.cpp decides the same a word at a time, and the tests hold it
// to these. Pure: no file is touched.
#pragma once

#include <stddef.h>

#include "extbatch.h"
#include "import_line.h"

// One field of a line, as the splitter reads it. A field whose first byte
// is '"' is quoted: it ends at the first '"' not followed by another, each
// "" inside stands for one '"', and only a comma or the line end may follow.
struct LineField {
    const char *data;  // the bytes; of a quoted field, those between its quotes
    size_t length;
    bool quoted;
    size_t line_end;   // of a quoted last field: the line end after its quote
    size_t doubled;    // of a quoted field: the "" inside it
    enum { COMMA, LAST, MISPLACED_QUOTE } end;
};
// Reads the field that begins at line[*at]; past its comma, *at is where
// the next begins (a last field leaves it).
LineField read_line_field(const char *line, size_t length, size_t *at);
// The field's value without its quotes, line end kept, in `out`, cut at
// `capacity` - 1 bytes and NUL-terminated; returns its length.
size_t copy_field_value(const LineField &field, char *out, size_t capacity);

// split_import_line read a field at a time: every value is copied into
// its field.
int plain_split_import_line(const char *line, size_t length, ExtensionRecord &record, Span *trace,
                            const ColumnOrder *order = nullptr);
// check_import_line read a field at a time: every value is copied into its
// field.
ImportVerdict plain_check_import_line(const ImportLine &line, ExtensionRecord &record, const TakenNumbers &taken,
                                      Span *trace, const ColumnOrder *order = nullptr);

// The steps both readings share before a line is split.
// Whether a line is too long: its text without the quotes the splitter
// removes (each "" one byte), commas and line end included, passes
// IMPORT_LINE_LENGTH; a line without quotes as it is, and any line that
// passes QUOTED_LINE_LENGTH as uploaded.
bool line_too_long(const ImportLine &line);
// The bytes of a line without the quotes the splitter removes: those
// around each quoted field and one of each "" inside it.
size_t unquoted_length(const char *line, size_t length);
// Of a line or row holding a quote: OPEN_CELL when a quoted field is still
// open at its end and `followed`; else LINE_BREAK when a quoted field holds
// an LF; else ACCEPTED, to be judged further.
ImportVerdict quoted_cells_verdict(const char *line, size_t length, bool followed);

// The steps both readings share once a line is split.
// What becomes of a line without control bytes that the splitter stopped
// at `fields` in: refused for its separators, quotes, column count or
// number, or else ACCEPTED with its last value without its line end and
// the number also as its field's text.
ImportVerdict split_line_verdict(const char *line, size_t length, int fields, ExtensionRecord &record,
                                 const TakenNumbers &taken, const ColumnOrder &columns);
// BLANK_PASSWORD for a password with a blank at an end; else every other
// value but the number loses its end blanks, and ACCEPTED.
ImportVerdict end_blanks_verdict(ExtensionRecord &record);
// Whether the section writes field `i`'s value as it is (a list has its ';'
// made ','; deny and permit are written only with a deny).
bool written_as_is(int i, const ExtensionRecord &record);
// Whether a value the section writes as it is holds a ';', which the PBX's
// reader would take for a comment.
bool writes_a_semicolon(const ExtensionRecord &record);
