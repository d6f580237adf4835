// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The sandbox fixture itself: isolation from the host, seeding, what a run
// sees and what comes back, and how it reports its own failures.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "sandbox.h"

// Tests the sandbox fixture from both ends: a program or callback inside the root checks what it
// finds there, and the test on the host compares the returned Result with what the run should have
// left behind. The small helpers for writing, listing and describing paths serve on both sides. A
// callback runs in a forked child, so it can read variables captured by reference, but nothing it
// assigns to them comes back; its answers travel as exit status, output and files. Tests of normal
// runs assert that the error field is empty before they judge the outcome, since the other fields
// mean little after a fixture failure.
extern char **environ;

namespace {

using namespace std::string_literals;
using Files = std::map<std::string, std::string>;


// 0 on success, otherwise errno.
int write_text(const std::string &path, const std::string &text)
{
    // An existing file loses its old bytes but keeps its mode; 0644, less the umask, applies only
    // to a file created here. Missing parent directories are not made, so callers create them
    // first.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    ssize_t n = write(fd, text.data(), text.size());
    // A short write is not an error to the kernel and leaves errno unset, so it is reported as
    // ENOSPC, the usual reason for one on a full file system.
    int error = n == (ssize_t)text.size() ? 0 : n < 0 ? errno : ENOSPC;
    // The descriptor is closed on each path, but an error from close is kept only when the write
    // succeeded, so the first cause wins.
    if (close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

// Gives the entry names without "." and "..", sorted because readdir promises no order and callers
// compare the result as text. A directory that cannot be opened gives an empty list, just like an
// empty one.
std::vector<std::string> names_in(const std::string &dir_path)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(dir_path.c_str())) {
        while (dirent *entry = readdir(dir)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A description of a host path that changes when anything at or below it is
// created, removed or rewritten. Reads only.
std::string host_state(const std::string &path)
{
    // lstat describes a symbolic link itself, so a dangling link does not count as absent and the
    // recursion below cannot follow a link into a cycle.
    struct stat st;
    // Only ENOENT means absent. Other errors become part of the description, so a path that turns
    // unreadable between two calls still shows up as a difference.
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "absent" : "lstat: "s + strerror(errno);
    // The mode is the whole st_mode in decimal, type bits included: a regular file with 0644 shows
    // as 33188. The mtime with nanoseconds reveals a rewrite that leaves the size alone. Access
    // time is left out because reading the file here may itself change it.
    std::string state = path + " mode " + std::to_string(st.st_mode) + " size " +
                        std::to_string(st.st_size) + " mtime " +
                        std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + "\n";
    // The bytes follow the header line and end with a newline, which lets a caller search for
    // contents as a line of their own.
    if (S_ISREG(st.st_mode))
        state += sandbox::read_file(path) + "\n";
    if (S_ISDIR(st.st_mode)) {
        for (const std::string &name : names_in(path))
            state += host_state(path + "/" + name);
    }
    return state;
}

// ---------------------------------------------------------------------------

TEST(Sandbox, HostPathsAreUntouched)
{
    SANDBOX_REQUIRED();
    // /www is described as a whole tree, the other two as single files. Any of them may be absent
    // on the host; "absent" must then still be the answer afterwards.
    const std::vector<std::string> host_paths = {"/www", "/etc/asterisk/users_extension.conf",
                                                 "/tmp/users_number"};
    std::map<std::string, std::string> before;
    for (const std::string &path : host_paths)
        before[path] = host_state(path);

    // Both runs below must return exactly this map, so a stray extra file in one of the three
    // mounts fails the test as surely as a missing one.
    const Files written = {{"/etc/asterisk/users_extension.conf", "[1001]\n"},
                           {"/tmp/users_number", "1001\n"},
                           {"/www/log/bulk_users.log", "run\n"}};

    sandbox::Options options;
    // The append yields exactly one line only because /etc/asterisk starts empty; had a host file
    // of that name shown through, its old contents would come back as well.
    options.argv = {"sh", "-c",
                    "mkdir -p /www/log && echo run > /www/log/bulk_users.log &&"
                    " echo '[1001]' >> /etc/asterisk/users_extension.conf &&"
                    " echo 1001 > /tmp/users_number"};
    // The run gets no inherited PATH, so it is given here for the shell to find mkdir.
    options.env = {{"PATH", "/usr/bin:/bin"}};
    sandbox::Result shell = sandbox::run("/bin/sh", options);
    ASSERT_EQ(shell.error, "");
    EXPECT_EQ(shell.exit_status, 0) << shell.err;
    EXPECT_EQ(shell.files, written);

    // The same three files are now written by a callback. /www/log comes first because write_text
    // makes no directories; 100 and 101 tell which step failed.
    sandbox::Result function = sandbox::run_function([&written] {
        if (mkdir("/www/log", 0755) != 0)
            return 100;
        for (const auto &[path, text] : written) {
            if (write_text(path, text) != 0)
                return 101;
        }
        return 0;
    });
    ASSERT_EQ(function.error, "");
    EXPECT_EQ(function.exit_status, 0);
    EXPECT_EQ(function.files, written);

    for (const std::string &path : host_paths)
        EXPECT_EQ(host_state(path), before[path]) << path;
}

TEST(Sandbox, HardLinkSeedIsASecondNameOfItsTarget)
{
    SANDBOX_REQUIRED();
    sandbox::Options options;
    // Order matters: the target must be planted before the link that names it. The parent /www/log
    // is not seeded and has to be made on the way.
    options.seeds = {sandbox::file("/www/kept", "keep\n"), sandbox::hard_link("/www/log/second", "/www/kept")};
    sandbox::Result r = sandbox::run_function([] {
        struct stat first, second;
        if (stat("/www/kept", &first) != 0 || stat("/www/log/second", &second) != 0)
            return 1;
        // Equal inode numbers are enough to prove one file, as both names lie on the /www mount.
        // Exit status 1 means a name is missing, 2 that the names are separate copies.
        return first.st_ino == second.st_ino && first.st_nlink == 2 ? 0 : 2;
    }, options);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.files, (Files{{"/www/kept", "keep\n"}, {"/www/log/second", "keep\n"}}));
}

TEST(Sandbox, SeedsArriveAsGivenAndComeBack)
{
    SANDBOX_REQUIRED();
    // The s suffix on the byte string keeps what follows its NUL. The modes include ones a umask
    // would spoil: 0620 created under 022 would end up as 0600. The last seed lies outside the
    // three fresh mounts.
    const std::vector<sandbox::Entry> seeds = {
        sandbox::file("/etc/asterisk/users_extension.conf", "[1001]\ntype=friend\n", 0640),
        sandbox::file("/tmp/bytes", "a\0b\r\n\xff"s, 0600),
        sandbox::file("/www/log/deep/empty", "", 0444),
        sandbox::file("/tmp/script", "#!/bin/sh\n", 04755),
        sandbox::directory("/www/private", 0700),
        sandbox::symlink("/tmp/link", "/etc/asterisk/users_extension.conf"),
        sandbox::symlink("/www/dangling", "../nowhere"),
        sandbox::fifo("/tmp/pipe", 0620),
        sandbox::file("/opt/sandbox-seed/outside", "x", 0755),
    };
    sandbox::Options options;
    options.seeds = seeds;

    // From inside: every seed has its kind, permission bits and bytes.
    sandbox::Result r = sandbox::run_function([&seeds] {
        int wrong = 0;
        for (const sandbox::Entry &seed : seeds) {
            // Whatever is not a file, directory or symlink is taken for a FIFO, which holds for
            // this list; a hard link or device added to it would need its own case.
            const mode_t type = seed.kind == sandbox::Kind::file        ? S_IFREG
                                : seed.kind == sandbox::Kind::directory ? S_IFDIR
                                : seed.kind == sandbox::Kind::symlink   ? S_IFLNK
                                                                        : S_IFIFO;
            struct stat st;
            bool right = lstat(seed.path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
            // Links are left out because Linux reports 0777 for them whatever was asked for.
            if (right && seed.kind != sandbox::Kind::symlink)
                right = (st.st_mode & 07777) == seed.mode;
            if (right && seed.kind == sandbox::Kind::file)
                right = sandbox::read_file(seed.path) == seed.bytes;
            if (right && seed.kind == sandbox::Kind::symlink) {
                // readlink adds no terminator; the zeroed buffer and the one byte held back supply
                // it.
                char target[256] = {};
                right = readlink(seed.path.c_str(), target, sizeof target - 1) >= 0 &&
                        target == seed.bytes;
            }
            if (!right) {
                // The names reach the test through r.out and are shown when the exit status, the
                // number of wrong seeds, is not 0.
                printf("%s differs\n", seed.path.c_str());
                ++wrong;
            }
        }
        return wrong;
    }, options);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.exit_status, 0) << r.out;

    // From outside: what came back.
    const Files files = {{"/etc/asterisk/users_extension.conf", "[1001]\ntype=friend\n"},
                         {"/tmp/bytes", "a\0b\r\n\xff"s},
                         {"/tmp/script", "#!/bin/sh\n"},
                         {"/www/log/deep/empty", ""}};
    // The seed under /opt is missing here on purpose: only the three fresh mounts are collected.
    // It must not appear in touched either.
    EXPECT_EQ(r.files, files);
    EXPECT_EQ(r.symlinks, (Files{{"/tmp/link", "/etc/asterisk/users_extension.conf"},
                                 {"/www/dangling", "../nowhere"}}));
    // Parents made implicitly, /www/log and /www/log/deep, are listed with 0755, while the mount
    // points themselves are not listed.
    const std::map<std::string, mode_t> modes = {
        {"/etc/asterisk/users_extension.conf", S_IFREG | 0640},
        {"/tmp/bytes", S_IFREG | 0600},
        {"/tmp/link", S_IFLNK | 0777},
        {"/tmp/pipe", S_IFIFO | 0620},
        {"/tmp/script", S_IFREG | 04755},
        {"/www/dangling", S_IFLNK | 0777},
        {"/www/log", S_IFDIR | 0755},
        {"/www/log/deep", S_IFDIR | 0755},
        {"/www/log/deep/empty", S_IFREG | 0444},
        {"/www/private", S_IFDIR | 0700},
    };
    EXPECT_EQ(r.modes, modes);
    EXPECT_EQ(r.touched, std::vector<std::string>{}) << "seeding is not a change by the run";
}

TEST(Sandbox, DevHoldsOnlyTheFixtureNodes)
{
    SANDBOX_REQUIRED();
    // An unset device and an empty one are different cases: the first must give no node at all,
    // the second a node that reads as no bytes.
    struct DevCase {
        const char *label;
        std::optional<std::string> device;
        std::string expected;
    };
    // The expected output is the sorted listing, with a blank after each name, then a newline and
    // the raw device bytes. For "16\n\0rest" the bytes after the NUL must arrive too.
    const DevCase cases[] = {
        {"without a device", std::nullopt, "full null urandom zero \n"},
        {"with a device", "16\n\0rest"s, "full mmcblk0 null urandom zero \n16\n\0rest"s},
        {"with an empty device", ""s, "full mmcblk0 null urandom zero \n"},
    };
    for (const DevCase &c : cases) {
        SCOPED_TRACE(c.label);
        sandbox::Options options;
        options.device = c.device;
        sandbox::Result r = sandbox::run_function([] {
            std::string listing;
            // The listing is taken before any write, because write_text opens with O_CREAT and
            // could itself create a missing name.
            for (const std::string &name : names_in("/dev"))
                listing += name + " ";
            printf("%s\n", listing.c_str());
            if (access("/dev/mmcblk0", F_OK) == 0) {
                std::string bytes = sandbox::read_file("/dev/mmcblk0");
                // fwrite with a length, since the device bytes may contain a NUL that would end a
                // %s.
                fwrite(bytes.data(), 1, bytes.size(), stdout);
            }

            // The zeroed random buffer first serves as the reference for /dev/zero, while zeros is
            // filled with ones so that a read that stores nothing is noticed. Afterwards random is
            // overwritten and must differ; 64 random bytes that are all zero are too unlikely to
            // matter.
            char zeros[64], random[64] = {};
            int zero_fd = open("/dev/zero", O_RDONLY);
            int random_fd = open("/dev/urandom", O_RDONLY);
            memset(zeros, 1, sizeof zeros);
            if (zero_fd < 0 || read(zero_fd, zeros, sizeof zeros) != sizeof zeros ||
                memcmp(zeros, random, sizeof zeros) != 0)
                return 10;
            if (random_fd < 0 || read(random_fd, random, sizeof random) != sizeof random ||
                memcmp(zeros, random, sizeof zeros) == 0)
                return 11;
            // /dev/full must refuse the write and /dev/null must accept it. The exit statuses 10
            // to 13 each point to one device.
            if (write_text("/dev/full", "lost") != ENOSPC)
                return 13;
            return write_text("/dev/null", "discarded") == 0 ? 0 : 12;
        }, options);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, c.expected);
    }
}

// Adds the sanitizer variables that the fixture hands through from the test process, so that
// expectations hold in sanitizer builds as well. A variable set to an empty value is added as
// "NAME=". The given set should name none of the three, as a second value would become a second
// element.
std::set<std::string> with_passed_through(std::set<std::string> env)
{
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char *value = getenv(name))
            env.insert(name + "="s + value);
    }
    return env;
}

