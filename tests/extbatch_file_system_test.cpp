// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The real binary with odd template and users files: NUL bytes, no line end,
// ten megabytes. Each run's exact outcome, and nothing lost or touched beyond
// what it may change. The fixed files' kinds, full and read-only file systems
// among them, are in extbatch_fixed_files_test.cpp.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "extbatch_checks.h"
#include "extbatch_fault_cases.h"

namespace {

using namespace extbatch_test;

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

std::vector<FaultCase> fault_cases()
{
    std::vector<FaultCase> cases;
    {
        const char type_line[] = "type=fri\0end\n";
        std::string lines = replaced(TEMPLATE_LINES, "type=friend\n", std::string(type_line, sizeof type_line - 1));
        FaultCase c = range_case("TemplateWithNulBytes", {template_file(lines)});
        for (std::string &s : c.appended)
            s = replaced(s, "type=friend\n", "type=fri\n");
        cases.push_back(c);
    }
    {
        FaultCase c = range_case("TemplateWithNoLineEndAtAll", {template_file("allow=ulaw,alaw")});
        c.appended.clear();
        for (std::string n : {"8001", "8002"}) {
            c.appended.push_back("\n\n[" + n + "]\ncid_number = " + n + "\nmailbox = " + n +
                                 "\nqualify = yes\ncallgroup  = 1\npickupgroup  = 1\ncontext = DLPN_r\n"
                                 "fullname = " + n + "\nsecret = p\nemail = \ndahdichan = \nallow=ulaw,alaw\n");
        }
        cases.push_back(c);
    }
    {
        std::string padding;
        while (padding.size() < 10u << 20)
            padding += "x-" + std::string(97, 'p') + "\n";
        cases.push_back(range_case("TemplateOfTenMegabytes", {template_file(TEMPLATE_LINES + padding)}));
    }

    {
        const char bytes[] = "[general]\nx=1\0\0y\n\n\n[8001]\ncid_number = 8001\0\n";
        std::string users(bytes, sizeof bytes - 1);
        FaultCase c = range_case("UsersFileWithNulBytes", {template_file(), users_file(users)});
        c.log = already_existed("8001") + SUCCESS;
        c.appended = {generated_section("8002", "r", "p")};
        c.changed[INVENTORY] = "8001\n";
        cases.push_back(c);
    }
    {
        FaultCase c = range_case("UsersFileWithNoLineEndAtAll", {template_file(), users_file("[8001]")});
        c.log = already_existed("8001") + SUCCESS;
        c.appended = {generated_section("8002", "r", "p")};
        c.changed[INVENTORY] = "8001\n";
        cases.push_back(c);
    }
    {
        std::string users = "[general]\n";
        while (users.size() < 10u << 20)
            users += "; " + std::string(97, 'c') + "\n";
        users += "[8001]\ncid_number = 8001\n";
        FaultCase c = range_case("UsersFileOfTenMegabytes", {template_file(), users_file(users)});
        c.log = already_existed("8001") + SUCCESS;
        c.appended = {generated_section("8002", "r", "p")};
        c.changed[INVENTORY] = "8001\n";
        cases.push_back(c);
    }
    {
        // Inventory lines are read 499 characters at a time, so one header
        // line of 10 MB stands for 500 extensions.
        std::string header = "[1" + std::string(10u << 20, '0');
        FaultCase c = range_case("UsersFileOfOneTenMegabyteHeaderLine", {template_file(), users_file(header)});
        c.exit_status = 255;
        c.log = PBX_FULL;
        c.appended = {};
        c.changed[INVENTORY] = header.substr(1) + "\n";
        cases.push_back(c);
    }
    return cases;
}

using FaultCases = sandbox::TestWithParam<FaultCase>;

TEST_P(FaultCases, EndAsStatedAndLoseNothing)
{
    expect_as_stated(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultCases, testing::ValuesIn(fault_cases()),
                         CaseName());

// The table relies on this: a filled mount leaves a file exactly the unused
// end of its last block to grow into.
TEST(FaultFixture, FillLeavesOnlyTheEndOfTheLastBlock)
{
    SANDBOX_REQUIRED();
    sandbox::Options options;
    options.etc_asterisk.size = "16k";
    options.etc_asterisk.fill = true;
    options.seeds = {users_file(users_of_size(page_size() - 3))};
    sandbox::Result result = sandbox::run_function(
        [] {
            struct statvfs fs;
            int fd = open(USERS, O_WRONLY | O_APPEND);
            bool room = write(fd, "abc", 3) == 3;
            bool then_full = write(fd, "d", 1) == -1 && errno == ENOSPC;
            bool no_blocks = statvfs("/etc/asterisk", &fs) == 0 && fs.f_bavail == 0;
            return (room ? 0 : 1) | (then_full ? 0 : 2) | (no_blocks ? 0 : 4);
        },
        options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(users(result).size(), page_size());
}

}  // namespace
