// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Measures what each program costs, against a minimal C program doing the
// same job where there is one, and prints a table of figures, targets and
// whether each is met. Every run happens in a throwaway root. The figures are
// counts (callgrind's instructions, strace's system calls, resident pages,
// stripped bytes), so a run on one machine repeats; nothing is timed.
//
//     bench --valgrind PATH --strace PATH --output DIR [--only TEXT]
//           [--qemu PATH --armhf-extbatch PATH --armhf-lean PATH] [--static-extbatch PATH]
//
// With --only, only the figures whose names hold TEXT are measured; one
// that takes too long for every run (a 10 MB line of "\;" under callgrind)
// only when TEXT holds "one 10 MB line". With
// --qemu and the armhf builds, static armhf builds are also counted under
// qemu-user; with --static-extbatch, a native static build's usage run is
// set against the BusyBox pipeline.
// DIR receives the callgrind profiles (for callgrind_annotate) and the
// stripped binaries.
#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "extbatch_contract.h"
#include "sandbox.h"

// POSIX leaves the declaration of environ to the program. stripped_size hands it to posix_spawnp,
// so strip runs with the benchmark's own environment.
extern char **environ;

namespace {

// The trailing slash matters, because a program's name is appended directly. seed_of places a
// program under this path and run_under starts it from there, so both must keep using the same
// constant.
const std::string ROOT_BIN = "/usr/local/sbin/";
using extbatch_test::INVENTORY;
using extbatch_test::RUN_LOG;
using extbatch_test::SUCCESS;
using extbatch_test::TEMPLATE;
using extbatch_test::USERS;
// These paths lie inside the throwaway root, not on the host; a run's tool writes there and the
// figure reads the text back through file_of. measure_pipeline also uses the callgrind path as a
// prefix, adding "." and a process number.
const char CALLGRIND_OUT[] = "/tmp/callgrind.out";
const char STRACE_OUT[] = "/tmp/strace.out";
const char PEAK_OUT[] = "/tmp/peak.out";

const long long IMPORT_LINES = 501;  // the most an empty PBX accepts
const long long RANGE_COUNT = 500;
// The numbers of the test data must not meet: 501 imported lines take 7000 to 7500, a range of 500
// takes 8000 to 8499, and users_file numbers its sections from 1000 on. An overlap would give
// duplicates, and fewer sections would be appended than the checks expect.
const long long FIRST_IMPORTED = 7000;
const char RANGE_START[] = "8000";

// users_section repeats each of these settings by hand so that its sections look like those a
// range makes. A setting changed here must be changed there as well.
const char TEMPLATE_LINES[] =
    "; Default settings for extensions made from a numbered range.\n"
    "[general]\ntransfer=yes\ntype=friend\nhasdirectory=yes\ncall-limit=2\nhost=dynamic\n"
    "hasvoicemail=yes\nvmsecret=\ndelete=no\nhassip=yes\nhasiax=no\nhasmanager=no\nnat=yes\n"
    "dtmfmode=rfc2833\nhasagent=no\ncallwaiting=yes\nvideosupport=no\ntransport=udp\n"
    "encryption=no\nsrtpcapable=no\ndisallow=all\nallow=ulaw,alaw\n";
const char SMALL_USERS[] =
    "[general]\nuserbase=6000\nhasvoicemail=yes\n\n\n"
    "[6001]\ncid_number = 6001\nfullname = Reception\ncontext = DLPN_default\n\n\n"
    "[6002]\ncid_number = 6002\nfullname = Kitchen\ncontext = DLPN_default\n";

struct Settings {
    std::string valgrind, strace, output;
    std::string only;  // measure only the figures whose names hold this
    // Static armhf builds of extbatch and of the lean reference, and the
    // qemu-user that runs them; the emulated figures need all three.
    std::string qemu, armhf_extbatch, armhf_lean;
    std::string static_extbatch;  // a native static build, against BusyBox
};
// Filled by parse_arguments before the first measurement and then read by the measuring functions,
// which take no paths to the tools as parameters.
Settings settings;

// Ends the whole benchmark with status 1. The table is printed after the last measurement, so a
// run that stops here prints no table; the values found so far are left as progress lines on
// standard error.
[[noreturn]] void die(const std::string &message)
{
    std::cerr << "bench: " << message << "\n";
    exit(1);
}

std::string read_host_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // The state of `in` is tested after the copy, so a file that could not be opened is caught
    // here. An empty file sets the fail bit of `bytes`, not of `in`, and is returned as an empty
    // string.
    if (!in)
        die("cannot read " + path);
    return bytes.str();
}

void write_host_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        die("cannot write " + path);
}

// A program as a run sees it: copied into the root under `name`, so that a
// reference program runs under the same path and argv[0] as the real one.
struct Program {
    std::string name;
    std::string host_path;
};

// Reads the binary from the host anew for each run and gives it mode 0755, without which the tool
// could not execute it in the root.
sandbox::Entry seed_of(const Program &program)
{
    return sandbox::file(ROOT_BIN + program.name, read_host_file(program.host_path), 0755);
}

// What a run is given and what it must have done; a run that did anything
// else makes its figure meaningless, so the benchmark stops.
struct Scenario {
    std::string label;
    std::vector<std::string> args;  // after the program's name
    sandbox::Options options;
    // check_run calls this without testing it, so each scenario needs one; calling an empty
    // std::function throws std::bad_function_call. It is kept with the scenario and runs after the
    // function that made it has returned, so the lambdas capture by value.
    std::function<std::string(const sandbox::Result &)> wrong;  // empty when as expected
};

// Gives "<absent>" for a file the run did not leave, which keeps a missing file apart from an
// empty one. Comparisons of two runs rely on this: a file missing on one side and empty on the
// other counts as a difference.
std::string file_of(const sandbox::Result &result, const std::string &path)
{
    auto it = result.files.find(path);
    return it == result.files.end() ? "<absent>" : it->second;
}

// Counts matches that do not overlap, since the search goes on behind each match: "\n\n[" is found
// twice in "\n\n[a]\n\n[b]". `part` must not be empty, or `at` would stop advancing and the loop
// would not end.
size_t count_of(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size())
        count++;
    return count;
}

// The sizes are compared first because the subtraction is unsigned: with a text shorter than `end`
// it would wrap to a huge position and compare would throw.
bool ends_with(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The order of the tests matters. The scenario's own test reads the exit status, which means
// something only once the run was set up without an error and the process ended by itself instead
// of by a signal.
void check_run(const Scenario &scenario, const sandbox::Result &result, const std::string &how)
{
    if (!result.error.empty())
        die(scenario.label + " under " + how + ": " + result.error);
    if (!result.exited)
        die(scenario.label + " under " + how + ": killed by signal " + std::to_string(result.signal));
    std::string wrong = scenario.wrong(result);
    if (!wrong.empty())
        die(scenario.label + " under " + how + ": " + wrong + "\nstandard error:\n" + result.err);
}

// Runs `tool` with `argv` in a root set up as the scenario says.
sandbox::Result run_tool(const std::string &tool, const std::vector<std::string> &argv, sandbox::Options options,
                         const Scenario &scenario, const std::string &how)
{
    // `options` is a copy, so the arguments and the time limit set here do not reach the caller's
    // scenario. `tool` is the path of the tool on the host, while argv[0] is just the name it is
    // started under.
    options.argv = argv;
    // Callgrind and strace slow a program many times over, so each traced run, small or large,
    // gets the same 15 minutes.
    options.timeout = std::chrono::seconds(900);
    sandbox::Result result = sandbox::run(tool, options);
    check_run(scenario, result, how);
    return result;
}

sandbox::Result run_under(const std::string &tool, std::vector<std::string> argv,
                          const Program &program, const Scenario &scenario, const std::string &how)
{
    // The scenario's options are copied before the program is added to the seeds. That way one
    // scenario can be run for extbatch and then for a reference without the first binary staying
    // in it.
    sandbox::Options options = scenario.options;
    options.seeds.push_back(seed_of(program));
    // The program and its arguments follow the tool's own options. For an import under strace the
    // line becomes: strace -f -c -o /tmp/strace.out /usr/local/sbin/extbatch upload.csv.
    argv.push_back(ROOT_BIN + program.name);
    argv.insert(argv.end(), scenario.args.begin(), scenario.args.end());
    return run_tool(tool, argv, options, scenario, how);
}

// Each character that is not a letter or digit becomes one '-', so "import of 501 lines, CR LF"
// gives "import-of-501-lines--CR-LF". Labels that differ in punctuation alone would share a file
// name and overwrite each other's profile.
std::string file_name_of(const std::string &label)
{
    std::string name;
    for (char c : label)
        name += isalnum((unsigned char)c) ? c : '-';
    return name;
}

// The instruction total of a callgrind profile.
long long profile_total(const std::string &profile, const std::string &label)
{
    // The newline in front of each key makes it match at the start of a line and not inside a
    // command or a function name. "totals" is tried first, "summary" when there is none. stoll
    // skips blanks and stops at the first character that is no digit, so the first number on the
    // line is taken.
    for (const char *key : {"\ntotals: ", "\nsummary: "}) {
        size_t at = profile.find(key);
        if (at != std::string::npos)
            return std::stoll(profile.substr(at + strlen(key)));
    }
    die(label + ": no instruction total in the callgrind profile");
}

struct Measured {
    long long instructions;
    sandbox::Result result;
};

// Runs already measured, so that a run that serves several figures is made
// once: by program and scenario label.
std::map<std::string, Measured> instruction_runs;
// Keyed like instruction_runs but kept apart, because the same program and scenario are run once
// under callgrind for instructions and once under strace for calls.
std::map<std::string, std::map<std::string, long long>> call_runs;

// Whole-process user-space instructions (callgrind's Ir), the dynamic
// loader and the C library's start-up included.
const Measured &measure_instructions(const Program &program, const Scenario &scenario)
{
    // The key holds the label and not the users file or arguments, so a label must name everything
    // that sets a scenario apart; two scenarios with one label would share the first one's result.
    // In return "usage run, 499 sections", asked for by several figures with the same bytes, is
    // run once.
    std::string key = program.host_path + "\n" + scenario.label;
    auto known = instruction_runs.find(key);
    if (known != instruction_runs.end())
        return known->second;
    sandbox::Result result =
        run_under(settings.valgrind,
                  {"valgrind", "--tool=callgrind", "--vgdb=no",
                   std::string("--callgrind-out-file=") + CALLGRIND_OUT},
                  program, scenario, "callgrind");
    // A profile that was not written reads as "<absent>", in which profile_total finds no total
    // and stops. The text is saved to the output directory before it is parsed, so it can be
    // looked at after such a stop.
    std::string profile = file_of(result, CALLGRIND_OUT);
    // For a path without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole
    // path is taken as the name.
    std::string binary = program.host_path.substr(program.host_path.find_last_of('/') + 1);
    write_host_file(settings.output + "/" + file_name_of(scenario.label + " " + binary) + ".callgrind", profile);
    long long total = profile_total(profile, scenario.label);
    // Callers hold the returned reference while they measure the next program. That works because
    // a std::map does not move its elements when others are inserted; in a vector the earlier
    // references would dangle.
    return instruction_runs[key] = {total, result};
}

long long instructions(const Program &program, const Scenario &scenario)
{
    return measure_instructions(program, scenario).instructions;
}

// System calls by name, and "total", from strace -f -c.
const std::map<std::string, long long> &system_calls(const Program &program, const Scenario &scenario)
{
    std::string key = program.host_path + "\n" + scenario.label;
    auto known = call_runs.find(key);
    if (known != call_runs.end())
        return known->second;
    sandbox::Result result = run_under(settings.strace, {"strace", "-f", "-c", "-o", STRACE_OUT},
                                       program, scenario, "strace");
    std::map<std::string, long long> calls;
    // If strace left no report, this reads the text "<absent>", no row is accepted, and the test
    // for "total" below stops the benchmark.
    std::istringstream table(file_of(result, STRACE_OUT));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::vector<std::string> word;
        for (std::string w; words >> w;)
            word.push_back(w);
        // % time, seconds, usecs/call, calls, [errors,] name
        if (word.size() < 5 || !isdigit((unsigned char)word[0][0]))
            continue;
        // The errors column is blank for calls that did not fail, so the name is taken from the
        // end and the count from its fixed fourth place. The row "25.00 0.000010 5 2 1 openat"
        // gives openat = 2, and so does the row without the 1. The heading and the dashed lines do
        // not begin with a digit and were passed over.
        calls[word.back()] = std::stoll(word[3]);
    }
    if (calls.count("total") == 0)
        die(scenario.label + ": no totals in the strace summary");
    return call_runs[key] = calls;
}

