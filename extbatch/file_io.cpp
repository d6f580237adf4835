// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

FaultPlan io_faults;

static bool inject_fault()
{
    if (io_faults.fail_at <= 0)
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
    return inject_fault() ? -1 : open(path, flags, mode);
}

ssize_t io_read(int fd, void *buffer, size_t length)
{
    return inject_fault() ? -1 : read(fd, buffer, length);
}

ssize_t io_write(int fd, const void *buffer, size_t length)
{
    return inject_fault() ? -1 : write(fd, buffer, length);
}

int io_close(int fd)
{
    if (inject_fault()) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return close(fd);
}

int io_fsync(int fd)
{
    return inject_fault() ? -1 : fsync(fd);
}

int io_ftruncate(int fd, off_t length)
{
    return inject_fault() ? -1 : ftruncate(fd, length);
}

int io_rename(const char *from, const char *to)
{
    return inject_fault() ? -1 : rename(from, to);
}

int io_flock(int fd, int operation)
{
    return inject_fault() ? -1 : flock(fd, operation);
}

int io_fstat(int fd, struct stat *status)
{
    return inject_fault() ? -1 : fstat(fd, status);
}

off_t io_lseek(int fd, off_t offset, int whence)
{
    return inject_fault() ? -1 : lseek(fd, offset, whence);
}

int io_fchmod(int fd, mode_t mode)
{
    return inject_fault() ? -1 : fchmod(fd, mode);
}

int io_fchown(int fd, uid_t owner, gid_t group)
{
    return inject_fault() ? -1 : fchown(fd, owner, group);
}

ssize_t io_getrandom(void *buffer, size_t length)
{
    return inject_fault() ? -1 : getrandom(buffer, length, 0);
}

int io_mkdir(const char *path, mode_t mode)
{
    return mkdir(path, mode);
}

int io_unlink(const char *path)
{
    return unlink(path);
}

bool write_all(int fd, const char *data, size_t length)
{
    while (length > 0) {
        ssize_t n = io_write(fd, data, length);
        if (n <= 0)
            return false;
        data += n;
        length -= (size_t)n;
    }
    return true;
}

void make_directories(const char *path)
{
    char partial[256];
    size_t length = strlen(path);
    if (length >= sizeof partial)
        return;
    for (size_t i = 1; i <= length; i++) {
        bool component_ends = path[i] == '/' || (path[i] == '\0' && path[i - 1] != '/');
        if (component_ends) {
            memcpy(partial, path, i);
            partial[i] = '\0';
            io_mkdir(partial, 0777);
        }
    }
}

void writer_open(Writer &writer, int fd)
{
    writer.fd = fd;
    writer.failed = false;
    writer.length = 0;
}

bool writer_flush(Writer &writer)
{
    if (!writer.failed && writer.length > 0 && !write_all(writer.fd, writer.buffer, writer.length))
        writer.failed = true;
    writer.length = 0;
    return !writer.failed;
}

void writer_put(Writer &writer, const char *data, size_t length)
{
    if (writer.length + length > sizeof writer.buffer) {
        writer_flush(writer);
        if (length > sizeof writer.buffer) {
            if (!writer.failed && !write_all(writer.fd, data, length))
                writer.failed = true;
            return;
        }
    }
    memcpy(writer.buffer + writer.length, data, length);
    writer.length += length;
}

void writer_puts(Writer &writer, const char *text)
{
    writer_put(writer, text, strlen(text));
}

// Messages carry at most a field or a line of 255 characters, so a small
// buffer always holds them whole.
void writer_printf(Writer &writer, const char *format, ...)
{
    char message[1024];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (length < 0)
        return;
    if ((size_t)length >= sizeof message)
        length = sizeof message - 1;
    writer_put(writer, message, (size_t)length);
}

bool writer_close(Writer &writer)
{
    bool ok = writer_flush(writer);
    if (io_close(writer.fd) != 0)
        ok = false;
    writer.fd = -1;
    return ok;
}

void reader_open(Reader &reader, int fd)
{
    reader.fd = fd;
    reader.eof = false;
    reader.failed = false;
    reader.start = 0;
    reader.end = 0;
}

// Tops the buffer up until it holds at least `wanted` bytes or the data ends.
static void reader_fill(Reader &reader, size_t wanted)
{
    if (reader.start > 0) {
        memmove(reader.buffer, reader.buffer + reader.start, reader.end - reader.start);
        reader.end -= reader.start;
        reader.start = 0;
    }
    while (!reader.eof && reader.end < wanted) {
        ssize_t n = io_read(reader.fd, reader.buffer + reader.end, sizeof reader.buffer - reader.end);
        if (n < 0) {
            reader.failed = true;
            reader.eof = true;
        } else if (n == 0) {
            reader.eof = true;
        } else {
            reader.end += (size_t)n;
        }
    }
}

// Finds the end of the next piece among the buffered bytes: after the first
// LF within `max` bytes, or nullptr when none is there.
static const char *piece_end(const Reader &reader, size_t max)
{
    size_t available = reader.end - reader.start;
    return (const char *)memchr(reader.buffer + reader.start, '\n', available < max ? available : max);
}

size_t reader_piece(Reader &reader, size_t max, const char **piece)
{
    const char *lf = piece_end(reader, max);
    if (lf == nullptr && reader.end - reader.start < max && !reader.eof) {
        reader_fill(reader, max);
        lf = piece_end(reader, max);
    }
    if (reader.failed)
        return 0;
    size_t available = reader.end - reader.start;
    const char *data = reader.buffer + reader.start;
    size_t length = lf != nullptr ? (size_t)(lf - data) + 1 : (available < max ? available : max);
    reader.start += length;
    *piece = data;
    return length;
}

bool reader_rewind(Reader &reader)
{
    if (io_lseek(reader.fd, 0, SEEK_SET) != 0)
        return false;
    reader_open(reader, reader.fd);
    return true;
}

int create_temp_file(const char *directory, mode_t mode, char *path, size_t capacity)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        int n = snprintf(path, capacity, "%s.extbatch-%ld-%d", directory, (long)getpid(), attempt);
        if (n < 0 || (size_t)n >= capacity)
            return -1;
        int fd = io_open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}
