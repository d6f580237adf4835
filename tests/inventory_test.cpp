// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "extbatch.h"
#include "inventory.h"
#include "streams.h"
#include "memory_file.h"

namespace {

// The inventory file's bytes for a users file, as the program writes them.
std::string inventory_text(const std::string &users)
{
    MemoryFile in(users), out;
    auto reader = std::make_unique<Reader>();
    auto writer = std::make_unique<Writer>();
    reader_open(*reader, in.fd());
    writer_open(*writer, out.fd());
    EXPECT_TRUE(copy_header_lines(*reader, *writer));
    EXPECT_TRUE(writer_flush(*writer));
    return out.bytes();
}

std::vector<std::string> entries_of(const std::string &inventory, int *count = nullptr)
{
    MemoryFile in(inventory);
    auto reader = std::make_unique<Reader>();
    auto existing = std::make_unique<ExistingExtensions>();
    reader_open(*reader, in.fd());
    EXPECT_TRUE(read_inventory_entries(*reader, *existing));
    if (count != nullptr)
        *count = existing->count;
    return std::vector<std::string>(existing->entry, existing->entry + existing->count);
}

struct FilterCase {
    const char *name;
    std::string users;
    std::string inventory;
};

void PrintTo(const FilterCase &c, std::ostream *os)
{
    *os << c.name;
}

class InventoryFile : public testing::TestWithParam<FilterCase> {};

TEST_P(InventoryFile, HoldsNumberedHeadersWithoutFirstBrackets)
{
    EXPECT_EQ(inventory_text(GetParam().users), GetParam().inventory);
}

INSTANTIATE_TEST_SUITE_P(
    UsersFiles, InventoryFile,
    testing::Values(
        FilterCase{"Empty", "", ""},
        FilterCase{"NumberedOnly",
                   "[general]\nx=1\n[1000]\na=b\n[ 1000]\n [1001]\n;[1002]\n[1003](!)\n[9abc]\n",
                   "1000\n1003(!)\n9abc\n"},
        FilterCase{"CommentAfterHeader", "[1000] ; office\n", "1000 ; office\n"},
        FilterCase{"OnlyFirstBracketsGo", "[1[2]]3]\n", "1[2]3]\n"},
        FilterCase{"CrLfKept", "[1000]\r\n[1001]\r\n", "1000\r\n1001\r\n"},
        FilterCase{"LastLineGetsLf", "[1000]\n[1001]", "1000\n1001\n"},
        FilterCase{"ClosingBracketMissing", "[12\n", "12\n"},
        FilterCase{"LongHeaderWhole", "[1" + std::string(70000, '2') + "]x\n",
                   "1" + std::string(70000, '2') + "x\n"}),
    [](const testing::TestParamInfo<FilterCase> &info) { return info.param.name; });

TEST(InventoryEntries, LineEndsCut)
{
    EXPECT_EQ(entries_of("1000\n1001\r\n1002"),
              (std::vector<std::string>{"1000", "1001", "1002"}));
}

TEST(InventoryEntries, LongLinesArriveInReadsOf499AndAreCut)
{
    std::string line(600, '7');
    std::vector<std::string> entries = entries_of(line + "\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], std::string(FIELD_LENGTH, '7'));
    EXPECT_EQ(entries[1], std::string(101, '7'));
}

TEST(InventoryEntries, StopAtFiveHundred)
{
    std::string inventory;
    for (int i = 0; i < 520; i++)
        inventory += std::to_string(1000 + i) + "\n";
    int count = 0;
    std::vector<std::string> entries = entries_of(inventory, &count);
    EXPECT_EQ(count, MAX_EXTENSIONS);
    EXPECT_EQ(entries.back(), "1499");
}

TEST(ExtensionExists, ComparesWholeTextExactly)
{
    auto existing = std::make_unique<ExistingExtensions>();
    existing->count = 0;
    for (const char *entry : {"1000(!)", "1000 ; office", "0123", "9abc"})
        add_inventory_entry(*existing, entry, strlen(entry));
    for (const char *absent : {"1000", "123", "9ab", "0123 "})
        EXPECT_FALSE(extension_exists(*existing, absent)) << absent;
    for (const char *present : {"1000(!)", "0123", "9abc"})
        EXPECT_TRUE(extension_exists(*existing, present)) << present;
}

}  // namespace
