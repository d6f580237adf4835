// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Several runs of the real binary at once: they take turns at the run log's
// lock, and each gives the result it would give alone after the one before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "config_reader.h"
#include "extbatch_checks.h"
#include "extbatch_sandbox.h"
#include "named_cases.h"

namespace {

using namespace extbatch_test;

const char PROGRAM[] = "/usr/local/sbin/extbatch";  // where the sandbox binds it

// How many of `pids` wait for a lock on the file with inode `inode`.
size_t waiting_at(const std::set<pid_t> &pids, ino_t inode)
{
    std::ifstream locks("/proc/locks");
    std::set<pid_t> waiting;
    std::string line;
    while (std::getline(locks, line)) {
        // "1: -> FLOCK  ADVISORY  WRITE 4242 00:2d:17 0 EOF"
        std::istringstream words(line);
        std::string number, arrow, kind, advisory, access, where;
        pid_t pid;
        if (!(words >> number >> arrow >> kind >> advisory >> access >> pid >> where))
            continue;
        size_t colon = where.rfind(':');
        if (arrow == "->" && kind == "FLOCK" && pids.count(pid) != 0 && colon != std::string::npos &&
            where.substr(colon + 1) == std::to_string(inode))
            waiting.insert(pid);
    }
    return waiting.size();
}

const char STATUSES[] = "/tmp/statuses";  // each run's exit status, one a line, in start order
// An earlier run's report, longer than any report below, so that a run that
// wrote over it without emptying the log first would leave some of it.
const std::string OLD_REPORT(20000, 'o');

// Inside the sandbox: holds the run log's lock, starts one process of the
// program per argument list, waits until every one waits at that lock (so
// none has begun), then lets them go together. Writes their exit statuses
// to STATUSES. Returns 0, or 50 when the runs never all waited.
int run_at_once(const std::vector<std::vector<std::string>> &runs)
{
    int lock = open(RUN_LOG, O_WRONLY | O_CLOEXEC);
    struct stat status;
    if (lock < 0 || flock(lock, LOCK_EX) != 0 || fstat(lock, &status) != 0)
        return 100;
    std::set<pid_t> pids;
    std::vector<pid_t> order;
    for (const std::vector<std::string> &run : runs) {
        pid_t pid = fork();
        if (pid == 0) {
            std::vector<std::string> args = run;
            args.insert(args.begin(), "extbatch");
            sandbox::exec_program(PROGRAM, args, environ);
            _exit(127);
        }
        pids.insert(pid);
        order.push_back(pid);
    }
    bool met = false;
    for (int tries = 0; tries < 20000 && !met; tries++) {
        met = waiting_at(pids, status.st_ino) == pids.size();
        if (!met) {
            struct timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }
    close(lock);
    if (!met)
        dprintf(STDERR_FILENO, "the runs never all waited at the lock\n");
    std::string statuses;
    for (pid_t pid : order) {
        int wait_status;
        waitpid(pid, &wait_status, 0);
        statuses += (WIFEXITED(wait_status) ? std::to_string(WEXITSTATUS(wait_status))
                                            : "signal " + std::to_string(WTERMSIG(wait_status))) + "\n";
    }
    std::ofstream(STATUSES) << statuses;
    return met ? 0 : 50;
}

// Runs the argument lists at once in a root holding `seeds`, an old run log
// and the template.
sandbox::Result overlapping_runs(const std::vector<std::vector<std::string>> &runs,
                                 std::vector<sandbox::Entry> seeds)
{
    sandbox::Options options;
    options.binaries = {EXTBATCH_BINARY};
    options.seeds = {template_file(), sandbox::file(RUN_LOG, OLD_REPORT)};
    options.seeds.insert(options.seeds.end(), seeds.begin(), seeds.end());
    return sandbox::run_function([runs] { return run_at_once(runs); }, options);
}

// The exit statuses of the runs, sorted.
std::vector<int> statuses_of(const sandbox::Result &result)
{
    std::istringstream lines(file_of(result, STATUSES));
    std::vector<int> statuses;
    for (int status; lines >> status;)
        statuses.push_back(status);
    std::sort(statuses.begin(), statuses.end());
    return statuses;
}

std::string repeated(const std::string &text, int times)
{
    std::string all;
    for (int i = 0; i < times; i++)
        all += text;
    return all;
}

// The inventory file a run makes of these section names.
std::string inventory_of(const std::vector<std::string> &names)
{
    std::string inventory;
    for (const std::string &name : names)
        inventory += name + "\n";
    return inventory;
}

struct Appended {
    std::string text;
    int run;
    int position;  // in its run's order
};

// Checks that what follows `before` is whole sections among `expected`,
// each once, every run's in its own order and all of them together, as
// runs that took turns leave them. Gives the section names in file order
// and the runs in the order they appended.
void expect_runs_in_turn(const std::string &users, const std::string &before,
                         const std::map<std::string, Appended> &expected, std::vector<std::string> &names,
                         std::vector<int> &turns)
{
    names.clear();
    turns.clear();
    std::vector<std::string> sections;
    ASSERT_TRUE(appended_sections(users, before, sections)) << users.substr(0, 2000);
    std::set<std::string> seen;
    for (const std::string &section : sections) {
        std::string name = section_name(section);
        auto it = expected.find(name);
        ASSERT_NE(it, expected.end()) << "unexpected or torn section:" << section;
        EXPECT_TRUE(seen.insert(name).second) << name << " appended twice";
        EXPECT_EQ(section, it->second.text);
        const Appended &appended = it->second;
        if (turns.empty() || turns.back() != appended.run) {
            EXPECT_EQ(std::count(turns.begin(), turns.end(), appended.run), 0)
                << name << ": run " << appended.run << " appended in two turns";
            EXPECT_EQ(appended.position, 0) << name << ": its run's turn began with a later one";
            turns.push_back(appended.run);
        } else {
            EXPECT_EQ(appended.position, expected.at(names.back()).position + 1) << name << " out of its run's order";
        }
        names.push_back(name);
    }

    config_reader::Config config = config_reader::read(users);
    config_reader::Config was = config_reader::read(before);
    EXPECT_EQ(config.errors, std::vector<std::string>{});
    ASSERT_EQ(config.sections.size(), was.sections.size() + sections.size());
    for (size_t i = was.sections.size(); i < config.sections.size(); i++) {
        const config_reader::Section &section = config.sections[i];
        auto it = expected.find(section.name);
        ASSERT_NE(it, expected.end()) << section.name;
        config_reader::Config alone = config_reader::read("[x]\n" + it->second.text);
        ASSERT_EQ(alone.sections.size(), 2u);
        EXPECT_EQ(config_reader::keys_of(section), config_reader::keys_of(alone.sections[1])) << section.name;
    }
}

// What every overlap leaves: a run log that is one run's whole report, and
// no temporary file.
void expect_one_report(const sandbox::Result &result, const std::string &report)
{
    const std::string log = run_log(result);
    EXPECT_EQ(log.find('\0'), std::string::npos) << "the run log holds a NUL byte";
    EXPECT_EQ(log, report);
    for (const auto &[path, mode] : result.modes)
        EXPECT_NE(path.rfind("/tmp/.extbatch-", 0), 0u) << "left behind: " << path;
}


// Inside the sandbox: another program holds an exclusive lock on `held`
// while one run of the program starts. Once the run waits for that lock,
// the run must not have ended and `held` must be as it was; then the lock
// is let go and the run ends. Returns the run's exit status, or 50 when it
// never waited, 51 when it ended while the lock was held, 52 when `held`
// changed while it waited.
int run_while_locked(const char *held, const std::vector<std::string> &args)
{
    int lock = open(held, O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (lock < 0 || flock(lock, LOCK_EX) != 0 || fstat(lock, &status) != 0)
        return 100;
    const std::string before = sandbox::read_file(held);
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), "extbatch");
        sandbox::exec_program(PROGRAM, argv, environ);
        _exit(127);
    }
    int finding = 50, wait_status;
    for (int tries = 0; tries < 20000; tries++) {
        if (waitpid(pid, &wait_status, WNOHANG) == pid) {
            close(lock);
            return 51;
        }
        if (waiting_at({pid}, status.st_ino) == 1) {
            finding = sandbox::read_file(held) == before ? 0 : 52;
            break;
        }
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    close(lock);
    waitpid(pid, &wait_status, 0);
    if (finding != 0)
        return finding;
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

struct LockCase : NamedCase {
    const char *held;  // the file another program holds locked
};

// A range run waits at the run log's lock before it empties the log, so an
// earlier run's report stays whole while that run goes on; and at the users
// file's lock before it appends, so another writer that locks the file
// never sees a section half in.
const LockCase LOCK_CASES[] = {
    {"RunLog", RUN_LOG},
    {"UsersFile", USERS},
};

using HeldLock = sandbox::TestWithParam<LockCase>;

TEST_P(HeldLock, IsWaitedForWithNothingChanged)
{
    const LockCase &c = GetParam();
    const std::string before = "[general]\ncontext = default\n";
    sandbox::Options options;
    options.binaries = {EXTBATCH_BINARY};
    options.seeds = {template_file(), users_file(before), sandbox::file(RUN_LOG, OLD_REPORT)};
    const char *held = c.held;
    sandbox::Result r = sandbox::run_function(
        [held] { return run_while_locked(held, {"8001", "1", "default", "pw"}); }, options);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.exit_status, 0) << "50: never waited, 51: ended while the lock was held, 52: "
                                << held << " changed while the run waited";
    EXPECT_EQ(run_log(r), SUCCESS);
    EXPECT_EQ(users(r), before + generated_section("8001", "default", "pw"));
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldLock, testing::ValuesIn(LOCK_CASES),
                         CaseName());

using ConcurrentRuns = sandbox::Test;

TEST_F(ConcurrentRuns, EightRangesTakeTurns)
{
    const std::string before = "[general]\ncontext = default\n\n\n[1000]\ncid_number = 1000\n";
    std::vector<std::vector<std::string>> runs;
    std::map<std::string, Appended> expected;
    for (int run = 0; run < 8; run++) {
        std::string rule = "rule" + std::to_string(run), password = "pw" + std::to_string(run);
        int start = 2000 + 1000 * run;
        runs.push_back({std::to_string(start), "50", rule, password});
        for (int i = 0; i < 50; i++) {
            std::string number = std::to_string(start + i);
            expected[number] = {generated_section(number, rule, password), run, i};
        }
    }
    sandbox::Result result = overlapping_runs(runs, {users_file(before)});
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(statuses_of(result), std::vector<int>(8, 0));
    EXPECT_EQ(result.out, "");
    std::vector<std::string> names;
    std::vector<int> turns;
    expect_runs_in_turn(users(result), before, expected, names, turns);
    EXPECT_EQ(names.size(), 400u);
    EXPECT_EQ(turns.size(), 8u);
    // The last run's inventory: every section the seven before it appended.
    names.resize(std::min<size_t>(names.size(), 350));
    names.insert(names.begin(), "1000");
    EXPECT_EQ(file_of(result, INVENTORY), inventory_of(names));
    expect_one_report(result, SUCCESS);
}

TEST_F(ConcurrentRuns, EightRunsOfOneRangeAppendItOnce)
{
    std::vector<std::vector<std::string>> runs(8, {"3000", "50", "r", "p"});
    std::map<std::string, Appended> expected;
    std::string duplicates;
    for (int i = 0; i < 50; i++) {
        std::string number = std::to_string(3000 + i);
        expected[number] = {generated_section(number, "r", "p"), 0, i};
        duplicates += already_existed(number);
    }
    sandbox::Result result = overlapping_runs(runs, {});
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(statuses_of(result), std::vector<int>(8, 0));
    std::vector<std::string> names;
    std::vector<int> turns;
    expect_runs_in_turn(users(result), "", expected, names, turns);
    EXPECT_EQ(names.size(), 50u);
    EXPECT_EQ(file_of(result, INVENTORY), inventory_of(names));
    expect_one_report(result, duplicates + SUCCESS);
}

TEST_F(ConcurrentRuns, OneUploadImportedTwiceAtOnceAppendsOneSet)
{
    std::string upload, duplicates;
    std::map<std::string, Appended> expected;
    for (int i = 0; i < 20; i++) {
        std::string number = std::to_string(801 + i);
        upload += extension_line(number);
        expected[number] = {imported_section(number), 0, i};
        duplicates += line_message(i + 1, already_existed(number));
    }
    sandbox::Result result =
        overlapping_runs({{"up.csv"}, {"up.csv"}}, {users_file("[general]\n"), import_file("up.csv", upload)});
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(statuses_of(result), (std::vector<int>{0, 0}));
    EXPECT_EQ(result.out, repeated("tmp0=\n", 40));
    std::vector<std::string> names;
    std::vector<int> turns;
    expect_runs_in_turn(users(result), "[general]\n", expected, names, turns);
    EXPECT_EQ(names.size(), 20u);
    EXPECT_EQ(file_of(result, INVENTORY), inventory_of(names));
    expect_one_report(result, duplicates + SUCCESS);
}

// Each run's capacity test sees what the runs before it appended.
TEST_F(ConcurrentRuns, SixImportsOfAHundredFillThePbxAndTheSixthIsRefused)
{
    std::vector<std::vector<std::string>> runs;
    std::vector<sandbox::Entry> seeds = {users_file("")};
    std::map<std::string, Appended> expected;
    for (int run = 0; run < 6; run++) {
        std::string name = "up" + std::to_string(run) + ".csv", upload;
        for (int i = 0; i < 100; i++) {
            std::string number = std::to_string(10000 + 100 * run + i);
            upload += extension_line(number);
            expected[number] = {imported_section(number), run, i};
        }
        runs.push_back({name});
        seeds.push_back(import_file(name, upload));
    }
    sandbox::Result result = overlapping_runs(runs, seeds);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(statuses_of(result), (std::vector<int>{0, 0, 0, 0, 0, 255}));
    EXPECT_EQ(result.out, repeated("tmp0=\n", 500));
    std::vector<std::string> names;
    std::vector<int> turns;
    expect_runs_in_turn(users(result), "", expected, names, turns);
    EXPECT_EQ(names.size(), 500u);
    EXPECT_EQ(turns.size(), 5u);
    EXPECT_EQ(file_of(result, INVENTORY), inventory_of(names));
    expect_one_report(result, PBX_FULL);
}

// Whichever goes first, both fit: an import of 400 lines and a range of 100.
TEST_F(ConcurrentRuns, ImportOfFourHundredLinesBesideARange)
{
    const std::string before = "[general]\ncontext = default\n";
    std::string upload;
    std::map<std::string, Appended> expected;
    for (int i = 0; i < 400; i++) {
        std::string number = std::to_string(10000 + i);
        upload += extension_line(number);
        expected[number] = {imported_section(number), 0, i};
    }
    for (int i = 0; i < 100; i++) {
        std::string number = std::to_string(20000 + i);
        expected[number] = {generated_section(number, "r", "p"), 1, i};
    }
    sandbox::Result result = overlapping_runs({{"big.csv"}, {"20000", "100", "r", "p"}},
                                              {users_file(before), import_file("big.csv", upload)});
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(statuses_of(result), (std::vector<int>{0, 0}));
    EXPECT_EQ(result.out, repeated("tmp0=\n", 400));
    std::vector<std::string> names;
    std::vector<int> turns;
    expect_runs_in_turn(users(result), before, expected, names, turns);
    ASSERT_EQ(names.size(), 500u);
    ASSERT_EQ(turns.size(), 2u);
    names.resize(turns[0] == 0 ? 400 : 100);
    EXPECT_EQ(file_of(result, INVENTORY), inventory_of(names));
    expect_one_report(result, SUCCESS);
}

}  // namespace
