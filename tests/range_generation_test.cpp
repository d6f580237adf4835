// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "extbatch.h"
#include "file_io.h"
#include "inventory.h"
#include "random_password.h"
#include "run_append.h"
#include "section_file.h"
#include "range_generation.h"
#include "range_number.h"
#include "streams.h"
#include "template_settings.h"
#include "memory_file.h"
#include "extbatch_contract.h"
#include "extbatch_sandbox.h"
#include "in_process_run.h"
#include "named_cases.h"

namespace {

using extbatch_test::already_existed;
using extbatch_test::CANNOT_OPEN_USERS;
using extbatch_test::NO_RANDOM_PASSWORD;
using extbatch_test::SUCCESS;

std::vector<std::string> numbers(const std::string &start, int count)
{
    RangeNumber number;
    start_range_number(number, start.c_str());
    std::vector<std::string> out;
    for (int i = 0; i < count; i++) {
        EXPECT_TRUE(i == 0 || count_range_number(number));
        EXPECT_EQ(number.length, strlen(number.text));
        out.push_back(number.text);
    }
    return out;
}

struct RangeCase {
    std::string start;
    std::vector<std::string> numbers;
};

void PrintTo(const RangeCase &c, std::ostream *os)
{
    *os << '"' << c.start << '"';
}

class RangeNumbers : public testing::TestWithParam<RangeCase> {};

TEST_P(RangeNumbers, FollowTheStartNumber)
{
    EXPECT_EQ(numbers(GetParam().start, (int)GetParam().numbers.size()), GetParam().numbers)
        << "start " << GetParam().start;
}

INSTANTIATE_TEST_SUITE_P(
    Starts, RangeNumbers,
    testing::Values(RangeCase{"8001", {"8001", "8002", "8003"}},
                    RangeCase{"0123", {"0123", "0124", "0125"}},
                    RangeCase{"12345678", {"12345678", "12345679"}},
                    RangeCase{"600100", {"600100", "600101"}},
                    RangeCase{"0012345", {"0012345", "0012346"}},
                    RangeCase{"12399999", {"12399999", "123100000"}},
                    RangeCase{"99999", {"99999", "100000"}},
                    RangeCase{"", {"0", "1", "2"}},
                    // Carrying into a leading zero widens the number instead of
                    // wrapping to zeros.
                    RangeCase{"0998", {"0998", "0999", "1000"}},
                    RangeCase{"09999", {"09999", "10000"}},
                    RangeCase{"0", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
                    RangeCase{"000", {"000", "001"}},
                    RangeCase{"0000099999", {"0000099999", "00000100000"}}));

// Counted as text, the number is still the start's value plus the
// position, zero-filled to the start's width, wherever it carries or grows.
TEST(RangeNumbers, CountingAsTextKeepsTheArithmetic)
{
    for (const char *start : {"99999", "1200000", "00000", "7"}) {
        SCOPED_TRACE(start);
        size_t width = std::min<size_t>(strlen(start), RANGE_VARYING_DIGITS);
        std::string prefix(start, strlen(start) - width);
        long long value = std::stoll(start + prefix.size());
        RangeNumber number;
        start_range_number(number, start);
        for (long long i = 0; i < 250000; i++) {
            if (i > 0) {
                ASSERT_TRUE(count_range_number(number));
            }
            std::string digits = std::to_string(value + i);
            if (digits.size() < width)
                digits.insert(0, width - digits.size(), '0');
            ASSERT_EQ(number.text, prefix + digits) << "position " << i;
            ASSERT_EQ(number.length, prefix.size() + digits.size());
        }
    }
}

struct TooLongCase {
    std::string start;
    int fitting;  // numbers of the range that fit a field
};

TEST(RangeNumbers, NumberBeyondAFieldIsRefused)
{
    for (const TooLongCase &c : {TooLongCase{std::string(FIELD_LENGTH, '9'), 1},
                                 TooLongCase{std::string(250, '1') + "99998", 2},
                                 TooLongCase{std::string(FIELD_LENGTH - 1, '9'), 1 + 900000},
                                 TooLongCase{std::string(FIELD_LENGTH, '0'), 100000}}) {
        SCOPED_TRACE(c.start.substr(c.start.size() - 6));
        RangeNumber number;
        start_range_number(number, c.start.c_str());
        int fitting = 1;
        while (fitting < 1000000 && count_range_number(number))
            fitting++;
        EXPECT_EQ(fitting, c.fitting);
        // The refused count leaves the last number as it was.
        std::string last = number.text;
        EXPECT_LE(last.size(), FIELD_LENGTH);
        EXPECT_FALSE(count_range_number(number));
        EXPECT_EQ(number.text, last);
        EXPECT_EQ(number.length, last.size());
    }
}

struct CountCase {
    const char *text;
    int count;
};

void PrintTo(const CountCase &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

class ParseCount : public testing::TestWithParam<CountCase> {};

TEST_P(ParseCount, ReadsLikeTheStandardConversion)
{
    EXPECT_EQ(parse_count(GetParam().text), GetParam().count) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseCount,
    testing::Values(CountCase{"3", 3}, CountCase{"3abc", 3}, CountCase{" 3", 3},
                    CountCase{"\t\n+7", 7}, CountCase{"abc", 0}, CountCase{"", 0},
                    CountCase{"0", 0}, CountCase{"-3", -3}, CountCase{"- 3", 0},
                    CountCase{"2147483647", INT_MAX}, CountCase{"2147483648", INT_MAX},
                    CountCase{"99999999999999999999999", INT_MAX},
                    CountCase{"-2147483648", INT_MIN}, CountCase{"-99999999999999", INT_MIN}));

TEST(PasswordIndex, EveryCharacterComesFromExactlyThreeBytes)
{
    std::map<char, int> drawn;
    int rejected = 0;
    for (int byte = 0; byte < 256; byte++) {
        int index = password_index((uint8_t)byte);
        if (index < 0) {
            rejected++;
            continue;
        }
        ASSERT_LT(index, 69);
        drawn[PASSWORD_ALPHABET[index]]++;
    }
    EXPECT_EQ(rejected, 256 - 207);
    // j and J stand twice in the alphabet, for g and G.
    for (char c : std::string("0123456789abcdefhijklmnopqrstuvwxyzABCDEFHIJKLMNOPQRSTUVWXYZ_-*#%@!"))
        EXPECT_EQ(drawn[c], c == 'j' || c == 'J' ? 6 : 3) << c;
    EXPECT_EQ(drawn.count('g') + drawn.count('G'), 0u);
}

TEST(RandomPassword, TenCharactersOfTheAlphabet)
{
    auto pool = std::make_unique<RandomPool>();
    char first[RANDOM_PASSWORD_LENGTH + 1], second[RANDOM_PASSWORD_LENGTH + 1];
    ASSERT_TRUE(make_random_password(*pool, first));
    ASSERT_TRUE(make_random_password(*pool, second));
    EXPECT_EQ(strlen(first), 10u);
    EXPECT_EQ(strspn(first, PASSWORD_ALPHABET), 10u);
    EXPECT_STRNE(first, second);  // equal by chance once in 69^10
}

class RandomSource : public testing::Test {
protected:
    void TearDown() override { io_faults = FaultPlan{}; }
};

// Where the system call is missing, the kernel's random device serves.
TEST_F(RandomSource, FallsBackToTheDeviceWithoutTheSystemCall)
{
    io_faults = FaultPlan{1, false, 0, ENOSYS, 0};
    auto pool = std::make_unique<RandomPool>();
    ASSERT_TRUE(start_random_pool(*pool));
    EXPECT_GE(io_faults.calls, 2);  // the failed call, then the device
    char password[RANDOM_PASSWORD_LENGTH + 1];
    ASSERT_TRUE(make_random_password(*pool, password));
    EXPECT_EQ(strspn(password, PASSWORD_ALPHABET), 10u);
}

// A range run in-process, with its run log and standard output in memory.
struct InProcessRange {
    MemoryFile log, out;
    std::unique_ptr<Writer> run_log = std::make_unique<Writer>();
    std::unique_ptr<Writer> standard_output = std::make_unique<Writer>();
    std::unique_ptr<ExistingExtensions> existing = std::make_unique<ExistingExtensions>();
    std::unique_ptr<TemplateSettings> templates = std::make_unique<TemplateSettings>();  // none captured
    std::unique_ptr<UsersFile> users = std::make_unique<UsersFile>();
    std::unique_ptr<AppendWork> append = std::make_unique<AppendWork>();
    std::unique_ptr<RandomPool> random = std::make_unique<RandomPool>();
    ::Run run;

    explicit InProcessRange(bool check_run, std::vector<std::string> numbers = {})
    {
        run.run_log = run_log.get();
        run.out = standard_output.get();
        run.templates = templates.get();
        run.existing = existing.get();
        run.users = users.get();
        run.append = append.get();
        run.random = random.get();
        run.actions = decide_run_actions(check_run);
        writer_open(*run_log, log.fd());
        writer_open(*standard_output, out.fd());
        existing->count = 0;
        for (const std::string &number : numbers)
            add_inventory_entry(*existing, number.c_str(), number.size());
    }
    std::string log_bytes()
    {
        writer_flush(*run_log);
        return log.bytes();
    }
    std::string out_bytes()
    {
        writer_flush(*standard_output);
        return out.bytes();
    }
};

// With neither source there is no weaker one: the range stops before
// anything is appended.
TEST_F(RandomSource, RangeStopsWhenNoSourceWorks)
{
    InProcessRange range(false);
    io_faults = FaultPlan{1, true, 0, ENOSYS, 0};
    EXPECT_EQ(generate_extension_range(range.run, "8001", "3", "default", nullptr), ModeEnd::STOPPED_EARLY);
    io_faults = FaultPlan{};
    EXPECT_EQ(range.log_bytes(), NO_RANDOM_PASSWORD);
    EXPECT_EQ(range.out_bytes(), "");
    EXPECT_EQ(range.run.appended, 0);
}

// A check run writes no section, so it draws no password. It probes the
// users file once, at its first would-be append (the probe's open fails
// here, so nothing outside is opened), and each would-be append then fails
// as the real run's would.
TEST_F(RandomSource, CheckRunDrawsNoPasswordAndProbesTheUsersFileOnce)
{
    InProcessRange range(true, {"8002"});
    io_faults = FaultPlan{1, true, 0, ENOSYS, IO_OPEN | IO_GETRANDOM};
    EXPECT_EQ(generate_extension_range(range.run, "8001", "3", "default", nullptr), ModeEnd::COMPLETED);
    EXPECT_EQ(io_faults.calls, 1);
    io_faults = FaultPlan{};
    EXPECT_EQ(range.log_bytes(), already_existed("8002"));
    EXPECT_EQ(range.out_bytes(), std::string(CANNOT_OPEN_USERS) + CANNOT_OPEN_USERS);
    EXPECT_EQ(range.run.appended, 0);
    EXPECT_TRUE(range.run.last_append_failed);
}

// A whole run whose random source fails (the system call fails, and not as
// missing, so no device is tried): a run that draws stops before it appends
// anything; a check run and a run given every password draw nothing, so go
// on as without the fault.
struct FailingSourceCase : NamedCase {
    std::vector<std::string> args;
    std::string upload;  // as /tmp/up.csv
    bool check;
    int exit_status;
    std::string log;
    std::vector<std::string> appended;  // the users file's sections after the run
};

using RandomSourceFails = sandbox::TestWithParam<FailingSourceCase>;

TEST_P(RandomSourceFails, StopsOnlyARunThatDraws)
{
    const FailingSourceCase &c = GetParam();
    sandbox::Options options;
    options.seeds = {extbatch_test::template_file(), extbatch_test::import_file("up.csv", c.upload)};
    if (c.check)
        options.env["EXTBATCH_CHECK"] = "1";
    auto result = extbatch_test::run_in_process(c.args, FaultPlan{1, true, 0, EIO, IO_GETRANDOM}, options);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(extbatch_test::run_log(result), c.log);
    EXPECT_EQ(extbatch_test::section_names(extbatch_test::users(result)), c.appended);
}

const char NAMES_WITHOUT_SECRET[] = "number,fullname\n801,Ann\n802,Bob\n";

INSTANTIATE_TEST_SUITE_P(
    Runs, RandomSourceFails,
    testing::Values(
        FailingSourceCase{"Range", {"8001", "2", "default"}, "", false, 255, NO_RANDOM_PASSWORD, {}},
        FailingSourceCase{"RangeChecked", {"8001", "2", "default"}, "", true, 0, extbatch_test::check_only(2), {}},
        FailingSourceCase{"RangeWithAPassword", {"8001", "2", "default", "pw"}, "", false, 0, SUCCESS, {"8001", "8002"}},
        FailingSourceCase{"NamedColumnsWithoutSecret", {"up.csv"}, NAMES_WITHOUT_SECRET, false, 255,
                          NO_RANDOM_PASSWORD, {}},
        FailingSourceCase{"NamedColumnsWithoutSecretChecked", {"up.csv"}, NAMES_WITHOUT_SECRET, true, 0,
                          extbatch_test::check_only(2), {}},
        FailingSourceCase{"NamedColumnsWithSecret", {"up.csv"}, "number,secret\n801,pw\n", false, 0, SUCCESS,
                          {"801"}}),
    CaseName());

}  // namespace
