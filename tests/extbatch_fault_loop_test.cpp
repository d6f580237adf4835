// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Whole runs of extbatch in which the k-th counted file-system call fails,
// for k = 1, 2, ... until a run hits no fault: once with only that call
// failing, once with every call from the k-th on failing. Then runs whose
// only failing calls are flushes, and appends to users files of every kind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "config_reader.h"
#include "driver.h"
#include "extbatch.h"
#include "file_io.h"
#include "extbatch_checks.h"
#include "extbatch_sandbox.h"
#include "in_process_run.h"
#include "section_file.h"
#include "streams.h"
#include "named_cases.h"

namespace {

using namespace extbatch_test;

const char BEFORE[] =
    "[general]\ncontext = default\n\n\n[1000]\ncid_number = 1000\n\n\n[8002]\ncid_number = 8002\n";
const size_t BEFORE_SECTIONS = 3;
const char UPLOAD[] = "/tmp/up.csv";

// A comment, a CR LF line (so the upload is converted), a number the users
// file holds, and one number on two lines in a row: when the first append
// fails the second line is appended in its place.
std::string upload()
{
    return "# number,transfer,mailbox\n" + extension_line("801") + extension_line("802", "\r\n") +
           extension_line("1000") + extension_line("803") + extension_line("803") +
           extension_line("804");
}

struct Scenario : NamedCase {
    std::vector<std::string> args;
    bool random_secrets;
    std::vector<std::string> appended;  // by the run without faults
};

const Scenario SCENARIOS[] = {
    {"Import", {"up.csv"}, false, {"801", "802", "803", "804"}},
    {"RangeWithRandomPasswords", {"8001", "4", "default"}, true, {"8001", "8003", "8004"}},
    {"RangeWithAPassword", {"8001", "4", "office", "s3cret"}, false, {"8001", "8003", "8004"}},
};

struct Outcome {
    sandbox::Result result;
    long calls = -1;  // counted calls the run made
};

// Runs extbatch in-process in a fresh sandbox holding `seeds`, under `plan`.
sandbox::Result run_in_process(const std::vector<std::string> &args, FaultPlan plan,
                               std::vector<sandbox::Entry> seeds)
{
    sandbox::Options options;
    options.seeds = std::move(seeds);
    return extbatch_test::run_in_process(args, plan, options);
}

// One run in a fresh sandbox; fail_at 0 injects nothing.
Outcome run_once(const Scenario &scenario, long fail_at, bool and_after)
{
    Outcome outcome;
    outcome.result = run_in_process(scenario.args, FaultPlan{fail_at, and_after, 0, 0, 0},
                                    {template_file(), users_file(BEFORE), import_file("up.csv", upload())});
    char *end = nullptr;
    long calls = strtol(outcome.result.err.c_str(), &end, 10);
    if (!outcome.result.err.empty() && *end == '\0')
        outcome.calls = calls;
    return outcome;
}

// A random password differs from run to run: it is checked, then masked.
std::string comparable(const std::string &section, bool random_secrets)
{
    if (!random_secrets)
        return section;
    const std::string key = "\nsecret = ";
    size_t at = section.find(key);
    if (at == std::string::npos)
        return section;
    at += key.size();
    size_t end = section.find('\n', at);
    std::string secret = section.substr(at, end - at);
    EXPECT_EQ(secret.size(), 10u) << section;
    EXPECT_EQ(secret.find_first_not_of(PASSWORD_ALPHABET), std::string::npos) << section;
    return section.substr(0, at) + "<random>" + section.substr(end);
}

// What the run without faults leaves.
struct Reference {
    std::vector<std::string> sections;  // comparable
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> keys;
    std::string log, inventory, upload;
};

bool is_success(const std::string &log)
{
    size_t n = strlen(SUCCESS);
    return log.size() >= n && log.compare(log.size() - n, n, SUCCESS) == 0 &&
           (log.size() == n || log[log.size() - n - 1] == '\n');
}

size_t count_of(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        count++;
    return count;
}

class FaultLoop : public sandbox::TestWithParam<std::tuple<Scenario, bool>> {
protected:
    void take_reference(const Scenario &scenario)
    {
        Outcome outcome = run_once(scenario, 0, false);
        const sandbox::Result &r = outcome.result;
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.exit_status, 0) << run_log(r);
        std::vector<std::string> sections;
        ASSERT_TRUE(appended_sections(users(r), BEFORE, sections)) << users(r);
        config_reader::Config config = config_reader::read(users(r));
        ASSERT_EQ(config.sections.size(), BEFORE_SECTIONS + sections.size());
        for (size_t i = 0; i < sections.size(); i++) {
            reference.sections.push_back(comparable(sections[i], scenario.random_secrets));
            reference.names.push_back(section_name(sections[i]));
            reference.keys.push_back(config_reader::keys_of(config.sections[BEFORE_SECTIONS + i]));
        }
        ASSERT_EQ(reference.names, scenario.appended);
        reference.log = run_log(r);
        reference.inventory = file_of(r, INVENTORY);
        reference.upload = file_of(r, UPLOAD);
        if (scenario.args.size() == 1) {
            EXPECT_EQ(reference.upload.find('\r'), std::string::npos) << "the upload was not converted";
        }
        ASSERT_TRUE(is_success(reference.log)) << reference.log;
    }

