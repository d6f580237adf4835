// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The real binary with a fixed file that is not a plain regular file, or
// that cannot be written: the template, the users file, the inventory, the
// upload, the run log. Each file has a table of the kinds it may be (FIFO,
// directory, symbolic link, second hard link, device, full or read-only file
// system, read-only file), checked by one harness: the run's exact outcome,
// and nothing lost or touched beyond what it may change.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "driver.h"
#include "extbatch.h"
#include "extbatch_fault_cases.h"
#include "section_file.h"
#include "streams.h"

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

// The users file is appended to only when it is a regular file; a link to
// one is followed. The next section tries the open again.
struct UsersFileKind : NamedCase {
    std::vector<sandbox::Entry> seeds;
    bool with_reader;  // of the FIFO at the users file's name
    std::string out;
    std::map<std::string, std::string> files;  // regular files under /etc/asterisk after it
};

const std::string SECTION = "\n\n[8001]\nx = 1\n";

std::vector<UsersFileKind> users_file_kinds()
{
    const std::string cannot_open_twice = std::string(CANNOT_OPEN_USERS) + CANNOT_OPEN_USERS;
    return {
        {"Fifo", {sandbox::fifo(USERS)}, false, cannot_open_twice, {}},
        {"FifoWithAReader", {sandbox::fifo(USERS)}, true, cannot_open_twice, {}},
        {"Directory", {sandbox::directory(USERS)}, false, cannot_open_twice, {}},
        {"Device", {sandbox::symlink(USERS, "/dev/null")}, false, cannot_open_twice, {}},
        {"LinkToAFile", {sandbox::file("/etc/asterisk/real.conf", "[general]\n"),
                         sandbox::symlink(USERS, "/etc/asterisk/real.conf")},
         false, "", {{"/etc/asterisk/real.conf", "[general]\n" + SECTION + SECTION}}},
        {"Absent", {}, false, "", {{USERS, SECTION + SECTION}}},
    };
}

using UsersFileKinds = sandbox::TestWithParam<UsersFileKind>;

