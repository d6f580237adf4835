// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The export's pure parts: a cell as the import reads it back, and what a
// section becomes (its row and comment lines).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "csv_cell.h"
#include "export_row.h"
#include "extbatch_contract.h"
#include "import_line.h"
#include "import_line_plain.h"
#include "named_cases.h"

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// Sizes the buffer with cell_length, fills it with put_cell, then cuts it to the length put_cell
// returns, so the caller compares exactly the bytes that put_cell says it wrote.
std::string cell_of(const std::string &value)
{
    std::string out(cell_length({value.data(), value.size()}), '\0');
    size_t length = put_cell({value.data(), value.size()}, &out[0]);
    out.resize(length);
    return out;
}

// `value` is the raw setting and `cell` the exact CSV text expected for it, with any surrounding
// quotes included.
struct CellCase : NamedCase {
    std::string value, cell;
};

class Cell : public testing::TestWithParam<CellCase> {};

// Checks both directions: the cell's text against the table, then that text split and unquoted by
// the import's functions, which must give the value again. A quoting change that the import cannot
// undo fails here even if the table is changed to match.
TEST_P(Cell, IsQuotedOnlyWhenNeededAndReadsBackAsTheValue)
{
    const CellCase &c = GetParam();
    std::string cell = cell_of(c.value);
    EXPECT_EQ(cell, c.cell);
    // The import's own splitter, on the cell as a line's first field.
    std::string line = cell + ",x\n";
    // The reader moves `at` past the field and its comma, so the last check finds just "x\n" left.
    // A comma inside a quoted cell must not stop it early.
    size_t at = 0;
    LineField field = read_line_field(line.data(), line.size(), &at);
    ASSERT_EQ(field.end, LineField::COMMA) << line;
    char value[600];
    size_t length = copy_field_value(field, value, sizeof value);
    EXPECT_EQ(std::string(value, length), c.value);
    EXPECT_EQ(line.substr(at), "x\n");
}

// A comma, a quote or a blank or tab at either end brings quotes; a blank inside, a semicolon, a
// hash, a backslash or UTF-8 bytes do not. Quotes within a quoted cell are doubled, so a value of
// one quote becomes four: the opening one, two for the value and the closing one.
const CellCase CELLS[] = {
    {{"plain"}, "Front Desk", "Front Desk"},
    {{"empty"}, "", ""},
    {{"comma"}, "Smith, John", "\"Smith, John\""},
    {{"list"}, "ulaw,alaw", "\"ulaw,alaw\""},
    {{"quotes"}, "Ann \"Nan\" Lee", "\"Ann \"\"Nan\"\" Lee\""},
    {{"only_a_quote"}, "\"", "\"\"\"\""},
    {{"leading_quote"}, "\"x", "\"\"\"x\""},
    {{"blank_at_start"}, " pw", "\" pw\""},
    {{"tab_at_end"}, "pw\t", "\"pw\t\""},
    {{"blank_inside"}, "a b", "a b"},
    {{"semicolon_and_hash"}, "#a;b", "#a;b"},
    {{"utf8"}, "J\xC3\xBCrgen", "J\xC3\xBCrgen"},
    {{"backslash"}, "a\\", "a\\"},
};
INSTANTIATE_TEST_SUITE_P(Export, Cell, testing::ValuesIn(CELLS), CaseName());

TEST(ExportHeaderRow, NamesThe33ColumnsInTheirOrder)
{
    // Joins the names with commas; `expected` is empty just before the first name, which therefore
    // gets no comma in front.
    std::string expected;
    for (const char *name : extbatch_test::HEADER_NAMES.name)
        expected += std::string(expected.empty() ? "" : ",") + name;
    Span row = export_header_row();
    EXPECT_EQ(std::string(row.data, row.length), expected + "\n");
}

// A section's settings as a 33-column import of `cells` writes them, in the
// users file's order, without deny and permit when deny is empty.
const char *const USERS_FILE_KEYS[] = {
    "cid_number", "transfer", "mailbox", "type", "qualify", "hasdirectory", "call-limit", "host",
    "callgroup", "pickupgroup", "context", "fullname", "secret", "hasvoicemail", "vmsecret", "email",
    "delete", "hassip", "hasiax", "dahdichan", "hasmanager", "nat", "dtmfmode", "hasagent",
    "callwaiting", "videosupport", "transport", "encryption", "srtpcapable", "disallow", "allow", "deny",
    "permit",
};

