// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "import_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "extension_record.h"
#include "file_io.h"
#include "header_row.h"
#include "import_line.h"
#include "inventory.h"
#include "line_ends.h"
#include "number_set.h"
#include "random_password.h"
#include "run_append.h"
#include "streams.h"

bool is_valid_import_name(const char *name)
{
    size_t length = strlen(name);
    return length > 0 && length <= IMPORT_NAME_LENGTH && strchr(name, '/') == nullptr;
}

// The upload sits in the shared /tmp: open it without following a link, and
// accept only a regular file with one name. The descriptor is then the only
// way it is used.
static int open_import_file(const char *path, struct stat &status)
{
    int fd = open_regular_file(path, O_RDONLY | O_NOFOLLOW, 0, &status);
    if (fd < 0)
        return -1;
    if (status.st_nlink != 1) {
        io_close(fd);
        return -1;
    }
    return fd;
}

static bool scan_import_file(UploadWork &work, int fd, LineEndScan &scan)
{
    memset(&scan, 0, sizeof scan);
    reader_open(work.reader, fd);
    const char *piece;
    size_t length;
    while ((length = reader_piece(work.reader, READER_PIECE_MAX, &piece)) > 0)
        scan_line_ends(scan, piece, length);
    return !work.reader.failed && reader_rewind(work.reader);
}

struct Conversion {
    UploadWork &work;
    int from;
    LineEndState state;
};

// The converted copy is written in pieces of at least this many bytes (but
// for the last), converted from steps of the upload small enough that one
// more always fits behind a piece not yet written.
static const size_t CONVERTED_PIECE_MIN = 65536;
static const size_t CONVERSION_STEP = READER_PIECE_MAX / 2;
static_assert(CONVERTED_PIECE_MIN + converted_size(CONVERSION_STEP) <= sizeof UploadWork::converted,
              "a conversion step fits behind a piece not yet written");

// Fills the converted copy from the upload's descriptor.
static bool write_converted(int to, void *context)
{
    Conversion &conversion = *(Conversion *)context;
    UploadWork &work = conversion.work;
    writer_open(work.converted_writer, to);
    reader_open(work.reader, conversion.from);
    LineEndState &state = conversion.state;
    size_t filled = 0;
    const char *block;
    size_t length;
    while ((length = reader_block(work.reader, &block)) > 0)
        for (size_t at = 0; at < length; at += CONVERSION_STEP) {
            size_t step = length - at < CONVERSION_STEP ? length - at : CONVERSION_STEP;
            filled += convert_line_ends(state, block + at, step, work.converted + filled);
            if (filled >= CONVERTED_PIECE_MIN) {
                writer_put(work.converted_writer, work.converted, filled);
                filled = 0;
            }
        }
    filled += convert_line_ends(state, nullptr, 0, work.converted + filled);
    writer_put(work.converted_writer, work.converted, filled);
    return !work.reader.failed && writer_flush(work.converted_writer);
}

// Replaces the upload by its converted copy, with the same owner and
// permission bits and flushed first, since the copy is then the only one.
// Returns the copy's descriptor, or -1 when the original stays.
static int replace_converted(UploadWork &work, int fd, const char *path, const struct stat &status,
                             const LineEndScan &scan)
{
    Conversion conversion = {work, fd, start_line_ends(scan)};
    return replace_through_temporary(path, 0600, ReplaceOptions{&status, true}, write_converted, &conversion);
}

static ModeEnd refuse_unopened(Run &run, const char *name)
{
    writer_puts(*run.out, "File: ");
    writer_puts(*run.out, IMPORT_DIRECTORY);
    writer_puts(*run.out, name);
    writer_puts(*run.out, " is not open ,fail.\n");
    writer_puts(*run.run_log, name);
    writer_puts(*run.run_log, " is not open,fail!\n");
    return ModeEnd::STOPPED_EARLY;
}

// Adds a line's next bytes: the first HEADER_LINE_LENGTH are kept.
static void add_to_line(ImportLine &line, const char *data, size_t length)
{
    size_t kept = line.length + length < HEADER_LINE_LENGTH ? length : HEADER_LINE_LENGTH - line.length;
    memcpy(line.text + line.length, data, kept);
    line.length += kept;
    line.text[line.length] = '\0';
    line.full_length += length;
}

