// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

// Routes system calls through wrappers that can be made to fail on demand, and builds file
// opening, full writes, directory flushing and replacement by rename on top of them. Each counted
// wrapper asks inject_fault first, which runs the hook and advances the shared plan; on a fault
// the real call is skipped, except that a close still happens. The plan and the hook are plain
// globals without locking.
FaultPlan io_faults;
void (*io_before_call)(IoCall kind, int fd);

static bool inject_fault(IoCall kind, int fd = -1)
{
    if (io_before_call != nullptr)
        io_before_call(kind, fd);
    // With fail_at 3 and only set to IO_WRITE, opens and reads leave the count alone and the third
    // write fails; and_after makes the fourth fail too.
    if (io_faults.fail_at <= 0 || (io_faults.only != 0 && (io_faults.only & kind) == 0))
        return false;
    long call = ++io_faults.calls;
    if (call == io_faults.fail_at || (io_faults.and_after && call > io_faults.fail_at)) {
        errno = io_faults.error != 0 ? io_faults.error : EIO;
        return true;
    }
    return false;
}

int io_open(const char *path, int flags, mode_t mode)
{
    return inject_fault(IO_OPEN) ? -1 : open(path, flags, mode);
}

ssize_t io_read(int fd, void *buffer, size_t length)
{
    return inject_fault(IO_READ, fd) ? -1 : read(fd, buffer, length);
}

ssize_t io_write(int fd, const void *buffer, size_t length)
{
    return inject_fault(IO_WRITE, fd) ? -1 : write(fd, buffer, length);
}

int io_close(int fd)
{
    // The descriptor is really released, so a simulated failure leaks nothing; the injected errno
    // is saved because close may overwrite it.
    if (inject_fault(IO_CLOSE, fd)) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return close(fd);
}

int io_fsync(int fd)
{
    return inject_fault(IO_FSYNC, fd) ? -1 : fsync(fd);
}

int io_ftruncate(int fd, off_t length)
{
    return inject_fault(IO_FTRUNCATE, fd) ? -1 : ftruncate(fd, length);
}

int io_rename(const char *from, const char *to)
{
    return inject_fault(IO_RENAME) ? -1 : rename(from, to);
}

int io_flock(int fd, int operation)
{
    return inject_fault(IO_FLOCK, fd) ? -1 : flock(fd, operation);
}

int io_fstat(int fd, struct stat *status)
{
    return inject_fault(IO_FSTAT, fd) ? -1 : fstat(fd, status);
}

off_t io_lseek(int fd, off_t offset, int whence)
{
    return inject_fault(IO_LSEEK, fd) ? -1 : lseek(fd, offset, whence);
}

int io_fchmod(int fd, mode_t mode)
{
    return inject_fault(IO_FCHMOD, fd) ? -1 : fchmod(fd, mode);
}

int io_fchown(int fd, uid_t owner, gid_t group)
{
    return inject_fault(IO_FCHOWN, fd) ? -1 : fchown(fd, owner, group);
}

ssize_t io_getrandom(void *buffer, size_t length)
{
    return inject_fault(IO_GETRANDOM) ? -1 : getrandom(buffer, length, 0);
}

int io_mkdir(const char *path, mode_t mode)
{
    return mkdir(path, mode);
}

int io_unlink(const char *path)
{
    return unlink(path);
}

