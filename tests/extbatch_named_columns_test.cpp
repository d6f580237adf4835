// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Uploads whose first line names the columns they use, end to end: the
// named settings as an import writes them, the others as a range does.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "extbatch_checks.h"
#include "extbatch_sandbox.h"
#include "extbatch.h"
#include "named_cases.h"

namespace {

using namespace extbatch_test;

// Drawn passwords differ from run to run, so expected sections hold this text instead. At 8
// characters it cannot itself be taken for a drawn password of 10.
const char RANDOM[] = "<random>";

// Here columns is how many names the header has, not how many fields the bad line has: "802,a,b"
// under two names is reported with 2.
std::string miscounted(int line, int columns)
{
    return line_message(line, not_the_named_columns(columns));
}

// Replaces the value of the line that starts with `key` in a section.
std::string with_value(std::string section, const std::string &key, const std::string &value)
{
    // The line feed in front ties the key to the start of a line, so the key must carry the
    // section's exact spacing, as in "email = ". The old value ends at the next line feed, which
    // is kept.
    size_t at = section.find("\n" + key);
    EXPECT_NE(at, std::string::npos) << key;
    size_t end = section.find('\n', at + 1);
    return section.replace(at + 1, end - at - 1, key + value);
}

// The section of a file naming number, fullname, secret and email, whose
// line for 801 holds "Front Desk", "s3cret" and "desk@example.com".
std::string four_column_section()
{
    std::string section = generated_section("801", "default", "s3cret");
    section = with_value(section, "fullname = ", "Front Desk");
    return with_value(section, "email = ", "desk@example.com");
}

// Each password of the sections that has the form of a drawn one (10
// characters of the alphabet), and the sections with RANDOM in its place.
std::string mask_secrets(const std::string &users, std::vector<std::string> &drawn)
{
    // Works on a copy and adds to drawn without clearing it. A value of another length or with
    // other characters stays as it is, so a fixed password like "s3cret" is compared literally and
    // a badly drawn one shows up as a difference.
    std::string masked = users;
    const std::string key = "\nsecret = ";
    // The search goes on just behind the key, not behind the value, so it stays correct when the
    // replacement is shorter than the password. The line feed after the value is left for the next
    // match.
    for (size_t at = 0; (at = masked.find(key, at)) != std::string::npos; at += key.size()) {
        size_t start = at + key.size(), end = masked.find('\n', start);
        std::string value = masked.substr(start, end - start);
        if (value.size() != 10 || value.find_first_not_of(PASSWORD_ALPHABET) != std::string::npos)
            continue;
        drawn.push_back(value);
        masked.replace(start, end - start, RANDOM);
    }
    return masked;
}

// The upload's first line is the header, so line numbers in the expected log start at 2 for the
// first row.
struct ColumnsCase : NamedCase {
    std::string upload;
    std::string log;                    // the run log, SUCCESS left out
    std::vector<std::string> sections;  // appended; RANDOM for a drawn password
};

using NamedColumns = sandbox::TestWithParam<ColumnsCase>;

TEST_P(NamedColumns, WriteTheNamedSettingsAsAnImportAndTheRestAsARange)
{
    const ColumnsCase &c = GetParam();
    auto result = run_with_template({"up.csv"}, {import_file("up.csv", c.upload)});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(run_log(result), c.log + SUCCESS);
    std::string note = line_message(1, HEADER_ROW);
    // The header note must come first in the output; what follows it is not compared here.
    EXPECT_EQ(result.out.substr(0, note.size()), note);
    std::vector<std::string> drawn, sections;
    std::string after = users(result);
    // A missing users file counts as empty text. Passwords are masked before the split, so the
    // sections can be compared with the expected ones as plain strings.
    ASSERT_TRUE(appended_sections(mask_secrets(after == "<absent>" ? "" : after, drawn), "", sections));
    EXPECT_EQ(sections, c.sections);
    for (const std::string &password : drawn) {
        EXPECT_EQ(result.out.find(password), std::string::npos);
        EXPECT_EQ(run_log(result).find(password), std::string::npos);
    }
}

// The section with one whole line replaced.
std::string replaced(std::string section, const std::string &line, const std::string &by)
{
    // Matches a complete line between two line feeds, so "qualify = yes" cannot hit part of a
    // longer one. Both line feeds stay, and by must not bring its own. If the line is missing, the
    // test fails and the section comes back unchanged.
    size_t at = section.find("\n" + line + "\n");
    EXPECT_NE(at, std::string::npos) << line;
    return at == std::string::npos ? section : section.replace(at + 1, line.size(), by);
}

// Fits the header number,fullname,secret,email and yields four_column_section(), so cases that
// differ just in how the header is written can share it.
const std::string FOUR_ROWS = "801,Front Desk,s3cret,desk@example.com\n";

// In CellsUnderTheImportRules, 801 loses its permit because its deny cell is empty, while 802 has
// a deny and gets both lines at the end. The cell " no " is trimmed, "2;3" becomes "2,3", and the
// empty allow of 802 writes "allow = " instead of the template's codecs. The spacing tells the
// sources apart: "allow=" is copied from the template, "allow = " comes from a cell.
INSTANTIATE_TEST_SUITE_P(
    Headers, NamedColumns,
    testing::Values(
        ColumnsCase{"NumberAlone", "number\n801\n802\n", "",
                  {generated_section("801", "default", RANDOM), generated_section("802", "default", RANDOM)}},
        ColumnsCase{"FourColumns", "number,fullname,secret,email\n" + FOUR_ROWS, "", {four_column_section()}},
        // An empty secret cell draws a password, as a left-out column does.
        ColumnsCase{"EmptySecretIsDrawn", "number,fullname,secret,email\n801,Front Desk,,desk@example.com\n", "",
                  {with_value(four_column_section(), "secret = ", RANDOM)}},
        ColumnsCase{"Shuffled", "email,secret,number,fullname\ndesk@example.com,s3cret,801,Front Desk\n", "",
                  {four_column_section()}},
        ColumnsCase{"QuotedWithCrLf",
                  "\"number\",\"fullname\",\"secret\",\"email\"\r\n\"801\",\"Front Desk\",s3cret,desk@example.com\r\n",
                  "", {four_column_section()}},
        ColumnsCase{"LetterCaseAndBlanks", " NUMBER ,\tFullName,Secret ,\"EMAIL\"\n" + FOUR_ROWS, "",
                  {four_column_section()}},
        ColumnsCase{"CellsUnderTheImportRules",
                  "number,qualify,callgroup,allow,dial rule,permit,deny\n"
                  "801,,,ulaw;alaw,office,10.0.0.0/255.0.0.0,\n802, no ,2;3,,,1.2.3.4,0.0.0.0/0.0.0.0\n",
                  "",
                  {replaced(generated_section("801", "office", RANDOM), "allow=ulaw,alaw", "allow = ulaw,alaw"),
                   replaced(replaced(replaced(generated_section("802", "", RANDOM), "qualify = yes", "qualify = no"),
                                     "callgroup  = 1", "callgroup  = 2,3"),
                            "allow=ulaw,alaw", "allow = ") +
                       "deny = 0.0.0.0/0.0.0.0\npermit = 1.2.3.4\n"}},
        ColumnsCase{"FewerOrMoreFields", "number,fullname\n801\n802,a,b\n803,Ann\n\n# a comment\n",
                  miscounted(2, 2) + miscounted(3, 2),
                  {with_value(generated_section("803", "default", RANDOM), "fullname = ", "Ann")}},
        ColumnsCase{"RefusedLinesAsAnImportRefusesThem",
                  "number,email,secret\n80x,a,b\n801,a;b,c\n802,a, c\n803,a,c\n803,a,c\n",
                  line_message(2, number_not_digit("80x")) + line_message(3, SEMICOLON) +
                      line_message(4, PASSWORD_BLANK) + line_message(6, already_existed("803")),
                  {with_value(with_value(generated_section("803", "default", "c"), "email = ", "a"), "secret = ",
                              "c")}}),
    CaseName());

using ColumnRefusal = sandbox::TestWithParam<std::pair<std::string, std::string>>;

// A wrong first line stops the run before anything is converted or added.
TEST_P(ColumnRefusal, StopsEarlyAndLeavesTheUploadAsUploaded)
{
    // The pair holds the upload and the column name as the log must show it.
    const auto &[upload, name] = GetParam();
    std::string before = "[general]\nx=1\n";
    auto result = run_with_template({"up.csv"}, {import_file("up.csv", upload), users_file(before)});
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(run_log(result), unknown_column(name));
    EXPECT_EQ(users(result), before);
    // Some of these uploads are UTF-16 or have CR line ends. They must be understood well enough
    // to name the bad column, yet stay unconverted on disk.
    EXPECT_EQ(file_of(result, "/tmp/up.csv"), upload);
}

// Right for ASCII alone, where the high byte of each unit is zero. Adding the character '\0'
// appends a real zero byte; a string literal "\0" would append nothing.
std::string utf16le(const std::string &ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii)
        out += std::string(1, c) + '\0';
    return out;
}