// strace -c lists just the calls that were made, so a missing name means zero. The entry "total"
// is different: system_calls guarantees it, and callers may read it with at().
long long calls_of(const std::map<std::string, long long> &calls, const std::string &name)
{
    auto it = calls.find(name);
    return it == calls.end() ? 0 : it->second;
}

// ---------------------------------------------------------------------------
// Inputs.

std::string import_line(long long number)
{
    // The number stands in the line four times, so each further digit adds four bytes. With four
    // digits a line has 154 bytes, which makes 77,154 bytes for 501 lines and 77,000 for 500.
    std::string n = std::to_string(number);
    return n + ",yes," + n + ",friend,,yes,2,dynamic,default,Desk " + n + ",Xq7-pw31,yes,1234,desk" + n +
           "@example.org,no,yes,no,,no,,rfc2833,no,yes,,udp,no,,all,ulaw;alaw,,,1;2,1\n";
}

std::string import_file(long long lines)
{
    std::string bytes;
    for (long long i = 0; i < lines; i++)
        bytes += import_line(FIRST_IMPORTED + i);
    return bytes;
}

// An empty `users` still creates the users file, with nothing in it. A run thus starts with both
// the template and a users file in place.
sandbox::Options extbatch_options(const std::string &users)
{
    sandbox::Options options;
    options.seeds = {sandbox::file(TEMPLATE, TEMPLATE_LINES), sandbox::file(USERS, users)};
    return options;
}

// A run without arguments on a users file the run may refuse (the run log
// then says why): either way the usage run's cost of reading it.
Scenario any_usage_run(const std::string &label, const std::string &users)
{
    return {label, {}, extbatch_options(users), [](const sandbox::Result &result) -> std::string {
                // A usage run and a refused one both end with status 255, so the status cannot
                // tell them apart; the banner and the run log must do that.
                if (result.exit_status != 255)
                    return "exit status " + std::to_string(result.exit_status) + ", not 255";
                bool banner = result.out.find("Usage 1:") != std::string::npos;
                // Exactly one of two outcomes is accepted: a banner with an empty run log, or no
                // banner and a log that says something. The comparison is true, and the run
                // rejected, when both or neither are seen.
                if (banner != (file_of(result, RUN_LOG) == ""))
                    return "a usage banner and a run log message, or neither";
                return "";
            }};
}

// A run without arguments.
Scenario usage_run(const std::string &label, const std::string &users)
{
    return {label, {}, extbatch_options(users), [](const sandbox::Result &result) -> std::string {
                if (result.exit_status != 255)
                    return "exit status " + std::to_string(result.exit_status) + ", not 255";
                if (result.out.find("Usage 1:") == std::string::npos)
                    return "no usage banner";
                // Stricter than any_usage_run: the log has to exist and be empty. A log that was
                // never created reads as "<absent>" and is turned down here too.
                if (file_of(result, RUN_LOG) != "")
                    return "the run log is not empty";
                return "";
            }};
}

// Checks a run that appended `sections` to the users file `before`.
std::string appended(const sandbox::Result &result, long long sections, const std::string &before = "")
{
    if (result.exit_status != 0)
        return "exit status " + std::to_string(result.exit_status) + ", not 0; run log:\n" +
               file_of(result, RUN_LOG).substr(0, 400);
    if (!ends_with(file_of(result, RUN_LOG), SUCCESS))
        return "the run log does not end in the success line";
    // Sections are counted by the two line ends and the '[' that precede each header. `before` has
    // to be taken off because its own sections match as well: 499 before and 999 after give 500.
    // Had sections been lost, the unsigned difference would wrap to a huge number and still not
    // equal `sections`.
    size_t found = count_of(file_of(result, USERS), "\n\n[") - count_of(before, "\n\n[");
    if (found != (size_t)sections)
        return std::to_string(found) + " sections appended, not " + std::to_string(sections) + "; run log:\n" +
               file_of(result, RUN_LOG).substr(0, 400);
    return "";
}

// How an upload is saved: as it is, with CR LF line ends, as UTF-16
// (little-endian, with its byte-order mark), or with every cell in double
// quotes.
enum class Saved { AS_IS, CR_LF, UTF_16, QUOTED };

std::string saved_as(const std::string &upload, Saved saved)
{
    // Follows "a,b\n" when quoted: the opening quote is set here, the comma and the line end each
    // get a quote on both sides, and the last quote is dropped, which gives "a","b" and a line
    // end. Cells are not searched for quotes of their own, so the upload must hold none.
    std::string bytes = saved == Saved::UTF_16 ? "\xFF\xFE" : saved == Saved::QUOTED ? "\"" : "";
    for (char c : upload) {
        if (saved == Saved::CR_LF && c == '\n')
            bytes += '\r';
        if (saved == Saved::QUOTED && (c == ',' || c == '\n'))
            bytes += '"';
        bytes += c;
        if (saved == Saved::QUOTED && (c == ',' || c == '\n'))
            bytes += '"';
        // A zero byte after each character is UTF-16 for ASCII text alone, so the upload must not
        // hold anything else. The size becomes 2 + 2 × the number of bytes.
        if (saved == Saved::UTF_16)
            bytes += '\0';
    }
    if (saved == Saved::QUOTED)
        bytes.pop_back();  // the quote that would open a line after the last
    return bytes;
}

// An upload of `lines` extension lines. With `pad_to`, one line too long to
// import (a single run-log message) brings it to that many bytes, so that it
// costs the same reads as a larger upload and differs from it only in the
// sections it appends.
Scenario import_run(long long lines, size_t pad_to = 0, Saved saved = Saved::AS_IS)
{
    std::string upload = import_file(lines);
    std::string label = "import of " + std::to_string(lines) + " lines";
    // The filler needs room for at least one 'x' and its line end, hence the 2; with pad_to left
    // at 0 it is never added. For 250 lines (38,500 bytes) and pad_to 77,000 it is 38,499 times
    // 'x' and a line end, 77,000 bytes in all.
    if (upload.size() + 2 <= pad_to) {
        upload += std::string(pad_to - upload.size() - 1, 'x') + "\n";
        label += ", padded to " + std::to_string(pad_to) + " bytes";
    }
    // The padding is added before the upload is converted, so pad_to counts the bytes of the plain
    // text. The form is added to the label because the label decides which cached result is used.
    if (saved != Saved::AS_IS) {
        upload = saved_as(upload, saved);
        label += saved == Saved::CR_LF ? ", CR LF" : saved == Saved::UTF_16 ? ", UTF-16" : ", every cell quoted";
    }
    Scenario scenario = {label, {"upload.csv"}, extbatch_options(""),
                         [lines](const sandbox::Result &result) { return appended(result, lines); }};
    // The program is given the bare name upload.csv while the file is seeded as /tmp/upload.csv,
    // so the argument and this path have to change together.
    scenario.options.seeds.push_back(sandbox::file("/tmp/upload.csv", upload));
    return scenario;
}

// An import line of IMPORT_LINE_BYTES bytes (for a four-digit number) that
// sets deny and permit, so that every one of the 33 settings is written.
const size_t IMPORT_LINE_BYTES = 210;

std::string import_line_with_acl(long long number)
{
    std::string n = std::to_string(number);
    return n + ",yes," + n + ",friend,,yes,2,dynamic,default,Desk " + n + " at the front door,Xq7-pw31,yes,1234,desk" +
           n + "@example.org,no,yes,no,,no,,rfc2833,no,yes,,udp,no,,all,ulaw;alaw,0.0.0.0/0.0.0.0,"
           "192.168.0.0/255.255.0.0,1;2,1\n";
}

Scenario import_run_with_acl(long long lines)
{
    std::string upload;
    for (long long i = 0; i < lines; i++)
        upload += import_line_with_acl(FIRST_IMPORTED + i);
    // A guard for the figure's name, which promises 210 bytes a line. The numbers 7000 to 7500 all
    // have four digits; from 10000 on, after 3,000 lines, a line would grow to 214 bytes and the
    // benchmark would stop here.
    if (upload.size() != (size_t)lines * IMPORT_LINE_BYTES)
        die("the import lines with deny and permit are not " + std::to_string(IMPORT_LINE_BYTES) + " bytes");
    Scenario scenario = {"import of " + std::to_string(lines) + " lines of " + std::to_string(IMPORT_LINE_BYTES) +
                             " bytes, deny and permit set",
                         {"upload.csv"}, extbatch_options(""),
                         [lines](const sandbox::Result &result) { return appended(result, lines); }};
    scenario.options.seeds.push_back(sandbox::file("/tmp/upload.csv", upload));
    return scenario;
}

// A range on an empty users file, or on `users` described by `beside`.
Scenario range_run(long long count, bool given_password, const std::string &users = "",
                   const std::string &beside = "")
{
    // `users` itself does not show in the label, so a caller that passes a users file must also
    // describe it in `beside`. Otherwise the label equals that of a range on an empty file, and
    // the cached result of that run would be returned.
    Scenario scenario = {std::string("range of ") + std::to_string(count) +
                             (given_password ? ", given password" : ", random passwords") +
                             (beside.empty() ? "" : " beside " + beside),
                         {RANGE_START, std::to_string(count), "default"}, extbatch_options(users),
                         [count, users](const sandbox::Result &result) { return appended(result, count, users); }};
    // Without the fourth argument the passwords are random and two runs do not leave the same
    // bytes. The comparisons with a reference therefore use the given password.
    if (given_password)
        scenario.args.push_back("Pw-4711");
    return scenario;
}

// A section as a range makes it with TEMPLATE_LINES.
std::string users_section(const std::string &name)
{
    // The text begins with the two line ends and the '[' that `appended` counts. commented_section
    // in turn searches it for "]\n" and for the callgroup line with its two blanks, so those must
    // stay as they are.
    return "\n\n[" + name + "]\ncid_number = " + name + "\ntransfer=yes\nmailbox = " + name +
           "\ntype=friend\nqualify = yes\nhasdirectory=yes\ncall-limit=2\nhost=dynamic\n"
           "callgroup  = 1\npickupgroup  = 1\ncontext = DLPN_default\nfullname = " + name +
           "\nsecret = Xq7-pw31\nhasvoicemail=yes\nvmsecret=\nemail = \ndelete=no\nhassip=yes\nhasiax=no\n"
           "dahdichan = \nhasmanager=no\nnat=yes\ndtmfmode=rfc2833\nhasagent=no\ncallwaiting=yes\n"
           "videosupport=no\ntransport=udp\nencryption=no\nsrtpcapable=no\ndisallow=all\nallow=ulaw,alaw\n";
}

// A users file with `count` numbered sections from 1000 on (none in the
// ranges above), padded with sections whose names begin with a letter
// until it holds at least `size` bytes; each section made by `section`.
std::string users_file(int count, size_t size = 0,
                       std::string (*section)(const std::string &) = users_section)
{
    std::string users = "[general]\nuserbase=1000\nhasvoicemail=yes\n";
    // The last section may run past `size`, so some room is added to avoid copying a file of many
    // megabytes once more at the end.
    users.reserve(size + 2048);
    for (int i = 0; i < count; i++)
        users += section(std::to_string(1000 + i));
    // The inventory takes headers that begin with a digit, so the "office-" sections make the file
    // longer without adding to the inventory: it lists `count` numbers at each size. With `size` 0
    // the loop does not run.
    for (int i = 0; users.size() < size; i++)
        users += section("office-" + std::to_string(i));
    return users;
}

// A users file of `size` bytes whose every line is the header of a section
// with no name, "[]": each line begins with '[' and none names a number (a
// lone '[' would make the PBX refuse the file).
std::string bracket_lines_file(size_t size)
{
    std::string users;
    users.reserve(size);
    // Each line has three bytes, so the file may end up to two bytes past `size`: 10 MiB
    // (10,485,760) becomes 3,495,254 lines and 10,485,762 bytes.
    while (users.size() < size)
        users += "[]\n";
    return users;
}

