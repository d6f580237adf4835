// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Several runs of the real binary at once against one users file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "config_reader.h"
#include "extbatch_checks.h"
#include "extbatch_sandbox.h"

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

// Inside the sandbox: starts one process of the program per argument list,
// holds them all at the users file's lock until every one waits there (so
// each has built its inventory and none has appended yet), then lets them
// go together. Returns how many did not exit with 0.
int run_at_once(const std::vector<std::vector<std::string>> &runs)
{
    int lock = open(USERS, O_RDONLY | O_CLOEXEC);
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
    int failed = met ? 0 : 50;
    if (!met)
        dprintf(STDERR_FILENO, "the runs never all waited at the lock\n");
    for (size_t i = 0; i < order.size(); i++) {
        int wait_status;
        waitpid(order[i], &wait_status, 0);
        if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) {
            dprintf(STDERR_FILENO, "run %zu ended with wait status %d\n", i, wait_status);
            failed++;
        }
    }
    return failed;
}

struct Appended {
    std::string text;
    int run;
    int position;  // in its run's order
};

// Checks that what follows `before` is exactly the expected sections, each
// whole and each once, every run's in its own order.
void expect_whole_sections(const std::string &users, const std::string &before,
                           const std::map<std::string, Appended> &expected)
{
    std::vector<std::string> sections;
    ASSERT_TRUE(appended_sections(users, before, sections)) << users.substr(0, 2000);
    EXPECT_EQ(sections.size(), expected.size());
    std::map<int, int> last_position;
    std::set<std::string> seen;
    for (const std::string &section : sections) {
        std::string name = section_name(section);
        auto it = expected.find(name);
        ASSERT_NE(it, expected.end()) << "unexpected or torn section:" << section;
        EXPECT_TRUE(seen.insert(name).second) << name << " appended twice";
        EXPECT_EQ(section, it->second.text);
        auto last = last_position.find(it->second.run);
        if (last != last_position.end()) {
            EXPECT_GT(it->second.position, last->second) << name << " out of its run's order";
        }
        last_position[it->second.run] = it->second.position;
    }

    config_reader::Config config = config_reader::read(users);
    config_reader::Config was = config_reader::read(before);
    EXPECT_EQ(config.errors, std::vector<std::string>{});
    ASSERT_EQ(config.sections.size(), was.sections.size() + expected.size());
    for (size_t i = was.sections.size(); i < config.sections.size(); i++) {
        const config_reader::Section &section = config.sections[i];
        auto it = expected.find(section.name);
        ASSERT_NE(it, expected.end()) << section.name;
        config_reader::Config alone = config_reader::read("[x]\n" + it->second.text);
        ASSERT_EQ(alone.sections.size(), 2u);
        EXPECT_EQ(config_reader::keys_of(section), config_reader::keys_of(alone.sections[1])) << section.name;
    }
}

using ConcurrentRuns = sandbox::Test;

TEST_F(ConcurrentRuns, EightRangesAppendFourHundredWholeSections)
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
    sandbox::Options options;
    options.binaries = {EXTBATCH_BINARY};
    options.seeds = {template_file(), users_file(before)};
    sandbox::Result result = sandbox::run_function([runs] { return run_at_once(runs); }, options);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    expect_whole_sections(users(result), before, expected);
    // Every run took its inventory before any section was appended, and the
    // file holds one of them whole.
    EXPECT_EQ(file_of(result, INVENTORY), "1000\n");
    // Each run truncated the shared run log before the first append and
    // wrote its one line at the start afterwards.
    EXPECT_EQ(run_log(result), SUCCESS);
    for (const auto &[path, mode] : result.modes)
        EXPECT_NE(path.rfind("/tmp/.extbatch-", 0), 0u) << "left behind: " << path;
}

TEST_F(ConcurrentRuns, ImportOfFiveHundredAndOneLinesBesideARange)
{
    const std::string before = "[general]\ncontext = default\n";
    std::string upload;
    std::map<std::string, Appended> expected;
    for (int i = 0; i < 501; i++) {
        std::string number = std::to_string(10000 + i);
        upload += extension_line(number);
        expected[number] = {imported_section(number), 0, i};
    }
    for (int i = 0; i < 100; i++) {
        std::string number = std::to_string(20000 + i);
        expected[number] = {generated_section(number, "r", "p"), 1, i};
    }
    sandbox::Options options;
    options.binaries = {EXTBATCH_BINARY};
    options.seeds = {template_file(), users_file(before), import_file("big.csv", upload)};
    std::vector<std::vector<std::string>> runs = {{"big.csv"}, {"20000", "100", "r", "p"}};
    sandbox::Result result = sandbox::run_function([runs] { return run_at_once(runs); }, options);
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::string traces;
    for (int i = 0; i < 501; i++)
        traces += "tmp0=\n";
    EXPECT_EQ(result.out, traces);
    expect_whole_sections(users(result), before, expected);
    EXPECT_EQ(file_of(result, INVENTORY), "");
    EXPECT_EQ(run_log(result), SUCCESS);
}

}  // namespace
