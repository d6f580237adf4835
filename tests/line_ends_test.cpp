// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include <gtest/gtest.h>

#include <string>

#include "extbatch.h"
#include "line_ends.h"
#include "named_cases.h"

namespace {

// Checks that scanning and converting line ends give the expected text and line count however the
// input is cut into reads. A scan gathers a LineEndScan, which tells whether conversion is needed,
// how many lines there are and whether UTF-16 is malformed; a conversion carries a LineEndState
// from call to call and finishes with a call of length 0. The first table converts from a fixed
// state, the second from the state that start_line_ends makes of a finished scan, so there the
// scan must come first.
struct ConvertCase : NamedCase {
    std::string in;
    std::string out;
    // True in just the rows where out differs from in.
    bool convert;
    // A last line without an LF counts too, so "a\nb" has 2 lines; a lone CR inside a line does
    // not end it, so "a\rb\n" has 1.
    long long lines;
};

// Converts in chunks of `chunk` bytes, as the program's reads may split it.
std::string converted(const std::string &in, size_t chunk)
{
    LineEndState state = {true, false};
    std::string out;
    // Has to hold the output of one call; the largest chunk used is 40 bytes.
    char buffer[64];
    for (size_t at = 0; at < in.size(); at += chunk) {
        size_t n = std::min(chunk, in.size() - at);
        out.append(buffer, convert_line_ends(state, in.data() + at, n, buffer));
    }
    // The call of length 0 marks the end of the input. A CR that ends a chunk cannot be settled
    // until the next byte or the end is known: "a\r" gives "a\n" only once this call has run.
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
        // Rows that need no conversion go through the converter too, and must come out unchanged.
        EXPECT_EQ(converted(c.in, chunk), c.out);
    }
    LineEndScan scan = {};
    scan_line_ends(scan, c.in.data(), c.in.size());
    EXPECT_EQ(needs_conversion(scan), c.convert);
    EXPECT_EQ(scanned_lines(scan), c.lines);
}

// The literals are split after a mark because a hex escape takes in all hex digits that follow:
// "\xBF" and "801" written as one would be a single escape. In BytesLikeABom the one whole mark EF
// BB BF is dropped, while the partial ones stay, so EF EF BB BF BB after the LF leaves EF BB.
INSTANTIATE_TEST_SUITE_P(
    Files, LineEnds,
    testing::Values(ConvertCase{"Empty", "", "", false, 0},
                    ConvertCase{"Unix", "a\nb\n", "a\nb\n", false, 2},
                    ConvertCase{"NoFinalLf", "a\nb", "a\nb", false, 2},
                    ConvertCase{"Dos", "a\r\nb\r\n", "a\nb\n", true, 2},
                    ConvertCase{"LoneCrStays", "a\rb\n", "a\rb\n", false, 1},
                    ConvertCase{"CrCrLf", "a\r\r\n", "a\r\n", true, 1},
                    ConvertCase{"TrailingCr", "a\r", "a\n", true, 1},
                    ConvertCase{"LoneCrAtTheEndAfterLf", "a\nb\r", "a\nb\n", true, 2},
                    ConvertCase{"Bom", "\xEF\xBB\xBF" "801,x\n", "801,x\n", true, 1},
                    ConvertCase{"BomAnywhere", "a\xEF\xBB\xBF" "b\n\xEF\xBB\xBF", "ab\n", true, 1},
                    ConvertCase{"BytesLikeABom", "\xEF\xBB" "a\xEF\n\xEF\xEF\xBB\xBF\xBB", "\xEF\xBB" "a\xEF\n\xEF\xBB", true, 2}),
    CaseName());

TEST(LineEnds, Utf16IsRecognised)
{
    // The lengths are given because the text holds zero bytes, at the first of which a plain
    // literal would end.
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
    // The held CR and this LF make one line end, and the new CR is held in turn. out is reused by
    // each call, so its bytes are copied into text before the next one.
    text.append(out, convert_line_ends(state, "\nc\r", 3, out));
    text.append(out, convert_line_ends(state, nullptr, 0, out));
    EXPECT_EQ(text, "ab\nc\n");
}