TEST(Sandbox, RunGetsExactlyTheGivenArgvAndEnvironment)
{
    SANDBOX_REQUIRED();
    sandbox::Options cmdline;
    // cat prints its own argument vector, so argv[0] can be any text. The trailing /dev/null is
    // one more argument to see and adds no output. The kernel ends each argument with a NUL, hence
    // the one at the end of the expected text.
    cmdline.argv = {"named by the test", "/proc/self/cmdline", "/dev/null"};
    sandbox::Result r = sandbox::run("/usr/bin/cat", cmdline);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "named by the test\0/proc/self/cmdline\0/dev/null\0"s);

    sandbox::Options env;
    // A value containing "=" and "&", an empty one and one with outer and double blanks show that
    // nothing is split, dropped or trimmed.
    env.env = {{"QUERY_STRING", "a=1&b=2"}, {"EMPTY", ""}, {"BLANKS", " two  words "}};
    const std::set<std::string> expected = with_passed_through(
        {"QUERY_STRING=a=1&b=2", "EMPTY=", "BLANKS= two  words "});

    r = sandbox::run("/usr/bin/env", env);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::set<std::string> seen;
    // Splits the output into lines: "A=1\nB=2\n" gives the pieces at 0 and 4, then start reaches
    // 8, the size, and the loop ends. A last line without newline is taken whole. No value may
    // contain a newline.
    for (size_t start = 0; start < r.out.size();) {
        size_t end = r.out.find('\n', start);
        seen.insert(r.out.substr(start, end - start));
        start = end == std::string::npos ? r.out.size() : end + 1;
    }
    EXPECT_EQ(seen, expected);

    // Here no program is executed, so this checks that the fixture replaced environ in the child
    // itself.
    r = sandbox::run_function([&expected] {
        std::set<std::string> inside;
        for (char **entry = environ; *entry != nullptr; ++entry)
            inside.insert(*entry);
        return inside == expected ? 0 : 1;
    }, env);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.exit_status, 0);
}

