// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The sections a run appended, for the fault and concurrency tests.
#pragma once

#include <string>
#include <vector>

#include "extbatch_builders.h"

namespace extbatch_test {



// Splits what follows `before` in the users file into the sections appended
// to it, each beginning with the two line ends the writer puts first (a
// section holds no empty line). False when the file does not begin with
// `before` or anything else follows it.
inline bool appended_sections(const std::string &users, const std::string &before,
                              std::vector<std::string> &sections)
{
    sections.clear();
    if (users.size() < before.size() || users.compare(0, before.size(), before) != 0)
        return false;
    const std::string start = "\n\n[";
    for (size_t at = before.size(); at < users.size();) {
        if (users.compare(at, start.size(), start) != 0)
            return false;
        size_t next = users.find(start, at + start.size());
        if (next == std::string::npos)
            next = users.size();
        sections.push_back(users.substr(at, next - at));
        at = next;
    }
    return true;
}

// The name in an appended section's header.
inline std::string section_name(const std::string &section)
{
    size_t close = section.find(']');
    return close == std::string::npos ? section : section.substr(3, close - 3);
}

}  // namespace extbatch_test
