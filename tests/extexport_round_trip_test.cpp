// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The export imports again: random uploads (positional, named, quoted,
// UTF-16, with lines the import refuses) and ranges go into a users file
// holding a template; its export goes into a users file holding only that
// template. A section that a 33-column import wrote comes back byte for
// byte; every other one reads the same but for the keys its export says
// are absent.
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "config_reader.h"
#include "extbatch_sandbox.h"

namespace {

using namespace extbatch_test;

const std::string TEMPLATE_SECTION = "[phones](!)\nnat=no\nlanguage=fr\n";

// The board's template without nat and transfer: a named-column upload that
// leaves those out writes none.
std::string template_lines()
{
    std::string lines = TEMPLATE_LINES;
    for (const char *line : {"nat=yes\n", "transfer=yes\n"})
        lines.erase(lines.find(line), strlen(line));
    return lines;
}

// A random cell value: letters, digits, blanks, a comma, a quote, UTF-8
// letters, now and then a ';' (which the import refuses or makes a ',').
std::string random_value(std::mt19937 &random)
{
    static const std::vector<std::string> pieces = {"a", "B", "z", "0", "7", " ", ".", "-", "@", ",", "\"",
                                                    "\xC3\xA9", "\xE4\xB8\xAD", "x", "q", ";"};
    std::string value;
    for (int n = random() % 6; n > 0; n--) {
        const std::string &piece = pieces[random() % pieces.size()];
        if (piece != ";" || random() % 8 == 0)
            value += piece;
    }
    return value;
}

std::string csv_cell(const std::string &value, bool quote)
{
    if (!quote && value.find_first_of(",\"") == std::string::npos)
        return value;
    std::string cell = "\"";
    for (char c : value)
        cell += c == '"' ? std::string("\"\"") : std::string(1, c);
    return cell + "\"";
}

// UTF-8 text as UTF-16 with its byte-order mark, little or big endian.
std::string utf16(const std::string &text, bool little)
{
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        unsigned code = c;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more > 0)
            code = c & (0x3F >> more);
        for (int k = 1; k <= more; k++)
            code = code << 6 | ((unsigned char)text[i + k] & 0x3F);
        i += 1 + more;
        char unit[2] = {(char)(code & 0xFF), (char)(code >> 8)};
        out += little ? std::string{unit[0], unit[1]} : std::string{unit[1], unit[0]};
    }
    return out;
}

enum class Form { POSITIONAL, ALL_NAMED, SOME_NAMED };

struct Upload {
    Form form;
    std::string bytes;
};

Upload random_upload(std::mt19937 &random)
{
    Form form = (Form)(random() % 3);
    std::vector<int> columns;
    for (int i = 0; i < 33; i++)
        if (form != Form::SOME_NAMED || i == 0 || random() % 3 == 0)
            columns.push_back(i);
    if (form != Form::POSITIONAL)
        std::shuffle(columns.begin(), columns.end(), random);
    std::string text;
    if (form != Form::POSITIONAL) {
        for (size_t i = 0; i < columns.size(); i++)
            text += (i ? "," : "") + csv_cell(HEADER_NAMES[columns[i]], random() % 4 == 0);
        text += "\n";
    }
    for (int line = 0; line < 6; line++) {
        std::string number = "6" + std::to_string(100 + random() % 40);
        if (random() % 12 == 0)
            number = "6O" + std::to_string(random() % 10);
        for (size_t i = 0; i < columns.size(); i++) {
            std::string value = columns[i] == 0 ? number : random_value(random);
            text += (i ? "," : "") + csv_cell(value, random() % 5 == 0);
        }
        text += random() % 4 == 0 ? "\r\n" : "\n";
    }
    int encoding = random() % 4;
    return {form, encoding == 0 ? utf16(text, true) : encoding == 1 ? utf16(text, false) : text};
}

