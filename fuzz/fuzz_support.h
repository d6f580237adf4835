// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// What the fuzz targets share: a check that aborts with a clear message, an
// in-memory file for the program's own reader and writer, reference splitting
// of bytes into the pieces the program reads, and the checks every section
// and record must pass.
#pragma once

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "extbatch.h"
#include "streams.h"

// A property that failed: say which, show the bytes involved, and abort so
// that libFuzzer keeps the input as a crash file.
[[noreturn]] __attribute__((format(printf, 1, 2))) inline void fuzz_fail(const char *format, ...)
{
    fprintf(stderr, "\n*** PROPERTY VIOLATED: ");
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fprintf(stderr, "\n");
    abort();
}

#define FUZZ_CHECK(condition, ...)                                                     \
    do {                                                                               \
        if (!(condition))                                                              \
            fuzz_fail("%s:%d: %s: %s", __FILE__, __LINE__, #condition,                 \
                      fuzz_format(__VA_ARGS__).c_str());                               \
    } while (0)

__attribute__((format(printf, 1, 2))) inline std::string fuzz_format(const char *format, ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Bytes as a C literal, cut after `max` bytes, for the messages above.
inline std::string shown(const char *data, size_t length, size_t max = 300)
{
    std::string out = "\"";
    for (size_t i = 0; i < length && i < max; i++) {
        unsigned char c = (unsigned char)data[i];
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + (char)c;
        else if (c < 0x20 || c >= 0x7f)
            out += fuzz_format("\\x%02x", c);
        else
            out += (char)c;
    }
    if (length > max)
        out += fuzz_format("...(%zu bytes)", length);
    return out + "\"";
}

inline std::string shown(const std::string &text)
{
    return shown(text.data(), text.size());
}

// A small deterministic generator, seeded from the input, for chunkings.
struct Chunker {
    uint64_t state;
    explicit Chunker(const uint8_t *data, size_t size) : state(0x9E3779B97F4A7C15ull ^ size)
    {
        for (size_t i = 0; i < size; i++)
            state = (state ^ data[i]) * 0x100000001B3ull;
    }
    uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // A chunk length from 1 to `max`, short ones more often.
    size_t length(size_t max)
    {
        uint64_t r = next();
        size_t limit = (r & 3) == 0 ? max : (r & 3) == 1 ? 16 : 4;
        if (limit > max)
            limit = max;
        return 1 + (size_t)((r >> 8) % limit);
    }
};

// The reads a line read of at most `max` bytes makes of `bytes`: each ends
// after the first LF, at `max` bytes, or at the end of the data. This is the
// reference for the program's reader_piece.
inline std::vector<std::string> reference_pieces(const std::string &bytes, size_t max)
{
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        end = end == std::string::npos ? bytes.size() : end + 1;
        if (end - at > max)
            end = at + max;
        pieces.push_back(bytes.substr(at, end - at));
        at = end;
    }
    return pieces;
}

// The physical lines of `bytes`: each ends after its LF, the last one maybe
// without.
inline std::vector<std::string> reference_lines(const std::string &bytes)
{
    return reference_pieces(bytes, bytes.size() + 1);
}

// Every field of the record is a text of at most 255 characters with its
// terminator inside its 256 bytes.
inline void check_record_fields(const ExtensionRecord &record, const char *where)
{
    for (int i = 0; i < FIELD_COUNT; i++)
        FUZZ_CHECK(memchr(record.field[i], '\0', FIELD_SIZE) != nullptr,
                   "%s: field %d is not NUL-terminated within %zu bytes", where, i, FIELD_SIZE);
}

inline std::string field_text(const ExtensionRecord &record, int index)
{
    return std::string(record.field[index], strnlen(record.field[index], FIELD_SIZE));
}

// The lines of a section after its two leading newlines, each without its LF.
// Checks what every section must be: "\n\n" first, a final LF, nothing past
// the returned length, and exactly one header line "[" number "]", the first.
inline std::vector<std::string> section_lines(const char *section, size_t length,
                                              const std::string &number, const char *where)
{
    std::string text(section, length);
    FUZZ_CHECK(length < SECTION_SIZE, "%s: section of %zu bytes", where, length);
    FUZZ_CHECK(section[length] == '\0' && strlen(section) == length,
               "%s: section length %zu disagrees with its text", where, length);
    FUZZ_CHECK(text.compare(0, 2, "\n\n") == 0, "%s: section %s does not start with \\n\\n", where,
               shown(text).c_str());
    FUZZ_CHECK(text.back() == '\n', "%s: section %s does not end in LF", where, shown(text).c_str());
    std::vector<std::string> lines;
    for (size_t at = 2; at < text.size();) {
        size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    FUZZ_CHECK(!lines.empty() && lines[0] == "[" + number + "]", "%s: header %s is not [%s]", where,
               lines.empty() ? "(none)" : shown(lines[0]).c_str(), number.c_str());
    for (size_t i = 1; i < lines.size(); i++)
        FUZZ_CHECK(lines[i].empty() || lines[i][0] != '[',
                   "%s: line %zu %s is a second header", where, i, shown(lines[i]).c_str());
    return lines;
}
