// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// boardmodel end to end: the real binary in the sandbox, reading a fixture
// file bound as /dev/mmcblk0.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extbatch_contract.h"
#include "extbatch_sandbox.h"
#include "sandbox.h"
#include "named_cases.h"

namespace {

using namespace std::string_literals;
using extbatch_test::BOARDMODEL_OPEN_FAILED;

struct ModelCase : LabelledCase {
    std::optional<std::string> device;  // nullopt: no /dev/mmcblk0 at all
    std::string expected_out;
    int expected_status = 0;
    std::vector<std::string> argv = {};
};

const ModelCase MODEL_CASES[] = {
    {"code 20", "20", "ra4c"},
    {"code 50", "50", "ra7c"},
    {"code 16", "16", "vo3m"},
    {"code 50 then line end", "50\n", "ra7c"},
    {"only two characters are read", "167", "vo3m"},
    {"only two characters are read of 500", "500", "ra7c"},
    {"single digit then line end", "5\n", "ra4c"},
    {"a line end stops the read", "1\n6", "ra4c"},
    {"line end first", "\n16", "ra4c"},
    {"NUL byte", "\0"s "50", "ra4c"},
    {"blank then digit", " 7", "ra4c"},
    {"blank then 16 reads only blank and 1", " 16", "ra4c"},
    {"negative", "-16", "ra4c"},
    {"not a number", "ab", "ra4c"},
    {"digit then garbage", "5x", "ra4c"},
    {"code 30", "30", "ra4c"},
    {"single digit at end of data", "5", "ra4c"},
    {"empty device", "", "ra4c"},
    {"no device", std::nullopt, BOARDMODEL_OPEN_FAILED, 255},
    {"arguments are ignored", "16", "vo3m", 0, {"boardmodel", "50"}},
    {"arguments are ignored without a device", std::nullopt, BOARDMODEL_OPEN_FAILED, 255,
     {"boardmodel", "20"}},
};

using BoardModel = sandbox::TestWithParam<ModelCase>;

TEST_P(BoardModel, PrintsTheModelNameOfTheDeviceCode)
{
    const ModelCase &c = GetParam();
    sandbox::Options options;
    options.device = c.device;
    options.argv = c.argv;
    sandbox::Result r = sandbox::run(BOARDMODEL_BINARY, options);
    ASSERT_EQ(r.error, "");
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_status, c.expected_status);
    EXPECT_EQ(r.out, c.expected_out);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.files.empty());
    EXPECT_TRUE(r.touched.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BoardModel, ::testing::ValuesIn(MODEL_CASES),
                         CaseName());

// Inside the sandbox: runs boardmodel with standard output at `output`
// (as given when empty) and gives its exit status; 124 when it had not
// ended after a second (it is then killed).
int run_for_at_most_a_second(const std::string &output)
{
    return sandbox::run_inside("/usr/local/sbin/boardmodel", {"boardmodel"}, 1000, output);
}

struct EndCase : NamedCase {
    std::optional<std::string> device;    // a regular file's bytes
    std::vector<sandbox::Entry> seeds;    // or something else at /dev/mmcblk0
    std::string output;                   // standard output's path; empty: as given
    int expected_status;
    std::string expected_out;
};

// What is neither a block device nor a regular file is refused at once, a
// FIFO included (an open of one would wait for a writer); a model name
// that cannot be written makes the run fail.
const EndCase END_CASES[] = {
    {"FifoAtTheDevice", std::nullopt, {sandbox::fifo("/dev/mmcblk0")}, "", 255, BOARDMODEL_OPEN_FAILED},
    {"DirectoryAtTheDevice", std::nullopt, {sandbox::directory("/dev/mmcblk0")}, "", 255, BOARDMODEL_OPEN_FAILED},
    {"OutputThatCannotBeWritten", "50", {}, "/dev/full", 255, ""},
    {"OutputThatCanBeWritten", "50", {}, "/dev/null", 0, ""},
};

using BoardModelEnds = sandbox::TestWithParam<EndCase>;

TEST_P(BoardModelEnds, AtOnceWithTheRightStatus)
{
    const EndCase &c = GetParam();
    sandbox::Options options;
    options.binaries = {BOARDMODEL_BINARY};
    options.device = c.device;
    options.seeds = c.seeds;
    std::string output = c.output;
    sandbox::Result r = sandbox::run_function([output] { return run_for_at_most_a_second(output); }, options);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.exit_status, c.expected_status) << "124: still running after a second";
    EXPECT_EQ(r.out, c.expected_out);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoardModelEnds, ::testing::ValuesIn(END_CASES),
                         CaseName());

// A pipe whose reader has gone: the name is not written whole, so 255, not
// death by SIGPIPE (141 from a shell).
using BoardModelPipe = sandbox::Test;

TEST_F(BoardModelPipe, ClosedPipeEndsWith255)
{
    sandbox::Options options;
    options.binaries = {BOARDMODEL_BINARY};
    options.device = "50";
    sandbox::Result r = sandbox::run_function(
        [] {
            return extbatch_test::run_with_descriptors("/usr/local/sbin/boardmodel", {"boardmodel"},
                                                       extbatch_test::Descriptors::PIPE_CLOSED_AT_ONCE);
        },
        options);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.exit_status, 255) << "128 + signal when killed";
}

}  // namespace
