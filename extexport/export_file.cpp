// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "export_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "export_row.h"
#include "extbatch.h"
#include "file_io.h"

// A descriptor 0, 1 or 2 left closed by the caller would be taken by the
// users file, and the export would then be written into it.
static bool open_standard_descriptors()
{
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && io_open("/dev/null", O_RDWR) != fd)
            return false;
    return true;
}

// Grows a block of bytes to hold `needed`; false when it cannot.
static bool hold(char *&block, size_t &size, size_t needed)
{
    if (needed <= size)
        return true;
    size_t grown = size < 4096 ? 4096 : size;
    while (grown < needed)
        grown *= 2;
    char *moved = (char *)realloc(block, grown);
    if (moved == nullptr)
        return false;
    block = moved;
    size = grown;
    return true;
}

static void say(char *reason, size_t capacity, const char *what, int error)
{
    snprintf(reason, capacity, "%s %s: %s", what, USERS_CONFIG_FILE, strerror(error));
}

// The users file's bytes into work.users, read under a shared lock, so
// that a section being appended is read whole or not at all. A users file
// that does not exist holds no extension.
static bool read_users_file(ExportWork &work, char *reason, size_t capacity)
{
    work.users_length = 0;
    struct stat status;
    int fd = open_regular_file(USERS_CONFIG_FILE, O_RDONLY | O_CLOEXEC, 0, &status);
    if (fd < 0 && errno == ENOENT)
        return true;
    if (fd < 0) {
        if (errno == EINVAL)
            snprintf(reason, capacity, "%s is not a regular file", USERS_CONFIG_FILE);
        else
            say(reason, capacity, "cannot open", errno);
        return false;
    }
    bool read_whole = io_flock(fd, LOCK_SH) == 0;
    if (!read_whole)
        say(reason, capacity, "cannot lock", errno);
    while (read_whole) {
        if (!hold(work.users, work.users_size, work.users_length + 65536)) {
            snprintf(reason, capacity, "%s does not fit in memory", USERS_CONFIG_FILE);
            read_whole = false;
            break;
        }
        ssize_t n = io_read(fd, work.users + work.users_length, work.users_size - work.users_length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            say(reason, capacity, "cannot read", errno);
            read_whole = false;
        }
        if (n <= 0)
            break;
        work.users_length += (size_t)n;
    }
    io_close(fd);
    return read_whole;
}

static bool add_text(ExportWork &work, const char *data, size_t length)
{
    if (!hold(work.text, work.text_size, work.text_length + length))
        return false;
    memcpy(work.text + work.text_length, data, length);
    work.text_length += length;
    return true;
}

// What section `index` becomes, after the text so far.
static bool add_section(ExportWork &work, size_t index)
{
    const SectionStore::StoredSection &stored = work.store.sections[index];
    if (stored.count > work.settings_size) {
        void *moved = realloc(work.settings, stored.count * sizeof *work.settings);
        if (moved == nullptr)
            return false;
        work.settings = (ReadSetting *)moved;
        work.settings_size = stored.count;
    }
    ReadSection section;
    store_read_section(work.store, index, work.settings, work.settings_size, section);
    section.repeated = stored.shadowed;
    size_t room = work.text_size - work.text_length;
    size_t length = export_section(section, work.text + work.text_length, room);
    if (length > room) {
        if (!hold(work.text, work.text_size, work.text_length + length))
            return false;
        export_section(section, work.text + work.text_length, length);
    }
    work.text_length += length;
    return true;
}

bool build_export(ExportWork &work, char *reason, size_t capacity)
{
    store_close(work.store);
    work.text_length = 0;
    if (!read_users_bytes(work.users, work.users_length, work.store, work.line, reason, capacity))
        return false;
    Span header = export_header_row();
    bool held = add_text(work, header.data, header.length);
    for (size_t i = 0; held && i < work.store.sections_used; i++) {
        const SectionStore::StoredSection &stored = work.store.sections[i];
        if (!stored.is_template && is_numbered_section({work.store.bytes + stored.name, stored.name_length}))
            held = add_section(work, i);
    }
    if (!held)
        snprintf(reason, capacity, "the export does not fit in memory");
    return held;
}

enum class Written { WHOLE, READER_GONE, FAILED };

// Writes the export to standard output. A regular file there is cut back
// to its length before, so it never keeps half an export.
static Written write_export(const char *text, size_t length)
{
    struct stat status;
    off_t start = -1;
    if (io_fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
        int flags = fcntl(STDOUT_FILENO, F_GETFL);
        start = flags >= 0 && (flags & O_APPEND) ? status.st_size : io_lseek(STDOUT_FILENO, 0, SEEK_CUR);
    }
    if (write_all(STDOUT_FILENO, text, length))
        return Written::WHOLE;
    int error = errno;
    if (start >= 0)
        io_ftruncate(STDOUT_FILENO, start);
    errno = error;
    return error == EPIPE ? Written::READER_GONE : Written::FAILED;
}

static ExportWork work;

int run_extexport()
{
    if (!open_standard_descriptors())
        return -1;
    // A reader that goes away ends the run through a failed write, which
    // says so, rather than through a signal.
    signal(SIGPIPE, SIG_IGN);
    char reason[512];
    if (!read_users_file(work, reason, sizeof reason) || !build_export(work, reason, sizeof reason)) {
        dprintf(STDERR_FILENO, "extexport: %s\n", reason);
        return -1;
    }
    switch (write_export(work.text, work.text_length)) {
    case Written::WHOLE:
        return 0;
    case Written::READER_GONE:
        return -1;
    case Written::FAILED:
    default:
        dprintf(STDERR_FILENO, "extexport: cannot write the export: %s\n", strerror(errno));
        return -1;
    }
}
