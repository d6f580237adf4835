// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
/* Runs a command and reports how much memory it held:
 *     bench_peak <report> <program> [<argument>...]
 * The report is one line of four figures in KiB: the command's resident set
 * when it exits, counted page by page (smaps_rollup's Rss), its VmHWM at that
 * moment, its ru_maxrss, and this process's own VmHWM. The kernel keeps its
 * RSS counters per CPU and sums them lazily, so the last three are
 * approximate; the page count is exact. The command is stopped at its exit
 * (ptrace), before its memory is released, to read it. It is forked from this
 * small process because the kernel folds the peak of the address space a
 * process had before exec into its ru_maxrss. */
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

/* The figure after `key` in a /proc file, or -1. */
static long proc_figure(const char *path, const char *key)
{
    FILE *file = fopen(path, "r");
    if (file == NULL)
        return -1;
    char line[256];
    long kib = -1;
    size_t length = strlen(key);
    while (fgets(line, sizeof line, file) != NULL)
        if (strncmp(line, key, length) == 0)
            sscanf(line + length, "%ld", &kib);
    fclose(file);
    return kib;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fputs("usage: bench_peak <report> <program> [<argument>...]\n", stderr);
        return 127;
    }
    long own_kib = proc_figure("/proc/self/status", "VmHWM:");
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 127;
    }
    if (pid == 0) {
        /* Where the mappings land decides how many pages of the shared
         * libraries the kernel maps around each fault; a fixed layout makes
         * the count repeat. */
        if (personality(ADDR_NO_RANDOMIZE) == -1 || ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0 ||
            raise(SIGSTOP) != 0)
            _exit(127);
        execv(argv[2], argv + 2);
        perror(argv[2]);
        _exit(127);
    }

    int status;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status) ||
        ptrace(PTRACE_SETOPTIONS, pid, NULL,
               (void *)(long)(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL)) != 0 ||
        ptrace(PTRACE_CONT, pid, NULL, NULL) != 0) {
        perror("ptrace");
        return 127;
    }
    long rss_kib = -1, anon_kib = -1, hwm_kib = -1;
    struct rusage usage;
    for (;;) {
        if (wait4(pid, &status, 0, &usage) != pid) {
            perror("wait4");
            return 127;
        }
        if (!WIFSTOPPED(status))
            break;
        int signal = WSTOPSIG(status);
        int event = status >> 16;
        if (signal == SIGTRAP && event == PTRACE_EVENT_EXIT) {
            char path[64];
            snprintf(path, sizeof path, "/proc/%d/smaps_rollup", (int)pid);
            rss_kib = proc_figure(path, "Rss:");
            anon_kib = proc_figure(path, "Anonymous:");
            snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
            hwm_kib = proc_figure(path, "VmHWM:");
        }
        if (signal == SIGTRAP && event != 0)
            signal = 0;
        ptrace(PTRACE_CONT, pid, NULL, (void *)(long)signal);
    }

    FILE *report = fopen(argv[1], "w");
    if (report == NULL ||
        fprintf(report, "%ld %ld %ld %ld %ld\n", rss_kib, anon_kib, hwm_kib, usage.ru_maxrss, own_kib) < 0 ||
        fclose(report) != 0) {
        perror(argv[1]);
        return 127;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
