// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The one seam for file-system calls that can fail, and the small buffered
// reader and writer built on it.
#pragma once

#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

// Every call below that can fail counts as one call of the fault plan. When
// `fail_at` is k > 0, the k-th call fails with `error` (EIO when 0) without
// doing anything (a close still releases its descriptor); with `and_after`,
// every later one fails too. Tests set it; the programs never do.
struct FaultPlan {
    long fail_at;
    bool and_after;
    long calls;
    int error;
};
extern FaultPlan io_faults;

int io_open(const char *path, int flags, mode_t mode = 0);
ssize_t io_read(int fd, void *buffer, size_t length);
ssize_t io_write(int fd, const void *buffer, size_t length);
int io_close(int fd);
int io_fsync(int fd);
int io_ftruncate(int fd, off_t length);
int io_rename(const char *from, const char *to);
int io_flock(int fd, int operation);
int io_fstat(int fd, struct stat *status);
off_t io_lseek(int fd, off_t offset, int whence);
int io_fchmod(int fd, mode_t mode);
int io_fchown(int fd, uid_t owner, gid_t group);
ssize_t io_getrandom(void *buffer, size_t length);
// Not counted: a failure here shows through a later call that is.
int io_mkdir(const char *path, mode_t mode);
int io_unlink(const char *path);

// Writes all bytes, looping over short writes; false on any failure.
bool write_all(int fd, const char *data, size_t length);

// Makes the directory and its missing parents; failures are left to show
// when a file in it cannot be opened.
void make_directories(const char *path);

// A buffered output stream over a descriptor. Whole messages go in; a failed
// write is remembered and later writes are dropped.
struct Writer {
    int fd;
    bool failed;
    size_t length;
    char buffer[4096];
};
void writer_open(Writer &writer, int fd);
void writer_put(Writer &writer, const char *data, size_t length);
void writer_puts(Writer &writer, const char *text);
void writer_printf(Writer &writer, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
bool writer_flush(Writer &writer);
// Flushes and closes; false when anything written was lost.
bool writer_close(Writer &writer);

// A buffered input stream over a descriptor.
struct Reader {
    int fd;
    bool eof;
    bool failed;
    size_t start;
    size_t end;
    char buffer[65536];
};
constexpr size_t READER_PIECE_MAX = sizeof(Reader::buffer);
void reader_open(Reader &reader, int fd);
// The next read as a line read of at most `max` bytes makes it: it ends after
// the first LF, at `max` bytes or at the end of the data. Returns its length,
// 0 at the end of the data or on a read error (then `failed` is set).
size_t reader_piece(Reader &reader, size_t max, const char **piece);
// Starts reading again from the beginning of the file.
bool reader_rewind(Reader &reader);

// Creates a new file of our own in `directory` (which ends in '/'), never
// through an existing name or link; its path goes to `path`. Returns the
// descriptor, open for reading and writing, or -1.
int create_temp_file(const char *directory, mode_t mode, char *path, size_t capacity);
