// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver.h"
#include "extbatch.h"
#include "file_io.h"
#include "import_file.h"
#include "inventory.h"
#include "journal.h"
#include "random_password.h"
#include "range_generation.h"
#include "run_append.h"
#include "section_file.h"
#include "streams.h"
#include "template_file.h"

static const char VERSION[] = "qalvo_tr9k 2014.04.08";
static const size_t CHECK_VALUE_SHOWN = 64;  // bytes of an EXTBATCH_CHECK value in its refusal

// Everything a run works in, owned here and lent out through Run. It is
// large (the inventory's names alone are half a megabyte), so it stays off
// a small board's stack, and all zero, so it takes no room in the program
// file.
struct RunStorage {
    Writer run_log;
    Writer out;
    Reader template_reader;
    TemplateSettings templates;
    InventoryWork inventory;
    ExistingExtensions existing;
    UploadWork upload;
    AppendWork append;
    UsersFile users;
    RandomPool random;
};
static RunStorage storage;
static Writer &run_log = storage.run_log;
static Writer &out = storage.out;

static void print_usage(const char *program)
{
    writer_puts(out, "\n------------------------version ");
    writer_puts(out, VERSION);
    writer_puts(out, "----------------------------\n");
    writer_puts(out, "Usage 1:");
    writer_puts(out, program);
    writer_puts(out, "  inputfile \n");
    writer_puts(out, "Usage 2 :");
    writer_puts(out, program);
    writer_puts(out, " Extensions-start-number numbers dail-rule  [ password ]\n");
    writer_puts(out, "notice:[passowrd] is option( choice)\n");
    writer_puts(out, "------------------------------------------------------------------------\n\n");
}

// The run log is also the run's lock: a run holds it from before the log is
// emptied until the run ends, so overlapping runs take turns and each gives
// the result it would give alone, and the kernel lets go of it when a run
// dies. Only a regular file with one name is used: a FIFO, a device or a
// second link at its name is neither waited on, nor emptied, nor locked.
static int open_run_log()
{
    struct stat status;
    int fd = open_regular_file(RUN_LOG_FILE, O_WRONLY | O_CREAT | O_NOFOLLOW, 0666, &status);
    if (fd < 0)
        return -1;
    if (status.st_nlink != 1 || io_flock(fd, LOCK_EX) != 0 || io_ftruncate(fd, 0) != 0) {
        io_close(fd);
        return -1;
    }
    return fd;
}

// Ends a run that had its run log open. A run whose report never reached
// the run log fails, so the exit status cannot claim a success the log lacks.
// The close has nothing left to lose once the flush worked, and standard
// output has no one to report to, so their results are not looked at.
static int finish(int status)
{
    close_users_file(storage.users);
    bool logged = writer_flush(run_log);
    writer_close(run_log);
    writer_flush(out);
    return logged ? status : -1;
}

// EXTBATCH_CHECK=1 asks for a check run; unset, empty or 0 for a real one.
// Any other value may be meant as a request, so it is not taken as either.
enum class CheckRequest { REAL_RUN, CHECK_RUN, NOT_UNDERSTOOD };

static CheckRequest check_request(const char *value)
{
    if (value == nullptr || strcmp(value, "") == 0 || strcmp(value, "0") == 0)
        return CheckRequest::REAL_RUN;
    return strcmp(value, "1") == 0 ? CheckRequest::CHECK_RUN : CheckRequest::NOT_UNDERSTOOD;
}

int run_extbatch(int argc, char **argv)
{
    if (!open_standard_descriptors())
        return -1;
    // A reader that goes away must not end the run half-way: standard
    // output's writes then fail, unexamined, as they may anyway.
    signal(SIGPIPE, SIG_IGN);
    const char *check_value = getenv("EXTBATCH_CHECK");
    CheckRequest check = check_request(check_value);
    Run run;
    run.run_log = &run_log;
    run.out = &out;
    run.templates = &storage.templates;
    run.existing = &storage.existing;
    run.users = &storage.users;
    run.append = &storage.append;
    run.upload = &storage.upload;
    run.random = &storage.random;
    run.actions = decide_run_actions(check == CheckRequest::CHECK_RUN);
    writer_open(out, STDOUT_FILENO);
    make_directories(RUN_LOG_DIRECTORY);
    int fd = open_run_log();
    if (fd < 0) {
        writer_printf(out, "File: %s is not open ,fail.\n", RUN_LOG_FILE);
        writer_flush(out);
        return -1;
    }
    writer_open(run_log, fd);
    if (check == CheckRequest::NOT_UNDERSTOOD) {
        // One line in the run log, whatever the value holds.
        char shown[CHECK_VALUE_SHOWN + 1];
        size_t n = 0;
        for (; check_value[n] != '\0' && n < CHECK_VALUE_SHOWN; n++) {
            unsigned char c = (unsigned char)check_value[n];
            shown[n] = c < 32 || c == 127 ? '?' : (char)c;
        }
        shown[n] = '\0';
        writer_printf(run_log, "EXTBATCH_CHECK=%s is not understood, use 1 for a check run.\n", shown);
        return finish(-1);
    }
    // A run that was cut off left its journal: the users file is taken
    // back before anything reads it.
    Recovery recovery = recover_users_file(run.actions.takes_back_cut_off_runs, run_log);
    if (recovery == Recovery::FAILED)
        return finish(-1);
    storage.users.journal_blocked = recovery == Recovery::BLOCKED;
    int arguments = argc - 1;
    if ((arguments == 1 || arguments == 2) && refuse_inventory_name(run, argv[1]))
        return finish(-1);
    if (!load_template_settings(storage.templates, storage.template_reader, run_log))
        return finish(-1);
    if (!load_existing_extensions(storage.existing, storage.inventory, run_log))
        return finish(-1);

    ModeEnd end;
    if (arguments == 1 || arguments == 2) {
        end = import_extension_file(run, argv[1]);
    } else if (arguments == 3 || arguments == 4) {
        end = generate_extension_range(run, argv[1], argv[2], argv[3], arguments == 4 ? argv[4] : nullptr);
    } else {
        print_usage(argc > 0 ? argv[0] : "");
        return finish(-1);
    }
    if (end == ModeEnd::STOPPED_EARLY)
        return finish(-1);

    // Success is claimed only once the appended sections are on stable
    // storage. A check run holds no users file, so it has none to flush.
    bool failed = run.last_append_failed || run.upload_cut_short ||
                  (run.appended > 0 && !sync_users_file(storage.users));
    if (failed) {
        writer_puts(run_log, "USERS_CONFIG_FILE is not open,fail!\n");
        return finish(-1);
    }
    if (run.actions.reports_would_add) {
        writer_printf(run_log, "Check only: %d extensions would be added, the users file was not changed.\n",
                      run.appended);
        return finish(0);
    }
    writer_puts(run_log, "Other extensions have been added successfully!\n");
    return finish(0);
}