// The next piece of the upload as converted: up to and including its next
// LF, or what is left; 0 at the end. A conversion at its start begins a new
// upload.
static size_t converted_piece(UploadWork &work, LineEndState &conversion, const char **piece)
{
    if (conversion.at_start) {
        work.converted_at = work.converted_end = 0;
        work.converted_all = false;
    }
    while (work.converted_at == work.converted_end) {
        if (work.converted_all)
            return 0;
        const char *raw;
        size_t length = reader_piece(work.reader, READER_PIECE_MAX, &raw);
        work.converted_at = 0;
        if (length > 0) {
            work.converted_end = convert_line_ends(conversion, raw, length, work.converted);
        } else {
            work.converted_all = true;
            work.converted_end =
                work.reader.failed ? 0 : convert_line_ends(conversion, nullptr, 0, work.converted);
        }
    }
    const char *start = work.converted + work.converted_at;
    const char *lf = (const char *)memchr(start, '\n', work.converted_end - work.converted_at);
    size_t length = lf != nullptr ? (size_t)(lf - start) + 1 : work.converted_end - work.converted_at;
    work.converted_at += length;
    *piece = start;
    return length;
}

bool next_import_line(UploadWork &work, ImportLine &line, LineEndState *conversion)
{
    line.length = 0;
    line.full_length = 0;
    line.followed = false;
    line.text[0] = '\0';
    const char *piece;
    size_t length;
    while ((length = conversion != nullptr ? converted_piece(work, *conversion, &piece)
                                           : reader_piece(work.reader, READER_PIECE_MAX, &piece)) > 0) {
        add_to_line(line, piece, length);
        if (piece[length - 1] == '\n')
            return true;
    }
    return line.full_length > 0;
}

// Fills what a range writes into the fields a section of fewer columns
// takes from the record but no column named, and a password where the
// secret column is empty; false when no password can be drawn. A check run
// draws none.
static bool fill_unnamed(Run &run, const ColumnOrder &columns, ExtensionRecord &record)
{
    if (!columns.named[field::DIAL_RULE])
        set_field(record, field::DIAL_RULE, DEFAULT_DIAL_RULE, strlen(DEFAULT_DIAL_RULE));
    bool drawn = !columns.named[field::SECRET] || record.value[field::SECRET].length == 0;
    if (!drawn || !run.actions.draws_passwords)
        return true;
    if (make_random_password(*run.random, record.field[field::SECRET])) {
        record.value[field::SECRET] = {record.field[field::SECRET], strlen(record.field[field::SECRET])};
        return true;
    }
    writer_puts(*run.run_log, RANDOM_PASSWORD_FAILED);
    return false;
}

// The next line of the import pass: those given back first.
static bool next_pass_line(UploadWork &work, ImportLine &line, LineEndState *conversion)
{
    if (work.ahead_at < work.ahead_end) {
        const char *start = work.ahead + work.ahead_at;
        size_t left = work.ahead_end - work.ahead_at;
        const char *lf = (const char *)memchr(start, '\n', left);
        size_t length = lf != nullptr ? (size_t)(lf - start) + 1 : left;
        memcpy(line.text, start, length);
        line.text[length] = '\0';
        line.length = line.full_length = length;
        line.followed = false;
        work.ahead_at += length;
        return true;
    }
    if (work.has_ahead_line) {
        line = work.ahead_line;
        work.has_ahead_line = false;
        return true;
    }
    return next_import_line(work, line, conversion);
}

// Gives back the lines of `row` after its first `first` bytes, then `next`
// when it was read past them, before those given back earlier. Every line
// of a row is held whole, and what is left of the earlier ones is what the
// row did not take: together they fit.
static void give_back(UploadWork &work, const ImportLine &row, size_t first, const ImportLine *next)
{
    size_t tail = row.length - first;
    size_t kept = next != nullptr && next->full_length <= QUOTED_LINE_LENGTH ? next->length : 0;
    size_t left = work.ahead_end - work.ahead_at;
    memmove(work.ahead + tail + kept, work.ahead + work.ahead_at, left);
    memcpy(work.ahead, row.text + first, tail);
    if (kept > 0)
        memcpy(work.ahead + tail, next->text, kept);
    work.ahead_at = 0;
    work.ahead_end = tail + kept + left;
    if (next != nullptr && kept == 0) {
        work.ahead_line = *next;
        work.has_ahead_line = true;
    }
}

// A line and how the pass reads it: `after` lines of the counted ones
// follow it.
struct PassLine {
    ImportLine &line;
    long long after;
    LineEndState *conversion;
};

