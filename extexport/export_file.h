// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The run of extexport: the users file read as the PBX reads it, the whole
// export built in memory, then written to standard output at once.
#pragma once

#include <stddef.h>

#include "section_store.h"

// Where an export is built: the sections read, one section's settings and
// the export's text, each grown as needed.
struct ExportWork {
    SectionStore store;
    ReadSetting *settings;
    size_t settings_size;
    char *text;
    size_t text_length, text_size;
};

// Builds the export of the sections in work.store into work.text: the
// header row, then what each numbered section that is not a template
// becomes, in the order the reader read them. False when memory runs out.
bool build_export(ExportWork &work);

// Runs extexport: 0 with the export written whole; -1 with nothing on
// standard output and the reason on standard error when the users file
// cannot be read or the reader refuses it, and -1 without a word when
// standard output's reader has gone.
int run_extexport();