// Users files with comments as people write them: the sections above with
// a comment line and a block comment after each header and a comment after
// a setting, `count` numbered ones and then others until `size` bytes.
std::string commented_section(const std::string &name)
{
    std::string section = users_section(name);
    // The 2 steps over "]\n", so the comments land at the start of the line after the header. The
    // call-limit=4 inserted there lies inside a block comment and must not count as a setting; the
    // section's real value is 2.
    size_t header_end = section.find("]\n") + 2;
    section.insert(header_end, "; the desk by the door, second floor\n;-- as the old system had it:\ncall-limit=4\n--;\n");
    size_t callgroup = section.find("callgroup  = 1\n");
    // 15 is the length of the text searched for, "callgroup  = 1\n" with two blanks and the line
    // end. If the line in users_section changes, this number and both strings have to follow.
    section.replace(callgroup, 15, "callgroup  = 1 ; sales\n");
    return section;
}

std::string commented_users_file(int count, size_t size)
{
    const std::string first = "; Extensions of the office.\n";
    // The leading comment is taken off `size` so that the whole file, not the part after it,
    // reaches the size asked for. The subtraction is unsigned, so `size` must be at least the
    // comment's 28 bytes.
    return first + users_file(count, size - first.size(), commented_section);
}

// 499 numbered sections, then comment lines and block comments over two
// lines until `size` bytes.
std::string comments_file(size_t size)
{
    // The numbered sections come first, so everything behind them adds comments and no further
    // section. The inventory stays at 499 numbers while the reader has to get through the rest.
    std::string users = users_file(499);
    users.reserve(size + 128);
    while (users.size() < size)
        users += "; moved from the old system, see the list at the desk\n;-- the second floor's phones\n"
                 "are set up by the office --;\n";
    return users;
}

// `unit` repeated until the file holds at least `size` bytes.
std::string repeated(const std::string &unit, size_t size)
{
    std::string bytes;
    bytes.reserve(size + unit.size());
    // `unit` must not be empty, or the loop would never reach `size`. The result can run past
    // `size` by up to one unit less a byte.
    while (bytes.size() < size)
        bytes += unit;
    return bytes;
}

// The adversarial users files, `size` bytes each (or the next whole unit).
std::string escaped_semicolon_line(size_t size)
{
    // One byte is left for the line end, but the units have two bytes: for 1 MiB the repeated part
    // comes to 1,048,576 bytes and the file to 1,048,577.
    return repeated("\\;", size - 1) + "\n";
}

std::string escaped_semicolon_lines(size_t size)
{
    std::string line;
    // 127 pairs of two bytes and the line end make the 255 bytes that the figure's name gives.
    for (int i = 0; i < 127; i++)
        line += "\\;";
    return repeated(line + "\n", size);
}

std::string nested_block_comments(size_t size)
{
    std::string opening, closing;
    // 128 openings of four bytes and 128 closings of four bytes, each group on its own line, make
    // a unit of 1,026 bytes. The depth climbs to 128 and is back at 0 at the end of a unit, so
    // units can follow one another without nesting deeper.
    for (int i = 0; i < 128; i++) {
        opening += ";-- ";
        closing += "--; ";
    }
    return repeated(opening + "\n" + closing + "\n", size);
}

std::string one_header_line(size_t size)
{
    // The 4 stands for "[1" in front and "]" and the line end behind, so the file has exactly
    // `size` bytes. `size` must be at least 4, as the subtraction is unsigned.
    return "[1" + std::string(size - 4, '0') + "]\n";
}

// The inventory command line of the users file, run by sh.
const char INVENTORY_PIPELINE[] =
    "mkdir -p /tmp;grep '^\\[[0-9]' /etc/asterisk/users_extension.conf|sed 's/\\[//;s/\\]//' > /tmp/users_number";

// Sums over all the processes the shell command line starts. `result` is the state the root was
// left in, from which the callers take the inventory file to compare with extbatch's.
struct Pipeline {
    long long instructions;
    int processes;
    sandbox::Result result;
    std::string commands;  // each process's command and instructions
};

// Debian's busybox, its applets as links in a directory of their own that
// is the whole search path, as on the board.
const char BUSYBOX[] = "/bin/busybox";
// The trailing slash lets an applet's name be appended directly. PATH gets the same text without
// it.
const char BUSYBOX_APPLETS[] = "/opt/busybox/bin/";

std::map<std::string, Pipeline> pipeline_runs;

// The pipeline under callgrind, each process it starts traced and counted:
// by GNU's utilities under /bin/sh, or by BusyBox's under its ash.
std::string grouped(long long n);

// Returns a copy, unlike measure_instructions. The scenario supplies just the files and the test;
// the command comes from INVENTORY_PIPELINE, so its `args` are not used, and its environment is
// replaced by one that holds PATH alone.
Pipeline measure_pipeline(const Scenario &scenario, bool busybox = false)
{
    std::string key = scenario.label + (busybox ? "\nbusybox" : "\ngnu");
    auto known = pipeline_runs.find(key);
    if (known != pipeline_runs.end())
        return known->second;
    sandbox::Options options = scenario.options;
    std::string shell = "/bin/sh";
    options.env = {{"PATH", "/usr/bin:/bin"}};
    if (busybox) {
        // These are the shell and the utilities the command line names. A further utility in
        // INVENTORY_PIPELINE needs a link here, since this directory is the whole search path and
        // the command would otherwise not be found.
        for (const char *applet : {"sh", "mkdir", "grep", "sed"})
            options.seeds.push_back(sandbox::symlink(BUSYBOX_APPLETS + std::string(applet), BUSYBOX));
        // sizeof counts the terminating zero, so subtracting 2 drops that and the trailing slash:
        // 18 − 2 = 16 characters, "/opt/busybox/bin".
        options.env = {{"PATH", std::string(BUSYBOX_APPLETS, sizeof BUSYBOX_APPLETS - 2)}};
        shell = BUSYBOX_APPLETS + std::string("sh");
    }
    // Valgrind replaces %p by the process number, so each traced process writes a profile of its
    // own. With one fixed name the processes would overwrite each other's and instructions would
    // be missing from the sum.
    std::string out_prefix = std::string(CALLGRIND_OUT) + ".";
    sandbox::Result result = run_tool(settings.valgrind,
                                      {"valgrind", "--tool=callgrind", "--vgdb=no", "--trace-children=yes",
                                       "--callgrind-out-file=" + out_prefix + "%p", shell, "-c",
                                       INVENTORY_PIPELINE},
                                      options, scenario, busybox ? "callgrind, BusyBox" : "callgrind");
    Pipeline pipeline = {0, 0, result, ""};
    for (const auto &[path, profile] : result.files) {
        // rfind with position 0 can match at the start alone, so this passes over files that do
        // not begin with the profile prefix, such as the inventory and the users file.
        if (path.rfind(out_prefix, 0) != 0)
            continue;
        long long total = profile_total(profile, scenario.label);
        pipeline.instructions += total;
        pipeline.processes++;
        // The process number is kept in the name. A profile of the pipeline on 499 sections is
        // saved, for example, as inventory-pipeline--499-sections-gnu-17.callgrind.
        write_host_file(settings.output + "/" + file_name_of(scenario.label + (busybox ? " busybox " : " gnu ")) +
                            path.substr(out_prefix.size()) + ".callgrind",
                        profile);
        size_t cmd = profile.find("\ncmd: ");
        // The 6 is the length of "\ncmd: ". From "/opt/busybox/bin/sed s/a/b/" the next lines cut
        // the leading blanks, then everything from the first blank on, then the directory, and
        // "sed" is left. A profile without a command line is listed as "?".
        std::string command = cmd == std::string::npos ? "?" : profile.substr(cmd + 6, profile.find('\n', cmd + 1) - cmd - 6);
        command.erase(0, command.find_first_not_of(' '));
        command = command.substr(0, command.find(' '));
        command = command.substr(command.find_last_of('/') + 1);
        pipeline.commands += (pipeline.commands.empty() ? "" : ", ") + command + " " + grouped(total);
    }
    // Besides reporting a run that went wrong, this keeps the total from being 0, by which the
    // callers divide.
    if (pipeline.processes == 0)
        die(scenario.label + ": no callgrind profile of the pipeline");
    return pipeline_runs[key] = pipeline;
}

// ---------------------------------------------------------------------------
// Memory. The upload is written inside the root and removed after the run,
// so the 100 MB file is never copied through the fixture.

// In KiB, as bench_peak reports them.
struct Peak {
    long rss_at_exit;  // counted page by page
    long anonymous;    // the part of it that is the process's own
    long hwm_at_exit, maxrss;
    long floor;  // the measuring process's own peak
};

