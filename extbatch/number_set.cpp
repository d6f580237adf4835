// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "number_set.h"

#include <string.h>

static uint32_t number_hash(const char *number)
{
    uint32_t hash = 2166136261u;
    for (; *number != '\0'; number++)
        hash = (hash ^ (uint8_t)*number) * 16777619u;
    return hash;
}

// The slot that holds `number`, or the empty one where it would go.
static int find_slot(const NumberSet &set, const char *number)
{
    uint32_t at = number_hash(number) % NUMBER_SET_SLOTS;
    while (set.slot[at] >= 0 && strcmp(set.number[set.slot[at]], number) != 0)
        at = (at + 1) % NUMBER_SET_SLOTS;
    return (int)at;
}

void clear_numbers(NumberSet &set)
{
    set.count = 0;
    memset(set.slot, 0xff, sizeof set.slot);
}

void add_number(NumberSet &set, const char *number)
{
    int at = find_slot(set, number);
    if (set.slot[at] >= 0 || set.count == NUMBER_SET_CAPACITY)
        return;
    strcpy(set.number[set.count], number);
    set.slot[at] = (int16_t)set.count++;
}

bool has_number(const NumberSet &set, const char *number)
{
    return set.slot[find_slot(set, number)] >= 0;
}
