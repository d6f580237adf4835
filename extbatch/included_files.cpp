// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "included_files.h"

#include <fcntl.h>
#include <glob.h>
#include <string.h>
#include <unistd.h>

#include "file_io.h"

#ifndef GLOB_BRACE
#define GLOB_BRACE 0
#endif
#ifndef GLOB_NOMAGIC
#define GLOB_NOMAGIC 0
#endif

// Where a directive stands: a line of the users file, or of a file included.
struct DirectiveAt {
    int level;            // 0 for the users file
    long long offset;     // of the users file's line
    long line;            // of an included file's line
};

static void refuse_at(ExistingExtensions &existing, const IncludeWork &work, DirectiveAt at, UsersRefusal why)
{
    if (existing.refused)
        return;
    existing.refused = true;
    existing.refusal = why;
    if (at.level == 0) {
        existing.refused_at = at.offset;
        existing.refused_file[0] = '\0';
    } else {
        existing.refused_at = -1;
        existing.refused_line = at.line;
        memcpy(existing.refused_file, work.level[at.level - 1].path, sizeof existing.refused_file);
    }
}

static bool include_directive(const UsersLine &line)
{
    return line.kind == USERS_DIRECTIVE && line.argument.length > 0 && !line.argument.too_long &&
           (line.directive == DIRECTIVE_INCLUDE || line.directive == DIRECTIVE_TRYINCLUDE);
}

static bool read_directive(IncludeWork &work, SectionsRead &sections, ExistingExtensions &existing,
                           const UsersLine &line, DirectiveAt at);

// True when the file is the users file or one being read already.
static bool read_already(const IncludeWork &work, int level, const struct stat &status)
{
    if (status.st_dev == work.users_device && status.st_ino == work.users_inode)
        return true;
    for (int i = 0; i < level; i++)
        if (status.st_dev == work.level[i].device && status.st_ino == work.level[i].inode)
            return true;
    return false;
}

// What the reader made of one line of the file read at `level`.
static void take_included_line(IncludeWork &work, SectionsRead &sections, ExistingExtensions &existing,
                               int level, const UsersLine &line)
{
    DirectiveAt at = {level + 1, -1, line.number};
    if (line.kind == USERS_REFUSED)
        refuse_at(existing, work, at, line.refusal);
    take_read_section(existing, line);
    if (include_directive(line))
        read_directive(work, sections, existing, line, at);
}

// Reads the file at `path` as the `level`-th within the users file (from
// 0); false when it cannot be read.
static bool read_file(IncludeWork &work, SectionsRead &sections, ExistingExtensions &existing, int level,
                      const char *path)
{
    if (level >= MAX_INCLUDE_DEPTH)
        return false;
    IncludedFile &file = work.level[level];
    struct stat status;
    int fd = open_regular_file(path, O_RDONLY, 0, &status);
    if (fd < 0)
        return false;
    if (read_already(work, level, status)) {
        io_close(fd);
        return false;
    }
    file.device = status.st_dev;
    file.inode = status.st_ino;
    strncpy(file.path, path, sizeof file.path - 1);
    file.path[sizeof file.path - 1] = '\0';
    start_users_reading(file.reading);
    ssize_t n;
    const UsersLine *line;
    while ((n = io_read(fd, file.bytes, sizeof file.bytes)) > 0) {
        for (size_t at = 0; at < (size_t)n;) {
            at += read_users_bytes(file.reading, sections, file.bytes + at, (size_t)n - at, &line);
            if (line != nullptr)
                take_included_line(work, sections, existing, level, *line);
        }
    }
    end_users_reading(file.reading, sections, &line);
    if (line != nullptr)
        take_included_line(work, sections, existing, level, *line);
    io_close(fd);
    // The level's path is kept only while it is read.
    file.device = 0;
    file.inode = 0;
    return n == 0;
}

// Reads the files a directive names; false when an "#include" read none.
static bool read_directive(IncludeWork &work, SectionsRead &sections, ExistingExtensions &existing,
                           const UsersLine &line, DirectiveAt at)
{
    char pattern[READ_PATH_SIZE + sizeof USERS_CONFIG_DIRECTORY];
    const char *directory = line.argument.text[0] == '/' ? "" : USERS_CONFIG_DIRECTORY;
    size_t directory_length = strlen(directory);
    memcpy(pattern, directory, directory_length);
    memcpy(pattern + directory_length, line.argument.text, line.argument.length + 1);
    glob_t found;
    int read = 0;
    if (glob(pattern, GLOB_NOMAGIC | GLOB_BRACE, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; i++)
            read += read_file(work, sections, existing, at.level, found.gl_pathv[i]);
        globfree(&found);
    }
    if (read > 0 || line.directive == DIRECTIVE_TRYINCLUDE)
        return true;
    refuse_at(existing, work, at, REFUSED_INCLUDE_UNREAD);
    return false;
}

void read_included_files(IncludeWork &work, SectionsRead &sections, ExistingExtensions &existing,
                         const UsersLine &line, long long directive_at)
{
    if (include_directive(line))
        read_directive(work, sections, existing, line, DirectiveAt{0, directive_at, 0});
}