int open_regular_file(const char *path, int flags, mode_t mode, struct stat *status)
{
    int fd = io_open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat own;
    if (status == nullptr)
        status = &own;
    if (io_fstat(fd, status) != 0 || !S_ISREG(status->st_mode)) {
        io_close(fd);
        // Set after the close, which could change errno; a failed fstat is reported as EINVAL too.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool write_all(int fd, const char *data, size_t length)
{
    while (length > 0) {
        ssize_t n = io_write(fd, data, length);
        // Zero counts as failure, or the loop could spin without progress. Bytes written before a
        // failure stay in the file.
        if (n <= 0)
            return false;
        data += n;
        length -= (size_t)n;
    }
    return true;
}

bool sync_directory(const char *path)
{
    int fd = io_open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The result is kept so that the descriptor is closed even when the flush failed.
    bool ok = io_fsync(fd) == 0;
    return io_close(fd) == 0 && ok;
}

void make_directories(const char *path)
{
    char partial[256];
    size_t length = strlen(path);
    if (length >= sizeof partial)
        return;
    for (size_t i = 1; i <= length; i++) {
        // For "/www/log/" this makes "/www" and then "/www/log"; the NUL after the last slash adds
        // nothing, while without that slash it would complete the last component.
        bool component_ends = path[i] == '/' || (path[i] == '\0' && path[i - 1] != '/');
        if (component_ends) {
            memcpy(partial, path, i);
            partial[i] = '\0';
            io_mkdir(partial, 0777);
        }
    }
}

static const size_t TEMP_NAME_LETTERS = 12;

// Letters and digits drawn afresh for each name, as mkstemp draws them: from
// the kernel's generator without waiting, else from the clock and the
// process id, TEMP_NAME_LETTERS of them and a NUL. Not a call of the fault
// plan: a name is no file.
static void draw_temp_letters(char *letters)
{
    static const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[TEMP_NAME_LETTERS];
    // A short result is treated like a failure, and the fallback then overwrites all the bytes.
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != (ssize_t)sizeof bytes) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint64_t state = (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
        // Mixing in the process id separates processes that read the same clock value.
        state ^= (uint64_t)getpid() << 40;
        for (unsigned char &byte : bytes) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods.
            byte = (unsigned char)(state >> 56);
        }
    }
    // The alphabet has 62 characters without its NUL, so byte 200 gives index 14, an 'o'.
    for (size_t i = 0; i < TEMP_NAME_LETTERS; i++)
        letters[i] = ALPHABET[bytes[i] % (sizeof ALPHABET - 1)];
    letters[TEMP_NAME_LETTERS] = '\0';
}

// A new name beside `target`, never one that exists: O_EXCL refuses an
// existing file or link, and a fresh name is drawn. The names cannot be
// foreseen, so files planted in a shared directory cannot use up the tries.
static int create_temp_file(const char *target, mode_t mode, char *path, size_t capacity)
{
    static const char PREFIX[] = ".extbatch-";
    const char *slash = strrchr(target, '/');
    size_t directory_length = slash == nullptr ? 0 : (size_t)(slash - target + 1);
    // Equality is refused as well, since the NUL needs a byte. A target in "/etc/asterisk/" needs
    // 14 + 10 + 12 characters and that NUL, 37 bytes.
    if (directory_length + sizeof PREFIX - 1 + TEMP_NAME_LETTERS >= capacity)
        return -1;
    memcpy(path, target, directory_length);
    memcpy(path + directory_length, PREFIX, sizeof PREFIX - 1);
    char *letters = path + directory_length + sizeof PREFIX - 1;
    for (int attempt = 0; attempt < 100; attempt++) {
        draw_temp_letters(letters);
        int fd = io_open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // Only a name already taken is worth another draw; any other error would come back, so it
        // is returned at once.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

static bool take_over(int fd, const ReplaceOptions &options)
{
    if (options.original == nullptr)
        return true;
    // Owner first: changing it can clear the set-user-ID and set-group-ID bits, which the mode
    // change then restores.
    return io_fchown(fd, options.original->st_uid, options.original->st_gid) == 0 &&
           io_fchmod(fd, options.original->st_mode & 07777) == 0;
}

int replace_through_temporary(const char *target, mode_t mode, const ReplaceOptions &options,
                              bool (*fill)(int fd, void *context), void *context)
{
    char temp_path[256];
    int fd = create_temp_file(target, mode, temp_path, sizeof temp_path);
    if (fd < 0)
        return -1;
    // The order matters: contents, owner and mode are complete, and flushed if asked, before the
    // rename makes them visible under the target's name.
    if (fill(fd, context) && take_over(fd, options) && (!options.flush || io_fsync(fd) == 0) &&
        io_rename(temp_path, target) == 0 && io_lseek(fd, 0, SEEK_SET) == 0)
        return fd;
    io_unlink(temp_path);
    io_close(fd);
    return -1;
}

bool open_standard_descriptors()
{
    // Going upwards matters, because open returns the lowest free descriptor: once 0 is taken, a
    // closed 1 is the one it fills.
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && io_open("/dev/null", O_RDWR) != fd)
            return false;
    return true;
}
