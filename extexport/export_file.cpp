// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "export_file.h"

#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "export_row.h"
#include "extbatch.h"
#include "file_io.h"
#include "users_sections.h"

// Grows a block of bytes to hold `needed`; false when it cannot.
static bool hold(char *&block, size_t &size, size_t needed)
{
    if (needed <= size)
        return true;
    size_t grown = size < 4096 ? 4096 : size;
    while (grown < needed)
        grown *= 2;
    char *moved = (char *)realloc(block, grown);
    if (moved == nullptr)
        return false;
    block = moved;
    size = grown;
    return true;
}

namespace {

// The most files open at once: the users file and the includes nested in it.
constexpr int MAX_FILES_WITHIN = 10;

// The users file and the files it includes, read one inside the other.
struct IncludedFile {
    UsersSections users;
    dev_t device;
    ino_t inode;
    char bytes[65536];
};
struct UsersFiles {
    SectionsRead sections;
    IncludedFile file[MAX_FILES_WITHIN + 1];
    int open;  // files being read
    SectionStore *store;
};

// How a file is not read.
enum class Unread { NOT_FOUND, NOT_READ, REFUSED };

}  // namespace

static bool include_files(void *context, const UsersLine &line, char *reason, size_t capacity);

// Reads the file at `path` into the store as file number files.open, under
// a shared lock, so that a section being appended is read whole or not at
// all. False with the reason: the reader's refusal, or for the file itself
// what went wrong.
static bool read_users_file(UsersFiles &files, const char *path, const char *shown, Unread &unread,
                            char *reason, size_t capacity)
{
    struct stat status;
    int fd = open_regular_file(path, O_RDONLY | O_CLOEXEC, 0, &status);
    if (fd < 0) {
        unread = errno == ENOENT ? Unread::NOT_FOUND : Unread::NOT_READ;
        if (errno == EINVAL)
            snprintf(reason, capacity, "%s is not a regular file", path);
        else
            snprintf(reason, capacity, "cannot open %s: %s", path, strerror(errno));
        return false;
    }
    IncludedFile &file = files.file[files.open];
    for (int i = 0; i < files.open; i++)
        if (files.file[i].device == status.st_dev && files.file[i].inode == status.st_ino) {
            io_close(fd);
            unread = Unread::NOT_READ;
            snprintf(reason, capacity, "%s includes itself", path);
            return false;
        }
    file.device = status.st_dev;
    file.inode = status.st_ino;
    start_users_sections(file.users, files.sections, *files.store, {include_files, &files}, shown);
    files.open++;
    unread = Unread::NOT_READ;
    bool read = io_flock(fd, LOCK_SH) == 0;
    if (!read)
        snprintf(reason, capacity, "cannot lock %s: %s", path, strerror(errno));
    while (read) {
        ssize_t n = io_read(fd, file.bytes, sizeof file.bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            snprintf(reason, capacity, "cannot read %s: %s", path, strerror(errno));
        if (n <= 0) {
            read = n == 0;
            break;
        }
        if (!take_users_bytes(file.users, file.bytes, (size_t)n, reason, capacity)) {
            unread = Unread::REFUSED;
            read = false;
        }
    }
    if (read && !end_users_sections(file.users, reason, capacity)) {
        unread = Unread::REFUSED;
        read = false;
    }
    files.open--;
    io_close(fd);
    return read;
}

// An include directive's files, each read as the users file is: a name
// relative to the users file's directory, glob patterns expanded. A file
// that cannot be read refuses the users file, unless "#tryinclude" names it
// and it does not exist.
static bool include_files(void *context, const UsersLine &line, char *reason, size_t capacity)
{
    UsersFiles &files = *(UsersFiles *)context;
    const UsersSections &from = files.file[files.open - 1].users;
    char pattern[READ_PATH_SIZE + sizeof USERS_CONFIG_DIRECTORY];
    snprintf(pattern, sizeof pattern, "%s%s", line.argument.text[0] == '/' ? "" : USERS_CONFIG_DIRECTORY,
             line.argument.text);
    auto cannot_read = [&] {
        const char *why = refusal_text(REFUSED_INCLUDE_UNREAD);
        if (from.file != nullptr)
            snprintf(reason, capacity, "line %ld of %s %s", line.number, from.file, why);
        else
            snprintf(reason, capacity, "line %ld %s", line.number, why);
        return false;
    };
    if (line.argument.length == 0 || line.argument.too_long || files.open > MAX_FILES_WITHIN)
        return cannot_read();
    glob_t found;
    int globbed = glob(pattern, GLOB_NOMAGIC | GLOB_BRACE, nullptr, &found);
    if (globbed == GLOB_NOMATCH)
        return line.directive == DIRECTIVE_TRYINCLUDE || cannot_read();
    if (globbed != 0)
        return cannot_read();
    bool read = true;
    for (size_t i = 0; read && i < found.gl_pathc; i++) {
        Unread unread;
        const char *path = found.gl_pathv[i];
        const char *shown = strncmp(path, USERS_CONFIG_DIRECTORY, strlen(USERS_CONFIG_DIRECTORY)) == 0
                                ? path + strlen(USERS_CONFIG_DIRECTORY) : path;
        char why[512];
        read = read_users_file(files, path, shown, unread, why, sizeof why);
        if (!read && unread == Unread::NOT_FOUND && line.directive == DIRECTIVE_TRYINCLUDE)
            read = true;
        else if (!read && unread == Unread::REFUSED)
            snprintf(reason, capacity, "%s", why);
        else if (!read)
            cannot_read();
    }
    globfree(&found);
    return read;
}

static bool add_text(ExportWork &work, const char *data, size_t length)
{
    if (!hold(work.text, work.text_size, work.text_length + length))
        return false;
    memcpy(work.text + work.text_length, data, length);
    work.text_length += length;
    return true;
}

// What section `index` becomes, after the text so far.
static bool add_section(ExportWork &work, size_t index)
{
    const SectionStore::StoredSection &stored = work.store.sections[index];
    if (stored.count > work.settings_size) {
        void *moved = realloc(work.settings, stored.count * sizeof *work.settings);
        if (moved == nullptr)
            return false;
        work.settings = (ReadSetting *)moved;
        work.settings_size = stored.count;
    }
    ReadSection section;
    store_read_section(work.store, index, work.settings, work.settings_size, section);
    section.repeated = stored.shadowed;
    size_t room = work.text_size - work.text_length;
    size_t length = export_section(section, work.text + work.text_length, room);
    if (length > room) {
        if (!hold(work.text, work.text_size, work.text_length + length))
            return false;
        export_section(section, work.text + work.text_length, length);
    }
    work.text_length += length;
    return true;
}

bool build_export(ExportWork &work)
{
    work.text_length = 0;
    Span header = export_header_row();
    bool held = add_text(work, header.data, header.length);
    for (size_t i = 0; held && i < work.store.sections_used; i++) {
        const SectionStore::StoredSection &stored = work.store.sections[i];
        if (!stored.is_template && is_numbered_section({work.store.bytes + stored.name, stored.name_length}))
            held = add_section(work, i);
    }
    return held;
}

enum class Written { WHOLE, READER_GONE, FAILED };

// Writes the export to standard output. A regular file there is cut back
// to its length before, so it never keeps half an export.
static Written write_export(const char *text, size_t length)
{
    struct stat status;
    off_t start = -1;
    if (io_fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
        int flags = fcntl(STDOUT_FILENO, F_GETFL);
        start = flags >= 0 && (flags & O_APPEND) ? status.st_size : io_lseek(STDOUT_FILENO, 0, SEEK_CUR);
    }
    if (write_all(STDOUT_FILENO, text, length))
        return Written::WHOLE;
    int error = errno;
    if (start >= 0)
        io_ftruncate(STDOUT_FILENO, start);
    errno = error;
    return error == EPIPE ? Written::READER_GONE : Written::FAILED;
}

static ExportWork work;
static UsersFiles files;

int run_extexport()
{
    if (!open_standard_descriptors())
        return -1;
    // A reader that goes away ends the run through a failed write, which
    // says so, rather than through a signal.
    signal(SIGPIPE, SIG_IGN);
    char reason[1024];
    Unread unread = Unread::NOT_READ;
    start_sections_read(files.sections);
    files.store = &work.store;
    store_open(work.store);
    // A users file that does not exist holds no extension.
    if (!read_users_file(files, USERS_CONFIG_FILE, nullptr, unread, reason, sizeof reason) &&
        unread != Unread::NOT_FOUND) {
        if (unread == Unread::REFUSED)
            dprintf(STDERR_FILENO, "The PBX cannot read the users file: %s, please check it.\n", reason);
        else
            dprintf(STDERR_FILENO, "extexport: %s\n", reason);
        return -1;
    }
    if (!build_export(work)) {
        dprintf(STDERR_FILENO, "extexport: the export does not fit in memory\n");
        return -1;
    }
    switch (write_export(work.text, work.text_length)) {
    case Written::WHOLE:
        return 0;
    case Written::READER_GONE:
        return -1;
    case Written::FAILED:
    default:
        dprintf(STDERR_FILENO, "extexport: cannot write the export: %s\n", strerror(errno));
        return -1;
    }
}