// The name is reported as written, with its quotes and blanks, and for a repeated column it is the
// later one: "Email" then " email " gives " email ". Control bytes come out as "?", and 80 letters
// are cut to 64.
INSTANTIATE_TEST_SUITE_P(
    FirstLines, ColumnRefusal,
    testing::Values(std::make_pair("number,fulname\n801,a\n", "fulname"),
                    std::make_pair("number,Email, email \n801,a,b\n", " email "),
                    std::make_pair("\"Fullname\",number,\"fullname\"\n801,a,b\n", "\"fullname\""),
                    std::make_pair("number,number\n801,801\n", "number"),
                    std::make_pair("number,\n801,\n", ""),
                    std::make_pair("number,dial rule,x\"y\n801,a,b\n", "x\"y"),
                    std::make_pair("number,\"open\n801\n", "\"open"),
                    std::make_pair("number,full\x01name\r\n801,a\r\n", "full?name"),
                    std::make_pair("number,full\x7fname\n801,a\n", "full?name"),
                    std::make_pair("number," + std::string(80, 'z') + "\n801,a\n", std::string(64, 'z')),
                    std::make_pair(utf16le("number,fulname\r\n801,a\r\n"), "fulname"),
                    std::make_pair("number,fulname\r801,a\r", "fulname")));

