// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

#include "extbatch.h"
#include "header_row.h"
#include "import_file.h"
#include "import_line.h"
#include "import_line_plain.h"
#include "inventory.h"
#include "number_set.h"
#include "extbatch_builders.h"
#include "extbatch_contract.h"
#include "record_helpers.h"
#include "named_cases.h"

namespace {

// The messages, as the contract spells them; extbatch.h has names of its
// own in the global namespace, so only these are brought in.
using extbatch_test::already_existed;
using extbatch_test::CONTROL_CHARACTER;
using extbatch_test::HEADER_NAMES;
using extbatch_test::line_message;
using extbatch_test::LINE_TOO_LONG;
using extbatch_test::LINE_BREAK_IN_CELL;
using extbatch_test::MISPLACED_QUOTE;
using extbatch_test::NOT_33_FIELDS;
using extbatch_test::number_not_digit;
using extbatch_test::NUMBER_EMPTY;
using extbatch_test::PASSWORD_BLANK;
using extbatch_test::SEMICOLON;
using extbatch_test::SEPARATED;

// `n` must not be negative: the cast to `size_t` would turn it into a huge count and the string
// constructor would throw.
std::string commas(int n)
{
    return std::string((size_t)n, ',');
}

// A line of 33 fields: the number, then 31 values f1..f31, then `last`.
std::string valued_line(const std::string &number, const std::string &last = "pg\n")
{
    // With an 8001 number the text before `last` is 120 bytes: 4 for the number, 9 cells of 3
    // bytes (",f1" to ",f9"), 22 of 4 bytes (",f10" to ",f31") and the comma before the last
    // field. The length cases further down count from this sum, so a change to these values moves
    // their padding, which is computed, but not the fixed lengths such as 200 or 300.
    std::map<int, std::string> values;
    for (int i = 1; i < 32; i++)
        values[i] = "f" + std::to_string(i);
    return extbatch_test::upload_line(number, values, last);
}

// A line of every cell quoted whose text without the quotes, line end
// included, is `unquoted` bytes long.
std::string quoted_line(size_t unquoted)
{
    // For `unquoted` 255: the 32 quoted cells take 183 bytes, of which 64 are quotes, so `bare` is
    // 119. The last cell then gets 255 - 119 - 2 = 134 bytes of 'p', and 119 + 1 + 134 + 1 is 255
    // again. A value below 121 would make the count wrap round, as it is unsigned.
    std::string text = "\"8001\"";
    for (int i = 1; i < 32; i++)
        text += ",\"f" + std::to_string(i) + "\"";
    // Two quotes for each of the 32 cells written so far. The last cell is added afterwards, and
    // its own two quotes are never counted.
    size_t bare = text.size() - 2 * 32;
    return text + ",\"" + std::string(unquoted - bare - 2, 'p') + "\"\n";  // its comma and LF the 2
}


// One line and what the splitter must leave behind for it. Only the first and last fields are
// listed, because they show both ends of the pass: the first is written even where the line is
// refused later, and the last shows whether the pass got that far.
struct SplitCase : NamedCase {
    std::string line;
    // The index of the last field reached, which is the number of commas outside quotes. It stops
    // at 34, so 34 commas and 60 commas give the same index; a bad quote gives
    // `SPLIT_MISPLACED_QUOTE` instead.
    int index;
    // The raw text from the last field to the end of the line, with its quotes and line end still
    // on, unlike `field32`.
    std::string trace;  // "-" for none
    std::string field0;
    std::string field32;
};

// Splits a line both ways, word at a time and plainly, from the same
// record, and expects the same: the index, the trace and every field's
// text. The word-at-a-time result is left in `record`.
int split_both(const std::string &line, ExtensionRecord &record, Span *trace)
{
    // The copy has to be taken before the first split, which writes into `record`. Both readings
    // then start with the same old contents, so a field that only one of them leaves untouched
    // shows up as a difference.
    auto plain = std::make_unique<ExtensionRecord>(record);
    int index = split_import_line(line.data(), line.size(), record, trace);
    Span plain_trace;
    EXPECT_EQ(plain_split_import_line(line.data(), line.size(), *plain, &plain_trace), index) << "plain reading";
    // Pointers are compared, not text. Both readings are given the same `line.data()`, so equal
    // traces must start at the same byte, and a reading without a trace must give null in both.
    EXPECT_EQ(plain_trace.data, trace->data) << "plain reading's trace";
    EXPECT_EQ(plain_trace.length, trace->length) << "plain reading's trace";
    // Every field is compared, including those after the index where the split stopped; there both
    // records must still hold what they held before.
    for (int i = 0; i < FIELD_COUNT; i++)
        EXPECT_STREQ(plain->field[i], record.field[i]) << "plain reading's field " << i;
    return index;
}

// The parameterised cases run under the suite name `Lines/SplitImportLine`, so the plain `TEST` of
// the same name further down forms a suite of its own and does not clash with this fixture.
class SplitImportLine : public testing::TestWithParam<SplitCase> {};

// Runs each case through both readings, then checks the result that they agree on against the
// table. Agreement alone would not do, since both could be wrong in the same way.
TEST_P(SplitImportLine, StopsAtTheDocumentedIndex)
{
    const SplitCase &c = GetParam();
    // "stale" marks the last field as not yet written. Where a line ends before column 32 the mark
    // must survive, and where the column is reached, even if empty, it must be gone.
    auto record = make_record({{field::PICKUPGROUP, "stale"}});
    Span trace;
    EXPECT_EQ(split_both(c.line, *record, &trace), c.index);
    // A case without a trace is told by a null pointer, not by an empty length. The branch also
    // keeps `std::string` from being built from that null pointer.
    if (c.trace == "-")
        EXPECT_EQ(trace.data, nullptr);
    else
        EXPECT_EQ(std::string(trace.data, trace.length), c.trace);
    EXPECT_EQ(record->field[field::CID_NUMBER], c.field0);
    EXPECT_EQ(record->field[field::PICKUPGROUP], c.field32);
}

// The cases with "1" and a run of commas walk past the right count: 31 commas leave "stale" in the
// last field, 33 leave it empty with the trace on the extra field, and 34 drop the trace. A
// trailing comma at the end of the file still counts as a field, though nothing follows it: the
// index is 32 and the field is empty, with no trace. In the unclosed case the doubled quote stands
// for one quote, so the cell is still open when the line runs out.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitImportLine,
    testing::Values(
        SplitCase{"ThirtyThreeFields", valued_line("801"), 32, "pg\n", "801", "pg\n"},
        SplitCase{"TrailingCommaThenLf", valued_line("801", "\n"), 32, "\n", "801", "\n"},
        SplitCase{"TrailingCommaAtEndOfFile", valued_line("801", ""), 32, "-", "801", ""},
        SplitCase{"ThirtyOneCommas", "1" + commas(31) + "x\n", 31, "x\n", "1", "stale"},
        SplitCase{"ThirtyThreeCommas", "1" + commas(33) + "x\n", 33, "x\n", "1", ""},
        SplitCase{"ThirtyFourCommas", "1" + commas(34) + "x\n", 34, "-", "1", ""},
        SplitCase{"ManyCommas", "1" + commas(60) + "\n", 34, "-", "1", ""},
        SplitCase{"NoComma", "hello\n", 0, "hello\n", "hello\n", "stale"},
        SplitCase{"EmptyLine", "\n", 0, "\n", "\n", "stale"},
        SplitCase{"LeadingComma", commas(32) + "pg\n", 32, "pg\n", "", "pg\n"},
        SplitCase{"OneComma", "1,2", 1, "2", "1", "stale"},
        SplitCase{"QuotedNumber", "\"8\"\"01\"" + commas(32) + "\n", 32, "\n", "8\"01", "\n"},
        SplitCase{"QuotedLineEndingInACommaAtEndOfFile", "\"1\"" + commas(32), 32, "-", "1", ""},
        SplitCase{"QuotedLastField", "1" + commas(32) + "\"p,g\"\r\n", 32, "\"p,g\"\r\n", "1", "p,g\r\n"},
        SplitCase{"CommaInsideQuotes", "\"a,b\",x\n", 1, "x\n", "a,b", "stale"},
        SplitCase{"QuoteInsideAField", "a\"b,x\n", 1, "x\n", "a\"b", "stale"},
        SplitCase{"TextAfterClosingQuote", "1,\"a\"b,x\n", SPLIT_MISPLACED_QUOTE, "-", "1", "stale"},
        SplitCase{"UnclosedQuote", "1,\"ab\"\"\n", SPLIT_MISPLACED_QUOTE, "-", "1", "stale"}),
    CaseName());

