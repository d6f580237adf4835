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
static const char ENDS_IN_COMMENT[] = "The users file ends inside a ';--' comment, please check it.\n";

bool copy_header_lines(int users, InventoryWork &work, ExistingExtensions &existing)
{
    HeaderScan &scan = work.scan;
    start_header_scan(scan, existing);
    scan.bracket_after_piece = true;
    ssize_t n;
    while ((n = io_read(users, work.users_bytes, USERS_READ_SIZE)) > 0) {
        work.users_bytes[n] = '[';
        work.users_bytes[n + 1] = '[';
        work.users_bytes[n + 2] = ';';
        for (size_t from = 0; from < (size_t)n || scan.include != nullptr;) {
            size_t produced;
            if (from < (size_t)n)
                from = scan_header_bytes(scan, work.users_bytes, (size_t)n, from, work.inventory_bytes, &produced);
            else
                produced = 0;
            writer_put(work.inventory, work.inventory_bytes, produced);
            scan.include = nullptr;
        }
    }
    size_t produced = end_header_scan(scan, work.inventory_bytes);
    writer_put(work.inventory, work.inventory_bytes, produced);
    return n == 0;
}

struct HeaderLinesTarget {
    InventoryWork &work;
    ExistingExtensions &existing;
};

// An absent users file gives an empty inventory; one that cannot be read,
// or is not a regular file, fails, since its numbers would then pass as new.
static bool write_header_lines(int fd, void *context)
{
    HeaderLinesTarget &target = *(HeaderLinesTarget *)context;
    Writer &inventory = target.work.inventory;
    writer_open(inventory, fd);
    int users = open_regular_file(USERS_CONFIG_FILE, O_RDONLY);
    if (users < 0) {
        clear_existing(target.existing);
        return errno == ENOENT && writer_flush(inventory);
    }
    bool ok = copy_header_lines(users, target.work, target.existing);
    io_close(users);
    return writer_flush(inventory) && ok;
}

bool load_existing_extensions(ExistingExtensions &existing, InventoryWork &work, Writer &run_log)
{
    make_directories(IMPORT_DIRECTORY);
    // Rebuilt on every run from the users file, so it needs no flush to
    // stable storage: after a power cut the next run makes it again. Its
    // entries are taken on the way, so it is not read back.
    HeaderLinesTarget target = {work, existing};
    int fd = replace_through_temporary(TEMP_USERS_NUMBER_FILE, 0666, ReplaceOptions{nullptr, false},
                                       write_header_lines, &target);
    if (fd < 0) {
        writer_puts(run_log, INVENTORY_NOT_OPEN);
        return false;
    }
    io_close(fd);
    // More numbered sections than the duplicate test can hold are more
    // extensions than the PBX takes.
    if (existing.count >= MAX_EXTENSIONS || existing.sections_overflow) {
        writer_puts(run_log, PBX_FULL);
        return false;
    }
    if (existing.end_depth > 0) {
        writer_puts(run_log, ENDS_IN_COMMENT);
        return false;
    }
    return true;
}
