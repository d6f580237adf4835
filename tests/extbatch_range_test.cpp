// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The range mode end to end.
#include <gtest/gtest.h>

#include <unistd.h>

#include "extbatch_sandbox.h"
#include "named_cases.h"

namespace {

using namespace extbatch_test;

using Range = sandbox::Test;

// One range call as typed and the section names it must give. The count is a string because the
// table also passes text such as "3abc" and "-3".
struct NumbersCase {
    std::string start;
    std::string count;
    std::vector<std::string> numbers;
};

// GoogleTest picks this overload up by argument-dependent lookup and shows the case as "0998" 3 in
// its output.
void PrintTo(const NumbersCase &c, std::ostream *os)
{
    *os << '"' << c.start << "\" " << c.count;
}

using RangeNumbers = sandbox::TestWithParam<NumbersCase>;

// The password is given, so the names are what varies here. A count that yields no numbers must
// still exit with 0 and log SUCCESS.
TEST_P(RangeNumbers, AppendOneSectionPerNumber)
{
    const NumbersCase &c = GetParam();
    auto result = run_with_template({c.start, c.count, "default", "pw"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(run_log(result), SUCCESS);
    EXPECT_EQ(section_names(users(result)), c.numbers);
}

// Digits before the last five are a fixed prefix: 12399999 is "123" and 99999, the next value is
// 100000, and the name becomes 123100000 rather than 12400000. Leading zeros hold the width, so
// 0998 runs through 0999 to 1000. An empty start counts from 0. The count is read up to its first
// non-digit after leading blanks, so "3abc" is 3 and " 2" is 2, while "abc", "0" and "-3" add
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Starts, RangeNumbers,
    testing::Values(NumbersCase{"8001", "3", {"8001", "8002", "8003"}},
                    NumbersCase{"0123", "3", {"0123", "0124", "0125"}},
                    NumbersCase{"12345678", "2", {"12345678", "12345679"}},
                    NumbersCase{"600100", "2", {"600100", "600101"}},
                    NumbersCase{"0012345", "2", {"0012345", "0012346"}},
                    NumbersCase{"0998", "3", {"0998", "0999", "1000"}},
                    NumbersCase{"12399999", "2", {"12399999", "123100000"}},
                    NumbersCase{"99999", "2", {"99999", "100000"}},
                    NumbersCase{"", "3", {"0", "1", "2"}},
                    NumbersCase{"0", "3", {"0", "1", "2"}},
                    NumbersCase{"500", "3abc", {"500", "501", "502"}},
                    NumbersCase{"500", " 2", {"500", "501"}},
                    NumbersCase{"500", "abc", {}},
                    NumbersCase{"500", "0", {}},
                    NumbersCase{"500", "-3", {}}));

// Compares the file byte for byte, so a changed line, a wrong order or a touched [general] would
// fail.
TEST_F(Range, WholeSectionsWithTheGivenPassword)
{
    auto result = run_with_template({"801", "2", "office", "s3cret"}, {users_file("[general]\n")});
    EXPECT_EQ(users(result), "[general]\n" + generated_section("801", "office", "s3cret") +
                                 generated_section("802", "office", "s3cret"));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(run_log(result), SUCCESS);
}

// An empty fourth argument is a password of its own; leaving the argument out gives random ones,
// as the next test shows.
TEST_F(Range, EmptyPasswordGivesEmptySecret)
{
    auto result = run_with_template({"801", "1", "office", ""});
    EXPECT_EQ(users(result), generated_section("801", "office", ""));
}

TEST_F(Range, RandomPasswordsPerExtensionAndNeverShown)
{
    auto result = run_with_template({"8001", "3", "default"});
    EXPECT_EQ(result.exit_status, 0);
    std::vector<std::string> secrets = values_of(users(result), "secret");
    ASSERT_EQ(secrets.size(), 3u);
    // The loop takes the secrets back out of the users file, since their values can't be known
    // beforehand, and then looks for them in the log and the output.
    for (const std::string &secret : secrets) {
        EXPECT_EQ(secret.size(), 10u);
        EXPECT_EQ(secret.find_first_not_of(PASSWORD_ALPHABET), std::string::npos) << secret;
        EXPECT_EQ(run_log(result).find(secret), std::string::npos);
        EXPECT_EQ(result.out.find(secret), std::string::npos);
    }
    EXPECT_NE(secrets[0], secrets[1]);
    EXPECT_NE(secrets[1], secrets[2]);
    // With the secrets found above put back in, the rest of the file must be what a given password
    // would have produced.
    EXPECT_EQ(users(result), generated_section("8001", "default", secrets[0]) +
                                 generated_section("8002", "default", secrets[1]) +
                                 generated_section("8003", "default", secrets[2]));
}

TEST_F(Range, DuplicatesAreReportedInGenerationOrder)
{
    // 8002 and 8003 come from the helper and 8004 from the extra header, so of 8001 to 8005 just
    // the two outer numbers are free.
    std::string existing = numbered_sections(2, 8002) + "[8004]\n";
    auto result = run_with_template({"8001", "5", "default", "pw"}, {users_file(existing)});
    EXPECT_EQ(result.exit_status, 0);
    // Taken numbers are skipped one by one and do not end the range: the exit status stays 0 and
    // 8005 is still added after three messages.
    EXPECT_EQ(run_log(result),
              already_existed("8002") + already_existed("8003") + already_existed("8004") + SUCCESS);
    EXPECT_EQ(users(result), existing + generated_section("8001", "default", "pw") +
                                 generated_section("8005", "default", "pw"));
}

struct StopCase : NamedCase {
    std::vector<std::string> args;
    std::string message;
};

using RangeStops = sandbox::TestWithParam<StopCase>;

// The seeded [1000] section must come back unchanged, which shows that the arguments are checked
// before the users file is written.
TEST_P(RangeStops, BeforeAnythingIsAppended)
{
    auto result = run_with_template(GetParam().args, {users_file("[1000]\n")});
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(run_log(result), GetParam().message);
    EXPECT_EQ(users(result), "[1000]\n");
    EXPECT_EQ(result.out, "");
}

// LetterWithCountZero shows that the start is checked even when no number would be generated. The
// 256-character cases are one past the longest accepted length. A line break is refused because it
// would end the line being written, and the text after it, such as [9999], could then begin a
// section.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RangeStops,
    testing::Values(
        StopCase{"Letter", {"12a4", "3", "default"}, START_NOT_DIGIT},
        StopCase{"Sign", {"+15", "3", "default"}, START_NOT_DIGIT},
        StopCase{"Blank", {"1 5", "3", "default", "pw"}, START_NOT_DIGIT},
        StopCase{"LetterWithCountZero", {"12a4", "0", "default"}, START_NOT_DIGIT},
        StopCase{"StartTooLong", {std::string(256, '1'), "1", "default"},
                 START_TOO_LONG},
        StopCase{"LfInDialRule", {"8001", "1", "default\n[9999]"}, ARGUMENT_LINE_BREAK},
        StopCase{"CrInDialRule", {"8001", "1", "default\r"}, ARGUMENT_LINE_BREAK},
        StopCase{"LfInPassword", {"8001", "1", "default", "pw\n\n[9999]\nsecret = x"}, ARGUMENT_LINE_BREAK},
        StopCase{"DialRuleTooLong", {"8001", "1", std::string(256, 'd')}, ARGUMENT_TOO_LONG},
        StopCase{"PasswordTooLong", {"8001", "1", "d", std::string(256, 'p')}, ARGUMENT_TOO_LONG}),
    CaseName());

// The accepted side of the length limit: 255 characters pass and must not be cut, where 256 are
// refused.
TEST_F(Range, LongestArgumentsAreWrittenWhole)
{
    std::string dial(255, 'd'), password(255, 'p');
    auto result = run_with_template({"8001", "1", dial, password});
    EXPECT_EQ(users(result), generated_section("8001", dial, password));
}

TEST_F(Range, NumbersThatOutgrowAFieldEndTheRange)
{
    // The prefix stays, so only the varying part can grow.
    std::string start(255, '9');
    // The second number would be 250 nines followed by 100000, 256 digits in all. The range ends
    // there with one message, although two numbers were still due, and the run counts as a
    // success.
    auto result = run_with_template({start, "3", "r", "p"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(section_names(users(result)), std::vector<std::string>{start});
    EXPECT_EQ(run_log(result), std::string(NUMBER_TOO_LONG) + SUCCESS);
}

// The first run starts with 500 section names and may add its ten. The second starts with 510 and
// is refused for a single number, so what counts is the file as found, not the size of the range.
TEST_F(Range, NoCapacityTestOfItsOwn)
{
    auto first = run_with_template({"8001", "10", "r", "p"}, {users_file(numbered_sections(499))});
    EXPECT_EQ(first.exit_status, 0);
    EXPECT_EQ(section_names(users(first)).size(), 1 + 499 + 10u);
    auto next = run_with_template({"9001", "1", "r", "p"}, {users_file(users(first))});
    EXPECT_EQ(run_log(next),
              PBX_FULL);
}

// The users file has 4011 bytes, 85 short of a 4096-byte page, so a longer section needs a second
// page. The filler occupies that page until it is unlinked.
TEST_F(Range, ARunWithRoomSucceedsAfterAFullOne)
{
    std::string before = "[general]\n" + std::string(4000, ';') + "\n";
    sandbox::Options options;
    options.etc_asterisk.size = "16k";  // and a page for the journal
    options.binaries = {EXTBATCH_BINARY};
    options.seeds = {template_file(), users_file(before),
                     sandbox::file("/etc/asterisk/filler", std::string(4096, 'f'))};
    // Both runs happen in one sandbox, so the second sees the files the first left behind.
    auto result = sandbox::run_function(
        [] {
            // First without room, then again once the filler is gone.
            std::vector<std::string> argv = {"extbatch", "8001", "1", "r", "p"};
            int first = sandbox::run_inside("/usr/local/sbin/extbatch", argv);
            // Moving the log aside lets the messages of the two runs be compared separately.
            rename("/www/log/bulk_users.log", "/www/log/first.log");
            unlink("/etc/asterisk/filler");
            int second = sandbox::run_inside("/usr/local/sbin/extbatch", argv);
            // Packs both outcomes into one exit status: 11 means both were as expected, 10 that
            // the second run went wrong, 1 that the first did.
            return (first == 255 ? 10 : 0) + (second == 0 ? 1 : 0);
        },
        options);
    EXPECT_EQ(result.exit_status, 11);
    EXPECT_EQ(file_of(result, "/www/log/first.log"), FAILURE);
    EXPECT_EQ(run_log(result), SUCCESS);
    // One section, not two or a part of one: the failed run left nothing in the file.
    EXPECT_EQ(users(result), before + generated_section("8001", "r", "p"));
}

}  // namespace