TEST(Sandbox, ReportsHowTheRunEnded)
{
    SANDBOX_REQUIRED();
    // No PATH is needed, as the scripts use only exit and kill, which are built into the shell.
    auto shell = [](const char *script) {
        sandbox::Options options;
        options.argv = {"sh", "-c", script};
        return sandbox::run("/bin/sh", options);
    };
    struct EndCase {
        const char *label;
        std::function<sandbox::Result()> run;
        bool exited;
        int exit_status;
        int signal;
    };
    // Only the low eight bits of an exit status survive, so -1 comes back as 255. A killed run
    // keeps the default exit_status of -1, which cannot be confused with a real status.
    const EndCase cases[] = {
        {"function returns 0", [] { return sandbox::run_function([] { return 0; }); }, true, 0, 0},
        {"function returns 3", [] { return sandbox::run_function([] { return 3; }); }, true, 3, 0},
        {"function returns -1", [] { return sandbox::run_function([] { return -1; }); }, true,
         255, 0},
        {"function is killed",
         [] { return sandbox::run_function([] { return raise(SIGTERM) == 0 ? 0 : 1; }); }, false,
         -1, SIGTERM},
        {"program exits with 7", [&] { return shell("exit 7"); }, true, 7, 0},
        {"program is killed", [&] { return shell("kill -ABRT $$"); }, false, -1, SIGABRT},
    };
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.label);
        sandbox::Result r = c.run();
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.exited, c.exited);
        EXPECT_EQ(r.exit_status, c.exit_status);
        EXPECT_EQ(r.signal, c.signal);
    }
}

