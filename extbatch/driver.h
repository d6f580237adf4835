// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The whole run of extbatch, from the run log to the final status line.
#pragma once

// Runs extbatch with main's arguments and returns its exit value: 0 when the
// run completed and its last append (if any) worked, -1 otherwise.
int run_extbatch(int argc, char **argv);