TEST_P(UsersFileKinds, AreAppendedToOnlyWhenRegular)
{
    const UsersFileKind &c = GetParam();
    sandbox::Options options;
    options.seeds = c.seeds;
    bool with_reader = c.with_reader;
    sandbox::Result r = sandbox::run_function(
        [with_reader] {
            int reader = with_reader ? open(USERS, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            static Writer out;
            static UsersFile users;
            writer_open(out, STDOUT_FILENO);
            bool first = append_extension_section(users, SECTION.data(), SECTION.size(), out);
            bool second = append_extension_section(users, SECTION.data(), SECTION.size(), out);
            bool synced = !(first || second) || sync_users_file(users);
            writer_flush(out);
            char byte;
            if (reader >= 0 && read(reader, &byte, 1) > 0)
                return 9;
            return (first ? 1 : 0) + (second ? 2 : 0) + (synced ? 4 : 0);
        },
        options);
    ASSERT_EQ(r.error, "");
    bool appends = c.out.empty();
    EXPECT_EQ(r.exit_status, appends ? 7 : 4);
    EXPECT_EQ(r.out, c.out);
    std::map<std::string, std::string> files;
    for (const auto &[path, bytes] : r.files)
        if (path.rfind("/etc/asterisk/", 0) == 0)
            files[path] = bytes;
    EXPECT_EQ(files, c.files);
}

INSTANTIATE_TEST_SUITE_P(Cases, UsersFileKinds, testing::ValuesIn(users_file_kinds()),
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

// The upload with a second name, made inside the root just before an
// in-process run.
using Import = sandbox::Test;

TEST_F(Import, HardLinkedFileIsNotOpened)
{
    sandbox::Options options;
    options.seeds = {template_file(), import_file("up.csv", upload_line("801", {}, "\r\n"))};
    auto result = sandbox::run_function(
        [] {
            if (link("/tmp/up.csv", "/tmp/other.csv") != 0)
                return 2;
            char *argv[] = {(char *)"extbatch", (char *)"up.csv", nullptr};
            return run_extbatch(2, argv) == -1 ? 0 : 1;
        },
        options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(run_log(result), upload_not_open("up.csv"));
    EXPECT_EQ(file_of(result, "/tmp/other.csv"), upload_line("801", {}, "\r\n"));
}

using RunLog = sandbox::Test;

TEST_F(RunLog, ThatCannotBeOpenedStopsBeforeAnythingIsRead)
{
    sandbox::Options options;
    options.www.read_only = true;
    auto result = run_with_template({"8001", "1", "default"}, {users_file("[1000]\n")}, options);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.out, LOG_NOT_OPEN);
    EXPECT_EQ(file_of(result, INVENTORY), ABSENT);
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
        EXPECT_EQ(file_of(result, INVENTORY), ABSENT);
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

// The fault cases' tables, one for each fixed file.
using FixedFileKinds = sandbox::TestWithParam<FaultCase>;

TEST_P(FixedFileKinds, EndAsStatedAndLoseNothing)
{
    const FaultCase &c = GetParam();
    for (const sandbox::Entry &entry : c.options.seeds) {
        if (entry.kind == sandbox::Kind::device && !sandbox::runs_as_other_users())
            GTEST_SKIP() << "a device node can be made only where the sandbox runs as root";
    }
    expect_as_stated(c);
}

// A run that stops before it appends anything: the users file as seeded.
FaultCase stopped_case(const char *name, std::vector<sandbox::Entry> seeds, std::string log,
                       std::string out = "")
{
    FaultCase c = range_case(name, std::move(seeds));
    c.exit_status = 255;
    c.out = std::move(out);
    c.log = std::move(log);
    c.appended = {};
    return c;
}

FaultCase log_link_case(const char *name, std::vector<sandbox::Entry> seeds)
{
    seeds.insert(seeds.begin(), {template_file(), users_file("[1000]\n")});
    return stopped_case(name, std::move(seeds), ABSENT, LOG_NOT_OPEN);
}

std::vector<FaultCase> run_log_cases()
{
    std::vector<FaultCase> cases;
    {
        // The sections are in, but the report never reached the run log.
        FaultCase c = range_case("RunLogThatCannotBeWrittenFailsTheRun", {template_file()});
        c.options.www.size = "4k";
        c.options.www.fill = true;
        c.exit_status = 255;
        c.log = "";
        cases.push_back(c);
    }
    // A link at /www/log is followed to the directory it names, as an
    // administrator sets one up to keep the log off the flash card; the log
    // file itself is never a link (RunLog.IsNeverWrittenThroughALink).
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
    cases.push_back(log_link_case("RunLogIsADirectory", {sandbox::directory(RUN_LOG)}));
    cases.push_back(log_link_case("RunLogIsADevice", {sandbox::device(RUN_LOG)}));
    {
        FaultCase c = log_link_case("RunLogIsReadOnly", {sandbox::file(RUN_LOG, "keep\n", 0444)});
        c.options.without_dac_override = true;
        c.log = "keep\n";
        cases.push_back(c);
    }
    return cases;
}

// The users file's file system filled so that it can grow by `room` bytes.
FaultCase full_users_case(const char *name, size_t room)
{
    FaultCase c = stopped_case(name, {template_file(), users_file(users_of_size(page_size() - room))}, FAILURE,
                               std::string(CANNOT_WRITE_USERS) + CANNOT_WRITE_USERS);
    c.options.etc_asterisk.size = "16k";
    c.options.etc_asterisk.fill = true;
    c.options.etc_asterisk.blocks_left = 1;  // for the journal
    return c;
}

std::vector<FaultCase> users_file_cases()
{
    std::vector<FaultCase> cases;
    const size_t section = generated_section("8001", "r", "p").size();

    cases.push_back(full_users_case("UsersFileSystemFullToWithinAFewBytes", 3));
    cases.push_back(full_users_case("UsersFileSystemFullToWithinHalfASection", section / 2));
    cases.push_back(full_users_case("UsersFileSystemFull", 0));
    // The last append decides the run: a section that did not fit is cut
    // back, the ones before it stay, and a later one that fits still lands.
    {
        FaultCase c = full_users_case("UsersFileSystemFullAfterOneSection", section + section / 2);
        c.out = CANNOT_WRITE_USERS;
        c.appended = {generated_section("8001", "r", "p")};
        cases.push_back(c);
    }
    {
        const std::string big = upload_line("801", {{9, std::string(200, 'n')}});
        FaultCase c = full_users_case("UsersFileSystemFullForTheFirstSectionNotTheNext",
                                      blank_line_section("802").size() + 100);
        c.args = {"up.csv"};
        c.options.seeds.push_back(import_file("up.csv", big + upload_line("802")));
        c.exit_status = 0;
        c.out = "tmp0=\n" + std::string(CANNOT_WRITE_USERS) + "tmp0=\n";
        c.log = SUCCESS;
        c.appended = {blank_line_section("802")};
        cases.push_back(c);
    }
    {
        std::string users = users_of_size(page_size() - imported_section("801").size() / 2);
        FaultCase c;
        c.name = "ImportIntoAFileSystemFullToWithinHalfASection";
        c.args = {"up.csv"};
        c.options.seeds = {template_file(), users_file(users), import_file("up.csv", extension_line("801"))};
        c.options.etc_asterisk.size = "16k";
        c.options.etc_asterisk.fill = true;
        c.options.etc_asterisk.blocks_left = 1;  // for the journal
        c.exit_status = 255;
        c.out = "tmp0=\n" + std::string(CANNOT_WRITE_USERS);
        c.log = FAILURE;
        cases.push_back(c);
    }
    {
        // Unlike the run log and the upload, the users file may have a
        // second name: the sections land in the one file both names share.
        FaultCase c = range_case("UsersFileIsASecondNameOfAnotherFile",
                                 {template_file(), sandbox::file("/etc/asterisk/kept.conf", "[1000]\n"),
                                  sandbox::hard_link(USERS, "/etc/asterisk/kept.conf")});
        c.changed["/etc/asterisk/kept.conf"] = "[1000]\n" + c.appended[0] + c.appended[1];
        cases.push_back(c);
    }
    cases.push_back(stopped_case("UsersFileIsADevice", {template_file(), sandbox::device(USERS)}, INVENTORY_NOT_OPEN));
    {
        FaultCase c = stopped_case("UsersFileOnAReadOnlyFileSystem", {template_file(), users_file("[1000]\n")},
                                   FAILURE, std::string(CANNOT_OPEN_USERS) + CANNOT_OPEN_USERS);
        c.options.etc_asterisk.read_only = true;
        cases.push_back(c);
        FaultCase absent = c;
        absent.name = "NoUsersFileOnAReadOnlyFileSystem";
        absent.options.seeds = {template_file()};
        cases.push_back(absent);
        c.name = "UsersFileOnAReadOnlyFileSystemImported";
        c.args = {"up.csv"};
        c.options.seeds.push_back(import_file("up.csv", upload_line("801") + upload_line("802")));
        c.out = "tmp0=\n" + std::string(CANNOT_OPEN_USERS) + "tmp0=\n" + CANNOT_OPEN_USERS;
        cases.push_back(c);
    }
    {
        FaultCase c = stopped_case("UsersFileIsReadOnly", {template_file(), sandbox::file(USERS, "[1000]\n", 0444)},
                                   FAILURE, std::string(CANNOT_OPEN_USERS) + CANNOT_OPEN_USERS);
        c.options.without_dac_override = true;
        c.modes[USERS] = 0444;
        cases.push_back(c);
    }
    return cases;
}

std::vector<FaultCase> inventory_cases()
{
    std::vector<FaultCase> cases;
    {
        FaultCase c = stopped_case("InventoryOnAFullTmp", {template_file(), users_file("[1000]\n")},
                                   INVENTORY_NOT_OPEN);
        c.options.tmp.size = "4k";
        c.options.tmp.fill = true;
        cases.push_back(c);
    }
    // The inventory is written afresh and put in place under its name, so
    // whatever stood there is replaced and nothing it named is written.
    for (auto [name, entry] : {std::pair{"InventoryIsAFifo", sandbox::fifo(INVENTORY)},
                               std::pair{"InventoryIsADevice", sandbox::device(INVENTORY)}}) {
        FaultCase c = range_case(name, {template_file(), users_file("[1000]\n"), entry});
        c.options.timeout = std::chrono::seconds(5);
        cases.push_back(c);
    }
    {
        FaultCase c = range_case("InventoryIsASecondNameOfAnotherFile",
                                 {template_file(), users_file("[1000]\n"), sandbox::file("/tmp/kept", "keep\n"),
                                  sandbox::hard_link(INVENTORY, "/tmp/kept")});
        cases.push_back(c);
    }
    return cases;
}

std::vector<FaultCase> template_cases()
{
    const char *flash = "/etc/asterisk/flash/users_general.ini";
    std::vector<FaultCase> cases;
    cases.push_back(stopped_case("TemplateThatCannotBeReadStopsTheRun",
                                 {sandbox::directory(TEMPLATE), users_file("[1000]\n")}, TEMPLATE_NOT_OPEN));
    cases.push_back(stopped_case("TemplateIsADevice", {sandbox::device(TEMPLATE), users_file("[1000]\n")},
                                 TEMPLATE_NOT_OPEN));
    // A link is followed, but to a regular file only: a device it names
    // is one the node test above cannot reach on the root's nodev mounts.
    cases.push_back(stopped_case("TemplateLinkedToADevice",
                                 {sandbox::symlink(TEMPLATE, "/dev/null"), users_file("[1000]\n")},
                                 TEMPLATE_NOT_OPEN));
    cases.push_back(range_case("TemplateIsASecondNameOfAnotherFile",
                               {sandbox::file(flash, TEMPLATE_LINES), sandbox::hard_link(TEMPLATE, flash)}));
    {
        sandbox::Entry read_only = template_file();
        read_only.mode = 0444;
        FaultCase c = range_case("TemplateIsReadOnly", {read_only});
        c.options.without_dac_override = true;
        c.modes[TEMPLATE] = 0444;
        cases.push_back(c);
    }
    {
        sandbox::Entry unreadable = template_file();
        unreadable.mode = 0;
        FaultCase c = stopped_case("TemplateUnreadableWithoutDacOverride", {unreadable, users_file("[1000]\n")},
                                   TEMPLATE_NOT_OPEN);
        c.options.without_dac_override = true;
        cases.push_back(c);
    }
    return cases;
}

FaultCase upload_case(const char *name, std::vector<sandbox::Entry> seeds)
{
    FaultCase c;
    c.name = name;
    c.args = {"up.csv"};
    c.options.seeds = {template_file(), users_file("[1000]\n")};
    c.options.seeds.insert(c.options.seeds.end(), seeds.begin(), seeds.end());
    c.exit_status = 255;
    c.out = not_open("/tmp/up.csv");
    c.log = upload_not_open("up.csv");
    return c;
}

std::vector<FaultCase> upload_cases()
{
    const sandbox::Entry unreadable = sandbox::file("/tmp/up.csv", extension_line("801", "\r\n"), 0);
    std::vector<FaultCase> cases;
    {
        FaultCase c = upload_case("UnreadableUploadWithoutDacOverride", {unreadable});
        c.options.without_dac_override = true;
        c.modes["/tmp/up.csv"] = 0;
        cases.push_back(c);
    }
    {
        // Root passes over file modes, in a user namespace too: the upload
        // is read, and its converted copy keeps the mode.
        FaultCase c = upload_case("UnreadableUploadIsReadByRoot", {unreadable});
        c.exit_status = 0;
        c.out = "tmp0=\n";
        c.log = SUCCESS;
        c.appended = {imported_section("801")};
        c.changed["/tmp/up.csv"] = extension_line("801");
        c.modes["/tmp/up.csv"] = 0;
        cases.push_back(c);
    }
    cases.push_back(upload_case("UploadIsADevice", {sandbox::device("/tmp/up.csv")}));
    cases.push_back(upload_case("UploadIsASecondNameOfAnotherFile",
                                {sandbox::file("/tmp/other.csv", extension_line("801", "\r\n")),
                                 sandbox::hard_link("/tmp/up.csv", "/tmp/other.csv")}));
    return cases;
}

INSTANTIATE_TEST_SUITE_P(RunLog, FixedFileKinds, testing::ValuesIn(run_log_cases()), CaseName());
INSTANTIATE_TEST_SUITE_P(UsersFile, FixedFileKinds, testing::ValuesIn(users_file_cases()), CaseName());
INSTANTIATE_TEST_SUITE_P(Inventory, FixedFileKinds, testing::ValuesIn(inventory_cases()), CaseName());
INSTANTIATE_TEST_SUITE_P(Template, FixedFileKinds, testing::ValuesIn(template_cases()), CaseName());
INSTANTIATE_TEST_SUITE_P(Upload, FixedFileKinds, testing::ValuesIn(upload_cases()), CaseName());

}  // namespace