TEST(SplitImportLine, KeepsSpacesInFields)
{
    // Splitting keeps the blanks at a value's ends; taking them off belongs to
    // `check_import_line`, as the blank cases further down show.
    auto record = make_record({});
    Span trace;
    std::string line = valued_line("801");
    // The search takes in both commas, so that only the whole cell matches. The 4 bytes of ",f9,"
    // are replaced with the commas put back, which leaves the number of fields at 33.
    line.replace(line.find(",f9,"), 4, ", Front Desk ,");
    ASSERT_EQ(split_both(line, *record, &trace), 32);
    EXPECT_STREQ(record->field[field::FULLNAME], " Front Desk ");
    // The next column must still hold its own value, which shows that the longer name has not
    // moved the fields after it.
    EXPECT_STREQ(record->field[field::SECRET], "f10");
}

// A line, its verdict and the message the user would see. An empty message stands for a verdict
// that is passed over in silence, such as a comment line or a blank one, or for an accepted line.
struct VerdictCase : NamedCase {
    std::string line;
    ImportVerdict verdict;
    std::string message;  // for line 7
};

// Checks a line both ways, word at a time and plainly, from the same
// record, and expects the same: the verdict, the trace, the message and,
// once the line has its columns, every value of a column. The
// word-at-a-time result is left in `record`.
ImportVerdict check_both(const ImportLine &line, ExtensionRecord &record, const TakenNumbers &taken,
                         const ColumnOrder &columns)
{
    // Copied before either check runs, for the same reason as in `split_both`: the first check
    // writes into `record`.
    auto plain = std::make_unique<ExtensionRecord>(record);
    Span trace, plain_trace;
    ImportVerdict verdict = check_import_line(line, record, taken, &trace, &columns);
    EXPECT_EQ(plain_check_import_line(line, *plain, taken, &plain_trace, &columns), verdict) << "plain reading";
    EXPECT_EQ(plain_trace.data, trace.data) << "plain reading's trace";
    EXPECT_EQ(plain_trace.length, trace.length) << "plain reading's trace";
    char message[512], plain_message[512];
    // `import_line_message` returns the length of what it wrote, which serves as the string's
    // length here. The string is built only once both arguments are evaluated, so the buffer is
    // filled by then. The record is passed because some messages quote the number from it, such as
    // the one for "80a1".
    EXPECT_EQ(std::string(plain_message, import_line_message(verdict, 7, *plain, plain_message, sizeof plain_message,
                                                             columns.count)),
              std::string(message, import_line_message(verdict, 7, record, message, sizeof message, columns.count)))
        << "plain reading's message";
    // The verdicts given only after a line has been split into its columns. For the others, such
    // as `TOO_LONG` or `CONTROL`, the two readings may have stopped at different points, so their
    // values are not compared. A new verdict that is given after the split belongs in this list,
    // or its values go unchecked.
    const ImportVerdict split[] = {ImportVerdict::NOT_DIGIT,      ImportVerdict::EMPTY_NUMBER,
                                   ImportVerdict::DUPLICATE,      ImportVerdict::BLANK_PASSWORD,
                                   ImportVerdict::SEMICOLON,      ImportVerdict::ACCEPTED};
    if (std::find(std::begin(split), std::end(split), verdict) != std::end(split)) {
        // `columns.field` gives the record field that each column of the file fills, so the
        // comparison follows the file's own order. `value_text` is used because the values need
        // not lie in the record's own arrays.
        for (int column = 0; column < columns.count; column++)
            EXPECT_EQ(value_text(*plain, columns.field[column]), value_text(record, columns.field[column]))
                << "plain reading's column " << column;
    }
    return verdict;
}

