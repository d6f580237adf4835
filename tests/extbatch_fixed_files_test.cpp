// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The real binary with a fixed file that is not a plain regular file, or
// that cannot be written: the template, the users file, the inventory, the
// upload, the run log.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "extbatch_sandbox.h"
#include "named_cases.h"

namespace {

using namespace extbatch_test;

struct FixedFileCase : NamedCase {
    sandbox::Entry entry;
    std::string log;
    std::vector<std::string> args = {"extbatch", "8001", "1", "default"};
};

using FixedFileNotAFile = sandbox::TestWithParam<FixedFileCase>;

// A FIFO would hold the run forever; anything but a regular file is a file
// that cannot be opened.
TEST_P(FixedFileNotAFile, EndsAtOnceWithItsMessage)
{
    const FixedFileCase &c = GetParam();
    sandbox::Options options;
    options.binaries = {EXTBATCH_BINARY};
    options.seeds = {c.entry};
    if (c.entry.path != TEMPLATE)
        options.seeds.push_back(template_file());
    const std::vector<std::string> args = c.args;
    auto result = sandbox::run_function([args] { return run_for_at_most_a_second(args, ""); }, options);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(run_log(result), c.log);
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FixedFileNotAFile,
    testing::Values(FixedFileCase{"TemplateFifo", sandbox::fifo(TEMPLATE), TEMPLATE_NOT_OPEN},
                    FixedFileCase{"TemplateDirectory", sandbox::directory(TEMPLATE), TEMPLATE_NOT_OPEN},
                    FixedFileCase{"UsersFileFifo", sandbox::fifo(USERS), INVENTORY_NOT_OPEN},
                    FixedFileCase{"UsersFileDirectory", sandbox::directory(USERS), INVENTORY_NOT_OPEN},
                    FixedFileCase{"UsersFileDirectoryUsage", sandbox::directory(USERS), INVENTORY_NOT_OPEN,
                                  {"extbatch"}},
                    FixedFileCase{"InventoryDirectoryUsage", sandbox::directory(INVENTORY), INVENTORY_NOT_OPEN,
                                  {"extbatch"}}),
    CaseName());

// The upload: a name in /tmp that the import opens only as a plain file.
struct UnopenedCase : NamedCase {
    std::string argument;
    std::vector<sandbox::Entry> seeds;
};

using ImportNotOpened = sandbox::TestWithParam<UnopenedCase>;

// Whatever cannot be opened safely as a plain upload in /tmp is reported as
// a file that cannot be opened, and nothing it points at is read or changed.
TEST_P(ImportNotOpened, StopsWithBothMessages)
{
    const UnopenedCase &c = GetParam();
    std::vector<sandbox::Entry> seeds = c.seeds;
    seeds.push_back(users_file("[1000]\n"));
    seeds.push_back(sandbox::file("/etc/asterisk/victim.csv", "x\r\n" + upload_line("801", {}, "\r\n")));
    auto result = run_with_template({c.argument}, seeds);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.out, not_open("/tmp/" + c.argument));
    EXPECT_EQ(run_log(result), upload_not_open(c.argument));
    EXPECT_EQ(users(result), "[1000]\n");
    EXPECT_EQ(file_of(result, "/etc/asterisk/victim.csv"), "x\r\n" + upload_line("801", {}, "\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, ImportNotOpened,
    testing::Values(UnopenedCase{"Missing", "up.csv", {}},
                    UnopenedCase{"Empty", "", {}},
                    UnopenedCase{"TooLong", std::string(251, 'a'), {}},
                    UnopenedCase{"LeavesTmp", "../etc/asterisk/victim.csv", {}},
                    UnopenedCase{"Subdirectory", "d/up.csv", {sandbox::file("/tmp/d/up.csv", upload_line("802"))}},
                    UnopenedCase{"Symlink", "up.csv", {sandbox::symlink("/tmp/up.csv", "/etc/asterisk/victim.csv")}},
                    UnopenedCase{"Directory", "up.csv", {sandbox::directory("/tmp/up.csv")}},
                    UnopenedCase{"Fifo", "up.csv", {sandbox::fifo("/tmp/up.csv")}}),
    CaseName());

using RunLog = sandbox::Test;

TEST_F(RunLog, ThatCannotBeOpenedStopsBeforeAnythingIsRead)
{
    sandbox::Options options;
    options.www.read_only = true;
    auto result = run_with_template({"8001", "1", "default"}, {users_file("[1000]\n")}, options);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.out, LOG_NOT_OPEN);
    EXPECT_EQ(file_of(result, INVENTORY), "<absent>");
    EXPECT_EQ(users(result), "[1000]\n");
}

TEST_F(RunLog, IsNeverWrittenThroughALink)
{
    auto result = run_with_template(
        {}, {sandbox::directory("/www/log"), sandbox::symlink(RUN_LOG, "/etc/asterisk/victim"),
             sandbox::file("/etc/asterisk/victim", "keep\n")});
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.out, LOG_NOT_OPEN);
    EXPECT_EQ(file_of(result, "/etc/asterisk/victim"), "keep\n");
}

// A FIFO at the run log's name is neither waited on (without a reader an
// open for writing would block for good) nor written to (with one).
TEST_F(RunLog, ThatIsAFifoEndsTheRunWithinASecond)
{
    for (bool with_reader : {false, true}) {
        SCOPED_TRACE(with_reader ? "with a reader" : "without a reader");
        sandbox::Options options;
        options.binaries = {EXTBATCH_BINARY};
        options.seeds = {template_file(), users_file("[1000]\n"), sandbox::fifo(RUN_LOG)};
        auto result = sandbox::run_function(
            [with_reader] {
                return run_for_at_most_a_second({"extbatch", "8001", "1", "r"}, with_reader ? RUN_LOG : "");
            },
            options);
        ASSERT_EQ(result.error, "");
        EXPECT_EQ(result.exit_status, 255);
        EXPECT_EQ(result.out, LOG_NOT_OPEN);
        EXPECT_EQ(users(result), "[1000]\n");
        EXPECT_EQ(file_of(result, INVENTORY), "<absent>");
        EXPECT_EQ(result.modes[RUN_LOG] & S_IFMT, (mode_t)S_IFIFO);
    }
}

using Template = sandbox::Test;

TEST_F(Template, BehindALinkIsFollowed)
{
    auto result = run({"8001", "1", "default", "pw"},
                      {sandbox::file("/etc/asterisk/flash/users_general.ini", TEMPLATE_LINES),
                       sandbox::symlink(TEMPLATE, "/etc/asterisk/flash/users_general.ini")});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(users(result), generated_section("8001", "default", "pw"));
}

using Inventory = sandbox::Test;

TEST_F(Inventory, ReplacesALinkPlantedAtItsName)
{
    auto result = run_with_template({}, {users_file("[1000]\n"),
                                         sandbox::symlink(INVENTORY, "/etc/asterisk/victim"),
                                         sandbox::file("/etc/asterisk/victim", "keep\n")});
    EXPECT_EQ(file_of(result, "/etc/asterisk/victim"), "keep\n");
    EXPECT_EQ(file_of(result, INVENTORY), "1000\n");
    EXPECT_EQ(result.symlinks.count(INVENTORY), 0u);
}

TEST_F(Inventory, OnAReadOnlyTmpStopsWithItsMessage)
{
    sandbox::Options options;
    options.tmp.read_only = true;
    auto result = run_with_template({"8001", "1", "r"}, {users_file("[1000]\n")}, options);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(run_log(result), INVENTORY_NOT_OPEN);
    EXPECT_EQ(users(result), "[1000]\n");
}

}  // namespace
