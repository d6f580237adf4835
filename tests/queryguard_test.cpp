// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// queryguard end to end: the real binary in the sandbox, decided by
// QUERY_STRING alone.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "named_cases.h"
#include "sandbox.h"

namespace {

// Runs the queryguard binary in the sandbox once for each table row and compares its exit status
// with the row's. A backquote or a bar at any place in QUERY_STRING gives status 1, as does
// leaving the variable out, while an empty query gives 0. Rows with arguments or other variables
// show that these do not sway the result. The program must also stay silent and leave no file
// behind or changed.
struct GuardCase : LabelledCase {
    std::optional<std::string> query;  // nullopt: QUERY_STRING not set
    int expected_status;
    std::vector<std::string> arguments = {};
    std::map<std::string, std::string> other_env = {};
};

const GuardCase GUARD_CASES[] = {
    {"unset", std::nullopt, 1},
    {"empty", "", 0},
    {"ordinary query", "name=alice&ext=1001&page=2", 0},
    {"backquote first", "`reboot`", 1},
    {"backquote middle", "ext=10`id`01", 1},
    {"backquote last", "ext=1001`", 1},
    {"backquote alone", "`", 1},
    {"bar first", "|ls", 1},
    {"bar middle", "a=1|b=2", 1},
    {"bar last", "a=1|", 1},
    {"bar alone", "|", 1},
    {"both", "a=`x`|y", 1},
    {"ampersands", "&&a=1&&", 0},
    {"semicolons", ";a=1;reboot;", 0},
    {"dollars", "$HOME$(id)${PATH}", 0},
    {"blanks", " a = 1 \t\n b\r\v\f", 0},
    {"other punctuation", "!\"#%'()*+,-./:<=>?@[\\]^_{}~", 0},
    {"bytes above ASCII", "\xc2\xa6\xef\xbd\x80\xff", 0},
    {"percent-encoded bar and backquote", "a=%7C&b=%60", 0},
    {"arguments do not refuse", "a=1", 0, {"`", "|"}},
    {"arguments do not accept", "a|b", 1, {"a=1"}},
    {"arguments without QUERY_STRING", std::nullopt, 1, {"a=1"}},
    {"other variables are not looked at", "a=1", 0, {}, {{"HTTP_COOKIE", "`|"}}},
    {"a similar name is not QUERY_STRING", std::nullopt, 1, {}, {{"QUERY_STRING_", "a=1"}}},
};

using QueryGuard = sandbox::TestWithParam<GuardCase>;

TEST_P(QueryGuard, ExitStatusDependsOnQueryStringAlone)
{
    const GuardCase &c = GetParam();
    sandbox::Options options;
    options.env = c.other_env;
    // An empty string counts as set: "" enters the environment as "QUERY_STRING=", and only
    // nullopt leaves the name out.
    if (c.query)
        options.env["QUERY_STRING"] = *c.query;
    if (!c.arguments.empty()) {
        // These words are the whole argv, so the program's name has to come first for the row's
        // arguments to start at argv[1].
        options.argv = {"queryguard"};
        options.argv.insert(options.argv.end(), c.arguments.begin(), c.arguments.end());
    }
    sandbox::Result r = sandbox::run(QUERYGUARD_BINARY, options);
    // Without a completed sandbox run the later fields say nothing about the program, so the test
    // ends here.
    ASSERT_EQ(r.error, "");
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_status, c.expected_status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.files.empty());
    EXPECT_TRUE(r.touched.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, QueryGuard, ::testing::ValuesIn(GUARD_CASES),
                         CaseName());

}  // namespace
