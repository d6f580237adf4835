// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include <string.h>

#include "line_ends.h"

static const char UTF8_BOM[] = "\xEF\xBB\xBF";

enum Encoding : unsigned char { BYTES, UTF16_LE, UTF16_BE };

static bool starts_with(const char *data, size_t length, const char *prefix, size_t prefix_length)
{
    return length >= prefix_length && memcmp(data, prefix, prefix_length) == 0;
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
        scan.last = unit < 128 ? (char)unit : 0;
    });
}

void scan_line_ends(LineEndScan &scan, const char *data, size_t length)
{
    if (length == 0)
        return;
    bool first = scan.bytes == 0;
    scan.bytes += length;
    if (first) {
        scan.utf16 = starts_with(data, length, "\xFF\xFE", 2) || starts_with(data, length, "\xFE\xFF", 2);
        scan.convert = scan.utf16 || starts_with(data, length, UTF8_BOM, 3);
        if (scan.utf16) {
            scan.big_endian = data[0] == '\xFE';
            data += 2;
            length -= 2;
        }
    }
    if (scan.utf16) {
        scan_utf16(scan, data, length);
        return;
    }
    if (length == 0)
        return;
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
    scan.last = data[length - 1];
}

bool cr_line_ends(const LineEndScan &scan)
{
    return scan.lines == 0 && scan.crs > 0;
}

bool needs_conversion(const LineEndScan &scan)
{
    return scan.convert || cr_line_ends(scan);
}

bool malformed_utf16(const LineEndScan &scan)
{
    return scan.utf16 && (scan.malformed || scan.odd || scan.high != 0);
}

long long scanned_lines(const LineEndScan &scan)
{
    if (cr_line_ends(scan))
        return scan.crs + (scan.last != '\r' ? 1 : 0);
    // The lines of the file as converted: a file that is only a byte-order
    // mark is empty then.
    bool only_mark = scan.utf16 ? scan.bytes == 2 : scan.bytes == 3 && scan.lines == 0 && scan.convert;
    return scan.lines + (scan.bytes > 0 && scan.last != '\n' && !only_mark ? 1 : 0);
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

size_t convert_line_ends(LineEndState &state, const char *in, size_t length, char *out)
{
    size_t n = 0;
    if (length == 0) {
        if (state.high != 0)
            n += put_character(state, REPLACEMENT, out);
        if (state.pending_cr)
            out[n++] = '\r';
        state.pending_cr = false;
        state.high = 0;
        state.odd = false;
        return n;
    }
    size_t i = 0;
    if (state.at_start) {
        state.at_start = false;
        if (starts_with(in, length, UTF8_BOM, 3)) {
            i = 3;
        } else if (starts_with(in, length, "\xFF\xFE", 2) || starts_with(in, length, "\xFE\xFF", 2)) {
            state.encoding = in[0] == '\xFE' ? UTF16_BE : UTF16_LE;
            return convert_utf16(state, in + 2, length - 2, out);
        }
    }
    if (state.encoding != BYTES)
        return convert_utf16(state, in, length, out);
    for (; i < length; i++) {
        if (state.pending_cr) {
            state.pending_cr = false;
            if (in[i] != '\n')
                out[n++] = '\r';
        }
        if (in[i] != '\r')
            out[n++] = in[i];
        else if (state.cr_ends)
            out[n++] = '\n';
        else
            state.pending_cr = true;
    }
    return n;
}
