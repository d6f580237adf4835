// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Files are replaced through a new temporary of our own, under a name drawn
// at random: names planted where temporaries went before (the process id and
// a counter) neither stop the run nor are written or followed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "extbatch_sandbox.h"

namespace {

using namespace extbatch_test;

const char UPLOAD[] = "801,,801,,,,,,default,,,,,,,,,,,,,,,,,,,,,,,,\r\n"
                      "802,,802,,,,,,default,,,,,,,,,,,,,,,,,,,,,,,,\r\n";
const char VICTIM[] = "/etc/asterisk/victim.conf";

bool plant_file(const std::string &path, const std::string &bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    bool whole = fd >= 0 && write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
    return close(fd) == 0 && whole;
}

// Names of the form <pid>-<n> (n up to 300) planted below /tmp/.extbatch-,
// the process id the run's own: the first a link to the victim, the others
// regular files.
const int PLANTED = 300;

// Runs the real program on a CR LF upload; with `plant`, its own process
// (forked, the names planted, then the program executed in it) finds names
// standing at every temporary name a counter from the process id could give.
sandbox::Result import_with(bool plant)
{
    sandbox::Options options;
    options.binaries = {EXTBATCH_BINARY};
    options.seeds = {template_file(), users_file("[1000]\ncid_number = 1000\n"),
                     import_file("up.csv", UPLOAD), sandbox::file(VICTIM, "victim\n")};
    return sandbox::run_function(
        [plant] {
            pid_t pid = fork();
            if (pid == 0) {
                std::string stem = "/tmp/.extbatch-" + std::to_string(getpid()) + "-";
                if (plant && symlink(VICTIM, (stem + "0").c_str()) != 0)
                    _exit(2);
                for (int n = 1; plant && n < PLANTED; n++)
                    if (!plant_file(stem + std::to_string(n), "planted\n"))
                        _exit(2);
                sandbox::exec_program("/usr/local/sbin/extbatch", {"extbatch", "up.csv"}, environ);
                _exit(127);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        },
        options);
}

using ReplaceThroughTemporary = sandbox::Test;

TEST_F(ReplaceThroughTemporary, PlantedNamesChangeNothing)
{
    sandbox::Result plain = import_with(false);
    sandbox::Result planted = import_with(true);
    ASSERT_EQ(plain.exit_status, 0) << plain.out;
    ASSERT_EQ(planted.exit_status, 0) << planted.out;
    EXPECT_EQ(run_log(planted), run_log(plain));
    EXPECT_EQ(users(planted), users(plain));
    EXPECT_EQ(file_of(planted, INVENTORY), "1000\n");
    EXPECT_EQ(file_of(planted, "/tmp/up.csv"), file_of(plain, "/tmp/up.csv"));
    EXPECT_EQ(file_of(plain, "/tmp/up.csv").find('\r'), std::string::npos);
    EXPECT_EQ(file_of(planted, VICTIM), "victim\n");

    // Beside the planted names, nothing is left in /tmp but the two files.
    int plants = 0, others = 0;
    for (const auto &[path, bytes] : planted.files) {
        if (path.rfind("/tmp/.extbatch-", 0) == 0) {
            EXPECT_EQ(bytes, "planted\n") << path;
            plants++;
        } else if (path.rfind("/tmp/", 0) == 0 && path != "/tmp/up.csv" && path != INVENTORY) {
            others++;
        }
    }
    EXPECT_EQ(plants, PLANTED - 1);
    EXPECT_EQ(others, 0);
    int links = 0;
    for (const auto &[path, target] : planted.symlinks)
        if (path.rfind("/tmp/.extbatch-", 0) == 0 && target == VICTIM)
            links++;
    EXPECT_EQ(links, 1);
}

}  // namespace