// Checks a line as the import does, both ways, with 8002 in the users file
// and 8003 appended earlier from the same file; only the line's first 1024
// bytes are held, as the import holds them, until the next line is checked
// (the record's values may lie in it).
ImportVerdict check_line(const std::string &line, ExtensionRecord &record, const ColumnOrder &columns = RECORD_ORDER,
                         bool followed = false)
{
    // Static, because the values in `record` may point into this buffer after the function has
    // returned. The next call overwrites it, so a test must read its values before it checks
    // another line.
    static auto held = std::make_unique<ImportLine>();
    auto existing = std::make_unique<ExistingExtensions>();
    auto appended = std::make_unique<NumberSet>();
    // Both sets of numbers are emptied before use and built anew for each line, so no case can see
    // a number left by another one.
    existing->count = 0;
    clear_numbers(*appended);
    add_inventory_entry(*existing, "8002", 4);
    add_number(*appended, "8003");
    // The line is cut to what the buffer takes, while `full_length` keeps the real size, so that
    // the check can tell a line held in part from one held whole. One byte more is needed after
    // the text for the terminator.
    held->length = std::min(line.size(), HEADER_LINE_LENGTH);
    memcpy(held->text, line.data(), held->length);
    held->text[held->length] = '\0';
    held->full_length = line.size();
    // Tells the check whether another line comes after this one. It decides only what a cell still
    // open at the end means: a row to be continued, or a misplaced quote.
    held->followed = followed;
    TakenNumbers taken;
    // `taken` holds bare pointers to the two local sets, so it must not outlive this call.
    taken.existing = existing.get();
    taken.added = appended.get();
    return check_both(*held, record, taken, columns);
}

// Shares its name with the plain tests below without clashing, as this one runs as
// `Lines/CheckImportLine`.
class CheckImportLine : public testing::TestWithParam<VerdictCase> {};

// `check_line` must come first, since the message is built from the number it leaves in the
// record.
TEST_P(CheckImportLine, GivesVerdictAndMessage)
{
    const VerdictCase &c = GetParam();
    auto record = make_record({});
    EXPECT_EQ(check_line(c.line, *record), c.verdict);
    char message[512];
    EXPECT_EQ(std::string(message, import_line_message(c.verdict, 7, *record, message, sizeof message)),
              c.message);
}