// Checks the line, joining to it the lines that follow while a quoted cell
// stays open at its end; *lines is how many the row took. When the cell
// does not close within the line limit, the others are given back and the
// first line is judged alone.
static ImportVerdict check_row(Run &run, PassLine pass, ExtensionRecord &record, const TakenNumbers &taken,
                               Span *trace, int *lines)
{
    UploadWork &work = *run.upload;
    ImportLine &line = pass.line, &next = work.next_line;
    const size_t first = line.length;
    *lines = 1;
    line.followed = pass.after > 0;
    ImportVerdict verdict = check_import_line(line, record, taken, trace, &work.columns);
    bool read_past = false;
    while (verdict == ImportVerdict::OPEN_CELL && next_pass_line(work, next, pass.conversion)) {
        read_past = line.full_length + next.full_length > QUOTED_LINE_LENGTH;
        if (read_past)
            break;
        memcpy(line.text + line.length, next.text, next.length + 1);
        line.length += next.length;
        line.full_length += next.full_length;
        ++*lines;
        line.followed = *lines <= pass.after;
        verdict = check_import_line(line, record, taken, trace, &work.columns);
    }
    if (*lines == 1 && verdict != ImportVerdict::OPEN_CELL)
        return verdict;
    if (*lines > 1 && verdict == ImportVerdict::LINE_BREAK)
        return verdict;
    give_back(work, line, first, read_past ? &next : nullptr);
    line.length = line.full_length = first;
    line.text[first] = '\0';
    line.followed = false;
    *lines = 1;
    if (work.columns.count < FIELD_COUNT)
        clear_record(record);
    return check_import_line(line, record, taken, trace, &work.columns);
}

// False when the import must stop. *lines is how many lines the row took.
static bool import_upload_line(Run &run, PassLine pass, int line_number, int *lines)
{
    ColumnOrder &columns = run.upload->columns;
    ExtensionRecord &record = run.append->record;
    *lines = 1;
    if (line_number == 1 && run.upload->first_line_names) {
        writer_printf(*run.out, "Line %3d: column names, the lines below are read in their order\n", line_number);
        return true;
    }
    bool fewer = columns.count < FIELD_COUNT;
    if (fewer)
        clear_record(record);
    Span trace;
    TakenNumbers taken;
    taken.existing = run.existing;
    taken.added = &run.append->added;
    ImportVerdict verdict = check_row(run, pass, record, taken, &trace, lines);
    if (trace.data != nullptr) {
        writer_put(*run.out, "tmp0=", 5);
        writer_put(*run.out, trace.data, strnlen(trace.data, trace.length));
    }
    if (verdict == ImportVerdict::COMMENT) {
        writer_printf(*run.out, "Line %3d: first char is # or ;\n", line_number);
    } else if (verdict == ImportVerdict::ACCEPTED) {
        if (fewer && !fill_unnamed(run, columns, record))
            return false;
        run_append(run, SectionLayout::IMPORTED, fewer ? columns.named : nullptr);
    } else {
        char message[FIELD_SIZE + 128];
        writer_put(*run.run_log, message,
                   import_line_message(verdict, line_number, record, message, sizeof message, columns.count));
    }
    return true;
}

// Reads the upload's first line as the import will, and leaves the reader
// at the start again. REFUSED after its message.
static FirstLine read_upload_first_line(Run &run, const LineEndScan &scan)
{
    UploadWork &work = *run.upload;
    LineEndState state = start_line_ends(scan);
    ImportLine line;
    char refused[REFUSED_NAME_LENGTH + 1];
    FirstLine first = FirstLine::DATA;
    if (next_import_line(work, line, needs_conversion(scan) ? &state : nullptr))
        first = read_first_line(line.text, line.length, line.full_length, work.columns, refused);
    if (first == FirstLine::REFUSED)
        writer_printf(*run.run_log, "The first line names an unknown or repeated column (%s), please check it.\n",
                      refused);
    return first;
}

// Whether the upload's first line stops the run, after its message.
static bool first_line_stops(Run &run, FirstLine first, const char *name)
{
    if (first == FirstLine::SEPARATED)
        writer_printf(*run.run_log, "The file %s has its cells separated by ';' or tabs, please save it with commas.\n",
                      name);
    return first == FirstLine::REFUSED || first == FirstLine::SEPARATED;
}

// Opens the upload and scans it; the descriptor is at its start, or -1.
static int open_and_scan(UploadWork &work, const char *path, struct stat &status, LineEndScan &scan)
{
    int fd = open_import_file(path, status);
    if (fd >= 0 && !scan_import_file(work, fd, scan)) {
        io_close(fd);
        return -1;
    }
    return fd;
}