TEST(Sandbox, CapturesLargeOutputOnBothStreams)
{
    SANDBOX_REQUIRED();
    sandbox::Options options;
    // stderr first: a reader that waits for stdout to end would dead-lock here.
    options.argv = {"sh", "-c",
                    "head -c 300000 /dev/zero >&2; head -c 1000000 /dev/zero; printf end"};
    options.env = {{"PATH", "/usr/bin:/bin"}};
    options.timeout = std::chrono::seconds(20);
    sandbox::Result r = sandbox::run("/bin/sh", options);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, std::string(1000000, '\0') + "end");
    EXPECT_EQ(r.err, std::string(300000, '\0'));
}

TEST(Sandbox, ListsWhatTheRunChangedOutsideTheFreshMounts)
{
    SANDBOX_REQUIRED();
    // A host directory of the test's own, which the run adds to and deletes from.
    struct stat root_st, var_tmp_st;
    // An overlay shows its lower file system but not others mounted below it. If /var/tmp were a
    // separate mount, the directory made here would not appear inside the root.
    ASSERT_EQ(stat("/", &root_st), 0);
    ASSERT_EQ(stat("/var/tmp", &var_tmp_st), 0);
    if (root_st.st_dev != var_tmp_st.st_dev)
        GTEST_SKIP() << "/var/tmp is not on the root file system, which the overlay shows";
    // mkdtemp replaces the X's in place, so this must be a writable array rather than a pointer to
    // a literal.
    char host_dir[] = "/var/tmp/sandbox-test.XXXXXX";
    ASSERT_NE(mkdtemp(host_dir), nullptr) << strerror(errno);
    const std::string dir = host_dir;
    ASSERT_EQ(write_text(dir + "/old", "host"), 0);

    sandbox::Options options;
    // The kept seed is left alone by the run and must stay out of touched, although its directory
    // is listed there.
    options.seeds = {sandbox::file("/opt/sandbox-seed/kept", "k"),
                     sandbox::file("/opt/sandbox-seed/changed", "c"),
                     sandbox::file("/opt/sandbox-seed/removed", "r"),
                     sandbox::file("/www/inside", "w")};
    sandbox::Result r = sandbox::run_function([&dir] {
        // write_text returns 0 or a positive errno, so the sum is 0 only when every write
        // succeeded.
        int failed = write_text("/tmp/new", "t") + write_text("/www/inside", "W") +
                     write_text("/etc/asterisk/new", "a") +
                     write_text("/opt/sandbox-seed/changed", "C") +
                     write_text(dir + "/new", "n");
        if (unlink("/opt/sandbox-seed/removed") != 0 || unlink((dir + "/old").c_str()) != 0)
            ++failed;
        return failed == 0 ? 0 : 1;
    }, options);

    // The host must still have the old file with its contents, although the run deleted it in its
    // own view.
    EXPECT_NE(host_state(dir + "/old").find("\nhost\n"), std::string::npos)
        << host_state(dir + "/old");
    EXPECT_EQ(host_state(dir + "/new"), "absent");
    // Cleaned up before the ASSERT below, which would leave the function and with it the host
    // directory behind.
    unlink((dir + "/old").c_str());
    rmdir(dir.c_str());

    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.exit_status, 0);
    // A directory counts as changed when an entry in it was added or removed. /var and /var/tmp
    // are listed too, because overlayfs copies the parents of a changed path into its upper layer.
    // Changes in the fresh mounts appear in files instead.
    const std::vector<std::string> touched = {
        "/opt/sandbox-seed",         "/opt/sandbox-seed/changed",
        "/opt/sandbox-seed/removed", "/var",
        "/var/tmp",                  dir,
        dir + "/new",                dir + "/old",
    };
    EXPECT_EQ(r.touched, touched);
    EXPECT_EQ(r.files, (Files{{"/etc/asterisk/new", "a"}, {"/tmp/new", "t"}, {"/www/inside", "W"}}));
}

