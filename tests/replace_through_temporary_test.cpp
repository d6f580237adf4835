// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Files are replaced through a new temporary of our own: names planted where
// the next temporary would go are passed over, never written or followed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "driver.h"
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

// Runs an import of a CR LF upload in-process, so that its process id, and
// with it the temporaries' names, is known; with `plant`, a regular file and
// a link stand first at the names the temporaries would take.
sandbox::Result import_with(bool plant)
{
    sandbox::Options options;
    options.seeds = {template_file(), users_file("[1000]\ncid_number = 1000\n"),
                     import_file("up.csv", UPLOAD), sandbox::file(VICTIM, "victim\n")};
    return sandbox::run_function(
        [plant] {
            std::string stem = "/tmp/.extbatch-" + std::to_string(getpid()) + "-";
            if (plant && (symlink(VICTIM, (stem + "0").c_str()) != 0 ||
                          !plant_file(stem + "1", "planted\n")))
                return 2;
            char *argv[] = {(char *)"extbatch", (char *)"up.csv", nullptr};
            return run_extbatch(2, argv) == 0 ? 0 : 1;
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
    EXPECT_EQ(plants, 1);
    EXPECT_EQ(others, 0);
    int links = 0;
    for (const auto &[path, target] : planted.symlinks)
        if (path.rfind("/tmp/.extbatch-", 0) == 0 && target == VICTIM)
            links++;
    EXPECT_EQ(links, 1);
}

}  // namespace