// The text of section `name` as the import appends it: from its two line
// ends to the next section's.
std::string section_text(const std::string &users, const std::string &name)
{
    size_t start = users.find("\n\n[" + name + "]\n");
    if (start == std::string::npos)
        return "<no section " + name + ">";
    size_t end = users.find("\n\n[", start + 2);
    return users.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Each setting of section `name` as the reader reads it, by lower-case key.
std::map<std::string, std::string> values_in(const std::string &users, const std::string &name)
{
    std::map<std::string, std::string> values;
    for (const config_reader::Section &section : config_reader::read(users).sections)
        if (section.name == name)
            for (const config_reader::Setting &setting : section.settings) {
                std::string key = setting.key;
                std::transform(key.begin(), key.end(), key.begin(), ::tolower);
                values[key] = setting.value;
            }
    return values;
}

// The keys the export's absent comment names for section `name`.
std::set<std::string> absent_in(const std::string &exported, const std::string &name)
{
    std::set<std::string> keys;
    std::string start = "# " + name + ": absent: ";
    size_t at = exported.find(start);
    if (at == std::string::npos)
        return keys;
    std::string list = exported.substr(at + start.size(), exported.find('\n', at) - at - start.size());
    for (size_t from = 0; from <= list.size();) {
        size_t comma = list.find(", ", from);
        keys.insert(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        from = comma == std::string::npos ? list.size() + 1 : comma + 2;
    }
    return keys;
}

std::set<std::string> numbered_names(const std::string &users)
{
    std::set<std::string> names;
    for (const config_reader::Section &section : config_reader::read(users).sections)
        if (section.options != "!" && !section.name.empty() && isdigit((unsigned char)section.name[0]))
            names.insert(section.name);
    return names;
}

class ExportRoundTrip : public sandbox::TestWithParam<unsigned> {};

TEST_P(ExportRoundTrip, ImportsToTheSameSections)
{
    std::mt19937 random(GetParam());
    std::string board = TEMPLATE_SECTION;
    std::set<std::string> whole;  // written from all 33 columns
    std::set<std::string> other;
    for (int step = 0; step < 6; step++) {
        std::vector<std::string> args;
        Upload upload = random_upload(random);
        if (step == 3) {
            args = {"7" + std::to_string(100 + random() % 10), std::to_string(1 + random() % 3), "internal"};
        } else {
            args = {"upload.csv"};
        }
        sandbox::Result result = run(args, {template_file(template_lines()), users_file(board),
                                            import_file("upload.csv", upload.bytes)});
        SCOPED_TRACE("run " + std::to_string(step) + ": " + args[0] + "\n" + upload.bytes + "\n" + run_log(result));
        ASSERT_EQ(result.exit_status, 0);
        std::set<std::string> before = numbered_names(board);
        board = users(result);
        for (const std::string &name : numbered_names(board))
            if (!before.count(name))
                (step != 3 && upload.form != Form::SOME_NAMED ? whole : other).insert(name);
    }
    SCOPED_TRACE("users file:\n" + board);
    ASSERT_FALSE(whole.empty() && other.empty());

    sandbox::Result exported = sandbox::run(EXTEXPORT_BINARY, [&] {
        sandbox::Options options;
        options.argv = {"extexport"};
        options.seeds = {users_file(board)};
        return options;
    }());
    ASSERT_EQ(exported.exit_status, 0) << exported.err;
    SCOPED_TRACE("export:\n" + exported.out);

    sandbox::Result second = run({"extensions.csv"}, {template_file(template_lines()), users_file(TEMPLATE_SECTION),
                                                      import_file("extensions.csv", exported.out)});
    ASSERT_EQ(second.exit_status, 0) << run_log(second);
    const std::string again = users(second);
    SCOPED_TRACE("second board:\n" + again);
    std::set<std::string> all = whole;
    all.insert(other.begin(), other.end());
    EXPECT_EQ(numbered_names(again), all);
    for (const std::string &name : whole)
        EXPECT_EQ(section_text(again, name), section_text(board, name)) << name;
    for (const std::string &name : other) {
        std::map<std::string, std::string> read = values_in(again, name);
        for (const std::string &key : absent_in(exported.out, name))
            read.erase(key);
        EXPECT_EQ(read, values_in(board, name)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Extexport, ExportRoundTrip, testing::Range(1u, 9u));

}  // namespace
