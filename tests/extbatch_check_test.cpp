// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Check runs (EXTBATCH_CHECK=1) end to end: each is compared with the real
// run of the same command on the same files.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "extbatch_checks.h"
#include "extbatch_sandbox.h"
#include "named_cases.h"

namespace {

using namespace extbatch_test;

// 255 bytes with its LF, so 256 with CR LF: too long unless converted.
std::string longest_line(const std::string &end)
{
    std::string line = extension_line("805", "");
    size_t at = line.find("Name 805");
    line.insert(at + 4, std::string(255 - 1 - line.size(), 'n'));
    return line + end;
}

struct CheckCase : NamedCase {
    std::vector<std::string> args;
    std::vector<sandbox::Entry> seeds;  // the template is added
    std::string log;                    // the check run's whole run log
    int exit_status;
    int would_add;  // sections the real run then appends
    std::optional<uid_t> user = {};  // both runs' user; root when not given
};

sandbox::Result run_case(const CheckCase &c, const char *check)
{
    sandbox::Options options;
    options.user = c.user;
    if (check != nullptr)
        options.env["EXTBATCH_CHECK"] = check;
    return run_with_template(c.args, c.seeds, options);
}

std::map<std::string, std::string> seeded_files(const CheckCase &c)
{
    std::map<std::string, std::string> files = {{TEMPLATE, TEMPLATE_LINES}};
    for (const sandbox::Entry &entry : c.seeds)
        if (entry.kind == sandbox::Kind::file)
            files[entry.path] = entry.bytes;
    return files;
}

std::string seeded_users(const CheckCase &c)
{
    std::map<std::string, std::string> files = seeded_files(c);
    return files.count(USERS) != 0 ? files[USERS] : "";
}

using CheckRun = sandbox::TestWithParam<CheckCase>;

// The check run reports what the real run then does, and changes no file
// but the run log and the inventory.
TEST_P(CheckRun, ReportsWhatTheRealRunDoes)
{
    const CheckCase &c = GetParam();
    if (c.user && !sandbox::runs_as_other_users())
        GTEST_SKIP() << "runs as another user only where the tests run as root";
    sandbox::Result check = run_case(c, "1");
    EXPECT_EQ(check.exit_status, c.exit_status);
    EXPECT_EQ(run_log(check), c.log);
    std::map<std::string, std::string> left = check.files;
    left.erase(RUN_LOG);
    left.erase(INVENTORY);
    EXPECT_EQ(left, seeded_files(c));

    sandbox::Result real = run_case(c, nullptr);
    EXPECT_EQ(check.out, real.out);
    EXPECT_EQ(file_of(check, INVENTORY), file_of(real, INVENTORY));
    std::string want_log = c.log;
    std::string last = check_only(c.would_add);
    if (want_log.size() >= last.size() && want_log.compare(want_log.size() - last.size(), last.size(), last) == 0) {
        want_log.replace(want_log.size() - last.size(), last.size(), SUCCESS);
        EXPECT_EQ(real.exit_status, 0);
    } else {
        EXPECT_EQ(real.exit_status, c.exit_status);
    }
    EXPECT_EQ(run_log(real), want_log);
    std::vector<std::string> sections;
    std::string after = file_of(real, USERS);
    if (after == "<absent>")
        after = "";
    ASSERT_TRUE(appended_sections(after, seeded_users(c), sections)) << after;
    EXPECT_EQ(sections.size(), (size_t)c.would_add);
}

const std::string NOTE_DUPLICATE_6001 = line_message(4, already_existed("6001"));
const std::string NOTE_LETTER_O = line_message(5, number_not_digit("60O5"));
const std::string NOTE_MISSING_COLUMN = line_message(6, NOT_33_FIELDS);

// An ordinary user, as a web server runs the programs, for whom the run log's
// directory is made writable.
const uid_t WEB_USER = 65534;
const sandbox::Entry LOG_DIRECTORY_FOR_ALL = sandbox::directory("/www/log", 0777);
const sandbox::Entry JOURNAL_DIRECTORY_FOR_ALL = sandbox::directory(JOURNAL_DIRECTORY, 0777);

const CheckCase CASES[] = {
    {"DemoUpload",
     {"extensions.csv"},
     {users_file(demo_file("users_extension.conf")), import_file("extensions.csv", demo_file("extensions.csv"))},
     std::string(NOTE_DUPLICATE_6001) + NOTE_LETTER_O + NOTE_MISSING_COLUMN + check_only(2),
     0,
     2},
    {"DemoUploadWithoutUsersFile",
     {"extensions.csv"},
     {import_file("extensions.csv", demo_file("extensions.csv"))},
     std::string(NOTE_LETTER_O) + NOTE_MISSING_COLUMN + check_only(3),
     0,
     3},
    // The mark would make line 1's number not digits, the CR the last line
    // too long: both are read as the conversion leaves them.
    {"CrLfWithByteOrderMark",
     {"up.csv"},
     {import_file("up.csv", "\xEF\xBB\xBF" + extension_line("801", "\r\n") + extension_line("802", "\r\n") +
                                longest_line("\r\n"))},
     check_only(3),
     0,
     3},
    // The CR ends the first read of the file, its LF begins the next.
    {"CrLfAcrossAReadBoundary",
     {"up.csv"},
     {import_file("up.csv", std::string(65535, 'x') + "\r\n" + extension_line("801", "\r\n"))},
     line_message(1, LINE_TOO_LONG) + check_only(1),
     0,
     1},
    // U+0A0D is the bytes CR LF in UTF-16LE: a letter once decoded.
    {"Utf16ReadAsDecoded",
     {"up.csv"},
     {import_file("up.csv", std::string("\xFF\xFE" "\r\n" "8\0" "0\0" "1\0" ",\0" "\r\0" "\n\0", 16))},
     line_message(1, NOT_33_FIELDS) + check_only(0),
     0,
     0},
    // Decoded and its CR LF made LF, in the reading only.
    {"Utf16BigEndian",
     {"up.csv"},
     {import_file("up.csv", std::string("\xFE\xFF", 2) + [] {
          std::string wide;
          for (char c : extension_line("801", "\r\n") + extension_line("802", "\r\n"))
              wide += std::string(1, '\0') + c;
          return wide;
      }())},
     check_only(2),
     0,
     2},
    {"Utf16OddLength",
     {"up.csv"},
     {import_file("up.csv", std::string("\xFF\xFE" "8\0" "0\0" "1", 7))},
     not_utf16("up.csv"),
     255,
     0},
    // Each CR is a line end in a file without LF.
    {"CrOnlyLineEnds",
     {"up.csv"},
     {import_file("up.csv", extension_line("801", "\r") + extension_line("802", "\r") + "# note\r")},
     check_only(2),
     0,
     2},
    {"NumberRepeatedInTheFile",
     {"up.csv"},
     {import_file("up.csv", extension_line("801") + extension_line("801") + extension_line("802"))},
     line_message(2, already_existed("801")) + check_only(2),
     0,
     2},
    {"EmptyUpload", {"up.csv"}, {import_file("up.csv", "")}, check_only(0), 0, 0},
    {"UploadMissing", {"up.csv"}, {}, upload_not_open("up.csv"), 255, 0},
    {"UploadTooLong",
     {"up.csv"},
     {users_file(numbered_sections(499)), import_file("up.csv", numbered_lines(801, 3, true))},
     more_than(1),
     255,
     0},
    {"UploadFillsThePbx",
     {"up.csv"},
     {users_file(numbered_sections(499)), import_file("up.csv", numbered_lines(801, 2, true))},
     check_only(2),
     0,
     2},
    {"PbxFull",
     {"up.csv"},
     {users_file(numbered_sections(500)), import_file("up.csv", extension_line("801"))},
     PBX_FULL,
     255,
     0},
    {"RangeAgainstExistingNumbers",
     {"8001", "4", "default"},
     {users_file("[general]\n\n\n[8002]\n\n\n[8004]\n")},
     already_existed("8002") +
     already_existed("8004") + check_only(2),
     0,
     2},
    {"RangeWithAPassword", {"0998", "3", "office", "s3cret"}, {}, check_only(3), 0, 3},
    {"RangeStartRefused",
     {"12a4", "3", "default"},
     {users_file("[8002]\n")},
     START_NOT_DIGIT,
     255,
     0},
    {"Usage", {}, {users_file("[8002]\n")}, "", 255, 0},
    // The users file as the firmware leaves it, root's and 0644: every append
    // fails, and so does the check.
    {"UsersFileTheUserCannotWrite",
     {"up.csv"},
     {LOG_DIRECTORY_FOR_ALL, users_file("[1000]\n"), import_file("up.csv", numbered_lines(801, 2, true))},
     FAILURE,
     255,
     0,
     WEB_USER},
    {"UsersFileAbsentInADirectoryTheUserCannotWrite",
     {"8001", "2", "default"},
     {LOG_DIRECTORY_FOR_ALL},
     FAILURE,
     255,
     0,
     WEB_USER},
    // Root's upload cannot be replaced by a copy of the web user's (its
    // owner cannot be kept): it is read as converted all the same.
    {"RootsByteOrderMarkUploadAsTheWebUser",
     {"up.csv"},
     {LOG_DIRECTORY_FOR_ALL, JOURNAL_DIRECTORY_FOR_ALL, sandbox::file(USERS, "[1000]\n", 0666),
      import_file("up.csv", "\xEF\xBB\xBF" + extension_line("801", "\r\n") + extension_line("802", "\r\n"))},
     check_only(2),
     0,
     2,
     WEB_USER},
    // Nor may it append without a journal it cannot make.
    {"UsersFileWritableButNoJournalDirectory",
     {"8001", "2", "default"},
     {LOG_DIRECTORY_FOR_ALL, sandbox::file(USERS, "[1000]\n", 0666)},
     FAILURE,
     255,
     0,
     WEB_USER},
};

INSTANTIATE_TEST_SUITE_P(Cases, CheckRun, testing::ValuesIn(CASES),
                         CaseName());

using Check = sandbox::Test;

// A users file the run may not write: the check ends as the real run would,
// and changes nothing, the users file included.
TEST_F(Check, EndsAsTheRealRunWhenTheUsersFileCannotBeWritten)
{
    sandbox::Options options;
    options.env["EXTBATCH_CHECK"] = "1";
    options.without_dac_override = true;
    auto result = run_with_template({"up.csv"}, {sandbox::file(USERS, "[1000]\n", 0444),
                                                 import_file("up.csv", extension_line("801"))},
                                    options);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.out, std::string("tmp0=\n") + CANNOT_OPEN_USERS);
    EXPECT_EQ(run_log(result), FAILURE);
    EXPECT_EQ(users(result), "[1000]\n");
    EXPECT_EQ(result.modes[USERS] & 07777, 0444u);
}

