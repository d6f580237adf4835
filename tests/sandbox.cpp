// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "sandbox.h"

#include <dirent.h>
#include <grp.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

// Runs a program or a function in a throwaway file system and reports its exit status, output and
// file changes. The test process forks a namespace child, which builds an overlay root, plants the
// seeds, forks the program and afterwards streams its findings as tagged records over a pipe.
// Meanwhile the test process drains output, errors and records together under one deadline, then
// parses the records into a Result. Failures in setup travel as exceptions within a process and as
// text between processes, and end in the result's error.
extern char **environ;

namespace sandbox {

Entry file(std::string path, std::string bytes, mode_t mode)
{
    return {std::move(path), std::move(bytes), mode, Kind::file};
}

Entry directory(std::string path, mode_t mode)
{
    return {std::move(path), "", mode, Kind::directory};
}

Entry symlink(std::string path, std::string target)
{
    return {std::move(path), std::move(target), 0777, Kind::symlink};
}

Entry fifo(std::string path, mode_t mode)
{
    return {std::move(path), "", mode, Kind::fifo};
}

// The mode is 0 because plant() does not apply it: the new name shares its target's inode, and
// with it the mode.
Entry hard_link(std::string path, std::string target)
{
    return {std::move(path), std::move(target), 0, Kind::hard_link};
}

Entry device(std::string path)
{
    return {std::move(path), "", 0666, Kind::device};
}

namespace {

// Binaries are bound here under their base names, and command_for() forms the program's path from
// the same two parts.
const char BINARY_DIR[] = "/usr/local/sbin";
const char *const DEVICE_NODES[] = {"null", "zero", "full", "urandom"};
// Copied from the test process's environment into the program's, unless the options already set
// the name.
const char *const PASSED_THROUGH[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};
// Mounts are made nosuid,nodev; a read-only remount has to repeat that.
const unsigned long FRESH_MOUNT_FLAGS = MS_NOSUID | MS_NODEV;

// Caught in the process that throws it: namespace_child() turns it into an error record, execute()
// into the result's error.
struct Failure {
    std::string message;
};

[[noreturn]] void fail(const std::string &what)
{
    throw Failure{what};
}

// Throws with `what` and errno's text unless `ok`.
void check(bool ok, const std::string &what)
{
    if (!ok)
        fail(what + ": " + strerror(errno));
}

std::string basename_of(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/b" gives "/a" and "/a" gives "/". The path must contain a slash, which check_seed_path() has
// ensured for seeds.
std::string parent_of(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

void write_all(int fd, const std::string &data, const std::string &what)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure as well, since a write that makes no progress would keep the
        // loop going for ever.
        check(n > 0, what);
        done += (size_t)n;
    }
}

std::string read_all(int fd, const std::string &what)
{
    std::string data;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        check(n >= 0, what);
        if (n == 0)
            return data;
        data.append(buffer, (size_t)n);
    }
}

void write_file(const std::string &path, const std::string &data, mode_t mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    check(fd >= 0, "create " + path);
    write_all(fd, data, "write " + path);
    // The mode passed to open() is cut by the umask and ignored for a file that already exists, so
    // it is set again here.
    check(fchmod(fd, mode) == 0, "chmod " + path);
    check(close(fd) == 0, "close " + path);
}

// Neither creates nor truncates, as suits the /proc files it is used for. The kernel takes an id
// map in a single write, and write_all() hands over the whole string in its first call.
void write_existing(const std::string &path, const std::string &data)
{
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    check(fd >= 0, "open " + path);
    write_all(fd, data, "write " + path);
    check(close(fd) == 0, "close " + path);
}

// mkdir -p, new directories get mode 0755.
void make_dirs(const std::string &path)
{
    // Each slash after the first character, and the end of the path, closes a prefix: "/a/b" makes
    // "/a" and then "/a/b". An existing entry is accepted, so calls may overlap.
    for (size_t end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/')
            continue;
        std::string prefix = path.substr(0, end);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            check(false, "mkdir " + prefix);
    }
}

void bind_mount(const std::string &source, const std::string &target, unsigned long flags)
{
    check(mount(source.c_str(), target.c_str(), nullptr, MS_BIND | flags, nullptr) == 0,
          "bind " + source + " on " + target);
}

void mount_tmpfs(const std::string &target, const std::string &data, unsigned long flags)
{
    check(mount("tmpfs", target.c_str(), "tmpfs", flags, data.c_str()) == 0,
          "mount tmpfs (" + data + ") on " + target);
}

// ---------------------------------------------------------------------------
// The record stream from the namespace child to the test process: a tag byte,
// then length-prefixed fields.

const char ERROR_RECORD = 'E';    // message
// The raw wait status as decimal text, taken apart only in parse_results().
const char STATUS_RECORD = 'S';   // wait status
const char ENTRY_RECORD = 'N';    // path, st_mode, contents or symlink target
const char TOUCHED_RECORD = 'T';  // path

// The length goes out as eight bytes in the machine's own order, which is enough between a process
// and its fork. "ab" takes 8 + 2 = 10 bytes. Contents may hold any byte, zeros included.
void put_field(std::string &stream, const std::string &field)
{
    uint64_t size = field.size();
    stream.append(reinterpret_cast<const char *>(&size), sizeof size);
    stream += field;
}

// Keeps only a reference, so the stream must outlive the reader. After a field() that returned
// false the position may stand past a length already read, so reading cannot go on from there.
struct StreamReader {
    const std::string &stream;
    size_t pos = 0;