// Runs extbatch below the helper bench_peak inside the root, with an upload of at most `bytes`
// bytes, and returns the helper's report. `refused` says which outcome is right: a refusal for
// having too many lines, or a complete import.
Peak peak_memory(const Program &extbatch, long long bytes, bool refused)
{
    sandbox::Options options = extbatch_options("");
    options.seeds.push_back(seed_of(extbatch));
    // The helper has to be in the root as well, since the function below starts it there, and it
    // in turn is given the path of extbatch.
    options.seeds.push_back(sandbox::file(ROOT_BIN + "bench_peak", read_host_file(PEAK_HELPER), 0755));
    options.timeout = std::chrono::seconds(900);
    // This function runs inside the root. Its own failures have statuses of their own: 120 for
    // creating the upload, 121 for writing it, 122 for starting the helper, 123 for fork or wait,
    // 124 for a helper killed by a signal. None equals the 0 or 255 the scenario expects, so each
    // one stops the benchmark with its number in the message.
    std::function<int()> run = [&]() {
        int fd = open("/tmp/upload.csv", O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return 120;
        // Whole lines, as many as fit.
        std::string chunk;
        long long written = 0;
        for (long long number = FIRST_IMPORTED;; number++) {
            std::string line = import_line(number);
            // `written` counts what is in the file and `chunk` what is still held, so both are
            // needed. With 1,024 bytes, six lines of 154 bytes fit (924); the seventh would make
            // 1,078 and ends the loop.
            if (written + (long long)(chunk.size() + line.size()) > bytes)
                break;
            chunk += line;
            // Writing in pieces of about 64 KiB keeps the upload from being held in memory whole.
            // The size of this process matters, because ru_maxrss of a process forked from it
            // cannot show less.
            if (chunk.size() >= 65536) {
                if (write(fd, chunk.data(), chunk.size()) != (ssize_t)chunk.size())
                    return 121;
                written += (long long)chunk.size();
                chunk.clear();
            }
        }
        // Writes the last, partly filled piece. close is checked too, as a write error may be
        // reported no earlier than there.
        if (write(fd, chunk.data(), chunk.size()) != (ssize_t)chunk.size() || close(fd) != 0)
            return 121;
        pid_t pid = fork();
        if (pid == 0) {
            // The strings are made in the child, because execv wants pointers to modifiable
            // characters and these must live until the call.
            std::string helper = ROOT_BIN + "bench_peak", program = ROOT_BIN + extbatch.name;
            char *argv[] = {&helper[0], const_cast<char *>(PEAK_OUT), &program[0],
                            const_cast<char *>("upload.csv"), nullptr};
            execv(argv[0], argv);
            // Reached only if execv failed. _exit leaves without running the exit handlers and
            // without flushing stdio buffers copied from the parent.
            _exit(122);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid)
            return 123;
        unlink("/tmp/upload.csv");
        return WIFEXITED(status) ? WEXITSTATUS(status) : 124;
    };
    // This scenario is not handed to run_under; just its label and its test are used, by check_run
    // after the function has run.
    Scenario scenario = {"import of a " + std::to_string(bytes) + "-byte file", {}, options,
                         [refused](const sandbox::Result &result) -> std::string {
                             std::string log = file_of(result, RUN_LOG);
                             if (refused) {
                                 // Status 255 alone would also fit other refusals, so the first
                                 // ten characters of the log are compared too.
                                 if (result.exit_status != 255 || log.compare(0, 10, "More than ") != 0)
                                     return "not refused by the capacity test (exit status " +
                                            std::to_string(result.exit_status) + ", run log: " + log + ")";
                                 return "";
                             }
                             if (result.exit_status != 0 || !ends_with(log, SUCCESS))
                                 return "not imported (exit status " + std::to_string(result.exit_status) +
                                        ", run log: " + log + ")";
                             return "";
                         }};
    sandbox::Result result = sandbox::run_function(run, options);
    check_run(scenario, result, "bench_peak");
    Peak peak;
    std::istringstream report(file_of(result, PEAK_OUT));
    // The five numbers are read in the order in which bench_peak writes them, so the two programs
    // have to agree on it.
    report >> peak.rss_at_exit >> peak.anonymous >> peak.hwm_at_exit >> peak.maxrss >> peak.floor;
    // The stream test catches a report that is missing or too short. The size must be above 0
    // because peak_memory_figure divides by it.
    if (!report || peak.rss_at_exit <= 0)
        die(scenario.label + ": no memory report");
    return peak;
}

// ---------------------------------------------------------------------------
// Binaries.

long long stripped_size(const std::string &path)
{
    std::string name = path.substr(path.find_last_of('/') + 1);
    std::string out = settings.output + "/" + name + ".stripped";
    // The result goes to a file of its own through -o, so the built program keeps its symbols for
    // callgrind's profiles.
    std::vector<std::string> words = {STRIP_PROGRAM, "-o", out, path};
    std::vector<char *> argv;
    // `argv` points into the strings of `words`, so `words` must not change from here until strip
    // has been started.
    for (std::string &word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    pid_t pid;
    int status;
    // posix_spawnp returns an error number instead of setting errno, hence the comparison with 0.
    // The tests run from left to right, so waitpid is reached only with a valid pid, and `status`
    // is read only once it has been set.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("cannot strip " + path + " with " + STRIP_PROGRAM);
    struct stat st;
    if (stat(out.c_str(), &st) != 0)
        die("no stripped " + out);
    return (long long)st.st_size;
}

// The shared libraries a native ELF64 binary names in its dynamic section:
// what the dynamic loader loads before main.
std::vector<std::string> needed_libraries(const std::string &path)
{
    std::string image = read_host_file(path);
    Elf64_Ehdr header;
    // The size is tested first, so the magic bytes and the class are read only from a file that
    // holds a whole header.
    if (image.size() < sizeof header || memcmp(image.data(), ELFMAG, SELFMAG) != 0 ||
        image[EI_CLASS] != ELFCLASS64)
        die(path + " is not an ELF64 file");
    memcpy(&header, image.data(), sizeof header);
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    // The step is e_phentsize from the file, as the format demands, and not the size of the
    // structure. Headers are copied with memcpy because the bytes of a string need not be aligned
    // for them.
    for (size_t i = 0; i < segments.size(); i++) {
        size_t at = header.e_phoff + i * header.e_phentsize;
        if (at + sizeof(Elf64_Phdr) > image.size())
            die(path + ": truncated program headers");
        memcpy(&segments[i], image.data() + at, sizeof(Elf64_Phdr));
    }
    std::vector<Elf64_Xword> names;
    // DT_STRTAB holds a virtual address, not a position in the file, so it has to be translated
    // through the loadable segments further down. The names are offsets into that table and are
    // collected first, because their entries may come before the one for the table.
    Elf64_Addr strings = 0;
    for (const Elf64_Phdr &segment : segments) {
        if (segment.p_type != PT_DYNAMIC)
            continue;
        for (size_t at = segment.p_offset; at + sizeof(Elf64_Dyn) <= segment.p_offset + segment.p_filesz &&
                                           at + sizeof(Elf64_Dyn) <= image.size();
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            memcpy(&entry, image.data() + at, sizeof entry);
            if (entry.d_tag == DT_NEEDED)
                names.push_back(entry.d_un.d_val);
            else if (entry.d_tag == DT_STRTAB)
                strings = entry.d_un.d_ptr;
        }
    }
    std::vector<std::string> libraries;
    for (const Elf64_Phdr &segment : segments) {
        if (segment.p_type != PT_LOAD || strings < segment.p_vaddr ||
            strings >= segment.p_vaddr + segment.p_filesz)
            continue;
        // Turns the address into a file position. If a segment at address 0x3000 is stored at
        // 0x2000, a table at address 0x3400 begins at 0x2400 in the file.
        size_t table = segment.p_offset + (strings - segment.p_vaddr);
        for (Elf64_Xword name : names) {
            if (table + name >= image.size())
                die(path + ": bad dynamic string table");
            // The name is read up to its zero byte. Should the file end without one, the
            // terminator that std::string keeps behind its last character ends it.
            libraries.push_back(image.c_str() + table + name);
        }
    }
    // Names without a string table in a loadable segment leave the list too short and end here. A
    // static binary without a dynamic section has no names either, so 0 equals 0 and an empty list
    // is returned.
    if (libraries.size() != names.size())
        die(path + ": dynamic string table not found");
    return libraries;
}

// ---------------------------------------------------------------------------
// Figures.

std::string grouped(long long n)
{
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (size_t i = 0; i < digits.size(); i++) {
        // A comma goes where the number of digits still to come is a multiple of three: for
        // 1234567 that is before the digit at index 1 (six left) and at index 4 (three left),
        // giving 1,234,567. i > 0 prevents a comma in front of 123.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

std::string fixed(double value, int decimals)
{
    char text[64];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string joined(const std::vector<std::string> &words)
{
    std::string text;
    for (const std::string &word : words)
        text += (text.empty() ? "" : ", ") + word;
    return text.empty() ? "none" : text;
}

// What one measurement found: the value shown, whether it meets its target,
// and notes for below the table.
struct Figure {
    std::string value;
    // Decides between "yes" and "no" in the table. A figure that could not be measured for want of
    // an option sets it to false as well.
    bool met;
    std::vector<std::string> notes;
};

// `same` tells why the two runs did not do the same, or nothing when they did.
using Sameness = std::function<std::string(const sandbox::Result &, const sandbox::Result &)>;

Figure against_c(const Program &program, const Program &reference, const Scenario &scenario, double limit,
                 const Sameness &same = nullptr)
{
    const Measured &our_run = measure_instructions(program, scenario);
    const Measured &their_run = measure_instructions(reference, scenario);
    // Without a `same` function the two runs are held to the scenario's own test alone, which each
    // of them had to pass when it was measured.
    if (same) {
        std::string differs = same(our_run.result, their_run.result);
        if (!differs.empty())
            die(scenario.label + ": " + differs);
    }
    long long ours = our_run.instructions, theirs = their_run.instructions;
    double ratio = (double)ours / (double)theirs;
    // The limit is applied to the exact ratio and not to the rounded one shown: 1.1004 appears as
    // 1.100 but does not meet a limit of 1.1.
    return {fixed(ratio, 3) + " (" + grouped(ours) + " vs " + grouped(theirs) + " Ir)", ratio <= limit, {}};
}

Figure sizes_against_c(const std::string &program, const std::string &reference)
{
    long long ours = stripped_size(program), theirs = stripped_size(reference);
    double ratio = (double)ours / (double)theirs;
    return {fixed(ratio, 2) + " (" + grouped(ours) + " vs " + grouped(theirs) + " bytes)", ratio <= 1.5, {}};
}

// Calls by name that differ between two runs, per unit of `per`.
std::string difference(const std::map<std::string, long long> &from, const std::map<std::string, long long> &to,
                       double per = 1)
{
    std::vector<std::string> parts;
    // The map serves as the union of both sets of names, so a call that occurs in one run alone is
    // reported too; its copied counts are not used. With 10 writes before, 260 after and `per`
    // 250, the part reads "write 1.000".
    std::map<std::string, long long> names = from;
    names.insert(to.begin(), to.end());
    for (const auto &name : names) {
        long long grown = calls_of(to, name.first) - calls_of(from, name.first);
        if (name.first != "total" && grown != 0)
            parts.push_back(name.first + " " + (per == 1 ? grouped(grown) : fixed((double)grown / per, 3)));
    }
    return joined(parts);
}

std::string same_files(const sandbox::Result &ours, const sandbox::Result &theirs,
                       const std::vector<std::string> &paths)
{
    // Stops at the first path that differs. A file that neither run left counts as equal, since
    // both sides read as "<absent>".
    for (const std::string &path : paths)
        if (file_of(ours, path) != file_of(theirs, path))
            return path + " differs from the C counterpart's";
    return "";
}

// ---------------------------------------------------------------------------
// Measurements.

const Program extbatch = {"extbatch", EXTBATCH_BINARY};
const Program boardmodel = {"boardmodel", BOARDMODEL_BINARY};
const Program queryguard = {"queryguard", QUERYGUARD_BINARY};
// The references to extbatch all bear its name, so in the root they have the same path and
// argv[0]. In the caches they are told apart by host_path.
const Program c_extbatch_usage = {"extbatch", REFERENCE_EXTBATCH_USAGE};
const Program c_extbatch_range = {"extbatch", REFERENCE_EXTBATCH_RANGE};
const Program lean_extbatch = {"extbatch", REFERENCE_EXTBATCH_LEAN};
const Program reader_extbatch = {"extbatch", REFERENCE_EXTBATCH_READER};
const Program c_boardmodel = {"boardmodel", REFERENCE_BOARDMODEL};
const Program c_queryguard = {"queryguard", REFERENCE_QUERYGUARD};

// These files are built before main starts, whatever --only selects, and are shared by several
// figures. They must stay constant, as cached results are found by label and not by content.
const std::string SECTIONS_499 = users_file(499);
const std::string USERS_10_MB = users_file(499, 10u << 20);
const std::string USERS_BRACKET_LINES = bracket_lines_file(10u << 20);

Scenario empty_usage()
{
    // Other figures make the same scenario through usage_run with "empty users file". The label
    // has to stay the same text, so that the start-up they all subtract is measured once.
    return usage_run("usage run, empty users file", "");
}

Figure queryguard_instructions()
{
    Scenario guard = {"queryguard", {}, {}, [](const sandbox::Result &result) -> std::string {
                          return result.exit_status == 0 ? "" : "exit status " + std::to_string(result.exit_status);
                      }};
    // The program is driven by its environment, with no arguments and no files. Both it and the C
    // program have to exit with 0.
    guard.options.env = {{"QUERY_STRING", "action=list&ext=6001&page=2"}};
    return against_c(queryguard, c_queryguard, guard, 1.1);
}

Figure boardmodel_instructions()
{
    Scenario model = {"boardmodel", {}, {}, [](const sandbox::Result &result) -> std::string {
                          // The output is compared exactly, so even a line end after it would be
                          // an error. As both programs must pass this, no further comparison of
                          // the two runs is needed.
                          return result.exit_status == 0 && result.out == "ra7c" ? "" : "printed " + result.out;
                      }};
    model.options.device = std::string("50\n");
    return against_c(boardmodel, c_boardmodel, model, 1.1);
}

// The usage run must do what its C counterpart does, byte for byte.
Figure usage_instructions()
{
    return against_c(extbatch, c_extbatch_usage, usage_run("usage run", SMALL_USERS), 1.5,
                     [](const sandbox::Result &ours, const sandbox::Result &theirs) -> std::string {
                         if (ours.out != theirs.out)
                             return "standard output differs from the C counterpart's";
                         return same_files(ours, theirs, {INVENTORY});
                     });
}

// Work per line. A usage run with the same (empty) users file is the
// start-up that every run pays.
Figure instructions_per_line(const Scenario &scenario, long long lines)
{
    // With 2,000,000 in all, 500,000 for the start-up and 500 lines, this shows 4,000 and, after
    // start-up, 3,000. The judged number is the first, which includes the start-up, and the
    // integer division drops any fraction before the comparison with 8,000.
    long long total = instructions(extbatch, scenario), start_up = instructions(extbatch, empty_usage());
    return {grouped(total / lines) + " (" + grouped(total) + " in all); after start-up " +
                grouped((total - start_up) / lines),
            total / lines <= 8000,
            {"Instructions are callgrind's Ir: user space only, the dynamic loader and the C library's "
             "start-up included. A usage run with the template and an empty users file takes " +
             grouped(start_up) + "; \"after start-up\" is (total − that) / lines."}};
}

// The same bytes, written one write per section, by the fewest lines of C.
Figure range_against_c()
{
    return against_c(extbatch, c_extbatch_range, range_run(RANGE_COUNT, true), 1.3,
                     [](const sandbox::Result &ours, const sandbox::Result &theirs) {
                         return same_files(ours, theirs, {USERS, RUN_LOG, INVENTORY});
                     });
}

// Each run's own start-up, a usage run on the same users file, is taken off.
Figure range_beside_existing()
{
    // Both runs read the same users file, so the difference removes the loader, the start-up and
    // the reading, and leaves the work for the new numbers. `beside` and `usage_label` both have
    // to describe `users`, because the results are looked up by label.
    auto per_number = [](const std::string &users, const std::string &beside, const std::string &usage_label) {
        long long range = instructions(extbatch, range_run(RANGE_COUNT, true, users, beside));
        long long usage = instructions(extbatch, usage_run(usage_label, users));
        return (double)(range - usage) / (double)RANGE_COUNT;
    };
    double empty = per_number("", "", "usage run, empty users file");
    double beside = per_number(SECTIONS_499, "499 sections", "usage run, 499 sections");
    double ratio = beside / empty;
    return {fixed(ratio, 3) + " (" + grouped((long long)beside) + " vs " + grouped((long long)empty) +
                " Ir per number)",
            ratio <= 1.25,
            {"Beside 499 sections: a range of 500 (given password) on a users file of 499 numbered sections "
             "(" + grouped((long long)SECTIONS_499.size()) + " bytes, none of the range's numbers among them) "
             "against the same range on an empty users file; per number is (total − a usage run on the same "
             "users file) / 500."}};
}

// The inventory pipeline on `users`: it must leave an inventory file.
Scenario pipeline_scenario(const std::string &what, const std::string &users)
{
    return {"inventory pipeline, " + what, {}, extbatch_options(users),
            [](const sandbox::Result &result) -> std::string {
                // The status of a pipe is that of its last command, here sed. grep ends with 1
                // when no header begins with a digit, as in an empty users file, and that is not
                // taken for a failure.
                if (result.exit_status != 0)
                    return "exit status " + std::to_string(result.exit_status);
                // An empty inventory is accepted; what matters is that the command line created
                // the file. Whether its content is right is decided by the callers, which compare
                // it with extbatch's.
                return file_of(result, INVENTORY) == "<absent>" ? "no inventory file" : "";
            }};
}

// extbatch's whole usage run against the inventory's shell command line,
// every process of which is counted. Both leave the same inventory file.
Figure usage_against_pipeline(const std::string &what, const std::string &users)
{
    Scenario usage = usage_run("usage run, " + what, users);
    Scenario pipeline_run = pipeline_scenario(what, users);
    const Measured &ours = measure_instructions(extbatch, usage);
    Pipeline pipeline = measure_pipeline(pipeline_run);
    // The instruction counts are worth comparing only if both did the same job, so the inventory
    // must be equal byte for byte before a ratio is formed.
    if (file_of(ours.result, INVENTORY) != file_of(pipeline.result, INVENTORY))
        die(pipeline_run.label + ": the inventory file differs from extbatch's");
    double ratio = (double)ours.instructions / (double)pipeline.instructions;
    return {fixed(ratio, 3) + " (" + grouped(ours.instructions) + " vs " + grouped(pipeline.instructions) +
                " Ir; users file " + grouped((long long)users.size()) + " bytes, " +
                grouped((long long)std::count(users.begin(), users.end(), '\n')) + " lines)",
            ratio <= 0.2,
            {"Pipeline: sh -c \"" + std::string(INVENTORY_PIPELINE) + "\" under callgrind with "
             "--trace-children=yes, the instructions of its " + std::to_string(pipeline.processes) +
             " processes (sh, mkdir, grep, sed) added up; PATH=/usr/bin:/bin, no locale. The 10 MB users file "
             "is 499 numbered sections and then sections whose names begin with a letter."}};
}

// ---------------------------------------------------------------------------
// Against the lean reference: C written for speed, which must leave the
// same bytes as extbatch in every file and on standard output.

std::string same_as_lean(const sandbox::Result &ours, const sandbox::Result &lean)
{
    // Reports the first difference found, or nothing. The emulated runs use the same test, so it
    // compares just what a Result holds and not how the run was made.
    if (ours.out != lean.out)
        return "standard output differs from the lean reference's";
    if (ours.exit_status != lean.exit_status)
        return "the exit status differs from the lean reference's";
    for (const char *path : {USERS, RUN_LOG, INVENTORY})
        if (file_of(ours, path) != file_of(lean, path))
            return std::string(path) + " differs from the lean reference's";
    return "";
}

// `ours` must come from the same scenario, since the comparison is made against it. The check is
// repeated at each call, even if both runs come from the cache. `lean` lets the reader-rules and
// the static references go through the same check.
const Measured &measure_lean(const Scenario &scenario, const Measured &ours, const Program &lean = lean_extbatch)
{
    const Measured &theirs = measure_instructions(lean, scenario);
    std::string differs = same_as_lean(ours.result, theirs.result);
    if (!differs.empty())
        die(scenario.label + ": " + differs + " (" + lean.host_path + ", standard error: " + theirs.result.err + ")");
    return theirs;
}

std::string ratio_of(long long ours, long long theirs, int decimals = 3)
{
    return fixed((double)ours / (double)theirs, decimals) + " (" + grouped(ours) + " vs " + grouped(theirs) + ")";
}

const char LEAN_NOTE[] =
    "Lean reference: bench/reference/extbatch_lean.c, C written for this benchmark (raw system calls, the users "
    "file scanned 64 KiB at a time with memchr, a hashed index, a generated section assembled once from its "
    "fixed pieces, an import line split in one pass into spans, a cell quoted whole taking its quotes off the "
    "span, one write per section); the plain C reference is "
    "bench/reference/extbatch_range.c and extbatch_usage.c (stdio, one snprintf per section). Both are built "
    "with the programs' flags. Every run against the lean reference checks that both leave the same users "
    "file, run log, inventory file, standard output and exit status; the benchmark stops where they differ.";

Figure range_against_lean()
{
    Scenario range = range_run(RANGE_COUNT, true);
    const Measured &ours = measure_instructions(extbatch, range);
    const Measured &lean = measure_lean(range, ours);
    // The plain C program is measured for show; the limit below is applied to the ratio with the
    // lean reference.
    long long plain = instructions(c_extbatch_range, range);
    double ratio = (double)ours.instructions / (double)lean.instructions;
    return {"lean " + ratio_of(ours.instructions, lean.instructions) + " Ir; plain C " +
                ratio_of(ours.instructions, plain) + " Ir",
            ratio <= 1.5,
            {LEAN_NOTE}};
}

// Per line after each program's own start-up (its usage run on the same
// empty users file).
Figure import_against_lean(const Scenario &import, long long lines, double limit = 1.5)
{
    const Measured &ours = measure_instructions(extbatch, import);
    const Measured &lean = measure_lean(import, ours);
    long long our_start = instructions(extbatch, empty_usage());
    // The lean reference has a start-up of its own, which may differ from extbatch's, so each
    // program's is taken from its own runs. The usage runs are checked against each other on the
    // way.
    long long lean_start = measure_lean(empty_usage(), measure_instructions(extbatch, empty_usage())).instructions;
    // If extbatch takes 1,900,000 in all and 400,000 to start, and the reference 1,300,000 and
    // 300,000, then 500 lines cost 3,000 and 2,000 each. The ratio is 1.5, which still meets a
    // limit of 1.5.
    long long our_line = (ours.instructions - our_start) / lines, lean_line = (lean.instructions - lean_start) / lines;
    double ratio = (double)our_line / (double)lean_line;
    return {fixed(ratio, 3) + " (" + grouped(our_line) + " vs " + grouped(lean_line) + " Ir a line; whole runs " +
                ratio_of(ours.instructions, lean.instructions) + ")",
            ratio <= limit,
            {LEAN_NOTE, "An import's instructions a line are (total − the same program's usage run on an empty "
                        "users file) / lines; the plain C reference has no import."}};
}

// The usage run on `users` against the lean and plain references and the
// inventory pipeline by GNU's and by BusyBox's utilities.
Figure usage_against_references(const std::string &what, const std::string &users, bool plain_too)
{
    Scenario usage = usage_run("usage run, " + what, users);
    const Measured &ours = measure_instructions(extbatch, usage);
    const Measured &lean = measure_lean(usage, ours);
    Scenario pipeline_run = pipeline_scenario(what, users);
    // The same command line is measured twice, once with each set of utilities. The two results
    // have different keys in pipeline_runs and different file names for their profiles.
    Pipeline gnu = measure_pipeline(pipeline_run), busybox = measure_pipeline(pipeline_run, true);
    if (file_of(ours.result, INVENTORY) != file_of(gnu.result, INVENTORY))
        die(pipeline_run.label + ": the inventory file differs from extbatch's");
    if (file_of(ours.result, INVENTORY) != file_of(busybox.result, INVENTORY))
        die(pipeline_run.label + ", BusyBox: the inventory file differs from extbatch's");
    std::string value = "lean " + ratio_of(ours.instructions, lean.instructions);
    if (plain_too) {
        const Measured &plain = measure_instructions(c_extbatch_usage, usage);
        if (file_of(ours.result, INVENTORY) != file_of(plain.result, INVENTORY))
            die(usage.label + ": the inventory file differs from the plain C reference's");
        value += "; plain C " + ratio_of(ours.instructions, plain.instructions);
    }
    value += "; GNU pipeline " + ratio_of(ours.instructions, gnu.instructions) + "; BusyBox pipeline " +
             ratio_of(ours.instructions, busybox.instructions) + " (" + std::to_string(busybox.processes) +
             " processes: " + busybox.commands + "); users file " + grouped((long long)users.size()) + " bytes, " +
             grouped((long long)std::count(users.begin(), users.end(), '\n')) + " lines";
    // Two ratios decide the figure, the one with the lean reference and the one with the GNU
    // pipeline. Those with BusyBox and with plain C are shown in the value but do not count
    // towards "met".
    double to_lean = (double)ours.instructions / (double)lean.instructions;
    double to_gnu = (double)ours.instructions / (double)gnu.instructions;
    return {value, to_lean <= 1.2 && to_gnu <= 0.2,
            {LEAN_NOTE, "BusyBox pipeline: the same command line run by Debian's busybox (package busybox), "
                        "its ash as sh and its applets mkdir, grep and sed as links in " +
                            std::string(BUSYBOX_APPLETS) + ", the only directory of PATH; every process it "
                            "starts is counted. The users file of '[' lines is 10 MiB of lines that are \"[]\", a section with no name."}};
}

// ---------------------------------------------------------------------------
// Users files with comments, and adversarial ones: the usage run's cost of
// reading them, against the inventory pipeline and the lean reference built
// with the PBX reader's rules, and per byte against the commented 10 MB file.

const size_t MB = 1u << 20;

const char READER_NOTE[] =
    "Reader-rules reference: bench/reference/extbatch_lean.c built with READER_RULES: the lean reference's "
    "inventory and, as the PBX reads the users file, its ';' comments, \"\\;\", ';--' '--;' block comments by "
    "depth and header names, found by memchr on whole lines read 64 KiB at a time; the duplicate test asks its "
    "names. Checked byte for byte against extbatch like the lean reference. Commented users file: 499 numbered "
    "sections and then others, each with a comment line, a two-line block comment and a comment after a setting "
    "(bench.cpp, commented_section); comments file: 499 sections and then comment lines and two-line block "
    "comments.";

// Headers of the range's numbers as the PBX reads them or not: the numbers
// it reads as sections are duplicates, so the reader-rules reference must
// find the same ones for the same bytes. (Every other number is appended.)
const char READER_CASES[] =
    "[8001]\n"                      // read
    ";[8002]\n"                     // a comment
    ";--\n[8003]\n--;\n"             // in a block comment
    "  [8004]\n"                    // read: blanks before the '['
    "[8005](!)\n"                   // a template
    "[8006];comment\n"              // read
    "[80\\;07]\n"                   // "\;" is no digit
    "[80;-- x --;08]\n"             // read as 8008
    "[8009];-- x --;(!)\n"          // a template
    "[8010];--\n--;(!)\n"            // read: a line end in the block
    "\\;[8011]\n"                   // text before the '['
    ";-- ;-- two deep --; [8012] --;\n"  // still in the outer block
    ";-- --;[8013]\n"               // read: nothing but the block before it
    ";---[8014]\n"                  // ";---" opens no block: a comment
    "[8015]-- ;\n"                  // read: "--" is text, then a comment
    "x ;-- --; [8016]\n";           // text before the '['
// These are 8001, 8004, 8006, 8008, 8010, 8013 and 8015 in the list above, so a range of 500 must
// append 493 sections. A case added to or taken from the list may change this number and the one
// in the figure's name.
const int READER_CASES_READ = 7;

Figure range_beside_reader_cases()
{
    // The numbered sections in front run from 1000 to 1099 and do not touch the range, so the
    // duplicates come from the cases at the end alone. The scenario is written out here because
    // range_run would expect all 500 numbers to be appended.
    std::string users = commented_users_file(100, MB) + READER_CASES;
    Scenario range = {"range of 500, given password, beside a commented users file naming some of its numbers",
                      {RANGE_START, std::to_string(RANGE_COUNT), "default", "Pw-4711"}, extbatch_options(users),
                      [users](const sandbox::Result &result) {
                          return appended(result, RANGE_COUNT - READER_CASES_READ, users);
                      }};
    const Measured &ours = measure_instructions(extbatch, range);
    const Measured &reader = measure_lean(range, ours, reader_extbatch);
    // The target is equal bytes, and measure_lean has already stopped the benchmark if they
    // differ. Reaching this line therefore means the target is met, and the ratio is for
    // information.
    return {ratio_of(ours.instructions, reader.instructions) + " Ir", true, {READER_NOTE}};
}

// The usage run on the commented 10 MB file, per byte: what the adversarial
// files are set against.
const std::string &commented_10_mb()
{
    // Built on first use and kept, so a selection of figures that does not need it does not pay
    // for it, and the figures that do share one copy.
    static const std::string users = commented_users_file(499, 10 * MB);
    return users;
}

double ordinary_per_byte()
{
    const std::string &users = commented_10_mb();
    // The label is the one commented_usage makes for the same file. Whichever figure comes first
    // runs callgrind, and the others take the result from the cache.
    return (double)instructions(extbatch, usage_run("usage run, commented 10 MB users file", users)) /
           (double)users.size();
}

Figure commented_usage(const std::string &what, const std::string &users)
{
    Scenario usage = usage_run("usage run, " + what, users);
    const Measured &ours = measure_instructions(extbatch, usage);
    const Measured &reader = measure_lean(usage, ours, reader_extbatch);
    Scenario pipeline_run = pipeline_scenario(what, users);
    Pipeline gnu = measure_pipeline(pipeline_run);
    if (file_of(ours.result, INVENTORY) != file_of(gnu.result, INVENTORY))
        die(pipeline_run.label + ": the inventory file differs from extbatch's");
    // Both limits must hold: at most 0.3 of the pipeline and no more than the reader-rules
    // reference itself. The instructions per byte are shown so that files of different sizes can
    // be compared.
    double to_gnu = (double)ours.instructions / (double)gnu.instructions;
    double to_reader = (double)ours.instructions / (double)reader.instructions;
    return {"GNU pipeline " + ratio_of(ours.instructions, gnu.instructions) + "; reader-rules reference " +
                ratio_of(ours.instructions, reader.instructions) + "; " +
                fixed((double)ours.instructions / (double)users.size(), 2) + " Ir a byte; users file " +
                grouped((long long)users.size()) + " bytes, " +
                grouped((long long)std::count(users.begin(), users.end(), '\n')) + " lines",
            to_gnu <= 0.3 && to_reader <= 1.0,
            {READER_NOTE}};
}

// With `reader_too`, the reader-rules reference reads the file too and
// must leave the same bytes (it takes no line over 64 KiB and no NUL).
Figure adversarial_usage(const std::string &what, const std::string &users, bool reader_too)
{
    // any_usage_run is used because some of these files are refused, and a refusal is as good an
    // outcome here as a banner: the file has been read in both cases.
    Scenario usage = any_usage_run("usage run, " + what, users);
    const Measured &ours = measure_instructions(extbatch, usage);
    double per_byte = (double)ours.instructions / (double)users.size(), ordinary = ordinary_per_byte();
    std::string value = fixed(per_byte, 2) + " Ir a byte (" + grouped(ours.instructions) + " Ir, " +
                        grouped((long long)users.size()) + " bytes): " + fixed(per_byte / ordinary, 2) +
                        " × the commented 10 MB file's " + fixed(ordinary, 2);
    if (reader_too) {
        const Measured &reader = measure_lean(usage, ours, reader_extbatch);
        value += "; reader-rules reference " +
                 fixed((double)reader.instructions / (double)users.size(), 2) + " Ir a byte";
    }
    // When the run log says something, its first line is shown, so the table tells which files
    // were refused. If the log has no line end, find gives npos and the whole text is taken.
    std::string log = file_of(ours.result, RUN_LOG);
    if (!log.empty())
        value += "; refused: " + log.substr(0, log.find('\n'));
    // The limit moves with the ordinary file: if that costs 2.00 instructions a byte, up to 8.00
    // are allowed here.
    return {value, per_byte <= 4 * ordinary,
            {READER_NOTE, "Adversarial users files: whole-process instructions of a usage run over the file's "
                          "bytes; a run refused by what the file holds still reads all of it."}};
}

// These paths come from the build and are empty where no static references were built, which
// static_usage_against_lean tests before it uses them.
const Program static_lean = {"extbatch", REFERENCE_EXTBATCH_LEAN_STATIC};
const Program static_reader = {"extbatch", REFERENCE_EXTBATCH_READER_STATIC};
const Program static_plain = {"extbatch", REFERENCE_EXTBATCH_USAGE_STATIC};

// The static build's usage run against the lean references linked the same
// way.
Figure static_usage_against_lean(const std::string &what, const std::string &users)
{
    // A figure that cannot be measured is still a row: it says why and shows as not met, so a
    // missing option is not mistaken for a met target.
    if (settings.static_extbatch.empty())
        return {"not measured (no --static-extbatch)", false, {}};
    if (static_lean.host_path.empty())
        return {"not measured (a sanitizer build has no static references)", false, {}};
    Program static_extbatch = {"extbatch", settings.static_extbatch};
    Scenario usage = usage_run("usage run, " + what, users);
    const Measured &ours = measure_instructions(static_extbatch, usage);
    const Measured &lean = measure_lean(usage, ours, static_lean);
    const Measured &reader = measure_lean(usage, ours, static_reader);
    const Measured &plain = measure_instructions(static_plain, usage);
    if (file_of(ours.result, INVENTORY) != file_of(plain.result, INVENTORY))
        die(usage.label + ": the inventory file differs from the static plain C reference's");
    // Dividing by the cheaper of the two references gives the larger ratio, so one test covers
    // both. With 120 against 100 and 110 the ratio is 1.2 and just meets the limit.
    double worst = (double)ours.instructions / (double)std::min(lean.instructions, reader.instructions);
    return {"lean " + ratio_of(ours.instructions, lean.instructions) + "; reader-rules " +
                ratio_of(ours.instructions, reader.instructions) + "; plain C " +
                ratio_of(ours.instructions, plain.instructions) + " Ir",
            worst <= 1.2,
            {"Static references: the lean, reader-rules and plain C references linked with -static -no-pie, as the "
             "static build of the programs is linked."}};
}

// ---------------------------------------------------------------------------
// Static armhf under emulation: qemu-user translating one guest instruction
// at a time, without chaining, logs every one it executes; the log goes
// through a pipe and only its lines are counted.

const char EMULATED_COUNT[] = "/tmp/emulated.count";

struct Emulated {
    long long instructions;
    sandbox::Result result;
};
std::map<std::string, Emulated> emulated_runs;

// Works like measure_instructions, but with a function of its own inside the root: it starts qemu
// with a pipe as its log, counts the log's lines and leaves the count in a file. The log itself is
// never stored.
const Emulated &measure_emulated(const std::string &binary, const Scenario &scenario)
{
    std::string key = binary + "\n" + scenario.label;
    auto known = emulated_runs.find(key);
    if (known != emulated_runs.end())
        return known->second;
    sandbox::Options options = scenario.options;
    // The armhf binary takes the name extbatch in the root, whichever of the two programs it is,
    // so that both see the same argv[0].
    options.seeds.push_back(sandbox::file(ROOT_BIN + "extbatch", read_host_file(binary), 0755));
    options.binaries.push_back(settings.qemu);
    options.timeout = std::chrono::seconds(900);
    // qemu is handed over through options.binaries and started from ROOT_BIN under its own file
    // name, so this path has to match the place where the fixture puts such binaries.
    std::string qemu = ROOT_BIN + settings.qemu.substr(settings.qemu.find_last_of('/') + 1);
    std::vector<std::string> args = scenario.args;
    // As in peak_memory, own failures end with statuses between 120 and 125, which the scenarios
    // do not accept: 120 pipe, 122 exec, 123 fork or wait, 124 writing the count, 125 killed by a
    // signal.
    std::function<int()> run = [&]() {
        int log[2];
        if (pipe(log) != 0)
            return 120;
        pid_t pid = fork();
        if (pid == 0) {
            close(log[0]);
            // The write end made by pipe() stays open across execv, so qemu can open it again
            // through /proc/self/fd under the same number. Marking the pipe close-on-exec would
            // break this.
            std::vector<std::string> words = {qemu, "-d", "exec,nochain", "-singlestep", "-D",
                                              "/proc/self/fd/" + std::to_string(log[1]), ROOT_BIN + "extbatch"};
            words.insert(words.end(), args.begin(), args.end());
            std::vector<char *> argv;
            for (std::string &word : words)
                argv.push_back(&word[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(122);
        }
        // The parent has to give up its write end, or read below would never report the end of the
        // log. If fork failed, this was the last one, the loop ends at once and 123 is returned.
        close(log[1]);
        // Each executed instruction is one line "Trace ...".
        static char chunk[1 << 16];
        long long lines = 0;
        // Kept outside the loops because a line may be split between two reads. If one piece ends
        // with a line end, the 'T' that opens the next piece is still counted, while a 'T' in the
        // middle of a line is not.
        bool line_start = true;
        ssize_t n;
        // The log must be read to its end before waitpid. Waiting first would leave qemu blocked
        // on a full pipe, and neither process would go on.
        while ((n = read(log[0], chunk, sizeof chunk)) > 0) {
            for (ssize_t i = 0; i < n; i++) {
                if (line_start && chunk[i] == 'T')
                    lines++;
                line_start = chunk[i] == '\n';
            }
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid)
            return 123;
        FILE *count = fopen(EMULATED_COUNT, "w");
        if (count == nullptr || fprintf(count, "%lld\n", lines) < 0 || fclose(count) != 0)
            return 124;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
    };
    sandbox::Result result = sandbox::run_function(run, options);
    check_run(scenario, result, "qemu");
    std::string count = file_of(result, EMULATED_COUNT);
    // The count is the benchmark's own file, so it is taken out and the stored result holds what
    // the program left.
    result.files.erase(EMULATED_COUNT);
    // A count of 0 means that no line began with 'T', so the log was not in the form expected. It
    // would also make the ratio meaningless.
    if (count == "<absent>" || count == "0\n")
        die(scenario.label + " under qemu: no instructions counted (exit status " +
            std::to_string(result.exit_status) + ")");
    return emulated_runs[key] = {std::stoll(count), result};
}

bool emulation_given()
{
    return !settings.qemu.empty() && !settings.armhf_extbatch.empty() && !settings.armhf_lean.empty();
}

const char EMULATED_NOTE[] =
    "Static armhf: extbatch and the lean reference cross-built for 32-bit ARM, linked statically, the "
    "build type's flags; run under qemu-user with -d exec,nochain -singlestep, which logs every guest "
    "instruction it executes, and the log's lines counted. The two runs must leave the same bytes.";

// extbatch against the lean reference, both static armhf under emulation;
// with `per_line`, after each one's own usage run on an empty users file.
Figure emulated_against_lean(const Scenario &scenario, long long per_line, double limit)
{
    // All three options are needed, as the two binaries are measured as a pair and both need qemu.
    if (!emulation_given())
        return {"not measured (no --qemu, --armhf-extbatch, --armhf-lean)", false, {}};
    const Emulated &ours = measure_emulated(settings.armhf_extbatch, scenario);
    const Emulated &lean = measure_emulated(settings.armhf_lean, scenario);
    std::string differs = same_as_lean(ours.result, lean.result);
    if (!differs.empty())
        die(scenario.label + " under qemu: " + differs);
    // `per_line` is both a switch and a divisor: 0 asks for the ratio of the whole runs, any other
    // value is the number of lines by which the work after start-up is divided.
    if (per_line == 0) {
        double ratio = (double)ours.instructions / (double)lean.instructions;
        return {ratio_of(ours.instructions, lean.instructions) + " instructions", ratio <= limit, {EMULATED_NOTE}};
    }
    Scenario usage = empty_usage();
    long long our_start = measure_emulated(settings.armhf_extbatch, usage).instructions;
    long long lean_start = measure_emulated(settings.armhf_lean, usage).instructions;
    long long our_line = (ours.instructions - our_start) / per_line;
    long long lean_line = (lean.instructions - lean_start) / per_line;
    double ratio = (double)our_line / (double)lean_line;
    return {fixed(ratio, 3) + " (" + grouped(our_line) + " vs " + grouped(lean_line) +
                " instructions a line; whole runs " + ratio_of(ours.instructions, lean.instructions) + ")",
            ratio <= limit, {EMULATED_NOTE}};
}

// The board runs a static build beside BusyBox's utilities.
Figure static_usage_against_busybox()
{
    if (settings.static_extbatch.empty())
        return {"not measured (no --static-extbatch)", false, {}};
    Program static_extbatch = {"extbatch", settings.static_extbatch};
    Scenario usage = empty_usage();
    const Measured &ours = measure_instructions(static_extbatch, usage);
    // The label equals the one pipeline_scenario makes for an empty users file, so this can share
    // the BusyBox run with usage_against_references. Changing one of the two texts would cause a
    // second run.
    Scenario pipeline_run = {"inventory pipeline, empty users file", {}, extbatch_options(""),
                             [](const sandbox::Result &result) -> std::string {
                                 return result.exit_status == 0 ? "" : "exit status " + std::to_string(result.exit_status);
                             }};
    Pipeline busybox = measure_pipeline(pipeline_run, true);
    if (file_of(ours.result, INVENTORY) != file_of(busybox.result, INVENTORY))
        die("static build: the inventory file differs from the BusyBox pipeline's");
    double ratio = (double)ours.instructions / (double)busybox.instructions;
    return {ratio_of(ours.instructions, busybox.instructions) + " Ir", ratio <= 0.3,
            {"Static build: extbatch configured with -DSTATIC=ON, otherwise as above, linked statically (the C "
             "library included, so no dynamic loader runs)."}};
}

struct ChildCount {
    std::string run;
    long long forks, execs;
};
// Shared between figures: system_calls_per_section adds a run each time it is measured, and
// child_processes judges what has been collected. The row for the child processes must therefore
// stay behind the system call rows in measurements().
std::vector<ChildCount> child_counts;

void count_children(const std::string &run, const std::map<std::string, long long> &calls)
{
    // Which call starts a process depends on the C library, so all the forms are added up. The
    // execve that starts the program under strace is counted as well, which is why a run without
    // children has one.
    child_counts.push_back({run,
                            calls_of(calls, "clone") + calls_of(calls, "clone3") + calls_of(calls, "fork") +
                                calls_of(calls, "vfork"),
                            calls_of(calls, "execve") + calls_of(calls, "execveat")});
}

// Beyond a usage run on the same users file, a run's system calls per
// section it appends. `half_run` appends `half` sections and differs from
// `full_run` in nothing else that costs a system call, so their difference
// is the marginal cost of a section.
Figure system_calls_per_section(const std::string &what, const Scenario &full_run, const Scenario &half_run,
                                long long full, long long half)
{
    // The three references stay valid together because call_runs is a std::map. `full` must be
    // larger than `half`, as their difference is a divisor.
    const std::map<std::string, long long> &usage = system_calls(extbatch, empty_usage());
    const std::map<std::string, long long> &large = system_calls(extbatch, full_run);
    const std::map<std::string, long long> &small = system_calls(extbatch, half_run);
    count_children(what, large);
    long long over_usage = large.at("total") - usage.at("total");
    // With 560 calls for 500 sections, 310 for 250 and 50 for the usage run, this gives 510 / 500
    // = 1.020 and a marginal 250 / 250 = 1.000. The first holds the fixed cost of a run above a
    // usage run, the second leaves it out.
    double per_section = (double)over_usage / (double)full;
    double marginal = (double)(large.at("total") - small.at("total")) / (double)(full - half);
    return {fixed(per_section, 3) + " ((total − usage run) / " + grouped(full) + " = " + grouped(over_usage) +
                " / " + grouped(full) + "); marginal " + fixed(marginal, 3) + " (" + grouped(half) + " vs " +
                grouped(full) + " sections)",
            per_section <= 1.05 && marginal <= 5.0,
            {what + ": system calls per section " + difference(small, large, (double)(full - half)) +
             "; in all, beyond the usage run: " + difference(usage, large) + "."}};
}

Figure child_processes()
{
    // The usage run is added here, so the list is never empty, even if --only leaves out the
    // system call figures.
    count_children("usage run", system_calls(extbatch, empty_usage()));
    bool none = true;
    std::vector<std::string> runs;
    for (const ChildCount &count : child_counts) {
        // The one execve allowed is the start of the program itself; a second one, or a single
        // fork, in any of the runs fails the figure.
        none = none && count.forks == 0 && count.execs == 1;
        runs.push_back(count.run + " " + grouped(count.forks) + "/" + grouped(count.execs));
    }
    return {joined(runs), none,
            {"System calls from strace -f -c. A usage run with an empty users file makes " +
             grouped(system_calls(extbatch, empty_usage()).at("total")) +
             ". The import's smaller run has the same upload size (one line too long to import pads it), so "
             "it costs the same reads and output."}};
}

// Memory does not depend on the upload's size. extbatch's memory only grows
// until it exits, so what it holds then is its peak; the kernel's own peak
// counters are shown beside it.
Figure peak_memory_figure()
{
    const long long small_file = 1024, large_file = 100LL << 20;
    Peak small = peak_memory(extbatch, small_file, false);
    Peak large = peak_memory(extbatch, large_file, true);
    // Relative to the small run: from 1,500 to 1,560 KiB is +4.0 %. The limit holds in both
    // directions, so a large run that needs over 10 % less memory than the small one is not
    // accepted either.
    double growth = (double)(large.rss_at_exit - small.rss_at_exit) / (double)small.rss_at_exit;
    return {grouped(small.rss_at_exit) + " vs " + grouped(large.rss_at_exit) + " KiB resident at exit (" +
                (growth >= 0 ? "+" : "") + fixed(100 * growth, 1) + " %), of it anonymous " +
                grouped(small.anonymous) + " vs " + grouped(large.anonymous) + "; VmHWM " +
                grouped(small.hwm_at_exit) + " vs " + grouped(large.hwm_at_exit) + ", ru_maxrss " +
                grouped(small.maxrss) + " vs " + grouped(large.maxrss) + " KiB",
            growth <= 0.10 && growth >= -0.10,
            {"Memory: the 1 KB file is imported; the 100 MB one is refused by the capacity test after its "
             "lines are counted. The judged figure is extbatch's resident set when it exits, counted page "
             "by page (smaps_rollup), with address-space randomisation off so that the pages of the shared "
             "libraries mapped around each fault repeat from run to run; \"anonymous\" is the part that "
             "is extbatch's own (data, buffers, stack). VmHWM and ru_maxrss are the kernel's peak "
             "counters, summed lazily from per-CPU counts and so only approximate; ru_maxrss cannot show "
             "less than the " + grouped(std::max(small.floor, large.floor)) +
             " KiB of the process extbatch is forked from."}};
}

Figure extbatch_size()
{
    long long size = stripped_size(EXTBATCH_BINARY);
    // 64 KiB are 65,536 bytes. The size is that of the stripped copy, which leaves out the symbols
    // and debugging data of the build.
    return {grouped(size) + " bytes (" + fixed(size / 1024.0, 1) + " KiB)", size <= 64 * 1024, {}};
}

Figure shared_libraries()
{
    bool libc_only = true;
    std::vector<std::string> needs;
    for (const Program &program : {extbatch, boardmodel, queryguard}) {
        std::vector<std::string> libraries = needed_libraries(program.host_path);
        // The prefix also accepts a version behind it, as in libc.so.6. One other library in one
        // of the three programs is enough to fail the figure, and a program that needs none
        // passes.
        for (const std::string &library : libraries)
            libc_only = libc_only && library.rfind("libc.so", 0) == 0;
        needs.push_back(program.name + " " + (libraries.empty() ? "none" : joined(libraries)));
    }
    return {joined(needs), libc_only, {}};
}

// One row of the table: what is measured, its target, and how.
struct Measurement {
    std::string figure, target;
    // Called by main only for the rows that --only selects, so making the list of rows does not
    // run a measurement.
    std::function<Figure()> measure;
    // Measured only when --only holds this text (a figure too slow for
    // every run); empty for the others.
    std::string asked_by = "";
};

// The rows are measured and printed in this order. The order is free where results are merely
// shared through the caches, since whichever row comes first makes the run, but child_processes
// depends on the rows before it.
std::vector<Measurement> measurements()
{
    // The smaller import has 501 / 2 + 1 = 251 lines. import_size is the plain size of 501 lines,
    // 77,154 bytes, to which the smaller upload is padded. The lambdas that use these two capture
    // by copy, because they run after this function has returned.
    const long long half_import = IMPORT_LINES / 2 + 1;
    const size_t import_size = import_file(IMPORT_LINES).size();
    return {
        {"queryguard: whole-process instructions", "≤ 1.1 × C", queryguard_instructions},
        {"boardmodel: whole-process instructions", "≤ 1.1 × C", boardmodel_instructions},
        {"extbatch usage run: whole-process instructions", "≤ 1.5 × C", usage_instructions},
        {"extbatch import of 501 lines into an empty users file: instructions per line", "≤ 8,000",
         [] { return instructions_per_line(import_run(IMPORT_LINES), IMPORT_LINES); }},
        {"extbatch range of 500, random passwords: instructions per number", "≤ 8,000",
         [] { return instructions_per_line(range_run(RANGE_COUNT, false), RANGE_COUNT); }},
        {"extbatch range of 500, given password: instructions per number", "≤ 8,000",
         [] { return instructions_per_line(range_run(RANGE_COUNT, true), RANGE_COUNT); }},
        {"extbatch range of 500, given password: whole-process instructions against C writing the same bytes "
         "with one write per section",
         "≤ 1.3 × C", range_against_c},
        {"extbatch range of 500 beside 499 sections: instructions per number against an empty users file",
         "≤ 1.25 ×", range_beside_existing},
        {"extbatch usage run against the inventory pipeline, empty users file", "≤ 0.2 × pipeline",
         [] { return usage_against_pipeline("empty users file", ""); }},
        {"extbatch usage run against the inventory pipeline, 499 sections", "≤ 0.2 × pipeline",
         [] { return usage_against_pipeline("499 sections", SECTIONS_499); }},
        {"extbatch usage run against the inventory pipeline, 10 MB users file", "≤ 0.2 × pipeline",
         [] { return usage_against_pipeline("10 MB users file", USERS_10_MB); }},
        {"extbatch range of 500, given password: whole-process instructions against the lean and the plain C "
         "reference",
         "≤ 1.5 × lean", range_against_lean},
        {"extbatch import of 501 lines of 210 bytes, deny and permit set: instructions a line against the lean "
         "reference",
         "≤ 1.3 × lean",
         [] { return import_against_lean(import_run_with_acl(IMPORT_LINES), IMPORT_LINES, 1.3); }},
        {"extbatch import of 501 lines (the upload above): instructions a line against the lean reference",
         "≤ 1.5 × lean", [] { return import_against_lean(import_run(IMPORT_LINES), IMPORT_LINES); }},
        {"extbatch import of 501 lines, every cell quoted: instructions a line against the lean reference's "
         "quoted path",
         "≤ 1.5 × lean",
         [] { return import_against_lean(import_run(IMPORT_LINES, 0, Saved::QUOTED), IMPORT_LINES); }},
        {"extbatch usage run, empty users file: whole-process instructions against the references",
         "≤ 1.2 × lean; ≤ 0.2 × GNU pipeline",
         [] { return usage_against_references("empty users file", "", true); }},
        {"extbatch usage run, the small users file: whole-process instructions against the references",
         "≤ 1.2 × lean; ≤ 0.2 × GNU pipeline",
         [] { return usage_against_references("small users file", SMALL_USERS, true); }},
        {"extbatch usage run, 499 sections: whole-process instructions against the references",
         "≤ 1.2 × lean; ≤ 0.2 × GNU pipeline",
         [] { return usage_against_references("499 sections", SECTIONS_499, true); }},
        {"extbatch usage run, 10 MB users file: whole-process instructions against the references",
         "≤ 1.2 × lean; ≤ 0.2 × GNU pipeline",
         [] { return usage_against_references("10 MB users file", USERS_10_MB, true); }},
        {"extbatch usage run, 10 MB users file of '[' lines: whole-process instructions against the references",
         "≤ 1.2 × lean; ≤ 0.2 × GNU pipeline",
         [] { return usage_against_references("10 MB users file of '[' lines", USERS_BRACKET_LINES, true); }},
        {"extbatch range of 500 beside a commented users file that names 7 of its numbers in headers the PBX reads "
         "(and 9 in headers it does not): against the reader-rules reference",
         "the same bytes", range_beside_reader_cases},
        {"extbatch usage run, commented 1 MB users file: against the GNU pipeline and the reader-rules reference",
         "≤ 0.3 × GNU pipeline; ≤ 1.0 × reader-rules",
         [] { return commented_usage("commented 1 MB users file", commented_users_file(499, MB)); }},
        {"extbatch usage run, commented 4 MB users file: against the GNU pipeline and the reader-rules reference",
         "≤ 0.3 × GNU pipeline; ≤ 1.0 × reader-rules",
         [] { return commented_usage("commented 4 MB users file", commented_users_file(499, 4 * MB)); }},
        {"extbatch usage run, commented 10 MB users file: against the GNU pipeline and the reader-rules reference",
         "≤ 0.3 × GNU pipeline; ≤ 1.0 × reader-rules",
         [] { return commented_usage("commented 10 MB users file", commented_10_mb()); }},
        {"extbatch usage run, commented 100 MB users file: against the GNU pipeline and the reader-rules reference",
         "≤ 0.3 × GNU pipeline; ≤ 1.0 × reader-rules",
         [] { return commented_usage("commented 100 MB users file", commented_users_file(499, 100 * MB)); }},
        {"extbatch usage run, 4 MB users file of comments and block comments: against the GNU pipeline and the "
         "reader-rules reference",
         "≤ 0.3 × GNU pipeline; ≤ 1.0 × reader-rules",
         [] { return commented_usage("4 MB users file of comments", comments_file(4 * MB)); }},
        {"adversarial users file, one 1 MB line of '\\;' (as 10 MB: each 64 KiB read costs the same): usage run, "
         "instructions a byte",
         "≤ 4 × commented 10 MB",
         [] { return adversarial_usage("one 1 MB line of '\\;'", escaped_semicolon_line(MB), false); }},
        {"adversarial users file, one 10 MB line of '\\;': usage run, instructions a byte",
         "≤ 4 × commented 10 MB",
         [] { return adversarial_usage("one 10 MB line of '\\;'", escaped_semicolon_line(10 * MB), false); },
         "one 10 MB line"},
        {"adversarial users file, 10 MB of 255-byte lines of '\\;': usage run, instructions a byte",
         "≤ 4 × commented 10 MB",
         [] { return adversarial_usage("255-byte lines of '\\;'", escaped_semicolon_lines(10 * MB), true); }},
        {"adversarial users file, 10 MB of ';--' nested 128 deep: usage run, instructions a byte",
         "≤ 4 × commented 10 MB",
         [] { return adversarial_usage("';--' nested 128 deep", nested_block_comments(10 * MB), true); }},
        {"adversarial users file, one header line of 10 MB: usage run, instructions a byte", "≤ 4 × commented 10 MB",
         [] { return adversarial_usage("one header line of 10 MB", one_header_line(10 * MB), false); }},
        {"adversarial users file, 10 MB of NUL bytes: usage run, instructions a byte", "≤ 4 × commented 10 MB",
         [] { return adversarial_usage("10 MB of NUL bytes", std::string(10 * MB, '\0'), false); }},
        {"adversarial users file, 10 MB of '[' lines (dense '['): usage run, instructions a byte",
         "≤ 4 × commented 10 MB",
         [] { return adversarial_usage("dense brackets", bracket_lines_file(10 * MB), true); }},
        {"adversarial users file, 10 MB of ';' lines (dense ';'): usage run, instructions a byte",
         "≤ 4 × commented 10 MB",
         [] { return adversarial_usage("dense semicolons", repeated(";\n", 10 * MB), true); }},
        {"extbatch static build, usage run, empty users file, against the lean references linked statically",
         "≤ 1.2 × lean", [] { return static_usage_against_lean("empty users file", ""); }},
        {"extbatch static build, usage run, 499 sections, against the lean references linked statically",
         "≤ 1.2 × lean", [] { return static_usage_against_lean("499 sections", SECTIONS_499); }},
        {"static armhf under emulation: range of 500, given password, against the lean reference", "≤ 2 × lean",
         [] { return emulated_against_lean(range_run(RANGE_COUNT, true), 0, 2.0); }},
        {"static armhf under emulation: import of 501 lines of 210 bytes, deny and permit set, instructions a line "
         "against the lean reference",
         "≤ 2 × lean", [] { return emulated_against_lean(import_run_with_acl(IMPORT_LINES), IMPORT_LINES, 2.0); }},
        {"static armhf under emulation: usage run, empty users file, against the lean reference", "≤ 2 × lean",
         [] { return emulated_against_lean(empty_usage(), 0, 2.0); }},
        {"static armhf under emulation: usage run, 499 sections, against the lean reference", "≤ 2 × lean",
         [] { return emulated_against_lean(usage_run("usage run, 499 sections", SECTIONS_499), 0, 2.0); }},
        {"extbatch static build, usage run, empty users file, against the BusyBox pipeline", "≤ 0.3 × BusyBox",
         static_usage_against_busybox},
        {"extbatch import of 501 lines: system calls per appended section", "≤ 1.05; marginal ≤ 5",
         [=] {
             return system_calls_per_section("import of 501 lines", import_run(IMPORT_LINES),
                                             import_run(half_import, import_size), IMPORT_LINES, half_import);
         }},
        {"extbatch import of 500 lines saved with CR LF: system calls per appended section", "≤ 1.05; marginal ≤ 5",
         [=] {
             return system_calls_per_section("import of 500 lines, CR LF", import_run(500, 0, Saved::CR_LF),
                                             import_run(250, import_file(500).size(), Saved::CR_LF), 500, 250);
         }},
        {"extbatch import of 500 lines saved as UTF-16: system calls per appended section", "≤ 1.05; marginal ≤ 5",
         [=] {
             // The smaller upload is padded to the plain size of 500 lines before it is converted,
             // so both files come to 2 + 2 × 77,000 = 154,002 bytes in UTF-16.
             return system_calls_per_section("import of 500 lines, UTF-16", import_run(500, 0, Saved::UTF_16),
                                             import_run(250, import_file(500).size(), Saved::UTF_16), 500, 250);
         }},
        {"extbatch range of 500, random passwords: system calls per appended section", "≤ 1.05; marginal ≤ 5",
         [] {
             return system_calls_per_section("range of 500, random passwords", range_run(RANGE_COUNT, false),
                                             range_run(RANGE_COUNT / 2, false), RANGE_COUNT, RANGE_COUNT / 2);
         }},
        {"extbatch range of 500, given password: system calls per appended section", "≤ 1.05; marginal ≤ 5",
         [] {
             return system_calls_per_section("range of 500, given password", range_run(RANGE_COUNT, true),
                                             range_run(RANGE_COUNT / 2, true), RANGE_COUNT, RANGE_COUNT / 2);
         }},
        {"extbatch: child processes (strace -f: clone, fork or vfork / execve)", "none: 0 / 1 in every run",
         child_processes},
        {"extbatch: peak memory, 1 KB vs 100 MB import file", "within 10 %", peak_memory_figure},
        {"queryguard: stripped size", "≤ 1.5 × C",
         [] { return sizes_against_c(QUERYGUARD_BINARY, REFERENCE_QUERYGUARD); }},
        {"boardmodel: stripped size", "≤ 1.5 × C",
         [] { return sizes_against_c(BOARDMODEL_BINARY, REFERENCE_BOARDMODEL); }},
        {"extbatch: stripped size", "≤ 64 KiB", extbatch_size},
        {"shared libraries needed (DT_NEEDED)", "the C library only", shared_libraries},
    };
}

// Joins a measurement's texts with what it found, so that nothing is printed until all the figures
// are known.
struct Row {
    std::string figure, target;
    Figure found;
};

// Writes a Markdown table and then the notes as a list. The cells are written as they are, so a
// figure's name, value and target must not hold a '|'; the pipeline's command line, which has one,
// stands in a note.
void print_table(const std::vector<Row> &rows, const std::vector<std::string> &notes)
{
    std::cout << "| figure | value | target | met |\n|---|---|---|---|\n";
    for (const Row &r : rows)
        std::cout << "| " << r.figure << " | " << r.found.value << " | " << r.target << " | "
                  << (r.found.met ? "yes" : "**no**") << " |\n";
    std::cout << "\n";
    for (const std::string &note : notes)
        std::cout << "- " << note << "\n";
}

const char USAGE[] = "usage: bench --valgrind PATH --strace PATH --output DIR [--only TEXT] "
                     "[--qemu PATH --armhf-extbatch PATH --armhf-lean PATH] [--static-extbatch PATH]";

// Each option takes a value, so the arguments are read in pairs and an option at the end without
// one prints the usage. When an option is given twice, the later value holds.
void parse_arguments(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        if (i + 1 >= argc)
            die(USAGE);
        std::string value = argv[++i];
        if (option == "--valgrind")
            settings.valgrind = value;
        else if (option == "--strace")
            settings.strace = value;
        else if (option == "--output")
            settings.output = value;
        else if (option == "--only")
            settings.only = value;
        else if (option == "--qemu")
            settings.qemu = value;
        else if (option == "--armhf-extbatch")
            settings.armhf_extbatch = value;
        else if (option == "--armhf-lean")
            settings.armhf_lean = value;
        else if (option == "--static-extbatch")
            settings.static_extbatch = value;
        else
            die("unknown option " + option);
    }
    if (settings.valgrind.empty() || settings.strace.empty() || settings.output.empty())
        die(USAGE);
    // A directory left by an earlier run is used again, and profiles of the same name are
    // overwritten. One level is created; the parent has to exist.
    if (mkdir(settings.output.c_str(), 0755) != 0 && errno != EEXIST)
        die("cannot make " + settings.output);
}

}  // namespace

// Parses the options, makes sure a throwaway root can be made, runs the selected rows one after
// another and prints the table at the end. It returns 0 even when targets are missed, which shows
// in the table alone; a status of 1 means that the benchmark had to stop.
int main(int argc, char **argv)
{
    parse_arguments(argc, argv);
    const std::string &reason = sandbox::unavailable_reason();
    if (!reason.empty())
        die("cannot make a throwaway root here: " + reason);

    std::vector<Row> rows;
    std::vector<std::string> notes;
    for (const Measurement &measurement : measurements()) {
        // An empty --only is found in each name, and an empty asked_by in each --only, so by
        // default the ordinary rows pass both tests. The slow row needs its asked_by text inside
        // --only: "adversarial" matches its name but not the second test, "one 10 MB line" passes
        // both.
        if (measurement.figure.find(settings.only) == std::string::npos ||
            settings.only.find(measurement.asked_by) == std::string::npos)
            continue;
        Figure found = measurement.measure();
        // Progress goes to standard error, so standard output holds the table and notes alone and
        // can be redirected into a file.
        std::cerr << "bench: " << measurement.figure << ": " << found.value << "\n";
        rows.push_back({measurement.figure, measurement.target, found});
        for (const std::string &note : found.notes)
            if (std::find(notes.begin(), notes.end(), note) == notes.end())
                notes.push_back(note);
    }
    notes.push_back(std::string("Built by ") + BUILD_COMPILERS + "; flags " + BUILD_FLAGS + ".");
    print_table(rows, notes);
    return 0;
}
