// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "run_append.h"

#include "section_file.h"

// Finishes an extension: run_append builds its section in the run's shared work buffer, and
// append_section writes it or probes the file, keeping the run's count and last result.
void run_append(Run &run, SectionLayout layout, const bool *named)
{
    AppendWork &work = *run.append;
    size_t length = build_section(work.record, layout, *run.templates, work.section, named);
    // The number is remembered only once the append worked, so a failed one does not count as
    // added.
    if (append_section(run, work.section, length) && layout == SectionLayout::IMPORTED)
        add_number(work.added, work.record.field[field::CID_NUMBER]);
}

bool append_section(Run &run, const char *section, size_t length)
{
    UsersFile &users = *run.users;
    run.last_append_failed = run.actions.appends ? !append_extension_section(users, section, length, *run.out)
                                                 : !users_file_appendable(users, *run.out);
    if (run.last_append_failed)
        return false;
    run.appended++;
    return true;
}
