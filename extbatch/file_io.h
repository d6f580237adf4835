// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The one seam for file-system calls that can fail, and the few file
// operations built directly on it.
#pragma once

#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

// The kinds of call below, for a plan that counts only some of them.
enum IoCall : unsigned {
    IO_OPEN = 1u << 0, IO_READ = 1u << 1, IO_WRITE = 1u << 2, IO_CLOSE = 1u << 3,
    IO_FSYNC = 1u << 4, IO_FTRUNCATE = 1u << 5, IO_RENAME = 1u << 6, IO_FLOCK = 1u << 7,
    IO_FSTAT = 1u << 8, IO_LSEEK = 1u << 9, IO_FCHMOD = 1u << 10, IO_FCHOWN = 1u << 11,
    IO_GETRANDOM = 1u << 12,
};

// Every call below that can fail counts as one call of the fault plan (only
// those of the kinds in `only`, when it names any). When `fail_at` is k > 0,
// the k-th call fails with `error` (EIO when 0) without doing anything (a
// close still releases its descriptor); with `and_after`, every later one
// fails too. Tests set it; the programs never do.
struct FaultPlan {
    long fail_at;
    bool and_after;
    long calls;
    int error;
    unsigned only;  // IoCall bits; 0 for every kind
};
extern FaultPlan io_faults;
// When set, called before each call below that can fail, with its kind and
// descriptor (-1 for a call on a path), so a test can change a file between
// two calls of a run. Tests set it; the programs never do.
extern void (*io_before_call)(IoCall kind, int fd);

// The system calls of the same names, each counted by the fault plan.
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

// Opens a file that must turn out to be a regular file: without blocking
// (a FIFO would wait for a writer) and checked through its descriptor,
// whose status goes to `status` when given. Returns the descriptor, or -1
// with errno from the open, or EINVAL when the file is something else.
int open_regular_file(const char *path, int flags, mode_t mode = 0, struct stat *status = nullptr);

// Flushes a directory's entries to stable storage; false when the open,
// the flush or the close failed.
bool sync_directory(const char *path);

// Writes all bytes, looping over short writes; false on any failure.
bool write_all(int fd, const char *data, size_t length);

// Makes the directory and its missing parents; failures are left to show
// when a file in it cannot be opened.
void make_directories(const char *path);

// What a replacement takes over from the file it replaces.
struct ReplaceOptions {
    const struct stat *original;  // owner and permission bits to keep, or nullptr
    bool flush;                   // to stable storage before the rename
};

// Writes a new file of our own beside `target` (named .extbatch- and twelve
// random letters or digits, made with O_EXCL) with fill(fd, context), gives
// it what `options` asks for, and renames it over `target`, so a reader sees
// the old file or the new one whole, and a link planted at either name is
// replaced, never followed. Returns the new file's descriptor at offset 0,
// or -1 with `target` untouched and no temporary left.
int replace_through_temporary(const char *target, mode_t mode, const ReplaceOptions &options,
                              bool (*fill)(int fd, void *context), void *context);

// Opens /dev/null on each of descriptors 0, 1 and 2 the caller left closed,
// so that no file opened later takes one of them and standard output never
// writes into it; false when that fails.
bool open_standard_descriptors();
