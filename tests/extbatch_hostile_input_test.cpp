// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The real binary given bytes the PBX would misread, a template behind a
// link, closed standard descriptors and oversized uploads.
#include <gtest/gtest.h>

#include <unistd.h>

#include "extbatch_sandbox.h"
#include "named_cases.h"

namespace {

using namespace extbatch_test;

// Seeds the users file with one section, 1000, which the upload tests rely on twice: its name
// comes first among the sections afterwards, and an uploaded 1000 counts as a duplicate.
const char USERS_BEFORE[] = "[1000]\ncid_number = 1000\n";

// Widens each byte by putting a NUL after it, so "80" becomes 38 00 30 00. That is valid UTF-16LE
// for ASCII text only. The mark goes in before the loop because its two bytes must not be widened.
std::string utf16le(const std::string &text, bool with_mark)
{
    std::string out = with_mark ? "\xFF\xFE" : "";
    for (char c : text)
        out += std::string(1, c) + '\0';
    return out;
}

struct UploadCase : NamedCase {
    std::string upload;
    std::string log;                    // the whole run log
    std::vector<std::string> sections;  // names appended, in order
};

using HostileUpload = sandbox::TestWithParam<UploadCase>;

// A refused line does not fail the run: the exit status stays 0, and the refusal shows only as a
// message in the log and a section missing from the users file.
TEST_P(HostileUpload, IsRefusedOrWrittenAsThePbxWillReadIt)
{
    const UploadCase &c = GetParam();
    auto result = run_with_template({"up.csv"}, {users_file(USERS_BEFORE), import_file("up.csv", c.upload)});
    EXPECT_EQ(run_log(result), c.log);
    EXPECT_EQ(result.exit_status, 0);
    std::vector<std::string> names = section_names(users(result));
    // Erasing from an empty vector is undefined, so the test stops here if no section was found.
    // The name dropped next is the seeded 1000, which leaves just what the run appended.
    ASSERT_FALSE(names.empty());
    names.erase(names.begin());
    EXPECT_EQ(names, c.sections);
}

// NUL bytes need explicit lengths, or the string would end at the first one: 8, 0, NUL, 1 makes 4.
// The literal is split before the last digit because "\01" would be read as a single octal escape.
// UTF-16 text is full of NULs too, yet it must pass with or without a mark.
INSTANTIATE_TEST_SUITE_P(
    ControlBytes, HostileUpload,
    testing::Values(
        UploadCase{"NulInNumber", upload_line(std::string("80\0" "1", 4)) + upload_line("802"),
                   line_message(1, CONTROL_CHARACTER) + SUCCESS, {"802"}},
        UploadCase{"NulInName", upload_line("801", {{9, std::string("Front\0Desk", 10)}}),
                   line_message(1, CONTROL_CHARACTER) + SUCCESS, {}},
        UploadCase{"LoneCrMidField", upload_line("801", {{9, "Front\rDesk"}}), line_message(1, CONTROL_CHARACTER) + SUCCESS, {}},
        UploadCase{"Utf16WithoutMark", utf16le(upload_line("801") + upload_line("802"), false),
                   SUCCESS, {"801", "802"}},
        UploadCase{"Utf16WithMark", utf16le(upload_line("801"), true), SUCCESS, {"801"}},
        UploadCase{"TabAndCrLfPass", upload_line("801", {{9, "Front\tDesk"}}, "\r\n"), SUCCESS, {"801"}}),
    CaseName());

INSTANTIATE_TEST_SUITE_P(
    Semicolons, HostileUpload,
    testing::Values(
        UploadCase{"InSecret", upload_line("801", {{10, "ab;cd"}}), line_message(1, SEMICOLON) + SUCCESS, {}},
        UploadCase{"InName", upload_line("801", {{9, "Desk ;--"}}), line_message(1, SEMICOLON) + SUCCESS, {}},
        UploadCase{"InDeny", upload_line("801", {{29, "a;b"}}), line_message(1, SEMICOLON) + SUCCESS, {}},
        UploadCase{"InPermitBesideDeny", upload_line("801", {{29, "0.0.0.0/0"}, {30, "c;d"}}),
                   line_message(1, SEMICOLON) + SUCCESS, {}},
        UploadCase{"InPermitWithoutDenyIsNotWritten", upload_line("801", {{30, "c;d"}}), SUCCESS, {"801"}},
        UploadCase{"InDisallowBesideEmptySrtp", upload_line("801", {{27, "a;b"}}), line_message(1, SEMICOLON) + SUCCESS,
                   {}},
        UploadCase{"InDisallowBesideSrtp", upload_line("801", {{26, "yes"}, {27, "a;b"}}),
                   line_message(1, SEMICOLON) + SUCCESS, {}},
        UploadCase{"DuplicateGetsItsOwnMessage", upload_line("1000", {{10, "a;b"}}),
                   line_message(1, already_existed("1000")) + SUCCESS, {}},
        UploadCase{"ListsAreRewritten", upload_line("801", {{28, "ulaw;alaw"}, {31, "1;2"}, {32, "3;4"}}) +
                                            upload_line("802", {{10, ";--"}}),
                   line_message(2, SEMICOLON) + SUCCESS, {"801"}}),
    CaseName());

using Hostile = sandbox::Test;

TEST_F(Hostile, ListsHaveTheirSemicolonsRewritten)
{
    auto result = run_with_template(
        {"up.csv"}, {import_file("up.csv", upload_line("801", {{28, "ulaw;alaw"}, {31, "1;2"}, {32, "3;4"}}))});
    EXPECT_EQ(values_of(users(result), "allow"), std::vector<std::string>{"ulaw,alaw"});
    EXPECT_EQ(values_of(users(result), "callgroup "), std::vector<std::string>{"1,2"});
    EXPECT_EQ(values_of(users(result), "pickupgroup "), std::vector<std::string>{"3,4"});
    // No users file is seeded, so this searches the appended section alone and would catch a
    // semicolon left under any other key.
    EXPECT_EQ(users(result).find(';'), std::string::npos);
}

struct RangeCase : NamedCase {
    std::vector<std::string> args;
};

using SemicolonInRange = sandbox::TestWithParam<RangeCase>;

// Unlike an upload, where one bad line is skipped, a semicolon in the arguments ends the whole run
// with 255 and leaves the users file unchanged.
TEST_P(SemicolonInRange, StopsBeforeAnything)
{
    auto result = run_with_template(GetParam().args, {users_file(USERS_BEFORE)});
    EXPECT_EQ(run_log(result), ARGUMENT_SEMICOLON);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(users(result), USERS_BEFORE);
    EXPECT_EQ(result.out, "");
}

// With a count of zero there is nothing to append, yet the semicolon still has to be refused.
INSTANTIATE_TEST_SUITE_P(
    Arguments, SemicolonInRange,
    testing::Values(RangeCase{"InPassword", {"8001", "3", "default", "ab;cd"}},
                    RangeCase{"InDialRule", {"8001", "3", "default;--"}},
                    RangeCase{"InDialRuleWithCountZero", {"8001", "0", ";"}}),
    CaseName());

// Started with standard output closed, the run log must not take its place:
// the log then holds the run's report and nothing else.
TEST_F(Hostile, ClosedStandardOutputKeepsTheLogClean)
{
    sandbox::Options options;
    options.seeds = {template_file(), import_file("up.csv", "# comment\n\n" + upload_line("801"))};
    options.binaries = {EXTBATCH_BINARY};
    // An open takes the lowest free descriptor, so with 1 closed the log could land on it and
    // collect whatever the import prints. Comparing the whole log with the success report below
    // would show any such bytes.
    auto result = sandbox::run_function(
        [] { return run_with_descriptors("/usr/local/sbin/extbatch", {"extbatch", "up.csv"}, Descriptors::STDOUT_CLOSED); },
        options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(run_log(result), SUCCESS);
    EXPECT_EQ(section_names(users(result)), std::vector<std::string>{"801"});
}

// Refused for its length before it is converted: left byte for byte as it
// came, and no temporary file made.
TEST_F(Hostile, OversizedUploadIsLeftAsUploaded)
{
    // The lines end in CR LF because conversion drops the CR: an upload that had been converted
    // would no longer equal this string.
    std::string upload;
    for (int i = 0; i < 3; i++)
        upload += upload_line(std::to_string(801 + i), {}, "\r\n");
    // The 499 seeded sections and the 3 uploaded lines would make 502. The run is expected to stop
    // with 255 and a message built with 1, not to import as many lines as fit.
    auto result = run_with_template({"up.csv"}, {users_file(numbered_sections(499)), import_file("up.csv", upload)});
    EXPECT_EQ(run_log(result),
              more_than(1));
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(file_of(result, "/tmp/up.csv"), upload);
    for (const auto &[path, bytes] : result.files)
        EXPECT_EQ(path.find("/tmp/.extbatch-"), std::string::npos) << path;
}

}  // namespace
