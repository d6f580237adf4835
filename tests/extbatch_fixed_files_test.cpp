// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The real binary with a fixed file that is not a regular file: the template,
// the users file, the inventory.
#include <gtest/gtest.h>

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

}  // namespace
