// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The 33 settings of a section, in one table that the section builder, the
// import's judge, the header row's reader and the template's reader all
// read: a rule changes in one row.
#pragma once

#include <stddef.h>

#include "extbatch.h"

// The template lines a generated section copies, in the order a template
// line is matched against them.
namespace template_key {
enum : int {
    TRANSFER, TYPE, CALL_LIMIT, HOST, HASVOICEMAIL, HASMANAGER, HASDIRECTORY, VMSECRET, DELETE, HASSIP,
    HASIAX, NAT, DTMFMODE, HASAGENT, VIDEOSUPPORT, TRANSPORT, ENCRYPTION, SRTPCAPABLE, DISALLOW, ALLOW,
    CALLWAITING,
    COUNT,
    NONE = -1,
};
}  // namespace template_key
constexpr int TEMPLATE_KEY_COUNT = template_key::COUNT;

// What a generated section writes for a setting.
enum class Generated {
    FIELD,     // the record's field of this setting
    NUMBER,    // the extension number
    TEMPLATE,  // the template's line of this setting's key, whole
    YES,       // fixed values
    ONE,
    EMPTY,
    NOTHING,
};

// What an imported section writes for a setting.
enum class ImportRule {
    AS_IS,           // the value as uploaded
    DEFAULT_YES,     // "yes" when empty, stored into the record
    DEFAULT_NO,      // "no" when empty, stored into the record
    LIST,            // each ';' stored as the ',' that separates list items
    GROUP,           // a LIST, written as "1" when empty
    ONLY_WITH_DENY,  // as uploaded, and written only when deny is set
};

struct Setting {
    template <size_t N>
    constexpr Setting(const char (&key)[N], int field, const char *column, Generated generated,
                      int template_key, const char *template_text, ImportRule rule)
        : key(key), key_length(N - 1), field(field), column(column), generated(generated),
          template_key(template_key), template_text(template_text), rule(rule)
    {
    }
    const char *key;  // the line's start in a section
    size_t key_length;
    int field;
    const char *column;  // the column's name in an upload's header row
    Generated generated;
    int template_key;           // template_key::NONE when no template line is copied
    const char *template_text;  // what a template line starts with, or nullptr
    ImportRule rule;
};