    bool field(std::string &out)
    {
        uint64_t size;
        // pos never passes the end of the stream, so the subtraction cannot wrap. Comparing what
        // is left, instead of adding size to pos, also keeps a huge length from overflowing.
        if (stream.size() - pos < sizeof size)
            return false;
        memcpy(&size, stream.data() + pos, sizeof size);
        pos += sizeof size;
        if (stream.size() - pos < size)
            return false;
        out = stream.substr(pos, size);
        pos += size;
        return true;
    }
};

// ---------------------------------------------------------------------------
// Inside the namespace.

struct Job {
    const Options &options;
    std::string scratch;                     // host directory for the scratch tmpfs
    std::string binary;                      // host path; empty when running `function`
    // Null when a binary is run; otherwise it points to the caller's function, which the forked
    // child has in its copy of the memory.
    const std::function<int()> *function;
    int out_fd, err_fd, result_fd;           // write ends
    int upper_fd = -1;                       // the overlay's upper layer
    bool user_namespace = false;
};

void enter_namespaces(Job &job)
{
    // Read before unshare(): in a new user namespace without a map, these calls return the
    // overflow ids instead.
    uid_t uid = geteuid();
    gid_t gid = getegid();
    // Root may make a mount namespace directly and keeps all user ids. Anyone else needs a user
    // namespace first, which gives the capabilities to mount.
    if (uid == 0) {
        check(unshare(CLONE_NEWNS) == 0, "unshare(CLONE_NEWNS)");
        return;
    }
    job.user_namespace = true;
    check(unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0, "unshare(CLONE_NEWUSER | CLONE_NEWNS)");
    // An unprivileged process may write gid_map only after setgroups has been denied, so this
    // comes first.
    write_existing("/proc/self/setgroups", "deny");
    // Maps one id: for a caller with uid 1000 the line is "0 1000 1", so root inside is uid 1000
    // outside. No other id exists inside, which is why changing user needs a real root.
    write_existing("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    write_existing("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

void mount_fresh(const std::string &root, const std::string &path, const char *mode,
                 const MountOptions &options)
{
    // A mode of "1777" with a size of "64k" gives "mode=1777,size=64k". Without a size the
    // kernel's default limit for tmpfs applies.
    std::string data = std::string("mode=") + mode;
    if (!options.size.empty())
        data += ",size=" + options.size;
    make_dirs(root + path);
    mount_tmpfs(root + path, data, FRESH_MOUNT_FLAGS);
}

// mknod is not allowed in a user namespace, so the host's nodes are bound
// onto empty files.
void build_dev(const Job &job, const std::string &root)
{
    const std::string dev = root + "/dev";
    make_dirs(dev);
    mount_tmpfs(dev, "mode=0755", MS_NOSUID);
    for (const char *node : DEVICE_NODES) {
        write_file(dev + "/" + node, "", 0666);
        bind_mount(std::string("/dev/") + node, dev + "/" + node, 0);
    }
    // The program sees an ordinary file with these bytes under the device's name. What it writes
    // there goes to the scratch copy and is not reported, as collect() does not look below /dev.
    if (job.options.device) {
        const std::string image = job.scratch + "/mmcblk0";
        write_file(image, *job.options.device, 0644);
        write_file(dev + "/mmcblk0", "", 0644);
        bind_mount(image, dev + "/mmcblk0", 0);
    }
}

// Builds the root under the scratch directory and chroots into it.
void build_root(Job &job)
{
    // Where / is a shared mount, the mounts made below would otherwise appear in the host's
    // namespace too.
    check(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0,
          "make / private");
    // Upper and work directories of an overlay must lie on one file system; here both are on this
    // tmpfs, which goes away with the namespace.
    mount_tmpfs(job.scratch, "mode=0700", 0);
    const std::string upper = job.scratch + "/upper";
    const std::string root = job.scratch + "/root";
    make_dirs(upper);
    make_dirs(job.scratch + "/work");
    make_dirs(root);
    // The host's root is the lower layer, which the overlay only reads: a changed file is first
    // copied to the upper layer, so that layer holds the run's changes to it.
    const std::string layers =
        "lowerdir=/,upperdir=" + upper + ",workdir=" + job.scratch + "/work";
    if (mount("overlay", root.c_str(), "overlay", 0, layers.c_str()) != 0) {
        std::string what = "mount overlay (" + layers + ") on " + root + ": " + strerror(errno);
        if (job.user_namespace)
            what += "; a user namespace cannot use / as a lower layer while mounts"
                    " beneath it are locked, so run as root";
        fail(what);
    }

    mount_fresh(root, "/tmp", "1777", job.options.tmp);
    mount_fresh(root, "/www", "0755", job.options.www);
    mount_fresh(root, "/etc/asterisk", "0755", job.options.etc_asterisk);
    build_dev(job, root);
    make_dirs(root + "/proc");
    // The process id namespace is still the host's, so its /proc fits. The bind is recursive
    // because in a user namespace the kernel refuses one that would uncover locked mounts beneath.
    bind_mount("/proc", root + "/proc", MS_REC);

    // The build tree may live on another file system than /, which the
    // overlay does not show, so the binaries are bound in.
    std::vector<std::string> binaries = job.options.binaries;
    if (!job.binary.empty())
        binaries.insert(binaries.begin(), job.binary);
    for (const std::string &binary : binaries) {
        // The base name alone picks the target, so every binary of a run needs a different one.
        const std::string target = root + BINARY_DIR + "/" + basename_of(binary);
        make_dirs(root + BINARY_DIR);
        // A file can only be bound onto an existing file, so an empty one is put there first.
        write_file(target, "", 0755);
        bind_mount(binary, target, 0);
    }

    // Opened before chroot(), since the upper layer lies outside the new root and no path leads to
    // it afterwards.
    job.upper_fd = open(upper.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(job.upper_fd >= 0, "open " + upper);
    check(chroot(root.c_str()) == 0, "chroot " + root);
    // chroot() leaves the working directory where it was, outside the new root, until this call.
    check(chdir("/") == 0, "chdir /");
}

// Refuses "/", "/a/", "/a//b", "/a/./b" and "/a/../b", so parent_of() has a slash to find and the
// path means what it spells.
void check_seed_path(const std::string &path)
{
    if (path.size() < 2 || path[0] != '/' || path.back() == '/')
        fail("seed path must be absolute and name an entry: \"" + path + "\"");
    for (size_t start = 1; start < path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            fail("seed path must be plain: \"" + path + "\"");
        start = end + 1;
    }
}

// Runs chrooted, so a planted symlink cannot lead a later seed out of the root.
void plant(const Entry &entry)
{
    check_seed_path(entry.path);
    make_dirs(parent_of(entry.path));
    const char *path = entry.path.c_str();
    switch (entry.kind) {
    case Kind::file:
        write_file(entry.path, entry.bytes, entry.mode);
        break;
    case Kind::directory:
        if (mkdir(path, entry.mode) != 0 && errno != EEXIST)
            check(false, "mkdir " + entry.path);
        // An existing directory takes the seed's mode too, so a directory seed can change the mode
        // of one already there.
        check(chmod(path, entry.mode) == 0, "chmod " + entry.path);
        break;
    case Kind::symlink:
        // The target is stored as given and need not exist. The leading colons pick the system
        // call over this namespace's function of the same name.
        check(::symlink(entry.bytes.c_str(), path) == 0,
              "symlink " + entry.path + " -> " + entry.bytes);
        break;
    case Kind::fifo:
        check(mkfifo(path, entry.mode) == 0, "mkfifo " + entry.path);
        check(chmod(path, entry.mode) == 0, "chmod " + entry.path);
        break;
    case Kind::hard_link:
        // The target must already exist, so its seed comes earlier in the list, and it must be on
        // the same mount, or link() fails with EXDEV.
        check(::link(entry.bytes.c_str(), path) == 0, "link " + entry.path + " to " + entry.bytes);
        break;
    case Kind::device:
        // Needs a run started as root; in a user namespace it fails and the run ends with an
        // error. Below the three fresh mounts, which are nodev, the node can be made but not
        // opened.
        check(mknod(path, S_IFCHR | entry.mode, makedev(1, 3)) == 0, "mknod " + entry.path);
        break;
    }
}

void fill_up(const char *path, const MountOptions &options)
{
    if (!options.fill)
        return;
    // A size is demanded so that filling stops at a small known limit instead of eating into the
    // machine's memory.
    if (options.size.empty())
        fail(std::string("filling ") + path + " needs a size");
    struct statvfs fs;
    check(statvfs(path, &fs) == 0, std::string("statvfs ") + path);
    // The filler stays in place during the run, so collect() reports it among the files of that
    // mount.
    const std::string filler = std::string(path) + "/.fill";
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    check(fd >= 0, "create " + filler);
    // Whole blocks at block offsets, so the filler leaves no room of its own.
    const std::string block(fs.f_bsize, 'f');
    for (;;) {
        ssize_t n = write(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == ENOSPC)
            break;
        check(n == (ssize_t)block.size(), "write " + filler);
    }
    // Cutting the filler gives back whole blocks: after 10 blocks of 4096 bytes, blocks_left = 2
    // shortens it from 40960 to 32768 bytes. Asking for more blocks than were written is an error.
    if (options.blocks_left > 0) {
        off_t end = lseek(fd, 0, SEEK_END);
        check(end >= (off_t)(options.blocks_left * fs.f_bsize) &&
                  ftruncate(fd, end - (off_t)(options.blocks_left * fs.f_bsize)) == 0,
              "leave blocks free in " + filler);
    }
    check(close(fd) == 0, "close " + filler);
}

void make_read_only(const char *path, const MountOptions &options)
{
    if (!options.read_only)
        return;
    // With MS_BIND the remount changes this mount's flags alone. It has to follow seeding and
    // filling, which still write here.
    check(mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | FRESH_MOUNT_FLAGS,
                nullptr) == 0,
          std::string("remount read-only ") + path);
}

// Calls visit(dir_fd, name, path, st) for every entry below dir_fd, parents
// before their children. Symlinks are not followed.
using Visitor = std::function<void(int dir_fd, const char *name, const std::string &path,
                                   const struct stat &st)>;

void walk(int dir_fd, const std::string &prefix, const Visitor &visit)
{
    // The directory is opened anew because fdopendir() takes over its descriptor and closedir()
    // closes it, while dir_fd stays the caller's and is used again below.
    int list_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(list_fd >= 0, "open " + prefix);
    DIR *dir = fdopendir(list_fd);
    if (dir == nullptr) {
        close(list_fd);
        check(false, "opendir " + prefix);
    }
    // Names are gathered before any is visited, so the listing is closed by the time the walk
    // descends.
    std::vector<std::string> names;
    // readdir() returns null both at the end and on an error; only errno, cleared beforehand,
    // tells them apart.
    errno = 0;
    while (dirent *entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    bool listed = errno == 0;
    closedir(dir);
    check(listed, "readdir " + prefix);

    for (const std::string &name : names) {
        const std::string path = prefix + "/" + name;
        struct stat st;
        check(fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0, "lstat " + path);
        visit(dir_fd, name.c_str(), path, st);
        if (S_ISDIR(st.st_mode)) {
            // Opened relative to its parent and without following links, so the walk stays in the
            // tree even if the entry has become a symlink since fstatat().
            int sub_fd = openat(dir_fd, name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            check(sub_fd >= 0, "open " + path);
            walk(sub_fd, path, visit);
            close(sub_fd);
        }
    }
}

// What must stay equal for an upper-layer entry to count as untouched. The change time shows a
// rewrite of equal length whose modification time was put back, since a program cannot set it with
// utimes.
struct Stamp {
    mode_t mode;
    off_t size;
    dev_t rdev;
    timespec mtime, ctime;

    bool operator==(const Stamp &other) const
    {
        return mode == other.mode && size == other.size && rdev == other.rdev &&
               mtime.tv_sec == other.mtime.tv_sec && mtime.tv_nsec == other.mtime.tv_nsec &&
               ctime.tv_sec == other.ctime.tv_sec && ctime.tv_nsec == other.ctime.tv_nsec;
    }
};

// Only entries copied up or created are in this layer, so the walk is short. The empty prefix
// makes the keys read as paths inside the sandbox, such as "/var/x". A deleted host file shows as
// the marker node the overlay leaves in its place.
std::map<std::string, Stamp> snapshot_upper(int upper_fd)
{
    std::map<std::string, Stamp> stamps;
    walk(upper_fd, "", [&](int, const char *, const std::string &path, const struct stat &st) {
        stamps[path] = Stamp{st.st_mode, st.st_size, st.st_rdev, st.st_mtim, st.st_ctim};
    });
    return stamps;
}

std::string contents_of(int dir_fd, const char *name, const std::string &path,
                        const struct stat &st)
{
    if (S_ISLNK(st.st_mode)) {
        // readlinkat() adds no terminator and returns the length, to which the string is then cut.
        std::string target(st.st_size + 1, '\0');
        ssize_t n = readlinkat(dir_fd, name, &target[0], target.size());
        check(n >= 0, "readlink " + path);
        target.resize((size_t)n);
        return target;
    }
    // Fifos and devices are not opened: opening a fifo for reading would wait for a writer.
    if (!S_ISREG(st.st_mode))
        return "";
    int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    check(fd >= 0, "open " + path);
    std::string bytes = read_all(fd, "read " + path);
    close(fd);
    return bytes;
}

void collect(const Job &job, const std::map<std::string, Stamp> &before, std::string &stream)
{
    // These three are mounts of their own on top of the overlay, so the upper layer does not show
    // what happens in them. Their entries are sent whole, seeds included, and the tests compare
    // the contents.
    for (const char *mount_point : {"/tmp", "/www", "/etc/asterisk"}) {
        int fd = open(mount_point, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        check(fd >= 0, std::string("open ") + mount_point);
        walk(fd, mount_point,
             [&](int dir_fd, const char *name, const std::string &path, const struct stat &st) {
                 stream += ENTRY_RECORD;
                 put_field(stream, path);
                 put_field(stream, std::to_string(st.st_mode));
                 put_field(stream, contents_of(dir_fd, name, path, st));
             });
        close(fd);
    }

    std::map<std::string, Stamp> after = snapshot_upper(job.upper_fd);
    // A set gives each path once and in sorted order. Directories count as well: creating a file
    // in a host directory copies that directory up, so it is listed beside the file.
    std::set<std::string> touched;
    for (const auto &[path, stamp] : after) {
        auto old = before.find(path);
        if (old == before.end() || !(old->second == stamp))
            touched.insert(path);
    }
    // Catches a seed the program removed: with nothing of that name in the lower layer, its entry
    // simply vanishes from the upper one.
    for (const auto &[path, stamp] : before) {
        if (after.count(path) == 0)
            touched.insert(path);
    }
    for (const std::string &path : touched) {
        stream += TOUCHED_RECORD;
        put_field(stream, path);
    }
}

struct Command {
    std::string path;
    std::vector<std::string> argv, env;
};

// For a function the path and argv stay empty and only the environment is used.
Command command_for(const Job &job)
{
    Command command;
    if (job.function == nullptr) {
        command.path = std::string(BINARY_DIR) + "/" + basename_of(job.binary);
        command.argv = job.options.argv;
        if (command.argv.empty())
            command.argv.push_back(basename_of(job.binary));
    }
    // The program gets these variables and the passed-through ones, nothing else from the test
    // process.
    std::map<std::string, std::string> env = job.options.env;
    for (const char *name : PASSED_THROUGH) {
        const char *value = getenv(name);
        if (value != nullptr && env.count(name) == 0)
            env[name] = value;
    }
    for (const auto &[name, value] : env)
        command.env.push_back(name + "=" + value);
    return command;
}

// The pointers lead into the given strings, so the vector must outlive their use and not be
// changed meanwhile. The closing null is what execve() expects.
std::vector<char *> pointers_to(std::vector<std::string> &strings)
{
    std::vector<char *> pointers;
    for (std::string &s : strings)
        pointers.push_back(&s[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// Tells the namespace child why the program could not be started.
[[noreturn]] void give_up(int error_fd, const std::string &what)
{
    std::string message = what + ": " + strerror(errno);
    ssize_t ignored = write(error_fd, message.data(), message.size());
    (void)ignored;
    // _exit() skips exit handlers and the flushing of buffers that this process only holds as a
    // copy from its parent.
    _exit(127);
}

// Takes the two capabilities that let root pass over file modes out of
// every set, so an executed program cannot get them back either.
bool drop_dac_override()
{
    const int dropped[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
    for (int cap : dropped) {
        // The bounding set goes first, since this call needs a capability in effect. Without it,
        // root would regain both capabilities at the next exec.
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
            return false;
    }
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int cap : dropped) {
        // Each element covers 32 capabilities: CAP_DAC_READ_SEARCH, number 2, is bit 2 of element
        // 0.
        __u32 mask = ~(1u << (cap % 32));
        data[cap / 32].effective &= mask;
        data[cap / 32].permitted &= mask;
        data[cap / 32].inheritable &= mask;
    }
    return syscall(SYS_capset, &header, data) == 0;
}

// Takes `id` as every user and group id, with no supplementary groups. A
// change of credentials clears the parent-death signal: it is set again.
bool become(uid_t id)
{
    // The groups are changed before the user, because giving up uid 0 also gives up the right to
    // change them.
    return setgroups(0, nullptr) == 0 && setresgid(id, id, id) == 0 && setresuid(id, id, id) == 0 &&
           prctl(PR_SET_PDEATHSIG, SIGKILL) == 0;
}

// The program's process: already chrooted, it reports a failure to start
// through error_fd, which closes on a successful exec.
}  // namespace

// Returns only when the program could not be started, with errno from the last attempt. Callers
// must then end the process themselves. argv needs at least the program's name.
void exec_program(const std::string &path, const std::vector<std::string> &argv, char *const *env)
{
    std::vector<std::string> words = argv;
    std::vector<char *> pointers = pointers_to(words);
    execve(path.c_str(), pointers.data(), env);
#ifdef PROGRAM_EMULATOR
    // A cross build's program is refused by a kernel without binfmt_misc; it
    // then runs through the tests' emulator (blank-separated words), and -0
    // keeps its own argv[0].
    if (errno == ENOEXEC) {
        words.clear();
        const std::string emulator = PROGRAM_EMULATOR;
        for (size_t at = 0, end; at < emulator.size(); at = end + 1) {
            // Blanks in a row give empty pieces, which are skipped: "emu  -x" becomes "emu" and
            // "-x".
            end = emulator.find(' ', at);
            if (end == std::string::npos)
                end = emulator.size();
            if (end > at)
                words.push_back(emulator.substr(at, end - at));
        }
        // For argv {"prog", "a"} the emulator's own words are followed by "-0", "prog", the path
        // and "a".
        words.insert(words.end(), {"-0", argv[0], path});
        words.insert(words.end(), argv.begin() + 1, argv.end());
        std::vector<char *> emulated = pointers_to(words);
        execve(words[0].c_str(), emulated.data(), env);
    }
#endif
}

// For use by a function that is already in the sandbox. Returns the exit status, 128 plus the
// signal number, or 124 when the limit ran out; 120 and 127 mean that the output or the program
// could not be opened or started.
int run_inside(const std::string &path, const std::vector<std::string> &argv, int limit_ms,
               const std::string &output)
{
    pid_t pid = fork();
    if (pid == 0) {
        // No O_CREAT: the output must exist already. An empty name leaves the caller's standard
        // output in use.
        int fd = output.empty() ? STDOUT_FILENO : open(output.c_str(), O_WRONLY);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
            _exit(120);
        exec_program(path, argv, environ);
        _exit(127);
    }
    int status = 0;
    // Without a limit waitpid() blocks and the body never runs. With one, the loop polls about
    // once a millisecond: limit_ms = 50 kills after 50 pauses, so a little later than 50 ms.
    for (int waited_ms = 0; waitpid(pid, &status, limit_ms > 0 ? WNOHANG : 0) == 0; waited_ms++) {
        if (waited_ms == limit_ms) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return 124;
        }
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A failure comes back as text such as "<path: reason>", so a comparison in a test fails and shows
// the cause.
std::string read_file(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<" + path + ": " + strerror(errno) + ">";
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buffer, (size_t)n);
    // Kept because close() may change errno before the message is made.
    int error = errno;
    close(fd);
    return n < 0 ? "<" + path + ": " + strerror(error) + ">" : text;
}

namespace {

[[noreturn]] void program_child(const Job &job, Command &command, int error_fd)
{
    // Should the namespace child be killed, for instance at the deadline, the program goes with
    // it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        give_up(error_fd, "prctl(PR_SET_PDEATHSIG)");
    close(job.upper_fd);
    int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0)
        give_up(error_fd, "open /dev/null");
    // Copies made by dup2() do not close on exec, unlike the descriptors they come from, so these
    // three reach the program.
    if (dup2(null_fd, STDIN_FILENO) < 0 || dup2(job.out_fd, STDOUT_FILENO) < 0 ||
        dup2(job.err_fd, STDERR_FILENO) < 0)
        give_up(error_fd, "dup2");
    if (null_fd != STDIN_FILENO)
        close(null_fd);
    close(job.out_fd);
    close(job.err_fd);
    close(job.result_fd);
    // Replaces the mask of 0 that the namespace child set for planting.
    umask(job.options.umask);
    // Comes after the descriptors are in place, as the new user may lack the rights to open them.
    if (job.options.user && !become(*job.options.user))
        give_up(error_fd, "become user " + std::to_string(*job.options.user));
    if (job.options.without_dac_override && !drop_dac_override())
        give_up(error_fd, "drop CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH");

    if (job.function != nullptr) {
        if (clearenv() != 0)
            give_up(error_fd, "clearenv");
        // putenv() keeps the pointer instead of copying, which works because command lives until
        // this process exits.
        for (std::string &entry : command.env) {
            if (putenv(&entry[0]) != 0)
                give_up(error_fd, "putenv");
        }
        // No exec will close this end, and run_program() reads until it is closed before it starts
        // to wait.
        close(error_fd);
        int status = (*job.function)();
        // _exit() does not flush stdio, so output the function printed would be lost without this.
        fflush(nullptr);
        _exit(status);
    }
    std::vector<char *> env = pointers_to(command.env);
    exec_program(command.path, command.argv, env.data());
    give_up(error_fd, "execve " + command.path);
}

int run_program(const Job &job)
{
    Command command = command_for(job);
    int error_pipe[2];
    check(pipe2(error_pipe, O_CLOEXEC) == 0, "pipe");
    pid_t pid = fork();
    check(pid >= 0, "fork");
    if (pid == 0)
        program_child(job, command, error_pipe[1]);
    // The parent's own copy must go first, or the read below would never reach its end.
    close(error_pipe[1]);
    // An empty message means the program was started: the exec closed the pipe without anything
    // written.
    std::string start_error = read_all(error_pipe[0], "read start error");
    close(error_pipe[0]);
    int status;
    while (waitpid(pid, &status, 0) < 0)
        check(errno == EINTR, "waitpid");
    if (!start_error.empty())
        fail(start_error);
    return status;
}

// The namespace child: sets up, runs, collects and streams the results to
// job.result_fd. The namespace, its mounts and the tmpfs contents go away
// when it exits.
[[noreturn]] void namespace_child(Job &job)
{
    std::string stream;
    // This process is a fork of the test process, so an exception must not escape into the test
    // framework's copy; both blocks end in _exit().
    try {
        check(prctl(PR_SET_PDEATHSIG, SIGKILL) == 0, "prctl(PR_SET_PDEATHSIG)");
        // With a group of its own, this process and the program's can be killed together by
        // execute().
        check(setpgid(0, 0) == 0, "setpgid");
        // Seeds get exactly the modes they name.
        umask(0);
        enter_namespaces(job);
        build_root(job);
        for (const Entry &entry : job.options.seeds)
            plant(entry);
        // Filling follows planting, so the seeds find room, and precedes the read-only remount,
        // which would stop both.
        fill_up("/tmp", job.options.tmp);
        fill_up("/www", job.options.www);
        fill_up("/etc/asterisk", job.options.etc_asterisk);
        make_read_only("/tmp", job.options.tmp);
        make_read_only("/www", job.options.www);
        make_read_only("/etc/asterisk", job.options.etc_asterisk);
        // Taken after all setup, so seeds and mount points do not count as touched by the program.
        std::map<std::string, Stamp> before = snapshot_upper(job.upper_fd);

        int status = run_program(job);
        // Without these copies the test process sees the output end as soon as the program and its
        // children have closed theirs.
        close(job.out_fd);
        close(job.err_fd);
        stream += STATUS_RECORD;
        put_field(stream, std::to_string(status));
        collect(job, before, stream);
    } catch (const Failure &failure) {
        // Replaces any records gathered so far, so a failure in the middle of collecting leaves no
        // half result.
        stream = ERROR_RECORD;
        put_field(stream, failure.message);
    }
    try {
        write_all(job.result_fd, stream, "write results");
    } catch (const Failure &) {
        _exit(1);
    }
    _exit(0);
}

// ---------------------------------------------------------------------------
// In the test process.

// Reads the child's three streams until all have ended; false when the
// deadline passed first.
bool drain(int fds[3], std::string *sinks[3], std::chrono::steady_clock::time_point deadline)
{
    // All three pipes are served in turn. Reading one to its end first could leave the child
    // blocked on another that is full.
    for (;;) {
        pollfd polled[3];
        int count = 0;
        int which[3];
        for (int i = 0; i < 3; ++i) {
            if (fds[i] >= 0) {
                polled[count] = {fds[i], POLLIN, 0};
                which[count++] = i;
            }
        }
        if (count == 0)
            return true;
        // Worked out anew each round, so steady output cannot push the deadline back. Less than a
        // whole millisecond rounds down to 0 and counts as passed.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        int ready = poll(polled, count, (int)left.count());
        if (ready < 0 && errno == EINTR)
            continue;
        check(ready >= 0, "poll");
        for (int k = 0; k < count; ++k) {
            if (polled[k].revents == 0)
                continue;
            int i = which[k];
            char buffer[65536];
            ssize_t n = read(fds[i], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0) {
                sinks[i]->append(buffer, (size_t)n);
            } else {
                // End of stream and a read error are treated alike. The -1 takes the pipe out of
                // the next poll and tells execute() that it is closed.
                close(fds[i]);
                fds[i] = -1;
            }
        }
    }
}

void parse_results(const std::string &stream, Result &result)
{
    StreamReader reader{stream};
    bool have_status = false;
    while (reader.pos < stream.size()) {
        char tag = stream[reader.pos++];
        std::string path, mode, contents;
        bool ok = false;
        if (tag == ERROR_RECORD) {
            // An error record comes without a status; the error it sets keeps the check at the end
            // from reporting missing results.
            ok = reader.field(result.error);
        } else if (tag == STATUS_RECORD && reader.field(contents)) {
            int status = std::stoi(contents);
            result.exited = WIFEXITED(status);
            // -1 stands for a program that did not exit by itself; its signal is then in the next
            // field.
            result.exit_status = result.exited ? WEXITSTATUS(status) : -1;
            result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            have_status = ok = true;
        } else if (tag == ENTRY_RECORD) {
            ok = reader.field(path) && reader.field(mode) && reader.field(contents);
            if (ok) {
                mode_t st_mode = (mode_t)std::stoul(mode);
                result.modes[path] = st_mode;
                if (S_ISREG(st_mode))
                    result.files[path] = contents;
                else if (S_ISLNK(st_mode))
                    result.symlinks[path] = contents;
            }
        } else if (tag == TOUCHED_RECORD) {
            ok = reader.field(path);
            if (ok)
                result.touched.push_back(path);
        }
        // An unknown tag or a field cut short ends up here, as ok is still false. What was parsed
        // before stays in the result beside the error.
        if (!ok) {
            result.error = "malformed results from the sandbox process";
            return;
        }
    }
    if (!have_status && result.error.empty())
        result.error = "the sandbox process sent no results";
}

Result execute(const std::string &binary, const std::function<int()> *function,
               const Options &options)
{
    Result result;
    // Checked before anything is created, so a missing binary gives a plain message and leaves
    // nothing to tidy up.
    if (!binary.empty() && access(binary.c_str(), X_OK) != 0) {
        result.error = "binary " + binary + ": " + strerror(errno);
        return result;
    }
    char scratch[] = "/tmp/sandbox.XXXXXX";
    if (mkdtemp(scratch) == nullptr) {
        result.error = std::string("mkdtemp: ") + strerror(errno);
        return result;
    }
    int out_pipe[2], err_pipe[2], result_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
        pipe2(result_pipe, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + strerror(errno);
        rmdir(scratch);
        return result;
    }

    // Text still in stdio buffers would be copied by the fork and written a second time when a
    // function's process flushes.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(result_pipe[0]);
        Job job{options, scratch, binary, function, out_pipe[1], err_pipe[1], result_pipe[1]};
        namespace_child(job);
    }
    // Saved before the closes below, which may overwrite it.
    int fork_errno = errno;
    // While the test process held a write end itself, drain() would never see that pipe end.
    close(out_pipe[1]);
    close(err_pipe[1]);
    close(result_pipe[1]);
    int fds[3] = {out_pipe[0], err_pipe[0], result_pipe[0]};
    std::string stream;

    if (pid < 0) {
        result.error = std::string("fork: ") + strerror(fork_errno);
    } else {
        // Also done by the child; whichever runs first, the group exists
        // before it could be killed.
        setpgid(pid, pid);
        std::string *sinks[3] = {&result.out, &result.err, &stream};
        try {
            result.timed_out =
                !drain(fds, sinks, std::chrono::steady_clock::now() + options.timeout);
        } catch (const Failure &failure) {
            result.error = failure.message;
        }
        if (result.timed_out || !result.error.empty()) {
            // The group covers the program and those of its children that stayed in it; the second
            // call reaches the child even if no such group exists.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
        }
        int status = 0;
        // Waits after a kill as well, so no zombie is left and the mounts of the namespace can go.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (result.timed_out) {
            result.error = "timed out after " + std::to_string(options.timeout.count()) +
                           " s; killed";
        } else if (result.error.empty()) {
            parse_results(stream, result);
            // Looked at last, so a message from the child itself takes precedence over its bare
            // wait status.
            if (result.error.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
                result.error = "the sandbox process ended abnormally (wait status " +
                               std::to_string(status) + ")";
        }
    }
    for (int fd : fds) {
        if (fd >= 0)
            close(fd);
    }
    // The tmpfs was mounted only in the child's namespace, so on the host this directory has
    // stayed empty and can be removed.
    if (rmdir(scratch) != 0 && result.error.empty())
        result.error = std::string("rmdir ") + scratch + ": " + strerror(errno);
    return result;
}

// Marks the current test as failed but still returns the result, so the caller goes on and can
// look at the error itself.
Result reported(Result result)
{
    if (!result.error.empty())
        ADD_FAILURE() << "sandbox: " << result.error;
    return result;
}

}  // namespace

Result run(const std::string &binary, const Options &options)
{
    if (binary.empty()) {
        Result result;
        result.error = "no binary given";
        return reported(result);
    }
    return reported(execute(binary, nullptr, options));
}

Result run_function(const std::function<int()> &function, const Options &options)
{
    // The empty binary name skips the access check and the extra bind in build_root().
    return reported(execute("", &function, options));
}

const std::string &unavailable_reason()
{
    // The probe runs once per process and its answer is kept; an empty string means the sandbox
    // works. It calls execute() directly, so a failure becomes a reason and not a failed test.
    static const std::string reason = [] {
        std::function<int()> probe = [] { return access("/dev/null", W_OK) == 0 ? 0 : 1; };
        Result result = execute("", &probe, Options{});
        if (!result.error.empty())
            return result.error;
        if (!result.exited || result.exit_status != 0)
            return std::string("the probe run inside the sandbox failed");
        return std::string();
    }();
    return reason;
}

bool runs_as_other_users()
{
    // In a user namespace only one id is mapped, so a change to another user fails unless the
    // tests run as root.
    return geteuid() == 0;
}

bool required()
{
    const char *value = getenv("REQUIRE_SANDBOX");
    // Only the exact value "1" counts; "true" or an empty value does not.
    return value != nullptr && strcmp(value, "1") == 0;
}

}  // namespace sandbox
