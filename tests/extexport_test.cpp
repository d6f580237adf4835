// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// extexport end to end in the throwaway root: what users files become, the
// files the reader refuses, and the output that cannot be written.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "extbatch_sandbox.h"
#include "named_cases.h"

namespace {

using namespace extbatch_test;

// The header row, from the contract's column names.
std::string header_row()
{
    // The names are joined as they stand, with no quoting. The comma goes in front of a name only
    // once the row holds something, so the row neither starts nor ends with one.
    std::string row;
    for (const char *name : HEADER_NAMES.name)
        row += std::string(row.empty() ? "" : ",") + name;
    return row + "\n";
}

// A row whose cells are those given by column name (as written, quotes and
// all), the others empty.
std::string row(const std::map<std::string, std::string> &cells)
{
    // The loop goes by column position, so the order in which a case gives its cells does not
    // matter. A key that is no column name is dropped without a word, so a misspelt one shows up
    // only as an empty cell. For example, row({{"number", "6008"}}) is 6008, then 32 commas and a
    // line end.
    std::string text;
    for (int i = 0; i < 33; i++) {
        auto it = cells.find(HEADER_NAMES[i]);
        text += (i ? "," : "") + (it != cells.end() ? it->second : "");
    }
    return text + "\n";
}

// The keys of the 33 whose absence the export notes, in the columns' order.
const char *const NOTED_KEYS[] = {
    "cid_number", "transfer", "mailbox", "type", "qualify", "hasdirectory", "call-limit", "host", "context",
    "fullname", "secret", "hasvoicemail", "vmsecret", "email", "delete", "hassip", "hasiax", "dahdichan",
    "hasmanager", "nat", "dtmfmode", "hasagent", "callwaiting", "videosupport", "transport", "encryption",
    "srtpcapable", "disallow", "allow", "callgroup", "pickupgroup",
};

// The absent line of section `name` that holds the keys `held` (and not deny).
std::string absent_but(const std::string &name, const std::set<std::string> &held)
{
    // The order comes from NOTED_KEYS, not from the set, since the export is compared byte for
    // byte. The names here are setting keys, not the column names that row() takes: "cid_number"
    // here, "number" there. A held name that is not in the list, such as a misspelt one, changes
    // nothing.
    std::string line;
    for (const char *key : NOTED_KEYS)
        if (!held.count(key))
            line += (line.empty() ? "" : ", ") + std::string(key);
    // This line is written even when nothing is left to list, so a section that holds all the
    // noted keys must be expected without calling this function, as imported_row() and
    // generated_row() are.
    return "# " + name + ": absent: " + line + "\n";
}

// The row of imported_section(number), and of generated_section().
std::string imported_row(const std::string &n)
{
    // Columns left out here, such as hasdirectory and email, are expected as empty cells, yet the
    // cases add no absent line after this row: an empty cell alone does not mean that the key is
    // absent. The values with a comma carry their CSV quotes already, because row() adds none.
    return row({{"number", n}, {"transfer", "yes"}, {"mailbox", n}, {"type", "friend"}, {"qualify", "yes"},
                {"host", "dynamic"}, {"dial rule", "default"}, {"fullname", "Name " + n}, {"secret", "pw" + n},
                {"nat", "yes"}, {"videosupport", "no"}, {"transport", "udp"}, {"srtpcapable", "no"},
                {"allow", "\"ulaw,alaw\""}, {"deny", "0.0.0.0/0.0.0.0"}, {"permit", "10.0.0.0/255.0.0.0"},
                {"callgroup", "\"1,2\""}, {"pickupgroup", "1"}});
}

std::string generated_row(const std::string &n, const std::string &rule, const std::string &password)
{
    // The dial rule and the password are the two values a caller chooses; the rest is fixed and
    // has to change together with generated_section(). Deny and permit stay empty without an
    // absent line, as neither is among NOTED_KEYS.
    return row({{"number", n}, {"transfer", "yes"}, {"mailbox", n}, {"type", "friend"}, {"qualify", "yes"},
                {"hasdirectory", "yes"}, {"call-limit", "2"}, {"host", "dynamic"}, {"dial rule", rule},
                {"fullname", n}, {"secret", password}, {"hasvoicemail", "yes"}, {"delete", "no"},
                {"hassip", "yes"}, {"hasiax", "no"}, {"hasmanager", "no"}, {"nat", "yes"},
                {"dtmfmode", "rfc2833"}, {"hasagent", "no"}, {"callwaiting", "yes"}, {"videosupport", "no"},
                {"transport", "udp"}, {"encryption", "no"}, {"srtpcapable", "no"}, {"disallow", "all"},
                {"allow", "\"ulaw,alaw\""}, {"callgroup", "1"}, {"pickupgroup", "1"}});
}

sandbox::Result run_export(std::vector<sandbox::Entry> seeds, sandbox::Options options = {})
{
    // Whatever argv the caller set is replaced, while seeds already in the options are kept and
    // the given ones go after them. The options are a copy, so the caller's own stay as they were.
    options.argv = {"extexport"};
    options.seeds.insert(options.seeds.end(), seeds.begin(), seeds.end());
    return sandbox::run(EXTEXPORT_BINARY, options);
}

// NamedCase is a base of this aggregate, so an entry in the table starts with an inner pair of
// braces for the name, then gives the fields below in order.
struct ExportCase : NamedCase {
    std::string users;
    // Holds the '#' comment lines as well as the rows, in the order they are printed.
    std::string rows;  // after the header row
};

class ExportOf : public sandbox::TestWithParam<ExportCase> {};

TEST_P(ExportOf, WritesTheHeaderRowAndEachNumberedSection)
{
    const ExportCase &c = GetParam();
    sandbox::Result result = run_export({users_file(c.users)});
    // The whole output is compared, so a comment line in the wrong place or an extra one fails
    // just as a wrong cell does.
    EXPECT_EQ(result.out, header_row() + c.rows);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(users(result), c.users) << "the users file is only read";
}

// What belongs to one section comes as its row, then its "not carried" lines, then its absent
// line. In the inheritance case 6003 takes nat=no, transport and language from phones, then sets
// nat=yes itself: the row has nat yes and transport tcp, the replaced nat=no and the columnless
// language are noted as not carried, and neither nat nor transport counts as absent. With parents
// (a,b) the later one wins, so secret is fromB. The number cell comes from the section's name:
// 6014 has no cid_number, which its absent line still lists.
const ExportCase EXPORTS[] = {
    {{"an_empty_users_file"}, "", ""},
    {{"no_numbered_section"}, "[general]\nbindport=5060\n", ""},
    {{"an_imported_section"}, imported_section("6001"), imported_row("6001")},
    {{"a_generated_section"}, generated_section("6002", "internal", "Sw0rd-fish.42"),
     generated_row("6002", "internal", "Sw0rd-fish.42")},
    {{"sections_in_file_order"}, generated_section("7001", "default", "a") + imported_section("6001"),
     generated_row("7001", "default", "a") + imported_row("6001")},
    {{"inheritance"},
     "[phones](!)\nnat=no\ntransport = tcp\nlanguage=fr\n\n[6003](phones)\ncid_number = 6003\nsecret = abc\nnat = yes\n",
     row({{"number", "6003"}, {"secret", "abc"}, {"nat", "yes"}, {"transport", "tcp"}}) +
         "# 6003: not carried: nat=no\n# 6003: not carried: language=fr\n" +
         absent_but("6003", {"cid_number", "secret", "nat", "transport"})},
    {{"two_parents_in_order"}, "[a](!)\nsecret=fromA\n[b](!)\nsecret=fromB\nemail=b@x\n[6004](a,b)\ncid_number=6004\n",
     row({{"number", "6004"}, {"secret", "fromB"}, {"email", "b@x"}}) + "# 6004: not carried: secret=fromA\n" +
         absent_but("6004", {"cid_number", "secret", "email"})},
    {{"a_template_is_no_row"}, "[6000](!)\ncid_number = 6000\n" + imported_section("6001"), imported_row("6001")},
    {{"a_key_outside_the_33"}, imported_section("6001") + "accountcode = sales\n",
     imported_row("6001") + "# 6001: not carried: accountcode=sales\n"},
    {{"a_key_twice"}, "[6005]\ncid_number=6005\nsecret=first\nSECRET=second\n",
     row({{"number", "6005"}, {"secret", "second"}}) + "# 6005: not carried: secret=first\n" +
         absent_but("6005", {"cid_number", "secret"})},
    {{"an_escaped_semicolon_in_a_value"}, "[6006]\ncid_number=6006\nfullname=Sales\\;Kitchen\n",
     "# 6006: not exported: fullname holds a ';'\n"},
    {{"an_escaped_semicolon_not_carried"}, "[6006]\ncid_number=6006\nsetvar=A=1\\;B=2 ; a comment\n",
     row({{"number", "6006"}}) + "# 6006: not carried: setvar=A=1;B=2\n" + absent_but("6006", {"cid_number"})},
    {{"a_name_not_digits"}, "[60O5]\ncid_number = 60O5\n[general]\nx=1\n",
     "# 60O5: not exported: its name is not digits\n"},
    {{"a_second_section_of_a_name"}, imported_section("6001") + imported_section("6001"),
     imported_row("6001") + "# 6001: not exported: a section of the same name comes before it\n"},
    {{"additions_to_a_section"}, "[6007]\ncid_number=6007\n[6008]\ncid_number=6008\n[6007](+)\nsecret=late\n",
     row({{"number", "6007"}, {"secret", "late"}}) + absent_but("6007", {"cid_number", "secret"}) +
         row({{"number", "6008"}}) + absent_but("6008", {"cid_number"})},
    {{"comments_as_the_reader_takes_them"},
     ";--\n[6009]\ncid_number=6009\n--;\n[6010] ; Reception\ncid_number = 6010 ;-- a block --; \nsecret = x ; old\n",
     row({{"number", "6010"}, {"secret", "x"}}) + absent_but("6010", {"cid_number", "secret"})},
    {{"values_quoted"}, "[6011]\ncid_number=6011\nfullname = Smith, John\nemail=\"x\"@example.com\n",
     row({{"number", "6011"}, {"fullname", "\"Smith, John\""}, {"email", "\"\"\"x\"\"@example.com\""}}) +
         absent_but("6011", {"cid_number", "fullname", "email"})},
    {{"a_stray_close_hides_what_follows"}, "[6012]\ncid_number=6012\n--;\n[6013]\ncid_number=6013\n",
     row({{"number", "6012"}}) + absent_but("6012", {"cid_number"})},
    {{"a_template_among_the_options"}, "[base](!)\nnat=no\n[tpl](base,!)\n[TPL2](!)\n[6014](tpl,tpl2)\n",
     row({{"number", "6014"}, {"nat", "no"}}) + absent_but("6014", {"nat"})},
};
// googletest wants the names CaseName() gives to be unique within the suite and made of letters,
// digits and underscores, so keep the names in the table to that form.
INSTANTIATE_TEST_SUITE_P(Extexport, ExportOf, testing::ValuesIn(EXPORTS), CaseName());

// A users file the reader refuses, or that cannot be read: 255, nothing on
// standard output, the reason on standard error.
struct RefusalCase : NamedCase {
    // An entry rather than text, so that a case can put a FIFO, a directory or a file of mode 0 in
    // the place of the users file.
    sandbox::Entry users;
    std::string message;
};

class ExportRefused : public sandbox::TestWithParam<RefusalCase> {};

TEST_P(ExportRefused, WritesNothingAndSaysWhy)
{
    const RefusalCase &c = GetParam();
    sandbox::Options options;
    // A process with CAP_DAC_OVERRIDE opens a file whatever its mode. Without this the file of
    // mode 0 in the "unreadable" case would open, and its "Permission denied" would never come.
    options.without_dac_override = true;
    sandbox::Result result = run_export({c.users}, options);
    // Not even the header row may appear. The first case has a good section before the bad line,
    // so the program has to read the whole file before it prints anything.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.message);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, 255);
}

const RefusalCase REFUSALS[] = {
    {{"a_header_without_its_bracket"}, users_file(imported_section("6001") + "[6002\n"),
     "The PBX cannot read the users file: line 37 has a '[' without its ']', please check it.\n"},
    {{"options_without_their_parenthesis"}, users_file("[6002](phones\n"),
     "The PBX cannot read the users file: line 1 has a '(' without its ')', please check it.\n"},
    {{"a_setting_before_any_section"}, users_file("secret=x\n[6002]\n"),
     "The PBX cannot read the users file: line 1 has a setting before any section, please check it.\n"},
    {{"a_parent_not_read_before"}, users_file("[6002](phones)\n[phones](!)\n"),
     "The PBX cannot read the users file: line 1 takes settings from a section not read before it, please check it.\n"},
    {{"additions_to_no_section"}, users_file("[6002](+)\n"),
     "The PBX cannot read the users file: line 1 adds to a section not read before it, please check it.\n"},
    {{"a_backslash_before_a_blank"}, users_file("[6002]\n\\ secret=x\n"),
     "The PBX cannot read the users file: line 2 has a '\\' before a blank, please check it.\n"},
    {{"a_fifo"}, sandbox::fifo(USERS), "extexport: /etc/asterisk/users_extension.conf is not a regular file\n"},
    {{"a_directory"}, sandbox::directory(USERS),
     "extexport: /etc/asterisk/users_extension.conf is not a regular file\n"},
    {{"unreadable"}, sandbox::file(USERS, "[6001]\n", 0),
     "extexport: cannot open /etc/asterisk/users_extension.conf: Permission denied\n"},
};
INSTANTIATE_TEST_SUITE_P(Extexport, ExportRefused, testing::ValuesIn(REFUSALS), CaseName());

// Files the users file includes, read where the directive stands.
struct IncludeCase : NamedCase {
    std::vector<sandbox::Entry> seeds;
    std::string rows;     // after the header row
    std::string refusal;  // on standard error, when the file is refused
};

class ExportIncluding : public sandbox::TestWithParam<IncludeCase> {};

TEST_P(ExportIncluding, ReadsWhatTheReaderReads)
{
    const IncludeCase &c = GetParam();
    sandbox::Result result = run_export(c.seeds);
    // A non-empty refusal switches the three expectations together: no output, that message and
    // 255. The rows of such a case are not looked at, which is why the table leaves them empty.
    EXPECT_EQ(result.out, c.refusal.empty() ? header_row() + c.rows : "");
    EXPECT_EQ(result.err, c.refusal);
    EXPECT_EQ(result.exit_status, c.refusal.empty() ? 0 : 255);
}

sandbox::Entry conf(const std::string &name, const std::string &bytes)
{
    // The name may hold a subdirectory, as in "users.d/a.conf". The cases expect a relative
    // include to be looked up in this same directory, also when the directive stands in an
    // included file.
    return sandbox::file("/etc/asterisk/" + name, bytes);
}

std::string numbered(const std::string &n)
{
    return "[" + n + "]\ncid_number = " + n + "\n";
}

std::string numbered_row(const std::string &n)
{
    // The setting cid_number is the only one numbered() writes, so the other noted keys are
    // expected as absent.
    return row({{"number", n}}) + absent_but(n, {"cid_number"});
}

// The order of the rows shows where a file was read: 6002 from more.conf comes between 6001 and
// 6003. The glob case seeds b.conf before a.conf and still expects 6001 first, so the order is by
// name and not by creation; c.txt does not match, so 6009 must not appear. A refusal names the
// file holding the bad line when that is an included one: for loop.conf it is the directive inside
// it that is refused, not the one in the users file.
const IncludeCase INCLUDES[] = {
    {{"quoted_where_it_stands"},
     {users_file(numbered("6001") + "#include \"more.conf\"\n" + numbered("6003")), conf("more.conf", numbered("6002"))},
     numbered_row("6001") + numbered_row("6002") + numbered_row("6003"), ""},
    {{"bare_angled_and_absolute"},
     {users_file("#include a.conf\n#tryinclude <b.conf>\n#include /etc/asterisk/c.conf\n"),
      conf("a.conf", numbered("6001")), conf("b.conf", numbered("6002")), conf("c.conf", numbered("6003"))},
     numbered_row("6001") + numbered_row("6002") + numbered_row("6003"), ""},
    {{"a_glob_in_name_order"},
     {users_file("#include \"users.d/*.conf\"\n"), conf("users.d/b.conf", numbered("6002")),
      conf("users.d/a.conf", numbered("6001")), conf("users.d/c.txt", numbered("6009"))},
     numbered_row("6001") + numbered_row("6002"), ""},
    {{"nested_and_inheriting_across_files"},
     {users_file("[tpl](!)\nnat=no\n#include one.conf\n"), conf("one.conf", "#include two.conf\n"),
      conf("two.conf", "[6004](tpl)\n")},
     row({{"number", "6004"}, {"nat", "no"}}) + absent_but("6004", {"nat"}), ""},
    {{"a_missing_tryinclude"}, {users_file("#tryinclude nothere.conf\n" + numbered("6001"))},
     numbered_row("6001"), ""},
    {{"an_include_in_a_block_comment"}, {users_file(";--\n#include nothere.conf\n--;\n" + numbered("6001"))},
     numbered_row("6001"), ""},
    {{"exec_is_not_run"}, {users_file("#exec /bin/echo [6009]\n" + numbered("6001"))}, numbered_row("6001"), ""},
    {{"a_missing_include"}, {users_file(numbered("6001") + "#include nothere.conf\n")}, "",
     "The PBX cannot read the users file: line 3 includes a file that cannot be read, please check it.\n"},
    {{"an_include_that_includes_itself"}, {users_file("#include loop.conf\n"), conf("loop.conf", "#include loop.conf\n")},
     "", "The PBX cannot read the users file: line 1 of loop.conf includes a file that cannot be read, please check it.\n"},
    {{"a_refusal_in_an_included_file"}, {users_file("#include more.conf\n"), conf("more.conf", "[6001]\n[6002\n")},
     "", "The PBX cannot read the users file: line 2 of more.conf has a '[' without its ']', please check it.\n"},
};
INSTANTIATE_TEST_SUITE_P(Extexport, ExportIncluding, testing::ValuesIn(INCLUDES), CaseName());

class ExportTo : public sandbox::Test {};

TEST_F(ExportTo, NoUsersFileIsAnEmptyBoard)
{
    // The empty list seeds no users file at all, unlike the empty file among the EXPORTS cases.
    sandbox::Result result = run_export({});
    EXPECT_EQ(result.out, header_row());
    EXPECT_EQ(result.exit_status, 0);
    // Reading must not create the file either.
    EXPECT_EQ(users(result), "<absent>");
}

// Enough sections that the export is more than a pipe holds.
std::string many_sections()
{
    std::string users;
    // The numbers run from 10000 to 10499 without a repeat, since a second section of the same
    // name would give a comment in place of a row. An expected row is 146 bytes here, so 500 make
    // 73,000, above the 65,536 a Linux pipe holds by default; 400 would fit.
    for (int i = 0; i < 500; i++)
        users += imported_section(std::to_string(10000 + i));
    return users;
}

TEST_F(ExportTo, AClosedPipeEndsItQuietly)
{
    // When the reader leaves after a byte, an export that fitted in the pipe could be written in
    // full before that and succeed. Only one larger than the pipe is sure to meet the closed end.
    for (Descriptors descriptors : {Descriptors::PIPE_CLOSED_AT_ONCE, Descriptors::PIPE_CLOSED_AFTER_A_BYTE}) {
        SCOPED_TRACE(descriptors == Descriptors::PIPE_CLOSED_AT_ONCE ? "closed at once" : "after a byte");
        sandbox::Options options;
        options.seeds = {users_file(many_sections())};
        options.binaries = {EXTEXPORT_BINARY};
        // The function given here runs inside the sandbox and starts the program by its path
        // there, which is why the binary is listed in the options instead of being passed to
        // sandbox::run().
        sandbox::Result result = sandbox::run_function(
            [&] { return run_with_descriptors("/usr/local/sbin/extexport", {"extexport"}, descriptors); }, options);
        // A shell-style status for death by a signal is 128 plus its number, and SIGPIPE is 13. A
        // status of 255 shows that the program saw the failed write and ended by itself.
        EXPECT_EQ(result.exit_status, 255) << "255, not killed by SIGPIPE (141)";
        // A reader that goes away, as head does, is no error worth a message, unlike the full
        // device below.
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(ExportTo, AFullDeviceSaysSo)
{
    sandbox::Options options;
    // One section is enough, as /dev/full refuses any write with ENOSPC. A short export also
    // covers the late failure: if output is buffered, the error comes only with the last flush,
    // and the program has to check that too.
    options.seeds = {users_file(imported_section("6001"))};
    options.binaries = {EXTEXPORT_BINARY};
    sandbox::Result result = sandbox::run_function(
        [] { return sandbox::run_inside("/usr/local/sbin/extexport", {"extexport"}, 0, "/dev/full"); }, options);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.err, "extexport: cannot write the export: No space left on device\n");
}

TEST_F(ExportTo, AFileThatFillsUpKeepsNoHalfExport)
{
    sandbox::Options options;
    options.seeds = {users_file(many_sections()), sandbox::file("/tmp/export.csv", "")};
    // The export is over 73,000 bytes and 16k is 16,384, so the space runs out after part of the
    // rows has been written.
    options.tmp.size = "16k";
    options.binaries = {EXTEXPORT_BINARY};
    sandbox::Result result = sandbox::run_function(
        [] { return sandbox::run_inside("/usr/local/sbin/extexport", {"extexport"}, 0, "/tmp/export.csv"); },
        options);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(result.err, "extexport: cannot write the export: No space left on device\n");
    // The rows that did fit must be gone again. A cut file would otherwise look like a complete
    // export of a smaller board.
    EXPECT_EQ(file_of(result, "/tmp/export.csv"), "");
}

TEST_F(ExportTo, AClosedStandardOutputIsNotTheUsersFile)
{
    sandbox::Options options;
    options.seeds = {users_file(imported_section("6001"))};
    options.binaries = {EXTEXPORT_BINARY};
    // An open takes the lowest free descriptor. With 1 closed, the users file could become
    // descriptor 1 when it is opened, and output meant for standard output would then be aimed at
    // it.
    sandbox::Result result = sandbox::run_function(
        [] { return run_with_descriptors("/usr/local/sbin/extexport", {"extexport"}, Descriptors::STDOUT_CLOSED); },
        options);
    EXPECT_EQ(result.exit_status, 0);
    // The file must be unchanged to the byte, with no rows added or written over it.
    EXPECT_EQ(users(result), imported_section("6001"));
}

}  // namespace