// The demonstration's first extension, as the PBX reads its section.
Settings front_desk()
{
    // Holds 31 values against 33 keys, paired by position. The loop runs over the values, so it
    // ends at allow and leaves deny and permit out of the section; a value added or dropped in the
    // middle would shift all those after it.
    const char *const values[] = {
        "6001", "yes", "6001", "friend", "yes", "yes", "2", "dynamic", "1", "1", "DLPN_default",
        "Front Desk", "s3cret", "yes", "", "desk@example.com", "no", "yes", "no", "", "no", "yes",
        "rfc2833", "no", "yes", "no", "udp", "no", "no", "all", "ulaw,alaw",
    };
    Settings settings;
    for (size_t i = 0; i < sizeof values / sizeof values[0]; i++)
        settings.push_back({USERS_FILE_KEYS[i], values[i]});
    return settings;
}

// Its row, in the columns' order.
const char FRONT_DESK_ROW[] =
    "6001,yes,6001,friend,yes,yes,2,dynamic,default,Front Desk,s3cret,yes,,desk@example.com,no,yes,no,,no,"
    "yes,rfc2833,no,yes,no,udp,no,no,all,\"ulaw,alaw\",,,1,1\n";

// Replaces the value of the first setting with exactly this key, in its place, or appends the pair
// when there is none. The settings are taken by value, so the caller's list stays as it was.
Settings with(Settings settings, const std::string &key, const std::string &value)
{
    for (auto &setting : settings)
        if (setting.first == key) {
            setting.second = value;
            return settings;
        }
    settings.push_back({key, value});
    return settings;
}

// Drops each setting whose key matches exactly, letter case included, which lets a case put the
// same key back in another spelling.
Settings without(Settings settings, const std::string &key)
{
    Settings kept;
    for (auto &setting : settings)
        if (setting.first != key)
            kept.push_back(setting);
    return kept;
}

