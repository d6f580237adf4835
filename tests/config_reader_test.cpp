// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The test-only reader of the configuration grammar.
#include <gtest/gtest.h>

#include "config_reader.h"
#include "extbatch_sandbox.h"
#include "named_cases.h"

namespace {

// Sections as "[name](options) key=value ...", one per line, then the
// number of refused lines.
std::string shape(const config_reader::Config &config)
{
    std::string text;
    // Sections print in the order read and settings in file order, duplicates included, so a case
    // pins order as well as content. Directives are left out: "#include x.conf" leaves no trace
    // here beyond not being refused.
    for (const config_reader::Section &section : config.sections) {
        text += "[" + section.name + "]";
        // Empty options mean that no list was read: read() refuses "()", since the empty name in
        // it matches no section.
        if (!section.options.empty())
            text += "(" + section.options + ")";
        // The spacing and the "=>" form are gone by now, so "member => 1" prints as " member=1"
        // and an empty value as " z=".
        for (const config_reader::Setting &setting : section.settings)
            text += " " + setting.key + "=" + setting.value;
        text += "\n";
    }
    // This counts entries in errors, which need not be lines. In "[a]\nk=v\n--;\n" the "--;" line
    // is refused as no setting, and the depth left at -1 adds a second entry at the end, giving "2
    // refused".
    return text + std::to_string(config.errors.size()) + " refused";
}

// Cases are filled by position: the name for the base, then text, then shape. Both fields are
// strings, so swapping them would still compile.
struct ReadCase : NamedCase {
    std::string text;
    std::string shape;
};

class ConfigReader : public testing::TestWithParam<ReadCase> {};

TEST_P(ConfigReader, ReadsSectionsAndSettings)
{
    // One comparison of the whole text, so an extra section, a lost setting or a different error
    // count fails the case. What the errors say is checked in ConfigReaderRefusals.
    EXPECT_EQ(shape(config_reader::read(GetParam().text)), GetParam().shape);
}

// Names must be unique and hold only letters, digits or '_', as googletest requires of parameter
// names. NulByte passes its length, 16, because a plain literal would end at the NUL. In
// StrayCloseGoesBelowZero, "k=v --; x" begins at depth 0 and is read whole, but leaves depth -1;
// "[b]" is skipped, ";-- y" brings the depth back to 0, and "[c]" is read.
INSTANTIATE_TEST_SUITE_P(
    Texts, ConfigReader,
    testing::Values(
        ReadCase{"Empty", "", "0 refused"},
        ReadCase{"BothSpacings", "[general]\nx = 1\ny=2\nz =  \n", "[general] x=1 y=2 z=\n0 refused"},
        ReadCase{"HeaderTrailers", "[base](!)\n[1000](!)\n[1001] ; office\n[t](!,base) ;x\n",
                 "[base](!)\n[1000](!)\n[1001]\n[t](!,base)\n0 refused"},
        ReadCase{"BytesBelow33BeforeAHeader", "\f[a]\n\v[b]\n", "[a]\n[b]\n0 refused"},
        ReadCase{"OptionsNamingNoSectionReadBefore", "[a](x)\n[b](+)\n[c](C)\n", "3 refused"},
        ReadCase{"StrayCloseGoesBelowZero", "[a]\nk=v --; x\n[b]\n;-- y\n[c]\n", "[a] k=v --; x\n[c]\n0 refused"},
        ReadCase{"EndsBelowZero", "[a]\nk=v\n--;\n", "[a] k=v\n2 refused"},
        ReadCase{"CloseThatGoesOn", "[a]\n;--\n--; nat=yes\n", "[a] nat=yes\n0 refused"},
        ReadCase{"BackslashBeforeABlank", "[a]\n\\ x=1\n\\=y=2\n", "[a] =y=2\n1 refused"},
        ReadCase{"DirectiveBeforeAnySection", "#include x.conf\n[a]\n", "[a]\n0 refused"},
        ReadCase{"Comments", "; top\n\n  ; indented\n[a]\nk = v ; note\nk2 = a\\;b\n",
                 "[a] k=v k2=a;b\n0 refused"},
        ReadCase{"BlockComment", "[a]\nk = v ;-- from here\n[b]\nx=1\n--; y = 2\n",
                 "[a] k=v y=2\n0 refused"},
        ReadCase{"ObjectArrow", "[a]\nmember => 1\n", "[a] member=1\n0 refused"},
        ReadCase{"CrLfAndNoFinalLineEnd", "[a]\r\nk = v\r\nj = w", "[a] k=v j=w\n0 refused"},
        ReadCase{"NoClosingBracket", "[a\n", "1 refused"},
        ReadCase{"TextAfterHeaderIsIgnored", "[a] b\n[c]x\n[d]\t\n", "[a]\n[c]\n[d]\n0 refused"},
        ReadCase{"IndentedHeader", " \t[a]\nk=v\n", "[a] k=v\n0 refused"},
        ReadCase{"OptionsOnlyRightAfterTheBracket", "[a] (!)\n[b](!)\n", "[a]\n[b](!)\n0 refused"},
        ReadCase{"ByteOrderMarkAtTheStart", "\xEF\xBB\xBF[a]\nk=v\n", "[a] k=v\n0 refused"},
        ReadCase{"ValuesLoseEveryByteBelow33AtTheirEnds", "[a]\nsecret = \x1b pw \x7f\x01\n",
                 "[a] secret=pw \x7f\n0 refused"},
        ReadCase{"BlockCommentsNest", "[a]\n;-- one ;-- two --;\n[b]\n--;\n[c]\n", "[a]\n[c]\n0 refused"},
        ReadCase{"EscapedSemicolonOpensNoBlock", "[a]\nk = x\\;--y\n[b]\n", "[a] k=x;--y\n[b]\n0 refused"},
        ReadCase{"ThreeDashesOpenNoBlock", "[a]\nk = x ;--- note\n[b]\n", "[a] k=x\n[b]\n0 refused"},
        ReadCase{"TextAfterABlockOnItsLine", ";-- x --;[a]\nk=v\n", "[a] k=v\n0 refused"},
        ReadCase{"OpeningBeforeClosing", "[a]\n;-- x --;-- y\n[b]\n--;\n--;\n[c]\n", "[a]\n[c]\n0 refused"},
        ReadCase{"EmptyName", "[]\n", "1 refused"},
        ReadCase{"SettingBeforeAnySection", "k = v\n[a]\n", "[a]\n1 refused"},
        ReadCase{"NeitherSectionNorSetting", "[a]\njunk\nk=v\n", "[a] k=v\n1 refused"},
        ReadCase{"NoKey", "[a]\n = v\n", "[a]\n1 refused"},
        ReadCase{"NulByte", std::string("[a]\nk = v\0w\nj=1\n", 16), "[a] j=1\n1 refused"},
        ReadCase{"UnclosedBlockComment", "[a]\n;-- open\nk=v\n", "[a]\n1 refused"}),
    CaseName());

TEST(ConfigReaderRefusals, NameTheLineAndWhy)
{
    config_reader::Config config = config_reader::read("[a]\nk=v\njunk here\n[b\n");
    // Numbers count from 1 and the text is the raw line without its line end. Reading goes on
    // after a refusal, so both bad lines are reported.
    EXPECT_EQ(config.errors, (std::vector<std::string>{"line 3: neither a section nor a setting: junk here",
                                                       "line 4: no closing ]: [b"}));
    // The refused "[b" adds no section. ASSERT stops here on a wrong count, before the index
    // below.
    ASSERT_EQ(config.sections.size(), 1u);
    EXPECT_EQ(config.sections[0].line, 1);
}

TEST(ConfigReaderSections, AGeneratedSectionReadsAsItsKeys)
{
    // The leading "[general]" puts the generated section at index 1.
    config_reader::Config config =
        config_reader::read("[general]\n" + extbatch_test::generated_section("801", "office", "pw"));
    EXPECT_EQ(config.errors, std::vector<std::string>{});
    ASSERT_EQ(config.sections.size(), 2u);
    EXPECT_EQ(config.sections[1].name, "801");
    // Keys compare in file order, so moving one in the generated section fails here too.
    EXPECT_EQ(config_reader::keys_of(config.sections[1]),
              (std::vector<std::string>{"cid_number", "transfer", "mailbox", "type", "qualify",
                                        "hasdirectory", "call-limit", "host", "callgroup",
                                        "pickupgroup", "context", "fullname", "secret",
                                        "hasvoicemail", "vmsecret", "email", "delete", "hassip",
                                        "hasiax", "dahdichan", "hasmanager", "nat", "dtmfmode",
                                        "hasagent", "callwaiting", "videosupport", "transport",
                                        "encryption", "srtpcapable", "disallow", "allow"}));
    // Index 10 is "context", the eleventh key above; its value carries the "office" argument.
    EXPECT_EQ(config.sections[1].settings[10].value, "DLPN_office");
}

}  // namespace
