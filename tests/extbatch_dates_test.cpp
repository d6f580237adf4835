// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Fixed files and the upload dated after January 2038 (beyond a signed
// 32-bit count of seconds) and after February 2106 (beyond an unsigned one):
// a program built with 32-bit time_t fails to fstat them (EOVERFLOW). Each
// run must do exactly what the same run does on files of today.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "extbatch_checks.h"
#include "extbatch_sandbox.h"
#include "named_cases.h"

namespace {

using namespace extbatch_test;

static_assert(sizeof(time_t) == 8, "the tests must be able to name dates after 2038");

constexpr char UPLOAD[] = "/tmp/up.csv";

// Every file the programs open at a fixed path, the upload, and the
// directories that hold them.
const char *const DATED[] = {TEMPLATE, USERS, RUN_LOG, INVENTORY, UPLOAD, "/etc/asterisk", "/www/log", "/tmp"};

struct Date : NamedCase {
    time_t seconds;  // since 1970-01-01 00:00 UTC
};

const Date DATES[] = {
    {"Year2040", 2208988800},  // 2040-01-01 00:00 UTC
    {"Year2106", 4304793600},  // 2106-06-01 00:00 UTC
};

const char BEFORE[] = "[general]\nx=1\n\n\n[6000]\ncid_number = 6000\n";

struct Mode : NamedCase {
    std::vector<std::string> args;
    bool check;           // EXTBATCH_CHECK=1
    std::string log;      // the whole run log
    std::string appended; // to the users file
};

const Mode MODES[] = {
    {"Import", {"up.csv"}, false, SUCCESS, imported_section("6001")},
    {"Range", {"8001", "2", "r", "p"}, false, SUCCESS,
     generated_section("8001", "r", "p") + generated_section("8002", "r", "p")},
    {"CheckRun", {"up.csv"}, true,
     check_only(1), ""},
};

// Inside the sandbox: dates every entry of DATED (when `seconds` is not 0),
// then runs extbatch and gives its exit status; 120 when an entry could not
// be dated, 121 when it does not read back with its date.
int dated_run(const std::vector<std::string> &args, time_t seconds)
{
    if (seconds != 0) {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        for (const char *path : DATED) {
            if (utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW) != 0)
                return 120;
            struct stat st;
            if (lstat(path, &st) != 0 || st.st_mtime != seconds)
                return 121;
        }
    }
    std::vector<std::string> argv = {"extbatch"};
    argv.insert(argv.end(), args.begin(), args.end());
    return sandbox::run_inside("/usr/local/sbin/extbatch", argv);
}

sandbox::Result run_dated(const Mode &mode, time_t seconds)
{
    sandbox::Options options;
    options.binaries = {EXTBATCH_BINARY};
    options.seeds = {template_file(), users_file(BEFORE), sandbox::file(RUN_LOG, "the last run's log\n"),
                     sandbox::file(INVENTORY, "6000\n"), sandbox::file(UPLOAD, extension_line("6001"))};
    if (mode.check)
        options.env["EXTBATCH_CHECK"] = "1";
    std::vector<std::string> args = mode.args;
    return sandbox::run_function([args, seconds] { return dated_run(args, seconds); }, options);
}

class LateDates : public sandbox::TestWithParam<std::tuple<Mode, Date>> {};

TEST_P(LateDates, RunAsOnFilesOfToday)
{
    const Mode &mode = std::get<0>(GetParam());
    const Date &date = std::get<1>(GetParam());
    sandbox::Result dated = run_dated(mode, date.seconds);
    ASSERT_NE(dated.exit_status, 120) << "cannot date the files";
    ASSERT_NE(dated.exit_status, 121) << "the files do not keep their date";
    EXPECT_EQ(dated.exit_status, 0) << dated.out << dated.err;
    EXPECT_EQ(run_log(dated), mode.log);
    EXPECT_EQ(users(dated), BEFORE + mode.appended);
    EXPECT_EQ(file_of(dated, INVENTORY), "6000\n");
    EXPECT_EQ(file_of(dated, UPLOAD), extension_line("6001"));

    sandbox::Result today = run_dated(mode, 0);
    EXPECT_EQ(dated.exit_status, today.exit_status);
    EXPECT_EQ(dated.out, today.out);
    EXPECT_EQ(dated.err, today.err);
    EXPECT_EQ(dated.files, today.files);
}

INSTANTIATE_TEST_SUITE_P(Extbatch, LateDates, testing::Combine(testing::ValuesIn(MODES), testing::ValuesIn(DATES)),
                         [](const testing::TestParamInfo<std::tuple<Mode, Date>> &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
