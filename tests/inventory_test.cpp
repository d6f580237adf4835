// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "extbatch.h"
#include "inventory.h"
#include "number_set.h"
#include "streams.h"
#include "memory_file.h"
#include "named_cases.h"
#include "users_reading_cases.h"

namespace {

// What one pass over a users file leaves: the inventory file's bytes and
// the entries.
struct Inventory {
    std::string text;
    std::vector<std::string> entries;
    int count;
};

// The inventory file of a scan of the whole of `users` as the program
// reads it, the entries and names going into `existing`.
std::string scan_whole_file(const std::string &users, ExistingExtensions &existing)
{
    MemoryFile in(users), out;
    auto work = std::make_unique<InventoryWork>();
    work->includes.none = true;
    writer_open(work->inventory, out.fd());
    EXPECT_TRUE(copy_header_lines(in.fd(), *work, existing));
    EXPECT_TRUE(writer_flush(work->inventory));
    return out.bytes();
}

Inventory inventory_of(const std::string &users)
{
    auto existing = std::make_unique<ExistingExtensions>();
    std::string bytes = scan_whole_file(users, *existing);
    return {bytes, std::vector<std::string>(existing->entry, existing->entry + existing->count), existing->count};
}

// The same pass given the users file in pieces of `size` bytes.
Inventory inventory_in_pieces(const std::string &users, size_t size)
{
    FastScan scan = scan_fast(users, size);
    return {scan.inventory, scan.entries, (int)scan.entries.size()};
}

std::vector<std::string> entries_of(const std::string &users)
{
    return inventory_of(users).entries;
}

struct FilterCase : NamedCase {
    std::string users;
    std::string inventory;
};

// Headers "[n]" for `count` numbers from `first` on, and the lines the
// inventory file holds for them.
std::string numbered_headers(int first, int count)
{
    std::string headers;
    for (int i = first; i < first + count; i++)
        headers += "[" + std::to_string(i) + "]\n";
    return headers;
}

std::string numbered_lines(int first, int count)
{
    std::string lines;
    for (int i = first; i < first + count; i++)
        lines += std::to_string(i) + "\n";
    return lines;
}

class InventoryFile : public testing::TestWithParam<FilterCase> {};

TEST_P(InventoryFile, HoldsNumberedHeadersWithoutFirstBrackets)
{
    EXPECT_EQ(inventory_of(GetParam().users).text, GetParam().inventory);
}

// A header line, a bracket or a line end split between two pieces of the
// users file changes nothing.
TEST_P(InventoryFile, IsTheSameWhateverPiecesTheUsersFileArrivesIn)
{
    Inventory whole = inventory_of(GetParam().users);
    for (size_t size : {1, 2, 3, 5, 8, 499, 500}) {
        SCOPED_TRACE("pieces of " + std::to_string(size) + " bytes");
        Inventory pieces = inventory_in_pieces(GetParam().users, size);
        EXPECT_EQ(pieces.text, whole.text);
        EXPECT_EQ(pieces.entries, whole.entries);
        expect_scan_reads_as_plain_reader(GetParam().users, size);
    }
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
        // A header that takes settings from a section named by letters,
        // after more inventory than one write holds.
        FilterCase{"OptionsNameAnEarlierSection", "[base]\n" + numbered_headers(1000, 2000) + "[1](base)\n[2]\n",
                   numbered_lines(1000, 2000) + "1(base)\n2\n"},
        FilterCase{"LastLineGetsLf", "[1000]\n[1001]", "1000\n1001\n"},
        FilterCase{"ClosingBracketMissing", "[12\n", "12\n"},
        FilterCase{"BracketsInsideLinesAndAtTheEnd", "x=[1]\n[[1]\n\n[7]a]\n[", "7a]\n"},
        FilterCase{"HeaderAtTheVeryEnd", "x\n[4", "4\n"},
        FilterCase{"LongHeaderWhole", "[1" + std::string(70000, '2') + "]x\n",
                   "1" + std::string(70000, '2') + "x\n"}),
    CaseName());

// `count` times "\\;", a ';' of the text each.
std::string escaped(int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += "\\;";
    return text;
}

std::string repeated_text(const std::string &unit, int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += unit;
    return text;
}

