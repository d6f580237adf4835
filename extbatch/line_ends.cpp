// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include <stdint.h>
#include <string.h>

#include "line_ends.h"

static const char UTF8_BOM[] = "\xEF\xBB\xBF";

enum Encoding : unsigned char { BYTES, UTF16_LE, UTF16_BE };

static const unsigned BYTE_ORDER_MARK = 0xFEFF;

// The encoding a file's first two bytes show: UTF-16 by its byte-order
// mark, or without one by a first character below 128 (not NUL) in either
// byte order. The reads end at an LF, so a little-endian file that begins
// with one would be seen a byte at a time: an LF first is no sign.
static Encoding encoding_of(const char *data, size_t length)
{
    if (length < 2)
        return BYTES;
    unsigned char first = (unsigned char)data[0], second = (unsigned char)data[1];
    if ((first == 0xFF && second == 0xFE) || (first >= 1 && first <= 127 && first != '\n' && second == 0))
        return UTF16_LE;
    if ((first == 0xFE && second == 0xFF) || (first == 0 && second >= 1 && second <= 127))
        return UTF16_BE;
    return BYTES;
}

static bool is_high_surrogate(unsigned unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

static bool is_low_surrogate(unsigned unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// UTF-16 code units out of reads that may split them; the byte that has no
// partner yet is kept for the next read. Calls each(unit) in order.
template <typename Each>
static void each_unit(bool big_endian, bool &odd, unsigned char &odd_byte, const char *data, size_t length,
                      Each each)
{
    const unsigned char *in = (const unsigned char *)data;
    size_t i = 0;
    if (odd && length > 0) {
        odd = false;
        each(big_endian ? (unsigned)(odd_byte << 8 | in[0]) : (unsigned)(in[0] << 8 | odd_byte));
        i = 1;
    }
    for (; i + 2 <= length; i += 2)
        each(big_endian ? (unsigned)(in[i] << 8 | in[i + 1]) : (unsigned)(in[i + 1] << 8 | in[i]));
    if (i < length) {
        odd = true;
        odd_byte = in[i];
    }
}

static void scan_utf16(LineEndScan &scan, const char *data, size_t length)
{
    each_unit(scan.big_endian, scan.odd, scan.odd_byte, data, length, [&scan](unsigned unit) {
        if (scan.high != 0) {
            scan.high = 0;
            scan.last = 0;
            if (is_low_surrogate(unit))
                return;
            scan.malformed = true;
        }
        if (is_high_surrogate(unit))
            scan.high = (unsigned short)unit;
        else if (is_low_surrogate(unit))
            scan.malformed = true;
        scan.lines += unit == '\n';
        scan.crs += unit == '\r';
        bool text = unit != BYTE_ORDER_MARK;
        if (text)
            scan.last = unit < 128 ? (char)unit : 0;
        scan.tail = unit == '\n' ? 0 : scan.tail + text;
        scan.cr_tail = unit == '\r' ? 0 : scan.cr_tail + text;
    });
}

// The fast path for UTF-16 text of ASCII characters: four code units at a
// time, loaded into the four 16-bit lanes of a word, unit k in lane k.
static uint64_t load_units(const unsigned char *in, bool big_endian)
{
    uint64_t word = 0;
    for (int k = 0; k < 8; k++)
        word |= (uint64_t)in[k] << (8 * (k ^ (big_endian ? 1 : 0)));
    return word;
}

static const uint64_t LANE_ONES = 0x0001000100010001ULL;
static const uint64_t LANE_TOPS = 0x8000800080008000ULL;

// Whether the word's four units are below 128, and none is `unit` (below
// 128) or `other` (below 128).
static bool ascii_units_without(uint64_t word, unsigned unit, unsigned other)
{
    if ((word & 0xFF80FF80FF80FF80ULL) != 0)
        return false;
    uint64_t x = word ^ (LANE_ONES * unit), y = word ^ (LANE_ONES * other);
    return (((x - LANE_ONES) & ~x) | ((y - LANE_ONES) & ~y)) & LANE_TOPS ? false : true;
}

static unsigned char lane(uint64_t word, int k)
{
    return (unsigned char)(word >> (16 * k));
}

// Runs `words` over the data where it may take whole words of four units,
// and `plain` over the units in between, four at a time (with the byte
// that waits for its pair, `odd`, seven bytes); `words` returns the bytes it
// took (a multiple of 8).
template <typename Ready, typename Words, typename Plain>
static void by_words(const char *data, size_t length, const bool &odd, Ready ready, Words words, Plain plain)
{
    size_t at = 0;
    while (at < length) {
        if (ready())
            at += words((const unsigned char *)data + at, length - at);
        size_t units = odd ? 7 : 8;
        size_t step = length - at < units ? length - at : units;
        if (step > 0)
            plain(data + at, step);
        at += step;
    }
}

static void scan_utf16_words(LineEndScan &scan, const char *data, size_t length)
{
    auto ready = [&scan] { return !scan.odd && scan.high == 0; };
    auto words = [&scan](const unsigned char *in, size_t length) {
        size_t at = 0;
        for (; at + 8 <= length; at += 8) {
            uint64_t word = load_units(in + at, scan.big_endian);
            if (!ascii_units_without(word, '\n', '\r'))
                break;
            scan.last = (char)lane(word, 3);
            scan.tail += 4;
            scan.cr_tail += 4;
        }
        return at;
    };
    by_words(data, length, scan.odd, ready, words, [&scan](const char *in, size_t n) { scan_utf16(scan, in, n); });
}

// The UTF-8 byte-order marks of one read of bytes, one begun in the read
// before included: each wants the file converted, and one after the last
// LF (or CR) of the read is no text of a last line.
static void scan_marks(LineEndScan &scan, const char *data, size_t length, const char *last_lf, const char *last_cr)
{
    auto found = [&](const char *end) {  // a whole mark ending at `end`
        scan.convert = true;
        scan.tail -= last_lf == nullptr || end > last_lf ? 3 : 0;
        scan.cr_tail -= last_cr == nullptr || end > last_cr ? 3 : 0;
    };
    size_t at = 0;
    if (scan.mark_part > 0) {
        size_t part = scan.mark_part;
        scan.mark_part = 0;
        while (part < 3 && at < length && data[at] == UTF8_BOM[part]) {
            part++;
            at++;
        }
        if (part == 3)
            found(data + at - 1);
        else if (at == length)
            scan.mark_part = (unsigned char)part;
    }
    const char *end = data + length;
    for (const char *p = data + at; (p = (const char *)memchr(p, '\xEF', (size_t)(end - p))) != nullptr; p++) {
        size_t part = 1;
        while (part < 3 && p + part < end && p[part] == UTF8_BOM[part])
            part++;
        if (part == 3)
            found(p + 2);
        else if (p + part == end)
            scan.mark_part = (unsigned char)part;
        if (part == 3)
            p += 2;
    }
}

static void scan_line_ends_by(LineEndScan &scan, const char *data, size_t length, bool words)
{
    if (length == 0)
        return;
    if (scan.bytes == 0) {
        Encoding encoding = encoding_of(data, length);
        scan.utf16 = encoding != BYTES;
        scan.convert = scan.utf16;
        scan.big_endian = encoding == UTF16_BE;
    }
    scan.bytes += length;
    if (scan.utf16) {
        if (words)
            scan_utf16_words(scan, data, length);
        else
            scan_utf16(scan, data, length);
        return;
    }
    for (const char *lf = data; (lf = (const char *)memchr(lf, '\n', data + length - lf)) != nullptr; lf++) {
        scan.lines++;
        char before = lf > data ? lf[-1] : scan.last;
        if (before == '\r')
            scan.convert = true;
    }
    // CRs matter only in a file without LF, which is read as one piece at a
    // time, each without LF.
    if (scan.lines == 0)
        for (const char *cr = data; (cr = (const char *)memchr(cr, '\r', data + length - cr)) != nullptr; cr++)
            scan.crs++;
    const char *last_lf = (const char *)memrchr(data, '\n', length);
    // The characters after the last CR count only while no LF is seen.
    const char *last_cr = scan.lines == 0 ? (const char *)memrchr(data, '\r', length) : nullptr;
    scan.tail = last_lf != nullptr ? data + length - last_lf - 1 : scan.tail + (long long)length;
    scan.cr_tail = last_cr != nullptr ? data + length - last_cr - 1 : scan.cr_tail + (long long)length;
    scan_marks(scan, data, length, last_lf, last_cr);
    scan.last = data[length - 1];
}

void scan_line_ends(LineEndScan &scan, const char *data, size_t length)
{
    scan_line_ends_by(scan, data, length, true);
}

void plain_scan_line_ends(LineEndScan &scan, const char *data, size_t length)
{
    scan_line_ends_by(scan, data, length, false);
}

bool cr_line_ends(const LineEndScan &scan)
{
    return scan.lines == 0 && scan.crs > 0;
}

// A lone CR at the very end of a file with LF: its last line's end.
static bool ends_in_lone_cr(const LineEndScan &scan)
{
    return scan.lines > 0 && scan.last == '\r';
}

bool needs_conversion(const LineEndScan &scan)
{
    return scan.convert || cr_line_ends(scan) || ends_in_lone_cr(scan);
}

bool malformed_utf16(const LineEndScan &scan)
{
    return scan.utf16 && (scan.malformed || scan.odd || scan.high != 0);
}

long long scanned_lines(const LineEndScan &scan)
{
    if (cr_line_ends(scan))
        return scan.crs + (scan.cr_tail > 0 ? 1 : 0);
    return scan.lines + (scan.tail > 0 ? 1 : 0);
}

LineEndState start_line_ends(const LineEndScan &scan)
{
    LineEndState state = {true, false};
    state.cr_ends = cr_line_ends(scan);
    return state;
}

static size_t put_utf8(unsigned code, char *out)
{
    if (code < 0x80) {
        out[0] = (char)code;
        return 1;
    }
    if (code < 0x800) {
        out[0] = (char)(0xC0 | code >> 6);
        out[1] = (char)(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = (char)(0xE0 | code >> 12);
        out[1] = (char)(0x80 | (code >> 6 & 0x3F));
        out[2] = (char)(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | code >> 18);
    out[1] = (char)(0x80 | (code >> 12 & 0x3F));
    out[2] = (char)(0x80 | (code >> 6 & 0x3F));
    out[3] = (char)(0x80 | (code & 0x3F));
    return 4;
}

static const unsigned REPLACEMENT = 0xFFFD;

// One character of the text: its line end converted, written as UTF-8.
static size_t put_character(LineEndState &state, unsigned code, char *out)
{
    size_t n = 0;
    if (code == BYTE_ORDER_MARK)
        return 0;
    if (state.pending_cr) {
        state.pending_cr = false;
        if (code != '\n')
            out[n++] = '\r';
    }
    if (code == '\r' && state.cr_ends)
        out[n++] = '\n';
    else if (code == '\r')
        state.pending_cr = true;
    else
        n += put_utf8(code, out + n);
    return n;
}

static size_t convert_utf16(LineEndState &state, const char *in, size_t length, char *out)
{
    size_t n = 0;
    each_unit(state.encoding == UTF16_BE, state.odd, state.odd_byte, in, length, [&](unsigned unit) {
        if (state.high != 0) {
            unsigned high = state.high;
            state.high = 0;
            if (is_low_surrogate(unit)) {
                n += put_character(state, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00), out + n);
                return;
            }
            n += put_character(state, REPLACEMENT, out + n);
        }
        if (is_high_surrogate(unit))
            state.high = (unsigned short)unit;
        else
            n += put_character(state, is_low_surrogate(unit) ? REPLACEMENT : unit, out + n);
    });
    return n;
}

static size_t convert_utf16_words(LineEndState &state, const char *in, size_t length, char *out)
{
    size_t n = 0;
    bool big_endian = state.encoding == UTF16_BE;
    auto ready = [&state] { return !state.odd && state.high == 0 && !state.pending_cr; };
    auto words = [&](const unsigned char *data, size_t length) {
        size_t at = 0;
        for (; at + 8 <= length; at += 8) {
            uint64_t word = load_units(data + at, big_endian);
            if (!ascii_units_without(word, '\r', '\r'))
                break;
            for (int k = 0; k < 4; k++)
                out[n + k] = (char)lane(word, k);
            n += 4;
        }
        return at;
    };
    by_words(in, length, state.odd, ready, words,
             [&](const char *data, size_t length) { n += convert_utf16(state, data, length, out + n); });
    return n;
}

// One byte of text that is not UTF-16: its line end converted.
static size_t put_byte(LineEndState &state, char c, char *out)
{
    size_t n = 0;
    if (state.pending_cr) {
        state.pending_cr = false;
        if (c != '\n')
            out[n++] = '\r';
    }
    if (c != '\r')
        out[n++] = c;
    else if (state.cr_ends)
        out[n++] = '\n';
    else
        state.pending_cr = true;
    return n;
}

static size_t convert_line_ends_by(LineEndState &state, const char *in, size_t length, char *out, bool words)
{
    size_t n = 0;
    if (length == 0) {
        if (state.high != 0)
            n += put_character(state, REPLACEMENT, out);
        for (size_t k = 0; k < state.mark_part; k++)
            n += put_byte(state, UTF8_BOM[k], out + n);
        // A CR that ends the data ends its last line.
        if (state.pending_cr)
            out[n++] = '\n';
        state.pending_cr = false;
        state.high = 0;
        state.odd = false;
        state.mark_part = 0;
        return n;
    }
    if (state.at_start) {
        state.at_start = false;
        state.encoding = encoding_of(in, length);
    }
    if (state.encoding != BYTES)
        return words ? convert_utf16_words(state, in, length, out) : convert_utf16(state, in, length, out);
    // The bytes of a UTF-8 mark are held back until they are one whole.
    for (size_t i = 0; i < length; i++) {
        char c = in[i];
        if (state.mark_part > 0 && c == UTF8_BOM[state.mark_part]) {
            state.mark_part = state.mark_part == 2 ? 0 : state.mark_part + 1;
            continue;
        }
        for (size_t k = 0; k < state.mark_part; k++)
            n += put_byte(state, UTF8_BOM[k], out + n);
        state.mark_part = 0;
        if (c == UTF8_BOM[0])
            state.mark_part = 1;
        else
            n += put_byte(state, c, out + n);
    }
    return n;
}

size_t convert_line_ends(LineEndState &state, const char *in, size_t length, char *out)
{
    return convert_line_ends_by(state, in, length, out, true);
}

size_t plain_convert_line_ends(LineEndState &state, const char *in, size_t length, char *out)
{
    return convert_line_ends_by(state, in, length, out, false);
}