TEST(Sandbox, MountOptionsTakeEffect)
{
    SANDBOX_REQUIRED();
    struct MountCase {
        const char *mount_point;
        // A pointer to member picks which of the three mounts a case configures, so one loop
        // covers them all.
        sandbox::MountOptions sandbox::Options::*mount;
        sandbox::MountOptions options;
        int expected_errno;
    };
    using sandbox::Options;
    const MountCase cases[] = {
        {"/tmp", &Options::tmp, {}, 0},
        {"/tmp", &Options::tmp, {"", true}, EROFS},
        {"/tmp", &Options::tmp, {"16k", false}, ENOSPC},
        {"/www", &Options::www, {}, 0},
        {"/www", &Options::www, {"", true}, EROFS},
        {"/www", &Options::www, {"16k", false}, ENOSPC},
        {"/etc/asterisk", &Options::etc_asterisk, {}, 0},
        {"/etc/asterisk", &Options::etc_asterisk, {"", true}, EROFS},
        {"/etc/asterisk", &Options::etc_asterisk, {"16k", false}, ENOSPC},
    };
    for (const MountCase &c : cases) {
        const std::string dir = c.mount_point;
        SCOPED_TRACE(dir + (c.options.read_only ? " read-only" : "") + " size " +
                     c.options.size);
        sandbox::Options options;
        // The member access binds tighter than the pointer-to-member operator: this assigns to the
        // mount that c.mount selects.
        options.*c.mount = c.options;
        options.seeds = {sandbox::file(dir + "/seeded", "s")};
        // Exit status: 0, the errno of the failed write, or 99 when the seed is
        // missing.
        sandbox::Result r = sandbox::run_function([&dir] {
            // The seed has to be there on a read-only mount as well, which holds only if seeding
            // comes before the remount.
            if (sandbox::read_file(dir + "/seeded") != "s")
                return 99;
            // With size 16k and 4 KiB pages, the seed takes one of four pages, so at most 12 KiB
            // of the 64 fit and write_text reports ENOSPC. On a read-only mount the open already
            // fails with EROFS.
            return write_text(dir + "/big", std::string(64 * 1024, 'x'));
        }, options);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.exit_status, c.expected_errno) << strerror(r.exit_status);
        EXPECT_EQ(r.files.at(dir + "/seeded"), "s");
    }
}

