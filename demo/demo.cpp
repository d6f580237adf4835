// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Shows in one command what extbatch does: an import of a sample upload and a
// generated range, each run in a throwaway root against sample files.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "extbatch_contract.h"
#include "sandbox.h"

namespace {

using extbatch_test::RUN_LOG;
using extbatch_test::TEMPLATE;
using extbatch_test::USERS;

// Returns the file's bytes unchanged, so Windows line ends reach extbatch as they are. A failed
// open leaves the stream in a failed state, which the test after the copy still sees; an empty
// file just gives an empty string.
std::string read_sample(const std::string &name)
{
    std::ifstream in(std::string(DEMO_DIR) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in) {
        std::cerr << "demo: cannot read the sample file " << name << "\n";
        exit(1);
    }
    return bytes.str();
}

// For display only: an argument with a space gets single quotes, as in extbatch 'a b', and quotes
// inside an argument are not escaped.
std::string quoted(const std::vector<std::string> &args)
{
    std::string line;
    for (const std::string &arg : args)
        line += (line.empty() ? "" : " ") + (arg.find(' ') == std::string::npos ? arg : "'" + arg + "'");
    return line;
}

void heading(const std::string &text)
{
    std::cout << "\n--- " << text << " ---\n";
}

// Runs extbatch on the given users file and returns the users file after it.
std::string show_run(const std::vector<std::string> &args, const std::string &users,
                     const std::vector<sandbox::Entry> &uploads)
{
    sandbox::Options options;
    options.argv = {"extbatch"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    // Each run gets its own template and users file, so nothing carries over except what the
    // caller passes in users.
    options.seeds = {sandbox::file(TEMPLATE, read_sample("users_general.ini")), sandbox::file(USERS, users)};
    options.seeds.insert(options.seeds.end(), uploads.begin(), uploads.end());
    sandbox::Result result = sandbox::run(EXTBATCH_BINARY, options);
    // Only a run that could not be completed ends the demo; a nonzero exit status is shown below
    // like any other result.
    if (!result.error.empty() || !result.exited) {
        std::cerr << "demo: the sandboxed run failed: " << result.error << "\n";
        exit(1);
    }
    std::cout << "\n======== $ " << quoted(options.argv) << "\n";
    heading("standard output");
    std::cout << result.out;
    heading("run log " + std::string(RUN_LOG));
    std::cout << result.files[RUN_LOG];
    heading("exit status " + std::to_string(result.exit_status));
    std::string after = result.files[USERS];
    heading("sections appended to " + std::string(USERS));
    // Counts on the old content still being the start of the file, so that cutting off its length
    // leaves just the new sections. A file shorter than before would make substr throw.
    std::cout << after.substr(users.size()) << "\n";
    return after;
}

}  // namespace

int main()
{
    const std::string &reason = sandbox::unavailable_reason();
    if (!reason.empty()) {
        std::cerr << "demo: cannot make a throwaway root here: " << reason << "\n";
        return 1;
    }
    std::string users = read_sample("users_extension.conf");
    std::cout << "The users file holds extensions 6001 and 6002. The upload extensions.csv has\n"
                 "Windows line ends, a comment, two good lines, a duplicate of 6001, a number\n"
                 "with a letter O, and a line with a missing column.\n";
    // Keeping the returned text is what lets the second run find 6003 and 6004 already there. The
    // argument is the bare file name, while the upload itself is placed in /tmp.
    users = show_run({"extensions.csv"}, users,
                     {sandbox::file("/tmp/extensions.csv", read_sample("extensions.csv"))});
    std::cout << "Now a range of four from 6003: 6003 and 6004 exist after the import, so\n"
                 "6005 and 6006 are made, each with its own random password.\n";
    // Three arguments and no password; four numbers from 6003 end at 6006.
    show_run({"6003", "4", "default"}, users, {});
    return 0;
}
