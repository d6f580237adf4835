// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// One fault case through the real binary: what a run must print, log and
// append, and that it changes nothing else.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "config_reader.h"
#include "extbatch_sandbox.h"
#include "named_cases.h"

namespace extbatch_test {

inline const char ABSENT[] = "<absent>";

inline size_t page_size()
{
    return (size_t)sysconf(_SC_PAGESIZE);
}

// A users file of exactly `size` bytes: a section, then comment lines.
inline std::string users_of_size(size_t size)
{
    std::string users = "[general]\nx = 1\n";
    while (users.size() + 64 <= size)
        users += ";" + std::string(62, '-') + "\n";
    users += ";" + std::string(size - users.size() - 2, '-') + "\n";
    return users;
}

struct FaultCase : NamedCase {
    std::vector<std::string> args;
    sandbox::Options options;  // its seeds hold every file of the case
    int exit_status;
    std::string out;
    std::string log;                      // at RUN_LOG
    std::vector<std::string> appended;    // after the seeded users file
    std::map<std::string, std::string> changed;  // other files the run leaves changed or new
    std::map<std::string, mode_t> modes;         // permission bits after the run
};

inline std::string seeded(const FaultCase &c, const std::string &path)
{
    for (const sandbox::Entry &entry : c.options.seeds) {
        if (entry.path == path && entry.kind == sandbox::Kind::file)
            return entry.bytes;
        if (entry.path == path && entry.kind == sandbox::Kind::hard_link)
            return seeded(c, entry.bytes);
    }
    return ABSENT;
}

inline FaultCase range_case(const char *name, std::vector<sandbox::Entry> seeds)
{
    FaultCase c;
    c.name = name;
    c.args = {"8001", "2", "r", "p"};
    c.options.seeds = std::move(seeds);
    c.exit_status = 0;
    c.log = SUCCESS;
    c.appended = {generated_section("8001", "r", "p"), generated_section("8002", "r", "p")};
    return c;
}

// The run ends as the case states; the users file is as it was plus exactly
// the sections the case names; no other file changes but those it names.
inline void expect_as_stated(const FaultCase &c)
{
    sandbox::Result result = run(c.args, {}, c.options);
    ASSERT_EQ(result.error, "");

    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(run_log(result), c.log);

    // The users file as it was, plus exactly the whole sections expected,
    // and no line that was not unreadable before.
    const std::string before = seeded(c, USERS);
    std::string expected = before == ABSENT ? "" : before;
    for (const std::string &section : c.appended)
        expected += section;
    if (before == ABSENT && c.appended.empty())
        expected = ABSENT;
    const std::string after = users(result);
    EXPECT_EQ(after.size(), expected.size());
    EXPECT_TRUE(after == expected) << "the users file is not as expected";
    if (before != ABSENT) {
        config_reader::Config was = config_reader::read(before), is = config_reader::read(after);
        EXPECT_EQ(is.errors, was.errors);
        EXPECT_EQ(is.sections.size(), was.sections.size() + c.appended.size());
    }

    // Nothing outside the fixed paths changes but what the case names.
    EXPECT_EQ(result.touched, std::vector<std::string>{});
    const std::set<std::string> may_change = {USERS, RUN_LOG, INVENTORY};
    for (const auto &[path, bytes] : result.files) {
        auto named = c.changed.find(path);
        if (named != c.changed.end()) {
            EXPECT_TRUE(bytes == named->second) << path << " is not as expected";
        } else if (may_change.count(path) == 0 && path.rfind("/.fill") == std::string::npos) {
            EXPECT_TRUE(bytes == seeded(c, path)) << path << " was changed or made";
        }
    }
    for (const auto &[path, bytes] : c.changed)
        EXPECT_EQ(result.files.count(path), 1u) << path << " is missing";
    for (const sandbox::Entry &entry : c.options.seeds) {
        if (entry.kind != sandbox::Kind::file) {
            EXPECT_EQ(result.modes.count(entry.path), 1u) << entry.path << " is gone";
        }
        if (entry.kind == sandbox::Kind::symlink) {
            EXPECT_EQ(result.symlinks[entry.path], entry.bytes);
        }
    }
    for (const auto &[path, mode] : c.modes)
        EXPECT_EQ(result.modes[path] & 07777, mode) << path;
}

}  // namespace extbatch_test
