// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The import file mode end to end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "driver.h"
#include "extbatch.h"
#include "extbatch_sandbox.h"
#include "named_cases.h"

namespace {

using namespace extbatch_test;

using Import = sandbox::Test;

// Existing text is kept and sections go after it in file order. The two "tmp0=" lines in the
// output are the last field of each upload line, which holds nothing but the line end.
TEST_F(Import, AppendsOneSectionPerGoodLine)
{
    auto result = run_with_template({"up.csv"}, {users_file("[general]\n"),
                                                 import_file("up.csv", upload_line("801") + upload_line("802"))});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(users(result), "[general]\n" + blank_line_section("801") + blank_line_section("802"));
    EXPECT_EQ(run_log(result), SUCCESS);
    EXPECT_EQ(result.out, "tmp0=\ntmp0=\n");
}

TEST_F(Import, SecondArgumentIsIgnored)
{
    // No users file is seeded, so the expected text is the new section alone, with nothing in
    // front of it. The extra argument must change neither the status nor the section.
    auto result = run_with_template({"up.csv", "anything"}, {import_file("up.csv", upload_line("801"))});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(users(result), blank_line_section("801"));
}

TEST_F(Import, EmptyFileAppendsNothingAndSucceeds)
{
    auto result = run_with_template({"up.csv"}, {import_file("up.csv", "")});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(run_log(result), SUCCESS);
    // "<absent>" means the users file does not exist after the run: with no section to append it
    // is not even created empty.
    EXPECT_EQ(users(result), "<absent>");
}

// Every line takes a number; refusals are reported against it.
TEST_F(Import, LinesAreNumberedAndRefusedWithTheirNumber)
{
    std::string commas31 = "1" + std::string(31, ',') + "\n";
    std::string commas33 = "1" + std::string(33, ',') + "x\n";
    std::string file = "# header\n" +          // 1
                       upload_line("801") +           // 2
                       "\n" +                  // 3
                       "no comma here\n" +     // 4
                       commas31 +              // 5
                       commas33 +              // 6
                       upload_line("80a") +           // 7
                       upload_line("8 02") +          // 8
                       upload_line("") +              // 9
                       upload_line("1000") +          // 10: in the users file
                       upload_line("801") +           // 11: earlier in this file
                       ";" + upload_line("803") +     // 12
                       upload_line("804", {}, "");    // 13, no final line end
    auto result = run_with_template({"up.csv"}, {users_file("[1000]\n"), import_file("up.csv", file)});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(run_log(result),
              line_message(4, NOT_33_FIELDS) + line_message(5, NOT_33_FIELDS) + line_message(6, NOT_33_FIELDS) +
                  line_message(7, number_not_digit("80a")) + line_message(8, number_not_digit("8 02")) +
                  line_message(9, NUMBER_EMPTY) + line_message(10, already_existed("1000")) +
                  line_message(11, already_existed("801")) + SUCCESS);
    EXPECT_EQ(result.out,
              line_message(1, COMMENT_LINE) +
              "tmp0=\n"                   // 2: the last field is the line end
              "tmp0=\n"                   // 3
              "tmp0=no comma here\n"      // 4
              "tmp0=\n"                   // 5
              "tmp0=x\n"                  // 6
              "tmp0=\ntmp0=\ntmp0=\ntmp0=\ntmp0=\n" +
              line_message(12, COMMENT_LINE));
    EXPECT_EQ(users(result), "[1000]\n" + blank_line_section("801") + blank_line_section("804"));
}

TEST_F(Import, LastFieldEndingInACommaIsEmpty)
{
    // Column 31 is the call group and column 32, the last, the pickup group. The first must come
    // out as "1,2", with its semicolon turned into a comma, and the empty second falls back to "1"
    // whether or not a line end follows.
    std::map<int, std::string> groups = {{31, "1;2"}};
    std::string with_end = upload_line("801", groups);  // column 32 empty, then LF
    std::string at_eof = upload_line("802", groups, "");
    auto result = run_with_template({"up.csv"}, {import_file("up.csv", with_end + at_eof)});
    EXPECT_EQ(result.out, "tmp0=\n");  // none for the last line
    EXPECT_EQ(values_of(users(result), "callgroup "), (std::vector<std::string>{"1,2", "1,2"}));
    EXPECT_EQ(values_of(users(result), "pickupgroup "), (std::vector<std::string>{"1", "1"}));
}

TEST_F(Import, CrLfFileIsConvertedInPlace)
{
    // The value "2;3" sits in the last column, right before the line end. A carriage return left
    // behind by the conversion would become part of it and show up in the pickupgroup check.
    std::string dos = "# exported\r\n" + upload_line("801", {{32, "2;3"}}, "\r\n") + upload_line("802", {}, "\r\n");
    std::string unix = "# exported\n" + upload_line("801", {{32, "2;3"}}) + upload_line("802");
    auto result = run_with_template({"up.csv"}, {sandbox::file("/tmp/up.csv", dos, 0640)});
    EXPECT_EQ(file_of(result, "/tmp/up.csv"), unix);
    // The mask drops the file type bits, so just the permissions are compared. A converted file
    // must keep the mode 0640 of the upload.
    EXPECT_EQ(result.modes.at("/tmp/up.csv") & 07777, 0640u);
    EXPECT_EQ(values_of(users(result), "pickupgroup "), (std::vector<std::string>{"2,3", "1"}));
    EXPECT_EQ(section_names(users(result)), (std::vector<std::string>{"801", "802"}));
    // Under /tmp the run may leave the upload and the inventory and nothing else, so a leftover
    // working copy fails here. Paths outside /tmp pass.
    for (const auto &[path, bytes] : result.files)
        EXPECT_TRUE(path == "/tmp/up.csv" || path == INVENTORY || path.rfind("/tmp/", 0) != 0) << path;
}

TEST_F(Import, ByteOrderMarkIsRemoved)
{
    auto result = run_with_template({"up.csv"}, {import_file("up.csv", "\xEF\xBB\xBF" + upload_line("801"))});
    EXPECT_EQ(file_of(result, "/tmp/up.csv"), upload_line("801"));
    EXPECT_EQ(run_log(result), SUCCESS);
    EXPECT_EQ(section_names(users(result)), std::vector<std::string>{"801"});
}

TEST_F(Import, Utf16FileIsConvertedInPlace)
{
    // The length 12 is the 2-byte mark plus 5 characters of 2 bytes; without it the string would
    // stop at the first zero byte. The literals are kept apart because "\0" followed by the digit
    // 0 would be read as one octal escape, and the 8 would join the hex escape before it.
    std::string utf16("\xFF\xFE" "8\0" "0\0" "1\0" "\r\0" "\n\0", 12);
    auto result = run_with_template({"up.csv"}, {import_file("up.csv", utf16)});
    EXPECT_EQ(file_of(result, "/tmp/up.csv"), "801\n");
    EXPECT_EQ(users(result), "<absent>");
    // The converted text "801" is one field, so the line is refused for its count. The success
    // entry still follows: a refused line does not fail the run.
    EXPECT_EQ(run_log(result), line_message(1, NOT_33_FIELDS) +
                                   std::string(SUCCESS));
}

// With no room in /tmp for the converted copy, the upload stays as it was
// and is read as converted all the same: the mark is not part of line 1.
TEST_F(Import, FullTmpLeavesTheFileAsItWasAndReadsItConverted)
{
    std::string dos = "\xEF\xBB\xBF" + upload_line("801", {}, "\r\n") + upload_line("802", {{32, "7"}}, "\r\n");
    sandbox::Options options;
    // The two seeded files use up both 4096-byte pages, so a converted copy beside them finds no
    // space.
    options.tmp.size = "8k";  // a page for the upload, one for the filler
    auto result = run_with_template({"up.csv"}, {import_file("up.csv", dos),
                                                 sandbox::file("/tmp/filler", std::string(4096, 'f'))},
                                    options);
    EXPECT_EQ(file_of(result, "/tmp/up.csv"), dos);
    EXPECT_EQ(section_names(users(result)), (std::vector<std::string>{"801", "802"}));
    EXPECT_EQ(values_of(users(result), "pickupgroup "), (std::vector<std::string>{"1", "7"}));
    EXPECT_EQ(run_log(result), SUCCESS);
    // The failed attempt must not leave its own partly written file behind.
    for (const auto &[path, bytes] : result.files)
        EXPECT_EQ(path.find("/tmp/.extbatch"), std::string::npos) << path;
}

TEST_F(Import, FileThatNeedsNoChangeIsNotRewritten)
{
    sandbox::Options options;
    options.seeds = {template_file(), import_file("up.csv", upload_line("801"))};
    // The run is made inside the sandbox so the inode can be read just before and after it. A
    // converted copy moved over the upload would give the name a new inode, and the lambda would
    // return 1.
    auto result = sandbox::run_function(
        [] {
            struct stat before, after;
            stat("/tmp/up.csv", &before);
            char *argv[] = {(char *)"extbatch", (char *)"up.csv", nullptr};
            int status = run_extbatch(2, argv);
            stat("/tmp/up.csv", &after);
            return status == 0 && before.st_ino == after.st_ino ? 0 : 1;
        },
        options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(section_names(users(result)), std::vector<std::string>{"801"});
}

// The line count includes the comment that starts the upload, so it is one more than the numbers
// offered. Existing extensions and lines together may reach 501: 499 and 2 pass, 499 and 3 are one
// too many.
struct CapacityCase {
    int existing;
    int lines;
    std::string log;  // empty: accepted
};

void PrintTo(const CapacityCase &c, std::ostream *os)
{
    *os << c.existing << " existing, " << c.lines << " lines";
}

using ImportCapacity = sandbox::TestWithParam<CapacityCase>;

// A file may have one line more than the free capacity; every line counts.
TEST_P(ImportCapacity, WholeFileIsCountedFirst)
{
    const CapacityCase &c = GetParam();
    std::string before = numbered_sections(c.existing);
    // One comment and lines - 1 numbers make up the total. With 501 lines that is 500 new
    // extensions, which shows that the comment is counted although it adds no section.
    std::string file = "# comment\n" + numbered_lines(5000, c.lines - 1, false);
    auto result = run_with_template({"up.csv"}, {users_file(before), import_file("up.csv", file)});
    if (c.log.empty()) {
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(run_log(result), SUCCESS);
        // The leading 1 is the section that numbered_sections writes besides the extensions. For
        // 250 existing and 251 lines the sum is 1 + 250 + 250 = 501 names.
        EXPECT_EQ(section_names(users(result)).size(), 1u + c.existing + c.lines - 1);
    } else {
        EXPECT_EQ(result.exit_status, 255);
        EXPECT_EQ(run_log(result), c.log);
        EXPECT_EQ(users(result), before);
        EXPECT_EQ(result.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, ImportCapacity,
                         testing::Values(CapacityCase{0, 501, ""}, CapacityCase{0, 502, more_than(1)},
                                         CapacityCase{0, 510, more_than(9)},
                                         CapacityCase{499, 2, ""}, CapacityCase{499, 3, more_than(1)},
                                         CapacityCase{250, 251, ""}, CapacityCase{250, 252, more_than(1)}));

TEST_F(Import, AVeryLongLineCountsAsOne)
{
    // 498 existing extensions and 3 lines make 501, exactly the limit. If the 70000 characters
    // were counted in pieces, the total would go over it and the whole file would be refused.
    std::string file = upload_line("801") + std::string(70000, 'x') + "\n" + upload_line("802");
    auto result = run_with_template({"up.csv"}, {users_file(numbered_sections(498)),
                                                 import_file("up.csv", file)});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(run_log(result), line_message(2, LINE_TOO_LONG) +
                                   std::string(SUCCESS));
    EXPECT_EQ(section_names(users(result)).size(), 1u + 498 + 2);
}

TEST_F(Import, LinesOverTheSplitLimitAreRefusedWhole)
{
    // The inner call measures the line with column 9 empty, and the padding fills it up to 255
    // bytes, line end included. That is the longest line accepted.
    std::string longest = upload_line("801", {{9, std::string(255 - upload_line("801", {{9, ""}}).size(), 'n')}});
    ASSERT_EQ(longest.size(), 255u);
    std::string too_long = upload_line("802", {{9, std::string(300, 'n')}});
    auto result = run_with_template({"up.csv"}, {import_file("up.csv", longest + too_long + upload_line("803"))});
    EXPECT_EQ(run_log(result), line_message(2, LINE_TOO_LONG) +
                                   std::string(SUCCESS));
    EXPECT_EQ(section_names(users(result)), (std::vector<std::string>{"801", "803"}));
}

struct InventoryNameCase : NamedCase {
    std::vector<std::string> args;
    std::vector<sandbox::Entry> seeds;  // besides the upload
    std::map<std::string, std::string> env;
};

using UploadNamedLikeTheInventory = sandbox::TestWithParam<InventoryNameCase>;

// An upload that has the inventory's name in /tmp would be overwritten by
// the inventory: it is refused as one that cannot be opened, before the
// template and the users file are read, and left byte for byte.
TEST_P(UploadNamedLikeTheInventory, IsRefusedAndKept)
{
    const InventoryNameCase &c = GetParam();
    // The mark and the CR LF ends would both be changed by a conversion, so equal bytes after the
    // run prove that none took place.
    const std::string upload = "\xEF\xBB\xBF" + upload_line("801", {}, "\r\n") + upload_line("802", {}, "\r\n");
    std::vector<sandbox::Entry> seeds = c.seeds;
    seeds.push_back(import_file("users_number", upload));
    sandbox::Options options;
    options.env = c.env;
    auto result = run(c.args, seeds, options);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.out, not_open(INVENTORY));
    EXPECT_EQ(run_log(result), upload_not_open("users_number"));
    EXPECT_EQ(file_of(result, INVENTORY), upload);
    EXPECT_EQ(users(result), "[1000]\n");
}

// The last case seeds no template and still expects the same message, which fixes the order of the
// checks. The check run must refuse the name just as a real one does.
INSTANTIATE_TEST_SUITE_P(
    Runs, UploadNamedLikeTheInventory,
    testing::Values(
        InventoryNameCase{"Import", {"users_number"}, {template_file(), users_file("[1000]\n")}, {}},
        InventoryNameCase{"WithASecondArgument", {"users_number", "x"}, {template_file(), users_file("[1000]\n")}, {}},
        InventoryNameCase{"CheckRun", {"users_number"}, {template_file(), users_file("[1000]\n")}, {{"EXTBATCH_CHECK", "1"}}},
        InventoryNameCase{"BeforeTheTemplate", {"users_number"}, {users_file("[1000]\n")}, {}}),
    CaseName());

TEST_F(Import, LongestNameIsOpened)
{
    // With "/tmp/" in front, the path is 5 + 250 = 255 characters long.
    std::string name(250, 'n');
    auto result = run_with_template({name}, {import_file(name, upload_line("801"))});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(section_names(users(result)), std::vector<std::string>{"801"});
}

// A card with room for one short section but not for BIG_801's.
const std::string NEARLY_FULL = std::string(3600, ';') + "\n";
// The 200 characters make the section too big for the space left, while the line itself stays
// short enough not to be refused for its length.
const std::string BIG_801 = upload_line("801", {{9, std::string(200, 'n')}});

// The users file starts with 3601 bytes, so 495 are left in its 4096-byte page. The template is
// empty, and the journal needs the second page.
sandbox::Result import_on_nearly_full_card(const std::string &upload)
{
    sandbox::Options options;
    options.etc_asterisk.size = "8k";  // a page for the users file, one for the journal
    return run({"up.csv"}, {template_file(""), users_file(NEARLY_FULL), import_file("up.csv", upload)},
               options);
}

// A number whose section did not fit is not taken: a later line of it may
// still be added.
TEST_F(Import, ANumberFailedOnceMayBeAppendedLater)
{
    // Had the first line reserved 801, the second would be logged as already existing. The exact
    // comparison also shows that no part of the failed section stays in the file.
    auto result = import_on_nearly_full_card(BIG_801 + upload_line("801"));
    EXPECT_EQ(users(result), NEARLY_FULL + blank_line_section("801"));
    EXPECT_EQ(run_log(result), SUCCESS);
}

}  // namespace
