// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include <gtest/gtest.h>

#include <string>

#include "extbatch.h"
#include "line_ends.h"

namespace {

struct ConvertCase {
    const char *name;
    std::string in;
    std::string out;
    bool convert;
    long long lines;
};

void PrintTo(const ConvertCase &c, std::ostream *os)
{
    *os << c.name;
}

// Converts in chunks of `chunk` bytes, as the program's reads may split it.
std::string converted(const std::string &in, size_t chunk)
{
    LineEndState state = {true, false};
    std::string out;
    char buffer[64];
    for (size_t at = 0; at < in.size(); at += chunk) {
        size_t n = std::min(chunk, in.size() - at);
        out.append(buffer, convert_line_ends(state, in.data() + at, n, buffer));
    }
    out.append(buffer, convert_line_ends(state, nullptr, 0, buffer));
    return out;
}

class LineEnds : public testing::TestWithParam<ConvertCase> {};

TEST_P(LineEnds, ConvertAsTheUsualConverterDoes)
{
    const ConvertCase &c = GetParam();
    // The program's first read holds the whole mark; later reads may split
    // a CR LF anywhere.
    for (size_t chunk : {3, 4, 40}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(converted(c.in, chunk), c.out);
    }
    LineEndScan scan = {};
    scan_line_ends(scan, c.in.data(), c.in.size());
    EXPECT_EQ(scan.convert, c.convert);
    EXPECT_EQ(scanned_lines(scan), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LineEnds,
    testing::Values(ConvertCase{"Empty", "", "", false, 0},
                    ConvertCase{"Unix", "a\nb\n", "a\nb\n", false, 2},
                    ConvertCase{"NoFinalLf", "a\nb", "a\nb", false, 2},
                    ConvertCase{"Dos", "a\r\nb\r\n", "a\nb\n", true, 2},
                    ConvertCase{"LoneCrStays", "a\rb\n", "a\rb\n", false, 1},
                    ConvertCase{"CrCrLf", "a\r\r\n", "a\r\n", true, 1},
                    ConvertCase{"TrailingCr", "a\r", "a\r", false, 1},
                    ConvertCase{"Bom", "\xEF\xBB\xBF" "801,x\n", "801,x\n", true, 1},
                    ConvertCase{"BomOnlyAtStart", "a\n\xEF\xBB\xBF", "a\n\xEF\xBB\xBF", false, 2}),
    [](const testing::TestParamInfo<ConvertCase> &info) { return info.param.name; });

TEST(LineEnds, Utf16IsRecognised)
{
    for (std::string in : {std::string("\xFF\xFE" "a\0\r\0\n\0", 8), std::string("\xFE\xFF\0a", 4)}) {
        LineEndScan scan = {};
        scan_line_ends(scan, in.data(), in.size());
        EXPECT_TRUE(scan.utf16);
    }
}

TEST(LineEnds, CrLfSplitBetweenReads)
{
    LineEndState state = {true, false};
    char out[8];
    std::string text(out, convert_line_ends(state, "ab\r", 3, out));
    text.append(out, convert_line_ends(state, "\nc\r", 3, out));
    text.append(out, convert_line_ends(state, nullptr, 0, out));
    EXPECT_EQ(text, "ab\nc\r");
}

TEST(LineEnds, ScanCarriesCrAcrossReads)
{
    LineEndScan scan = {};
    scan_line_ends(scan, "a\r", 2);
    scan_line_ends(scan, "\nb", 2);
    EXPECT_TRUE(scan.convert);
    EXPECT_EQ(scanned_lines(scan), 2);
}

}  // namespace