// Block comments opened and closed after `k` bytes, for every `k` from 0 to
// 16, each line then naming a section: the markers fall on every place of
// a word.
std::string markers_at_every_place()
{
    std::string users = "[x]\n";
    for (int k = 0; k <= 16; k++) {
        std::string pad((size_t)k, 'y');
        users += ";--" + pad + " ;-- z --; " + pad + " --;[" + std::to_string(100 + k) + "]\n";
    }
    return users;
}

// The numbers taken are the sections the PBX reads, however the users file
// arrives: a marker or a byte-order mark split between pieces changes
// nothing; and the plain reader says the same, piece for piece.
struct TakenCase : NamedCase {
    std::string users;
    std::vector<std::string> taken, free;
    int depth;           // at the end
    long refused_line;   // the first the reader refuses the file for, 0 when none
    long below_zero_line = 0;
};

class SectionsTaken : public testing::TestWithParam<TakenCase> {};

TEST_P(SectionsTaken, AreTheReadersWhateverThePieces)
{
    const TakenCase &c = GetParam();
    for (size_t size : {1, 2, 3, 4, 7, 65536}) {
        SCOPED_TRACE("pieces of " + std::to_string(size) + " bytes");
        auto existing = std::make_unique<ExistingExtensions>();
        FastScan scan = scan_fast(c.users, size, *existing);
        for (const std::string &number : c.taken)
            EXPECT_TRUE(extension_exists(*existing, number.c_str())) << number;
        for (const std::string &number : c.free)
            EXPECT_FALSE(extension_exists(*existing, number.c_str())) << number;
        EXPECT_EQ(existing->sections.count, (int)c.taken.size());
        EXPECT_EQ(scan.depth, c.depth);
        EXPECT_EQ(scan.refused_line, c.refused_line);
        EXPECT_EQ(scan.below_zero_line, c.below_zero_line);
        expect_scan_reads_as_plain_reader(c.users, size);
    }
}

