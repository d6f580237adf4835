// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The fuzz targets' own reading of an import line's fields, written from
// the rules rather than from the program: a field whose first byte is '"'
// is quoted, ends at the first '"' not followed by another, holds one '"'
// for each "", and must be followed by a comma or the line end; commas
// inside it separate nothing. At most 34 fields are read, as the program
// needs no more to tell a line of 33 from one with more.
#pragma once

#include <string>
#include <vector>

struct ReferenceSplit {
    bool misplaced = false;          // a quote not closed, or closed before other text
    std::vector<std::string> parts;  // values without quotes; the last keeps the line end
    std::vector<size_t> starts;      // where each begins in the line
    bool rest = false;               // the last part ended at the line end, not at a comma
    int index = 0;                   // commas read outside quotes, at most 34
};

inline ReferenceSplit reference_split(const std::string &line)
{
    ReferenceSplit r;
    size_t at = 0;
    while (at < line.size() && r.index <= 33) {
        r.starts.push_back(at);
        if (line[at] != '"') {
            size_t comma = line.find(',', at);
            if (comma == std::string::npos) {
                r.parts.push_back(line.substr(at));
                r.rest = true;
                break;
            }
            r.parts.push_back(line.substr(at, comma - at));
            at = comma + 1;
            r.index++;
            continue;
        }
        std::string value;
        size_t j = at + 1;
        bool closed = false;
        while (j < line.size()) {
            if (line[j] == '"' && j + 1 < line.size() && line[j + 1] == '"') {
                value += '"';
                j += 2;
            } else if (line[j] == '"') {
                closed = true;
                break;
            } else {
                value += line[j++];
            }
        }
        std::string after = closed ? line.substr(j + 1) : "";
        if (closed && !after.empty() && after[0] == ',') {
            r.parts.push_back(value);
            at = j + 2;
            r.index++;
        } else if (closed && (after.empty() || after == "\n" || after == "\r\n")) {
            r.parts.push_back(value + after);
            r.rest = true;
            break;
        } else {
            r.misplaced = true;
            return r;
        }
    }
    return r;
}

// The separators of a line outside quoted fields, reading it with
// `separator` in the place of the comma.
inline int reference_separators(const std::string &line, char separator)
{
    int count = 0;
    size_t at = 0;  // where a field begins
    while (at < line.size()) {
        if (line[at] == '"') {
            size_t j = at + 1;
            while (j < line.size() && !(line[j] == '"' && (j + 1 >= line.size() || line[j + 1] != '"')))
                j += line[j] == '"' ? 2 : 1;
            at = j + 1;
        }
        size_t next = at < line.size() ? line.find(separator, at) : std::string::npos;
        if (next == std::string::npos)
            break;
        count++;
        at = next + 1;
    }
    return count;
}
