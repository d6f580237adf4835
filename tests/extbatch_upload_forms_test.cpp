// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The forms uploads take when a spreadsheet saves them, end to end: quoted
// values, other separators, UTF-16, CR-only line ends and a header row.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "extbatch_sandbox.h"
#include "named_cases.h"

namespace {

using namespace extbatch_test;

// One upload and what its import gives.
struct UploadCase : NamedCase {
    // The users file is not seeded, so the sections found after the run all come from these bytes.
    std::string upload;
    // UploadForm appends SUCCESS itself, so this holds just the messages about refused lines, and
    // "" when there are none.
    std::string log;                   // the whole run log
    std::vector<std::string> numbers;  // sections appended, in order
    // Must be spelled as the section has it, up to " = ": the blank at the end of "pickupgroup "
    // is part of the key, because values_of searches for the key followed by " = ".
    std::string key = "";              // a setting to look at in them, or empty
    std::vector<std::string> values = {};  // its values
};

using UploadForm = sandbox::TestWithParam<UploadCase>;

// A refused line does not fail the run: the exit status stays 0 and SUCCESS still ends the log,
// even when no line was imported. In that case section_names finds nothing, whether the users file
// is empty or "<absent>".
TEST_P(UploadForm, IsImportedAsItsCellsSay)
{
    const UploadCase &c = GetParam();
    auto result = run_with_template({"up.csv"}, {import_file("up.csv", c.upload)});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(run_log(result), c.log + SUCCESS);
    std::string after = users(result);
    EXPECT_EQ(section_names(after), c.numbers);
    if (!c.key.empty()) {
        EXPECT_EQ(values_of(after, c.key), c.values);
    }
}

// Writes a value as a quoted CSV field, doubling the quotes inside it: Ann "Nan" becomes "Ann
// ""Nan""".
std::string quoted(const std::string &value)
{
    std::string out = "\"";
    for (char ch : value)
        out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

// A quote opens a quoted value just at the start of a field; in the middle of one it is plain
// text. After the closing quote the comma or the line's end must follow, so even a blank there
// refuses the line. In CellWithALineBreak the first line lacks its closing quote, the rest of the
// cell becomes a line of too few fields, and the line for 802 is still imported.
// QuotesCountTowardsTheLength builds a line of 255 bytes plus its newline, two of them the quotes,
// and that is already too long.
INSTANTIATE_TEST_SUITE_P(
    Quotes, UploadForm,
    testing::Values(
        UploadCase{"DoubledQuotes", upload_line("801", {{9, quoted("Ann \"Nan\" Lee")}}), "", {"801"}, "fullname",
                   {"Ann \"Nan\" Lee"}},
        UploadCase{"CommaInside", upload_line("801", {{9, quoted("Smith, John")}}), "", {"801"}, "fullname",
                   {"Smith, John"}},
        UploadCase{"EveryFieldQuoted",
                   [] {
                       std::string text = quoted("801");
                       // The number and these 32 fields make the 33 of a record. The "2;3" in the
                       // last one must arrive as "2,3": a semicolon in a group list stands for the
                       // comma.
                       for (int i = 1; i < 33; i++)
                           text += "," + quoted(i == 9 ? "Front, Desk" : i == 32 ? "2;3" : "");
                       return text + "\r\n";
                   }(),
                   "", {"801"}, "pickupgroup ", {"2,3"}},
        UploadCase{"QuotedLastFieldAtEndOfFile", upload_line("801", {{32, quoted("7")}}, ""), "", {"801"},
                   "pickupgroup ", {"7"}},
        UploadCase{"EmptyQuotedValue", upload_line("801", {{9, "\"\""}}), "", {"801"}, "fullname", {""}},
        UploadCase{"QuoteInsideAnUnquotedValue", upload_line("801", {{9, "Ann \"Nan\" Lee"}}), "", {"801"},
                   "fullname", {"Ann \"Nan\" Lee"}},
        UploadCase{"TextAfterTheClosingQuote", upload_line("801", {{9, "\"Smith\" John"}}) + upload_line("802"),
                   line_message(1, MISPLACED_QUOTE), {"802"}},
        UploadCase{"BlankBeforeTheComma", upload_line("801", {{9, "\"Smith\" "}}), line_message(1, MISPLACED_QUOTE), {}},
        UploadCase{"UnclosedQuote", upload_line("801", {{9, "\"Smith"}}), line_message(1, MISPLACED_QUOTE), {}},
        // A cell holding a line break: the quote is never closed on its line.
        UploadCase{"CellWithALineBreak", upload_line("801", {{9, "\"Front\nDesk\""}}) + upload_line("802"),
                   line_message(1, MISPLACED_QUOTE) + line_message(2, NOT_33_FIELDS), {"802"}},
        // The values are judged without their quotes, the length as uploaded.
        UploadCase{"QuotedNumberIsDigits", upload_line(quoted("801")), "", {"801"}},
        UploadCase{"QuotedNumberWithALetter", upload_line(quoted("80a")),
                   line_message(1, number_not_digit("80a")), {}},
        UploadCase{"SemicolonInAQuotedSecret", upload_line("801", {{10, quoted("a;b")}}),
                   line_message(1, SEMICOLON), {}},
        UploadCase{"QuotesCountTowardsTheLength",
                   upload_line("801", {{9, quoted(std::string(255 - upload_line("801", {{9, ""}}).size() - 1, 'n'))}}),
                   line_message(1, LINE_TOO_LONG), {}}),
    CaseName());

// A line of 33 values separated by `separator`.
std::string separated(char separator, const std::string &number, std::map<int, std::string> set = {})
{
    // The number and 32 more values, so 32 separators. Values are put in as given; a case that
    // wants quotes around one writes them itself.
    std::string text = number;
    for (int i = 1; i < 33; i++)
        text += std::string(1, separator) + (set.count(i) != 0 ? set[i] : "");
    return text + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Separators, UploadForm,
    testing::Values(
        UploadCase{"Semicolons", separated(';', "801") + upload_line("802"), line_message(1, SEPARATED), {"802"}},
        UploadCase{"Tabs", separated('\t', "801"), line_message(1, SEPARATED), {}},
        UploadCase{"SemicolonsWithCommasInValues", separated(';', "801", {{9, "Smith, John"}}),
                   line_message(1, SEPARATED), {}},
        UploadCase{"SemicolonInsideQuotesIsNoSeparator",
                   separated(';', "801", {{28, "\"ulaw;alaw\""}}) + separated(';', "802", {{28, "\"ulaw;alaw"}}),
                   line_message(1, SEPARATED) + line_message(2, NOT_33_FIELDS), {}},
        UploadCase{"ThirtyThreeSemicolons", "801" + std::string(33, ';') + "\n", line_message(1, NOT_33_FIELDS), {}},
        UploadCase{"ThirtyOneTabs", "801" + std::string(31, '\t') + "\n", line_message(1, NOT_33_FIELDS), {}},
        UploadCase{"TextWithoutComma", "hello\n", line_message(1, NOT_33_FIELDS), {}},
        UploadCase{"QuotedTextWithoutComma", "\"a, b\"\n", line_message(1, NOT_33_FIELDS), {}},
        UploadCase{"BlankLinesStaySilent", "\n \t \n" + upload_line("801") + "\r\n", "", {"801"}}),
    CaseName());

// A first line without a comma that names `number` split at ';' or tabs
// stops the run: nothing is imported and the upload stays as uploaded.
using SeparatedHeader = sandbox::TestWithParam<std::string>;

// Unlike a separated data line, which is refused alone while the run goes on, a separated header
// ends the run with status 255 and one message for the whole file, before a users file is created.
TEST_P(SeparatedHeader, StopsTheRun)
{
    const std::string &upload = GetParam();
    auto result = run_with_template({"up.csv"}, {import_file("up.csv", upload)});
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(run_log(result), separated_file("up.csv"));
    EXPECT_EQ(users(result), "<absent>");
    EXPECT_EQ(file_of(result, "/tmp/up.csv"), upload);
}

// The header needs far fewer than 33 columns: two are enough. The name is matched without regard
// to letter case, surrounding blanks or quotes. In the fourth input the semicolon stands inside
// quotes, so the line splits at the tab.
INSTANTIATE_TEST_SUITE_P(
    FirstLines, SeparatedHeader,
    testing::Values("number;fullname;secret\n801;Front Desk;pw\n", "number\tfullname\r\n801\tFront Desk\r\n",
                    "\"Number\";\"fullname\"\n\"801\";\"A\"\n", " number \t\"a;b\"\n801\tx\n",
                    separated(';', "number") + separated(';', "801")));

// The columns in record order, and reversed.
std::vector<int> in_order()
{
    // An order maps a position in the upload's line to the record's column: order[i] is the column
    // that stands at position i. header and row both read it this way.
    std::vector<int> order;
    for (int i = 0; i < 33; i++)
        order.push_back(i);
    return order;
}

std::vector<int> reversed()
{
    std::vector<int> order = in_order();
    std::reverse(order.begin(), order.end());
    return order;
}

std::vector<int> shuffled()
{
    // The header and the rows below it come from separate calls, so both calls must give the same
    // order. The fixed seed ensures that; a random one would put values under the wrong names.
    std::vector<int> order = in_order();
    std::shuffle(order.begin(), order.end(), std::mt19937(23));
    return order;
}

// Builds a header row, passing each name through style together with its position in the row, not
// its column number. Each result is appended before the next call, so a style may return a
// reference to a string that it reuses.
std::string header(const std::vector<int> &order, const std::string &(*style)(const std::string &, int))
{
    std::string text;
    for (size_t i = 0; i < order.size(); i++)
        text += (i == 0 ? "" : ",") + style(HEADER_NAMES[order[i]], (int)i);
    return text + "\n";
}

const std::string &as_is(const std::string &name, int)
{
    // The style signature returns a reference, so the string has to outlive the call. The next
    // call overwrites it.
    static std::string kept;
    return kept = name;
}

// Varies the names by position: even positions are in capitals, and positions divisible by 3 are
// quoted with the blanks inside the quotes, the others having blanks around the bare name. So
// "secret" at position 0 becomes a quoted " SECRET" with a tab after it, and at position 1 it
// stays in small letters between blanks.
const std::string &blanks_case_quotes(const std::string &name, int i)
{
    static std::string out;
    std::string changed = name;
    // The cast keeps toupper defined for a char with a negative value.
    for (char &ch : changed)
        ch = i % 2 == 0 ? (char)toupper((unsigned char)ch) : ch;
    out = i % 3 == 0 ? quoted(" " + changed + "\t") : "  " + changed + " \t";
    return out;
}

// extension_line(number)'s values, standing in `order`.
std::string row(const std::vector<int> &order, const std::string &number)
{
    // The values are keyed by record column, then written by position, so one extension gives the
    // same set of values in any order. Columns without a value become empty fields, which keeps
    // the count at 33.
    std::map<int, std::string> set = extension_columns(number);
    set[0] = number;
    set[9] = "Name " + number;
    std::string text;
    for (size_t i = 0; i < order.size(); i++)
        text += (i == 0 ? "" : ",") + (set.count(order[i]) != 0 ? set[order[i]] : "");
    return text + "\n";
}

struct HeaderCase : NamedCase {
    std::string header;
    // Must be the order the header was built with, since the test writes its data lines from this
    // field and not from the header text.
    std::vector<int> order;  // of the lines below it
};

using UploadHeaderRow = sandbox::TestWithParam<HeaderCase>;

TEST_P(UploadHeaderRow, IsSkippedAndSetsTheColumnOrder)
{
    const HeaderCase &c = GetParam();
    auto result = run_with_template({"up.csv"},
                                    {import_file("up.csv", c.header + row(c.order, "801") + row(c.order, "802"))});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(run_log(result), SUCCESS);
    EXPECT_EQ(result.out.rfind(line_message(1, HEADER_ROW), 0), 0u)
        << result.out;
    EXPECT_EQ(users(result), imported_section("801") + imported_section("802"));
}

INSTANTIATE_TEST_SUITE_P(
    Headers, UploadHeaderRow,
    testing::Values(HeaderCase{"InOrder", header(in_order(), as_is), in_order()},
                    HeaderCase{"Reversed", header(reversed(), as_is), reversed()},
                    HeaderCase{"Shuffled", header(shuffled(), as_is), shuffled()},
                    HeaderCase{"BlanksLetterCaseAndQuotes", header(reversed(), blanks_case_quotes), reversed()},
                    // The longest header row, with two columns swapped that
                    // a data line would fill the other way round.
                    HeaderCase{"LongestWithFullnameAndSecretSwapped",
                               [] {
                                   std::vector<int> order = in_order();
                                   std::swap(order[9], order[10]);
                                   // With columns 9 and 10 exchanged, a header that was skipped
                                   // but not used for the order would put the secret into fullname
                                   // and the name into secret.
                                   std::string text = header(order, as_is);
                                   // Pads the row with blanks to 1024 bytes including its newline;
                                   // inserting at size() - 1 puts them before the newline. The
                                   // unpadded row must be shorter than that, or the unsigned
                                   // subtraction would wrap round.
                                   return text.insert(text.size() - 1, 1024 - text.size(), ' ');
                               }(),
                               [] {
                                   std::vector<int> order = in_order();
                                   std::swap(order[9], order[10]);
                                   return order;
                               }()},
                    HeaderCase{"CrLf", header(in_order(), as_is).replace(
                                           header(in_order(), as_is).size() - 1, 1, "\r\n"),
                               in_order()}),
    CaseName());

// Anything short of the 33 names, each once, on the first line is an
// extension line as before (these are too long for one).
INSTANTIATE_TEST_SUITE_P(
    NoHeaders, UploadForm,
    testing::Values(
        // Nor does a line of names without `number` change the column order.
        UploadCase{"NameTwice", [] {
                       // Without its first name the row is no header and is refused as an
                       // extension line. The "yes" at column 1 of the next line must still arrive
                       // in "transfer", which shows that the record order stayed in force.
                       std::string text = header(in_order(), as_is);
                       return text.replace(text.find("number"), 6, "mailbox") + upload_line("801", {{1, "yes"}});
                   }(),
                   line_message(1, LINE_TOO_LONG), {"801"}, "transfer", {"yes"}},
        UploadCase{"OnTheSecondLine", upload_line("801") + header(in_order(), as_is), line_message(2, LINE_TOO_LONG), {"801"}},
        UploadCase{"OverTheHeaderLimit",
                   header(in_order(), [](const std::string &name, int) -> const std::string & {
                       // Thirty blanks for each of 33 names are 990 bytes, and the commas and the
                       // newline add 33 more, so the names themselves push the row past the 1024
                       // bytes that the longest accepted header has.
                       static std::string padded;
                       return padded = name + std::string(30, ' ');
                   }),
                   line_message(1, LINE_TOO_LONG), {}},
        // The full format keeps an empty secret, with its header row or without.
        UploadCase{"EmptySecretKept", upload_line("801", {{10, ""}}), "", {"801"}, "secret", {""}},
        UploadCase{"EmptySecretKeptUnderTheHeaderRow", header(in_order(), as_is) + upload_line("801", {{10, ""}}), "",
                   {"801"}, "secret", {""}},
        UploadCase{"CommentedNames", "# " + header(in_order(), as_is) + upload_line("801"), "", {"801"}}),
    CaseName());

// Turns each byte into one 16-bit unit whose high byte is zero, which is right for ASCII text;
// other characters are added with unit. The mark belongs at the start of a file, so later pieces
// of one upload pass false.
std::string utf16(const std::string &utf8_ascii_or_units, bool big_endian, bool mark = true)
{
    std::string out = mark ? (big_endian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char c : utf8_ascii_or_units)
        out += big_endian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    return out;
}

// Two units in the file's order.
std::string unit(unsigned value, bool big_endian)
{
    // Gives the two bytes of one 16-bit unit: 0xD83D becomes D8 3D in big-endian order and 3D D8
    // in little-endian order. A character outside the basic plane takes two calls, one for each
    // surrogate.
    char high = (char)(value >> 8), low = (char)(value & 0xFF);
    return big_endian ? std::string{high, low} : std::string{low, high};
}

struct EncodingCase : NamedCase {
    std::string upload;
    int exit_status;
    // The complete log, SUCCESS included, unlike the field of the same name in UploadCase.
    std::string log;
    // Equal to upload in the refused cases: a file that is not valid UTF-16 must not be left half
    // converted.
    std::string converted;  // the upload after the run
    std::vector<std::string> fullnames;
};

using UploadEncoding = sandbox::TestWithParam<EncodingCase>;

// A nonzero status also means that no users file was made, so the encoding is judged before a
// section is written. On "<absent>" values_of finds nothing, which matches the empty fullnames of
// those cases.
TEST_P(UploadEncoding, IsConvertedOrLeftAsUploaded)
{
    const EncodingCase &c = GetParam();
    auto result = run_with_template({"up.csv"}, {import_file("up.csv", c.upload)});
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(run_log(result), c.log);
    EXPECT_EQ(file_of(result, "/tmp/up.csv"), c.converted);
    EXPECT_EQ(values_of(users(result), "fullname"), c.fullnames);
    if (c.exit_status != 0) {
        EXPECT_EQ(users(result), "<absent>");
    }
}


// "Zoë" with a smiley (U+1F600, a surrogate pair), in both byte orders.
std::string wide_name(bool big_endian)
{
    // Nine commas put the name in column 9 and 23 follow it, which makes 32 commas and 33 fields.
    // The tail is encoded without a mark because it continues the same file.
    return utf16("801,,,,,,,,,Zo", big_endian, true) + unit(0x00EB, big_endian) + unit(0xD83D, big_endian) +
           unit(0xDE00, big_endian) + utf16(std::string(23, ',') + "\r\n", big_endian, false);
}
// The line ends in LF although wide_name ends its line in CR LF: conversion normalises line ends
// as well as the encoding.
const std::string WIDE_NAME_UTF8 = "801,,,,,,,,,Zo\xC3\xAB\xF0\x9F\x98\x80" + std::string(23, ',') + "\n";

// A UTF-16 file is refused whole for a half unit at its end or a surrogate without its partner;
// the nine bytes of Utf16BigEndianOddLength are the mark, "801" and half a unit. The CR cases pin
// the line ends: without an LF in the file each CR becomes one, and a CR as the very last byte
// does so even beside LFs. In CrBesideAnLf the CR stays, so both records form a single line, which
// is refused, and nothing is imported.
INSTANTIATE_TEST_SUITE_P(
    Encodings, UploadEncoding,
    testing::Values(
        EncodingCase{"Utf16LittleEndian", wide_name(false), 0, SUCCESS, WIDE_NAME_UTF8,
                     {"Zo\xC3\xAB\xF0\x9F\x98\x80"}},
        EncodingCase{"Utf16BigEndian", wide_name(true), 0, SUCCESS, WIDE_NAME_UTF8, {"Zo\xC3\xAB\xF0\x9F\x98\x80"}},
        EncodingCase{"Utf16OnlyTheMark", "\xFF\xFE", 0, SUCCESS, "", {}},
        EncodingCase{"Utf16OddLength", utf16(upload_line("801"), false) + "x", 255, not_utf16("up.csv"),
                     utf16(upload_line("801"), false) + "x", {}},
        EncodingCase{"Utf16BigEndianOddLength", utf16(upload_line("801"), true).substr(0, 9), 255, not_utf16("up.csv"),
                     utf16(upload_line("801"), true).substr(0, 9), {}},
        EncodingCase{"Utf16UnpairedHighSurrogate", utf16("801,", false) + unit(0xD83D, false) + utf16("x\n", false, false),
                     255, not_utf16("up.csv"), utf16("801,", false) + unit(0xD83D, false) + utf16("x\n", false, false), {}},
        EncodingCase{"Utf16UnpairedLowSurrogate", utf16("801,", true) + unit(0xDE00, true), 255, not_utf16("up.csv"),
                     utf16("801,", true) + unit(0xDE00, true), {}},
        EncodingCase{"Utf16EndsInAHighSurrogate", utf16("801,", false) + unit(0xD83D, false), 255, not_utf16("up.csv"),
                     utf16("801,", false) + unit(0xD83D, false), {}},
        // Without a mark, by a first character below 128 beside a NUL.
        EncodingCase{"Utf16LittleEndianWithoutMark", utf16(upload_line("801", {}, "\r\n"), false, false), 0, SUCCESS,
                     upload_line("801"), {"Name 801"}},
        EncodingCase{"Utf16BigEndianWithoutMark", utf16(upload_line("801") + upload_line("802"), true, false), 0, SUCCESS,
                     upload_line("801") + upload_line("802"), {"Name 801", "Name 802"}},
        EncodingCase{"Utf16WithoutMarkOddLength", utf16(upload_line("801"), true, false) + "x", 255, not_utf16("up.csv"),
                     utf16(upload_line("801"), true, false) + "x", {}},
        EncodingCase{"Utf16WithoutMarkUnpairedSurrogate", utf16("801,", false, false) + unit(0xDE00, false), 255,
                     not_utf16("up.csv"), utf16("801,", false, false) + unit(0xDE00, false), {}},
        // A UTF-8 file with its mark turned into UTF-16: a mark after the mark.
        EncodingCase{"Utf16MarkAfterTheMark", utf16("", false) + unit(0xFEFF, false) + utf16(upload_line("801"), false, false),
                     0, SUCCESS, upload_line("801"), {"Name 801"}},
        // A CR LF upload that lost its last LF.
        EncodingCase{"FinalLoneCr", upload_line("801", {}, "\r\n") + upload_line("802", {}, "\r"), 0, SUCCESS,
                     upload_line("801") + upload_line("802"), {"Name 801", "Name 802"}},
        EncodingCase{"FinalLoneCrAfterLf", upload_line("801") + upload_line("802", {}, "\r"), 0, SUCCESS,
                     upload_line("801") + upload_line("802"), {"Name 801", "Name 802"}},
        EncodingCase{"CrOnly", upload_line("801", {}, "\r") + upload_line("802", {}, "\r"), 0, SUCCESS, upload_line("801") + upload_line("802"),
                     {"Name 801", "Name 802"}},
        EncodingCase{"CrOnlyWithMarkAndNoLastLineEnd", "\xEF\xBB\xBF" + upload_line("801", {}, "\r") + upload_line("802", {}, ""),
                     0, SUCCESS, upload_line("801") + upload_line("802", {}, ""), {"Name 801", "Name 802"}},
        EncodingCase{"Utf16CrOnly", utf16(upload_line("801", {}, "\r") + upload_line("802", {}, "\r"), true), 0, SUCCESS,
                     upload_line("801") + upload_line("802"), {"Name 801", "Name 802"}},
        // With any LF in the file a lone CR stays, and is a control byte.
        EncodingCase{"CrBesideAnLf", upload_line("801", {}, "\r") + upload_line("802"), 0, line_message(1, CONTROL_CHARACTER) + SUCCESS,
                     upload_line("801", {}, "\r") + upload_line("802"), {}},
        // Windows-1252 letters are bytes like any other.
        EncodingCase{"Windows1252", upload_line("801", {{9, "Zo\xEB M\xFCller"}}), 0, SUCCESS,
                     upload_line("801", {{9, "Zo\xEB M\xFCller"}}), {"Zo\xEB M\xFCller"}}),
    CaseName());

// A byte-order mark is dropped wherever it stands, in UTF-16 and in UTF-8:
// put at every place of the secret and the email, and at the line's ends,
// it changes nothing in the section.
using ByteOrderMarks = sandbox::Test;

TEST_F(ByteOrderMarks, AreDroppedWhereverTheyStand)
{
    const std::string line = upload_line("801", {{10, "Sec-7057-yy"}, {13, "p7018@example.com"}}, "\r\n");
    // The same line without an added mark is the reference. The assertion makes sure that it was
    // imported, since two failed imports would also compare equal.
    const auto plain = run_with_template({"up.csv"}, {import_file("up.csv", line)});
    ASSERT_EQ(values_of(users(plain), "secret"), std::vector<std::string>{"Sec-7057-yy"});
    // Before the first byte, before the CR LF and after it. The loop below adds the places in both
    // values, their two ends included: 12 for the secret and 18 for the email, so 33 in total.
    std::vector<size_t> places = {0, line.size() - 2, line.size()};
    for (const std::string value : {"Sec-7057-yy", "p7018@example.com"})
        for (size_t at = 0; at <= value.size(); at++)
            places.push_back(line.find(value) + at);
    struct Form {
        const char *name;
        // A plain function pointer, which the lambdas below convert to because they capture
        // nothing. It gives the upload's bytes with a mark before position at of the line.
        std::string (*encode)(const std::string &line, size_t at);
    };
    const Form forms[] = {
        {"UTF-8", [](const std::string &text, size_t at) { return std::string(text).insert(at, "\xEF\xBB\xBF"); }},
        {"UTF-16LE", [](const std::string &text, size_t at) {
             // The text is cut at the place and encoded in two pieces with the unit 0xFEFF between
             // them. With at 0 the file begins with two marks, and both must go.
             return utf16(text.substr(0, at), false) + unit(0xFEFF, false) + utf16(text.substr(at), false, false);
         }},
        {"UTF-16BE without a first mark", [](const std::string &text, size_t at) {
             return utf16(text.substr(0, at), true, false) + unit(0xFEFF, true) + utf16(text.substr(at), true, false);
         }},
    };
    for (const Form &form : forms) {
        for (size_t at : places) {
            if (at == 0 && std::string(form.name).find("without") != std::string::npos)
                continue;  // a mark first is the mark
            SCOPED_TRACE(std::string(form.name) + ", mark at " + std::to_string(at));
            auto result = run_with_template({"up.csv"}, {import_file("up.csv", form.encode(line, at))});
            EXPECT_EQ(run_log(result), SUCCESS);
            EXPECT_EQ(users(result), users(plain));
        }
    }
}

// The capacity rule counts the lines as converted, before anything is
// written, and a refused file stays as uploaded.
struct CapacityCase : NamedCase {
    std::string upload;
    // Also chooses the branch of the test: SUCCESS expects one more section, anything else expects
    // a refusal that changes neither file.
    std::string log;
};

using ConvertedCapacity = sandbox::TestWithParam<CapacityCase>;

// With 499 numbered sections in place there is room for one more before the limit of 500.
TEST_P(ConvertedCapacity, CountsTheConvertedLines)
{
    const CapacityCase &c = GetParam();
    std::string before = numbered_sections(499);
    auto result = run_with_template({"up.csv"}, {users_file(before), import_file("up.csv", c.upload)});
    EXPECT_EQ(run_log(result), c.log);
    if (c.log == SUCCESS) {
        EXPECT_EQ(result.exit_status, 0);
        // The seeded file has one section besides its 499 numbered ones, and the upload adds one.
        EXPECT_EQ(section_names(users(result)).size(), 1u + 499 + 1);
    } else {
        EXPECT_EQ(result.exit_status, 255);
        EXPECT_EQ(users(result), before);
        EXPECT_EQ(file_of(result, "/tmp/up.csv"), c.upload);
    }
}

// With one place left, two lines pass and three are refused, and comment and header lines count
// like extension lines. CrOnlyThree has no LF, so counting LFs in the uploaded bytes would find no
// line end and let it through; the refusal shows that the CRs were counted as the line ends they
// become.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConvertedCapacity,
    testing::Values(CapacityCase{"CrOnlyTwo", "# names\r" + upload_line("801", {}, "\r"), SUCCESS},
                    CapacityCase{"CrOnlyThree", "# names\r" + upload_line("801", {}, "\r") + upload_line("802", {}, "\r"),
                                 more_than(1)},
                    CapacityCase{"Utf16Two", utf16("# names\r\n" + upload_line("801", {}, "\r\n"), false), SUCCESS},
                    CapacityCase{"Utf16Three", utf16("#\n" + upload_line("801") + upload_line("802"), true), more_than(1)},
                    CapacityCase{"HeaderCounts", header(in_order(), as_is) + upload_line("801"), SUCCESS},
                    CapacityCase{"HeaderAndTwo", header(in_order(), as_is) + upload_line("801") + upload_line("802"),
                                 more_than(1)}),
    CaseName());

}  // namespace
