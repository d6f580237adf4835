// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Hashed lookups of extension numbers, for tests that must not cost a scan:
// an index over texts kept elsewhere, and a set that keeps its own.
#pragma once

#include <stdint.h>

#include "extbatch.h"

// Slots of an index over texts[0..n), n at most TEXT_INDEX_CAPACITY. A slot
// holds a text's position + 1, or 0 when it is free, so a zeroed index is
// an empty one.
constexpr int TEXT_INDEX_CAPACITY = IMPORT_MAX_LINES;
constexpr int TEXT_INDEX_SLOTS = 1024;  // a power of two, about twice the capacity
struct TextIndex {
    uint16_t slot[TEXT_INDEX_SLOTS];
};
using Texts = const char (*)[FIELD_SIZE];

// Empties the index.
void clear_index(TextIndex &index);
// The slot whose text equals `text` byte for byte, or the free slot where
// it would go.
int index_slot(const TextIndex &index, Texts texts, const char *text);
// Remembers texts[position] unless an equal text is there already.
void index_text(TextIndex &index, Texts texts, int position);
// True when the index holds a text equal to `text`.
bool text_indexed(const TextIndex &index, Texts texts, const char *text);

constexpr int NUMBER_SET_CAPACITY = TEXT_INDEX_CAPACITY;
struct NumberSet {
    int count;
    TextIndex index;
    char number[NUMBER_SET_CAPACITY][FIELD_SIZE];
};

// Empties the set.
void clear_numbers(NumberSet &set);
// Adds a number of at most FIELD_LENGTH characters; a number already there,
// or one beyond NUMBER_SET_CAPACITY, changes nothing.
void add_number(NumberSet &set, const char *number);
// True when the set holds a number equal to `number` byte for byte.
bool has_number(const NumberSet &set, const char *number);
