// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// A check run of an import against the real import that follows it, on any
// upload: import_extension_file runs in this process on /tmp/up.csv and the
// users file, first as a check, then for real. The target first moves into
// a private mount namespace (and a user namespace when not root) with a
// fresh tmpfs on /tmp and an overlay on /etc, so no file of the machine is
// touched; where that cannot be made it does nothing, or fails under
// REQUIRE_SANDBOX=1.
//
// Properties, on a users file with room:
// - the check leaves the upload and the users file byte for byte as they
//   were, and leaves no other file in /tmp;
// - it ends as the real run does, with the same run log and the same
//   standard output;
// - the sections it counts are exactly those that the real run appends.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <set>

#include "extbatch.h"
#include "extbatch_checks.h"
#include "import_file.h"
#include "inventory.h"
#include "random_password.h"
#include "run_append.h"
#include "section_file.h"
#include "streams.h"
#include "template_settings.h"
#include "fuzz_support.h"
#include "memory_file.h"

static const char UPLOAD_NAME[] = "up.csv";
static const char UPLOAD[] = "/tmp/up.csv";
static const char LAYERS[] = "/tmp/.etc";  // the overlay's upper and work directories
static const std::string USERS_BEFORE = "[general]\ncontext = default\n\n\n[801]\ncid_number = 801\n";

static bool write_text(const char *path, const std::string &text)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
    return close(fd) == 0 && ok;
}

// Enters the namespaces; the reason it cannot, or empty.
static std::string isolate()
{
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (unshare(CLONE_NEWNS | (uid != 0 ? CLONE_NEWUSER : 0)) != 0)
        return fuzz_format("unshare: %s", strerror(errno));
    if (uid != 0 && !(write_text("/proc/self/setgroups", "deny") &&
                      write_text("/proc/self/uid_map", fuzz_format("0 %u 1", (unsigned)uid)) &&
                      write_text("/proc/self/gid_map", fuzz_format("0 %u 1", (unsigned)gid))))
        return fuzz_format("user namespace maps: %s", strerror(errno));
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fuzz_format("making / private: %s", strerror(errno));
    if (mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return fuzz_format("tmpfs on /tmp: %s", strerror(errno));
    std::string upper = std::string(LAYERS) + "/upper", work = std::string(LAYERS) + "/work";
    if (mkdir(LAYERS, 0700) != 0 || mkdir(upper.c_str(), 0755) != 0 || mkdir(work.c_str(), 0700) != 0)
        return fuzz_format("overlay layers: %s", strerror(errno));
    std::string layers = "lowerdir=/etc,upperdir=" + upper + ",workdir=" + work;
    if (mount("overlay", "/etc", "overlay", 0, layers.c_str()) != 0)
        return fuzz_format("overlay on /etc: %s", strerror(errno));
    if (mkdir("/etc/asterisk", 0755) != 0 && errno != EEXIST)
        return fuzz_format("/etc/asterisk: %s", strerror(errno));
    return "";
}

static bool isolated = false;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string reason = isolate();
    isolated = reason.empty();
    if (!isolated) {
        const char *required = getenv("REQUIRE_SANDBOX");
        if (required != nullptr && strcmp(required, "1") == 0)
            fuzz_fail("no private namespace (REQUIRE_SANDBOX=1): %s", reason.c_str());
        fprintf(stderr, "check_run_fuzzer: does nothing here, no private namespace: %s\n", reason.c_str());
    }
    return 0;
}

static std::string read_file(const char *path)
{
    std::string bytes;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<absent>";
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, (size_t)n);
    close(fd);
    return bytes;
}

static void replace_file(const char *path, const std::string &bytes)
{
    unlink(path);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    FUZZ_CHECK(fd >= 0 && write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size() && close(fd) == 0,
               "cannot write %s: %s", path, strerror(errno));
}

static std::set<std::string> names_in_tmp()
{
    std::set<std::string> names;
    DIR *dir = opendir("/tmp");
    FUZZ_CHECK(dir != nullptr, "cannot list /tmp: %s", strerror(errno));
    while (struct dirent *entry = readdir(dir))
        names.insert(entry->d_name);
    closedir(dir);
    return names;
}

struct Outcome {
    ModeEnd end;
    std::string log, out;
    int appended;
    bool last_append_failed, cut_short;
};

static Outcome import_once(bool check_run, const ExistingExtensions &existing)
{
    static Writer run_log, out;
    static const TemplateSettings no_templates = {};
    static UsersFile users;
    static AppendWork append;
    static UploadWork upload;
    static RandomPool random;  // an upload of fewer columns draws passwords, as the driver's run does
    users = UsersFile{};
    MemoryFile log_file, out_file;
    writer_open(run_log, log_file.fd());
    writer_open(out, out_file.fd());
    Run run;
    run.run_log = &run_log;
    run.out = &out;
    run.templates = &no_templates;
    run.existing = &existing;
    run.users = &users;
    run.append = &append;
    run.upload = &upload;
    run.random = &random;
    run.actions = decide_run_actions(check_run);
    ModeEnd end = import_extension_file(run, UPLOAD_NAME);
    // As the driver does at the end of a run: the run lets go of the users
    // file it held, so that the next input appends to its own.
    sync_users_file(users);
    writer_flush(run_log);
    writer_flush(out);
    return {end, log_file.bytes(), out_file.bytes(), run.appended, run.last_append_failed, run.upload_cut_short};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!isolated)
        return 0;
    std::string upload((const char *)data, size);
    replace_file(UPLOAD, upload);
    replace_file(USERS_CONFIG_FILE, USERS_BEFORE);
    static ExistingExtensions existing;
    existing.count = 0;
    for (const char *number : {"801", "0123", "1000(!)"})
        add_inventory_entry(existing, number, strlen(number));
    std::set<std::string> before = names_in_tmp();

    Outcome check = import_once(true, existing);
    FUZZ_CHECK(read_file(UPLOAD) == upload, "the check changed the upload %s into %s", shown(upload).c_str(),
               shown(read_file(UPLOAD)).c_str());
    FUZZ_CHECK(read_file(USERS_CONFIG_FILE) == USERS_BEFORE, "the check changed the users file: %s",
               shown(read_file(USERS_CONFIG_FILE)).c_str());
    FUZZ_CHECK(names_in_tmp() == before, "the check left files in /tmp");

    Outcome real = import_once(false, existing);
    FUZZ_CHECK(check.end == real.end && check.cut_short == real.cut_short && !real.last_append_failed,
               "upload %s: the check ended %d (cut short %d), the real run %d (cut short %d, append failed %d)",
               shown(upload).c_str(), (int)check.end, check.cut_short, (int)real.end, real.cut_short,
               real.last_append_failed);
    FUZZ_CHECK(check.log == real.log, "upload %s: the check logged %s, the real run %s", shown(upload).c_str(),
               shown(check.log).c_str(), shown(real.log).c_str());
    FUZZ_CHECK(check.out == real.out, "upload %s: the check printed %s, the real run %s", shown(upload).c_str(),
               shown(check.out).c_str(), shown(real.out).c_str());
    std::vector<std::string> sections;
    std::string users = read_file(USERS_CONFIG_FILE);
    FUZZ_CHECK(extbatch_test::appended_sections(users, USERS_BEFORE, sections),
               "upload %s: the users file became %s", shown(upload).c_str(), shown(users).c_str());
    FUZZ_CHECK(check.appended == real.appended && (size_t)real.appended == sections.size(),
               "upload %s: the check counted %d, the real run %d and appended %zu sections",
               shown(upload).c_str(), check.appended, real.appended, sections.size());
    return 0;
}
