// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The real binary against full and read-only file systems, planted links,
// uploads it must not read, and odd template and users files: each run's
// exact outcome, and nothing lost or touched beyond what it may change.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <map>
#include <set>

#include "config_reader.h"
#include "extbatch_checks.h"
#include "extbatch_sandbox.h"
#include "named_cases.h"

namespace {

using namespace extbatch_test;

const char ABSENT[] = "<absent>";

size_t page_size()
{
    return (size_t)sysconf(_SC_PAGESIZE);
}

// A users file of exactly `size` bytes: a section, then comment lines.
std::string users_of_size(size_t size)
{
    std::string users = "[general]\nx = 1\n";
    while (users.size() + 64 <= size)
        users += ";" + std::string(62, '-') + "\n";
    users += ";" + std::string(size - users.size() - 2, '-') + "\n";
    return users;
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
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

std::string seeded(const FaultCase &c, const std::string &path)
{
    for (const sandbox::Entry &entry : c.options.seeds) {
        if (entry.path == path && entry.kind == sandbox::Kind::file)
            return entry.bytes;
    }
    return ABSENT;
}

FaultCase range_case(const char *name, std::vector<sandbox::Entry> seeds)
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

// The users file's file system filled so that it can grow by `room` bytes.
FaultCase full_users_case(const char *name, size_t room)
{
    FaultCase c = range_case(name, {template_file(), users_file(users_of_size(page_size() - room))});
    c.options.etc_asterisk.size = "16k";
    c.options.etc_asterisk.fill = true;
    c.exit_status = 255;
    c.out = std::string(CANNOT_WRITE_USERS) + CANNOT_WRITE_USERS;
    c.log = FAILURE;
    c.appended = {};
    return c;
}

FaultCase log_link_case(const char *name, std::vector<sandbox::Entry> seeds)
{
    seeds.insert(seeds.begin(), {template_file(), users_file("[1000]\n")});
    FaultCase c = range_case(name, seeds);
    c.exit_status = 255;
    c.out = LOG_NOT_OPEN;
    c.log = ABSENT;
    c.appended = {};
    return c;
}

FaultCase unreadable_upload_case(const char *name)
{
    FaultCase c;
    c.name = name;
    c.args = {"up.csv"};
    c.options.seeds = {template_file(), users_file("[1000]\n"),
                       sandbox::file("/tmp/up.csv", extension_line("801", "\r\n"), 0)};
    c.modes["/tmp/up.csv"] = 0;
    return c;
}

std::vector<FaultCase> fault_cases()
{
    std::vector<FaultCase> cases;
    const size_t section = generated_section("8001", "r", "p").size();

    cases.push_back(full_users_case("UsersFileSystemFullToWithinAFewBytes", 3));
    cases.push_back(full_users_case("UsersFileSystemFullToWithinHalfASection", section / 2));
    cases.push_back(full_users_case("UsersFileSystemFull", 0));
    {
        std::string users = users_of_size(page_size() - imported_section("801").size() / 2);
        FaultCase c;
        c.name = "ImportIntoAFileSystemFullToWithinHalfASection";
        c.args = {"up.csv"};
        c.options.seeds = {template_file(), users_file(users), import_file("up.csv", extension_line("801"))};
        c.options.etc_asterisk.size = "16k";
        c.options.etc_asterisk.fill = true;
        c.exit_status = 255;
        c.out = "tmp0=\n" + std::string(CANNOT_WRITE_USERS);
        c.log = FAILURE;
        cases.push_back(c);
    }
    {
        // The sections are in, but the report never reached the run log.
        FaultCase c = range_case("RunLogThatCannotBeWrittenFailsTheRun", {template_file()});
        c.options.www.size = "4k";
        c.options.www.fill = true;
        c.exit_status = 255;
        c.log = "";
        cases.push_back(c);
    }
    {
        FaultCase c = range_case("InventoryOnAFullTmp", {template_file(), users_file("[1000]\n")});
        c.options.tmp.size = "4k";
        c.options.tmp.fill = true;
        c.exit_status = 255;
        c.log = INVENTORY_NOT_OPEN;
        c.appended = {};
        cases.push_back(c);
    }
    {
        FaultCase c = range_case("TemplateThatCannotBeReadStopsTheRun",
                                 {sandbox::directory(TEMPLATE), users_file("[1000]\n")});
        c.exit_status = 255;
        c.log = TEMPLATE_NOT_OPEN;
        c.appended = {};
        cases.push_back(c);
    }

    // A link at /www/log is followed to the directory it names, as an
    // administrator sets one up to keep the log off the flash card; the log
    // file itself is never a link (see the start-up tests).
    {
        FaultCase c = range_case("LogDirectoryLinkedToAnotherDirectory",
                                 {template_file(), sandbox::directory("/tmp/weblog"),
                                  sandbox::symlink("/www/log", "/tmp/weblog")});
        c.log = ABSENT;
        c.changed["/tmp/weblog/bulk_users.log"] = SUCCESS;
        cases.push_back(c);
    }
    cases.push_back(log_link_case("LogDirectoryLinkDangling", {sandbox::symlink("/www/log", "/tmp/nowhere")}));
    cases.push_back(log_link_case("LogDirectoryLinkedToAFile", {sandbox::symlink("/www/log", USERS)}));
    // The run log is emptied only when it is a file of its own: a second
    // name of another file leaves that file as it was.
    {
        FaultCase c = log_link_case("RunLogIsASecondNameOfAnotherFile",
                                    {sandbox::file("/www/kept.log", "keep\n"),
                                     sandbox::hard_link(RUN_LOG, "/www/kept.log")});
        c.log = "keep\n";
        cases.push_back(c);
    }
    cases.push_back(log_link_case("RunLogIsAFifo", {sandbox::fifo(RUN_LOG)}));

    {
        FaultCase c = unreadable_upload_case("UnreadableUploadWithoutDacOverride");
        c.options.without_dac_override = true;
        c.exit_status = 255;
        c.out = not_open("/tmp/up.csv");
        c.log = upload_not_open("up.csv");
        cases.push_back(c);
    }
    {
        // Root passes over file modes, in a user namespace too: the upload
        // is read, and its converted copy keeps the mode.
        FaultCase c = unreadable_upload_case("UnreadableUploadIsReadByRoot");
        c.exit_status = 0;
        c.out = "tmp0=\n";
        c.log = SUCCESS;
        c.appended = {imported_section("801")};
        c.changed["/tmp/up.csv"] = extension_line("801");
        cases.push_back(c);
    }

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
    const FaultCase &c = GetParam();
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
