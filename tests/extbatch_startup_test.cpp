// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The driver end to end: start-up order, usage, run log, inventory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "extbatch_sandbox.h"
#include "named_cases.h"

namespace {

using namespace extbatch_test;

using Startup = sandbox::Test;

// run puts argv[0] in front, so these are argument counts of 0, 5 and 6. The expectations fix the
// start-up order: by the time the banner is printed the old run log has been emptied and the
// inventory written from the users file, while the users file keeps its bytes.
TEST_F(Startup, WrongArgumentCountsPrintTheBanner)
{
    for (std::vector<std::string> args : {std::vector<std::string>{},
                                          std::vector<std::string>{"1", "2", "3", "4", "5"},
                                          std::vector<std::string>{"1", "2", "3", "4", "5", "6"}}) {
        SCOPED_TRACE(args.size());
        auto result = run_with_template(args, {users_file("[1000]\n"), sandbox::file(RUN_LOG, "old\n")});
        EXPECT_EQ(result.exit_status, 255);
        EXPECT_EQ(result.out, usage("extbatch"));
        EXPECT_EQ(run_log(result), "");
        EXPECT_EQ(file_of(result, INVENTORY), "1000\n");
        EXPECT_EQ(users(result), "[1000]\n");
    }
}

TEST_F(Startup, BannerNamesTheProgramAsInvoked)
{
    // Calls sandbox::run directly because the run helper sets argv to {"extbatch"} and would
    // overwrite the path given here. The template must then be seeded by hand, or the run would
    // stop before the banner.
    sandbox::Options options;
    options.seeds = {template_file()};
    options.argv = {"/usr/local/sbin/extbatch"};
    auto result = sandbox::run(EXTBATCH_BINARY, options);
    EXPECT_EQ(result.out, usage("/usr/local/sbin/extbatch"));
}

// An empty run log, where file_of would give "<absent>" for a missing one, shows that the
// directory and the file are made before the usage check ends the run.
TEST_F(Startup, MakesTheLogDirectoryWithItsParents)
{
    auto result = run_with_template({});
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(run_log(result), "");
    EXPECT_TRUE(S_ISDIR(result.modes.at("/www/log")));
}

// The seeds go to run and not to run_with_template, so a case that needs the template lists
// template_file() itself; leaving it out is what makes the NoTemplate cases.
struct EndCase : NamedCase {
    std::vector<sandbox::Entry> seeds;
    std::vector<std::string> args;
    std::string log;
};

using StartupStops = sandbox::TestWithParam<EndCase>;

// Each stop before the mode leaves only its message and no banner.
TEST_P(StartupStops, WithOnlyTheirMessage)
{
    auto result = run(GetParam().args, GetParam().seeds);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(run_log(result), GetParam().log);
}

// Both stops are tried without arguments and with a range, which shows that they come before the
// arguments choose a mode. A PBX is full from 500 numbered sections on; 600 shows that the check
// is not for exactly 500.
INSTANTIATE_TEST_SUITE_P(
    Runs, StartupStops,
    testing::Values(
        EndCase{"NoTemplateUsage", {users_file("[1000]\n")}, {},
                TEMPLATE_NOT_OPEN},
        EndCase{"NoTemplateRange", {}, {"8001", "3", "default"},
                TEMPLATE_NOT_OPEN},
        EndCase{"FullPbxUsage", {template_file(), users_file(numbered_sections(500))}, {},
                PBX_FULL},
        EndCase{"FullPbxRange", {template_file(), users_file(numbered_sections(600))},
                {"8001", "3", "default"},
                PBX_FULL}),
    CaseName());

// The template is checked before the inventory is written. file_of gives "" for an empty file, so
// "<absent>" means that neither file was even created.
TEST_F(Startup, NoTemplateLeavesUsersFileAlone)
{
    auto result = run({"8001", "3", "default"});
    EXPECT_EQ(users(result), "<absent>");
    EXPECT_EQ(file_of(result, INVENTORY), "<absent>");
}

// One section below the limit that StartupStops pins at 500: reaching the banner with an empty log
// means the capacity check let the run through.
TEST_F(Startup, FourHundredNinetyNineSectionsStillRun)
{
    auto result = run_with_template({}, {users_file(numbered_sections(499))});
    EXPECT_EQ(result.out, usage("extbatch"));
    EXPECT_EQ(run_log(result), "");
}

// A line is listed when it begins with "[" and a digit directly after it, so "[ 1001]", the
// indented "[1002]" and "[general]" are left out while "[9abc]" counts. The first "]" is removed
// and the rest of the line kept, so "[1004](!)\r" gives "1004(!)\r". The last line gains the
// newline it lacked.
TEST_F(Startup, InventoryFileListsNumberedSections)
{
    auto result = run_with_template(
        {}, {users_file("[general]\n[1000]\na=1\n[ 1001]\n  [1002]\n;[1003]\n[1004](!)\r\n"
                        "[1005] ; office\n[9abc]\n[1006]")});
    EXPECT_EQ(file_of(result, INVENTORY), "1000\n1004(!)\r\n1005 ; office\n9abc\n1006\n");
}

TEST_F(Startup, NothingOutsideTheFixedPathsIsTouched)
{
    auto result = run_with_template({"8001", "2", "default", "pw"}, {users_file("[1000]\n")});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.touched, std::vector<std::string>{});
    for (const auto &[path, bytes] : result.files)
        EXPECT_TRUE(path == RUN_LOG || path == USERS || path == TEMPLATE || path == INVENTORY) << path;
}

