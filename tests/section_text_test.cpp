// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include <gtest/gtest.h>

#include <string>

#include "extbatch.h"
#include "section_text.h"
#include "record_helpers.h"
#include "named_cases.h"

namespace {

// Checks the configuration section that section_text writes for one record, in two layouts. Each
// test builds a record from a map of field index to text, builds template settings from a block of
// lines, makes the call, and compares the whole text or chosen lines. The imported layout takes
// its values from the record and fills some empty ones with defaults, while the generated layout
// mixes a few record lines with template lines copied as they stand. The call also changes the
// record, so checks on record fields must follow it.
const std::map<int, std::string> FRONT_DESK = {
    {0, "801"},      {1, "yes"},       {2, "801"},      {3, "friend"},   {5, "yes"},
    {6, "2"},        {7, "dynamic"},   {8, "default"},  {9, "Front Desk"}, {11, "yes"},
    {14, "no"},      {15, "yes"},      {16, "no"},      {18, "no"},      {20, "rfc2833"},
    {21, "no"},      {22, "yes"},      {24, "udp"},     {25, "no"},      {27, "all"},
    {28, "ulaw;alaw"}, {29, "0.0.0.0/0.0.0.0"}, {30, "10.0.0.0/255.0.0.0"}, {31, "1;2"},
};

// The fixture leaves out qualify, nat, videosupport, srtpcapable and pickupgroup, so their
// expected values yes, yes, no, no and 1 are defaults. Secret, vmsecret, email and dahdichan are
// left out too, but have no default and are written with nothing after the equals sign.
TEST(ImportedSection, WorkedExample)
{
    auto record = make_record(FRONT_DESK);
    auto templates = make_templates("");
    EXPECT_EQ(section_text(*record, SectionLayout::IMPORTED, *templates),
              "\n\n[801]\n"
              "cid_number = 801\n"
              "transfer = yes\n"
              "mailbox = 801\n"
              "type = friend\n"
              "qualify = yes\n"
              "hasdirectory = yes\n"
              "call-limit = 2\n"
              "host = dynamic\n"
              "callgroup  = 1,2\n"
              "pickupgroup  = 1\n"
              "context = DLPN_default\n"
              "fullname = Front Desk\n"
              "secret = \n"
              "hasvoicemail = yes\n"
              "vmsecret = \n"
              "email = \n"
              "delete = no\n"
              "hassip = yes\n"
              "hasiax = no\n"
              "dahdichan = \n"
              "hasmanager = no\n"
              "nat = yes\n"
              "dtmfmode = rfc2833\n"
              "hasagent = no\n"
              "callwaiting = yes\n"
              "videosupport = no\n"
              "transport = udp\n"
              "encryption = no\n"
              "srtpcapable = no\n"
              "disallow = all\n"
              "allow = ulaw,alaw\n"
              "deny = 0.0.0.0/0.0.0.0\n"
              "permit = 10.0.0.0/255.0.0.0\n");
    // Defaults and converted lists are stored back in the record, not just printed. Allow went in
    // as ulaw;alaw and callgroup as 1;2, and both now hold commas, so a later reader of the same
    // record sees the changed values.
    EXPECT_STREQ(record->field[field::QUALIFY], "yes");
    EXPECT_STREQ(record->field[field::NAT], "yes");
    EXPECT_STREQ(record->field[field::VIDEOSUPPORT], "no");
    EXPECT_STREQ(record->field[field::SRTPCAPABLE], "no");
    EXPECT_STREQ(record->field[field::DISALLOW], "all");
    EXPECT_STREQ(record->field[field::ALLOW], "ulaw,alaw");
    EXPECT_STREQ(record->field[field::CALLGROUP], "1,2");
}

// Holds one line for each of the 21 settings that the generated layout takes from the template.
// They have no spaces around the equals sign, unlike lines built from the record, so the expected
// text shows where each line came from.
const char FULL_TEMPLATE[] =
    "transfer=yes\ntype=friend\nhasdirectory=yes\ncall-limit=2\nhost=dynamic\n"
    "hasvoicemail=yes\nvmsecret=\ndelete=no\nhassip=yes\nhasiax=no\nhasmanager=no\n"
    "nat=yes\ndtmfmode=rfc2833\nhasagent=no\ncallwaiting=yes\nvideosupport=no\n"
    "transport=udp\nencryption=no\nsrtpcapable=no\ndisallow=all\nallow=ulaw,alaw\n";

// The 21 template lines join 10 lines that the layout writes itself, such as mailbox, qualify and
// context. Both kinds are interleaved in the same setting order as the imported section.
TEST(GeneratedSection, WorkedExample)
{
    auto record = make_record({{field::CID_NUMBER, "802"}, {field::MAILBOX, "802"}, {field::DIAL_RULE, "default"}});
    auto templates = make_templates(FULL_TEMPLATE);
    EXPECT_EQ(section_text(*record, SectionLayout::GENERATED, *templates),
              "\n\n[802]\n"
              "cid_number = 802\n"
              "transfer=yes\n"
              "mailbox = 802\n"
              "type=friend\n"
              "qualify = yes\n"
              "hasdirectory=yes\n"
              "call-limit=2\n"
              "host=dynamic\n"
              "callgroup  = 1\n"
              "pickupgroup  = 1\n"
              "context = DLPN_default\n"
              "fullname = 802\n"
              "secret = \n"
              "hasvoicemail=yes\n"
              "vmsecret=\n"
              "email = \n"
              "delete=no\n"
              "hassip=yes\n"
              "hasiax=no\n"
              "dahdichan = \n"
              "hasmanager=no\n"
              "nat=yes\n"
              "dtmfmode=rfc2833\n"
              "hasagent=no\n"
              "callwaiting=yes\n"
              "videosupport=no\n"
              "transport=udp\n"
              "encryption=no\n"
              "srtpcapable=no\n"
              "disallow=all\n"
              "allow=ulaw,alaw\n");
}

// A setting with no template line is left out altogether, not written empty. The fullname and deny
// values are filled in to prove that this layout does not use them: fullname shows the number 7,
// and no deny line appears.
TEST(GeneratedSection, WithoutTemplateLinesHoldsOnlyItsOwnLines)
{
    auto record = make_record({{field::CID_NUMBER, "7"}, {field::MAILBOX, "7"}, {field::DIAL_RULE, "r"}, {field::SECRET, "pw"},
                               {field::FULLNAME, "ignored"}, {field::DENY, "ignored"}});
    auto templates = make_templates("");
    EXPECT_EQ(section_text(*record, SectionLayout::GENERATED, *templates),
              "\n\n[7]\ncid_number = 7\nmailbox = 7\nqualify = yes\ncallgroup  = 1\n"
              "pickupgroup  = 1\ncontext = DLPN_r\nfullname = 7\nsecret = pw\nemail = \n"
              "dahdichan = \n");
}

// The record is the same for each case, so only template_lines can change the section that comes
// out.
struct TemplateCase : NamedCase {
    std::string template_lines;
    std::string section;
};

class GeneratedTemplateLines : public testing::TestWithParam<TemplateCase> {};

// Template lines land at their own settings' places, as the file has them.
TEST_P(GeneratedTemplateLines, StandAtTheirSettingsPlaces)
{
    auto record = make_record({{field::CID_NUMBER, "7"}, {field::MAILBOX, "7"}, {field::DIAL_RULE, "r"},
                               {field::SECRET, "pw"}});
    auto templates = make_templates(GetParam().template_lines);
    EXPECT_EQ(section_text(*record, SectionLayout::GENERATED, *templates), GetParam().section);
}

// In SomeKeys the template has nat before host, yet host comes out before callgroup and nat after
// dahdichan, so the setting order decides, not the template order. In the second case two lines
// match nat without regard to case; the later one, Nat=no, replaces the first and keeps its own
// spelling. The third shows a CR LF reduced to LF and a missing final LF supplied.
INSTANTIATE_TEST_SUITE_P(
    Templates, GeneratedTemplateLines,
    testing::Values(
        TemplateCase{"SomeKeys", "nat=no\nhost=h\n",
                     "\n\n[7]\ncid_number = 7\nmailbox = 7\nqualify = yes\nhost=h\ncallgroup  = 1\n"
                     "pickupgroup  = 1\ncontext = DLPN_r\nfullname = 7\nsecret = pw\nemail = \n"
                     "dahdichan = \nnat=no\n"},
        TemplateCase{"OwnCaseAndSpacingLastWins", "NAT = yes ; first\nNat=no\nTYPE=peer\n",
                     "\n\n[7]\ncid_number = 7\nmailbox = 7\nTYPE=peer\nqualify = yes\ncallgroup  = 1\n"
                     "pickupgroup  = 1\ncontext = DLPN_r\nfullname = 7\nsecret = pw\nemail = \n"
                     "dahdichan = \nNat=no\n"},
        TemplateCase{"CrLfAndNoFinalLf", "allow=ulaw\r\ncallwaiting=no",
                     "\n\n[7]\ncid_number = 7\nmailbox = 7\nqualify = yes\ncallgroup  = 1\n"
                     "pickupgroup  = 1\ncontext = DLPN_r\nfullname = 7\nsecret = pw\nemail = \n"
                     "dahdichan = \ncallwaiting=no\nallow=ulaw\n"}),
    CaseName());

struct RuleCase : NamedCase {
    std::map<int, std::string> fields;  // besides number 900
    std::vector<std::string> present;   // whole lines expected
    std::vector<std::string> absent;    // line starts that must not occur
};

class ImportedRules : public testing::TestWithParam<RuleCase> {};

TEST_P(ImportedRules, WriteTheExpectedLines)
{
    // Copied because the test parameter is const and the number still has to be added.
    std::map<int, std::string> fields = GetParam().fields;
    fields[field::CID_NUMBER] = "900";
    auto record = make_record(fields);
    // A full template is passed on purpose: the imported layout must not use it, which the
    // Defaults case checks by requiring that no line starts with transfer=yes.
    auto templates = make_templates(FULL_TEMPLATE);
    std::string text = section_text(*record, SectionLayout::IMPORTED, *templates);
    // The LF on both sides forces a whole-line match. Without the leading one, "allow = " would
    // also be found inside "disallow = "; without the trailing one, a line with an unwanted value
    // would pass as an empty one.
    for (const std::string &line : GetParam().present)
        EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << text;
    // Only the leading LF is added here, so "deny" rules out a deny line whatever its value.
    for (const std::string &start : GetParam().absent)
        EXPECT_EQ(text.find("\n" + start), std::string::npos) << start << " in\n" << text;
}

// Deny controls the pair: permit alone writes neither line, while deny alone writes both, with
// permit empty. Semicolons become commas in allow, callgroup and pickupgroup but stay in deny and
// permit. Disallow has no default, so it stays empty whether srtpcapable is given or not.
INSTANTIATE_TEST_SUITE_P(
    Fields, ImportedRules,
    testing::Values(
        RuleCase{"Defaults", {},
                 {"qualify = yes", "nat = yes", "videosupport = no", "srtpcapable = no",
                  "disallow = ", "callgroup  = 1", "pickupgroup  = 1", "context = DLPN_",
                  "allow = "},
                 {"deny", "permit", "transfer=yes"}},
        RuleCase{"SrtpEmptyKeepsTypedDisallow", {{field::SRTPCAPABLE, ""}, {field::DISALLOW, "all"}},
                 {"srtpcapable = no", "disallow = all"}, {}},
        RuleCase{"SrtpGivenKeepsEmptyDisallow", {{field::SRTPCAPABLE, "yes"}},
                 {"srtpcapable = yes", "disallow = "}, {}},
        RuleCase{"ListsUseCommas",
                 {{field::ALLOW, "ulaw;alaw;gsm"}, {field::CALLGROUP, "1;3"}, {field::PICKUPGROUP, "2;4"}},
                 {"allow = ulaw,alaw,gsm", "callgroup  = 1,3", "pickupgroup  = 2,4"}, {}},
        RuleCase{"DenyAndPermitKeepSemicolons", {{field::DENY, "a;b"}, {field::PERMIT, "c;d"}},
                 {"deny = a;b", "permit = c;d"}, {}},
        RuleCase{"PermitWithoutDenyIsDropped", {{field::PERMIT, "10.0.0.0/8"}}, {}, {"deny", "permit"}},
        RuleCase{"DenyWithEmptyPermit", {{field::DENY, "0.0.0.0/0"}}, {"deny = 0.0.0.0/0", "permit = "},
                 {}},
        RuleCase{"GivenValuesStay", {{field::QUALIFY, "no"}, {field::NAT, "never"}, {field::VIDEOSUPPORT, "yes"}},
                 {"qualify = no", "nat = never", "videosupport = yes"}, {}}),
    CaseName());

// With deny empty the last two lines drop out, which makes allow the final line.
TEST(ImportedSection, AllEmptyFieldsEndWithAllowLine)
{
    auto record = make_record({{field::CID_NUMBER, "1"}});
    auto templates = make_templates("");
    std::string text = section_text(*record, SectionLayout::IMPORTED, *templates);
    // Stops the test on a short text, where size() - 10 would wrap round and make substr throw.
    // Ten is the length of the expected ending, including its two LFs.
    ASSERT_GE(text.size(), 10u);
    EXPECT_EQ(text.substr(text.size() - 10), "\nallow = \n");
    // Two blank lines, one header and 31 settings give 34 LFs; deny and permit would add two more.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 1 + 31);
}

// Context is the tightest case: the DLPN_ prefix makes its value 260 characters, longer than the
// field it comes from, so the text must not be built in a buffer of field size.
TEST(Sections, FieldsOf255CharactersAreWrittenWhole)
{
    std::string longest(FIELD_LENGTH, 'p');
    auto record = make_record({{field::CID_NUMBER, "5"}, {field::DIAL_RULE, longest}, {field::PICKUPGROUP, longest},
                               {field::SECRET, longest}});
    auto templates = make_templates("");
    std::string imported = section_text(*record, SectionLayout::IMPORTED, *templates);
    EXPECT_NE(imported.find("\ncontext = DLPN_" + longest + "\n"), std::string::npos);
    EXPECT_NE(imported.find("\npickupgroup  = " + longest + "\n"), std::string::npos);
    // Reuses the record that the imported call has already changed; secret is still written whole.
    std::string generated = section_text(*record, SectionLayout::GENERATED, *templates);
    EXPECT_NE(generated.find("\nsecret = " + longest + "\n"), std::string::npos);
}

}  // namespace
