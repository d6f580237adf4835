// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "section_text.h"

#include <string.h>

#include "template_settings.h"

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

struct Setting {
    template <size_t N>
    constexpr Setting(const char (&key)[N], int field, Generated generated)
        : key(key), key_length(N - 1), field(field), generated(generated)
    {
    }
    const char *key;
    size_t key_length;
    int field;
    Generated generated;
};

// Every setting of a section, in the order the users file has them.
static const Setting SETTINGS[] = {
    {"cid_number = ", field::CID_NUMBER, Generated::FIELD},
    {"transfer = ", field::TRANSFER, Generated::TEMPLATE},
    {"mailbox = ", field::MAILBOX, Generated::FIELD},
    {"type = ", field::TYPE, Generated::TEMPLATE},
    {"qualify = ", field::QUALIFY, Generated::YES},
    {"hasdirectory = ", field::HASDIRECTORY, Generated::TEMPLATE},
    {"call-limit = ", field::CALL_LIMIT, Generated::TEMPLATE},
    {"host = ", field::HOST, Generated::TEMPLATE},
    {"callgroup  = ", field::CALLGROUP, Generated::ONE},
    {"pickupgroup  = ", field::PICKUPGROUP, Generated::ONE},
    {"context = DLPN_", field::DIAL_RULE, Generated::FIELD},
    {"fullname = ", field::FULLNAME, Generated::NUMBER},
    {"secret = ", field::SECRET, Generated::FIELD},
    {"hasvoicemail = ", field::HASVOICEMAIL, Generated::TEMPLATE},
    {"vmsecret = ", field::VMSECRET, Generated::TEMPLATE},
    {"email = ", field::EMAIL, Generated::EMPTY},
    {"delete = ", field::DELETE, Generated::TEMPLATE},
    {"hassip = ", field::HASSIP, Generated::TEMPLATE},
    {"hasiax = ", field::HASIAX, Generated::TEMPLATE},
    {"dahdichan = ", field::DAHDICHAN, Generated::EMPTY},
    {"hasmanager = ", field::HASMANAGER, Generated::TEMPLATE},
    {"nat = ", field::NAT, Generated::TEMPLATE},
    {"dtmfmode = ", field::DTMFMODE, Generated::TEMPLATE},
    {"hasagent = ", field::HASAGENT, Generated::TEMPLATE},
    {"callwaiting = ", field::CALLWAITING, Generated::TEMPLATE},
    {"videosupport = ", field::VIDEOSUPPORT, Generated::TEMPLATE},
    {"transport = ", field::TRANSPORT, Generated::TEMPLATE},
    {"encryption = ", field::ENCRYPTION, Generated::TEMPLATE},
    {"srtpcapable = ", field::SRTPCAPABLE, Generated::TEMPLATE},
    {"disallow = ", field::DISALLOW, Generated::TEMPLATE},
    {"allow = ", field::ALLOW, Generated::TEMPLATE},
    {"deny = ", field::DENY, Generated::NOTHING},
    {"permit = ", field::PERMIT, Generated::NOTHING},
};

// The template key of each field, taken from the list that names both.
struct TemplateKeyOfField {
    int key[FIELD_COUNT];
};
static constexpr TemplateKeyOfField template_keys_of_fields()
{
    TemplateKeyOfField of{};
    for (int &key : of.key)
        key = -1;
#define KEY_OF_FIELD(name, text) of.key[field::name] = template_key::name;
    TEMPLATE_KEY_LIST(KEY_OF_FIELD)
#undef KEY_OF_FIELD
    return of;
}
static constexpr TemplateKeyOfField TEMPLATE_KEY_OF = template_keys_of_fields();

struct Text {
    char *data;
    size_t length;
};

// SECTION_SIZE holds the longest section; the bound only guards the buffer.
static size_t room(const Text &text, size_t length)
{
    size_t left = SECTION_SIZE - 1 - text.length;
    return length < left ? length : left;
}

static void add(Text &text, const char *part, size_t length)
{
    length = room(text, length);
    memcpy(text.data + text.length, part, length);
    text.length += length;
}

static void add(Text &text, const char *part)
{
    add(text, part, strlen(part));
}

static void add_setting(Text &text, const char *key, size_t key_length, const char *value)
{
    add(text, key, key_length);
    add(text, value);
    add(text, "\n", 1);
}

static void default_if_empty(ExtensionRecord &record, int index, const char *value)
{
    if (record.field[index][0] == '\0')
        strcpy(record.field[index], value);
}

// A ';' in an import field stands for the ',' that separates list items.
static void replace_semicolons(char *text)
{
    for (; *text != '\0'; text++)
        if (*text == ';')
            *text = ',';
}

static void apply_imported_rules(ExtensionRecord &record)
{
    default_if_empty(record, field::QUALIFY, "yes");
    default_if_empty(record, field::NAT, "yes");
    default_if_empty(record, field::VIDEOSUPPORT, "no");
    default_if_empty(record, field::SRTPCAPABLE, "no");
    replace_semicolons(record.field[field::ALLOW]);
    replace_semicolons(record.field[field::CALLGROUP]);
    replace_semicolons(record.field[field::PICKUPGROUP]);
}

static void add_imported_lines(Text &text, const ExtensionRecord &record)
{
    bool has_deny = record.field[field::DENY][0] != '\0';
    for (const Setting &line : SETTINGS) {
        const char *value = record.field[line.field];
        if ((line.field == field::DENY || line.field == field::PERMIT) && !has_deny)
            continue;
        if ((line.field == field::CALLGROUP || line.field == field::PICKUPGROUP) && value[0] == '\0')
            value = "1";
        add_setting(text, line.key, line.key_length, value);
    }
}

static void add_generated_lines(Text &text, const ExtensionRecord &record,
                                const TemplateSettings &templates)
{
    for (const Setting &line : SETTINGS) {
        switch (line.generated) {
        case Generated::FIELD:
            add_setting(text, line.key, line.key_length, record.field[line.field]);
            break;
        case Generated::NUMBER:
            add_setting(text, line.key, line.key_length, record.field[field::CID_NUMBER]);
            break;
        case Generated::TEMPLATE:
            add(text, templates.line[TEMPLATE_KEY_OF.key[line.field]]);
            break;
        case Generated::YES:
            add_setting(text, line.key, line.key_length, "yes");
            break;
        case Generated::ONE:
            add_setting(text, line.key, line.key_length, "1");
            break;
        case Generated::EMPTY:
            add_setting(text, line.key, line.key_length, "");
            break;
        case Generated::NOTHING:
            break;
        }
    }
}

size_t build_section(ExtensionRecord &record, SectionLayout layout,
                     const TemplateSettings &templates, char *out)
{
    if (layout == SectionLayout::IMPORTED)
        apply_imported_rules(record);
    Text text = {out, 0};
    add(text, "\n\n[");
    add(text, record.field[field::CID_NUMBER]);
    add(text, "]\n");
    if (layout == SectionLayout::IMPORTED)
        add_imported_lines(text, record);
    else
        add_generated_lines(text, record, templates);
    out[text.length] = '\0';
    return text.length;
}