struct CheckValueCase : NamedCase {
    std::optional<std::string> value;  // nullopt: not set
    const char *kind;                   // "real", "check" or the run log of a refusal
};

const std::string LONG_VALUE = std::string(64, 'v') + "cut off";

const std::string REFUSED_YES = check_not_understood("yes"), REFUSED_TRUE = check_not_understood("true"),
                  REFUSED_TRAILING = check_not_understood("1 "), REFUSED_LEADING = check_not_understood(" 1"),
                  REFUSED_ELEVEN = check_not_understood("11"), REFUSED_LONG = check_not_understood(std::string(64, 'v')),
                  REFUSED_CONTROL = check_not_understood("a?b?[31m??c");

const CheckValueCase CHECK_VALUES[] = {
    {"Unset", std::nullopt, "real"},
    {"Empty", "", "real"},
    {"Zero", "0", "real"},
    {"One", "1", "check"},
    {"Yes", "yes", REFUSED_YES.c_str()},
    {"True", "true", REFUSED_TRUE.c_str()},
    {"OneAndABlank", "1 ", REFUSED_TRAILING.c_str()},
    {"ABlankAndOne", " 1", REFUSED_LEADING.c_str()},
    {"Eleven", "11", REFUSED_ELEVEN.c_str()},
    {"LongValueShownCut", LONG_VALUE, REFUSED_LONG.c_str()},
    {"ControlBytesShownAsQuestionMarks", "a\nb\x1b[31m\x7f\tc", REFUSED_CONTROL.c_str()},
};

