// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "journal.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "extbatch.h"
#include "file_io.h"
#include "streams.h"

static const char CHECK_WORD[] = " check=";

// FNV-1a: enough to tell a journal from a torn or foreign file.
static unsigned long check_word(const char *text, size_t length)
{
    unsigned long hash = 2166136261u;
    for (size_t i = 0; i < length; i++)
        hash = ((hash ^ (unsigned char)text[i]) * 16777619u) & 0xffffffffu;
    return hash;
}

size_t format_journal(const JournalRecord &record, char *text)
{
    int n = snprintf(text, JOURNAL_TEXT_SIZE, "extbatch-journal 1 device=%llu inode=%llu length=%lld",
                     record.device, record.inode, record.length);
    size_t length = (size_t)n;
    n = snprintf(text + length, JOURNAL_TEXT_SIZE - length, "%s%08lx", CHECK_WORD, check_word(text, length));
    length += (size_t)n;
    text[length++] = '\n';
    return length;
}

bool parse_journal(const char *text, size_t length, JournalRecord &record)
{
    char copy[JOURNAL_TEXT_SIZE];
    if (length >= sizeof copy || memchr(text, '\0', length) != nullptr)
        return false;
    memcpy(copy, text, length);
    copy[length] = '\0';
    JournalRecord read{};
    if (sscanf(copy, "extbatch-journal 1 device=%llu inode=%llu length=%lld", &read.device, &read.inode,
               &read.length) != 3 || read.length < 0)
        return false;
    // Only the exact bytes this program writes count: no other spelling of
    // the numbers, and the check word over the rest.
    char expected[JOURNAL_TEXT_SIZE];
    if (format_journal(read, expected) != length || memcmp(expected, text, length) != 0)
        return false;
    record = read;
    return true;
}

enum class JournalRead { ABSENT, READ, BLOCKED, FAILED };

// Reads the journal without following a link at its name or waiting on a
// FIFO; `length` is 0 for an empty one.
static JournalRead read_journal(char *text, size_t &length)
{
    struct stat status;
    int fd = open_regular_file(JOURNAL_FILE, O_RDONLY | O_NOFOLLOW, 0, &status);
    if (fd < 0) {
        if (errno == ENOENT)
            return JournalRead::ABSENT;
        return errno == ELOOP || errno == EINVAL ? JournalRead::BLOCKED : JournalRead::FAILED;
    }
    if (status.st_nlink != 1) {
        io_close(fd);
        return JournalRead::BLOCKED;
    }
    length = 0;
    ssize_t n;
    while (length < JOURNAL_TEXT_SIZE && (n = io_read(fd, text + length, JOURNAL_TEXT_SIZE - length)) > 0)
        length += (size_t)n;
    bool failed = length < JOURNAL_TEXT_SIZE && n < 0;
    io_close(fd);
    return failed ? JournalRead::FAILED : JournalRead::READ;
}

// The users file the journal names, opened and locked as the appends lock
// it, with its status after the lock; -1 with `fits` false when it is
// missing or is no regular file, and -1 with `failed` when it cannot be
// opened or locked.
static int lock_users_file(bool check_only, struct stat &status, bool &failed)
{
    failed = false;
    int fd = open_regular_file(USERS_CONFIG_FILE, check_only ? O_RDONLY : O_WRONLY, 0, &status);
    if (fd < 0) {
        failed = errno != ENOENT && errno != EINVAL && errno != ENXIO;
        return -1;
    }
    if (io_flock(fd, LOCK_EX) != 0 || io_fstat(fd, &status) != 0) {
        io_close(fd);
        failed = true;
        return -1;
    }
    return fd;
}

static bool remove_journal()
{
    return (io_unlink(JOURNAL_FILE) == 0 || errno == ENOENT) && sync_directory(JOURNAL_DIRECTORY);
}

// The journal's directory, made when missing (then its own name is flushed
// too); false when it could not be made.
static bool make_journal_directory()
{
    if (io_mkdir(JOURNAL_DIRECTORY, 0700) == 0)
        return sync_directory(USERS_CONFIG_DIRECTORY);
    return errno == EEXIST;
}

