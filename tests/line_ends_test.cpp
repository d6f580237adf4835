// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "extbatch.h"
#include "line_ends.h"
#include "named_cases.h"

namespace {

// The scan and the conversion that take UTF-16 four units a step, and the
// plain ones a unit at a time: every table runs through both.
struct LineEndPath {
    const char *name;
    void (*scan)(LineEndScan &, const char *, size_t);
    size_t (*convert)(LineEndState &, const char *, size_t, char *);
};
const LineEndPath PATHS[] = {{"words", scan_line_ends, convert_line_ends},
                             {"plain", plain_scan_line_ends, plain_convert_line_ends}};

struct ConvertCase : NamedCase {
    std::string in;
    std::string out;
    bool convert;
    long long lines;
};

// Converts in chunks of `chunk` bytes, as the program's reads may split it.
std::string converted(const LineEndPath &path, const std::string &in, size_t chunk)
{
    LineEndState state = {true, false};
    std::string out;
    char buffer[64];
    for (size_t at = 0; at < in.size(); at += chunk) {
        size_t n = std::min(chunk, in.size() - at);
        out.append(buffer, path.convert(state, in.data() + at, n, buffer));
    }
    out.append(buffer, path.convert(state, nullptr, 0, buffer));
    return out;
}

class LineEnds : public testing::TestWithParam<ConvertCase> {};

TEST_P(LineEnds, ConvertAsTheUsualConverterDoes)
{
    const ConvertCase &c = GetParam();
    for (const LineEndPath &path : PATHS) {
        SCOPED_TRACE(path.name);
        // The program's first read holds the whole mark; later reads may
        // split a CR LF anywhere.
        for (size_t chunk : {3, 4, 40}) {
            SCOPED_TRACE(chunk);
            EXPECT_EQ(converted(path, c.in, chunk), c.out);
        }
        LineEndScan scan = {};
        path.scan(scan, c.in.data(), c.in.size());
        EXPECT_EQ(needs_conversion(scan), c.convert);
        EXPECT_EQ(scanned_lines(scan), c.lines);
    }
}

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
    EXPECT_EQ(text, "ab\nc\n");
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

namespace {

struct DecodeCase : NamedCase {
    std::string in;
    std::string out;  // as converted; for a malformed file, what the reader would see
    long long lines;
    bool malformed;
};

const size_t LARGEST_CHUNK = 256;

// Scans in chunks of `chunk` bytes after a first one of three.
LineEndScan scanned(const LineEndPath &path, const std::string &in, size_t chunk)
{
    LineEndScan scan = {};
    for (size_t at = 0; at < in.size();) {
        size_t n = std::min(at == 0 ? 3 : chunk, in.size() - at);
        path.scan(scan, in.data() + at, n);
        at += n;
    }
    return scan;
}

// Converts with the state the scan of the whole file starts, in the same
// chunks.
std::string converted_from_scan(const LineEndPath &path, const std::string &in, const LineEndScan &scan,
                                size_t chunk)
{
    LineEndState state = start_line_ends(scan);
    std::string out;
    char buffer[converted_size(LARGEST_CHUNK)];
    for (size_t at = 0; at < in.size();) {
        size_t n = std::min(at == 0 ? 3 : chunk, in.size() - at);
        out.append(buffer, path.convert(state, in.data() + at, n, buffer));
        at += n;
    }
    out.append(buffer, path.convert(state, nullptr, 0, buffer));
    return out;
}

class DecodedLineEnds : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodedLineEnds, ConvertAndCountInAnyChunks)
{
    const DecodeCase &c = GetParam();
    for (const LineEndPath &path : PATHS)
        for (size_t chunk : {(size_t)1, (size_t)2, (size_t)3, (size_t)5, (size_t)40, (size_t)41, LARGEST_CHUNK}) {
            SCOPED_TRACE(std::string(path.name) + ", chunks of " + std::to_string(chunk));
            LineEndScan scan = scanned(path, c.in, chunk);
            EXPECT_EQ(malformed_utf16(scan), c.malformed);
            EXPECT_TRUE(needs_conversion(scan));
            if (!c.malformed) {
                EXPECT_EQ(scanned_lines(scan), c.lines);
            }
            EXPECT_EQ(converted_from_scan(path, c.in, scan, chunk), c.out);
        }
}

std::string le(const std::string &ascii)
{
    std::string out;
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
        // Long enough for steps of four units: a CR, an LF, a mark, a letter
        // and a surrogate pair at each place in a step and across steps.
        DecodeCase{"Utf16LongLinesLittleEndian",
                   "\xFF\xFE" + le("801,yes,801,friend\r\n802,yes,802,friend\r\n803,a\rb,803\r\n") + std::string("\xE9\0", 2) +
                       le("abcdefg") + std::string("\x3D\xD8\x00\xDE", 4) + le("hijklmn\r\n") + "\xFF\xFE" +
                       le("opqrstuvw\r"),
                   "801,yes,801,friend\n802,yes,802,friend\n803,a\rb,803\n\xC3\xA9" "abcdefg\xF0\x9F\x98\x80hijklmn\n"
                   "opqrstuvw\n",
                   5, false},
        DecodeCase{"Utf16LongLinesBigEndianWithNul",
                   be("abc\n") + std::string("\0\0", 2) + be("defghijk\nlmnopqrstuvwxyz\n0123456\r\n789") +
                       "\xFE\xFF" + be("abcdefgh"),
                   std::string("abc\n\0defghijk\nlmnopqrstuvwxyz\n0123456\n789abcdefgh", 49), 5, false},
        DecodeCase{"Utf16LongCrOnly", "\xFF\xFE" + le("abcdefghijk\rlmnopqrstuvw\rxyz0123456789\r"),
                   "abcdefghijk\nlmnopqrstuvw\nxyz0123456789\n", 3, false},
        DecodeCase{"Utf16LongUnpairedLow", "\xFF\xFE" + le("abcdefgh") + std::string("\x00\xDC", 2) + le("ijklmnop"),
                   "abcdefgh\xEF\xBF\xBDijklmnop", 0, true},
        DecodeCase{"Utf8MarksAnywhere", "\xEF\xBB\xBF" "a\xEF\xBB\xBF" "b\n\xEF\xBB\xBF", "ab\n", 1, false},
        DecodeCase{"Utf8MarkAfterTheLastCr", "a\r\xEF\xBB\xBF", "a\n", 1, false},
        DecodeCase{"LoneCrEndsTheLastLine", "a\r\nb\r", "a\nb\n", 2, false},
        DecodeCase{"CrOnly", "a,b\rc\r", "a,b\nc\n", 2, false},
        DecodeCase{"CrOnlyNoLastEnd", "a\rb", "a\nb", 2, false},
        DecodeCase{"CrOnlyWithMark", "\xEF\xBB\xBF" "a\r\rb", "a\n\nb", 3, false}),
    CaseName());

