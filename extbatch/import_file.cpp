// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "extbatch.h"

static uint32_t number_hash(const char *number)
{
    uint32_t hash = 2166136261u;
    for (; *number != '\0'; number++)
        hash = (hash ^ (uint8_t)*number) * 16777619u;
    return hash;
}

// The slot that holds `number`, or the empty one where it would go.
static int find_slot(const AppendedNumbers &appended, const char *number)
{
    uint32_t at = number_hash(number) % APPENDED_SLOTS;
    while (appended.slot[at] >= 0 && strcmp(appended.number[appended.slot[at]], number) != 0)
        at = (at + 1) % APPENDED_SLOTS;
    return (int)at;
}

void forget_appended(AppendedNumbers &appended)
{
    appended.count = 0;
    memset(appended.slot, 0xff, sizeof appended.slot);
}

void remember_appended(AppendedNumbers &appended, const char *number)
{
    int at = find_slot(appended, number);
    if (appended.slot[at] >= 0 || appended.count == IMPORT_MAX_LINES)
        return;
    strcpy(appended.number[appended.count], number);
    appended.slot[at] = (int16_t)appended.count++;
}

bool was_appended(const AppendedNumbers &appended, const char *number)
{
    return appended.slot[find_slot(appended, number)] >= 0;
}

bool is_valid_import_name(const char *name)
{
    size_t length = strlen(name);
    return length > 0 && length <= IMPORT_NAME_LENGTH && strchr(name, '/') == nullptr;
}

int split_import_line(const char *line, size_t length, ExtensionRecord &record, Span *trace)
{
    int i = 0;
    size_t at = 0;
    trace->data = nullptr;
    trace->length = 0;
    while (at < length && i <= FIELD_COUNT) {
        const char *rest = line + at;
        const char *comma = (const char *)memchr(rest, ',', length - at);
        if (comma == nullptr) {
            if (i < FIELD_COUNT)
                set_field(record, i, rest, length - at);
            trace->data = rest;
            trace->length = length - at;
            break;
        }
        if (i < FIELD_COUNT)
            set_field(record, i, rest, (size_t)(comma - rest));
        at += (size_t)(comma - rest) + 1;
        i++;
    }
    // A last line that ends in its 32nd comma has an empty last field.
    if (at == length && i == FIELD_COUNT - 1)
        record.field[PICKUPGROUP][0] = '\0';
    return i;
}

static void trim_line_end(char *field)
{
    size_t length = strlen(field);
    if (length > 0 && field[length - 1] == '\n')
        field[--length] = '\0';
    if (length > 0 && field[length - 1] == '\r')
        field[--length] = '\0';
}

ImportVerdict check_import_line(const char *line, size_t length, size_t full_length,
                                ExtensionRecord &record, const ExistingExtensions &existing,
                                const AppendedNumbers &appended, Span *trace)
{
    trace->data = nullptr;
    trace->length = 0;
    if (line[0] == '#' || line[0] == ';')
        return LINE_COMMENT;
    if (full_length > IMPORT_LINE_LENGTH)
        return LINE_TOO_LONG;
    int fields = split_import_line(line, length, record, trace);
    if (fields == 0)
        return LINE_NO_COMMA;
    if (fields != FIELD_COUNT - 1)
        return LINE_FIELD_COUNT;
    const char *number = record.field[CID_NUMBER];
    trim_line_end(record.field[PICKUPGROUP]);
    if (!is_digit_text(number))
        return LINE_NOT_DIGIT;
    if (number[0] == '\0')
        return LINE_EMPTY_NUMBER;
    if (extension_exists(existing, number) || was_appended(appended, number))
        return LINE_DUPLICATE;
    return LINE_ACCEPTED;
}

size_t import_line_message(ImportVerdict verdict, int line_number,
                           const ExtensionRecord &record, char *out, size_t capacity)
{
    const char *number = record.field[CID_NUMBER];
    int n = 0;
    switch (verdict) {
    case LINE_TOO_LONG:
        n = snprintf(out, capacity,
                     "Line %3d:informations of extension are too long, please check it.\n", line_number);
        break;
    case LINE_FIELD_COUNT:
        n = snprintf(out, capacity,
                     "Line %3d:informations of extension have no 33 data fileds, please check it.\n",
                     line_number);
        break;
    case LINE_NOT_DIGIT:
        n = snprintf(out, capacity,
                     "Line %3d:Your extension number(%s) is not digit, please check it.\n",
                     line_number, number);
        break;
    case LINE_EMPTY_NUMBER:
        n = snprintf(out, capacity, "Line %3d:Extension NO is empty, please check it.\n", line_number);
        break;
    case LINE_DUPLICATE:
        n = snprintf(out, capacity,
                     "Line %3d:Extension NO.(%s) is already existed, please check it.\n",
                     line_number, number);
        break;
    case LINE_COMMENT:
    case LINE_NO_COMMA:
    case LINE_ACCEPTED:
        break;
    }
    if (n < 0)
        return 0;
    return (size_t)n < capacity ? (size_t)n : capacity - 1;
}

static Reader import_reader;
static ExtensionRecord record;
static AppendedNumbers appended;
static char converted[READER_PIECE_MAX + 1];

// The upload sits in the shared /tmp: open it without following a link, and
// accept only a regular file with one name. The descriptor is then the only
// way it is used.
static int open_import_file(const char *path, struct stat &status)
{
    int fd = io_open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (io_fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
        io_close(fd);
        return -1;
    }
    return fd;
}