// The longest accepted line is 255 bytes with its line end: 120 bytes, 134 of 'p' and the LF; one
// more 'p' is refused. Quotes that the splitter removes are not counted: 200 quotes inside a
// quoted cell count as 100, giving 120 + 100 + 1 = 221. A quote inside an unquoted value does
// count: 120 + 2 + 133 + 1 = 256. The list case has 12 + 10 + 10 = 32 semicolons and passes,
// because the line has its 32 commas too; 32 semicolons without those commas mean a wrong
// separator.
INSTANTIATE_TEST_SUITE_P(
    Lines, CheckImportLine,
    testing::Values(
        VerdictCase{"Accepted", valued_line("8001"), ImportVerdict::ACCEPTED, ""},
        VerdictCase{"AcceptedCrLf", valued_line("8001", "pg\r\n"), ImportVerdict::ACCEPTED, ""},
        VerdictCase{"Hash", "#" + valued_line("8001"), ImportVerdict::COMMENT, ""},
        VerdictCase{"Semicolon", ";x", ImportVerdict::COMMENT, ""},
        VerdictCase{"NoComma", "plain\n", ImportVerdict::FIELD_COUNT,
                    line_message(7, NOT_33_FIELDS)},
        VerdictCase{"BlankWithoutComma", " \t \r\n", ImportVerdict::NO_COMMA, ""},
        VerdictCase{"FieldCount", "1" + commas(31) + "\n", ImportVerdict::FIELD_COUNT,
                    line_message(7, NOT_33_FIELDS)},
        VerdictCase{"LetterInNumber", valued_line("80a1"), ImportVerdict::NOT_DIGIT,
                    line_message(7, number_not_digit("80a1"))},
        VerdictCase{"SpaceBeforeLetter", valued_line(" 8a"), ImportVerdict::NOT_DIGIT,
                    line_message(7, number_not_digit(" 8a"))},
        VerdictCase{"SpaceInNumber", valued_line("80 01"), ImportVerdict::NOT_DIGIT,
                    line_message(7, number_not_digit("80 01"))},
        VerdictCase{"TabAfterNumber", valued_line("8001\t"), ImportVerdict::NOT_DIGIT,
                    line_message(7, number_not_digit("8001\t"))},
        VerdictCase{"EmptyNumber", valued_line(""), ImportVerdict::EMPTY_NUMBER,
                    line_message(7, NUMBER_EMPTY)},
        VerdictCase{"InUsersFile", valued_line("8002"), ImportVerdict::DUPLICATE,
                    line_message(7, already_existed("8002"))},
        VerdictCase{"EarlierInFile", valued_line("8003"), ImportVerdict::DUPLICATE,
                    line_message(7, already_existed("8003"))},
        VerdictCase{"LeadingZeroIsAnotherNumber", valued_line("08002"), ImportVerdict::ACCEPTED, ""},
        VerdictCase{"Longest", valued_line("8001", std::string(255 - 1 - valued_line("8001", "").size(), 'p') + "\n"),
                    ImportVerdict::ACCEPTED, ""},
        VerdictCase{"TooLong", valued_line("8001", std::string(300, 'p') + "\n"), ImportVerdict::TOO_LONG,
                    line_message(7, LINE_TOO_LONG)},
        VerdictCase{"OneOverTheLongest",
                    valued_line("8001", std::string(255 - valued_line("8001", "").size(), 'p') + "\n"),
                    ImportVerdict::TOO_LONG, line_message(7, LINE_TOO_LONG)},
        // Quotes the splitter removes do not count; "" counts as one byte.
        VerdictCase{"QuotedLongest", quoted_line(255), ImportVerdict::ACCEPTED, ""},
        VerdictCase{"QuotedOneOverTheLongest", quoted_line(256), ImportVerdict::TOO_LONG,
                    line_message(7, LINE_TOO_LONG)},
        VerdictCase{"DoubledQuotesCountOnce", valued_line("8001", "\"" + std::string(200, '"') + "\"\n"),
                    ImportVerdict::ACCEPTED, ""},
        VerdictCase{"DoubledQuotesOneOver",
                    valued_line("8001", "\"" + std::string(2 * (256 - valued_line("8001", "\n").size()), '"') +
                                            "\"\n"),
                    ImportVerdict::TOO_LONG, line_message(7, LINE_TOO_LONG)},
        // A quote inside an unquoted value is the value's own.
        VerdictCase{"QuoteInAnUnquotedValueCounts",
                    valued_line("8001", "a\"" + std::string(255 - valued_line("8001", "a\"\n").size() + 1, 'p') + "\n"),
                    ImportVerdict::TOO_LONG, line_message(7, LINE_TOO_LONG)},
        VerdictCase{"DeleteByteAtTheEnd", valued_line("8001", "pg\x7f\n"), ImportVerdict::CONTROL,
                    line_message(7, CONTROL_CHARACTER)},
        VerdictCase{"CrBeforeCrLf", valued_line("8001", "pg\r\r\n"), ImportVerdict::CONTROL,
                    line_message(7, CONTROL_CHARACTER)},
        VerdictCase{"LoneCrAtTheEndOfTheFile", valued_line("8001", "pg\r"), ImportVerdict::CONTROL,
                    line_message(7, CONTROL_CHARACTER)},
        VerdictCase{"SemicolonInType", "8001,,,friend;x" + commas(29) + "\n", ImportVerdict::SEMICOLON,
                    line_message(7, SEMICOLON)},
        VerdictCase{"QuotedSemicolonInType", "8001,,,\"friend;x\"" + commas(29) + "\n", ImportVerdict::SEMICOLON,
                    line_message(7, SEMICOLON)},
        VerdictCase{"QuotedValues", "\"8001\",\"a,b\"" + commas(31) + "\"1;2\"\n", ImportVerdict::ACCEPTED, ""},
        VerdictCase{"MisplacedQuote", "8001,\"a\" " + commas(31) + "\n", ImportVerdict::MISPLACED_QUOTE,
                    line_message(7, MISPLACED_QUOTE)},
        // Bytes just above a comma, a ';' or a quote, beside them.
        VerdictCase{"BytesBesideTheMarks",
                    extbatch_test::upload_line("8001", {{field::FULLNAME, "-a-"},
                                                        {field::CALL_LIMIT, "-"},
                                                        {field::HOST, "!#$"},
                                                        {field::ALLOW, "ulaw;<alaw;;<"}}),
                    ImportVerdict::ACCEPTED, ""},
        // Blanks at a value's ends, quoted or not, beside the line end too.
        VerdictCase{"BlankBeforeTheLineEnd", valued_line("8001", "pg \r\n"), ImportVerdict::ACCEPTED, ""},
        VerdictCase{"BlankAfterTheLastComma", valued_line("8001", " pg\n"), ImportVerdict::ACCEPTED, ""},
        VerdictCase{"QuotedValueWithBlanks",
                    extbatch_test::upload_line("\"8001\"", {{field::FULLNAME, "\" Front Desk \""}}),
                    ImportVerdict::ACCEPTED, ""},
        VerdictCase{"QuotedLastValueWithBlanks", valued_line("\"8001\"", "\" pg \"\r\n"), ImportVerdict::ACCEPTED,
                    ""},
        VerdictCase{"UnquotedLastValueWithABlankInAQuotedLine", valued_line("\"8001\"", "pg \n"),
                    ImportVerdict::ACCEPTED, ""},
        VerdictCase{"QuotedPasswordWithABlank", extbatch_test::upload_line("\"8001\"", {{field::SECRET, "\"pw \""}}),
                    ImportVerdict::BLANK_PASSWORD, line_message(7, PASSWORD_BLANK)},
        // The ';' of a quoted line, each in its column: a list's is a
        // separator, one in a value written as it is a comment.
        VerdictCase{"QuotedSemicolonsInAListOnly",
                    extbatch_test::upload_line("\"8001\"", {{field::ALLOW, "\"ulaw;alaw\""},
                                                              {field::CALLGROUP, "\"1;2\""}}),
                    ImportVerdict::ACCEPTED, ""},
        VerdictCase{"QuotedSemicolonsInAListThenInAValue",
                    extbatch_test::upload_line("\"8001\"", {{field::FULLNAME, "\"a\""},
                                                              {field::ALLOW, "\"ulaw;alaw\""},
                                                              {field::DENY, "\"10.0.0.1;x\""}}),
                    ImportVerdict::SEMICOLON, line_message(7, SEMICOLON)},
        VerdictCase{"QuotedSemicolonAfterADoubledQuote",
                    extbatch_test::upload_line("\"8001\"", {{field::FULLNAME, "\"say \"\"hi\"\";x\""}}),
                    ImportVerdict::SEMICOLON, line_message(7, SEMICOLON)},
        VerdictCase{"QuotedDoubledQuoteAtAnEnd",
                    extbatch_test::upload_line("\"8001\"", {{field::FULLNAME, "\"\"\"hi\"\"\""}}),
                    ImportVerdict::ACCEPTED, ""},
        // As many ';' as a line of 33 has separators, all in lists.
        VerdictCase{"ThirtyTwoSemicolonsInLists",
                    extbatch_test::upload_line("8001", {{field::ALLOW, "a;b;c;d;e;f;g;h;i;j;k;l;m"},
                                                        {field::CALLGROUP, "1;2;3;4;5;6;7;8;9;10;11"},
                                                        {field::PICKUPGROUP, "1;2;3;4;5;6;7;8;9;10;11"}}),
                    ImportVerdict::ACCEPTED, ""},
        VerdictCase{"Semicolons", "8001" + std::string(32, ';') + "\n", ImportVerdict::SEPARATOR,
                    line_message(7, SEPARATED)},
        VerdictCase{"TabsAndAComma", "8001\ta,b" + std::string(31, '\t') + "\n", ImportVerdict::SEPARATOR,
                    line_message(7, SEPARATED)},
        VerdictCase{"QuotedSemicolonsOnly", "\"8001\";\"a\"" + std::string(31, ';') + "\n", ImportVerdict::SEPARATOR,
                    line_message(7, SEPARATED)}),
    CaseName());