using CheckValue = sandbox::TestWithParam<CheckValueCase>;

// 1 asks for a check; unset, empty and 0 for a real run, byte for byte as
// without the setting; any other value stops the run before it reads
// anything, so a check that was asked for never writes.
TEST_P(CheckValue, OnlyOneChecksAndOnlyNoValueOrZeroRunsForReal)
{
    const CheckValueCase &c = GetParam();
    std::vector<sandbox::Entry> seeds = {users_file(demo_file("users_extension.conf")),
                                         import_file("extensions.csv", demo_file("extensions.csv"))};
    sandbox::Options with_value;
    if (c.value)
        with_value.env["EXTBATCH_CHECK"] = *c.value;
    sandbox::Result plain = run_with_template({"extensions.csv"}, seeds);
    sandbox::Result result = run_with_template({"extensions.csv"}, seeds, with_value);
    const std::string notes = std::string(NOTE_DUPLICATE_6001) + NOTE_LETTER_O + NOTE_MISSING_COLUMN;
    std::string kind = c.kind;
    if (kind == "real") {
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(run_log(result), notes + SUCCESS);
        EXPECT_EQ(section_names(users(result)),
                  (std::vector<std::string>{"general", "6001", "6002", "6003", "6004"}));
        EXPECT_EQ(result.files, plain.files);
        EXPECT_EQ(result.out, plain.out);
        return;
    }
    EXPECT_EQ(users(result), demo_file("users_extension.conf"));
    EXPECT_EQ(file_of(result, "/tmp/extensions.csv"), demo_file("extensions.csv"));
    if (kind == "check") {
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(run_log(result), notes + check_only(2));
        EXPECT_EQ(result.out, plain.out);
        return;
    }
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(run_log(result), kind);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(file_of(result, INVENTORY), "<absent>");
}

INSTANTIATE_TEST_SUITE_P(Values, CheckValue, testing::ValuesIn(CHECK_VALUES),
                         CaseName());

}  // namespace
