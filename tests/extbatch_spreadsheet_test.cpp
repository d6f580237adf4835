// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Uploads as spreadsheets write them: LibreOffice and Gnumeric save small
// workbooks as CSV in the ways administrators pick, and each file is
// imported end to end; the sections must hold what the cells hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>

#include "extbatch_sandbox.h"

extern char **environ;

namespace {

using namespace extbatch_test;

const std::string WORK_DIR = SPREADSHEET_WORK_DIR;

// Starts a program found on the search path, its standard error going to
// `errors` when given, with `home` as HOME when given; its process id, or -1.
pid_t start_program(const std::vector<std::string> &args, const std::string &errors = "",
                    const std::string &home = "")
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string home_setting = "HOME=" + home;
    std::vector<char *> env;
    for (char **setting = environ; *setting != nullptr; setting++)
        if (home.empty() || strncmp(*setting, "HOME=", 5) != 0)
            env.push_back(*setting);
    if (!home.empty())
        env.push_back(const_cast<char *>(home_setting.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errors.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// The exit status of a program start_program started, or -1.
int wait_program(pid_t pid)
{
    int status;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Runs a program found on the search path, its standard error going to
// `errors` when given; its exit status, or -1.
int run_program(const std::vector<std::string> &args, const std::string &errors = "")
{
    return wait_program(start_program(args, errors));
}

struct Export {
    const char *name;
    const char *options;  // the exporter's options: separator, quote, character set, ...
    bool imported;        // false: the header row's separators stop the run
};

const Export EXPORTS[] = {
    {"comma", "44,34,76,1,,0,false,true,true", true},
    {"quote_all_text", "44,34,76,1,,0,true,true,true", true},
    {"semicolon", "59,34,76,1,,0,false,true,true", false},
    {"quote_all_semicolon", "59,34,76,1,,0,true,true,true", false},
    {"tab", "9,34,76,1,,0,false,true,true", false},
    {"utf16", "44,34,65535,1,,0,false,true,true", true},
};

const char DRAWN[] = "<drawn>";  // a fresh random password

// A workbook and what its cells hold, by section key, for the settings the
// sheet sets.
struct Workbook {
    const char *name;  // its file name without .fods, and the CSV's
    std::map<std::string, std::map<std::string, std::string>> cells;
};

const Workbook WORKBOOKS[] = {
    {"extensions",  // a header row of the 33 names
     {{"6101", {{"mailbox", "6101"}, {"type", "friend"}, {"host", "dynamic"}, {"context", "DLPN_default"},
                {"fullname", "Smith, John"}, {"secret", "Xq7-pw31"}, {"transport", "udp"},
                {"allow", "ulaw,alaw"}}},
      {"6102", {{"mailbox", "6102"}, {"fullname", "Ann \"Nan\" Lee"}, {"secret", "Zr4-pw77"},
                {"dtmfmode", "rfc2833"}}},
      {"6103", {{"fullname", "Zo\xC3\xAB M\xC3\xBCller-\xC3\x85str\xC3\xB6m"}, {"secret", "Kp2-pw45"},
                {"email", "zoe@example.org"}}},
      {"6104", {{"call-limit", "2"}, {"fullname", "Workshop"}, {"secret", "Wm9-pw12"}, {"hasvoicemail", "yes"},
                {"vmsecret", "0123"}}},
      {"6105", {{"context", "DLPN_internal"}, {"fullname", "Front Office"}, {"secret", "Fo3-pw08"},
                {"callgroup ", "1,2"}, {"pickupgroup ", "2"}}},
      {"6106", {{"fullname", "\xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82\xC4\x87"}, {"secret", "Lz5-pw66"},
                {"srtpcapable", "yes"}, {"disallow", "all"}, {"deny", "0.0.0.0/0.0.0.0"},
                {"permit", "192.168.1.0/255.255.255.0"}}},
      {"6107", {{"fullname", "Stockroom"}, {"secret", "St8-pw90"}, {"nat", "no"}, {"qualify", "no"}}}}},
    {"named_columns",  // number, fullname, secret, email, dial rule, allow
     {{"6201", {{"mailbox", "6201"}, {"fullname", "Desk, Front"}, {"secret", "Fd1-pw20"},
                {"email", "desk@example.com"}, {"context", "DLPN_internal"}, {"allow", "ulaw,g722"}}},
      {"6202", {{"mailbox", "6202"}, {"fullname", "Ann \"Nan\" Lee"}, {"secret", DRAWN},
                {"email", "ann@example.org"}, {"context", "DLPN_default"}, {"allow", ""}}},
      {"6203", {{"mailbox", "6203"}, {"fullname", "Zo\xC3\xAB M\xC3\xBCller"}, {"secret", "Zm3-pw33"},
                {"email", ""}, {"context", "DLPN_default"}, {"allow", "alaw"}}}}},
};

// Saves every workbook with the given filter options in one LibreOffice
// call; false when LibreOffice is not there or failed.
bool convert(const Export &e)
{
    std::string out = WORK_DIR + "/" + e.name;
    mkdir(WORK_DIR.c_str(), 0755);
    mkdir(out.c_str(), 0755);
    std::vector<std::string> args = {"soffice", "--headless", "-env:UserInstallation=file://" + WORK_DIR + "/profile",
                                     "--convert-to", std::string("csv:Text - txt - csv (StarCalc):") + e.options,
                                     "--outdir", out};
    for (const Workbook &book : WORKBOOKS) {
        unlink((out + "/" + book.name + ".csv").c_str());
        args.push_back(std::string(TEST_SOURCE_DIR) + "/spreadsheet/" + book.name + ".fods");
    }
    return run_program(args) == 0;
}

// The value of `key` in the section of `number`, or "<none>".
std::string value_in_section(const std::string &users, const std::string &number, const std::string &key)
{
    size_t start = users.find("\n[" + number + "]\n");
    if (start == std::string::npos)
        return "<no section>";
    size_t end = users.find("\n\n[", start + 1);
    std::string section = users.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string prefix = "\n" + key + " = ";
    size_t at = section.find(prefix);
    if (at == std::string::npos)
        return "<none>";
    at += prefix.size();
    return section.substr(at, section.find('\n', at) - at);
}

// Keeps what a run gave, for reading beside another build's.
void report(const std::string &name, const std::string &upload, const sandbox::Result &result)
{
    const char *dir = getenv("SPREADSHEET_REPORT");
    if (dir == nullptr)
        return;
    const std::string base = std::string(dir) + "/" + name;
    std::ofstream(base + ".csv", std::ios::binary) << upload;
    std::ofstream(base + ".log", std::ios::binary) << run_log(result);
    std::ofstream(base + ".out", std::ios::binary) << result.out;
    std::ofstream(base + ".users", std::ios::binary) << users(result);
    std::ofstream(base + ".status", std::ios::binary) << result.exit_status << "\n";
}

// A drawn password: ten characters of the password alphabet.
bool is_drawn(const std::string &value)
{
    return value.size() == 10 && value.find_first_not_of(PASSWORD_ALPHABET) == std::string::npos;
}

// A header row split at ';' or tabs stops the run with one message that
// says what to change, nothing added and the upload as uploaded.
void expect_separated_stop(const sandbox::Result &result, const std::string &upload)
{
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(run_log(result), separated_file("sheet.csv"));
    EXPECT_EQ(users(result), "<absent>");
    EXPECT_EQ(file_of(result, "/tmp/sheet.csv"), upload);
}

// A file whose first line names its columns imported: the note on line 1,
// the success line alone in the run log.
void expect_imported(const sandbox::Result &result)
{
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(run_log(result), SUCCESS);
    EXPECT_EQ(result.out.rfind(line_message(1, HEADER_ROW), 0), 0u) << result.out;
}

using SpreadsheetExports = sandbox::Test;

TEST_F(SpreadsheetExports, EachExportImportsWhatTheCellsHold)
{
    if (run_program({"soffice", "--version"}) != 0) {
        if (sandbox::required())
            FAIL() << "LibreOffice (soffice) is needed under REQUIRE_SANDBOX=1";
        GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    }
    for (const Export &e : EXPORTS) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(convert(e)) << "LibreOffice failed";
        for (const Workbook &book : WORKBOOKS) {
            SCOPED_TRACE(book.name);
            std::string csv = sandbox::read_file(WORK_DIR + "/" + e.name + "/" + book.name + ".csv");
            ASSERT_FALSE(csv.empty()) << "LibreOffice wrote no file";
            auto result = run_with_template({"sheet.csv"}, {import_file("sheet.csv", csv)});
            report(std::string(e.name) + "." + book.name, csv, result);
            if (!e.imported) {
                expect_separated_stop(result, csv);
                continue;
            }
            expect_imported(result);
            std::vector<std::string> numbers;
            for (const auto &[number, cells] : book.cells)
                numbers.push_back(number);
            EXPECT_EQ(section_names(users(result)), numbers);
            for (const auto &[number, cells] : book.cells)
                for (const auto &[key, value] : cells) {
                    std::string imported = value_in_section(users(result), number, key);
                    if (value == DRAWN)
                        EXPECT_TRUE(is_drawn(imported)) << number << " " << key << ": " << imported;
                    else
                        EXPECT_EQ(imported, value) << number << " " << key;
                }
        }
    }
}

void write_bytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gnumeric's ssconvert as the other spreadsheet: the test writes a table of
// 30 extensions as a Gnumeric workbook, the numbers as numbers and every
// other cell as text, and ssconvert saves it once per set of export
// options (its -O for the configurable text exporter), the calls side by
// side. Its UTF-16 repeats the byte-order mark about every 1,024
// characters, so the marks fall inside values.
const Export GNUMERIC_EXPORTS[] = {
    {"plain", "", true},
    {"utf16", "charset=UTF-16", true},
    {"utf16le", "charset=UTF-16LE", true},
    {"utf16be", "charset=UTF-16BE", true},
    {"quote_all", "quoting-mode=always", true},
    {"mac", "eol=mac", true},
    {"utf16_quote_all_mac", "charset=UTF-16 quoting-mode=always eol=mac", true},
    {"semicolon", "separator=;", false},
    {"utf16_semicolon_quote_all_mac", "charset=UTF-16 separator=; quoting-mode=always eol=mac", false},
};

constexpr int GNUMERIC_ROWS = 30;
constexpr int NUMBER_COLUMN = 0, MAILBOX_COLUMN = 2;

using Row = std::vector<std::string>;  // 33 cells

// Row `i` of the table: names with commas, quotes, letters beyond Latin-1
// and one beyond the BMP (a surrogate pair in UTF-16), a voicemail PIN with
// a leading zero, lists written with ';', one empty secret. The longest rows
// are over 255 bytes with every cell quoted, under it without the quotes.
Row gnumeric_row(int i)
{
    const char *const names[] = {"Smith, John", "Ann \"Nan\" Lee", "Zo\xC3\xAB M\xC3\xBCller-\xC3\x85str\xC3\xB6m",
                                 "\xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82\xC4\x87", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 Team",
                                 "Front Office"};
    const std::string number = std::to_string(7001 + i);
    Row row(33);
    row[NUMBER_COLUMN] = number;
    row[1] = i % 3 == 0 ? "yes" : "";
    row[MAILBOX_COLUMN] = number;
    row[3] = i % 2 ? "friend" : "peer";
    row[4] = i % 4 == 1 ? "no" : "";
    row[6] = i % 5 == 0 ? "2" : "";
    row[7] = "dynamic";
    row[8] = i % 2 ? "internal" : "default";
    row[9] = std::string(names[i % 6]) + " " + number;
    row[10] = i == 13 ? "" : "Sec-" + number + "-yy";
    row[11] = "yes";
    row[12] = "0" + std::to_string(100 + i);
    row[13] = "p" + number + ".front-office.building-2@example.com";
    row[20] = "rfc2833";
    row[24] = i % 3 == 2 ? "tcp" : "udp";
    row[28] = "ulaw;alaw";
    if (i % 4 == 3) {
        row[29] = "0.0.0.0/0.0.0.0";
        row[30] = "192.168.1.0/255.255.255.0";
    }
    row[31] = "1;2";
    row[32] = "2";
    return row;
}

std::string xml_text(const std::string &text)
{
    std::string escaped;
    for (char c : text)
        escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return escaped;
}

// The table as a Gnumeric workbook: the 33 names, then the rows.
std::string gnumeric_workbook(const std::vector<Row> &rows)
{
    std::string cells;
    auto add = [&](size_t r, size_t c, const std::string &text, bool number) {
        if (!text.empty())
            cells += "<gnm:Cell Row=\"" + std::to_string(r) + "\" Col=\"" + std::to_string(c) + "\" ValueType=\"" +
                     (number ? "40" : "60") + "\">" + xml_text(text) + "</gnm:Cell>\n";
    };
    for (size_t c = 0; c < 33; c++)
        add(0, c, HEADER_NAMES[c], false);
    for (size_t r = 0; r < rows.size(); r++)
        for (size_t c = 0; c < 33; c++)
            add(r + 1, c, rows[r][c], c == NUMBER_COLUMN || c == MAILBOX_COLUMN);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gnm:Workbook xmlns:gnm=\"http://www.gnumeric.org/v10.dtd\">\n"
           "<gnm:SheetNameIndex><gnm:SheetName>extensions</gnm:SheetName></gnm:SheetNameIndex>\n"
           "<gnm:Sheets><gnm:Sheet><gnm:Name>extensions</gnm:Name><gnm:Cells>\n" +
           cells + "</gnm:Cells></gnm:Sheet></gnm:Sheets></gnm:Workbook>\n";
}

// The section a 33-column row imports as, from what the contract says of
// each setting: the cell, its ';' as ',' in a list, an empty cell's value.
std::string section_of(const Row &row)
{
    std::string text = "\n\n[" + row[NUMBER_COLUMN] + "]\n";
    for (const SettingRow &setting : SETTING_ROWS) {
        if (setting.only_with_deny && row[29].empty())
            continue;
        std::string value = row[setting.column].empty() ? setting.when_empty : row[setting.column];
        if (setting.list)
            std::replace(value.begin(), value.end(), ';', ',');
        text += setting.key + value + "\n";
    }
    return text;
}

TEST_F(SpreadsheetExports, EachGnumericExportImportsWhatTheCellsHold)
{
    if (run_program({"ssconvert", "--version"}) != 0) {
        if (sandbox::required())
            FAIL() << "Gnumeric (ssconvert) is needed under REQUIRE_SANDBOX=1";
        GTEST_SKIP() << "Gnumeric (ssconvert) is not installed";
    }
    std::vector<Row> rows;
    std::string expected;
    for (int i = 0; i < GNUMERIC_ROWS; i++) {
        rows.push_back(gnumeric_row(i));
        expected += section_of(rows.back());
    }
    const std::string dir = WORK_DIR + "/gnumeric", home = dir + "/home", workbook = dir + "/extensions.gnumeric";
    mkdir(WORK_DIR.c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    mkdir(home.c_str(), 0755);
    write_bytes(workbook, gnumeric_workbook(rows));
    std::vector<pid_t> started;
    for (const Export &e : GNUMERIC_EXPORTS) {
        const std::string out = dir + "/" + e.name + ".csv";
        unlink(out.c_str());
        started.push_back(start_program({"ssconvert", "-T", "Gnumeric_stf:stf_assistant", "-O", e.options, workbook,
                                         out},
                                        dir + "/" + e.name + ".errors", home));
    }
    for (size_t i = 0; i < started.size(); i++) {
        const Export &e = GNUMERIC_EXPORTS[i];
        SCOPED_TRACE(e.name);
        const std::string base = dir + "/" + e.name;
        ASSERT_EQ(wait_program(started[i]), 0) << sandbox::read_file(base + ".errors");
        const std::string csv = sandbox::read_file(base + ".csv");
        auto result = run_with_template({"sheet.csv"}, {import_file("sheet.csv", csv)});
        report("gnumeric." + std::string(e.name), csv, result);
        if (!e.imported) {
            expect_separated_stop(result, csv);
            continue;
        }
        expect_imported(result);
        EXPECT_EQ(users(result).find("\xEF\xBB\xBF"), std::string::npos) << "a byte-order mark in a value";
        EXPECT_EQ(users(result), expected);
    }
}

// Python's csv module as a second producer: random cells in its excel and
// excel-tab dialects and excel with every cell quoted, some cells of the
// comma dialects holding a line break (tests/csv_cells.py writes them and
// then judges the run log and the sections against them).
TEST_F(SpreadsheetExports, PythonCsvCellsArriveAsWritten)
{
    if (run_program({"python3", "-c", "import csv"}) != 0) {
        if (sandbox::required())
            FAIL() << "python3 is needed under REQUIRE_SANDBOX=1";
        GTEST_SKIP() << "python3 is not installed";
    }
    const std::string script = std::string(TEST_SOURCE_DIR) + "/csv_cells.py";
    const std::string dir = WORK_DIR + "/python";
    mkdir(WORK_DIR.c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    const std::pair<const char *, int> dialects[] = {{"excel", 25}, {"excel-tab", 25}, {"quote-all", 15}};
    for (const auto &[dialect, seeds] : dialects) {
        for (int seed = 0; seed < seeds; seed++) {
            SCOPED_TRACE(std::string(dialect) + " seed " + std::to_string(seed));
            const std::string upload = dir + "/upload.csv", errors = dir + "/errors";
            ASSERT_EQ(run_program({"python3", script, "write", dialect, std::to_string(seed), upload}), 0);
            std::string text = sandbox::read_file(upload);
            auto result = run_with_template({"up.csv"}, {import_file("up.csv", text)});
            // A tab-separated header row stops the run (no cell spells
            // "number").
            bool stops = std::string(dialect) == "excel-tab" && text.substr(0, text.find('\n')).find("number") !=
                                                                   std::string::npos;
            EXPECT_EQ(result.exit_status, stops ? 255 : 0);
            std::string after = users(result);
            write_bytes(dir + "/users", after == "<absent>" ? "" : after);
            write_bytes(dir + "/log", run_log(result));
            EXPECT_EQ(run_program({"python3", script, "check", dialect, std::to_string(seed), upload,
                                   dir + "/users", dir + "/log"},
                                  errors),
                      0)
                << sandbox::read_file(errors);
        }
    }
}

}  // namespace