// Puts `first` ahead of `then`. The order counts, because the export takes the last reading of a
// repeated key.
Settings before(Settings first, const Settings &then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// Runs the export as a caller would: once without a buffer to learn the size, then into a buffer
// of exactly that size. Each section case thus also checks that both calls report the same length.
std::string exported(const std::string &name, const Settings &settings)
{
    std::vector<ReadSetting> read;
    // The read settings point into the strings of `settings` and copy nothing, so that list has to
    // outlive the export calls below.
    for (const auto &setting : settings)
        read.push_back({{setting.first.data(), setting.first.size()}, {setting.second.data(), setting.second.size()}});
    ReadSection section = {{name.data(), name.size()}, read.data(), read.size(), false};
    size_t needed = export_section(section, nullptr, 0);
    std::string out(needed, '\0');
    EXPECT_EQ(export_section(section, &out[0], out.size()), needed);
    // One byte short of room writes nothing.
    std::string short_of(needed, '#');
    // With nothing to write, `needed - 1` would wrap around to the largest size_t and claim room
    // that the empty buffer does not have.
    if (needed > 0) {
        EXPECT_EQ(export_section(section, &short_of[0], needed - 1), needed);
    }
    EXPECT_EQ(short_of, std::string(needed, '#'));
    return out;
}

// FRONT_DESK_ROW with column `column` (as HEADER_NAMES counts) holding `cell`.
std::string row_with(int column, const std::string &cell)
{
    // Splits the row into cells, swaps one and joins them again. `cell` goes in as it stands, so a
    // text that needs quotes must come with them.
    std::string row = FRONT_DESK_ROW;
    std::vector<std::string> cells;
    std::string current;
    bool quoted = false;
    for (char c : row.substr(0, row.size() - 1)) {
        // Quotes switch the state but are also kept in the cell, so "ulaw,alaw" stays one cell and
        // is joined again unchanged.
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted) {
            cells.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // No comma follows the last cell, so the loop leaves it in `current`.
    cells.push_back(current);
    // The -1 that column() gives for an unknown name becomes a huge index here, and at() throws
    // instead of writing outside the cells.
    cells.at(column) = cell;
    std::string out;
    for (size_t i = 0; i < cells.size(); i++)
        out += (i ? "," : "") + cells[i];
    return out + "\n";
}

// Looks a column up by its header name, which can differ from the setting's key: context is found
// as "dial rule".
int column(const char *name)
{
    for (int i = 0; i < 33; i++)
        if (std::string(extbatch_test::HEADER_NAMES[i]) == name)
            return i;
    return -1;
}

// `settings` are in the order they are read, and `expected` is the whole output, the row followed
// by its comment lines or a refusal alone.
struct SectionCase : NamedCase {
    std::string section;
    Settings settings;
    std::string expected;
};

class ExportSection : public testing::TestWithParam<SectionCase> {};

TEST_P(ExportSection, GivesItsRowAndComments)
{
    const SectionCase &c = GetParam();
    EXPECT_EQ(exported(c.section, c.settings), c.expected);
}

// The names are setting keys in the columns' order, so callgroup and pickupgroup come last here
// though the users file has them early. deny and permit are not listed, as a section may lack
// both.
const std::string ALL_ABSENT_BUT_NUMBER =
    "# 6001: absent: transfer, mailbox, type, qualify, hasdirectory, call-limit, host, context, fullname, "
    "secret, hasvoicemail, vmsecret, email, delete, hassip, hasiax, dahdichan, hasmanager, nat, dtmfmode, "
    "hasagent, callwaiting, videosupport, transport, encryption, srtpcapable, disallow, allow, callgroup, "
    "pickupgroup\n";

// The row's number is the section's name, not its cid_number. "Not carried" lines follow the order
// of reading, while absent keys follow the columns. A semicolon or control character in a carried
// value, a blank at an end of a password, or a name with a non-digit gives one refusal line and no
// row. FRONT_DESK_ROW is 155 bytes with a fullname of 10, so a fullname of 110 makes 255, which
// still fits, and 111 makes 256. The substr(16) drops "# 6001: absent: " to put cid_number at the
// head of the list.
const SectionCase SECTIONS[] = {
    {{"as_an_import_writes_it"}, "6001", front_desk(), FRONT_DESK_ROW},
    {{"deny_and_permit"}, "6001",
     with(with(front_desk(), "deny", "0.0.0.0/0.0.0.0"), "permit", "10.0.0.0/255.0.0.0"),
     "6001,yes,6001,friend,yes,yes,2,dynamic,default,Front Desk,s3cret,yes,,desk@example.com,no,yes,no,,no,"
         "yes,rfc2833,no,yes,no,udp,no,no,all,\"ulaw,alaw\",0.0.0.0/0.0.0.0,10.0.0.0/255.0.0.0,1,1\n"},
    {{"a_template_s_settings_first_its_own_after"}, "6001",
     before({{"nat", "no"}, {"language", "fr"}, {"qualify", "no"}}, front_desk()),
     FRONT_DESK_ROW + std::string("# 6001: not carried: nat=no\n# 6001: not carried: language=fr\n"
                                  "# 6001: not carried: qualify=no\n")},
    {{"a_key_outside_the_33"}, "6001", with(front_desk(), "accountcode", "sales"),
     FRONT_DESK_ROW + std::string("# 6001: not carried: accountcode=sales\n")},
    {{"a_key_twice_the_last_read_is_the_cell"}, "6001", before(front_desk(), {{"Allow", "g729"}}),
     row_with(column("allow"), "g729") + "# 6001: not carried: allow=ulaw,alaw\n"},
    {{"keys_in_any_letter_case"}, "6001", with(without(front_desk(), "nat"), "NAT", "no"),
     row_with(column("nat"), "no")},
    {{"only_the_number"}, "6001", {{"cid_number", "6001"}}, std::string(
     "6001,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\n") + ALL_ABSENT_BUT_NUMBER},
    {{"no_settings_at_all"}, "6001", {},
     "6001,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\n# 6001: absent: cid_number, " + ALL_ABSENT_BUT_NUMBER.substr(16)},
    {{"a_cid_number_of_another_number"}, "6001", with(front_desk(), "cid_number", "7001"),
     FRONT_DESK_ROW + std::string("# 6001: not carried: cid_number=7001\n")},
    {{"a_context_of_no_dial_rule"}, "6001", with(front_desk(), "context", "internal"),
     row_with(column("dial rule"), "") + "# 6001: not carried: context=internal\n"},
    {{"an_empty_dial_rule"}, "6001", with(front_desk(), "context", "DLPN_"), row_with(column("dial rule"), "")},
    {{"empty_values_the_import_would_default"}, "6001",
     with(with(with(front_desk(), "qualify", ""), "videosupport", ""), "pickupgroup", ""),
     "6001,yes,6001,friend,,yes,2,dynamic,default,Front Desk,s3cret,yes,,desk@example.com,no,yes,no,,no,"
         "yes,rfc2833,no,yes,,udp,no,no,all,\"ulaw,alaw\",,,1,\n"
         "# 6001: not carried: qualify=\n# 6001: not carried: pickupgroup=\n"
         "# 6001: not carried: videosupport=\n"},
    {{"a_permit_without_a_deny"}, "6001", with(front_desk(), "permit", "10.0.0.0/8"),
     FRONT_DESK_ROW + std::string("# 6001: not carried: permit=10.0.0.0/8\n")},
    {{"an_empty_deny_with_a_permit"}, "6001", with(with(front_desk(), "deny", ""), "permit", "10.0.0.0/8"),
     FRONT_DESK_ROW + std::string("# 6001: not carried: deny=\n# 6001: not carried: permit=10.0.0.0/8\n")},
    {{"a_deny_without_a_permit"}, "6001", with(front_desk(), "deny", "0.0.0.0/0"),
     row_with(column("deny"), "0.0.0.0/0") + "# 6001: absent: permit\n"},
    {{"cells_quoted"}, "6001", with(with(front_desk(), "fullname", "Smith, John"), "email", "\"x\"@example.com"),
     "6001,yes,6001,friend,yes,yes,2,dynamic,default,\"Smith, John\",s3cret,yes,,\"\"\"x\"\"@example.com\",no,"
         "yes,no,,no,yes,rfc2833,no,yes,no,udp,no,no,all,\"ulaw,alaw\",,,1,1\n"},
    {{"a_semicolon_in_a_value"}, "6001", with(front_desk(), "fullname", "Sales;Kitchen"),
     "# 6001: not exported: fullname holds a ';'\n"},
    {{"a_semicolon_in_a_list"}, "6001", with(front_desk(), "allow", "ulaw;alaw"),
     "# 6001: not exported: allow holds a ';'\n"},
    {{"a_semicolon_in_a_setting_not_carried"}, "6001", with(front_desk(), "setvar", "A=1;B=2"),
     FRONT_DESK_ROW + std::string("# 6001: not carried: setvar=A=1;B=2\n")},
    {{"a_control_byte_in_a_value"}, "6001", with(front_desk(), "secret", "pw\x1b"),
     "# 6001: not exported: secret holds a control character\n"},
    {{"a_control_byte_shown_in_a_comment"}, "6001", with(front_desk(), "x\x01y", "a\x7f"),
     FRONT_DESK_ROW + std::string("# 6001: not carried: x?y=a?\n")},
    {{"a_password_with_a_blank_at_an_end"}, "6001", with(front_desk(), "vmsecret", " 1234"),
     "# 6001: not exported: vmsecret has a blank at its start or end\n"},
    {{"a_name_not_digits"}, "60O5", front_desk(), "# 60O5: not exported: its name is not digits\n"},
    {{"a_row_over_255_bytes"}, "6001", with(front_desk(), "fullname", std::string(111, 'x')),
     "# 6001: not exported: its row would be 256 bytes with its line end, over the 255 an import line holds\n"},
    {{"a_row_of_255_bytes"}, "6001", with(front_desk(), "fullname", std::string(110, 'x')),
     row_with(column("fullname"), std::string(110, 'x'))},
};
INSTANTIATE_TEST_SUITE_P(Export, ExportSection, testing::ValuesIn(SECTIONS), CaseName());

// Just the first character decides. "60O5" therefore counts as numbered and reaches the export,
// which answers with its "not digits" line, whereas an empty name or one with a leading blank does
// not count.
TEST(ExportSectionName, ANumberedSectionBeginsWithADigit)
{
    for (const char *name : {"6001", "0", "60O5", "9x"})
        EXPECT_TRUE(is_numbered_section({name, strlen(name)})) << name;
    for (const char *name : {"general", "", "x6001", " 6001"})
        EXPECT_FALSE(is_numbered_section({name, strlen(name)})) << name;
}

}  // namespace
