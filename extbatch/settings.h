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

// One row: the line's start in a section, the field, the column's name in
// an upload's header row (and for a TEMPLATE setting the text a template
// line of its key starts with), what a generated section writes, and the
// import's rule.
struct Setting {
    template <size_t N>
    constexpr Setting(const char (&key)[N], int field, const char *column, Generated generated, ImportRule rule)
        : key(key), key_length(N - 1), field(field), column(column), generated(generated),
          template_key(template_key::NONE), rule(rule)
    {
    }
    // A setting whose generated line is the template's line of its key.
    template <size_t N>
    constexpr Setting(const char (&key)[N], int field, const char *column, int template_key, ImportRule rule)
        : key(key), key_length(N - 1), field(field), column(column), generated(Generated::TEMPLATE),
          template_key(template_key), rule(rule)
    {
    }
    const char *key;
    size_t key_length;
    int field;
    const char *column;
    Generated generated;
    int template_key;  // template_key::NONE but for TEMPLATE
    ImportRule rule;
};

// Every setting of a section, in the order the users file has them.
inline constexpr Setting SETTINGS[] = {
    {"cid_number = ", field::CID_NUMBER, "number", Generated::FIELD, ImportRule::AS_IS},
    {"transfer = ", field::TRANSFER, "transfer", template_key::TRANSFER, ImportRule::AS_IS},
    {"mailbox = ", field::MAILBOX, "mailbox", Generated::NUMBER, ImportRule::AS_IS},
    {"type = ", field::TYPE, "type", template_key::TYPE, ImportRule::AS_IS},
    {"qualify = ", field::QUALIFY, "qualify", Generated::YES, ImportRule::DEFAULT_YES},
    {"hasdirectory = ", field::HASDIRECTORY, "hasdirectory", template_key::HASDIRECTORY, ImportRule::AS_IS},
    {"call-limit = ", field::CALL_LIMIT, "call-limit", template_key::CALL_LIMIT, ImportRule::AS_IS},
    {"host = ", field::HOST, "host", template_key::HOST, ImportRule::AS_IS},
    {"callgroup  = ", field::CALLGROUP, "callgroup", Generated::ONE, ImportRule::GROUP},
    {"pickupgroup  = ", field::PICKUPGROUP, "pickupgroup", Generated::ONE, ImportRule::GROUP},
    {"context = DLPN_", field::DIAL_RULE, "dial rule", Generated::FIELD, ImportRule::AS_IS},
    {"fullname = ", field::FULLNAME, "fullname", Generated::NUMBER, ImportRule::AS_IS},
    {"secret = ", field::SECRET, "secret", Generated::FIELD, ImportRule::AS_IS},
    {"hasvoicemail = ", field::HASVOICEMAIL, "hasvoicemail", template_key::HASVOICEMAIL, ImportRule::AS_IS},
    {"vmsecret = ", field::VMSECRET, "vmsecret", template_key::VMSECRET, ImportRule::AS_IS},
    {"email = ", field::EMAIL, "email", Generated::EMPTY, ImportRule::AS_IS},
    {"delete = ", field::DELETE, "delete", template_key::DELETE, ImportRule::AS_IS},
    {"hassip = ", field::HASSIP, "hassip", template_key::HASSIP, ImportRule::AS_IS},
    {"hasiax = ", field::HASIAX, "hasiax", template_key::HASIAX, ImportRule::AS_IS},
    {"dahdichan = ", field::DAHDICHAN, "dahdichan", Generated::EMPTY, ImportRule::AS_IS},
    {"hasmanager = ", field::HASMANAGER, "hasmanager", template_key::HASMANAGER, ImportRule::AS_IS},
    {"nat = ", field::NAT, "nat", template_key::NAT, ImportRule::DEFAULT_YES},
    {"dtmfmode = ", field::DTMFMODE, "dtmfmode", template_key::DTMFMODE, ImportRule::AS_IS},
    {"hasagent = ", field::HASAGENT, "hasagent", template_key::HASAGENT, ImportRule::AS_IS},
    {"callwaiting = ", field::CALLWAITING, "callwaiting", template_key::CALLWAITING, ImportRule::AS_IS},
    {"videosupport = ", field::VIDEOSUPPORT, "videosupport", template_key::VIDEOSUPPORT, ImportRule::DEFAULT_NO},
    {"transport = ", field::TRANSPORT, "transport", template_key::TRANSPORT, ImportRule::AS_IS},
    {"encryption = ", field::ENCRYPTION, "encryption", template_key::ENCRYPTION, ImportRule::AS_IS},
    {"srtpcapable = ", field::SRTPCAPABLE, "srtpcapable", template_key::SRTPCAPABLE, ImportRule::DEFAULT_NO},
    {"disallow = ", field::DISALLOW, "disallow", template_key::DISALLOW, ImportRule::AS_IS},
    {"allow = ", field::ALLOW, "allow", template_key::ALLOW, ImportRule::LIST},
    {"deny = ", field::DENY, "deny", Generated::NOTHING, ImportRule::ONLY_WITH_DENY},
    {"permit = ", field::PERMIT, "permit", Generated::NOTHING, ImportRule::ONLY_WITH_DENY},
};
static_assert(sizeof SETTINGS / sizeof SETTINGS[0] == FIELD_COUNT, "a section writes every field once");

// What the table says of each field and of each template key, by index.
struct SettingIndex {
    ImportRule rule[FIELD_COUNT];
    const char *column[FIELD_COUNT];
    const char *template_text[TEMPLATE_KEY_COUNT];
};
constexpr SettingIndex index_settings()
{
    SettingIndex of{};
    for (const Setting &setting : SETTINGS) {
        of.rule[setting.field] = setting.rule;
        of.column[setting.field] = setting.column;
        if (setting.template_key != template_key::NONE)
            of.template_text[setting.template_key] = setting.column;
    }
    return of;
}
inline constexpr SettingIndex SETTING_OF = index_settings();