// A line whose quoted cell is open at its end, alone or followed by a line
// that may close it, and the rows of lines joined after it.
struct RowCase : NamedCase {
    // One line, or several already joined into a row with their line breaks inside the text.
    std::string text;
    // Has an effect only while a cell is open at the end of the text. A row whose cells are all
    // closed gets its verdict whatever this says.
    bool followed;
    // `OPEN_CELL` is no refusal and has no message: it says that the row goes on in the next line.
    ImportVerdict verdict;
    std::string message;  // for line 7
};

// Apart from `CheckImportLine` because each case here also sets whether a line follows.
class CheckImportRow : public testing::TestWithParam<RowCase> {};

// The message is checked for open rows too, where it must be empty.
TEST_P(CheckImportRow, GivesVerdictAndMessage)
{
    const RowCase &c = GetParam();
    auto record = make_record({});
    EXPECT_EQ(check_line(c.text, *record, RECORD_ORDER, c.followed), c.verdict);
    char message[512];
    EXPECT_EQ(std::string(message, import_line_message(c.verdict, 7, *record, message, sizeof message)),
              c.message);
}

// The order of the tests shows in the verdicts. An open last line with a control byte is
// `CONTROL`, not a misplaced quote, and a joined row over the limit is `TOO_LONG`, not
// `LINE_BREAK`. The joined row has 39 unquoted bytes besides its run of 'a': 4 for the number, 32
// commas, the inner LF, the 'b' and the final LF. So 216 of 'a' make 255 and reach the line break
// verdict, while 217 make 256 and are too long. Past the last column an open cell still asks for
// the next line.
INSTANTIATE_TEST_SUITE_P(
    Rows, CheckImportRow,
    testing::Values(
        RowCase{"OpenCellFollowed", "8001,\"Front\n", true, ImportVerdict::OPEN_CELL, ""},
        RowCase{"OpenCellLast", "8001,\"Front\n", false, ImportVerdict::MISPLACED_QUOTE,
                line_message(7, MISPLACED_QUOTE)},
        RowCase{"OpenCellWithAControlByteLast", "8001,\"Fr\bont\n", false, ImportVerdict::CONTROL,
                line_message(7, CONTROL_CHARACTER)},
        RowCase{"OpenLastCellAtTheEndOfTheFile", valued_line("8001", "\"pg"), true, ImportVerdict::OPEN_CELL, ""},
        RowCase{"OpenCellPastTheLastColumnFollowed", "8001" + commas(34) + "\"a\n", true, ImportVerdict::OPEN_CELL,
                ""},
        RowCase{"OpenCellPastTheLastColumnLast", "8001" + commas(34) + "\"a\n", false, ImportVerdict::FIELD_COUNT,
                line_message(7, NOT_33_FIELDS)},
        RowCase{"ClosedCellPastTheLastColumn", "8001" + commas(34) + "\"a\"\n", true, ImportVerdict::FIELD_COUNT,
                line_message(7, NOT_33_FIELDS)},
        RowCase{"DoubledQuoteLeavesItOpen", "8001,\"a\"\"\n", true, ImportVerdict::OPEN_CELL, ""},
        RowCase{"ClosedLastCell", valued_line("8001", "\"pg\"\n"), true, ImportVerdict::ACCEPTED, ""},
        RowCase{"QuoteInsideAnUnquotedValueOpensNoCell", "8001,a\"b\n", true, ImportVerdict::FIELD_COUNT,
                line_message(7, NOT_33_FIELDS)},
        RowCase{"LineBreakInACell", "8001,\"Front\nDesk\"" + commas(31) + "\n", false, ImportVerdict::LINE_BREAK,
                line_message(7, LINE_BREAK_IN_CELL)},
        RowCase{"LineBreakInTheLastCell", valued_line("8001", "\"p\ng\""), true, ImportVerdict::LINE_BREAK,
                line_message(7, LINE_BREAK_IN_CELL)},
        RowCase{"LineBreaksInTwoCells", "8001,\"a\n\nb\",\"c\r\nd\"" + commas(30) + "\n", true,
                ImportVerdict::LINE_BREAK, line_message(7, LINE_BREAK_IN_CELL)},
        RowCase{"TextAfterTheClosingQuoteIsStillOneRow", "8001,\"a\nb\"c" + commas(31) + "\n", true,
                ImportVerdict::LINE_BREAK, line_message(7, LINE_BREAK_IN_CELL)},
        RowCase{"ClosedThenOpenAgain", "8001,\"a\nb\",\"c\n", true, ImportVerdict::OPEN_CELL, ""},
        RowCase{"RowOverTheLimit", "8001,\"" + std::string(250, 'a') + "\n" + "b\"" + commas(31) + "\n", true,
                ImportVerdict::TOO_LONG, line_message(7, LINE_TOO_LONG)},
        RowCase{"RowOneOverTheLimit", "8001,\"" + std::string(255 - 39 + 1, 'a') + "\n" + "b\"" + commas(31) + "\n",
                true, ImportVerdict::TOO_LONG, line_message(7, LINE_TOO_LONG)},
        RowCase{"RowAtTheLimit", "8001,\"" + std::string(255 - 39, 'a') + "\n" + "b\"" + commas(31) + "\n", true,
                ImportVerdict::LINE_BREAK, line_message(7, LINE_BREAK_IN_CELL)}),
    CaseName());

