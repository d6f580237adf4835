// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The bytes the tests give extbatch and the bytes they expect back: an
// upload line, a section of each layout, a users file. Written out by hand,
// not built by the program's own code, so that a fault there fails a test.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace extbatch_test {

// An extension line of 33 columns; `set` overrides columns (the fullname,
// column 9, is "Name <number>" unless set), `end` is the line end.
inline std::string upload_line(const std::string &number, const std::map<int, std::string> &set = {},
                               const std::string &end = "\n")
{
    std::string text = number;
    for (int i = 1; i < 33; i++) {
        auto it = set.find(i);
        text += "," + (it != set.end() ? it->second : i == 9 ? "Name " + number : "");
    }
    return text + end;
}

// The columns of extension_line(number) that upload_line leaves empty.
inline std::map<int, std::string> extension_columns(const std::string &number)
{
    return {{1, "yes"},      {2, number},        {3, "friend"},          {7, "dynamic"},
            {8, "default"},  {10, "pw" + number}, {24, "udp"},           {28, "ulaw;alaw"},
            {29, "0.0.0.0/0.0.0.0"}, {30, "10.0.0.0/255.0.0.0"}, {31, "1;2"}};
}

// An extension line with most kinds of column set; `end` is its line end.
inline std::string extension_line(const std::string &number, const std::string &end = "\n")
{
    return upload_line(number, extension_columns(number), end);
}

// `count` lines numbered from `first` on: extension_line's when `most_set`,
// otherwise upload_line's with no column set.
inline std::string numbered_lines(int first, int count, bool most_set, const std::string &end = "\n")
{
    std::string lines;
    for (int i = 0; i < count; i++) {
        const std::string number = std::to_string(first + i);
        lines += most_set ? extension_line(number, end) : upload_line(number, {}, end);
    }
    return lines;
}

// The section the import appends, key by key in its order: each key's value
// is `values`' where it has one, otherwise what an upload_line with no
// column set gives. deny and permit stand only where `values` has them.
inline std::string imported_section(const std::string &number,
                                    const std::map<std::string, std::string> &values)
{
    const std::map<std::string, std::string> blank_line = {
        {"cid_number", number}, {"qualify", "yes"},       {"callgroup", "1"},     {"pickupgroup", "1"},
        {"context", "DLPN_"},   {"fullname", "Name " + number}, {"nat", "yes"}, {"videosupport", "no"},
        {"srtpcapable", "no"}};
    const char *const keys[] = {"cid_number", "transfer", "mailbox", "type", "qualify", "hasdirectory",
                                "call-limit", "host", "callgroup", "pickupgroup", "context", "fullname",
                                "secret", "hasvoicemail", "vmsecret", "email", "delete", "hassip",
                                "hasiax", "dahdichan", "hasmanager", "nat", "dtmfmode", "hasagent",
                                "callwaiting", "videosupport", "transport", "encryption", "srtpcapable",
                                "disallow", "allow", "deny", "permit"};
    std::string text = "\n\n[" + number + "]\n";
    for (std::string key : keys) {
        auto given = values.find(key);
        auto blank = blank_line.find(key);
        if (given == values.end() && (key == "deny" || key == "permit"))
            continue;
        const std::string value = given != values.end() ? given->second
                                  : blank != blank_line.end() ? blank->second : "";
        text += key + (key == "callgroup" || key == "pickupgroup" ? "  = " : " = ") + value + "\n";
    }
    return text;
}

// The section the import appends for upload_line(number).
inline std::string blank_line_section(const std::string &number)
{
    return imported_section(number, {});
}

// The section the import appends for extension_line(number).
inline std::string imported_section(const std::string &number)
{
    return imported_section(number, {{"transfer", "yes"},
                                     {"mailbox", number},
                                     {"type", "friend"},
                                     {"host", "dynamic"},
                                     {"callgroup", "1,2"},
                                     {"context", "DLPN_default"},
                                     {"secret", "pw" + number},
                                     {"transport", "udp"},
                                     {"allow", "ulaw,alaw"},
                                     {"deny", "0.0.0.0/0.0.0.0"},
                                     {"permit", "10.0.0.0/255.0.0.0"}});
}

// The section the range mode writes with TEMPLATE_LINES.
inline std::string generated_section(const std::string &number, const std::string &dial_rule,
                                     const std::string &password)
{
    return "\n\n[" + number + "]\ncid_number = " + number + "\ntransfer=yes\nmailbox = " + number +
           "\ntype=friend\nqualify = yes\nhasdirectory=yes\ncall-limit=2\nhost=dynamic\n"
           "callgroup  = 1\npickupgroup  = 1\ncontext = DLPN_" + dial_rule + "\nfullname = " + number +
           "\nsecret = " + password +
           "\nhasvoicemail=yes\nvmsecret=\nemail = \ndelete=no\nhassip=yes\nhasiax=no\n"
           "dahdichan = \nhasmanager=no\nnat=yes\ndtmfmode=rfc2833\nhasagent=no\n"
           "callwaiting=yes\nvideosupport=no\ntransport=udp\nencryption=no\nsrtpcapable=no\n"
           "disallow=all\nallow=ulaw,alaw\n";
}

// A users file holding `count` numbered sections from `first` on.
inline std::string numbered_sections(int count, int first = 1000)
{
    std::string users = "[general]\nx=1\n";
    for (int i = 0; i < count; i++)
        users += "\n\n[" + std::to_string(first + i) + "]\ncid_number = " + std::to_string(first + i) + "\n";
    return users;
}

}  // namespace extbatch_test
