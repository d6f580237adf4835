// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "section_writer.h"

#include <fcntl.h>
#include <sys/file.h>

#include "extbatch.h"
#include "file_io.h"
#include "streams.h"

static bool report_write_failure(Writer &out)
{
    writer_printf(out, "cannot write %s file,please check.\n", USERS_CONFIG_FILE);
    return false;
}

// After a failed close the descriptor and its lock are gone: cut the section
// back only while the file still ends exactly with it.
static void cut_back_after_failed_close(off_t before, off_t after)
{
    int fd = io_open(USERS_CONFIG_FILE, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat status;
    if (io_flock(fd, LOCK_EX) == 0 && io_fstat(fd, &status) == 0 && status.st_size == after)
        io_ftruncate(fd, before);
    io_close(fd);
}

// The section goes in with one write under an exclusive lock, so it lands
// whole after whatever another run appended, or is cut back to nothing.
bool append_extension_section(const char *section, size_t length, Writer &out)
{
    int fd = io_open(USERS_CONFIG_FILE, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        writer_printf(out, "cannot open %s file,please check.\n", USERS_CONFIG_FILE);
        return false;
    }
    struct stat status;
    if (io_flock(fd, LOCK_EX) != 0 || io_fstat(fd, &status) != 0) {
        io_close(fd);
        return report_write_failure(out);
    }
    if (io_write(fd, section, length) != (ssize_t)length) {
        io_ftruncate(fd, status.st_size);
        io_close(fd);
        return report_write_failure(out);
    }
    if (io_close(fd) != 0) {
        cut_back_after_failed_close(status.st_size, status.st_size + (off_t)length);
        return report_write_failure(out);
    }
    return true;
}

bool sync_users_file()
{
    int fd = io_open(USERS_CONFIG_FILE, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = io_fsync(fd) == 0;
    return io_close(fd) == 0 && ok;
}
