// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include "file_io.h"
#include "inventory.h"
#include "streams.h"

static const char INVENTORY_NOT_OPEN[] = "File: TEMP_USERS_NUMBER_FILE is not open ,fail,Exit.\n";
static const char PBX_FULL[] =
    "PBX have 500 or more than extensions,fail to add extensions in PBX,Please check it.\n";

bool is_extension_header(const char *line, size_t length)
{
    return length >= 2 && line[0] == '[' && line[1] >= '0' && line[1] <= '9';
}

size_t strip_header_brackets(const char *piece, size_t length, bool line_start,
                             bool *closing_removed, char *out)
{
    size_t n = 0;
    for (size_t i = line_start ? 1 : 0; i < length; i++) {
        if (piece[i] == ']' && !*closing_removed) {
            *closing_removed = true;
            continue;
        }
        out[n++] = piece[i];
    }
    return n;
}

void add_inventory_entry(ExistingExtensions &existing, const char *piece, size_t length)
{
    if (existing.count >= MAX_EXTENSIONS)
        return;
    if (length >= 2 && piece[length - 2] == '\r')
        length -= 2;
    else if (length >= 1 && piece[length - 1] == '\n')
        length -= 1;
    if (length > FIELD_LENGTH)
        length = FIELD_LENGTH;
    char *entry = existing.entry[existing.count++];
    memcpy(entry, piece, length);
    entry[length] = '\0';
}

bool extension_exists(const ExistingExtensions &existing, const char *number)
{
    for (int i = 0; i < existing.count; i++)
        if (strcmp(existing.entry[i], number) == 0)
            return true;
    return false;
}

// Kept off the stack: the users file read for its headers, the inventory
// file written and read back.
static Reader users_reader;
static Writer inventory_writer;
static Reader inventory_reader;
static char stripped[READER_PIECE_MAX];

bool copy_header_lines(Reader &users, Writer &inventory)
{
    bool line_start = true, keep = false, closing_removed = false;
    const char *piece;
    size_t length;
    while ((length = reader_piece(users, READER_PIECE_MAX, &piece)) > 0) {
        if (line_start) {
            keep = is_extension_header(piece, length);
            closing_removed = false;
        }
        if (keep)
            writer_put(inventory, stripped,
                       strip_header_brackets(piece, length, line_start, &closing_removed, stripped));
        line_start = piece[length - 1] == '\n';
    }
    if (keep && !line_start)
        writer_put(inventory, "\n", 1);
    return !users.failed;
}

bool read_inventory_entries(Reader &inventory, ExistingExtensions &existing)
{
    existing.count = 0;
    const char *piece;
    size_t length;
    while (existing.count < MAX_EXTENSIONS &&
           (length = reader_piece(inventory, INVENTORY_READ_LENGTH, &piece)) > 0)
        add_inventory_entry(existing, piece, length);
    return !inventory.failed;
}

// An absent users file gives an empty inventory; one that cannot be read,
// or is not a regular file, fails, since its numbers would then pass as new.
static bool write_header_lines(int fd, void *)
{
    writer_open(inventory_writer, fd);
    int users = open_regular_file(USERS_CONFIG_FILE, O_RDONLY);
    if (users < 0)
        return errno == ENOENT && writer_flush(inventory_writer);
    reader_open(users_reader, users);
    bool ok = copy_header_lines(users_reader, inventory_writer);
    io_close(users);
    return writer_flush(inventory_writer) && ok;
}

bool load_existing_extensions(ExistingExtensions &existing, Writer &run_log)
{
    existing.count = 0;
    make_directories(IMPORT_DIRECTORY);
    // Rebuilt on every run from the users file, so it needs no flush to
    // stable storage: after a power cut the next run makes it again.
    int fd = replace_through_temporary(TEMP_USERS_NUMBER_FILE, 0666, ReplaceOptions{nullptr, false},
                                       write_header_lines, nullptr);
    if (fd < 0) {
        writer_puts(run_log, INVENTORY_NOT_OPEN);
        return false;
    }
    reader_open(inventory_reader, fd);
    bool read_whole = read_inventory_entries(inventory_reader, existing);
    io_close(fd);
    if (!read_whole) {
        writer_puts(run_log, INVENTORY_NOT_OPEN);
        return false;
    }
    if (existing.count >= MAX_EXTENSIONS) {
        writer_puts(run_log, PBX_FULL);
        return false;
    }
    return true;
}
