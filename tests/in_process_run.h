// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// extbatch run in-process in a throwaway root, so that a test can plan which
// of the run's file-system calls fail.
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver.h"
#include "file_io.h"
#include "sandbox.h"

namespace extbatch_test {

// Runs extbatch with `args` under `plan` in a fresh root as `options` set it
// up; standard error carries the number of calls the plan counted.
inline sandbox::Result run_in_process(const std::vector<std::string> &args, FaultPlan plan,
                                      const sandbox::Options &options)
{
    std::vector<std::string> strings = args;
    strings.insert(strings.begin(), "extbatch");
    return sandbox::run_function(
        [strings, plan]() mutable {
            std::vector<char *> argv;
            for (std::string &s : strings)
                argv.push_back(&s[0]);
            argv.push_back(nullptr);
            io_faults = plan;
            int status = run_extbatch((int)strings.size(), argv.data());
            long calls = io_faults.calls;
            io_faults = FaultPlan{};
            dprintf(STDERR_FILENO, "%ld", calls);
            return status;
        },
        options);
}

}  // namespace extbatch_test