// The capacity rule comes first: a header counts as a line.
using NamedColumnsCapacity = sandbox::Test;

TEST_F(NamedColumnsCapacity, TheHeaderCountsAsALine)
{
    // The header and 501 numbers make 502 lines, one over the 501 allowed. The header also
    // misspells a name, and since the log holds just the capacity message, the count is checked
    // before the names.
    std::string upload = "number,fulname\n";
    for (int i = 0; i < 501; i++)
        upload += std::to_string(1000 + i) + "\n";
    auto result = run_with_template({"up.csv"}, {import_file("up.csv", upload)});
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(run_log(result), more_than(1));
}

// A template without a key: a setting no column names has no line of it;
// one a column names has the import's line.
using NamedColumnsTemplate = sandbox::Test;

TEST_F(NamedColumnsTemplate, EachKeyPresentOrAbsentAsARangeWritesIt)
{
    const std::string upload = "number,secret\n801,pw\n";
    EXPECT_EQ(users(run_with_template({"up.csv"}, {import_file("up.csv", upload)})),
              generated_section("801", "default", "pw"));
    // Settings that a range fills from other sources are skipped, as taking a key out of the
    // template tests nothing for them.
    for (const SettingRow &setting : SETTING_ROWS) {
        if (setting.range != RangeWrites::TEMPLATE_LINE)
            continue;
        SCOPED_TRACE(setting.name);
        std::string lines = TEMPLATE_LINES;
        // The line feed before and the "=" after the name keep a key that merely contains this
        // name from matching.
        size_t at = lines.find("\n" + std::string(setting.name) + "=");
        ASSERT_NE(at, std::string::npos);
        std::string template_line = lines.substr(at + 1, lines.find('\n', at + 1) - at - 1);
        // The extra 1 removes the line feed too, so no blank line is left in the template.
        lines.erase(at + 1, template_line.size() + 1);

        auto without = run({"up.csv"}, {sandbox::file(TEMPLATE, lines), import_file("up.csv", upload)});
        std::string want = generated_section("801", "default", "pw");
        // The expected section is built from the full template and then loses the one line. The
        // other lines must keep their text and order.
        want.erase(want.find("\n" + template_line + "\n") + 1, template_line.size() + 1);
        EXPECT_EQ(users(without), want);
        std::string named = "number,secret," + std::string(setting.name) + "\n802,pw,v\n";
        auto column = run({"up.csv"}, {sandbox::file(TEMPLATE, lines), import_file("up.csv", named)});
        // The named setting takes the place its template line would have had, even though this
        // template lacks the key. The cell "v" is written with the import's spelling of the key.
        EXPECT_EQ(users(column), replaced(generated_section("802", "default", "pw"), template_line,
                                          std::string(setting.key) + "v"));
    }
}

// The drawn passwords: 10 characters of the alphabet, one per extension,
// shown nowhere.
using NamedColumnsSecret = sandbox::Test;

