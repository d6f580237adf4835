// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Hashed lookups of extension numbers, for tests that must not cost a scan:
// an index over texts kept elsewhere, and a set that keeps its own.
#pragma once

#include <stddef.h>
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

// The hash both kinds of lookup use, of `length` bytes of `text`; the
// *_hashed forms take it computed once for both.
uint32_t span_hash(const char *text, size_t length);

// Empties the index.
void clear_index(TextIndex &index);
// The slot whose text equals `text` byte for byte, or the free slot where
// it would go.
int index_slot(const TextIndex &index, Texts texts, const char *text);
int index_slot_hashed(const TextIndex &index, Texts texts, const char *text, uint32_t hash);
// Remembers texts[position] unless an equal text is there already.
void index_text(TextIndex &index, Texts texts, int position);
void index_text_hashed(TextIndex &index, Texts texts, int position, uint32_t hash);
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

// Names of the sections the PBX reads, kept for the duplicate test: more
// than the capacity allows, since a users file may hold sections that the
// inventory file does not list.
constexpr int NAME_SET_CAPACITY = 2047;
constexpr int NAME_SET_SLOTS = 4096;  // a power of two, about twice the capacity
struct NameSet {
    int count;
    uint16_t slot[NAME_SET_SLOTS];
    char name[NAME_SET_CAPACITY][FIELD_SIZE];
};

// Empties the set.
void clear_names(NameSet &set);
// Adds a name of at most FIELD_LENGTH characters, `length` of them; false
// when the set is full and the name not in it.
bool add_name(NameSet &set, const char *name, size_t length);
bool add_name_hashed(NameSet &set, const char *name, size_t length, uint32_t hash);
// True when the set holds a name equal to `name` byte for byte.
bool has_name(const NameSet &set, const char *name);
