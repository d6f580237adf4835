// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The users file's sections as the PBX's reader builds them, kept in memory
// for the export: each section's settings in the order it takes them, those
// of the sections it inherits copied first, as the reader copies them when
// it reads the header. Pure: memory only.
#pragma once

#include <stddef.h>

#include "export_row.h"
#include "extbatch.h"

// Everything a store holds, in blocks it grows; all zero is an empty store.
struct SectionStore {
    char *bytes;  // names, keys and values
    size_t bytes_used, bytes_size;
    struct StoredSetting {
        size_t key, key_length, value, value_length;
        long next;  // the section's next setting, or -1
    } *settings;
    size_t settings_used, settings_size;
    struct StoredSection {
        size_t name, name_length;
        bool is_template;
        bool shadowed;  // a section of the same name was read before it
        long first, last;
        size_t count;
    } *sections;
    size_t sections_used, sections_size;
    long current;       // the section that settings go to, or -1
    bool out_of_memory;  // a block could not grow: the store is incomplete
};

// Starts an empty store.
void store_open(SectionStore &store);
// Frees what the store holds.
void store_close(SectionStore &store);

// How a header names the sections it takes settings from.
enum class AddResult { ADDED, NO_SUCH_SECTION, OUT_OF_MEMORY };
// A header "[name](options)": a new section (or, with `adds`, the one of
// that name read before, which the settings after it then extend), a
// template when `is_template`, taking the settings of each of `parents` (the
// first section of each name) first. NO_SUCH_SECTION names the first parent,
// or the section `adds` extends, that no section read before it is.
AddResult store_section(SectionStore &store, Span name, bool is_template, bool adds, const Span *parents,
                        size_t parent_count, size_t *missing);
// A setting of the current section; false when there is none (or no
// memory, which `out_of_memory` then says).
bool store_setting(SectionStore &store, Span key, Span value);

// The settings of section `index` into `out` (`capacity` of them), the
// section's name and settings in `section`; false when they do not fit
// (the section's count then says how many it needs).
bool store_read_section(const SectionStore &store, size_t index, ReadSetting *out, size_t capacity,
                        ReadSection &section);
