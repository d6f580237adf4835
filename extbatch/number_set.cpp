// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "number_set.h"

#include <string.h>

static uint32_t text_hash(const char *text)
{
    uint32_t hash = 2166136261u;
    for (; *text != '\0'; text++)
        hash = (hash ^ (uint8_t)*text) * 16777619u;
    return hash;
}

void clear_index(TextIndex &index)
{
    memset(index.slot, 0, sizeof index.slot);
}

int index_slot(const TextIndex &index, Texts texts, const char *text)
{
    uint32_t at = text_hash(text) % TEXT_INDEX_SLOTS;
    while (index.slot[at] != 0 && strcmp(texts[index.slot[at] - 1], text) != 0)
        at = (at + 1) % TEXT_INDEX_SLOTS;
    return (int)at;
}

void index_text(TextIndex &index, Texts texts, int position)
{
    int at = index_slot(index, texts, texts[position]);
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
    if (set.index.slot[at] != 0 || set.count == NUMBER_SET_CAPACITY)
        return;
    strcpy(set.number[set.count], number);
    set.index.slot[at] = (uint16_t)++set.count;
}

bool has_number(const NumberSet &set, const char *number)
{
    return text_indexed(set.index, set.number, number);
}

static uint32_t span_hash(const char *text, size_t length)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; i++)
        hash = (hash ^ (uint8_t)text[i]) * 16777619u;
    return hash;
}

// The slot of the name of `length` bytes, or the free slot where it would go.
static int name_slot(const NameSet &set, const char *name, size_t length)
{
    uint32_t at = span_hash(name, length) % NAME_SET_SLOTS;
    for (; set.slot[at] != 0; at = (at + 1) % NAME_SET_SLOTS) {
        const char *held = set.name[set.slot[at] - 1];
        if (memcmp(held, name, length) == 0 && held[length] == '\0')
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
    int at = name_slot(set, name, length);
    if (set.slot[at] != 0)
        return true;
    if (set.count == NAME_SET_CAPACITY)
        return false;
    memcpy(set.name[set.count], name, length);
    set.name[set.count][length] = '\0';
    set.slot[at] = (uint16_t)++set.count;
    return true;
}

bool has_name(const NameSet &set, const char *name)
{
    return set.count > 0 && set.slot[name_slot(set, name, strlen(name))] != 0;
}
