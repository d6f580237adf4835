// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// What a check run does differently from a real one, settled once when the
// run starts: a check run decides every line and every number as the real
// run would, and changes nothing.
#pragma once

// What the run does where a check run and a real one part.
struct RunActions {
    bool rewrites_upload;      // an upload that must be converted is written back in its place
    bool draws_passwords;      // a section no password is given for gets a random one
    bool appends;              // sections are appended; otherwise only the users file is probed
    bool reports_would_add;    // the last line counts what would have been added
    bool takes_back_cut_off_runs;  // a cut-off run's sections are cut away; otherwise only reported
};

// The actions of a check run when `check_run`, otherwise of a real run.
RunActions decide_run_actions(bool check_run);
