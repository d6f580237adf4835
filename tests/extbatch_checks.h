// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// An import line and its section, and the sections a run appended, for the
// fault and concurrency tests.
#pragma once

#include <string>
#include <vector>

namespace extbatch_test {

// An extension line with most kinds of field set; `end` is its line end.
inline std::string extension_line(const std::string &number, const std::string &end = "\n")
{
    std::vector<std::string> fields(33);
    fields[0] = number;
    fields[1] = "yes";
    fields[2] = number;
    fields[3] = "friend";
    fields[7] = "dynamic";
    fields[8] = "default";
    fields[9] = "Name " + number;
    fields[10] = "pw" + number;
    fields[24] = "udp";
    fields[28] = "ulaw;alaw";
    fields[29] = "0.0.0.0/0.0.0.0";
    fields[30] = "10.0.0.0/255.0.0.0";
    fields[31] = "1;2";
    std::string line = fields[0];
    for (size_t i = 1; i < fields.size(); i++)
        line += "," + fields[i];
    return line + end;
}

// The section the import appends for extension_line(number).
inline std::string imported_section(const std::string &number)
{
    return "\n\n[" + number + "]\ncid_number = " + number + "\ntransfer = yes\nmailbox = " + number +
           "\ntype = friend\nqualify = yes\nhasdirectory = \ncall-limit = \nhost = dynamic\n"
           "callgroup  = 1,2\npickupgroup  = 1\ncontext = DLPN_default\nfullname = Name " + number +
           "\nsecret = pw" + number +
           "\nhasvoicemail = \nvmsecret = \nemail = \ndelete = \nhassip = \nhasiax = \ndahdichan = \n"
           "hasmanager = \nnat = yes\ndtmfmode = \nhasagent = \ncallwaiting = \nvideosupport = no\n"
           "transport = udp\nencryption = \nsrtpcapable = no\ndisallow = \nallow = ulaw,alaw\n"
           "deny = 0.0.0.0/0.0.0.0\npermit = 10.0.0.0/255.0.0.0\n";
}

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
