// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "check_run.h"

RunActions decide_run_actions(bool check_run)
{
    RunActions actions;
    actions.rewrites_upload = !check_run;
    // A check run writes no section, so it makes no password either.
    actions.draws_passwords = !check_run;
    actions.appends = !check_run;
    actions.reports_would_add = check_run;
    actions.takes_back_cut_off_runs = !check_run;
    return actions;
}