TEST(LineEnds, ScanCarriesCrAcrossReads)
{
    LineEndScan scan = {};
    scan_line_ends(scan, "a\r", 2);
    scan_line_ends(scan, "\nb", 2);
    EXPECT_TRUE(scan.convert);
    // The CR LF split between the reads ends one line, and "b" without a line end is the second.
    EXPECT_EQ(scanned_lines(scan), 2);
}

}  // namespace

namespace {

struct DecodeCase : NamedCase {
    std::string in;
    std::string out;  // as converted; for a malformed file, what the reader would see
    // Compared only for well-formed input; the malformed rows just hold 0.
    long long lines;
    bool malformed;
};

// Converts with the state the scan of the whole file starts, in chunks of
// `chunk` bytes after a first one of three.
std::string converted_from_scan(const std::string &in, const LineEndScan &scan, size_t chunk)
{
    // The whole file has to be scanned first, since a later byte can change what an earlier CR
    // means: "a\rb\r" becomes "a\nb\n", but in "a\rb\n" the CR stays.
    LineEndState state = start_line_ends(scan);
    std::string out;
    char buffer[converted_size(40)];
    for (size_t at = 0; at < in.size();) {
        size_t n = std::min(at == 0 ? 3 : chunk, in.size() - at);
        out.append(buffer, convert_line_ends(state, in.data() + at, n, buffer));
        at += n;
    }
    // Also settles a high surrogate that ends the input: no low one can follow now, so it comes
    // out as U+FFFD, the bytes EF BF BD.
    out.append(buffer, convert_line_ends(state, nullptr, 0, buffer));
    return out;
}

class DecodedLineEnds : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodedLineEnds, ConvertAndCountInAnyChunks)
{
    const DecodeCase &c = GetParam();
    // Sizes 1, 3 and 5 cut UTF-16 units in half and size 2 after the first three bytes does as
    // well, so a unit, a surrogate pair or a mark must survive being split.
    for (size_t chunk : {1, 2, 3, 5, 40}) {
        SCOPED_TRACE(chunk);
        LineEndScan scan = {};
        for (size_t at = 0; at < c.in.size();) {
            size_t n = std::min(at == 0 ? 3 : chunk, c.in.size() - at);
            scan_line_ends(scan, c.in.data() + at, n);
            at += n;
        }
        EXPECT_EQ(malformed_utf16(scan), c.malformed);
        EXPECT_TRUE(needs_conversion(scan));
        if (!c.malformed) {
            EXPECT_EQ(scanned_lines(scan), c.lines);
        }
        EXPECT_EQ(converted_from_scan(c.in, scan, chunk), c.out);
    }
}

std::string le(const std::string &ascii)
{
    std::string out;
    // Appends the zero as a char; the literal "\0" would count as an empty string and add nothing.
    for (char ch : ascii)
        out += std::string(1, ch) + '\0';
    return out;
}

std::string be(const std::string &ascii)
{
    std::string out;
    for (char ch : ascii)
        out += std::string(1, '\0') + ch;
    return out;
}

