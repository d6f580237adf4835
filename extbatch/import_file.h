// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The import file mode: an upload in /tmp/, one extension per line.
#pragma once

#include <stddef.h>

#include "extbatch.h"
#include "import_line.h"
#include "line_ends.h"
#include "streams.h"

// What an import works in, off the stack. One upload is read at a time,
// from its start, by the scan, the conversion and the import pass in turn
// (in a check run the pass converts as it reads).
struct UploadWork {
    Reader reader;
    Writer converted_writer;
    char converted[converted_size(READER_PIECE_MAX)];
    // What of `converted` the lines have taken so far, when reading converts.
    size_t converted_at, converted_end;
    bool converted_all;
    ColumnOrder columns;
    bool first_line_names;  // line 1 names the columns
    // Lines the pass read past a row's first to close a quoted cell it left
    // open, given back when the cell did not close within the line limit:
    // whole lines in `ahead`, then maybe one longer in `ahead_line`.
    char ahead[2 * QUOTED_LINE_LENGTH];
    size_t ahead_at, ahead_end;
    ImportLine pass_line, ahead_line, next_line;
    bool has_ahead_line;
};

// Imports /tmp/<name>: converts its line ends, refuses it whole when it has
// too many lines, and appends one section per accepted line, counting them
// in `run`. Refused lines go to the run log, a few notes to standard output.
// STOPPED_EARLY, after its message, when the upload cannot be opened or has
// too many lines. A check run decides the same and changes no file: the
// upload is read as its conversion would leave it, and a line that would be
// appended is counted and its number taken.
ModeEnd import_extension_file(Run &run, const char *name);
// The inventory's own name in /tmp/, which the run rewrites before the
// import: refused, with the message of an upload that cannot be opened,
// before anything is read. True when `name` is it and was refused.
bool refuse_inventory_name(Run &run, const char *name);

// The upload's names and lines, as the import reads them.
// True for a name that stays inside /tmp/ and fits the path buffer.
bool is_valid_import_name(const char *name);
// True for the inventory's name in /tmp/.
bool is_inventory_name(const char *name);
// Reads the next physical line; false at the end of the data or on a read
// error (then the reader's `failed` is set). With `conversion` (started by
// start_line_ends, or at {true, false} for a file with LF), the lines are
// those of the data as convert_line_ends leaves it.
// `work` holds what of the converted data is not taken yet; the reader
// is `work.reader`.
bool next_import_line(UploadWork &work, ImportLine &line, LineEndState *conversion = nullptr);
