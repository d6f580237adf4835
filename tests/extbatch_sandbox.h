// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Running the real extbatch in the sandbox, and the files it is given.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "extbatch_builders.h"
#include "extbatch_contract.h"
#include "sandbox.h"

extern char **environ;

namespace extbatch_test {

inline sandbox::Entry template_file(const std::string &lines = TEMPLATE_LINES)
{
    return sandbox::file(TEMPLATE, lines);
}

inline sandbox::Entry users_file(const std::string &bytes)
{
    return sandbox::file(USERS, bytes);
}

inline sandbox::Entry import_file(const std::string &name, const std::string &bytes)
{
    return sandbox::file("/tmp/" + name, bytes);
}


// Runs extbatch with the template in place unless `seeds` says otherwise.
inline sandbox::Result run(const std::vector<std::string> &args, std::vector<sandbox::Entry> seeds = {},
                           sandbox::Options options = {})
{
    options.argv = {"extbatch"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.seeds.insert(options.seeds.end(), seeds.begin(), seeds.end());
    return sandbox::run(EXTBATCH_BINARY, options);
}

inline sandbox::Result run_with_template(const std::vector<std::string> &args,
                                         std::vector<sandbox::Entry> seeds = {},
                                         sandbox::Options options = {})
{
    seeds.insert(seeds.begin(), template_file());
    return run(args, seeds, options);
}

// A file's bytes after the run, or "<absent>".
inline std::string file_of(const sandbox::Result &result, const std::string &path)
{
    auto it = result.files.find(path);
    return it == result.files.end() ? "<absent>" : it->second;
}

inline std::string run_log(const sandbox::Result &result)
{
    return file_of(result, RUN_LOG);
}

inline std::string users(const sandbox::Result &result)
{
    return file_of(result, USERS);
}

#ifdef DEMO_DIR
// A sample file of demo/, or a text naming it when it cannot be read; read
// before any test runs, so a missing one shows as a mismatch naming it.
inline std::string demo_file(const std::string &name)
{
    return sandbox::read_file(std::string(DEMO_DIR) + "/" + name);
}
#endif

// Inside the sandbox: runs the program with `args`, with a reader at the
// FIFO `reader_at` when it is not empty, and gives its exit status; 124
// when it had not ended after a second (it is then killed), 125 when the
// reader found bytes in the FIFO.
inline int run_for_at_most_a_second(const std::vector<std::string> &args, const std::string &reader_at)
{
    int reader = reader_at.empty() ? -1 : open(reader_at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (!reader_at.empty() && reader < 0)
        return 120;
    int status = sandbox::run_inside("/usr/local/sbin/extbatch", args, 1000);
    char byte;
    if (status != 124 && reader >= 0 && read(reader, &byte, 1) > 0)
        return 125;
    return status;
}

// What a program's standard descriptors are when it starts.
enum class Descriptors {
    DEV_NULL,                 // standard output on /dev/null
    PIPE_CLOSED_AFTER_A_BYTE, // standard output a pipe whose reader takes one byte and goes
    PIPE_CLOSED_AT_ONCE,      // standard output a pipe that has no reader
    STDOUT_CLOSED,            // no descriptor 1
    ALL_CLOSED,               // no descriptor 0, 1 or 2
};

// Inside the sandbox: runs the program at `program` with `args` (argv[0]
// included) and `descriptors`, and gives its exit status, or 128 plus the
// signal that ended it.
inline int run_with_descriptors(const std::string &program, const std::vector<std::string> &args,
                                Descriptors descriptors)
{
    int pipe_ends[2] = {-1, -1};
    bool piped = descriptors == Descriptors::PIPE_CLOSED_AFTER_A_BYTE ||
                 descriptors == Descriptors::PIPE_CLOSED_AT_ONCE;
    if (piped && pipe2(pipe_ends, O_CLOEXEC) != 0)
        return 120;
    if (descriptors == Descriptors::PIPE_CLOSED_AT_ONCE) {
        close(pipe_ends[0]);
        pipe_ends[0] = -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // As from a shell: whatever the test runner ignores, the program
        // starts with SIGPIPE's default.
        signal(SIGPIPE, SIG_DFL);
        int null_fd = open("/dev/null", O_WRONLY);
        if (piped)
            dup2(pipe_ends[1], STDOUT_FILENO);
        else if (descriptors == Descriptors::DEV_NULL)
            dup2(null_fd, STDOUT_FILENO);
        close(null_fd);
        if (descriptors == Descriptors::STDOUT_CLOSED || descriptors == Descriptors::ALL_CLOSED)
            close(STDOUT_FILENO);
        if (descriptors == Descriptors::ALL_CLOSED) {
            close(STDIN_FILENO);
            close(STDERR_FILENO);
        }
        sandbox::exec_program(program, args, environ);
        _exit(127);
    }
    if (piped)
        close(pipe_ends[1]);
    if (pipe_ends[0] >= 0) {
        char byte;
        if (read(pipe_ends[0], &byte, 1) != 1)
            dprintf(STDERR_FILENO, "nothing came through the pipe\n");
        close(pipe_ends[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The section names of a users file, in order: what stands between a "["
// that begins a line and the first "]" after it.
inline std::vector<std::string> section_names(const std::string &users)
{
    std::vector<std::string> names;
    for (size_t at = 0; at < users.size();) {
        size_t end = users.find('\n', at);
        end = end == std::string::npos ? users.size() : end;
        size_t close = users.find(']', at);
        if (users[at] == '[' && close < end)
            names.push_back(users.substr(at + 1, close - at - 1));
        at = end + 1;
    }
    return names;
}

// The value of `key` in every section that has it, in order.
inline std::vector<std::string> values_of(const std::string &users, const std::string &key)
{
    std::vector<std::string> values;
    std::string start = "\n" + key + " = ";
    for (size_t at = 0; (at = users.find(start, at)) != std::string::npos; at += start.size()) {
        size_t end = users.find('\n', at + start.size());
        values.push_back(users.substr(at + start.size(), end - at - start.size()));
    }
    return values;
}

}  // namespace extbatch_test