    void check(const Scenario &scenario, bool and_after, const Outcome &outcome)
    {
        const sandbox::Result &r = outcome.result;
        ASSERT_EQ(r.error, "");
        ASSERT_TRUE(r.exited) << "killed by signal " << r.signal;
        ASSERT_GE(outcome.calls, 0) << "no call count: " << r.err;
        EXPECT_EQ(r.touched, std::vector<std::string>{});
        for (const auto &[path, mode] : r.modes)
            EXPECT_NE(path.rfind("/tmp/.extbatch-", 0), 0u) << "left behind: " << path;

        // The users file as it was, plus whole sections of the run without
        // faults, in its order.
        const std::string users_after = users(r);
        std::vector<std::string> sections;
        ASSERT_TRUE(appended_sections(users_after, BEFORE, sections)) << users_after;
        std::vector<bool> present(reference.sections.size(), false);
        size_t next = 0;
        for (const std::string &section : sections) {
            size_t i = next;
            while (i < reference.names.size() && reference.names[i] != section_name(section))
                i++;
            ASSERT_LT(i, reference.names.size()) << "unexpected or out of order:" << section;
            EXPECT_EQ(comparable(section, scenario.random_secrets), reference.sections[i]);
            present[i] = true;
            next = i + 1;
        }
        config_reader::Config config = config_reader::read(users_after);
        EXPECT_EQ(config.errors, std::vector<std::string>{});
        ASSERT_EQ(config.sections.size(), BEFORE_SECTIONS + sections.size());
        for (size_t i = 0, j = 0; i < present.size(); i++) {
            if (present[i]) {
                EXPECT_EQ(config_reader::keys_of(config.sections[BEFORE_SECTIONS + j++]), reference.keys[i]);
            }
        }

        // The inventory and the upload are each replaced whole or not at all.
        if (r.files.count(INVENTORY) != 0) {
            EXPECT_EQ(file_of(r, INVENTORY), reference.inventory);
        }
        std::string upload_after = file_of(r, UPLOAD);
        EXPECT_TRUE(upload_after == upload() || upload_after == reference.upload) << upload_after;

        // The exit status says what the last line of the run log says.
        const std::string log = run_log(r);
        bool success = is_success(log);
        EXPECT_EQ(r.exit_status, success ? 0 : 255) << "run log: \"" << log << "\"";
        if (!success)
            return;
        size_t missing = std::count(present.begin(), present.end(), false);
        if (and_after) {
            EXPECT_EQ(missing, 0u) << "success claimed with sections missing";
        } else if (missing > 0) {
            // The last append decides the run, so a run that lost a section
            // may still end with the success line: only when a later append
            // succeeded, and the loss was reported on standard output.
            EXPECT_TRUE(present.back());
            EXPECT_LE(missing, count_of(r.out, "cannot write ") + count_of(r.out, "cannot open ")) << r.out;
        }
    }