// A run's outcome is the same whatever its standard output is: a pipe
// that its reader closes (as `| head -c 1` does) neither kills the run nor
// changes the users file or the run log.
struct OutputCase : NamedCase {
    Descriptors descriptors;
};

// In the first case a byte gets through before the reader goes; in the second the read end is
// closed before the fork, so the very first write already fails.
const OutputCase OUTPUT_CASES[] = {
    {"PipeClosedAfterAByte", Descriptors::PIPE_CLOSED_AFTER_A_BYTE},
    {"PipeWithoutAReader", Descriptors::PIPE_CLOSED_AT_ONCE},
};

// 300 extensions between 150 comment lines: notes on standard output for
// several of its buffers.
std::string noisy_upload()
{
    std::string upload;
    // The numbers 1000 to 1299 are distinct, so each upload line adds a section of its own.
    for (int i = 0; i < 300; i++)
        upload += (i % 2 == 0 ? "# note " + std::to_string(i) + "\n" : "") + upload_line(std::to_string(1000 + i));
    return upload;
}

sandbox::Result run_noisy_upload(Descriptors descriptors, std::vector<sandbox::Entry> extra = {})
{
    sandbox::Options options;
    options.binaries = {EXTBATCH_BINARY};
    options.seeds = {template_file(), users_file("[general]\n"), import_file("up.csv", noisy_upload())};
    options.seeds.insert(options.seeds.end(), extra.begin(), extra.end());
    // The lambda runs inside the sandbox and its return value becomes the exit status, which is
    // how the 128 plus signal of run_with_descriptors reaches the tests.
    return sandbox::run_function(
        [descriptors] {
            return run_with_descriptors("/usr/local/sbin/extbatch", {"extbatch", "up.csv"}, descriptors);
        },
        options);
}

using OutputClosed = sandbox::TestWithParam<OutputCase>;

TEST_P(OutputClosed, EndsAsWithOutputToDevNull)
{
    // The reference run is asserted, not expected: comparing against a run that had itself failed
    // would prove nothing. Its 301 sections are [general] and the 300 uploaded ones.
    sandbox::Result reference = run_noisy_upload(Descriptors::DEV_NULL);
    ASSERT_EQ(reference.error, "");
    ASSERT_EQ(reference.exit_status, 0);
    ASSERT_EQ(run_log(reference), SUCCESS);
    ASSERT_EQ(section_names(users(reference)).size(), 301u);

    sandbox::Result r = run_noisy_upload(GetParam().descriptors);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.err, "");
    // run_with_descriptors restores SIGPIPE's default action, so a program that did not deal with
    // the signal would show here as 141, that is 128 + 13.
    EXPECT_EQ(r.exit_status, 0) << "128 + signal when killed";
    EXPECT_EQ(run_log(r), run_log(reference));
    EXPECT_EQ(section_names(users(r)).size(), 301u);
    // Compared inside EXPECT_TRUE so that a mismatch prints the short text and not two users files
    // of 301 sections.
    EXPECT_TRUE(users(r) == users(reference)) << "the users files differ";
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputClosed, testing::ValuesIn(OUTPUT_CASES),
                         CaseName());

// Descriptors 0 to 2 that the caller left closed are taken by /dev/null, so
// no file opened later becomes standard output: the notes (more than one
// buffer of them) go nowhere and the run log holds only its own line.
const OutputCase CLOSED_DESCRIPTOR_CASES[] = {
    {"StandardOutputClosed", Descriptors::STDOUT_CLOSED},
    {"AllThreeClosed", Descriptors::ALL_CLOSED},
};

using StandardDescriptorsClosed = sandbox::TestWithParam<OutputCase>;

sandbox::Result run_with_comments(Descriptors descriptors)
{
    std::string comments;
    for (int i = 0; i < 200; i++)
        comments += "# comment line " + std::to_string(i) + "\n";
    sandbox::Options options;
    options.binaries = {EXTBATCH_BINARY};
    options.seeds = {template_file(), users_file("[general]\n"),
                     import_file("up.csv", comments + upload_line("801"))};
    return sandbox::run_function(
        [descriptors] {
            return run_with_descriptors("/usr/local/sbin/extbatch", {"extbatch", "up.csv"}, descriptors);
        },
        options);
}

TEST_P(StandardDescriptorsClosed, NotesNeverReachTheRunLog)
{
    sandbox::Result reference = run_with_comments(Descriptors::DEV_NULL);
    ASSERT_EQ(reference.error, "");
    ASSERT_EQ(section_names(users(reference)), (std::vector<std::string>{"general", "801"}));
    sandbox::Result r = run_with_comments(GetParam().descriptors);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(run_log(r), SUCCESS);
    // Compares the captured files as a whole, so notes that ended up in the users file or the
    // inventory would show as well as notes in the log.
    EXPECT_EQ(r.files, reference.files);
}

INSTANTIATE_TEST_SUITE_P(Cases, StandardDescriptorsClosed, testing::ValuesIn(CLOSED_DESCRIPTOR_CASES),
                         CaseName());

}  // namespace
