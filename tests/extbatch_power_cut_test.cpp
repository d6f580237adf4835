// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Power cuts at every counted file-system call of a run: the stable
// storage then holds each file as of its last flush plus any prefix of what
// was written since (a name made or removed since its directory's last
// flush may be there or not), and the next run, with no arguments as at
// boot, must leave the users file exactly as it was before the run that
// was cut off, or as that run would have left it, with no section the
// PBX's reader finds without its secret. Then journals a run must not take.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "config_reader.h"
#include "driver.h"
#include "file_io.h"
#include "journal.h"
#include "extbatch_fault_cases.h"
#include "extbatch_sandbox.h"
#include "named_cases.h"

namespace {

using namespace extbatch_test;

const size_t BLOCK = 4096;

// Existing extensions, each whole, under a [general] that turns SIP on.
std::string existing_sections()
{
    std::string users = "[general]\nhassip = yes\n";
    for (int number = 1000; number < 1030; number++)
        users += generated_section(std::to_string(number), "r", "old");
    return users;
}

std::string whole_file(const char *path)
{
    struct stat status;
    return lstat(path, &status) != 0 ? ABSENT : sandbox::read_file(path);
}

// In place, so the users file keeps its inode as a power cut leaves it.
void put_file(const char *path, const std::string &bytes)
{
    if (bytes == ABSENT) {
        unlink(path);
        return;
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size())
        dprintf(STDOUT_FILENO, "cannot plant %s\n", path);
    close(fd);
}

// What the stable storage holds as the run goes: taken in after each flush.
struct Stable {
    std::string users;
    bool journal_named = false;  // as of its directory's last flush
    std::string journal_named_as;
    std::string journal_flushed = ABSENT;
};

Stable stable;
long cut_at, calls;
IoCall previous_kind;
std::string previous_target;

std::string target_of(int fd)
{
    char link[64], target[256];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = fd < 0 ? -1 : readlink(link, target, sizeof target - 1);
    return n < 0 ? "" : std::string(target, (size_t)n);
}

// What the cut leaves, as one file each, for the state builder.
void write_cut_state()
{
    put_file("/tmp/cut-users-stable", stable.users);
    put_file("/tmp/cut-users-now", whole_file(USERS));
    put_file("/tmp/cut-journal-now", whole_file(JOURNAL));
    put_file("/tmp/cut-journal-flushed", stable.journal_flushed);
    put_file("/tmp/cut-journal-named", stable.journal_named ? stable.journal_named_as : ABSENT);
}

void power_cut(IoCall kind, int fd)
{
    if (previous_kind == IO_FSYNC) {
        if (previous_target == USERS)
            stable.users = whole_file(USERS);
        else if (previous_target == JOURNAL)
            stable.journal_flushed = whole_file(JOURNAL);
        else if (previous_target == JOURNAL_DIRECTORY) {
            stable.journal_named_as = whole_file(JOURNAL);
            stable.journal_named = stable.journal_named_as != ABSENT;
        }
    }
    if (++calls == cut_at) {
        write_cut_state();
        _exit(100);
    }
    previous_kind = kind;
    previous_target = target_of(fd);
}

// Runs extbatch in a child of the sandboxed process; its exit status, and
// for a cut run -1 when it ended before the cut.
int run_child(std::vector<std::string> args, long cut)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null_fd, STDOUT_FILENO);
        if (cut > 0) {
            stable = Stable();
            stable.users = whole_file(USERS);
            cut_at = cut;
            io_before_call = power_cut;
        }
        args.insert(args.begin(), "extbatch");
        std::vector<char *> argv;
        for (std::string &s : args)
            argv.push_back(&s[0]);
        argv.push_back(nullptr);
        int status = run_extbatch((int)args.size(), argv.data());
        _exit(cut > 0 ? 101 : status & 0xff);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status))
        return -2;
    return WEXITSTATUS(status) == 100 && cut > 0 ? -1 : WEXITSTATUS(status);
}

// The users file as a power cut can leave it: the stable bytes plus a
// prefix of those written since, cut at each block, at the end, and once
// inside a section's secret line.
std::vector<std::string> users_states(const std::string &stable_users, const std::string &now)
{
    std::set<size_t> lengths = {stable_users.size(), now.size()};
    for (size_t at = (stable_users.size() / BLOCK + 1) * BLOCK; at < now.size(); at += BLOCK)
        lengths.insert(at);
    size_t secret = now.find("\nsecret = ", stable_users.size());
    if (secret != std::string::npos)
        lengths.insert(secret + 5);
    std::vector<std::string> states;
    for (size_t length : lengths)
        states.push_back(now.substr(0, length));
    return states;
}