// Converts the upload in place when its line ends want it, `in_place`
// allows it and a copy can be made. Returns the descriptor to import from,
// at its start, or -1; `convert_as_read` tells whether its lines still want
// converting (a check run, or a copy that could not replace the upload), so
// that every run reads the same lines whatever the file system allows.
static int convert_if_needed(UploadWork &work, int fd, const char *path, const struct stat &status,
                             const LineEndScan &scan, bool in_place, bool &convert_as_read)
{
    convert_as_read = false;
    if (!needs_conversion(scan))
        return fd;
    convert_as_read = true;
    if (!in_place)
        return fd;
    int copy = replace_converted(work, fd, path, status, scan);
    if (copy >= 0) {
        io_close(fd);
        convert_as_read = false;
        return copy;
    }
    if (io_lseek(fd, 0, SEEK_SET) != 0) {
        io_close(fd);
        return -1;
    }
    return fd;
}

bool is_inventory_name(const char *name)
{
    size_t directory_length = strlen(IMPORT_DIRECTORY);
    return strncmp(TEMP_USERS_NUMBER_FILE, IMPORT_DIRECTORY, directory_length) == 0 &&
           strcmp(name, TEMP_USERS_NUMBER_FILE + directory_length) == 0;
}

bool refuse_inventory_name(Run &run, const char *name)
{
    if (!is_inventory_name(name))
        return false;
    refuse_unopened(run, name);
    return true;
}

ModeEnd import_extension_file(Run &run, const char *name)
{
    if (!is_valid_import_name(name) || is_inventory_name(name))
        return refuse_unopened(run, name);
    char path[FIELD_SIZE];
    snprintf(path, sizeof path, "%s%s", IMPORT_DIRECTORY, name);
    struct stat status;
    LineEndScan scan;
    UploadWork &work = *run.upload;
    int fd = open_and_scan(work, path, status, scan);
    if (fd < 0)
        return refuse_unopened(run, name);

    if (malformed_utf16(scan)) {
        writer_printf(*run.run_log, "The file %s is not UTF-16 text, please save it again.\n", name);
        io_close(fd);
        return ModeEnd::STOPPED_EARLY;
    }
    // The lines are counted as converted, before anything is written, so a
    // refused upload is left as it came.
    long long excess = run.existing->count + scanned_lines(scan) - IMPORT_MAX_LINES;
    if (excess >= 1) {
        writer_printf(*run.run_log,
                      "More than %lld of your upload file,the maximum of 500 extensions in your pbx,please check it \n",
                      excess);
        io_close(fd);
        return ModeEnd::STOPPED_EARLY;
    }
    record_column_order(work.columns);
    FirstLine first = read_upload_first_line(run, scan);
    bool stops = first_line_stops(run, first, name);
    if (stops || !reader_rewind(work.reader)) {
        io_close(fd);
        return stops ? ModeEnd::STOPPED_EARLY : refuse_unopened(run, name);
    }
    work.first_line_names = first == FirstLine::NAMES;
    // A section of fewer columns draws the password a range would.
    if (work.columns.count < FIELD_COUNT && !work.columns.named[field::SECRET] && run.actions.draws_passwords &&
        !start_random_pool(*run.random)) {
        writer_puts(*run.run_log, RANDOM_PASSWORD_FAILED);
        io_close(fd);
        return ModeEnd::STOPPED_EARLY;
    }
    bool convert_as_read;
    fd = convert_if_needed(work, fd, path, status, scan, run.actions.rewrites_upload, convert_as_read);
    if (fd < 0)
        return refuse_unopened(run, name);

    clear_numbers(run.append->added);
    reader_open(work.reader, fd);
    LineEndState state = start_line_ends(scan);
    LineEndState *conversion = convert_as_read ? &state : nullptr;
    // Lines another writer added since the count are not read: the capacity
    // test allowed only those it counted.
    long long counted = scanned_lines(scan);
    ImportLine &line = work.pass_line;
    work.ahead_at = work.ahead_end = 0;
    work.has_ahead_line = false;
    int line_number = 0, lines = 0;
    for (; line_number < counted && next_pass_line(work, line, conversion); line_number += lines)
        if (!import_upload_line(run, PassLine{line, counted - line_number - 1, conversion}, line_number + 1,
                                &lines)) {
            io_close(fd);
            return ModeEnd::STOPPED_EARLY;
        }
    run.upload_cut_short = work.reader.failed;
    io_close(fd);
    return ModeEnd::COMPLETED;
}
