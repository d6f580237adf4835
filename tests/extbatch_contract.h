// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// What extbatch promises the outside, written out once for the tests, the
// benchmarks and the demonstration: its fixed paths, the messages several of
// them check, and the password alphabet; and boardmodel's one message.
// Spelled out again rather than taken from the program's own constants, so
// that a wrong constant fails a test.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace extbatch_test {

constexpr char RUN_LOG[] = "/www/log/bulk_users.log";
constexpr char USERS[] = "/etc/asterisk/users_extension.conf";
constexpr char TEMPLATE[] = "/etc/asterisk/users_general.ini";
constexpr char INVENTORY[] = "/tmp/users_number";
constexpr char JOURNAL_DIRECTORY[] = "/etc/asterisk/.extbatch";
constexpr char JOURNAL[] = "/etc/asterisk/.extbatch/journal";

constexpr char SUCCESS[] = "Other extensions have been added successfully!\n";
constexpr char FAILURE[] = "USERS_CONFIG_FILE is not open,fail!\n";
constexpr char LOG_NOT_OPEN[] = "File: /www/log/bulk_users.log is not open ,fail.\n";
constexpr char TEMPLATE_NOT_OPEN[] = "File: USER_CONFIG_GENERAL_FILE is not open ,fail,Exit.\n";
constexpr char INVENTORY_NOT_OPEN[] = "File: TEMP_USERS_NUMBER_FILE is not open ,fail,Exit.\n";
constexpr char PBX_FULL[] =
    "PBX have 500 or more than extensions,fail to add extensions in PBX,Please check it.\n";
constexpr char CANNOT_OPEN_USERS[] = "cannot open /etc/asterisk/users_extension.conf file,please check.\n";
constexpr char CANNOT_WRITE_USERS[] = "cannot write /etc/asterisk/users_extension.conf file,please check.\n";
constexpr char CANNOT_OPEN_JOURNAL[] = "cannot open /etc/asterisk/.extbatch/journal file,please check.\n";

// What the start of a run says about a journal an earlier run left.
constexpr char CUT_BACK[] = "The last run was cut off before it ended; the users file was taken back to its "
                            "length before that run.\n";
constexpr char CHECK_CUT_BACK[] = "Check only: the last run was cut off before it ended; the users file would be "
                                  "taken back to its length before that run.\n";
constexpr char STALE_REMOVED[] = "The journal of an earlier run did not fit the users file and was removed; the "
                                 "users file was left as it is.\n";
constexpr char CHECK_STALE[] = "Check only: the journal of an earlier run does not fit the users file and would "
                               "be removed; the users file is left as it is.\n";
constexpr char JOURNAL_BLOCKED[] = "/etc/asterisk/.extbatch/journal is not a regular file with one name: it is "
                                   "left as it is, and no extension can be added until it is removed.\n";

constexpr char OPEN_BLOCK_COMMENT[] = "The users file ends inside a ';--' comment, please check it.\n";
constexpr char NO_RANDOM_PASSWORD[] = "Random password can not be made, please check it.\n";

// What a range writes for a setting, whose line an upload's section of
// fewer columns also writes when no column names it.
enum class RangeWrites {
    TEMPLATE_LINE,  // the template's line that starts with the column's name and '=', whole; none without one
    NUMBER,         // the key and the extension number
    DIAL_RULE,      // the key and the dial rule ("default" for an upload)
    PASSWORD,       // the key and the password, given or drawn
    TEXT,           // the key and `range_text`
    NOTHING,        // no line
};

// One of the 33 settings of a section.
struct SettingRow {
    int column;              // its place in a line of 33 columns, from 0
    const char *key;         // how its line in a section starts
    const char *name;        // its column's name in a header row
    const char *when_empty;  // what an import writes after the key for an empty cell
    bool list;               // an import writes each ';' of the cell as ','
    bool only_with_deny;     // an import writes the line only when deny holds more than blanks
    RangeWrites range;
    const char *range_text;  // for RangeWrites::TEXT
};

// The 33 settings in the order a section writes them.
constexpr SettingRow SETTING_ROWS[33] = {
    {0, "cid_number = ", "number", "", false, false, RangeWrites::NUMBER, nullptr},
    {1, "transfer = ", "transfer", "", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {2, "mailbox = ", "mailbox", "", false, false, RangeWrites::NUMBER, nullptr},
    {3, "type = ", "type", "", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {4, "qualify = ", "qualify", "yes", false, false, RangeWrites::TEXT, "yes"},
    {5, "hasdirectory = ", "hasdirectory", "", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {6, "call-limit = ", "call-limit", "", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {7, "host = ", "host", "", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {31, "callgroup  = ", "callgroup", "1", true, false, RangeWrites::TEXT, "1"},
    {32, "pickupgroup  = ", "pickupgroup", "1", true, false, RangeWrites::TEXT, "1"},
    {8, "context = DLPN_", "dial rule", "", false, false, RangeWrites::DIAL_RULE, nullptr},
    {9, "fullname = ", "fullname", "", false, false, RangeWrites::NUMBER, nullptr},
    {10, "secret = ", "secret", "", false, false, RangeWrites::PASSWORD, nullptr},
    {11, "hasvoicemail = ", "hasvoicemail", "", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {12, "vmsecret = ", "vmsecret", "", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {13, "email = ", "email", "", false, false, RangeWrites::TEXT, ""},
    {14, "delete = ", "delete", "", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {15, "hassip = ", "hassip", "", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {16, "hasiax = ", "hasiax", "", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {17, "dahdichan = ", "dahdichan", "", false, false, RangeWrites::TEXT, ""},
    {18, "hasmanager = ", "hasmanager", "", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {19, "nat = ", "nat", "yes", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {20, "dtmfmode = ", "dtmfmode", "", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {21, "hasagent = ", "hasagent", "", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {22, "callwaiting = ", "callwaiting", "", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {23, "videosupport = ", "videosupport", "no", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {24, "transport = ", "transport", "", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {25, "encryption = ", "encryption", "", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {26, "srtpcapable = ", "srtpcapable", "no", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {27, "disallow = ", "disallow", "", false, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {28, "allow = ", "allow", "", true, false, RangeWrites::TEMPLATE_LINE, nullptr},
    {29, "deny = ", "deny", "", false, true, RangeWrites::NOTHING, nullptr},
    {30, "permit = ", "permit", "", false, true, RangeWrites::NOTHING, nullptr},
};

// The setting of column `column`.
inline const SettingRow &setting_in_column(int column)
{
    for (const SettingRow &row : SETTING_ROWS)
        if (row.column == column)
            return row;
    std::abort();
}

// The column names a header row may hold, in the columns' order.
struct HeaderNames {
    const char *name[33];
    constexpr const char *operator[](size_t column) const { return name[column]; }
};
constexpr HeaderNames header_names()
{
    HeaderNames names{};
    for (const SettingRow &row : SETTING_ROWS)
        names.name[row.column] = row.name;
    return names;
}
constexpr HeaderNames HEADER_NAMES = header_names();
constexpr bool names_every_column()
{
    for (const char *name : HEADER_NAMES.name)
        if (name == nullptr)
            return false;
    return true;
}
static_assert(names_every_column(), "each of the 33 columns has one setting");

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

// An upload `name` (in /tmp) whose first line names the columns split at
// ';' or tabs.
inline std::string separated_file(const std::string &name)
{
    return "The file " + name + " has its cells separated by ';' or tabs, please save it with commas.\n";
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