static bool scan_import_file(int fd, LineEndScan &scan)
{
    memset(&scan, 0, sizeof scan);
    reader_open(import_reader, fd);
    const char *piece;
    size_t length;
    while ((length = reader_piece(import_reader, READER_PIECE_MAX, &piece)) > 0)
        scan_line_ends(scan, piece, length);
    return !import_reader.failed && reader_rewind(import_reader);
}

static bool write_converted(int from, int to)
{
    static Writer writer;
    writer_open(writer, to);
    reader_open(import_reader, from);
    LineEndState state = {true, false};
    const char *piece;
    size_t length;
    while ((length = reader_piece(import_reader, READER_PIECE_MAX, &piece)) > 0)
        writer_put(writer, converted, convert_line_ends(state, piece, length, converted));
    writer_put(writer, converted, convert_line_ends(state, nullptr, 0, converted));
    return !import_reader.failed && writer_flush(writer);
}

// Replaces the file by its converted copy, made beside it with the same
// owner and permission bits and renamed over it, so an interrupted run
// leaves one or the other whole. Returns the copy's descriptor, or -1 when
// the original stays.
static int replace_converted(int fd, const char *path, const struct stat &status)
{
    char temp_path[64];
    int temp = create_temp_file(TEMP_DIRECTORY, 0600, temp_path, sizeof temp_path);
    if (temp < 0)
        return -1;
    if (write_converted(fd, temp) &&
        io_fchown(temp, status.st_uid, status.st_gid) == 0 &&
        io_fchmod(temp, status.st_mode & 07777) == 0 && io_fsync(temp) == 0 &&
        io_rename(temp_path, path) == 0 && io_lseek(temp, 0, SEEK_SET) == 0)
        return temp;
    io_unlink(temp_path);
    io_close(temp);
    return -1;
}

static ModeEnd refuse_unopened(Run &run, const char *name)
{
    writer_puts(*run.out, "File: ");
    writer_puts(*run.out, IMPORT_DIRECTORY);
    writer_puts(*run.out, name);
    writer_puts(*run.out, " is not open ,fail.\n");
    writer_puts(*run.run_log, name);
    writer_puts(*run.run_log, " is not open,fail!\n");
    return STOPPED_EARLY;
}

bool next_import_line(Reader &reader, ImportLine &line)
{
    const char *piece;
    size_t length = reader_piece(reader, READER_PIECE_MAX, &piece);
    if (length == 0)
        return false;
    line.length = length < FIELD_LENGTH ? length : FIELD_LENGTH;
    memcpy(line.text, piece, line.length);
    line.text[line.length] = '\0';
    line.full_length = length;
    while (piece[length - 1] != '\n' && (length = reader_piece(reader, READER_PIECE_MAX, &piece)) > 0)
        line.full_length += length;
    return true;
}

static void import_line(Run &run, const ImportLine &line, int line_number)
{
    Span trace;
    ImportVerdict verdict = check_import_line(line.text, line.length, line.full_length, record,
                                              *run.existing, appended, &trace);
    if (trace.data != nullptr) {
        writer_puts(*run.out, "tmp0=");
        writer_put(*run.out, trace.data, strnlen(trace.data, trace.length));
    }
    if (verdict == LINE_COMMENT) {
        writer_printf(*run.out, "Line %3d: first char is # or ;\n", line_number);
    } else if (verdict == LINE_ACCEPTED) {
        run.result = append_extension_section(record, IMPORTED, run);
        if (run.result == 0)
            remember_appended(appended, record.field[CID_NUMBER]);
    } else {
        char message[FIELD_SIZE + 128];
        writer_put(*run.run_log, message,
                   import_line_message(verdict, line_number, record, message, sizeof message));
    }
}

ModeEnd import_extension_file(Run &run, const char *name)
{
    char path[FIELD_SIZE];
    snprintf(path, sizeof path, "%s%s", IMPORT_DIRECTORY, name);
    struct stat status;
    int fd = is_valid_import_name(name) ? open_import_file(path, status) : -1;
    if (fd < 0)
        return refuse_unopened(run, name);

    LineEndScan scan;
    if (!scan_import_file(fd, scan)) {
        io_close(fd);
        return refuse_unopened(run, name);
    }
    if (scan.convert && !scan.utf16) {
        int copy = replace_converted(fd, path, status);
        if (copy >= 0) {
            io_close(fd);
            fd = copy;
        } else if (io_lseek(fd, 0, SEEK_SET) != 0) {
            io_close(fd);
            return refuse_unopened(run, name);
        }
    }

    long long excess = run.existing->count + scanned_lines(scan) - IMPORT_MAX_LINES;
    if (excess >= 1) {
        writer_printf(*run.run_log,
                      "More than %lld of your upload file,the maximum of 500 extensions in your pbx,please check it \n",
                      excess);
        io_close(fd);
        return STOPPED_EARLY;
    }

    forget_appended(appended);
    reader_open(import_reader, fd);
    ImportLine line;
    int line_number = 0;
    while (next_import_line(import_reader, line))
        import_line(run, line, ++line_number);
    if (import_reader.failed)
        run.result = -1;  // the rest of the file was never seen
    io_close(fd);
    return COMPLETED;
}
