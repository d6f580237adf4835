// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "number_set.h"

#include <string.h>

// Texts are hashed byte by byte, and open addressing with linear probing turns the hash into a
// slot that either holds an equal text or is free. Adding and testing share that search, so both
// follow the same path from a given hash. Entries are never removed singly, only by clearing the
// whole table, which is why a search may stop at the first free slot.
constexpr uint32_t HASH_START = 2166136261u;

// One step of 32-bit FNV-1a. The cast keeps bytes above 127 from being sign-extended where char is
// signed.
static uint32_t hash_step(uint32_t hash, char c)
{
    return (hash ^ (uint8_t)c) * 16777619u;
}

uint32_t span_hash(const char *text, size_t length)
{
    uint32_t hash = HASH_START;
    for (size_t i = 0; i < length; i++)
        hash = hash_step(hash, text[i]);
    return hash;
}

static uint32_t text_hash(const char *text)
{
    return span_hash(text, strlen(text));
}

void clear_index(TextIndex &index)
{
    memset(index.slot, 0, sizeof index.slot);
}

int index_slot(const TextIndex &index, Texts texts, const char *text)
{
    return index_slot_hashed(index, texts, text, text_hash(text));
}

// The hash must be span_hash of the text without its terminator, or an equal text may be missed.
// The loop ends because the capacity leaves free slots.
int index_slot_hashed(const TextIndex &index, Texts texts, const char *text, uint32_t hash)
{
    uint32_t at = hash % TEXT_INDEX_SLOTS;
    while (index.slot[at] != 0 && strcmp(texts[index.slot[at] - 1], text) != 0)
        at = (at + 1) % TEXT_INDEX_SLOTS;
    return (int)at;
}

void index_text(TextIndex &index, Texts texts, int position)
{
    index_text_hashed(index, texts, position, text_hash(texts[position]));
}

void index_text_hashed(TextIndex &index, Texts texts, int position, uint32_t hash)
{
    int at = index_slot_hashed(index, texts, texts[position], hash);
    if (index.slot[at] == 0)
        index.slot[at] = (uint16_t)(position + 1);
}

bool text_indexed(const TextIndex &index, Texts texts, const char *text)
{
    return index.slot[index_slot(index, texts, text)] != 0;
}

void clear_numbers(NumberSet &set)
{
    set.count = 0;
    clear_index(set.index);
}

void add_number(NumberSet &set, const char *number)
{
    int at = index_slot(set.index, set.number, number);
    // A full set is left alone before the copy, which would otherwise write past the last entry.
    if (set.index.slot[at] != 0 || set.count == NUMBER_SET_CAPACITY)
        return;
    strcpy(set.number[set.count], number);
    // The raised count is the position plus one: the first number goes to number[0] and its slot
    // holds 1.
    set.index.slot[at] = (uint16_t)++set.count;
}

bool has_number(const NumberSet &set, const char *number)
{
    return text_indexed(set.index, set.number, number);
}

// The slot of the name of `length` bytes, or the free slot where it would go.
static int name_slot(const NameSet &set, const char *name, size_t length, uint32_t hash)
{
    uint32_t at = hash % NAME_SET_SLOTS;
    for (; set.slot[at] != 0; at = (at + 1) % NAME_SET_SLOTS) {
        // Compared here, not by memcmp: a call would make every lookup
        // save and restore registers, and most find a free slot at once.
        const char *held = set.name[set.slot[at] - 1];
        size_t i = 0;
        while (i < length && held[i] == name[i])
            i++;
        // The terminator test rejects a longer held name: "100" matches the first three characters
        // of "1001", but held[3] is '1', so the search goes on.
        if (i == length && held[length] == '\0')
            break;
    }
    return (int)at;
}

void clear_names(NameSet &set)
{
    set.count = 0;
    memset(set.slot, 0, sizeof set.slot);
}

bool add_name(NameSet &set, const char *name, size_t length)
{
    return add_name_hashed(set, name, length, span_hash(name, length));
}

bool add_name_hashed(NameSet &set, const char *name, size_t length, uint32_t hash)
{
    int at = name_slot(set, name, length, hash);
    if (set.slot[at] != 0)
        return true;
    // Tested after the lookup, so a name already held still gives true in a full set.
    if (set.count == NAME_SET_CAPACITY)
        return false;
    memcpy(set.name[set.count], name, length);
    set.name[set.count][length] = '\0';
    set.slot[at] = (uint16_t)++set.count;
    return true;
}

bool has_name(const NameSet &set, const char *name)
{
    if (set.count == 0)
        return false;
    // The length and the hash in one pass: a range asks for every number.
    uint32_t hash = HASH_START;
    size_t length = 0;
    for (; name[length] != '\0'; length++)
        hash = hash_step(hash, name[length]);
    return set.slot[name_slot(set, name, length, hash)] != 0;
}
