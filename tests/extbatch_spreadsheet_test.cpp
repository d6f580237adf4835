// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Uploads as spreadsheets write them: LibreOffice saves one small workbook
// as CSV in the ways administrators pick, and each file is imported end to
// end; the sections must hold what the cells hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <map>

#include "extbatch_sandbox.h"

extern char **environ;

namespace {

using namespace extbatch_test;

const std::string WORKBOOK = std::string(TEST_SOURCE_DIR) + "/spreadsheet/extensions.fods";
const std::string WORK_DIR = SPREADSHEET_WORK_DIR;

// Runs a program found on the search path, its standard error going to
// `errors` when given; its exit status, or -1.
int run_program(const std::vector<std::string> &args, const std::string &errors = "")
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errors.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}


struct Export {
    const char *name;
    const char *options;  // the CSV filter's options: separator, quote, character set, ...
    bool imported;        // false: every line is refused with the separator message
};

const Export EXPORTS[] = {
    {"comma", "44,34,76,1,,0,false,true,true", true},
    {"quote_all_text", "44,34,76,1,,0,true,true,true", true},
    {"semicolon", "59,34,76,1,,0,false,true,true", false},
    {"tab", "9,34,76,1,,0,false,true,true", false},
    {"utf16", "44,34,65535,1,,0,false,true,true", true},
};

// Saves the workbook with the given filter options; the file's bytes, or
// empty when LibreOffice is not there or failed.
std::string convert(const Export &e)
{
    std::string out = WORK_DIR + "/" + e.name;
    mkdir(WORK_DIR.c_str(), 0755);
    mkdir(out.c_str(), 0755);
    unlink((out + "/extensions.csv").c_str());
    run_program({"soffice", "--headless", "-env:UserInstallation=file://" + WORK_DIR + "/profile",
                 "--convert-to", std::string("csv:Text - txt - csv (StarCalc):") + e.options, "--outdir", out,
                 WORKBOOK});
    return sandbox::read_file(out + "/extensions.csv");
}

// What the cells hold, by section key, for the settings the sheet sets.
const std::map<std::string, std::map<std::string, std::string>> CELLS = {
    {"6101", {{"mailbox", "6101"}, {"type", "friend"}, {"host", "dynamic"}, {"context", "DLPN_default"},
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
    {"6107", {{"fullname", "Stockroom"}, {"secret", "St8-pw90"}, {"nat", "no"}, {"qualify", "no"}}},
};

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
void report(const Export &e, const sandbox::Result &result)
{
    const char *dir = getenv("SPREADSHEET_REPORT");
    if (dir == nullptr)
        return;
    std::ofstream(std::string(dir) + "/" + e.name + ".csv", std::ios::binary)
        << sandbox::read_file(WORK_DIR + "/" + e.name + "/extensions.csv");
    std::ofstream(std::string(dir) + "/" + e.name + ".log", std::ios::binary) << run_log(result);
    std::ofstream(std::string(dir) + "/" + e.name + ".out", std::ios::binary) << result.out;
    std::ofstream(std::string(dir) + "/" + e.name + ".users", std::ios::binary) << users(result);
    std::ofstream(std::string(dir) + "/" + e.name + ".status", std::ios::binary) << result.exit_status << "\n";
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
        std::string csv = convert(e);
        ASSERT_FALSE(csv.empty()) << "LibreOffice wrote no file";
        auto result = run_with_template({"sheet.csv"}, {import_file("sheet.csv", csv)});
        report(e, result);
        if (!e.imported) {
            // A header row with these separators stops the run with one
            // message that says what to change.
            EXPECT_EQ(result.exit_status, 255);
            EXPECT_EQ(run_log(result), separated_file("sheet.csv"));
            EXPECT_EQ(users(result), "<absent>");
            continue;
        }
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(run_log(result), SUCCESS);
        EXPECT_EQ(result.out.rfind(line_message(1, HEADER_ROW), 0), 0u)
            << result.out;
        std::vector<std::string> numbers;
        for (const auto &[number, cells] : CELLS)
            numbers.push_back(number);
        EXPECT_EQ(section_names(users(result)), numbers);
        for (const auto &[number, cells] : CELLS)
            for (const auto &[key, value] : cells)
                EXPECT_EQ(value_in_section(users(result), number, key), value) << number << " " << key;
    }
}

void write_bytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Python's csv module as a second producer: random cells in its excel and
// excel-tab dialects (tests/csv_cells.py writes them and then judges the
// run log and the sections against them).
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
    for (const char *dialect : {"excel", "excel-tab"}) {
        for (int seed = 0; seed < 25; seed++) {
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