    Reference reference;
};

TEST_P(FaultLoop, LosesNothingAndClaimsNothingFalse)
{
    const auto &[scenario, and_after] = GetParam();
    take_reference(scenario);
    ASSERT_FALSE(HasFailure());
    for (long k = 1;; k++) {
        SCOPED_TRACE("fault at call " + std::to_string(k));
        Outcome outcome = run_once(scenario, k, and_after);
        check(scenario, and_after, outcome);
        if (HasFailure())
            break;
        if (outcome.calls < k) {
            // No fault was hit: the run is the run without faults.
            std::vector<std::string> sections;
            appended_sections(users(outcome.result), BEFORE, sections);
            EXPECT_EQ(sections.size(), reference.sections.size());
            EXPECT_EQ(run_log(outcome.result), reference.log);
            EXPECT_EQ(outcome.result.exit_status, 0);
            break;
        }
        ASSERT_LT(k, 5000) << "the run never ends without a fault";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FaultLoop, testing::Combine(testing::ValuesIn(SCENARIOS), testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<Scenario, bool>> &info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_FromTheKthCallOn" : "_OnlyTheKthCall");
    });

// A run that appended may claim success only once the users file is on
// stable storage: the journal is flushed with its directory before the
// first append, the users file after the last one (and its directory when
// the run made it), and the journal's removal before the final line. Each
// case fails only flushes, counted in that order; the journal's directory
// is there, as on the board. A flush that fails after the appends leaves
// the journal while the file may not be on stable storage.
struct FlushCase : NamedCase {
    bool users_file_was_there;
    FaultPlan plan;
    bool success;
    bool appended;      // the three sections are in the users file
    bool journal_left;  // for the next run to take them back
};

const FlushCase FLUSH_CASES[] = {
    {"EveryFlushFails", true, {1, true, 0, 0, IO_FSYNC}, false, false, false},
    {"EveryFlushOfANewFileFails", false, {1, true, 0, 0, IO_FSYNC}, false, false, false},
    {"TheFlushAfterTheLastAppendFails", true, {3, false, 0, 0, IO_FSYNC}, false, true, true},
    {"TheFileFlushOfANewFileFails", false, {3, false, 0, 0, IO_FSYNC}, false, true, true},
    {"TheDirectoryFlushOfANewFileFails", false, {4, false, 0, 0, IO_FSYNC}, false, true, true},
    {"TheJournalsRemovalIsNotFlushed", true, {4, false, 0, 0, IO_FSYNC}, false, true, false},
    {"TheJournalsRemovalOfANewFileIsNotFlushed", false, {5, false, 0, 0, IO_FSYNC}, false, true, false},
    {"AFileThatWasThereNeedsFourFlushes", true, {5, false, 0, 0, IO_FSYNC}, true, true, false},
    {"ANewFileNeedsFiveFlushes", false, {6, false, 0, 0, IO_FSYNC}, true, true, false},
};

using Flushes = sandbox::TestWithParam<FlushCase>;

TEST_P(Flushes, DecideTheFinalLine)
{
    const FlushCase &c = GetParam();
    const std::string before = "[general]\n";
    std::vector<sandbox::Entry> seeds = {template_file(), sandbox::directory(extbatch_test::JOURNAL_DIRECTORY, 0700)};
    if (c.users_file_was_there)
        seeds.push_back(users_file(before));
    sandbox::Result r = run_in_process({"8001", "3", "r", "p"}, c.plan, seeds);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.exit_status, c.success ? 0 : 255);
    EXPECT_EQ(run_log(r), c.success ? SUCCESS : FAILURE);
    std::string expected = c.users_file_was_there ? before : "";
    std::string out;
    for (const char *number : {"8001", "8002", "8003"}) {
        expected += c.appended ? generated_section(number, "r", "p") : "";
        out += c.appended ? "" : CANNOT_OPEN_JOURNAL;
    }
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(users(r), expected);
    EXPECT_EQ(r.files.count(extbatch_test::JOURNAL), c.journal_left ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Flushes, testing::ValuesIn(FLUSH_CASES),
                         CaseName());

// An upload that another writer makes longer between the count and the
// import: the import reads only the lines counted, so the PBX cannot be
// taken past what the capacity test allowed. The writer appends at the
// rewind after the count, through the seam, before the import (and in the
// second case the conversion) reads the file.
struct GrowingUpload : NamedCase {
    std::string line_end;
};

const GrowingUpload GROWING_UPLOADS[] = {{"Unconverted", "\n"}, {"Converted", "\r\n"}};

std::string growth;  // what the other writer appends, once
bool grown;

void append_at_the_rewind(IoCall kind, int fd)
{
    char link[64], target[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = kind == IO_LSEEK && !grown ? readlink(link, target, sizeof target - 1) : -1;
    if (n < 0 || std::string(target, (size_t)n) != UPLOAD)
        return;
    grown = true;
    int writer = open(UPLOAD, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (writer < 0 || write(writer, growth.data(), growth.size()) != (ssize_t)growth.size())
        dprintf(STDERR_FILENO, "the upload could not be grown\n");
    close(writer);
}

using UploadGrowingDuringTheRun = sandbox::TestWithParam<GrowingUpload>;

TEST_P(UploadGrowingDuringTheRun, ImportsOnlyTheLinesCounted)
{
    const GrowingUpload &c = GetParam();
    const std::string before = numbered_sections(495);
    sandbox::Options options;
    options.seeds = {template_file(), users_file(before), import_file("up.csv", numbered_lines(801, 6, true, c.line_end))};
    std::string more = numbered_lines(2000, 100, true, c.line_end);
    sandbox::Result r = sandbox::run_function(
        [more] {
            growth = more;
            io_before_call = append_at_the_rewind;
            char program[] = "extbatch", name[] = "up.csv";
            char *argv[] = {program, name, nullptr};
            int status = run_extbatch(2, argv);
            io_before_call = nullptr;
            if (!grown)
                dprintf(STDERR_FILENO, "the upload was never grown\n");
            return status;
        },
        options);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_status, 0) << run_log(r);
    EXPECT_EQ(run_log(r), SUCCESS);
    std::vector<std::string> sections;
    ASSERT_TRUE(appended_sections(users(r), before, sections));
    std::vector<std::string> names;
    for (const std::string &section : sections)
        names.push_back(section_name(section));
    EXPECT_EQ(names, (std::vector<std::string>{"801", "802", "803", "804", "805", "806"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, UploadGrowingDuringTheRun, testing::ValuesIn(GROWING_UPLOADS),
                         CaseName());

// A failed write whose cut-back fails too may leave part of a section: a
// later section that lands does not make the run a success.
TEST(TornSection, ThatCannotBeCutBackFailsTheRun)
{
    SANDBOX_REQUIRED();
    sandbox::Options options;
    options.seeds = {users_file("[general]\n")};
    sandbox::Result r = sandbox::run_function(
        [] {
            static Writer out;
            static UsersFile users;
            writer_open(out, STDOUT_FILENO);
            const char section[] = "\n\n[8001]\nx = 1\n";
            bool first = append_extension_section(users, section, sizeof section - 1, out);
            io_faults = FaultPlan{1, true, 0, 0, IO_WRITE | IO_FTRUNCATE};
            bool torn = append_extension_section(users, section, sizeof section - 1, out);
            io_faults = FaultPlan{};
            bool later = append_extension_section(users, section, sizeof section - 1, out);
            bool synced = sync_users_file(users);
            writer_flush(out);
            return first && !torn && later && !synced ? 0 : 1;
        },
        options);
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.out, CANNOT_WRITE_USERS);
}

}  // namespace
