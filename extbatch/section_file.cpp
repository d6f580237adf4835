// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "section_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "extbatch.h"
#include "file_io.h"
#include "journal.h"
#include "streams.h"

static bool report_write_failure(Writer &out)
{
    writer_printf(out, "cannot write %s file,please check.\n", USERS_CONFIG_FILE);
    return false;
}

static bool report_open_failure(Writer &out)
{
    writer_printf(out, "cannot open %s file,please check.\n", USERS_CONFIG_FILE);
    return false;
}

// Opens the users file for appending, telling whether this made it; a
// FIFO, device or directory there counts as one that cannot be opened.
static int open_users_file(bool &created, struct stat &status)
{
    const int flags = O_WRONLY | O_APPEND;
    int fd = open_regular_file(USERS_CONFIG_FILE, flags, 0, &status);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    fd = open_regular_file(USERS_CONFIG_FILE, flags | O_CREAT | O_EXCL, 0666, &status);
    if (fd < 0 && errno == EEXIST)  // a dangling link, say: what it names is made
        fd = open_regular_file(USERS_CONFIG_FILE, flags | O_CREAT, 0666, &status);
    created = fd >= 0;
    return fd;
}

// Opens and locks the users file for the run's appends and learns its length.
static bool hold_users_file(UsersFile &users, Writer &out)
{
    bool created = false;
    struct stat status;
    int fd = open_users_file(created, status);
    users.created = users.created || created;
    if (fd < 0)
        return report_open_failure(out);
    off_t length;
    if (io_flock(fd, LOCK_EX) != 0 || (length = io_lseek(fd, 0, SEEK_END)) < 0) {
        io_close(fd);
        return report_write_failure(out);
    }
    if (!users.journaled) {
        if (users.journal_blocked || !begin_journal(status, length)) {
            io_close(fd);
            report_journal_failure(out);
            return false;
        }
        users.journaled = true;
    }
    users.held = true;
    users.fd = fd;
    users.length = length;
    return true;
}

// Flushes and closes the held file; false when either fails.
static bool release_users_file(UsersFile &users)
{
    bool ok = io_fsync(users.fd) == 0;
    ok = io_close(users.fd) == 0 && ok;
    users.held = false;
    return ok;
}

// The section goes in with one write under the lock, so it lands whole
// after what is there, or is cut back to nothing.
bool append_extension_section(UsersFile &users, const char *section, size_t length, Writer &out)
{
    if (!users.held && !hold_users_file(users, out))
        return false;
    if (io_write(users.fd, section, length) == (ssize_t)length) {
        users.length += (off_t)length;
        return true;
    }
    // Where the cut fails, the file may end in part of a section and its
    // length is no longer known: the run cannot claim success, and the next
    // section opens it afresh.
    if (io_ftruncate(users.fd, users.length) != 0) {
        users.lost = true;
        release_users_file(users);
    }
    return report_write_failure(out);
}

static bool probe_users_file()
{
    int fd = open_regular_file(USERS_CONFIG_FILE, O_WRONLY | O_APPEND);
    if (fd >= 0) {
        io_close(fd);
        return true;
    }
    return errno == ENOENT && faccessat(AT_FDCWD, USERS_CONFIG_DIRECTORY, W_OK | X_OK, AT_EACCESS) == 0;
}

bool users_file_appendable(UsersFile &users, Writer &out)
{
    if (users.probe == UsersFile::NOT_PROBED)
        users.probe = !probe_users_file()                                    ? UsersFile::NOT_APPENDABLE
                      : users.journal_blocked || !journal_can_be_made() ? UsersFile::NO_JOURNAL
                                                                             : UsersFile::APPENDABLE;
    if (users.probe == UsersFile::APPENDABLE)
        return true;
    if (users.probe == UsersFile::NOT_APPENDABLE)
        return report_open_failure(out);
    report_journal_failure(out);
    return false;
}

bool sync_users_file(UsersFile &users)
{
    bool ok = !users.held || release_users_file(users);
    if (users.created)
        ok = sync_directory(USERS_CONFIG_DIRECTORY) && ok;
    if (users.journaled) {
        users.lost = users.lost || !ok;
        if (users.lost)
            return false;
        users.journaled = false;
        return end_journal();
    }
    return ok && !users.lost;
}

void close_users_file(UsersFile &users)
{
    if (users.journaled) {
        sync_users_file(users);
        return;
    }
    if (users.held)
        io_close(users.fd);
    users.held = false;
}