// The control test takes eight bytes at a time: bytes on either side of
// its edges (below 32, and 127) are put at every place of a value two words
// long and of the last field, whose end lies past the last whole word.
TEST(CheckImportLine, ControlBytesAreFoundAtEveryPlaceOfAWord)
{
    // The line is 77 bytes: the run of 'n' takes bytes 29 to 44 and the last field bytes 68 to 75.
    // Whole words of eight counted from the start end at byte 72, so the last field lies on both
    // sides of that edge. The 9 commas before the run and the 23 after it make the 32 that a line
    // needs.
    const std::string line = "8001,f1,f2,f3,f4,f5,f6,f7,f8," + std::string(16, 'n') + commas(23) + "pgpgpgpg\n";
    struct Byte {
        char value;
        ImportVerdict verdict;
    };
    // The bytes 0x1f and 0x7f are the outermost refused ones, and a space and '~' are their
    // accepted neighbours. 0x80 has its top bit set, which a test done on whole words could
    // mistake for its own marker bit or, with signed bytes, for a value below 32.
    const Byte bytes[] = {{'\x01', ImportVerdict::CONTROL}, {'\x1f', ImportVerdict::CONTROL},
                          {'\x7f', ImportVerdict::CONTROL}, {' ', ImportVerdict::ACCEPTED},
                          {'~', ImportVerdict::ACCEPTED},    {'\x80', ImportVerdict::ACCEPTED}};
    for (const Byte &byte : bytes) {
        for (size_t at = 0; at < line.size(); at++) {
            // Only the two long values are changed. A byte put into the number would give
            // `NOT_DIGIT`, and one put over a comma would change the number of fields, so the
            // verdict would no longer be about control bytes.
            if (line[at] != 'n' && line[at] != 'p' && line[at] != 'g')
                continue;
            // The cast keeps 0x80 from being printed as -128 where `char` is signed.
            SCOPED_TRACE("byte " + std::to_string((unsigned char)byte.value) + " at " + std::to_string(at));
            std::string changed = line;
            changed[at] = byte.value;
            // A new record for each line, so that no value from the line before can be taken for
            // this one's. A space at either end of these two values is accepted because neither is
            // a password.
            auto record = make_record({});
            EXPECT_EQ(check_line(changed, *record), byte.verdict);
        }
    }
}

// The pass over a line reads it a machine word at a time. The cases below
// move what it looks for (commas, empty values, a ';', a quote, a blank at a
// value's end, the line end) across every place of a word by a prefix of
// `shift` bytes in the transfer column.
struct ShiftedLine {
    // Columns that are not listed are written empty. Column 0 is not read from here: the number is
    // always 8001.
    std::map<int, std::string> values;  // columns 1 to 32
    std::string end = "\n";
};

// Puts together a line of 33 fields in which everything after the transfer column lies `shift`
// bytes further on. The columns before it stay where they are, so a test should place what it
// looks for after that column.
std::string shifted_line(int shift, const ShiftedLine &shifted)
{
    // A copy, because the `[]` used below adds an empty entry for each column not yet there, which
    // the const argument does not allow.
    std::map<int, std::string> values = shifted.values;
    values[field::TRANSFER] = std::string((size_t)shift, 't') + values[field::TRANSFER];
    std::string line = "8001";
    for (int i = 1; i < FIELD_COUNT; i++)
        line += "," + values[i];
    return line + shifted.end;
}

// Shifts run from 0 to 16, so with words of 8 bytes each offset comes up at least twice, once in
// each of two neighbouring words.
constexpr int SHIFTS = 17;  // two words and one more byte

// Checks the same line through `check_line` and `split_both`, because they leave the last field
// differently: the check takes the line end off, while the split keeps it.
TEST(CheckImportLine, SplitsAtCommasInEveryPlaceOfAWord)
{
    // Values of 0 to 9 bytes, so that commas come alone, in pairs and
    // across each edge of a word.
    ShiftedLine shifted;
    // The lengths run 7, 4, 1, 8, 5, 2, 9, 6, 3, 0 and start over, and each column has the letter
    // after its neighbour's, so a value in the wrong column is seen. At the widest shift the line
    // is 4 + 32 + 146 + 1 + 16 = 199 bytes, still under the limit of 255.
    for (int i = 1; i < FIELD_COUNT; i++)
        shifted.values[i] = std::string((size_t)(i * 7 % 10), (char)('a' + i % 26));
    for (int shift = 0; shift < SHIFTS; shift++) {
        SCOPED_TRACE("shift " + std::to_string(shift));
        std::string line = shifted_line(shift, shifted);
        auto record = make_record({});
        ASSERT_EQ(check_line(line, *record), ImportVerdict::ACCEPTED);
        // A record of its own, as the values from the check are still to be read below.
        auto split = make_record({});
        Span trace;
        ASSERT_EQ(split_both(line, *split, &trace), FIELD_COUNT - 1);
        for (int i = 1; i < FIELD_COUNT; i++) {
            // The transfer column alone carries the prefix of `shift` bytes before its own value.
            std::string want = (i == field::TRANSFER ? std::string((size_t)shift, 't') : "") + shifted.values[i];
            EXPECT_EQ(value_text(*record, i), want) << "field " << i;
            EXPECT_EQ(split->field[i], want + (i == FIELD_COUNT - 1 ? "\n" : "")) << "field " << i;
        }
        EXPECT_EQ(std::string(trace.data, trace.length), shifted.values[FIELD_COUNT - 1] + "\n");
    }
}