// Decides, and in a real run does, what the journal read asks for; the
// users file stays locked until the journal is gone.
static Recovery settle_journal(const char *text, size_t length, bool check_only)
{
    JournalRecord record;
    bool parsed = parse_journal(text, length, record);
    struct stat status;
    bool failed = false;
    int fd = parsed ? lock_users_file(check_only, status, failed) : -1;
    if (failed)
        return Recovery::FAILED;
    bool fits = fd >= 0 && (unsigned long long)status.st_dev == record.device &&
                (unsigned long long)status.st_ino == record.inode && (long long)status.st_size >= record.length;
    bool done = true;
    if (!check_only && fits)
        done = (status.st_size == record.length || io_ftruncate(fd, (off_t)record.length) == 0) &&
               io_fsync(fd) == 0;
    if (!check_only && done)
        done = remove_journal();
    if (fd >= 0)
        io_close(fd);
    if (!done)
        return Recovery::FAILED;
    return fits ? Recovery::CUT_BACK : Recovery::STALE;
}

static void report_recovery(Recovery recovery, bool check_only, Writer &run_log)
{
    if (recovery == Recovery::CUT_BACK && check_only)
        writer_puts(run_log, "Check only: the last run was cut off before it ended; the users file would be "
                             "taken back to its length before that run.\n");
    else if (recovery == Recovery::CUT_BACK)
        writer_puts(run_log, "The last run was cut off before it ended; the users file was taken back to its "
                             "length before that run.\n");
    else if (recovery == Recovery::STALE && check_only)
        writer_puts(run_log, "Check only: the journal of an earlier run does not fit the users file and would "
                             "be removed; the users file is left as it is.\n");
    else if (recovery == Recovery::STALE)
        writer_puts(run_log, "The journal of an earlier run did not fit the users file and was removed; the "
                             "users file was left as it is.\n");
    else if (recovery == Recovery::BLOCKED)
        writer_printf(run_log, "%s is not a regular file with one name: it is left as it is, and no extension "
                               "can be added until it is removed.\n", JOURNAL_FILE);
    else if (recovery == Recovery::FAILED)
        writer_printf(run_log, "%s or the journal of an earlier run could not be read or taken back, please "
                               "check.\n", USERS_CONFIG_FILE);
}

Recovery recover_users_file(bool takes_back, Writer &run_log)
{
    bool check_only = !takes_back;
    char text[JOURNAL_TEXT_SIZE];
    size_t length = 0;
    Recovery recovery;
    switch (read_journal(text, length)) {
    case JournalRead::ABSENT:
        return Recovery::NONE;
    case JournalRead::BLOCKED:
        recovery = Recovery::BLOCKED;
        break;
    case JournalRead::FAILED:
        recovery = Recovery::FAILED;
        break;
    default:
        recovery = settle_journal(text, length, check_only);
        break;
    }
    report_recovery(recovery, check_only, run_log);
    return recovery;
}

bool begin_journal(const struct stat &status, off_t length)
{
    JournalRecord record = {(unsigned long long)status.st_dev, (unsigned long long)status.st_ino,
                            (long long)length};
    char text[JOURNAL_TEXT_SIZE];
    size_t size = format_journal(record, text);
    // O_EXCL makes a new file or fails: a link or anything else planted
    // there is never followed or written.
    struct stat own;
    if (!make_journal_directory())
        return false;
    int fd = open_regular_file(JOURNAL_FILE, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644, &own);
    if (fd < 0)
        return false;
    bool ok = own.st_nlink == 1 && write_all(fd, text, size) && io_fsync(fd) == 0;
    ok = io_close(fd) == 0 && ok;
    ok = ok && sync_directory(JOURNAL_DIRECTORY);
    if (!ok)
        io_unlink(JOURNAL_FILE);
    return ok;
}

bool end_journal()
{
    return io_unlink(JOURNAL_FILE) == 0 && sync_directory(JOURNAL_DIRECTORY);
}

bool journal_can_be_made()
{
    if (faccessat(AT_FDCWD, JOURNAL_DIRECTORY, W_OK | X_OK, AT_EACCESS) == 0)
        return true;
    return errno == ENOENT && faccessat(AT_FDCWD, USERS_CONFIG_DIRECTORY, W_OK | X_OK, AT_EACCESS) == 0;
}

void report_journal_failure(Writer &out)
{
    writer_printf(out, "cannot open %s file,please check.\n", JOURNAL_FILE);
}
