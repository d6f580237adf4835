// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "streams.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "file_io.h"

// Buffers output and input over file descriptors. A writer gathers bytes until the next ones would
// not fit, then writes them out; a failure sticks until writer_open, so writer_close reports it
// for the whole stream. A reader hands out pointers into its own buffer, which a later refill
// moves or overwrites, so use a piece before asking for the next.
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
    // Emptied after a failure too, so writer_put still has room while later output is dropped.
    writer.length = 0;
    return !writer.failed;
}

void writer_put(Writer &writer, const char *data, size_t length)
{
    if (writer.length + length > sizeof writer.buffer) {
        writer_flush(writer);
        // Larger than the whole buffer: written directly, after the flush above so that the bytes
        // keep their order.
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
    // Here wanted must not exceed the buffer's size: a full buffer would ask for 0 bytes, and that
    // result counts as the end.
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
    // No refill when max bytes without an LF are already buffered, as the piece is cut at max
    // anyway.
    if (lf == nullptr && reader.end - reader.start < max && !reader.eof) {
        reader_fill(reader, max);
        lf = piece_end(reader, max);
    }
    if (reader.failed)
        return 0;
    size_t available = reader.end - reader.start;
    const char *data = reader.buffer + reader.start;
    // The LF belongs to the piece: ab, LF, cd with max 10 gives 3 bytes, then 2 at the end of the
    // data; with max 2 the first piece is ab alone.
    size_t length = lf != nullptr ? (size_t)(lf - data) + 1 : (available < max ? available : max);
    reader.start += length;
    *piece = data;
    return length;
}

size_t reader_block(Reader &reader, const char **block)
{
    if (reader.start == reader.end && !reader.eof)
        reader_fill(reader, 1);
    // Zero stands for the end of the data and for a failed read alike; reader.failed tells them
    // apart.
    if (reader.failed)
        return 0;
    size_t length = reader.end - reader.start;
    *block = reader.buffer + reader.start;
    reader.start = reader.end;
    return length;
}

bool reader_rewind(Reader &reader)
{
    if (io_lseek(reader.fd, 0, SEEK_SET) != 0)
        return false;
    // Drops the buffered bytes, which no longer match the file offset, and clears eof and failed.
    reader_open(reader, reader.fd);
    return true;
}
