// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The one step both modes end an accepted extension with.
#pragma once

#include "extbatch.h"
#include "number_set.h"
#include "section_text.h"

// What an append works in: the extension's record, which the mode fills,
// its section's text, and the numbers the upload has added so far.
struct AppendWork {
    ExtensionRecord record;
    char section[SECTION_SIZE];
    NumberSet added;
};

// Builds the section of `run.append->record` in `layout` and appends it to
// the users file, or in a check run learns whether that append would find
// the file open to it; counts it in `run.appended` when it worked, and
// records how the last try went. An upload's numbers are remembered for
// its duplicate test; a range's cannot repeat. `named` is as build_section
// takes it.
void run_append(Run &run, SectionLayout layout, const bool *named = nullptr);
// The same for a section already built: appends `length` bytes of `section`
// (or probes, in a check run), counts and records it; true when it worked.
bool append_section(Run &run, const char *section, size_t length);