TEST(Sandbox, ReportsWhatItCouldNotDo)
{
    SANDBOX_REQUIRED();
    // The callback itself cannot fail, so any error in the result comes from planting the seeds.
    auto with_seeds = [](std::vector<sandbox::Entry> seeds) {
        sandbox::Options options;
        options.seeds = std::move(seeds);
        return sandbox::run_function([] { return 0; }, options);
    };
    struct FailureCase {
        const char *label;
        std::function<sandbox::Result()> run;
        // A fragment that must occur both in Result::error and in the reported test failure; it
        // names the offending path or option, so a general message is not enough.
        const char *expected_message;
    };
    const FailureCase cases[] = {
        {"missing binary", [] { return sandbox::run("/nonexistent/program"); },
         "/nonexistent/program"},
        {"relative seed", [&] { return with_seeds({sandbox::file("relative/x", "")}); },
         "relative/x"},
        {"seed leaving the root", [&] { return with_seeds({sandbox::file("/tmp/../x", "")}); },
         "/tmp/../x"},
        {"seed below a file",
         [&] { return with_seeds({sandbox::file("/tmp/f", ""), sandbox::file("/tmp/f/g", "")}); },
         "/tmp/f/g"},
        {"bad tmpfs size",
         [] {
             sandbox::Options options;
             options.www.size = "lots";
             return sandbox::run_function([] { return 0; }, options);
         },
         "size=lots"},
        {"timeout",
         [] {
             sandbox::Options options;
             options.argv = {"sh", "-c", "sleep 30"};
             options.env = {{"PATH", "/usr/bin:/bin"}};
             // One second against a sleep of 30 leaves a wide gap for the 15-second limit below: a
             // fixture that waited for the program to finish would exceed it.
             options.timeout = std::chrono::seconds(1);
             return sandbox::run("/bin/sh", options);
         },
         "timed out"},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.label);
        ::testing::TestPartResultArray failures;
        // Declared outside the inner block so that the result outlives the reporter.
        sandbox::Result r;
        auto start = std::chrono::steady_clock::now();
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                &failures);
            // The fixture reports its own errors as test failures. While the reporter lives they
            // go into the array instead of failing this test; the block ends before the checks
            // below so that those report normally again.
            r = c.run();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_NE(r.error.find(c.expected_message), std::string::npos) << r.error;
        // Exactly one: an error must neither go unreported nor be reported twice. ASSERT, because
        // the next lines read element 0.
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures.GetTestPartResult(0).failed());
        EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find(c.expected_message),
                  std::string::npos)
            << failures.GetTestPartResult(0).message();
    }
}

// A leak in code under test must be found although it runs chrooted. Only
// the sanitizer build looks for leaks, so only there the test exists.
#if defined(__SANITIZE_ADDRESS__)
void *volatile leaked;

// The volatile pointer and noinline keep the compiler from dropping the allocation. Clearing the
// pointer removes the last stored reference, which makes the block a leak rather than memory still
// in use.
__attribute__((noinline)) void leak()
{
    leaked = malloc(4096);
    leaked = nullptr;
}

TEST(Sandbox, LeakSanitizerWorksInside)
{
    SANDBOX_REQUIRED();
    sandbox::Result r = sandbox::run_function([] {
        leak();
        // The recoverable check returns nonzero when it finds leaks and lets the process go on, so
        // its answer becomes the exit status. Its report goes to standard error and comes back in
        // r.err.
        return __lsan_do_recoverable_leak_check();
    });
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("LeakSanitizer: detected memory leaks"), std::string::npos) << r.err;
}
#endif

}  // namespace