TEST_F(NamedColumnsSecret, IsDrawnFreshForEachExtensionAndNeverShown)
{
    std::string upload = "number,fullname\n";
    for (int i = 0; i < 20; i++)
        upload += std::to_string(801 + i) + ",n\n";
    auto result = run_with_template({"up.csv"}, {import_file("up.csv", upload)});
    EXPECT_EQ(result.exit_status, 0);
    std::vector<std::string> drawn;
    mask_secrets(users(result), drawn);
    // mask_secrets collects just values of the right form, so a count of 20 means that none of the
    // 801 to 820 sections has a missing or malformed password.
    ASSERT_EQ(drawn.size(), 20u);
    // A set drops duplicates, so 20 entries mean that no two extensions share a password.
    EXPECT_EQ(std::set<std::string>(drawn.begin(), drawn.end()).size(), 20u);
    for (const std::string &password : drawn) {
        EXPECT_EQ(password.size(), 10u) << password;
        EXPECT_EQ(password.find_first_not_of(PASSWORD_ALPHABET), std::string::npos) << password;
        EXPECT_EQ(result.out.find(password), std::string::npos);
        EXPECT_EQ(run_log(result).find(password), std::string::npos);
        EXPECT_EQ(file_of(result, INVENTORY).find(password), std::string::npos);
    }
}

// A check run of a named-column file reports what the real run then does.
using NamedColumnsCheck = sandbox::Test;

TEST_F(NamedColumnsCheck, ReportsWhatTheRealRunDoes)
{
    std::string upload = "number,fullname,secret,email\n" + FOUR_ROWS + "802,B,x\n803,C,,c@example.com\n805,D,,\n";
    std::string before = numbered_sections(1, 805);
    sandbox::Options check_options;
    check_options.env["EXTBATCH_CHECK"] = "1";
    auto check = run_with_template({"up.csv"}, {import_file("up.csv", upload), users_file(before)}, check_options);
    auto real = run_with_template({"up.csv"}, {import_file("up.csv", upload), users_file(before)});
    std::string log = miscounted(3, 4) + line_message(5, already_existed("805"));
    EXPECT_EQ(check.exit_status, 0);
    EXPECT_EQ(run_log(check), log + check_only(2));
    EXPECT_EQ(users(check), before);
    EXPECT_EQ(file_of(check, "/tmp/up.csv"), upload);
    EXPECT_EQ(real.exit_status, 0);
    EXPECT_EQ(run_log(real), log + SUCCESS);
    // Apart from the last log entry, the two runs must tell the user the same. The check run
    // leaves the users file and the upload as they were.
    EXPECT_EQ(check.out, real.out);
    std::vector<std::string> sections;
    ASSERT_TRUE(appended_sections(users(real), before, sections));
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0], four_column_section());
    // 803 has an empty secret cell and so gets a drawn password; its section is therefore checked
    // by name and not in full.
    EXPECT_EQ(section_name(sections[1]), "803");
}

// What a range writes for a setting, as the section's line (empty for none).
std::string range_line(const SettingRow &setting, const std::string &number, const std::string &template_lines)
{
    std::string key = setting.key;
    switch (setting.range) {
    case RangeWrites::TEMPLATE_LINE: {
        size_t at = template_lines.find("\n" + std::string(setting.name) + "=");
        // The position is that of the line feed before the key, so the length up to the next line
        // feed covers the line and its own end. A key the template lacks gives no line at all.
        return at == std::string::npos ? "" : template_lines.substr(at + 1, template_lines.find('\n', at + 1) - at);
    }
    case RangeWrites::NUMBER:
        return key + number + "\n";
    case RangeWrites::DIAL_RULE:
        return key + "default\n";
    case RangeWrites::PASSWORD:
        // Compared with sections that have gone through mask_secrets, where a drawn password has
        // become RANDOM.
        return key + RANDOM + "\n";
    case RangeWrites::TEXT:
        return key + setting.range_text + "\n";
    case RangeWrites::NOTHING:
        break;
    }
    return "";
}

// Strips blanks and tabs at both ends and keeps those inside: " b" becomes "b", "Ann Lee" stays.
// Text made up of blanks alone gives an empty string, which the callers treat as an empty cell.
std::string trimmed(const std::string &text)
{
    size_t start = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
    return start == std::string::npos ? "" : text.substr(start, end - start + 1);
}

