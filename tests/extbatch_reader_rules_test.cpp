// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// What the PBX reads is what was meant, end to end: numbers taken by the
// sections the PBX's reader sees, the users file that ends inside a block
// comment, template keys matched whole, blanks and control bytes at the
// ends of values, disallow as typed. Each users file is read back with the
// test-side model of that reader.
#include <gtest/gtest.h>


#include "config_reader.h"
#include "extbatch_sandbox.h"
#include "named_cases.h"
#include "users_reading_cases.h"

namespace {

using namespace extbatch_test;

// The sections the reader takes for extension `name`: templates are none.
int extensions_named(const config_reader::Config &config, const std::string &name)
{
    int count = 0;
    // An exclamation mark anywhere in the options makes a section a template, so [6020](!,base) is
    // left out while [6010](phones) counts.
    for (const config_reader::Section &section : config.sections)
        count += section.name == name && section.options.find('!') == std::string::npos;
    return count;
}

// The value the reader gives `key` in the last section named `name`.
std::string value_in(const std::string &users, const std::string &name, const std::string &key)
{
    config_reader::Config config = config_reader::read(users);
    // The placeholder can be compared like a value: a case that expects no deny line names "<no
    // deny>" as its value.
    std::string value = "<no " + key + ">";
    for (const config_reader::Section &section : config.sections)
        if (section.name == name) {
            // Starts afresh for each section of that name, so a key set in an earlier one does not
            // show through. Within a section the last setting wins. Values inherited from a
            // template are not looked up.
            value = "<no " + key + ">";
            for (const config_reader::Setting &setting : section.settings)
                if (setting.key == key)
                    value = setting.value;
        }
    return value;
}

// `taken` is what the PBX's reader makes of `users`: true if it sees an extension `number` there.
// `inventory` is kept separately because the two can disagree.
struct HeaderCase : NamedCase {
    std::string users;
    std::string number;
    bool taken;
    std::string inventory;  // /tmp/users_number, as every earlier version wrote it
};

using HeaderForms = sandbox::TestWithParam<HeaderCase>;

// An import and a range of the number: a taken one gets the duplicate
// message and no second section; one the reader does not see is added, and
// the reader then sees exactly one extension of that name. The inventory
// file is the same either way. The fast scan reads the users file as the
// plain reader does.
TEST_P(HeaderForms, TakeTheNumbersThePbxReads)
{
    const HeaderCase &c = GetParam();
    // Small pieces split markers such as ";--" and CR LF across two reads, so the scan has to
    // carry its state over; 65536 takes each of these files in one piece.
    for (size_t size : {1, 2, 3, 7, 65536}) {
        SCOPED_TRACE("pieces of " + std::to_string(size) + " bytes");
        expect_scan_reads_as_plain_reader(c.users, size);
    }
    // Column 8 is the dial rule, so the import asks for the same number and rule as the range
    // does.
    std::string line = upload_line(c.number, {{8, "default"}});
    auto imported = run_with_template({"up.csv"}, {users_file(c.users), import_file("up.csv", line)});
    auto ranged = run_with_template({c.number, "1", "default", "pw"}, {users_file(c.users)});
    // Both runs start from the same users file and are held to the same expectations; the trace
    // names the one that failed.
    for (const sandbox::Result *result : {&imported, &ranged}) {
        SCOPED_TRACE(result == &imported ? "import" : "range");
        EXPECT_EQ(result->exit_status, 0);
        EXPECT_EQ(file_of(*result, INVENTORY), c.inventory);
        config_reader::Config config = config_reader::read(users(*result));
        EXPECT_EQ(config.errors, std::vector<std::string>{});
        // Holds in both cases: a taken number was there once already, and a free one has just been
        // added once. A template of the same name is not counted.
        EXPECT_EQ(extensions_named(config, c.number), 1);
        // A taken number leaves the file as it was. Otherwise the old text must still be there in
        // full, with the new section after it.
        if (c.taken)
            EXPECT_EQ(users(*result), c.users);
        else
            EXPECT_EQ(users(*result).substr(0, c.users.size()), c.users);
    }
    // The same duplicate message comes from both modes, but the import puts the number of the
    // upload line with it.
    if (c.taken) {
        EXPECT_EQ(run_log(imported), line_message(1, already_existed(c.number)) + SUCCESS);
        EXPECT_EQ(run_log(ranged), already_existed(c.number) + SUCCESS);
    } else {
        EXPECT_EQ(run_log(imported), SUCCESS);
        EXPECT_EQ(run_log(ranged), SUCCESS);
        EXPECT_EQ(users(ranged), c.users + generated_section(c.number, "default", "pw"));
    }
}

// The inventory and the reader differ in both directions. The inventory takes lines with "[" in
// the first column, so it misses indented headers and one behind a byte order mark, yet lists
// templates and headers inside block comments. It also keeps what follows the bracket, as in "6002
// ; Reception". Blocks nest: ";-- a ;-- b --;" opens two and closes one, so 6031 is still
// commented out. Names match whole, so 60011, 600 and "6001 " with its blank leave 6001 free.
INSTANTIATE_TEST_SUITE_P(
    Users, HeaderForms,
    testing::Values(
        HeaderCase{"TrailingComment", "[general]\nx=1\n\n[6002] ; Reception\ncid_number = 6002\n", "6002", true,
                   "6002 ; Reception\n"},
        HeaderCase{"CommentRightAfter", "[6005];x\ncid_number = 6005\n", "6005", true, "6005;x\n"},
        HeaderCase{"BlankAfter", "[6001] \ncid_number = 6001\n", "6001", true, "6001 \n"},
        HeaderCase{"TabAfter", "[6001]\t\ncid_number = 6001\n", "6001", true, "6001\t\n"},
        HeaderCase{"Indented", "[general]\nx=1\n  [6004]\ncid_number = 6004\n", "6004", true, ""},
        HeaderCase{"TabIndented", "\t[6004]\ncid_number = 6004\n", "6004", true, ""},
        HeaderCase{"InheritsATemplate", "[phones](!)\nx=1\n[6010](phones)\ncid_number = 6010\n", "6010", true,
                   "6010(phones)\n"},
        HeaderCase{"ByteOrderMark", "\xEF\xBB\xBF[6001]\ncid_number = 6001\n", "6001", true, ""},
        HeaderCase{"CrLf", "[6001]\r\ncid_number = 6001\r\n", "6001", true, "6001\r\n"},
        HeaderCase{"TemplateOfTheName", "[6020](!)\nx=1\n", "6020", false, "6020(!)\n"},
        HeaderCase{"TemplateWithMore", "[base](!)\n[6020](!,base)\nx=1\n", "6020", false, "6020(!,base)\n"},
        HeaderCase{"InABlockComment", "[general]\nx=1\n;-- old\n[6030]\ncid_number = 6030\n--;\n", "6030",
                   false, "6030\n"},
        HeaderCase{"InANestedBlockComment", ";-- a ;-- b --;\n[6031]\n--;\n", "6031", false, "6031\n"},
        HeaderCase{"AfterABlockClosedOnItsLine", ";-- a --; [6034]\nx=1\n", "6034", true, ""},
        HeaderCase{"AfterABlockClosedAbove", ";-- a\n--;\n[6035]\nx=1\n", "6035", true, "6035\n"},
        HeaderCase{"EscapedSemicolonOpensNoBlock", "[general]\nx=a\\;--b\n[6032]\nx=1\n", "6032", true,
                   "6032\n"},
        HeaderCase{"ThreeDashesOpenNoBlock", "[general]\n;--- note\n[6033]\nx=1\n", "6033", true, "6033\n"},
        HeaderCase{"AfterALineComment", "[general]\nx=1 ; ;-- not a block\n[6036]\nx=1\n", "6036", true,
                   "6036\n"},
        HeaderCase{"OtherName", "[60011]\n[600]\n[6001 ]\n", "6001", false, "60011\n600\n6001 \n"}),
    CaseName());

// The reader would not see a section appended after an open block comment:
// every mode stops after the inventory, and nothing is appended.
struct StopCase : NamedCase {
    // `check` is the value for EXTBATCH_CHECK; when it is empty the variable is not set by the
    // test.
    std::vector<std::string> args;
    std::string check;
};

using OpenBlockComment = sandbox::TestWithParam<StopCase>;

TEST_P(OpenBlockComment, StopsEveryMode)
{
    // The first block is closed by "--;" on the last line, and ";-- again" opens another that
    // nothing closes. A scan that stopped at the first close would take the file for complete.
    const std::string before = "[6001]\nx=1\n;-- kept for later\n[6002]\nx = 1 --; ;-- again\n";
    sandbox::Options options;
    if (!GetParam().check.empty())
        options.env["EXTBATCH_CHECK"] = GetParam().check;
    auto result = run_with_template(GetParam().args,
                                    {users_file(before), import_file("up.csv", upload_line("801"))}, options);
    EXPECT_EQ(result.exit_status, 255);
    EXPECT_EQ(run_log(result), OPEN_BLOCK_COMMENT);
    EXPECT_EQ(users(result), before);
    // 6002 is listed although it is commented out, because the inventory goes by line starts. That
    // the file exists at all shows it is written before the stop.
    EXPECT_EQ(file_of(result, INVENTORY), "6001\n6002\n");
    EXPECT_EQ(result.out, "");
    // The upload is still in place after the stop, in check mode as well.
    EXPECT_EQ(file_of(result, "/tmp/up.csv"), upload_line("801"));
}

// Usage has no arguments and still gets the block comment message, so the users file is examined
// before the arguments decide the mode.
INSTANTIATE_TEST_SUITE_P(
    Modes, OpenBlockComment,
    testing::Values(StopCase{"Import", {"up.csv"}, ""}, StopCase{"Range", {"801", "2", "default"}, ""},
                    StopCase{"Usage", {}, ""}, StopCase{"CheckImport", {"up.csv"}, "1"},
                    StopCase{"CheckRange", {"801", "2", "default", "pw"}, "1"}),
    CaseName());

using OpenBlockCommentClosed = sandbox::Test;

// The counterpart to the stop above: once the block is closed, a section appended after it is
// visible to the reader, and the run goes through.
TEST_F(OpenBlockCommentClosed, AddsAsBefore)
{
    const std::string before = "[6001]\nx=1\n;-- kept for later\n[6002]\n--;\n";
    auto result = run_with_template({"801", "1", "default", "pw"}, {users_file(before)});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(users(result), before + generated_section("801", "default", "pw"));
}

// Sections the inventory does not list still hold extensions: more of them
// than the duplicate test can hold is a full PBX.
using IndentedSections = sandbox::Test;

TEST_F(IndentedSections, BeyondWhatTheTestHoldsAreAFullPbx)
{
    // The two counts lie on either side of the limit: 2047 sections can still be tested for
    // duplicates, 2048 cannot.
    for (int sections : {2047, 2048}) {
        SCOPED_TRACE(std::to_string(sections) + " indented sections");
        std::string before;
        for (int i = 0; i < sections; i++)
            before += "  [" + std::to_string(10000 + i) + "]\n";
        // With 2047 sections the names run from 10000 to 12046. The range asks for the last of
        // them, which must still be found, and for 12047, which is free.
        auto result = run_with_template({"12046", "2", "default", "pw"}, {users_file(before)});
        // The headers are indented, so the inventory stays empty and the full PBX cannot have been
        // concluded from it.
        EXPECT_EQ(file_of(result, INVENTORY), "");
        if (sections == 2047) {
            EXPECT_EQ(run_log(result), already_existed("12046") + SUCCESS);
            EXPECT_EQ(users(result), before + generated_section("12047", "default", "pw"));
        } else {
            EXPECT_EQ(result.exit_status, 255);
            EXPECT_EQ(run_log(result), PBX_FULL);
            EXPECT_EQ(users(result), before);
        }
    }
}

// The template lines a range copies: whole keys, in any letter case, after
// blanks; none from within a block comment.
struct TemplateCase : NamedCase {
    // `lines` go below [general] in the template. `key` is compared with its letter case, so it is
    // spelled as in those lines.
    std::string lines;
    std::string key;
    std::string copied;  // the line in the section, or "" for none
};

using TemplateKeys = sandbox::TestWithParam<TemplateCase>;

TEST_P(TemplateKeys, CopyTheLineOfTheWholeKey)
{
    const TemplateCase &c = GetParam();
    // Calls run directly because the case brings its own template. No users file is seeded, so
    // what is read back is the new section alone.
    auto result = run({"801", "1", "default", "pw"}, {template_file("[general]\n" + c.lines)});
    EXPECT_EQ(result.exit_status, 0);
    std::string section = users(result);
    config_reader::Config config = config_reader::read(section);
    EXPECT_EQ(config.errors, std::vector<std::string>{});
    // Must be an ASSERT: the loop below indexes sections[0], which would be out of range if
    // nothing was read.
    ASSERT_EQ(config_reader::names_of(config), std::vector<std::string>{"801"});
    // Counts the key instead of taking its last value, so that a template with two host lines has
    // to give one host line, not both.
    int found = 0;
    for (const config_reader::Setting &setting : config.sections[0].settings)
        found += setting.key == c.key;
    if (c.copied.empty()) {
        EXPECT_EQ(found, 0) << section;
    } else {
        EXPECT_EQ(found, 1);
        // The line breaks on both sides make this a match of the whole line, indentation and
        // trailing comment included.
        EXPECT_NE(section.find("\n" + c.copied + "\n"), std::string::npos) << section;
    }
}

// A key counts just when it is the whole word before "=", so callwaitingcallerid alone gives no
// callwaiting. Of several usable lines the last wins: host=a, then host=b, copies host=b. A line
// that opens a block comment without closing it is passed over, since copying it would comment out
// the rest of the section; the earlier allow=ulaw stays. If the block closes on the same line, the
// line is copied with its comment.
INSTANTIATE_TEST_SUITE_P(
    Templates, TemplateKeys,
    testing::Values(
        TemplateCase{"LongerKeyAfter", "callwaiting=no\ncallwaitingcallerid=yes\n", "callwaiting", "callwaiting=no"},
        TemplateCase{"LongerKeyBefore", "callwaitingcallerid=yes\ncallwaiting=no\n", "callwaiting", "callwaiting=no"},
        TemplateCase{"LongerKeyAlone", "callwaitingcallerid=yes\n", "callwaiting", ""},
        TemplateCase{"Hostname", "host=dynamic\nhostname=pbx\n", "host", "host=dynamic"},
        TemplateCase{"AllowSubscribe", "allow=ulaw\nallowsubscribe=no\nallowguest=no\n", "allow", "allow=ulaw"},
        TemplateCase{"KeyWithUnderscore", "nat=yes\nnat_mode=x\n", "nat", "nat=yes"},
        TemplateCase{"Indented", "  nat = no\n", "nat", "  nat = no"},
        TemplateCase{"TabIndented", "\tdtmfmode=info\n", "dtmfmode", "\tdtmfmode=info"},
        TemplateCase{"OtherLetterCase", "DisAllow=all\n", "DisAllow", "DisAllow=all"},
        TemplateCase{"InsideABlockComment", "allow=ulaw\n;--\nallow=gsm\n--;\n", "allow", "allow=ulaw"},
        TemplateCase{"InsideANestedBlockComment", "allow=ulaw\n;-- a ;-- b --;\nallow=gsm\n--;\n", "allow",
                     "allow=ulaw"},
        TemplateCase{"OpensABlockItDoesNotClose", "allow=ulaw\nallow=gsm ;-- old\nx\n--;\n", "allow",
                     "allow=ulaw"},
        TemplateCase{"ClosesABlockOnItsLine", "allow=ulaw\nallow=gsm ;-- old --;\n", "allow",
                     "allow=gsm ;-- old --;"},
        TemplateCase{"AfterABlock", ";-- old\nallow=gsm\n--;\nallow=alaw\n", "allow", "allow=alaw"},
        TemplateCase{"LastLineWins", "host=a\nhost=b\n", "host", "host=b"}),
    CaseName());

// Blanks at the ends of imported values: a password with one is refused,
// every other value loses them.
struct ValueCase : NamedCase {
    // `set` maps column numbers to the text put in them; the other columns keep what upload_line
    // gives them.
    std::map<int, std::string> set;
    std::string log;
    std::string key;    // read back from the section when it was added
    std::string value;
};

using ImportedValues = sandbox::TestWithParam<ValueCase>;

const std::string BLANK_PASSWORD = line_message(1, PASSWORD_BLANK);

TEST_P(ImportedValues, ReadBackAsTyped)
{
    const ValueCase &c = GetParam();
    auto result = run_with_template({"up.csv"}, {import_file("up.csv", upload_line("801", c.set))});
    // A refused line does not fail the import: the exit status is 0 and SUCCESS follows the
    // message. In a range the same kind of value ends the run with 255.
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(run_log(result), c.log);
    // An empty key marks a refused line. It was the upload's one line and no users file was
    // seeded, so none may exist afterwards.
    if (c.key.empty()) {
        EXPECT_EQ(users(result), "<absent>");
        return;
    }
    EXPECT_EQ(config_reader::read(users(result)).errors, std::vector<std::string>{});
    EXPECT_EQ(value_in(users(result), "801", c.key), c.value);
    // The section's own spelling of the line: the groups have two blanks.
    std::string written = c.key + (c.key == "pickupgroup" ? "  = " : " = ") + c.value;
    // A value beginning with "<" stands for a missing key, so there is no written line to search
    // for.
    if (c.value[0] != '<') {
        EXPECT_NE(users(result).find("\n" + written + "\n"), std::string::npos) << users(result);
    }
}

// Blanks go before defaults are chosen: two blanks in column 4 count as empty and give qualify its
// "yes", and a blank deny leaves no deny line even with a permit beside it. Lists change their
// separator, so " ulaw;alaw " becomes "ulaw,alaw". Quotes protect the comma in " Smith, John " but
// not the blanks around it. The last two cases read two keys from the same upload: "all" in column
// 27 is the disallow value, and srtpcapable still gets its default.
INSTANTIATE_TEST_SUITE_P(
    Values, ImportedValues,
    testing::Values(
        ValueCase{"SecretBlankAtStart", {{10, " pw"}}, BLANK_PASSWORD + SUCCESS, "", ""},
        ValueCase{"SecretBlankAtEnd", {{10, "pw "}}, BLANK_PASSWORD + SUCCESS, "", ""},
        ValueCase{"SecretTabAtEnd", {{10, "pw\t"}}, BLANK_PASSWORD + SUCCESS, "", ""},
        ValueCase{"VmsecretBlank", {{12, " 1234 "}}, BLANK_PASSWORD + SUCCESS, "", ""},
        ValueCase{"SecretBlankInside", {{10, "p w"}}, SUCCESS, "secret", "p w"},
        // Quotes do not keep blanks the PBX would drop.
        ValueCase{"QuotedSecretBlank", {{10, "\" pw \""}}, BLANK_PASSWORD + SUCCESS, "", ""},
        ValueCase{"QuotedFullName", {{9, "\" Smith, John \""}}, SUCCESS, "fullname", "Smith, John"},
        ValueCase{"DialRule", {{8, " internal"}}, SUCCESS, "context", "DLPN_internal"},
        ValueCase{"FullName", {{9, "\tFront Office "}}, SUCCESS, "fullname", "Front Office"},
        ValueCase{"Host", {{7, " dynamic\t"}}, SUCCESS, "host", "dynamic"},
        ValueCase{"BlankOnlyQualifyGetsItsDefault", {{4, "  "}}, SUCCESS, "qualify", "yes"},
        ValueCase{"BlankOnlyDenyIsNoDeny", {{29, " "}, {30, "10.0.0.0/8"}}, SUCCESS, "deny", "<no deny>"},
        ValueCase{"DenyAndPermit", {{29, " 0.0.0.0/0"}, {30, "10.0.0.0/8 "}}, SUCCESS, "permit", "10.0.0.0/8"},
        ValueCase{"ListItems", {{28, " ulaw;alaw "}}, SUCCESS, "allow", "ulaw,alaw"},
        ValueCase{"LastColumn", {{32, "2 "}}, SUCCESS, "pickupgroup", "2"},
        ValueCase{"DisallowBesideEmptySrtp", {{27, "all"}}, SUCCESS, "disallow", "all"},
        ValueCase{"SrtpDefault", {{27, "all"}}, SUCCESS, "srtpcapable", "no"}),
    CaseName());

// A dial rule or password of a range that the PBX would read otherwise.
struct RangeValueCase : NamedCase {
    // Both values are given as typed. On success the dial rule reads back with DLPN_ in front of
    // it.
    std::string dial_rule;
    std::string password;
    std::string log;  // "" when the range is added
};

using RangeValues = sandbox::TestWithParam<RangeValueCase>;

TEST_P(RangeValues, AreRefusedOrReadBackAsGiven)
{
    const RangeValueCase &c = GetParam();
    auto result = run_with_template({"801", "2", c.dial_rule, c.password});
    // A refused value stops the whole range before the first section, so no users file is created.
    if (!c.log.empty()) {
        EXPECT_EQ(result.exit_status, 255);
        EXPECT_EQ(run_log(result), c.log);
        EXPECT_EQ(users(result), "<absent>");
        return;
    }
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(run_log(result), SUCCESS);
    // Reads the second of the two sections, so a value that came out right just for the first
    // number would be noticed.
    EXPECT_EQ(value_in(users(result), "802", "secret"), c.password);
    EXPECT_EQ(value_in(users(result), "802", "context"), "DLPN_" + c.dial_rule);
}

// A tab at an end is reported as a blank, not as a control character, and one inside a value is
// accepted. A carriage return keeps its line break message even though it is a control character
// too. The remaining control bytes are refused wherever they stand: at the start, inside or at the
// end.
INSTANTIATE_TEST_SUITE_P(
    Values, RangeValues,
    testing::Values(RangeValueCase{"DialRuleBlankAtStart", " default", "pw", ARGUMENT_BLANK},
                    RangeValueCase{"DialRuleTabAtEnd", "default\t", "pw", ARGUMENT_BLANK},
                    RangeValueCase{"PasswordBlankAtEnd", "default", "pw ", ARGUMENT_BLANK},
                    RangeValueCase{"PasswordBlankOnly", "default", " ", ARGUMENT_BLANK},
                    RangeValueCase{"PasswordEscape", "default", "p\x1bw", ARGUMENT_CONTROL},
                    RangeValueCase{"PasswordSohAtStart", "default", "\x01pw", ARGUMENT_CONTROL},
                    RangeValueCase{"DialRuleVerticalTab", "def\vault", "pw", ARGUMENT_CONTROL},
                    RangeValueCase{"DialRuleDelete", "default\x7f", "pw", ARGUMENT_CONTROL},
                    RangeValueCase{"LineBreakStaysALineBreak", "default", "p\rw",
                                   ARGUMENT_LINE_BREAK},
                    RangeValueCase{"TabInside", "default", "p\tw", ""},
                    RangeValueCase{"BlankInside", "my rule", "p w", ""}),
    CaseName());

// The demonstration's upload: the codec restriction it types stays.
using Demonstration = sandbox::Test;

// Uses the demonstration's own template, users file and upload, so these have to keep working
// together when one of them is edited.
TEST_F(Demonstration, KeepsTheTypedDisallow)
{
    auto result = run({"extensions.csv"}, {template_file(demo_file("users_general.ini")),
                                           users_file(demo_file("users_extension.conf")),
                                           import_file("extensions.csv", demo_file("extensions.csv"))});
    EXPECT_EQ(result.exit_status, 0);
    config_reader::Config config = config_reader::read(users(result));
    EXPECT_EQ(config.errors, std::vector<std::string>{});
    // The names are compared in file order, which also shows that no number was added twice.
    EXPECT_EQ(config_reader::names_of(config), (std::vector<std::string>{"general", "6001", "6002", "6003", "6004"}));
    EXPECT_EQ(value_in(users(result), "6003", "srtpcapable"), "no");
    EXPECT_EQ(value_in(users(result), "6003", "disallow"), "all");
    EXPECT_EQ(value_in(users(result), "6004", "disallow"), "all");
    // value_in gives just the last setting of a section, so this looks at the whole file: two
    // disallow lines in all, none doubled and none in another section.
    EXPECT_EQ(values_of(users(result), "disallow"), (std::vector<std::string>{"all", "all"}));
}

}  // namespace