// Goes through 5 columns, 17 shifts and 16 places, so 1360 lines, each with a single ';'.
TEST(CheckImportLine, FindsASemicolonInEveryPlaceOfAWordInItsColumn)
{
    // Each ';' lies in a 16-byte value, beside the comma after it or before
    // it too; only one the section writes as it is refuses the line.
    struct Column {
        int field;
        // `PERMIT` comes twice because its verdict depends on this value: with an empty deny its
        // ';' is accepted, and with one set the line is refused.
        std::string deny;
        ImportVerdict verdict;
    };
    const Column columns[] = {{field::DISALLOW, "", ImportVerdict::SEMICOLON},
                              {field::ALLOW, "", ImportVerdict::ACCEPTED},
                              {field::PERMIT, "", ImportVerdict::ACCEPTED},
                              {field::PERMIT, "0.0.0.0/0", ImportVerdict::SEMICOLON},
                              {field::CALLGROUP, "", ImportVerdict::ACCEPTED}};
    auto templates = make_templates("");
    for (const Column &column : columns) {
        for (int shift = 0; shift < SHIFTS; shift++) {
            for (size_t at = 0; at < 16; at++) {
                SCOPED_TRACE("field " + std::to_string(column.field) + ", shift " + std::to_string(shift) +
                             ", ';' at " + std::to_string(at));
                ShiftedLine shifted;
                // All four columns are filled alike, so the ';' always has full values near it and
                // only its own column can decide the verdict.
                for (int i : {field::DISALLOW, field::ALLOW, field::PERMIT, field::CALLGROUP})
                    shifted.values[i] = std::string(16, 'v');
                shifted.values[field::DENY] = column.deny;
                // Has to follow the loop that fills the columns, which would otherwise write over
                // the ';'. Places 0 and 15 put it right beside a comma.
                shifted.values[column.field][at] = ';';
                auto record = make_record({});
                ASSERT_EQ(check_line(shifted_line(shift, shifted), *record), column.verdict);
                // An accepted list must come out with a comma in place of its ';': with `at` 3 the
                // section has "vvv,vvvvvvvvvvvv". The other columns hold sixteen plain 'v', so
                // they cannot match by chance. `PERMIT` is left out, as it is accepted here only
                // without a deny.
                if (column.verdict == ImportVerdict::ACCEPTED && column.field != field::PERMIT) {
                    std::string section = section_text(*record, SectionLayout::IMPORTED, *templates);
                    std::string value = std::string(16, 'v');
                    value[at] = ',';
                    EXPECT_NE(section.find(" = " + value + "\n"), std::string::npos) << section;
                }
            }
        }
    }
}

// The four values stand for the ways a quote can be met: round a comma, doubled inside a quoted
// cell, inside an unquoted value, and closed too early. The second one, four quotes in a row, is
// an outer pair round one doubled quote and is stored as a single quote.
TEST(CheckImportLine, ReadsAQuoteInEveryPlaceOfAWord)
{
    struct Quoted {
        std::string value;
        ImportVerdict verdict;
        // Looked at only for accepted lines; a refused one leaves it empty.
        std::string stored;
    };
    const Quoted quoted[] = {{"\"a,b\"", ImportVerdict::ACCEPTED, "a,b"},
                             {"\"\"\"\"", ImportVerdict::ACCEPTED, "\""},
                             {"a\"b", ImportVerdict::ACCEPTED, "a\"b"},
                             {"\"a\"b", ImportVerdict::MISPLACED_QUOTE, ""}};
    for (const Quoted &q : quoted) {
        for (int shift = 0; shift < SHIFTS; shift++) {
            SCOPED_TRACE(q.value + ", shift " + std::to_string(shift));
            ShiftedLine shifted;
            shifted.values[field::FULLNAME] = q.value;
            auto record = make_record({});
            ASSERT_EQ(check_line(shifted_line(shift, shifted), *record), q.verdict);
            if (q.verdict == ImportVerdict::ACCEPTED) {
                EXPECT_EQ(value_text(*record, field::FULLNAME), q.stored);
            }
        }
    }
}

// Blanks at the ends of a value are taken off, and those between words are kept, even two in a
// row. The two password columns are the exception: there the line is refused, so that a password
// is never changed without notice.
TEST(CheckImportLine, FindsABlankAtAValuesEndInEveryPlaceOfAWord)
{
    struct Blank {
        int field;
        std::string value;
        ImportVerdict verdict;
        std::string stored;
    };
    // The value of a single blank in the last column becomes empty, which also tests a blank that
    // has the comma before it and the line end after it.
    const Blank blanks[] = {{field::FULLNAME, " Front Desk", ImportVerdict::ACCEPTED, "Front Desk"},
                            {field::FULLNAME, "Front Desk\t", ImportVerdict::ACCEPTED, "Front Desk"},
                            {field::FULLNAME, "Front  Desk", ImportVerdict::ACCEPTED, "Front  Desk"},
                            {field::PICKUPGROUP, "1 ", ImportVerdict::ACCEPTED, "1"},
                            {field::PICKUPGROUP, " ", ImportVerdict::ACCEPTED, ""},
                            {field::SECRET, " pw", ImportVerdict::BLANK_PASSWORD, ""},
                            {field::VMSECRET, "pw ", ImportVerdict::BLANK_PASSWORD, ""}};
    for (const Blank &blank : blanks) {
        for (int shift = 0; shift < SHIFTS; shift++) {
            SCOPED_TRACE(blank.value + ", shift " + std::to_string(shift));
            ShiftedLine shifted;
            shifted.values[blank.field] = blank.value;
            auto record = make_record({});
            ASSERT_EQ(check_line(shifted_line(shift, shifted), *record), blank.verdict);
            // After a refusal the stored value is not compared.
            if (blank.verdict == ImportVerdict::ACCEPTED) {
                EXPECT_EQ(value_text(*record, blank.field), blank.stored);
            }
        }
    }
}

// The last value grows instead of the transfer prefix, so the shift stays 0 and the line end moves
// by one byte each time.
TEST(CheckImportLine, TakesTheLineEndOffInEveryPlaceOfAWord)
{
    // The last value ends, and the line end begins, at every place of a
    // word; a CR that is no part of the line end is a control byte there.
    struct End {
        std::string end;
        ImportVerdict verdict;
    };
    // At most one LF and one CR right before it are the line end. In "\r\r\n" the first CR is left
    // over, and a CR with no LF after it is no line end at all; both are then control bytes.
    const End ends[] = {{"\n", ImportVerdict::ACCEPTED},  {"\r\n", ImportVerdict::ACCEPTED},
                        {"", ImportVerdict::ACCEPTED},    {"\r\r\n", ImportVerdict::CONTROL},
                        {"\r", ImportVerdict::CONTROL}};
    for (const End &end : ends) {
        // With 8-byte words the lengths run from 0 to 16. Length 0 puts the line end directly
        // after the last comma.
        for (size_t length = 0; length < 2 * sizeof(uintptr_t) + 1; length++) {
            // `PrintToString` shows CR and LF as escapes, which would otherwise break up the
            // trace.
            SCOPED_TRACE(testing::PrintToString(end.end) + " after " + std::to_string(length) + " bytes");
            ShiftedLine shifted;
            shifted.values[field::PICKUPGROUP] = std::string(length, 'p');
            shifted.end = end.end;
            auto record = make_record({});
            ASSERT_EQ(check_line(shifted_line(0, shifted), *record), end.verdict);
            if (end.verdict == ImportVerdict::ACCEPTED) {
                EXPECT_EQ(value_text(*record, field::PICKUPGROUP), std::string(length, 'p'));
            }
        }
    }
}

