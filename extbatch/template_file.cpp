// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "template_file.h"

#include <fcntl.h>
#include <string.h>

#include "file_io.h"
#include "streams.h"

// Fills a table with the last line found for each key, feeding the file piece by piece through a
// comment scan whose state carries over between pieces.
static const char TEMPLATE_NOT_OPEN[] = "File: USER_CONFIG_GENERAL_FILE is not open ,fail,Exit.\n";

bool load_template_settings(TemplateSettings &templates, Reader &template_reader, Writer &run_log)
{
    int fd = open_regular_file(USER_CONFIG_GENERAL_FILE, O_RDONLY);
    if (fd < 0) {
        writer_puts(run_log, TEMPLATE_NOT_OPEN);
        return false;
    }
    // An open failure returns before this, leaving the old lines in place.
    for (int key = 0; key < TEMPLATE_KEY_COUNT; key++)
        templates.line[key][0] = '\0';
    start_users_reading(templates.comments);
    reader_open(template_reader, fd);
    const char *piece;
    size_t length;
    // A line over the limit comes as several pieces, each matched to a key on its own.
    while ((length = reader_piece(template_reader, TEMPLATE_READ_LENGTH, &piece)) > 0)
        add_template_line(templates, piece, length);
    // Lines after a read error would be missing from every generated section.
    bool read_whole = !template_reader.failed;
    io_close(fd);
    // After a read error `templates` still holds the lines captured before it.
    if (!read_whole)
        writer_puts(run_log, TEMPLATE_NOT_OPEN);
    return read_whole;
}
