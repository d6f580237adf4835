// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// A range's sections, built once and then changed only where the
// number or the password stands, against build_section's GENERATED layout
// for the same record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "extbatch.h"
#include "generated_section.h"
#include "range_number.h"
#include "record_helpers.h"

namespace {

struct Templates {
    const char *name;
    std::string lines;
    bool longest = false;  // every line then as long as a read captures
};

const std::vector<Templates> &template_cases()
{
    static const std::vector<Templates> cases = {
        {"none", ""},
        {"full",
         "transfer=yes\ntype=friend\nhasdirectory=yes\ncall-limit=2\nhost=dynamic\n"
         "hasvoicemail=yes\nvmsecret=\ndelete=no\nhassip=yes\nhasiax=no\nhasmanager=no\n"
         "nat=yes\ndtmfmode=rfc2833\nhasagent=no\ncallwaiting=yes\nvideosupport=no\n"
         "transport=udp\nencryption=no\nsrtpcapable=no\ndisallow=all\nallow=ulaw,alaw\n"},
        // Only some keys, out of order, repeated (the last one counts), in
        // other letter cases, indented, with CRs, ';' and no final LF.
        {"odd",
         "  ALLOW = g729;gsm\r\nnat=no\n\tType=peer\nnat=yes ; again\nhost\n"
         "[general]\ncall-limit=1\rx\ntransport=tls"},
        {"longest", "", true},
    };
    return cases;
}

std::unique_ptr<TemplateSettings> templates_of(const Templates &t)
{
    auto templates = make_templates(t.lines);
    if (t.longest)
        for (auto &line : templates->line) {
            std::string longest = std::string(TEMPLATE_READ_LENGTH, 'v') + "\n";
            memcpy(line, longest.c_str(), longest.size() + 1);
        }
    return templates;
}

const std::vector<std::string> &dial_rules()
{
    static const std::vector<std::string> rules = {"default", "", "office 2", std::string(FIELD_LENGTH, 'd')};
    return rules;
}

const std::vector<std::string> &secrets()
{
    static const std::vector<std::string> given = {"", "pw", "Ab3_-*#%@!", std::string(FIELD_LENGTH, 'p')};
    return given;
}

// build_section's section for the record a range fills for `number`.
std::string reference(const std::string &number, const std::string &dial_rule, const std::string &secret,
                      const TemplateSettings &templates)
{
    auto record = make_record({{field::CID_NUMBER, number}, {field::MAILBOX, number},
                               {field::DIAL_RULE, dial_rule}, {field::SECRET, secret}});
    return section_text(*record, SectionLayout::GENERATED, templates);
}

// `length` digits: `fill`, then `tail`.
std::string number_of(size_t length, char fill, const std::string &tail = "")
{
    std::string number(length, fill);
    number.replace(length - std::min(length, tail.size()), std::string::npos,
                   tail.substr(tail.size() - std::min(length, tail.size())));
    return number;
}

class AssembledSection : public testing::Test {
protected:
    std::unique_ptr<char[]> text = std::make_unique<char[]>(SECTION_SIZE);
    std::unique_ptr<ExtensionRecord> record;
    GeneratedSection section;

    // Starts the sections of a range with this dial rule and secret.
    void start(const std::string &dial_rule, const std::string &secret, const TemplateSettings &templates)
    {
        record = make_record({{field::DIAL_RULE, dial_rule}, {field::SECRET, secret}});
        start_generated_section(section, *record, templates, text.get());
    }

    // The section after putting `number` in, checked against the reference.
    void expect_number(const std::string &number, const std::string &dial_rule, const std::string &secret,
                       const TemplateSettings &templates)
    {
        size_t length = put_generated_number(section, number.c_str(), number.size());
        std::string want = reference(number, dial_rule, secret, templates);
        ASSERT_EQ(std::string(text.get(), length), want) << "number " << number;
        ASSERT_EQ(text[length], '\0');
    }
};

// Every number length a field allows, each first as a new length (the
// section built anew) and then as a second number of that length (only
// its copies written), over templates, dial rules and secrets.
TEST_F(AssembledSection, EqualsBuildSectionForEveryNumberLength)
{
    for (const Templates &t : template_cases()) {
        auto templates = templates_of(t);
        for (const std::string &dial_rule : dial_rules()) {
            for (const std::string &secret : secrets()) {
                SCOPED_TRACE(std::string(t.name) + " template, dial rule of " + std::to_string(dial_rule.size()) +
                             ", secret of " + std::to_string(secret.size()));
                start(dial_rule, secret, *templates);
                for (size_t length = 1; length <= FIELD_LENGTH; length++) {
                    expect_number(number_of(length, '1', "0"), dial_rule, secret, *templates);
                    expect_number(number_of(length, '9', "8"), dial_rule, secret, *templates);
                    if (HasFatalFailure())
                        return;
                }
                // Shorter again, as a section may be put to a new use.
                expect_number("7", dial_rule, secret, *templates);
            }
        }
    }
}

struct RangeCase {
    std::string start;
    int count;
};

// A range counted up as the range mode counts it, across carries and the
// places where the number outgrows its width.
TEST_F(AssembledSection, FollowsARangeAcrossWidthGrowth)
{
    const std::vector<RangeCase> ranges = {
        {"99990", 20},   {"0998", 5},   {"1299998", 4},         {"9", 3},
        {"", 12},        {"00099", 3},  {"99999999", 2},        {number_of(250, '4', "99998"), 3},
        {number_of(FIELD_LENGTH - 1, '9'), 3},
    };
    for (const Templates &t : template_cases()) {
        auto templates = templates_of(t);
        for (const RangeCase &range : ranges) {
            SCOPED_TRACE(std::string(t.name) + " template, start \"" + range.start + "\"");
            start("default", "pw", *templates);
            RangeNumber number;
            start_range_number(number, range.start.c_str());
            for (int i = 0; i < range.count; i++) {
                if (i > 0 && !count_range_number(number))
                    break;
                expect_number(number.text, "default", "pw", *templates);
                if (HasFatalFailure())
                    return;
            }
        }
    }
}

// With random passwords each number's password is written over the one
// the section was built with, before and after the section grows.
TEST_F(AssembledSection, TakesEachNewPassword)
{
    const std::vector<std::string> drawn_ones = {"aaaaaaaaaa", "Zz09_-*#%@", "0123456789", "!!!!!!!!!!"};
    for (const Templates &t : template_cases()) {
        SCOPED_TRACE(std::string(t.name) + " template");
        auto templates = templates_of(t);
        start("r", "xxxxxxxxxx", *templates);
        const std::vector<std::string> numbers = {"99998", "99999", "100000", "100001"};
        for (size_t i = 0; i < numbers.size(); i++) {
            const char *drawn = drawn_ones[i].c_str();
            strcpy(record->field[field::SECRET], drawn);
            put_generated_number(section, numbers[i].c_str(), numbers[i].size());
            put_generated_secret(section);
            EXPECT_EQ(std::string(text.get(), section.length), reference(numbers[i], "r", drawn, *templates))
                << "number " << numbers[i];
        }
    }
}

}  // namespace
