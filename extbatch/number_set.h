// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// A set of extension numbers, hashed, for tests that must not cost a scan.
#pragma once

#include <stdint.h>

#include "extbatch.h"

constexpr int NUMBER_SET_CAPACITY = IMPORT_MAX_LINES;
constexpr int NUMBER_SET_SLOTS = 1024;  // a power of two, about twice the capacity
struct NumberSet {
    int count;
    int16_t slot[NUMBER_SET_SLOTS];  // index into number, or -1
    char number[NUMBER_SET_CAPACITY][FIELD_SIZE];
};

// Empties the set.
void clear_numbers(NumberSet &set);
// Adds a number of at most FIELD_LENGTH characters; a number already there,
// or one beyond NUMBER_SET_CAPACITY, changes nothing.
void add_number(NumberSet &set, const char *number);
// True when the set holds a number equal to `number` byte for byte.
bool has_number(const NumberSet &set, const char *number);