// UTF-16 files drawn from the characters the two paths decide on, in
// random chunks: the step takes the same text, line count and last line
// as the plain rule.
TEST(DecodedLineEnds, StepsAgreeWithThePlainRule)
{
    const unsigned units[] = {'a', '7', ',', '\r', '\n', 0, 0x7F, 0x80, 0xE9, 0x20AC, 0xFEFF, 0xD83D, 0xDE00};
    std::mt19937 random(20260101);
    for (int file = 0; file < 300; file++) {
        bool big_endian = file % 2 == 1;
        std::string in = big_endian ? "\xFE\xFF" : "\xFF\xFE";
        size_t count = random() % 200;
        for (size_t k = 0; k < count; k++) {
            // Mostly ASCII letters, so that whole steps occur.
            unsigned unit = random() % 4 != 0 ? 'a' + random() % 26 : units[random() % (sizeof units / sizeof *units)];
            char high = (char)(unit >> 8), low = (char)(unit & 0xFF);
            in += big_endian ? std::string{high, low} : std::string{low, high};
        }
        if (random() % 8 == 0)
            in += 'x';  // a last odd byte
        size_t chunk = 1 + random() % LARGEST_CHUNK;
        SCOPED_TRACE("file " + std::to_string(file) + ", chunks of " + std::to_string(chunk));
        LineEndScan words = scanned(PATHS[0], in, chunk), plain = scanned(PATHS[1], in, chunk);
        EXPECT_EQ(malformed_utf16(words), malformed_utf16(plain));
        EXPECT_EQ(scanned_lines(words), scanned_lines(plain));
        EXPECT_EQ(cr_line_ends(words), cr_line_ends(plain));
        EXPECT_EQ(words.last, plain.last);
        EXPECT_EQ(converted_from_scan(PATHS[0], in, words, chunk), converted_from_scan(PATHS[1], in, plain, chunk));
    }
}

}  // namespace
