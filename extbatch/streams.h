// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// A small buffered writer and line reader over descriptors, doing their
// reads and writes through the fault seam.
#pragma once

#include <stddef.h>

// A buffered output stream over a descriptor. Whole messages go in; a failed
// write is remembered and later writes are dropped.
struct Writer {
    int fd;
    bool failed;
    size_t length;
    char buffer[4096];
};
// Starts an empty buffer over `fd`.
void writer_open(Writer &writer, int fd);
// Buffer bytes, or a text, or a formatted message of at most 1023 bytes.
void writer_put(Writer &writer, const char *data, size_t length);
void writer_puts(Writer &writer, const char *text);
void writer_printf(Writer &writer, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Writes out what is buffered; false once anything written was lost.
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
// Starts reading `fd` from where its offset stands.
void reader_open(Reader &reader, int fd);
// The next read as a line read of at most `max` bytes makes it: it ends after
// the first LF, at `max` bytes or at the end of the data. Returns its length,
// 0 at the end of the data or on a read error (then `failed` is set).
size_t reader_piece(Reader &reader, size_t max, const char **piece);
// The bytes buffered and not taken yet, after one read when none are: all of
// them, whatever lines they hold; 0 at the end of the data or on a read
// error (then `failed` is set).
size_t reader_block(Reader &reader, const char **block);
// Starts reading again from the beginning of the file; false when it cannot.
bool reader_rewind(Reader &reader);