// The journal as a power cut can leave it.
std::vector<std::string> journal_states(const std::string &now, const std::string &flushed,
                                        const std::string &named)
{
    std::set<std::string> states;
    if (now != ABSENT) {
        if (named == ABSENT)
            states.insert(ABSENT);
        if (flushed == now) {
            states.insert(now);
        } else {
            states.insert({"", now.substr(0, now.size() / 2), now});
        }
    } else {
        states.insert(ABSENT);
        states.insert(named);
    }
    return {states.begin(), states.end()};
}

// Whether every section the PBX reads but [general] has its secret.
bool every_section_has_its_secret(const std::string &users)
{
    config_reader::Config config = config_reader::read(users);
    if (!config.errors.empty())
        return false;
    for (const config_reader::Section &section : config.sections) {
        std::vector<std::string> keys = config_reader::keys_of(section);
        if (section.name != "general" && std::find(keys.begin(), keys.end(), "secret") == keys.end())
            return false;
    }
    return true;
}

struct Scenario : NamedCase {
    std::vector<std::string> args;
};

const Scenario SCENARIOS[] = {
    {"RangeOf20", {"8001", "20", "r", "p"}},
    {"ImportOf20", {"up.csv"}},
};

using PowerCut = sandbox::TestWithParam<Scenario>;

TEST_P(PowerCut, AtEveryCallLeavesTheFileBeforeOrAfterTheRun)
{
    const Scenario &c = GetParam();
    sandbox::Options options;
    options.seeds = {template_file(), users_file(existing_sections()), sandbox::directory(JOURNAL_DIRECTORY, 0700),
                     import_file("up.csv", numbered_lines(801, 20, true))};
    options.timeout = std::chrono::seconds(600);
    std::vector<std::string> args = c.args;
    sandbox::Result r = sandbox::run_function(
        [args] {
            const std::string before = whole_file(USERS);
            int status = run_child(args, 0);
            const std::string after = whole_file(USERS);
            if (status != 0 || after.size() <= before.size() || !every_section_has_its_secret(after))
                dprintf(STDOUT_FILENO, "the run without a cut failed: %d\n", status);
            long cuts = 0, states = 0;
            for (long k = 1; k < 5000; k++) {
                put_file(USERS, before);
                put_file(JOURNAL, ABSENT);
                if (run_child(args, k) != -1)
                    break;
                cuts++;
                const std::string users_stable = whole_file("/tmp/cut-users-stable");
                const std::string users_now = whole_file("/tmp/cut-users-now");
                if (users_now.compare(0, users_stable.size(), users_stable) != 0)
                    dprintf(STDOUT_FILENO, "cut %ld: the users file was not only appended to\n", k);
                for (const std::string &users : users_states(users_stable, users_now)) {
                    for (const std::string &journal :
                         journal_states(whole_file("/tmp/cut-journal-now"), whole_file("/tmp/cut-journal-flushed"),
                                        whole_file("/tmp/cut-journal-named"))) {
                        states++;
                        put_file(USERS, users);
                        put_file(JOURNAL, journal);
                        int boot = run_child({}, 0);
                        const std::string recovered = whole_file(USERS);
                        if (boot != 255 || (recovered != before && recovered != after) ||
                            !every_section_has_its_secret(recovered) || whole_file(JOURNAL) != ABSENT)
                            dprintf(STDOUT_FILENO,
                                    "cut %ld, users file of %zu bytes, journal of %zu: exit %d, %zu bytes after\n", k,
                                    users.size(), journal == ABSENT ? (size_t)0 : journal.size(), boot,
                                    recovered.size());
                    }
                }
            }
            dprintf(STDERR_FILENO, "%ld cut points, %ld states", cuts, states);
            return 0;
        },
        options);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    long cuts = 0, states = 0;
    EXPECT_EQ(sscanf(r.err.c_str(), "%ld cut points, %ld states", &cuts, &states), 2) << r.err;
    EXPECT_GT(cuts, 40) << r.err;
    EXPECT_GT(states, cuts) << r.err;
    RecordProperty("cut_points", std::to_string(cuts));
    RecordProperty("states", std::to_string(states));
    std::printf("%s: %s\n", c.name, r.err.c_str());
}

INSTANTIATE_TEST_SUITE_P(Runs, PowerCut, testing::ValuesIn(SCENARIOS), CaseName());

