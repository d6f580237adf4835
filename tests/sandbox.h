// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Runs a real built binary, or a test callback, inside a throwaway root.
//
// Each run forks a child that enters a private mount namespace (plus a user
// namespace when not root), builds a root from an overlay of the host's / with
// a tmpfs upper layer, puts fresh tmpfs mounts on /tmp, /www and /etc/asterisk,
// a /dev holding only null, zero, full, urandom and optionally a fixture mmcblk0,
// and the host's /proc. It seeds the files a test asks for, runs the program
// chrooted there, collects what it left behind and tears everything down when
// the namespace dies. The host sees nothing but an empty scratch directory in
// /tmp for the length of the run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sandbox {

enum class Kind { file, directory, symlink, fifo, hard_link, device };

// One entry planted in the root before the run. Parent directories are created
// as needed (mode 0755). For a symlink, bytes is the target; for a hard link,
// the path of an entry planted before it. A device is a character node like
// /dev/null; it can be made only where the sandbox runs as root (see
// runs_as_other_users()), and the fresh mounts are nodev.
struct Entry {
    std::string path;  // absolute, inside the root
    std::string bytes;
    mode_t mode = 0644;
    Kind kind = Kind::file;
};

Entry file(std::string path, std::string bytes, mode_t mode = 0644);
Entry directory(std::string path, mode_t mode = 0755);
Entry symlink(std::string path, std::string target);
Entry fifo(std::string path, mode_t mode = 0644);
Entry hard_link(std::string path, std::string target);
Entry device(std::string path);

// Options of one of the fresh tmpfs mounts.
struct MountOptions {
    std::string size;        // tmpfs size= value such as "16k"; empty: tmpfs default
    bool read_only = false;  // remounted read-only after seeding
    // After seeding, the file .fill at the top of the mount takes every free
    // block, so a file there can grow only into the unused end of its last
    // block (tmpfs blocks are pages). Needs a size.
    bool fill = false;
    // With fill: whole blocks the filler leaves free (a run's journal takes one).
    int blocks_left = 0;
};

struct Options {
    // The exact argument vector; empty means { basename of the binary }.
    std::vector<std::string> argv;
    // The exact environment, plus ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS
    // passed through from the test process unless set here.
    std::map<std::string, std::string> env;
    // Contents of /dev/mmcblk0; without it the root has no such device.
    std::optional<std::string> device;
    std::vector<Entry> seeds;
    MountOptions tmp, www, etc_asterisk;
    mode_t umask = 022;
    // More host binaries bound as /usr/local/sbin/<basename>, also for
    // run_function, whose callback may then execute them.
    std::vector<std::string> binaries;
    // The program runs without CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH, so
    // file modes bind it as they bind an ordinary user; the sandbox's root
    // otherwise reads any file it seeded, in a user namespace too.
    bool without_dac_override = false;
    // The program runs as this user and group id, with no supplementary
    // groups, as a web server's user would; only where the sandbox runs as
    // root (see runs_as_other_users()), since a user namespace maps only 0.
    std::optional<uid_t> user;
    // The run is killed, and the test fails, when it takes longer.
    std::chrono::seconds timeout{60};
};

struct Result {
    bool exited = false;  // ended through exit; otherwise killed by `signal`
    int exit_status = -1;
    int signal = 0;
    std::string out, err;
    // Everything below /tmp, /www and /etc/asterisk after the run.
    std::map<std::string, std::string> files;     // regular files: path -> bytes
    std::map<std::string, std::string> symlinks;  // path -> target
    std::map<std::string, mode_t> modes;          // every entry: st_mode
    // Paths outside those mounts that the run created, changed or removed,
    // sorted. Whatever the fixture itself set up (mount points, the binary,
    // seeds) counts only when the run changed it afterwards.
    std::vector<std::string> touched;
    bool timed_out = false;
    // Why the fixture could not do its job; empty when it did. A non-empty
    // error has also been reported as a test failure.
    std::string error;
};

// Runs `binary` (a host path), bound inside the root as
// /usr/local/sbin/<basename>, with exactly the given argv and environment.
// Standard input is /dev/null.
Result run(const std::string &binary, const Options &options = {});

// The same, but the child calls `function` inside the root instead of
// executing a program; its return value is the exit status. The environment
// is replaced as for a binary; argv does not apply.
Result run_function(const std::function<int()> &function, const Options &options = {});

// Inside the root: replaces the process by a built program, through the
// tests' emulator when the kernel cannot run a cross build itself. Returns
// only when both fail.
void exec_program(const std::string &path, const std::vector<std::string> &argv, char *const *env);

// Inside the root: runs the built program at `path` with `argv` (argv[0]
// included), standard output to `output` when it is not empty, and gives its
// exit status, or 128 plus the signal that ended it; 124 when it had not
// ended after `limit_ms` (it is then killed), 120 when `output` cannot be
// opened, 127 when it cannot be started. No limit when `limit_ms` is 0.
int run_inside(const std::string &path, const std::vector<std::string> &argv, int limit_ms = 0,
               const std::string &output = "");

// The whole of a file, or "<path: reason>" when it cannot be read.
std::string read_file(const std::string &path);

// Empty when sandboxed runs work here, otherwise a one-line reason. Probed once.
const std::string &unavailable_reason();

// True when runs may take Options::user: the tests run as root.
bool runs_as_other_users();

// True when REQUIRE_SANDBOX=1: an unavailable sandbox then fails tests
// instead of skipping them.
bool required();

}  // namespace sandbox

// Use at the start of a test (or in SetUp) that needs the sandbox.
#define SANDBOX_REQUIRED()                                                        \
    do {                                                                          \
        const std::string &sandbox_reason_ = ::sandbox::unavailable_reason();     \
        if (!sandbox_reason_.empty()) {                                           \
            if (::sandbox::required())                                            \
                FAIL() << "sandbox unavailable (REQUIRE_SANDBOX=1): "             \
                       << sandbox_reason_;                                        \
            GTEST_SKIP() << "sandbox unavailable: " << sandbox_reason_;           \
        }                                                                         \
    } while (0)

namespace sandbox {

// Fixtures of tests that need the sandbox: each test skips, or fails under
// REQUIRE_SANDBOX=1, where it is unavailable.
class Test : public testing::Test {
protected:
    void SetUp() override { SANDBOX_REQUIRED(); }
};

template <typename Param>
class TestWithParam : public testing::TestWithParam<Param> {
protected:
    void SetUp() override { SANDBOX_REQUIRED(); }
};

}  // namespace sandbox