// The ';' is still there in the value: `value_text` gives what was read, and only the written
// section turns it into a comma.
TEST(CheckImportLine, LastFieldLosesLfThenCr)
{
    auto record = make_record({});
    ASSERT_EQ(check_line(valued_line("1", "a;b\r\n"), *record), ImportVerdict::ACCEPTED);
    EXPECT_EQ(value_text(*record, field::PICKUPGROUP), "a;b");
}

TEST(HeaderRow, NamesTheColumnsInAnyOrderOrIsNoHeader)
{
    // Each name is put in front of its place in both directions, so the reversed row tests every
    // column and not just a few that were swapped.
    std::string in_order, reversed;
    for (int i = 0; i < FIELD_COUNT; i++) {
        in_order += std::string(i == 0 ? "" : ",") + HEADER_NAMES[i];
        reversed += std::string(i == 0 ? "" : ",") + HEADER_NAMES[FIELD_COUNT - 1 - i];
    }
    // Kept through the whole test on purpose, as later steps check what a refused row leaves in
    // it.
    ColumnOrder order;
    // The two lengths are the bytes held and the bytes the line really has; they are equal for a
    // row held whole.
    ASSERT_TRUE(read_header_row(reversed.data(), reversed.size(), reversed.size(), order));
    for (int i = 0; i < FIELD_COUNT; i++)
        EXPECT_EQ(order.field[i], FIELD_COUNT - 1 - i);
    // Cutting 6 bytes takes off the first name, which is then put back in capitals and quotes. The
    // blank before the quote makes the quote part of an unquoted cell, so the name no longer
    // matches.
    std::string names = " \"NUMBER\"" + in_order.substr(6) + " \n";
    EXPECT_FALSE(read_header_row(names.data(), names.size(), names.size(), order)) << "blank before a quote";
    // Blanks inside the quotes are taken off and the letter case does not count, so this row is a
    // header.
    names = "\" NUMBER \"" + in_order.substr(6) + " \r\n";
    ASSERT_TRUE(read_header_row(names.data(), names.size(), names.size(), order));
    // After the reversed row this entry was 32, so the 0 shows that the new order has been stored.
    EXPECT_EQ(order.field[0], 0);
    // Refused in turn: one column too many, a last name cut short, a first name with a letter
    // before it, and 33 columns in which the number is missing.
    for (std::string other : {in_order + ",", in_order.substr(0, in_order.size() - 5), "x" + in_order,
                              in_order.substr(7) + ",transfer"}) {
        EXPECT_FALSE(read_header_row(other.data(), other.size(), other.size(), order)) << other;
        // A refused row must leave the order from the last good one in place.
        EXPECT_EQ(order.field[0], 0) << "order kept";
    }
    // Only 100 bytes are held of a longer row, so it is refused though the part held reads well.
    EXPECT_FALSE(read_header_row(in_order.data(), 100, in_order.size(), order)) << "held in part";
}

TEST(ImportLineMessage, WideLineNumbersGrow)
{
    auto record = make_record({});
    char message[128];
    EXPECT_EQ(std::string(message, import_line_message(ImportVerdict::EMPTY_NUMBER, 1234, *record, message,
                                                       sizeof message)),
              line_message(1234, NUMBER_EMPTY));
}

// The stored numbers are 1000, 1007, 1014 and so on. Those asked for in vain are each one higher,
// and as the steps are 7 wide they never meet a stored one.
TEST(NumberSet, FindsEveryRememberedNumberAndNoOther)
{
    auto appended = std::make_unique<NumberSet>();
    clear_numbers(*appended);
    for (int i = 0; i < IMPORT_MAX_LINES; i++)
        add_number(*appended, std::to_string(1000 + i * 7).c_str());
    // Added when the set already holds `IMPORT_MAX_LINES` numbers: a repeat must be recognised and
    // must not raise the count.
    add_number(*appended, "1000");  // again: stored once
    EXPECT_EQ(appended->count, IMPORT_MAX_LINES);
    for (int i = 0; i < IMPORT_MAX_LINES; i++) {
        EXPECT_TRUE(has_number(*appended, std::to_string(1000 + i * 7).c_str())) << i;
        EXPECT_FALSE(has_number(*appended, std::to_string(1001 + i * 7).c_str())) << i;
    }
    // Numbers are compared as text, so a leading zero makes another number.
    EXPECT_FALSE(has_number(*appended, "01000"));
    clear_numbers(*appended);
    // The set must be empty again after clearing, as it is used for one import after another.
    EXPECT_FALSE(has_number(*appended, "1000"));
}

// A name of exactly `IMPORT_NAME_LENGTH` bytes is allowed and one byte more is not. An empty name
// is refused, and so are names with a slash, whether they lead upwards or into a directory below.
TEST(ImportName, StaysInsideTmp)
{
    EXPECT_TRUE(is_valid_import_name("users.csv"));
    EXPECT_TRUE(is_valid_import_name(std::string(IMPORT_NAME_LENGTH, 'a').c_str()));
    EXPECT_FALSE(is_valid_import_name(std::string(IMPORT_NAME_LENGTH + 1, 'a').c_str()));
    EXPECT_FALSE(is_valid_import_name(""));
    EXPECT_FALSE(is_valid_import_name("../etc/passwd"));
    EXPECT_FALSE(is_valid_import_name("dir/file"));
}

}  // namespace