// Every setting of a section, in the order the users file has them.
inline constexpr Setting SETTINGS[] = {
    {"cid_number = ", field::CID_NUMBER, "number",
     Generated::FIELD, template_key::NONE, nullptr, ImportRule::AS_IS},
    {"transfer = ", field::TRANSFER, "transfer",
     Generated::TEMPLATE, template_key::TRANSFER, "transfer", ImportRule::AS_IS},
    {"mailbox = ", field::MAILBOX, "mailbox",
     Generated::FIELD, template_key::NONE, nullptr, ImportRule::AS_IS},
    {"type = ", field::TYPE, "type",
     Generated::TEMPLATE, template_key::TYPE, "type", ImportRule::AS_IS},
    {"qualify = ", field::QUALIFY, "qualify",
     Generated::YES, template_key::NONE, nullptr, ImportRule::DEFAULT_YES},
    {"hasdirectory = ", field::HASDIRECTORY, "hasdirectory",
     Generated::TEMPLATE, template_key::HASDIRECTORY, "hasdirectory", ImportRule::AS_IS},
    {"call-limit = ", field::CALL_LIMIT, "call-limit",
     Generated::TEMPLATE, template_key::CALL_LIMIT, "call-limit", ImportRule::AS_IS},
    {"host = ", field::HOST, "host",
     Generated::TEMPLATE, template_key::HOST, "host", ImportRule::AS_IS},
    {"callgroup  = ", field::CALLGROUP, "callgroup",
     Generated::ONE, template_key::NONE, nullptr, ImportRule::GROUP},
    {"pickupgroup  = ", field::PICKUPGROUP, "pickupgroup",
     Generated::ONE, template_key::NONE, nullptr, ImportRule::GROUP},
    {"context = DLPN_", field::DIAL_RULE, "dial rule",
     Generated::FIELD, template_key::NONE, nullptr, ImportRule::AS_IS},
    {"fullname = ", field::FULLNAME, "fullname",
     Generated::NUMBER, template_key::NONE, nullptr, ImportRule::AS_IS},
    {"secret = ", field::SECRET, "secret",
     Generated::FIELD, template_key::NONE, nullptr, ImportRule::AS_IS},
    {"hasvoicemail = ", field::HASVOICEMAIL, "hasvoicemail",
     Generated::TEMPLATE, template_key::HASVOICEMAIL, "hasvoicemail", ImportRule::AS_IS},
    {"vmsecret = ", field::VMSECRET, "vmsecret",
     Generated::TEMPLATE, template_key::VMSECRET, "vmsecret", ImportRule::AS_IS},
    {"email = ", field::EMAIL, "email",
     Generated::EMPTY, template_key::NONE, nullptr, ImportRule::AS_IS},
    {"delete = ", field::DELETE, "delete",
     Generated::TEMPLATE, template_key::DELETE, "delete", ImportRule::AS_IS},
    {"hassip = ", field::HASSIP, "hassip",
     Generated::TEMPLATE, template_key::HASSIP, "hassip", ImportRule::AS_IS},
    {"hasiax = ", field::HASIAX, "hasiax",
     Generated::TEMPLATE, template_key::HASIAX, "hasiax", ImportRule::AS_IS},
    {"dahdichan = ", field::DAHDICHAN, "dahdichan",
     Generated::EMPTY, template_key::NONE, nullptr, ImportRule::AS_IS},
    {"hasmanager = ", field::HASMANAGER, "hasmanager",
     Generated::TEMPLATE, template_key::HASMANAGER, "hasmanager", ImportRule::AS_IS},
    {"nat = ", field::NAT, "nat",
     Generated::TEMPLATE, template_key::NAT, "nat", ImportRule::DEFAULT_YES},
    {"dtmfmode = ", field::DTMFMODE, "dtmfmode",
     Generated::TEMPLATE, template_key::DTMFMODE, "dtmfmode", ImportRule::AS_IS},
    {"hasagent = ", field::HASAGENT, "hasagent",
     Generated::TEMPLATE, template_key::HASAGENT, "hasagent", ImportRule::AS_IS},
    {"callwaiting = ", field::CALLWAITING, "callwaiting",
     Generated::TEMPLATE, template_key::CALLWAITING, "callwaiting", ImportRule::AS_IS},
    {"videosupport = ", field::VIDEOSUPPORT, "videosupport",
     Generated::TEMPLATE, template_key::VIDEOSUPPORT, "videosupport", ImportRule::DEFAULT_NO},
    {"transport = ", field::TRANSPORT, "transport",
     Generated::TEMPLATE, template_key::TRANSPORT, "transport", ImportRule::AS_IS},
    {"encryption = ", field::ENCRYPTION, "encryption",
     Generated::TEMPLATE, template_key::ENCRYPTION, "encryption", ImportRule::AS_IS},
    {"srtpcapable = ", field::SRTPCAPABLE, "srtpcapable",
     Generated::TEMPLATE, template_key::SRTPCAPABLE, "srtpcapable", ImportRule::DEFAULT_NO},
    {"disallow = ", field::DISALLOW, "disallow",
     Generated::TEMPLATE, template_key::DISALLOW, "disallow", ImportRule::AS_IS},
    {"allow = ", field::ALLOW, "allow",
     Generated::TEMPLATE, template_key::ALLOW, "allow", ImportRule::LIST},
    {"deny = ", field::DENY, "deny",
     Generated::NOTHING, template_key::NONE, nullptr, ImportRule::ONLY_WITH_DENY},
    {"permit = ", field::PERMIT, "permit",
     Generated::NOTHING, template_key::NONE, nullptr, ImportRule::ONLY_WITH_DENY},
};
static_assert(sizeof SETTINGS / sizeof SETTINGS[0] == FIELD_COUNT, "a section writes every field once");

// The rule of each field, from the table.
struct RuleOfField {
    ImportRule rule[FIELD_COUNT];
};
constexpr RuleOfField rules_of_fields()
{
    RuleOfField of{};
    for (const Setting &setting : SETTINGS)
        of.rule[setting.field] = setting.rule;
    return of;
}
inline constexpr RuleOfField RULE_OF = rules_of_fields();

// The column name of each field, from the table.
struct ColumnNames {
    const char *name[FIELD_COUNT];
};
constexpr ColumnNames column_names()
{
    ColumnNames of{};
    for (const Setting &setting : SETTINGS)
        of.name[setting.field] = setting.column;
    return of;
}

// The text of each template key, from the table.
struct TemplateKeyTexts {
    const char *text[TEMPLATE_KEY_COUNT];
};
constexpr TemplateKeyTexts template_key_texts()
{
    TemplateKeyTexts of{};
    for (const Setting &setting : SETTINGS)
        if (setting.template_key != template_key::NONE)
            of.text[setting.template_key] = setting.template_text;
    return of;
}
