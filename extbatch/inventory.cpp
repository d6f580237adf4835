// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include "file_io.h"
#include "inventory.h"
#include "streams.h"

static const char INVENTORY_NOT_OPEN[] = "File: TEMP_USERS_NUMBER_FILE is not open ,fail,Exit.\n";
static const char PBX_FULL[] =
    "PBX have 500 or more than extensions,fail to add extensions in PBX,Please check it.\n";
static const char ENDS_IN_COMMENT[] = "The users file ends inside a ';--' comment, please check it.\n";
static const char STRAY_CLOSE[] = "The users file has a '--;' on line %ld that closes no ';--' comment, please check it.\n";
static const char REFUSED[] = "The PBX cannot read the users file: line %s %s, please check it.\n";

// One scan of the users file from its first byte; false when it cannot
// be finished without every section's name (`*missed`) or on a read error.
static bool scan_users_file(int users, InventoryWork &work, ExistingExtensions &existing, bool record_names,
                            bool *missed)
{
    HeaderScan &scan = work.scan;
    start_header_scan(scan, existing);
    scan.bracket_after_piece = true;
    scan.record_names = record_names;
    *missed = false;
    ssize_t n;
    while ((n = io_read(users, work.users_bytes, USERS_READ_SIZE)) > 0) {
        work.users_bytes[n] = '[';
        work.users_bytes[n + 1] = '[';
        work.users_bytes[n + 2] = ';';
        work.users_bytes[n + 3] = '#';
        work.users_bytes[n + 4] = '\\';
        for (size_t from = 0; from < (size_t)n;) {
            size_t produced;
            from = scan_header_bytes(scan, work.users_bytes, (size_t)n, from, work.inventory_bytes, &produced);
            writer_put(work.inventory, work.inventory_bytes, produced);
            if (scan.include != nullptr)
                read_included_files(work.includes, scan.sections_read, existing, *scan.include, scan.include_at);
            scan.include = nullptr;
            if (header_scan_missed(scan)) {
                *missed = true;
                return false;
            }
        }
    }
    size_t produced = end_header_scan(scan, work.inventory_bytes);
    writer_put(work.inventory, work.inventory_bytes, produced);
    return n == 0;
}

bool copy_header_lines(int users, InventoryWork &work, ExistingExtensions &existing)
{
    bool missed;
    bool read = scan_users_file(users, work, existing, false, &missed);
    if (!missed)
        return read;
    // Rare: a header's options name a section, so every name is needed.
    // The inventory written so far goes, and both files start again.
    Writer &inventory = work.inventory;
    inventory.length = 0;
    if (io_lseek(users, 0, SEEK_SET) != 0 || io_ftruncate(inventory.fd, 0) != 0 ||
        io_lseek(inventory.fd, 0, SEEK_SET) != 0)
        return false;
    return scan_users_file(users, work, existing, true, &missed);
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
    struct stat status;
    int users = open_regular_file(USERS_CONFIG_FILE, O_RDONLY, 0, &status);
    if (users < 0) {
        clear_existing(target.existing);
        return errno == ENOENT && writer_flush(inventory);
    }
    target.work.includes.users_device = status.st_dev;
    target.work.includes.users_inode = status.st_ino;
    bool ok = copy_header_lines(users, target.work, target.existing);
    io_close(users);
    return writer_flush(inventory) && ok;
}

// The line of the users file that begins at `offset`, counted afresh: the
// scan counts no lines. 0 when the file cannot be read.
static long users_line_at(long long offset, InventoryWork &work)
{
    int users = open_regular_file(USERS_CONFIG_FILE, O_RDONLY);
    if (users < 0)
        return 0;
    long line = 1;
    long long at = 0;
    ssize_t n;
    while (at < offset && (n = io_read(users, work.users_bytes, USERS_READ_SIZE)) > 0) {
        size_t counted = offset - at < n ? (size_t)(offset - at) : (size_t)n;
        for (const char *p = work.users_bytes, *end = p + counted;
             (p = (const char *)memchr(p, '\n', (size_t)(end - p))) != nullptr; p++)
            line++;
        at += n;
    }
    io_close(users);
    return at >= offset ? line : 0;
}

// The message for a users file that the PBX's reader does not read to its
// end, with `work` to count its lines; false when there is none.
static bool unread_users_file(const ExistingExtensions &existing, InventoryWork &work, Writer &run_log)
{
    char message[sizeof REFUSED + READ_PATH_SIZE + 128];
    if (existing.refused) {
        char where[READ_PATH_SIZE + 32];
        if (existing.refused_at >= 0)
            snprintf(where, sizeof where, "%ld", users_line_at(existing.refused_at, work));
        else
            snprintf(where, sizeof where, "%ld of %s", existing.refused_line, existing.refused_file);
        snprintf(message, sizeof message, REFUSED, where, refusal_text(existing.refusal));
    } else if (existing.end_depth < 0) {
        snprintf(message, sizeof message, STRAY_CLOSE, users_line_at(existing.below_zero_at, work));
    } else if (existing.end_depth > 0) {
        snprintf(message, sizeof message, "%s", ENDS_IN_COMMENT);
    } else {
        return false;
    }
    writer_puts(run_log, message);
    return true;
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
    return !unread_users_file(existing, work, run_log);
}
