// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// What extbatch promises the outside, written out once for the tests, the
// benchmarks and the demonstration: its fixed paths, the messages several of
// them check, and the password alphabet; and boardmodel's one message.
// Spelled out again rather than taken from the program's own constants, so
// that a wrong constant fails a test.
#pragma once

#include <cstdio>
#include <string>

namespace extbatch_test {

constexpr char RUN_LOG[] = "/www/log/bulk_users.log";
constexpr char USERS[] = "/etc/asterisk/users_extension.conf";
constexpr char TEMPLATE[] = "/etc/asterisk/users_general.ini";
constexpr char INVENTORY[] = "/tmp/users_number";

constexpr char SUCCESS[] = "Other extensions have been added successfully!\n";
constexpr char FAILURE[] = "USERS_CONFIG_FILE is not open,fail!\n";
constexpr char LOG_NOT_OPEN[] = "File: /www/log/bulk_users.log is not open ,fail.\n";
constexpr char TEMPLATE_NOT_OPEN[] = "File: USER_CONFIG_GENERAL_FILE is not open ,fail,Exit.\n";
constexpr char INVENTORY_NOT_OPEN[] = "File: TEMP_USERS_NUMBER_FILE is not open ,fail,Exit.\n";
constexpr char PBX_FULL[] =
    "PBX have 500 or more than extensions,fail to add extensions in PBX,Please check it.\n";
constexpr char CANNOT_OPEN_USERS[] = "cannot open /etc/asterisk/users_extension.conf file,please check.\n";
constexpr char CANNOT_WRITE_USERS[] = "cannot write /etc/asterisk/users_extension.conf file,please check.\n";

constexpr char OPEN_BLOCK_COMMENT[] = "The users file ends inside a ';--' comment, please check it.\n";
constexpr char NO_RANDOM_PASSWORD[] = "Random password can not be made, please check it.\n";

// The column names a header row may hold, in the columns' order.
constexpr const char *HEADER_NAMES[33] = {
    "number", "transfer", "mailbox", "type", "qualify", "hasdirectory", "call-limit", "host", "dial rule",
    "fullname", "secret", "hasvoicemail", "vmsecret", "email", "delete", "hassip", "hasiax", "dahdichan",
    "hasmanager", "nat", "dtmfmode", "hasagent", "callwaiting", "videosupport", "transport", "encryption",
    "srtpcapable", "disallow", "allow", "deny", "permit", "callgroup", "pickupgroup",
};

// An import's refusals of one line, each after line_message's "Line %3d:".
constexpr char NOT_33_FIELDS[] = "informations of extension have no 33 data fileds, please check it.\n";
constexpr char LINE_TOO_LONG[] = "informations of extension are too long, please check it.\n";
constexpr char CONTROL_CHARACTER[] = "informations of extension have a control character, please check it.\n";
constexpr char SEMICOLON[] = "informations of extension have a ';', please check it.\n";
constexpr char MISPLACED_QUOTE[] = "informations of extension have a misplaced quote, please check it.\n";
constexpr char SEPARATED[] =
    "informations of extension are separated by ';' or tabs, please save the file with commas.\n";
constexpr char PASSWORD_BLANK[] =
    "informations of extension have a password with a blank at its start or end, please check it.\n";
constexpr char NUMBER_EMPTY[] = "Extension NO is empty, please check it.\n";
// And what it notes of a line it passes over, after "Line %3d:".
constexpr char COMMENT_LINE[] = " first char is # or ;\n";
constexpr char HEADER_ROW[] = " column names, the lines below are read in their order\n";

// The range's refusals of its arguments, and of a number it would add.
constexpr char START_NOT_DIGIT[] = "Your extension number is not digit, please check it.\n";
constexpr char START_TOO_LONG[] = "Your extension number is too long, please check it.\n";
constexpr char ARGUMENT_TOO_LONG[] = "Your dial rule or password is too long, please check it.\n";
constexpr char ARGUMENT_LINE_BREAK[] = "Your dial rule or password has a line break, please check it.\n";
constexpr char ARGUMENT_CONTROL[] = "Your dial rule or password has a control character, please check it.\n";
constexpr char ARGUMENT_BLANK[] = "Your dial rule or password has a blank at its start or end, please check it.\n";
constexpr char ARGUMENT_SEMICOLON[] = "Your dial rule or password has a ';', please check it.\n";
constexpr char NUMBER_TOO_LONG[] = "Extension NO. is too long, please check it.\n";

// What a run with the wrong number of arguments prints, run as `program`.
inline std::string usage(const std::string &program)
{
    return "\n------------------------version qalvo_tr9k 2014.04.08----------------------------\n"
           "Usage 1:" + program + "  inputfile \n"
           "Usage 2 :" + program + " Extensions-start-number numbers dail-rule  [ password ]\n"
           "notice:[passowrd] is option( choice)\n"
           "------------------------------------------------------------------------\n\n";
}

// `text` as the import writes it for line `line` of an upload.
inline std::string line_message(int line, const std::string &text)
{
    char number[24];
    snprintf(number, sizeof number, "Line %3d:", line);
    return number + text;
}

// Taken already: a range's message as it is, an import's after line_message.
// A users file ending below depth 0, the depth first going below on `line`.
inline std::string stray_close(int line)
{
    return "The users file has a '--;' on line " + std::to_string(line) +
           " that closes no ';--' comment, please check it.\n";
}

// A users file the PBX's reader refuses: `where` is "N" or "N of FILE".
inline std::string pbx_cannot_read(const std::string &where, const std::string &why)
{
    return "The PBX cannot read the users file: line " + where + " " + why + ", please check it.\n";
}
constexpr char NO_CLOSING_BRACKET[] = "has a '[' without its ']'";
constexpr char NO_CLOSING_PARENTHESIS[] = "has a '(' without its ')'";
constexpr char ADDS_TO_UNREAD[] = "adds to a section not read before it";
constexpr char INHERITS_UNREAD[] = "takes settings from a section not read before it";
constexpr char SETTING_FIRST[] = "has a setting before any section";
constexpr char BACKSLASH_BLANK[] = "has a '\\' before a blank";
constexpr char INCLUDE_UNREAD[] = "includes a file that cannot be read";

inline std::string already_existed(const std::string &number)
{
    return "Extension NO.(" + number + ") is already existed, please check it.\n";
}

// An import line whose number is not digits, after line_message.
inline std::string number_not_digit(const std::string &number)
{
    return "Your extension number(" + number + ") is not digit, please check it.\n";
}

// An upload of `excess` lines more than the PBX has room for.
inline std::string more_than(long long excess)
{
    return "More than " + std::to_string(excess) +
           " of your upload file,the maximum of 500 extensions in your pbx,please check it \n";
}

// The check run's last line.
inline std::string check_only(int count)
{
    return "Check only: " + std::to_string(count) +
           " extensions would be added, the users file was not changed.\n";
}

inline std::string check_not_understood(const std::string &shown)
{
    return "EXTBATCH_CHECK=" + shown + " is not understood, use 1 for a check run.\n";
}

// A first line that names a column wrongly, `name` as written.
inline std::string unknown_column(const std::string &name)
{
    return "The first line names an unknown or repeated column (" + name + "), please check it.\n";
}

// A line of a named-column file whose fields are not the `columns` that
// line 1 names, after line_message.
inline std::string not_the_named_columns(int columns)
{
    return "informations of extension do not have the " + std::to_string(columns) +
           " columns of line 1, please check it.\n";
}

// An upload `name` (in /tmp) that begins as UTF-16 and is not.
inline std::string not_utf16(const std::string &name)
{
    return "The file " + name + " is not UTF-16 text, please save it again.\n";
}

// A file the program cannot open: on standard output with its path, and in
// the run log with the upload's name.
inline std::string not_open(const std::string &path)
{
    return "File: " + path + " is not open ,fail.\n";
}

inline std::string upload_not_open(const std::string &name)
{
    return name + " is not open,fail!\n";
}

// boardmodel's one message, when /dev/mmcblk0 cannot be opened as a device.
constexpr char BOARDMODEL_OPEN_FAILED[] = "open file failed\n";

constexpr char PASSWORD_ALPHABET[] =
    "0123456789abcdefjhijklmnopqrstuvwxyzABCDEFJHIJKLMNOPQRSTUVWXYZ_-*#%@!";

// A template with every key the generated layout copies.
constexpr char TEMPLATE_LINES[] =
    "[general]\ntransfer=yes\ntype=friend\nhasdirectory=yes\ncall-limit=2\nhost=dynamic\n"
    "hasvoicemail=yes\nvmsecret=\ndelete=no\nhassip=yes\nhasiax=no\nhasmanager=no\n"
    "nat=yes\ndtmfmode=rfc2833\nhasagent=no\ncallwaiting=yes\nvideosupport=no\n"
    "transport=udp\nencryption=no\nsrtpcapable=no\ndisallow=all\nallow=ulaw,alaw\n";

}  // namespace extbatch_test
