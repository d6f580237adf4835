// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The plain reader of the users file, line by line, as the PBX reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "named_cases.h"
#include "users_reading.h"
#include "users_reading_cases.h"

namespace {

// Runs a table of small users files through read_plainly and compares the described lines, the
// closing comment depth and the line where that depth fell below zero. Each ReadCase pairs one
// input with those three results, and the parameterized test repeats it with several piece sizes,
// so a result may not depend on where the input is cut. A separate test builds its input from the
// buffer sizes to check what is kept of overlong text.
struct ReadCase : NamedCase {
    std::string users;
    // Each entry starts with its line number because lines that amount to nothing leave no entry:
    // BlockComments expects 1, 4 and 5.
    std::vector<std::string> lines;  // as described_lines gives them
    // Cases fill the fields by position, and this and the next are both plain numbers, so swapping
    // them would still compile.
    int depth;                       // at the end
    // 0 when the depth never drops below zero. It outlasts a return to zero:
    // BackToZeroReadsFromTheNextLine ends at depth 0 but still expects 2.
    long below_zero_line;
};

class UsersReader : public testing::TestWithParam<ReadCase> {};

TEST_P(UsersReader, ReadsEachLineAsThePbxDoesWhateverThePieces)
{
    const ReadCase &c = GetParam();
    // Size 1 splits every marker of several bytes, such as ;-- or the byte order mark; 65536 takes
    // any of these files whole.
    for (size_t size : {1, 2, 3, 7, 65536}) {
        // A failed EXPECT lets the loop go on, so the trace tells which size failed.
        SCOPED_TRACE("pieces of " + std::to_string(size) + " bytes");
        PlainReading read = read_plainly(c.users, size);
        EXPECT_EQ(read.lines, c.lines);
        EXPECT_EQ(read.depth, c.depth);
        EXPECT_EQ(read.below_zero_line, c.below_zero_line);
    }
}

// NulEndsTheText passes its length, 13, because a string built from the bare literal would stop at
// the first NUL. In OpensBeforeItCloses, --;-- counts as an open, taking the depth from 1 to 2,
// and the last --; brings it back to 1, so [1] stays unread.
INSTANTIATE_TEST_SUITE_P(
    UsersFiles, UsersReader,
    testing::Values(
        ReadCase{"Empty", "", {}, 0, 0},
        ReadCase{"SectionAndSettings", "[6001]\nsecret = old6001\nfullname=A B \t\n  nat=>yes\n",
                 {"1 [6001]", "2 secret=old6001", "3 fullname=A B", "4 nat=>yes"}, 0, 0},
        ReadCase{"BytesBelow33BeforeTheBracket", "\f[1]\n\v[2]\n \t\r[3]\n\x01[4]\n",
                 {"1 [1]", "2 [2]", "3 [3]", "4 [4]"}, 0, 0},
        ReadCase{"NulEndsTheText", std::string("[1]\0;--\n[2\0]\n", 13), {"1 [1]", "2 refused no ]"}, 0, 0},
        ReadCase{"Options", "[t](!)\n[a](t,!)\n[b](!,t)\n[c](t)\n[c](+)\n[d](x)\n",
                 {"1 [t] template", "2 [a] template from t", "3 [b] template from t", "4 [c] from t",
                  "5 [c] adds", "6 refused inherits"},
                 0, 0},
        ReadCase{"NamesAnyCaseReadBefore", "[Tpl](!)\n[1](tpl)\n", {"1 [Tpl] template", "2 [1] from tpl"}, 0, 0},
        ReadCase{"HeaderRefusals", "[1\n[2](x\n[3](+)\n", {"1 refused no ]", "2 refused no )", "3 refused adds"},
                 0, 0},
        ReadCase{"WhatFollowsIsIgnored", "[1] (x)\n[2](!)x\n[3]]\n", {"1 [1]", "2 [2] template", "3 [3]"}, 0, 0},
        ReadCase{"SettingFirst", "x=1\n[1]\n", {"1 refused setting first", "2 [1]"}, 0, 0},
        ReadCase{"TextFirst", "hello\n", {"1 refused setting first"}, 0, 0},
        ReadCase{"Backslash", "[1]\n\\ x=1\n\\\n\\[2]=3\n\\==4\n",
                 {"1 [1]", "2 refused backslash", "3 refused backslash", "4 [2]=3", "5 ==4"}, 0, 0},
        ReadCase{"EscapedSemicolon", "[1]\nallow=a\\;b;c\nx=\\;--\n", {"1 [1]", "2 allow=a;b", "3 x=;--"}, 0, 0},
        ReadCase{"Directives", "#include \"a.conf\"\n#tryinclude <b.conf>\n #INCLUDE c.conf ; x\n#exec d\n#foo\n",
                 {"1 #include a.conf", "2 #tryinclude b.conf", "3 #include c.conf", "4 #exec d", "5 #other "},
                 0, 0},
        ReadCase{"BlockComments", "[1]\n;-- a\n[2]\n --; [3]\nx=1 ;-- b --; y\n",
                 {"1 [1]", "4 [3]", "5 x=1  y"}, 0, 0},
        ReadCase{"CloseThatGoesOn", "[1]\n;--\n--; nat=yes\n", {"1 [1]", "3 nat=yes"}, 0, 0},
        ReadCase{"StrayCloseGoesBelowZero", "[6001]\nsecret = old6001\n--;\n[6002]\n",
                 {"1 [6001]", "2 secret=old6001", "3 text --;"}, -1, 3},
        ReadCase{"StrayCloseKeepsItsLine", "[1]\nfullname = Sales --; was\n[2]\n",
                 {"1 [1]", "2 fullname=Sales --; was"}, -1, 2},
        ReadCase{"BackToZeroReadsFromTheNextLine", "[1]\n--;\n;-- x=1\n[2]\n", {"1 [1]", "2 text --;", "4 [2]"}, 0, 2},
        ReadCase{"AnOpenCutsAStrayLine", "[1]\nx=a --; b ;-- c\ny=2\n", {"1 [1]", "2 x=a --; b", "3 y=2"}, 0, 2},
        ReadCase{"DashesBeforeAnOpen", "[1]\nsecret=x--;--;\ny=1\n", {"1 [1]", "2 secret=x--"}, 1, 0},
        ReadCase{"ThreeDashesOpenNone", ";---\n[1]\n", {"2 [1]"}, 0, 0},
        ReadCase{"OpensBeforeItCloses", ";--\n--;--\n[1]\n--;\n", {}, 1, 0},
        ReadCase{"EscapedClosesNone", ";--\n--\\;\n[1]\n--;\n[2]\n", {"5 [2]"}, 0, 0},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[1]\n\xEF\xBB\xBF[2]\n", {"1 [1]", "2 text \xEF\xBB\xBF[2]"}, 0, 0},
        ReadCase{"PartOfAMark", "\xEF\xBB[1]\n", {"1 refused setting first"}, 0, 0},
        ReadCase{"LastLineWithoutLf", "[1]\nx=2", {"1 [1]", "2 x=2"}, 0, 0}),
    CaseName());

// Text past the buffers is reported too long, not kept; blanks past them
// that end the line are no text.
TEST(UsersReaderLimits, LongTextIsTooLongAndTrailingBlanksAreNot)
{
    // The longest value kept whole; one byte of the buffer size is left over.
    std::string value(READ_VALUE_SIZE - 1, 'v');
    // The 10000 blanks outrun a piece of 4096 bytes, so the line's end arrives in a later piece
    // than its value.
    PlainReading fits = read_plainly("[1]\nx=" + value + std::string(10000, ' ') + "\n", 4096);
    // Stops the test here on a wrong count, before lines[1] is indexed.
    ASSERT_EQ(fits.lines.size(), 2u);
    EXPECT_EQ(fits.lines[1], "2 x=" + value);
    // Two bytes too many for the value, then a name of 300 digits, which must exceed FIELD_LENGTH
    // for the expectation to hold.
    PlainReading longer = read_plainly("[1]\nx=" + value + "vv\n[" + std::string(300, '1') + "]\n", 4096);
    EXPECT_EQ(longer.lines,
              (std::vector<std::string>{"1 [1]", "2 x=" + value + " too long", "3 [" + std::string(FIELD_LENGTH, '1') + "] too long"}));
}

}  // namespace