// Strings with zero bytes carry their length here too. The pair D83D DE00 in Utf16Letters is
// 0x10000 + (0x3D << 10) + 0x200 = U+1F600, in UTF-8 F0 9F 98 80. Malformed rows still state an
// output: an odd last byte is dropped and an unpaired surrogate becomes U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Files, DecodedLineEnds,
    testing::Values(
        DecodeCase{"Utf16LittleEndian", "\xFF\xFE" + le("a,b\r\nc\r\n"), "a,b\nc\n", 2, false},
        DecodeCase{"Utf16BigEndian", "\xFE\xFF" + be("a\r\nb"), "a\nb", 2, false},
        // U+00E9, U+20AC and U+1F600 (a surrogate pair); U+0A0D holds the
        // bytes of CR LF and is a letter.
        DecodeCase{"Utf16Letters", std::string("\xFF\xFE\xE9\x00\xAC\x20\x3D\xD8\x00\xDE\x0D\x0A\n\x00", 14),
                   "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE0\xA8\x8D\n", 1, false},
        // The first and last character of each UTF-8 length, and the last
        // surrogate pairs.
        DecodeCase{"Utf16EncodingEdges",
                   "\xFE\xFF" + std::string("\x00\x7F\x00\x80\x07\xFF\x08\x00\xFF\xFF\xD8\x00\xDC\x00"
                                            "\xDB\xFF\xDC\x00\xDB\xFF\xDF\xFF\x00\n", 24),
                   "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xB0\x80\xF4\x8F\xBF\xBF\n",
                   1, false},
        DecodeCase{"Utf16OnlyTheMark", "\xFE\xFF", "", 0, false},
        DecodeCase{"Utf16LoneCrBesideLf", "\xFF\xFE" + le("a\rb\n"), "a\rb\n", 1, false},
        DecodeCase{"Utf16CrOnly", "\xFE\xFF" + be("a\rb\r"), "a\nb\n", 2, false},
        DecodeCase{"Utf16OddLength", "\xFF\xFE" + le("ab") + "c", "ab", 0, true},
        DecodeCase{"Utf16UnpairedHigh", "\xFF\xFE" + le("a") + std::string("\x3D\xD8", 2) + le("b"),
                   "a\xEF\xBF\xBD" "b", 0, true},
        DecodeCase{"Utf16UnpairedLow", "\xFE\xFF" + be("a") + std::string("\xDE\x00", 2), "a\xEF\xBF\xBD", 0, true},
        DecodeCase{"Utf16EndsInHigh", "\xFE\xFF" + be("a") + std::string("\xD8\x3D", 2), "a\xEF\xBF\xBD", 0, true},
        // Byte-order marks anywhere, in UTF-16 and UTF-8, and none at all.
        DecodeCase{"Utf16MarkRepeated", "\xFF\xFE" + le("a,b") + "\xFF\xFE" + le("c\n") + "\xFF\xFE", "a,bc\n", 1, false},
        DecodeCase{"Utf16MarkAfterTheMark", "\xFE\xFF\xFE\xFF" + be("801\n"), "801\n", 1, false},
        DecodeCase{"Utf16LittleEndianWithoutMark", le("a,b\r\nc"), "a,b\nc", 2, false},
        DecodeCase{"Utf16BigEndianWithoutMark", be("a\nb\n"), "a\nb\n", 2, false},
        DecodeCase{"Utf16WithoutMarkOddLength", le("ab") + "c", "ab", 0, true},
        DecodeCase{"Utf16WithoutMarkUnpaired", be("a") + std::string("\xDE\x00", 2), "a\xEF\xBF\xBD", 0, true},
        DecodeCase{"Utf8MarksAnywhere", "\xEF\xBB\xBF" "a\xEF\xBB\xBF" "b\n\xEF\xBB\xBF", "ab\n", 1, false},
        DecodeCase{"Utf8MarkAfterTheLastCr", "a\r\xEF\xBB\xBF", "a\n", 1, false},
        DecodeCase{"LoneCrEndsTheLastLine", "a\r\nb\r", "a\nb\n", 2, false},
        DecodeCase{"CrOnly", "a,b\rc\r", "a,b\nc\n", 2, false},
        DecodeCase{"CrOnlyNoLastEnd", "a\rb", "a\nb", 2, false},
        DecodeCase{"CrOnlyWithMark", "\xEF\xBB\xBF" "a\r\rb", "a\n\nb", 3, false}),
    CaseName());

}  // namespace