// A journal made for the users file as it is now, recording `extra` bytes
// more than its length; the users file then grows by `growth`.
void journal_for_users(long long extra, const std::string &growth)
{
    struct stat status;
    if (stat(USERS, &status) != 0 || !begin_journal(status, status.st_size + extra))
        dprintf(STDOUT_FILENO, "no journal made\n");
    put_file(USERS, whole_file(USERS) + growth);
}

const std::string TORN = "\n\n[8001]\ncid_number = 8001\n";

struct JournalCase : NamedCase {
    void (*prepare)();
    std::vector<sandbox::Entry> seeds;  // beside the users file
    std::vector<std::string> args;      // of the run after prepare
    bool check;
    std::string log_begins;
    bool taken_back;    // the users file is as seeded, TORN gone
    bool journal_left;  // something is still at the journal's name
};

const JournalCase JOURNAL_CASES[] = {
    {"FitsTheFile", [] { journal_for_users(0, TORN); }, {}, {}, false, CUT_BACK, true, false},
    {"FitsTheFileThenARangeRuns", [] { journal_for_users(0, TORN); }, {}, {"8001", "1", "r", "p"}, false,
     CUT_BACK, true, false},
    {"NamesAnotherInode",
     [] {
         journal_for_users(0, "");
         put_file("/etc/asterisk/new", whole_file(USERS) + TORN);
         rename("/etc/asterisk/new", USERS);
     },
     {}, {}, false, STALE_REMOVED, false, false},
    {"RecordsALongerFile", [] { journal_for_users(1000, TORN); }, {}, {}, false, STALE_REMOVED, false, false},
    {"IsTorn", [] { put_file(USERS, whole_file(USERS) + TORN); }, {sandbox::file(JOURNAL, "extbatch-journal 1 de")},
     {}, false, STALE_REMOVED, false, false},
    {"IsADirectory", [] { put_file(USERS, whole_file(USERS) + TORN); }, {sandbox::directory(JOURNAL)},
     {"8100", "1", "r", "p"}, false, JOURNAL_BLOCKED, false, true},
    {"IsAFifo", [] { put_file(USERS, whole_file(USERS) + TORN); }, {sandbox::fifo(JOURNAL)}, {}, false,
     JOURNAL_BLOCKED, false, true},
    {"IsALinkToTheUsersFile", [] { put_file(USERS, whole_file(USERS) + TORN); }, {sandbox::symlink(JOURNAL, USERS)},
     {"8100", "1", "r", "p"}, false, JOURNAL_BLOCKED, false, true},
    {"IsASecondNameOfAFile", [] { put_file(USERS, whole_file(USERS) + TORN); },
     {sandbox::file("/etc/asterisk/other", "x"), sandbox::hard_link(JOURNAL, "/etc/asterisk/other")}, {}, false,
     JOURNAL_BLOCKED, false, true},
    {"FitsTheFileInACheckRun", [] { journal_for_users(0, TORN); }, {}, {"8001", "1", "r", "p"}, true,
     CHECK_CUT_BACK, false, true},
    {"RecordsALongerFileInACheckRun", [] { journal_for_users(1000, TORN); }, {}, {}, true, CHECK_STALE, false,
     true},
};

using Journals = sandbox::TestWithParam<JournalCase>;

TEST_P(Journals, AreTakenOnlyWhenTheyFit)
{
    const JournalCase &c = GetParam();
    const std::string before = existing_sections();
    sandbox::Options options;
    options.seeds = {template_file(), users_file(before), sandbox::directory(JOURNAL_DIRECTORY, 0700)};
    options.seeds.insert(options.seeds.end(), c.seeds.begin(), c.seeds.end());
    if (c.check)
        options.env["EXTBATCH_CHECK"] = "1";
    void (*prepare)() = c.prepare;
    std::vector<std::string> args = c.args;
    sandbox::Result r = sandbox::run_function(
        [prepare, args] {
            prepare();
            return run_child(args, 0);
        },
        options);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.out, "");
    const std::string log = run_log(r);
    EXPECT_EQ(log.compare(0, c.log_begins.size(), c.log_begins), 0) << log;
    std::string expected = c.taken_back ? before : before + TORN;
    if (c.args.size() == 4 && c.taken_back)
        expected += generated_section("8001", "r", "p");
    EXPECT_TRUE(users(r) == expected) << users(r).substr(before.size());
    EXPECT_EQ(r.modes.count(JOURNAL), c.journal_left ? 1u : 0u);
    if (c.log_begins == JOURNAL_BLOCKED && c.args.size() == 4) {
        EXPECT_EQ(log, std::string(JOURNAL_BLOCKED) + FAILURE);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Journals, testing::ValuesIn(JOURNAL_CASES), CaseName());

}  // namespace