// What an import writes for a setting from its cell (empty for none).
std::string import_line(const SettingRow &setting, const std::string &cell, const std::string &deny)
{
    // Such a setting depends on the deny cell of the same row. If the header does not name deny,
    // that cell is empty here, and the setting is left out even when it has a value of its own.
    if (setting.only_with_deny && trimmed(deny).empty())
        return "";
    std::string value = trimmed(cell);
    // Trimming comes first, so a cell of blanks also takes the default. For a list, "1;2" ends up
    // as "1,2" and " 3 " as "3".
    if (value.empty())
        value = setting.when_empty;
    if (setting.list)
        std::replace(value.begin(), value.end(), ';', ',');
    return std::string(setting.key) + value + "\n";
}

// Over random subsets and orders of the names and random cells, each written
// setting is the cell under the import's rules or what a range writes.
using NamedColumnsProperty = sandbox::Test;

TEST_F(NamedColumnsProperty, EverySettingIsTheCellOrWhatARangeWrites)
{
    // The fixed seed gives the same sequence of numbers in each run, so a failing round can be
    // repeated.
    std::mt19937 random(2326);
    const std::vector<std::string> plain = {"", "a", " b", "c ", "Ann Lee", "x1", "yes", "no"};
    const std::vector<std::string> lists = {"", "1;2", "ulaw;alaw", " 3 ", "7"};
    for (int round = 0; round < 24; round++) {
        SCOPED_TRACE(round);
        std::vector<int> fields;
        // Field 0 is left out of the draw and the number column is added afterwards, so each
        // header has it. The shuffle then moves it to any position.
        for (int i = 1; i < FIELD_COUNT; i++)
            if (random() % 3 == 0)
                fields.push_back(i);
        fields.push_back(field::CID_NUMBER);
        std::shuffle(fields.begin(), fields.end(), random);
        bool named[FIELD_COUNT] = {};
        std::string header;
        for (int f : fields) {
            named[f] = true;
            std::string name = HEADER_NAMES[f];
            // About one name in four is written in capitals and, independently, one in four in
            // quotes. Neither may change which column is meant.
            if (random() % 4 == 0)
                std::transform(name.begin(), name.end(), name.begin(), ::toupper);
            header += (header.empty() ? "" : ",") + (random() % 4 == 0 ? "\"" + name + "\"" : name);
        }
        std::string upload = header + "\n";
        std::vector<std::vector<std::string>> rows;
        for (int n = 0; n < 3; n++) {
            // Cells are stored by column number and not by place in the row, so the expected
            // sections can look them up whatever the header's order. Columns without a name stay
            // empty.
            std::vector<std::string> cells(FIELD_COUNT);
            std::string row;
            for (int f : fields) {
                // Values with semicolons go to list settings alone; in others they could get the
                // line refused, and the test expects a log without refusals. The secrets are "pw0"
                // to "pw2", too short to be masked as drawn ones.
                const auto &pool = setting_in_column(f).list ? lists : plain;
                cells[f] = f == field::CID_NUMBER ? std::to_string(900 + n)
                           : f == field::SECRET   ? "pw" + std::to_string(n)
                           : f == field::VMSECRET ? "1234"  // a password keeps its blanks: refused
                                                  : pool[random() % pool.size()];
                row += (f == fields.front() ? "" : ",") + cells[f];
            }
            rows.push_back(cells);
            upload += row + "\n";
        }
        auto result = run_with_template({"up.csv"}, {import_file("up.csv", upload)});
        EXPECT_EQ(run_log(result), SUCCESS) << upload;
        std::vector<std::string> drawn, sections;
        std::string masked = mask_secrets(users(result), drawn);
        ASSERT_TRUE(appended_sections(masked, "", sections)) << upload;
        ASSERT_EQ(sections.size(), rows.size()) << upload;
        for (size_t n = 0; n < rows.size(); n++) {
            const auto &cells = rows[n];
            std::string number = cells[field::CID_NUMBER], want = "\n\n[" + number + "]\n";
            // The rows of the table give the order of the lines in a section, whatever the order
            // of the columns. The choice depends on the header and not on the cell: a named but
            // empty cell still follows the import's rules.
            for (const SettingRow &setting : SETTING_ROWS)
                want += named[setting.column] ? import_line(setting, cells[setting.column], cells[field::DENY])
                                             : range_line(setting, number, TEMPLATE_LINES);
            EXPECT_EQ(sections[n], want) << upload;
        }
    }
}

}  // namespace
