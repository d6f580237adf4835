// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "section_store.h"

#include <stdlib.h>
#include <string.h>

// Keeps sections, settings and their text in three growing blocks that refer to each other by
// index and offset, since a block may move when it grows. store_section picks the section that
// store_setting then appends to. A section's settings are a linked list through the shared
// settings block, so a section can be extended after others have been read. store_open has to run
// before any other call, and sets current to -1 because 0 is the first section's index.
void store_open(SectionStore &store)
{
    memset(&store, 0, sizeof store);
    store.current = -1;
}

// Ends as an empty store with null blocks, so closing it again or filling it anew works.
void store_close(SectionStore &store)
{
    free(store.bytes);
    free(store.settings);
    free(store.sections);
    store_open(store);
}

// Makes room for `more` items of `item` bytes in a block of `*size` items,
// `used` of them used; false when it cannot.
static bool make_room(void **block, size_t *size, size_t used, size_t more, size_t item)
{
    if (used + more <= *size)
        return true;
    // Doubles from at least 64 items until the need fits: with 64 of 64 used and 100 more wanted,
    // 64 becomes 128, then 256.
    size_t grown = *size < 64 ? 64 : *size;
    while (grown < used + more)
        grown *= 2;
    // Held in a local first: when realloc fails the old block is still valid, and *block must keep
    // it for store_close to free.
    void *moved = realloc(*block, grown * item);
    if (moved == nullptr)
        return false;
    *block = moved;
    *size = grown;
    return true;
}

template <typename T>
static bool room_for(SectionStore &store, T *&block, size_t &size, size_t used, size_t more)
{
    void *data = block;
    bool made = make_room(&data, &size, used, more, sizeof(T));
    block = (T *)data;
    // Once set, the flag stays set, whatever later calls manage to store.
    store.out_of_memory |= !made;
    return made;
}

// Copies the bytes in; their offset, or (size_t)-1.
static size_t keep_bytes(SectionStore &store, Span text)
{
    // One byte more for the closing NUL: "101" kept at offset 0 takes 4 bytes, so the next text
    // starts at 4. The text must not lie in store.bytes itself, which may move here.
    if (!room_for(store, store.bytes, store.bytes_size, store.bytes_used, text.length + 1))
        return (size_t)-1;
    size_t at = store.bytes_used;
    if (text.length > 0)
        memcpy(store.bytes + at, text.data, text.length);
    store.bytes[at + text.length] = '\0';
    store.bytes_used += text.length + 1;
    return at;
}

static char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// Names in any letter case, as the reader compares them.
static bool same_name(const SectionStore &store, const SectionStore::StoredSection &section, Span name)
{
    if (section.name_length != name.length)
        return false;
    for (size_t i = 0; i < name.length; i++)
        if (lower(store.bytes[section.name + i]) != lower(name.data[i]))
            return false;
    return true;
}

// The first section of that name, or -1.
static long find_section(const SectionStore &store, Span name)
{
    for (size_t i = 0; i < store.sections_used; i++)
        if (same_name(store, store.sections[i], name))
            return (long)i;
    return -1;
}

static bool append_setting(SectionStore &store, long section, size_t key, size_t key_length, size_t value,
                           size_t value_length)
{
    if (!room_for(store, store.settings, store.settings_size, store.settings_used, 1))
        return false;
    long index = (long)store.settings_used++;
    store.settings[index] = {key, key_length, value, value_length, -1};
    SectionStore::StoredSection &owner = store.sections[section];
    // Links the new setting behind the section's last one, or makes it the head when the list is
    // empty, so the list keeps reading order.
    if (owner.last >= 0)
        store.settings[owner.last].next = index;
    else
        owner.first = index;
    owner.last = index;
    owner.count++;
    return true;
}

AddResult store_section(SectionStore &store, Span name, bool is_template, bool adds, const Span *parents,
                        size_t parent_count, size_t *missing)
{
    // Looked up before the new section is stored, so a hit means an earlier section has the name
    // and the new one is shadowed.
    long found = find_section(store, name);
    if (adds) {
        if (found < 0) {
            *missing = 0;
            return AddResult::NO_SUCH_SECTION;
        }
        store.current = found;
        return AddResult::ADDED;
    }
    // Every parent is checked before anything is stored, so a missing one leaves the store as it
    // was.
    for (size_t p = 0; p < parent_count; p++)
        if (find_section(store, parents[p]) < 0) {
            *missing = p;
            return AddResult::NO_SUCH_SECTION;
        }
    size_t at = keep_bytes(store, name);
    if (at == (size_t)-1 || !room_for(store, store.sections, store.sections_size, store.sections_used, 1))
        return AddResult::OUT_OF_MEMORY;
    long index = (long)store.sections_used++;
    store.sections[index] = {at, name.length, is_template, found >= 0, -1, -1, 0};
    store.current = index;
    // The parents' settings as they stand now: what they take later is not
    // copied again.
    for (size_t p = 0; p < parent_count; p++) {
        // The new section is last in the block, so a parent with the same name still resolves to
        // the earlier section, not to itself.
        long parent = find_section(store, parents[p]);
        size_t count = store.sections[parent].count;
        long s = store.sections[parent].first;
        for (size_t n = 0; n < count && s >= 0; n++, s = store.settings[s].next) {
            // Only offsets are copied, so the new entry shares the parent's key and value bytes. A
            // parent's list already includes what it inherited.
            const SectionStore::StoredSetting copy = store.settings[s];
            if (!append_setting(store, index, copy.key, copy.key_length, copy.value, copy.value_length))
                return AddResult::OUT_OF_MEMORY;
        }
    }
    return AddResult::ADDED;
}

bool store_setting(SectionStore &store, Span key, Span value)
{
    if (store.current < 0)
        return false;
    size_t key_at = keep_bytes(store, key);
    size_t value_at = key_at == (size_t)-1 ? (size_t)-1 : keep_bytes(store, value);
    return value_at != (size_t)-1 && append_setting(store, store.current, key_at, key.length, value_at, value.length);
}

bool store_read_section(const SectionStore &store, size_t index, ReadSetting *out, size_t capacity,
                        ReadSection &section)
{
    const SectionStore::StoredSection &stored = store.sections[index];
    section.name = {store.bytes + stored.name, stored.name_length};
    section.settings = out;
    // Set before the capacity check, so that a caller told false can grow its array to this count
    // and call again.
    section.count = stored.count;
    if (stored.count > capacity)
        return false;
    size_t n = 0;
    for (long s = stored.first; s >= 0 && n < stored.count; s = store.settings[s].next, n++) {
        const SectionStore::StoredSetting &setting = store.settings[s];
        // The spans point into store.bytes, so they hold only until the store next grows or is
        // closed.
        out[n] = {{store.bytes + setting.key, setting.key_length}, {store.bytes + setting.value, setting.value_length}};
    }
    return true;
}
