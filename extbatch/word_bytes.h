// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Bytes read a machine word at a time: a word of text and the bytes in it
// that equal a given one. Pure.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

typedef uintptr_t Word;
// A 1, the high bit, and the seven low bits of every byte of a word.
constexpr Word WORD_ONES = (Word)-1 / 255, WORD_HIGHS = WORD_ONES << 7, WORD_LOWS = ~WORD_HIGHS;

// The bytes from `data`, the first in the lowest bits; a word that runs past
// `length` holds a letter in the place of every byte missing.
inline Word load_word(const char *data, size_t length)
{
    Word word;
    if (length >= sizeof word) {
        memcpy(&word, data, sizeof word);
    } else {
        char bytes[sizeof word];
        memset(bytes, 'x', sizeof bytes);
        memcpy(bytes, data, length);
        memcpy(&word, bytes, sizeof word);
    }
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = sizeof word == 8 ? (Word)__builtin_bswap64(word) : (Word)__builtin_bswap32((uint32_t)word);
#endif
    return word;
}

// The high bit of every byte equal to `c`, of no other.
inline Word equal_bytes(Word word, unsigned char c)
{
    Word x = word ^ WORD_ONES * c;
    return ~(((x & WORD_LOWS) + WORD_LOWS) | x) & WORD_HIGHS;
}

// The high bit of every byte equal to `c`, and maybe of some just above one
// (a borrow can mark a byte after a real one); bits other than the high
// ones are left for the caller to mask.
inline Word maybe_equal(Word word, unsigned char c)
{
    Word x = word ^ WORD_ONES * c;
    return (x - WORD_ONES) & ~x;
}

// The high bit of every byte below `c` (at most 128), and maybe of some just
// above one; bits other than the high ones are left for the caller to mask.
inline Word maybe_below(Word word, unsigned char c)
{
    return (word - WORD_ONES * c) & ~word;
}

// The place, in bytes, of the lowest byte a mark of `marks` stands in.
inline unsigned lowest_byte(Word marks)
{
    return (sizeof marks == 8 ? (unsigned)__builtin_ctzll(marks) : (unsigned)__builtin_ctz((unsigned)marks)) / 8;
}

// Eight bytes, whatever the word size, with their letters 'A' to 'Z' made
// lower case (no carry crosses a byte).
inline uint64_t lower_case_word(uint64_t word)
{
    constexpr uint64_t ONES = 0x0101010101010101u, HIGHS = ONES * 0x80;
    uint64_t low = word & ~HIGHS;
    uint64_t above_z = low + ONES * (0x7F - 'Z'), from_a = low + ONES * (0x80 - 'A');
    uint64_t upper = (from_a & ~above_z) & ~word & HIGHS;
    return word | upper >> 2;
}
