// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The product's plain reader of the users file, and its fast scan, run over
// a whole string in pieces of a given size: each line described in a few
// words, the numbers the PBX reads, the depth and the first refusal, so
// that tables of cases and fuzzers hold the fast scan to the plain reader.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "header_scan.h"
#include "users_reading.h"

struct PlainReading {
    std::vector<std::string> lines;  // "N what": every line that is more than nothing
    int depth;
    long below_zero_line;
    std::set<std::string> numbers;  // names of digits of sections that are no template and add nothing
    long refused_line;              // of the first refusal, 0 when none
    UsersRefusal refusal;
};

inline std::string refusal_words(UsersRefusal why)
{
    switch (why) {
    case REFUSED_NO_BRACKET: return "no ]";
    case REFUSED_NO_PARENTHESIS: return "no )";
    case REFUSED_ADDS_TO_UNREAD: return "adds";
    case REFUSED_INHERITS_UNREAD: return "inherits";
    case REFUSED_SETTING_FIRST: return "setting first";
    case REFUSED_BACKSLASH_BLANK: return "backslash";
    case REFUSED_INCLUDE_UNREAD: return "include";
    }
    return "?";
}

template <size_t Size>
std::string text_of(const ReadText<Size> &text)
{
    return std::string(text.text, text.length) + (text.too_long ? " too long" : "");
}

inline std::string described(const UsersLine &line)
{
    std::string out = std::to_string(line.number) + " ";
    switch (line.kind) {
    case USERS_NOTHING:
        return "";
    case USERS_SECTION:
        out += "[" + std::string(line.name.text, line.name.length) + "]" + (line.name.too_long ? " too long" : "");
        if (line.is_template)
            out += " template";
        if (line.adds)
            out += " adds";
        for (int i = 0; i < std::min(line.inherited_count, READ_INHERITED_KEPT); i++)
            out += (i == 0 ? " from " : ",") + text_of(line.inherited[i]);
        return out;
    case USERS_SETTING:
        return out + text_of(line.key) + (line.object ? "=>" : "=") + text_of(line.value);
    case USERS_TEXT:
        return out + "text " + text_of(line.key);
    case USERS_DIRECTIVE: {
        const char *names[] = {"include", "tryinclude", "exec", "other"};
        return out + "#" + names[line.directive] + " " + text_of(line.argument);
    }
    case USERS_REFUSED:
        return out + "refused " + refusal_words(line.refusal);
    }
    return out;
}

inline bool names_a_number(const UsersLine &line)
{
    if (line.kind != USERS_SECTION || line.is_template || line.adds || line.name.too_long || line.name.length == 0)
        return false;
    return std::all_of(line.name.text, line.name.text + line.name.length,
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Reads `users` in pieces of `size` bytes.
inline PlainReading read_plainly(const std::string &users, size_t size)
{
    auto reading = std::make_unique<UsersReading>();
    auto sections = std::make_unique<SectionsRead>();
    start_users_reading(*reading);
    start_sections_read(*sections);
    PlainReading out{};
    auto take = [&out](const UsersLine *line) {
        if (line == nullptr)
            return;
        if (line->kind == USERS_REFUSED && out.refused_line == 0) {
            out.refused_line = line->number;
            out.refusal = line->refusal;
        }
        std::string words = described(*line);
        if (!words.empty())
            out.lines.push_back(words);
        if (names_a_number(*line))
            out.numbers.insert(std::string(line->name.text, line->name.length));
    };
    for (size_t at = 0; at < users.size(); at += size) {
        const char *piece = users.data() + at;
        size_t length = std::min(size, users.size() - at);
        for (size_t taken = 0; taken < length;) {
            const UsersLine *line;
            taken += read_users_bytes(*reading, *sections, piece + taken, length - taken, &line);
            take(line);
        }
    }
    const UsersLine *line;
    end_users_reading(*reading, *sections, &line);
    take(line);
    out.depth = reading->depth;
    out.below_zero_line = reading->below_zero_line;
    return out;
}

// What the fast scan leaves.
struct FastScan {
    std::string inventory;
    std::vector<std::string> entries;
    std::set<std::string> numbers;
    bool overflow;
    int depth;
    long below_zero_line;  // 0 when never
    long refused_line;     // 0 when none
    UsersRefusal refusal;
};

// The line, from 1, that begins at `offset` of `text`; 0 for -1.
inline long line_at_offset(const std::string &text, long long offset)
{
    if (offset < 0)
        return 0;
    return 1 + (long)std::count(text.begin(), text.begin() + offset, '\n');
}

// What the scan left in `existing`, the inventory file's bytes apart.
inline FastScan fast_scan_result(const std::string &users, const std::string &inventory,
                                 const ExistingExtensions &existing)
{
    FastScan out{inventory, std::vector<std::string>(existing.entry, existing.entry + existing.count), {},
                 existing.sections_overflow, existing.end_depth, line_at_offset(users, existing.below_zero_at),
                 existing.refused ? line_at_offset(users, existing.refused_at) : 0, existing.refusal};
    for (int i = 0; i < existing.sections.count; i++)
        out.numbers.insert(existing.sections.name[i]);
    return out;
}

// One fast scan over `users` in pieces of `size` bytes (includes left
// unread) into `existing` and `inventory`; false when it needs every name.
inline bool scan_fast_once(const std::string &users, size_t size, bool record_names, HeaderScan &scan,
                           ExistingExtensions &existing, std::string &inventory)
{
    start_header_scan(scan, existing);
    scan.record_names = record_names;
    inventory.clear();
    std::vector<char> out(std::max<size_t>(size, 1));
    for (size_t at = 0; at < users.size(); at += size) {
        size_t length = std::min(size, users.size() - at), produced;
        for (size_t from = 0; from < length;) {
            from = scan_header_bytes(scan, users.data() + at, length, from, out.data(), &produced);
            inventory.append(out.data(), produced);
            scan.include = nullptr;
            if (header_scan_missed(scan))
                return false;
        }
    }
    size_t produced = end_header_scan(scan, out.data());
    inventory.append(out.data(), produced);
    return true;
}

// The fast scan over `users` in pieces of `size` bytes, into `existing`,
// which it leaves as the scan does: once more with every name (which
// always finishes) when the first cannot finish.
inline FastScan scan_fast(const std::string &users, size_t size, ExistingExtensions &existing)
{
    auto scan = std::make_unique<HeaderScan>();
    std::string inventory;
    if (!scan_fast_once(users, size, false, *scan, existing, inventory))
        scan_fast_once(users, size, true, *scan, existing, inventory);
    return fast_scan_result(users, inventory, existing);
}

inline FastScan scan_fast(const std::string &users, size_t size)
{
    auto existing = std::make_unique<ExistingExtensions>();
    return scan_fast(users, size, *existing);
}

// The fast scan of `users` in pieces of `size` bytes says what the plain
// reader says: the same numbers, depth, and first refusal with its line.
inline void expect_scan_reads_as_plain_reader(const std::string &users, size_t size)
{
    FastScan fast = scan_fast(users, size);
    PlainReading plain = read_plainly(users, size);
    EXPECT_EQ(fast.numbers, plain.numbers);
    EXPECT_EQ(fast.depth, plain.depth);
    EXPECT_EQ(fast.below_zero_line, plain.below_zero_line);
    EXPECT_EQ(fast.refused_line, plain.refused_line);
    if (fast.refused_line != 0 && plain.refused_line != 0) {
        EXPECT_EQ(fast.refusal, plain.refusal);
    }
}
