// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "users_sections.h"

#include <stdio.h>

// Feeds the lines of a users file into a section store, stopping at the first one that is refused.
// A caller runs start_users_sections once, take_users_bytes for each piece of the file in order,
// then end_users_sections for what is still pending. Both of the latter hand finished lines to
// take_line, which picks the action by the line's kind and writes the reason on failure.
static bool refuse(const UsersSections &users, long number, const char *why, char *reason, size_t capacity)
{
    if (users.file != nullptr)
        snprintf(reason, capacity, "line %ld of %s %s", number, users.file, why);
    else
        snprintf(reason, capacity, "line %ld %s", number, why);
    return false;
}

static Span text_of(const char *text, size_t length)
{
    return {text, length};
}

static bool take_section(UsersSections &users, const UsersLine &line, char *reason, size_t capacity)
{
    Span parents[READ_INHERITED_KEPT];
    // Caps the count so that the loop cannot write past `parents`; names beyond
    // READ_INHERITED_KEPT are not passed on.
    size_t count = (size_t)(line.inherited_count < READ_INHERITED_KEPT ? line.inherited_count : READ_INHERITED_KEPT);
    for (size_t i = 0; i < count; i++)
        parents[i] = text_of(line.inherited[i].text, line.inherited[i].length);
    size_t missing = 0;
    AddResult added = store_section(*users.store, text_of(line.name.text, line.name.length), line.is_template,
                                    line.adds, parents, count, &missing);
    if (added == AddResult::ADDED)
        return true;
    // The reader has refused a header whose sections were not read; one
    // the store still cannot place counts as the same refusal.
    if (added == AddResult::NO_SUCH_SECTION)
        return refuse(users, line.number,
                      refusal_text(line.adds ? REFUSED_ADDS_TO_UNREAD : REFUSED_INHERITS_UNREAD), reason, capacity);
    // Whatever else store_section returns lands here, so a new AddResult needs its own branch to
    // get another reason.
    return refuse(users, line.number, "cannot be held in memory", reason, capacity);
}

static bool take_line(UsersSections &users, const UsersLine &line, char *reason, size_t capacity)
{
    switch (line.kind) {
    case USERS_SECTION:
        return take_section(users, line, reason, capacity);
    case USERS_SETTING:
        if (store_setting(*users.store, text_of(line.key.text, line.key.length),
                          text_of(line.value.text, line.value.length)))
            return true;
        // store_setting fails for two reasons, told apart only by the store's out_of_memory flag.
        return refuse(users, line.number,
                      users.store->out_of_memory ? "cannot be held in memory" : refusal_text(REFUSED_SETTING_FIRST),
                      reason, capacity);
    case USERS_DIRECTIVE:
        // The callback runs before the next line is taken, so included sections enter the store at
        // the directive's place. It writes its own reason.
        if (line.directive == DIRECTIVE_INCLUDE || line.directive == DIRECTIVE_TRYINCLUDE)
            return users.includes.include(users.includes.context, line, reason, capacity);
        return true;  // #exec and the others are not run
    case USERS_REFUSED:
        return refuse(users, line.number, refusal_text(line.refusal), reason, capacity);
    case USERS_NOTHING:
    case USERS_TEXT:
    default:
        return true;
    }
}

void start_users_sections(UsersSections &users, SectionsRead &sections, SectionStore &store,
                          IncludeRequest includes, const char *file)
{
    // Only the reading state starts afresh: `sections` and `store` keep what earlier files put
    // there. They and `file` are held by pointer and must outlive the reading.
    start_users_reading(users.reading);
    users.sections = &sections;
    users.store = &store;
    users.includes = includes;
    users.file = file;
}

bool take_users_bytes(UsersSections &users, const char *data, size_t length, char *reason, size_t capacity)
{
    for (size_t at = 0; at < length;) {
        const UsersLine *line = nullptr;
        // The reader returns how many bytes it used, and the loop resumes after them. A null line
        // means there is nothing to store yet.
        at += read_users_bytes(users.reading, *users.sections, data + at, length - at, &line);
        if (line != nullptr && !take_line(users, *line, reason, capacity))
            return false;
    }
    return true;
}

bool end_users_sections(UsersSections &users, char *reason, size_t capacity)
{
    const UsersLine *line = nullptr;
    end_users_reading(users.reading, *users.sections, &line);
    // No pending line counts as success.
    return line == nullptr || take_line(users, *line, reason, capacity);
}