INSTANTIATE_TEST_SUITE_P(
    UsersFiles, SectionsTaken,
    testing::Values(
        TakenCase{"HeaderForms", "[base](!)\n[1] ; a\n[2];b\n[3] \n  [4]\n\t[5]\t\n[6](base)\n[7]\r\n[8]",
                  {"1", "2", "3", "4", "5", "6", "7", "8"}, {"base"}, 0, 0},
        TakenCase{"BytesBelow33BeforeTheBracket", "\f[1]\n\v[2]\n\r[3]\n \x01[4]\n[5]\n", {"1", "2", "3", "4", "5"},
                  {}, 0, 0},
        TakenCase{"NotSections", "[general]\nx=[1]\n[3](!)\n[ 5]\n[6 ]\n[7x]\n[]\n;[8]\nx [9]\n[4](!,b)\n[2\n", {},
                  {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, 0, 10},
        TakenCase{"TemplatesAmongTheOptions", "[tpl](!)\n[1](tpl,!)\n[2](!,tpl)\n[3](tpl)\n[4](!)\n[5](!x)\n",
                  {"3"}, {"1", "2", "4", "5"}, 0, 6},
        TakenCase{"AddsToASectionReadBefore", "[5]\n[5](+)\n[6](+)\n", {"5"}, {"6"}, 0, 3},
        TakenCase{"ByteOrderMark", "\xEF\xBB\xBF[1]\n", {"1"}, {}, 0, 0},
        TakenCase{"ByteOrderMarkOnlyAtTheStart", "\n\xEF\xBB\xBF[1]\n\xEF\xBB[2]\n", {}, {"1", "2"}, 0, 2},
        TakenCase{"PartOfAMarkAtTheStart", "\xEF\xBB[1]\n", {}, {"1"}, 0, 1},
        TakenCase{"BlockComment", "[1]\n;-- a\n[2]\n --; [3]\n[4]\n", {"1", "3", "4"}, {"2"}, 0, 0},
        TakenCase{"Nested", ";-- a ;-- b\n[1]\n--;\n[2]\n--;\n[3]\n", {"3"}, {"1", "2"}, 0, 0},
        TakenCase{"ClosedOnItsLine", ";-- a --;[1]\n[2] ;-- b --; ;-- c\n[3]\n--;", {"1", "2"}, {"3"}, 0, 0},
        TakenCase{"InsideAHeader", "[1;-- a --;2]\n", {"12"}, {"1"}, 0, 0},
        TakenCase{"AfterTheBracket", "[x]\n[;-- a --;3]\n[;-- b\n--;4]\n[;5]\n", {"3"}, {"4", "5"}, 0, 3},
        TakenCase{"EscapedOpensNone", "[x]\nx=\\;--\n[1]\n", {"1"}, {}, 0, 0},
        TakenCase{"ThreeDashesOpenNone", ";---\n[1]\n", {"1"}, {}, 0, 0},
        TakenCase{"OpensBeforeItCloses", ";--\n--;--\n[1]\n--;\n", {}, {"1"}, 1, 0},
        TakenCase{"DashesRightBeforeAnOpen", "[1]\nsecret=x--;--;\n[2]\n", {"1"}, {"2"}, 1, 0},
        TakenCase{"AfterALineCommentNone", "; x ;--\n[1]\n", {"1"}, {}, 0, 0},
        TakenCase{"EscapedClosesNone", ";--\n--\\;\n[1]\n--;\n[2]\n", {"2"}, {"1"}, 0, 0},
        TakenCase{"DashesAfterACloserAreText", "[x]\n;-- a --;-[1]\n;-- c\n--;---[3]\n[4]\n", {"4"}, {"1", "3"}, 0, 0},
        TakenCase{"StrayCloserGoesBelowZero", "[x]\n--;\n[1]\n", {}, {"1"}, -1, 0, 2},
        TakenCase{"StrayCloserAfterAValue", "[1]\nfullname = Sales --; was Kitchen\n[2]\n", {"1"}, {"2"}, -1, 0, 2},
        TakenCase{"ClosedTwice", "[1]\n;--\n--;\n--;\n[2]\n", {"1"}, {"2"}, -1, 0, 4},
        TakenCase{"BackToZeroFromTheNextLine", "[1]\n--;\n;-- [2]\n[3]\n", {"1", "3"}, {"2"}, 0, 0, 2},
        TakenCase{"NulEndsTheLinesText", std::string("[1]\0;--\n[2\0]\n[3]\n", 18), {"1", "3"}, {"2"}, 0, 2},
        TakenCase{"EndsInsideAComment", "[1]\n;-- a\n", {"1"}, {}, 1, 0},
        TakenCase{"EndsOpeningAComment", "[1]\n;--", {"1"}, {}, 1, 0},
        TakenCase{"EndsInsideNested", ";-- a ;-- b --;\n", {}, {}, 1, 0},
        // A ';' after a setting or at a line's start: a comment, text after
        // a '\\', or a block's marker, whatever follows it.
        TakenCase{"CommentsAfterSettings",
                  "[x]\ncallgroup = 1 ; sales [1]\n;[2]\n ; [3]\nx ;- [4]\nx ;--- [5]\nx;-\n[6]\nx;\n[7]\n",
                  {"6", "7"}, {"1", "2", "3", "4", "5"}, 0, 0},
        TakenCase{"EscapedThenComment", "[x]\nsecret = a\\;b\\;;c\n[1]\nk = \\\\;--\n[2]\nk = a\\;\\;\n[3]\n",
                  {"1", "2", "3"}, {}, 0, 0},
        TakenCase{"EscapedThenDashesClose", "[x]\nk = a\\;--; [1]\n[2]\n", {}, {"1", "2"}, -1, 0, 2},
        TakenCase{"CommentThenOpenOnALaterLine", "[x]\nk = v ; ;-- no\n[1]\nk = v ;-- yes\n[2]\n--;\n[3]\n",
                  {"1", "3"}, {"2"}, 0, 0},
        TakenCase{"CommentLinesBeforeTheFirstSection", ";\n; a [1]\n;\n;-- b\n--;\n;x\n[2]\n;\n", {"2"}, {"1"}, 0, 0},
        TakenCase{"MarkThenCommentLine", "\xEF\xBB\xBF;\n;\n[1]\n", {"1"}, {}, 0, 0},
        TakenCase{"SettingAfterCommentLines", ";\n;\nk = v\n[1]\n", {"1"}, {}, 0, 3},
        TakenCase{"TextAfterANulIgnored", std::string("\0k = v\n;\0\n[1]\0 ;--\n[2]\n", 23), {"1", "2"}, {}, 0, 0},
        TakenCase{"InheritsFromAUsualHeader", "[base]\nk=v\n[Office]\n[1](base)\n[2](office,nobase)\n[3](OFFICE)\n",
                  {"1", "3"}, {"2"}, 0, 5},
        TakenCase{"AddsToAUsualHeader", "[office]\n[OFFICE](+)\n[desk](+)\n[4]\n", {"4"}, {}, 0, 3},
        TakenCase{"HiddenBytesBeforeMarkers",
                  "[x]\n;-- some words, more than sixteen -- ; x --;[1]\n;-- a\x01-\n--;[2]\n", {"1", "2"}, {}, 0, 0},
        TakenCase{"NulInABlock", std::string("[x]\n;-- a long run of hidden text\0 --;\n[3]\n--;\n[4]\n", 51), {"4"},
                  {"3"}, 0, 0},
        TakenCase{"MarkerLinesOnTheirOwn",
                  "[x]\nk = v ;-- open\ninside [1]\n--;\n[2]\n;--\n;--\n--;\n[3]\n--;\r\n[4]\n;-- a --; [5]\n",
                  {"2", "4", "5"}, {"1", "3"}, 0, 0},
        TakenCase{"CloserWithTextAfterIt", "[x]\n;--\n--; [6]\n;--\n--;--\n[7]\n", {"6"}, {"7"}, 2, 0},
        // Names that end at every place of a word and at the longest kept.
        TakenCase{"NameLengths",
                  "[x]\n[1234567]\n[12345678]\n[123456789]\n[1234567812345678]\n[" + std::string(255, '7') + "]\n[" +
                      std::string(256, '8') + "]\n[1234567;]\n[12345678\0]\n",
                  {"1234567", "12345678", "123456789", "1234567812345678", std::string(255, '7')},
                  {std::string(255, '8')}, 0, 8},
        TakenCase{"EscapedThenAnOpenAtTheEnd", "[x]\nx=a\\;-;--", {}, {}, 1, 0},
        TakenCase{"EscapedThenAnOpen", "[x]\nx=a\\;-;-- b ;\n[1]\n--;\n[2]\n", {"2"}, {"1"}, 0, 0},
        TakenCase{"DashesBeforeAComment", "[x]\nk = a-- ;c\n[1]\nk = a--;\n[2]\n", {"1"}, {"2"}, -1, 0, 4},
        // Long runs of "\;" and of block markers, and long names.
        TakenCase{"EscapedRunBeforeTheFirstSection", escaped(30) + "x\n" + escaped(3) + "\n[1]\n", {"1"}, {}, 0, 1},
        TakenCase{"EscapedRunThenAnOpen", "[x]\nk = " + escaped(20) + ";-- a\n[1]\n--;\n[2]\n", {"2"}, {"1"}, 0, 0},
        TakenCase{"EscapedRunThenDashesClose", "[x]\nk = " + escaped(20) + "--; [1]\n[2]\n", {}, {"1", "2"}, -1, 0, 2},
        TakenCase{"EscapedRunsOnEveryLine", "[x]\n" + repeated_text("k=" + escaped(30) + "\n", 3) + escaped(9) + "\n[1]\n",
                  {"1"}, {}, 0, 0},
        TakenCase{"NulEndsAnEscapedRun", std::string("[x]\nk = \\;\\;\\;\0;--\n[1]\n", 23), {"1"}, {}, 0, 0},
        TakenCase{"DeepBlocksOnOneLine",
                  repeated_text(";-- ", 9) + "a\n[1]\n" + repeated_text("--; ", 9) + "[2]\n[3]\n", {"2", "3"}, {"1"}, 0, 0},
        TakenCase{"ClosedInsideAValue", "[x]\nk = v ;-- a ;-- b --; c --; [1]\n[2]\n", {"2"}, {"1"}, 0, 0},
        TakenCase{"CommentAfterAClosedBlock", "[x]\nk = v ;-- a --; w ; c ;--\n[1]\n", {"1"}, {}, 0, 0},
        TakenCase{"StrayClosersInAValue", "[x]\nk = a --; b --; c\n[1]\n", {}, {"1"}, -2, 0, 2},
        TakenCase{"EscapedInABlock", "[x]\n;-- a b c d e f g h \\;-- i --; [1]\n[2]\n", {"1", "2"}, {}, 0, 0},
        TakenCase{"MarkersAtEveryPlaceOfAWord", markers_at_every_place(), {"100", "101", "102", "103", "104", "105",
                  "106", "107", "108", "109", "110", "111", "112", "113", "114", "115", "116"}, {}, 0, 0},
        TakenCase{"LongNamesNamedByOptions",
                  "[" + std::string(300, 'a') + "\\;b;-- c --;d]\n[2](" + std::string(300, 'a') + ")\n[" +
                      std::string(300, '1') + "]\n",
                  {"2"}, {std::string(255, '1')}, 0, 0}),
    CaseName());

// Where '[' or ';' come close together the scan looks at eight bytes at a
// time; elsewhere memchr finds them. A header after such a run, at any
// place within a word, right after a piece's end, after a ';' met there or
// after the scan has gone back to memchr, is found as any other.
struct DenseCase : NamedCase {
    std::string users;
    std::string inventory;
    std::vector<std::string> taken, free;
};

// Lines that are a lone '[', enough to make the scan look at words.
std::string bracket_lines(int count = 12)
{
    std::string lines;
    for (int i = 0; i < count; i++)
        lines += "[\n";
    return lines;
}

// After a run of lone '[' lines, a header `k` bytes further on, for every
// `k` from 0 to 16: the line end, the '[' and its digit fall on every place
// within a word and across the words' boundaries.
DenseCase header_at_every_offset()
{
    DenseCase c{{"HeaderAtEveryOffsetWithinAWord"}, "", "", {}, {}};
    for (int k = 0; k <= 16; k++) {
        std::string number = std::to_string(100 + k);
        c.users += bracket_lines() + std::string((size_t)k, 'x') + "\n[" + number + "]\n";
        c.inventory += number + "\n";
        c.taken.push_back(number);
    }
    return c;
}

// Runs of lone '[' lines after more plain bytes than a stretch takes, each
// followed by a header near where the stretch of words that the run begins
// ends, on both sides of it.
DenseCase header_at_the_end_of_a_stretch()
{
    DenseCase c{{"HeaderWhereAStretchEnds"}, "", "", {}, {}};
    for (int d = -40; d <= 8; d++) {
        std::string number = std::to_string(200 + d);
        c.users += std::string(9000, 'b') + "\n" + bracket_lines(24) + std::string((size_t)(8182 + d), 'a') +
                   "\n[" + number + "]\n";
        c.inventory += number + "\n";
        c.taken.push_back(number);
    }
    return c;
}

// Block comments whose markers, and the "\\;" among them, fall on every
// place of a word and, in pieces of any size, on both sides of a piece's
// end: each line closes all it opens and then names a section.
DenseCase block_markers_at_every_offset()
{
    DenseCase c{{"BlockMarkersAtEveryOffset"}, "[x]\n", "", {}, {}};
    for (int k = 0; k <= 16; k++) {
        std::string pad((size_t)k, 'a'), number = std::to_string(300 + k);
        c.users += ";-- " + pad + "\\;-- " + pad + ";-- b --; " + pad + "--;[" + number + "]\n";
        c.taken.push_back(number);
    }
    return c;
}

class DenseUsersFile : public testing::TestWithParam<DenseCase> {};

TEST_P(DenseUsersFile, GivesEveryHeaderWhateverThePieces)
{
    const DenseCase &c = GetParam();
    {
        SCOPED_TRACE("the whole file as the program reads it");
        auto existing = std::make_unique<ExistingExtensions>();
        EXPECT_EQ(scan_whole_file(c.users, *existing), c.inventory);
        for (const std::string &number : c.taken)
            EXPECT_TRUE(extension_exists(*existing, number.c_str())) << number;
        EXPECT_EQ(existing->sections.count, (int)c.taken.size());
    }
    for (size_t size : {1, 2, 3, 7, 8, 9, 13, 64, 4096, 65536}) {
        SCOPED_TRACE("pieces of " + std::to_string(size) + " bytes");
        auto existing = std::make_unique<ExistingExtensions>();
        FastScan scan = scan_fast(c.users, size, *existing);
        EXPECT_EQ(scan.inventory, c.inventory);
        expect_scan_reads_as_plain_reader(c.users, size);
        for (const std::string &number : c.taken)
            EXPECT_TRUE(extension_exists(*existing, number.c_str())) << number;
        for (const std::string &number : c.free)
            EXPECT_FALSE(extension_exists(*existing, number.c_str())) << number;
        EXPECT_EQ(existing->sections.count, (int)c.taken.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    UsersFiles, DenseUsersFile,
    testing::Values(
        header_at_every_offset(),
        block_markers_at_every_offset(),
        DenseCase{"HeadersOneAfterAnother",
                  "[x]\n[]\n[]\n[abc]\n[1000]\n[1001]\r\n[office-1]\n[1002](!)\n[1003]\n[]x\n[1004]\n[" +
                      std::string(256, 'n') + "]\n[1005]\n[]x[1008]\n[] \\ x\n[]\n",
                  "1000\n1001\r\n1002(!)\n1003\n1004\n1005\n", {"1000", "1001", "1003", "1004", "1005"},
                  {"1002", "1008"}},
        DenseCase{"HeadersOneAfterAnotherNamedByOptions", "[x]\n[a]\n[b]\n[1006](b)\n[1007]\n[]x[1008]\n",
                  "1006(b)\n1007\n", {"1006", "1007"}, {"1008"}},
        DenseCase{"HeaderRightAfterTheRun", bracket_lines() + "[7]\n[8]x\n[9\n", "7\n8x\n9\n", {"7", "8"}, {"9"}},
        DenseCase{"OtherHeadersAmongTheRun",
                  bracket_lines() + " [20]\n" + bracket_lines() + "\t[21]\n" + bracket_lines() + "[22](!)\n" +
                      bracket_lines() + "[23] ; a\n" + bracket_lines() + "x[24]\n" + bracket_lines() + "[:]\n[<1]\n",
                  "22(!)\n23 ; a\n", {"20", "21", "23"}, {"22", "24"}},
        DenseCase{"CommentsAmongTheRun",
                  bracket_lines() + ";--\n[30]\n--;\n[31]\n" + bracket_lines() + "x;y\n[32]\n" +
                      std::string(40, ';') + "\n[33]\n",
                  "30\n31\n32\n33\n", {"31", "32", "33"}, {"30"}},
        header_at_the_end_of_a_stretch(),
        DenseCase{"BracketEndsARead", std::string(65534, 'a') + "\n[77]\n", "77\n", {"77"}, {}},
        DenseCase{"NoSemicolonInARead", std::string(65535, 'a') + "\n--\n[78]\n", "78\n", {"78"}, {}},
        DenseCase{"BackToMemchrAfterAStretch",
                  bracket_lines() + std::string(9000, 'a') + "\n[40]\n" + bracket_lines() + "[41]\n" +
                      std::string(20000, 'b') + "\n[42]\n" + bracket_lines(5000) + "[43]\n",
                  "40\n41\n42\n43\n", {"40", "41", "42", "43"}, {}}),
    CaseName());

TEST(InventoryEntries, LineEndsCut)
{
    EXPECT_EQ(entries_of("[1000]\n[1001]\r\n[1003\r]\n[1002]"),
              (std::vector<std::string>{"1000", "1001", "1003", "1002"}));
}

TEST(InventoryEntries, LongLinesArriveInReadsOf499AndAreCut)
{
    std::string line(600, '7');
    std::vector<std::string> entries = entries_of("[" + line + "]\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], std::string(FIELD_LENGTH, '7'));
    EXPECT_EQ(entries[1], std::string(101, '7'));
}

// A name of 255 digits is the longest the reader takes; the entry of one
// longer is cut.
TEST(InventoryEntries, LongestNumber)
{
    std::string longest(FIELD_LENGTH, '1'), longer(FIELD_LENGTH + 1, '2');
    std::string users = "[" + longest + "]\n[" + longer + "]\n";
    EXPECT_EQ(entries_of(users), (std::vector<std::string>{longest, longer.substr(0, FIELD_LENGTH)}));
    auto existing = std::make_unique<ExistingExtensions>();
    scan_whole_file(users, *existing);
    EXPECT_TRUE(extension_exists(*existing, longest.c_str()));
    EXPECT_FALSE(extension_exists(*existing, longer.c_str()));
    EXPECT_FALSE(extension_exists(*existing, longer.substr(0, FIELD_LENGTH).c_str()));
}

TEST(InventoryEntries, StopAtFiveHundred)
{
    std::string users, inventory;
    for (int i = 0; i < 520; i++) {
        users += "[" + std::to_string(1000 + i) + "]\nx=1\n";
        inventory += std::to_string(1000 + i) + "\n";
    }
    Inventory all = inventory_of(users);
    EXPECT_EQ(all.count, MAX_EXTENSIONS);
    EXPECT_EQ(all.entries.back(), "1499");
    EXPECT_EQ(all.text, inventory) << "the inventory file lists them all";
}

// Entries are the inventory file's reads of 499 bytes: a CR just before the
// end of a read is cut with the byte after it.
TEST(InventoryEntries, CrBeforeTheEndOfARead)
{
    std::string line = std::string(497, '5') + "\rx" + std::string(10, '6');
    std::vector<std::string> entries = entries_of("[" + line + "\n");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], std::string(FIELD_LENGTH, '5'));
    EXPECT_EQ(entries[1], std::string(10, '6'));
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

// Entries stay found however many share a hash slot's neighbourhood, and a
// second entry of one name counts without hiding the first.
TEST(ExtensionExists, FindsEveryOneOfFiveHundredEntries)
{
    auto existing = std::make_unique<ExistingExtensions>();
    for (int i = 0; i < MAX_EXTENSIONS - 1; i++) {
        std::string entry = std::to_string(1000 + 3 * i);
        add_inventory_entry(*existing, entry.data(), entry.size());
    }
    add_inventory_entry(*existing, "1000", 4);
    EXPECT_EQ(existing->count, MAX_EXTENSIONS);
    for (int i = 0; i < MAX_EXTENSIONS - 1; i++) {
        EXPECT_TRUE(extension_exists(*existing, std::to_string(1000 + 3 * i).c_str())) << i;
        EXPECT_FALSE(extension_exists(*existing, std::to_string(1001 + 3 * i).c_str())) << i;
    }
    EXPECT_FALSE(extension_exists(*existing, "01000"));
    existing->count = 0;
    add_inventory_entry(*existing, "7", 1);
    EXPECT_FALSE(extension_exists(*existing, "1000")) << "an entry of the earlier list";
    EXPECT_TRUE(extension_exists(*existing, "7"));
}

// Names of one length that differ in one byte, at every place, for lengths
// around the steps a name's bytes are taken in: each is found, and a name
// with another byte there, or one a byte longer or shorter, only when it is
// one of them.
TEST(NameSet, NamesDifferingInOneByteAtAnyPlace)
{
    auto set = std::make_unique<NameSet>();
    clear_names(*set);
    auto one_differing = [](size_t length, size_t at, char c) {
        std::string name(length, '5');
        if (at < length)
            name[at] = c;
        return name;
    };
    const size_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 24, 63, FIELD_LENGTH};
    std::set<std::string> held;
    for (size_t length : lengths)
        for (size_t at = 0; at <= length; at++) {
            std::string name = one_differing(length, at, '6');
            ASSERT_TRUE(add_name(*set, name.data(), name.size())) << name;
            held.insert(name);
        }
    for (size_t length : lengths)
        for (size_t at = 0; at <= length; at++) {
            std::string name = one_differing(length, at, '6');
            for (const std::string &asked : {name, one_differing(length, at, '7'), name + "5", "5" + name,
                                             name.substr(1), name.substr(0, length - 1)})
                EXPECT_EQ(has_name(*set, asked.c_str()), held.count(asked) != 0) << '"' << asked << '"';
        }
}

// A full set still finds every name it holds and refuses only new ones.
TEST(NameSet, FullSetRefusesOnlyNewNames)
{
    auto set = std::make_unique<NameSet>();
    clear_names(*set);
    for (int i = 0; i < NAME_SET_CAPACITY; i++) {
        std::string name = std::to_string(10000 + 13 * i);
        ASSERT_TRUE(add_name(*set, name.data(), name.size())) << name;
    }
    EXPECT_TRUE(add_name(*set, "10000", 5)) << "held already";
    EXPECT_FALSE(add_name(*set, "10001", 5));
    EXPECT_EQ(set->count, NAME_SET_CAPACITY);
    for (int i = 0; i < NAME_SET_CAPACITY; i++) {
        EXPECT_TRUE(has_name(*set, std::to_string(10000 + 13 * i).c_str())) << i;
        EXPECT_FALSE(has_name(*set, std::to_string(10001 + 13 * i).c_str())) << i;
    }
    clear_names(*set);
    EXPECT_FALSE(has_name(*set, "10000"));
}

}  // namespace
