// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>

#include "extbatch.h"

struct ImportedLine {
    template <size_t N>
    constexpr ImportedLine(const char (&key)[N], int field) : key(key), key_length(N - 1), field(field)
    {
    }
    const char *key;
    size_t key_length;
    int field;
};

// Every setting of an imported section, in the order the users file has them.
static const ImportedLine IMPORTED_LINES[] = {
    {"cid_number = ", CID_NUMBER},     {"transfer = ", TRANSFER},
    {"mailbox = ", MAILBOX},           {"type = ", TYPE},
    {"qualify = ", QUALIFY},           {"hasdirectory = ", HASDIRECTORY},
    {"call-limit = ", CALL_LIMIT},     {"host = ", HOST},
    {"callgroup  = ", CALLGROUP},      {"pickupgroup  = ", PICKUPGROUP},
    {"context = DLPN_", DIAL_RULE},    {"fullname = ", FULLNAME},
    {"secret = ", SECRET},             {"hasvoicemail = ", HASVOICEMAIL},
    {"vmsecret = ", VMSECRET},         {"email = ", EMAIL},
    {"delete = ", DELETE},             {"hassip = ", HASSIP},
    {"hasiax = ", HASIAX},             {"dahdichan = ", DAHDICHAN},
    {"hasmanager = ", HASMANAGER},     {"nat = ", NAT},
    {"dtmfmode = ", DTMFMODE},         {"hasagent = ", HASAGENT},
    {"callwaiting = ", CALLWAITING},   {"videosupport = ", VIDEOSUPPORT},
    {"transport = ", TRANSPORT},       {"encryption = ", ENCRYPTION},
    {"srtpcapable = ", SRTPCAPABLE},   {"disallow = ", DISALLOW},
    {"allow = ", ALLOW},               {"deny = ", DENY},
    {"permit = ", PERMIT},
};

enum LineSource { FROM_FIELD, FROM_TEMPLATE, FIXED_TEXT };

struct GeneratedLine {
    LineSource source;
    const char *text;  // key text, or the whole fixed line
    int index;         // field or template key
};

// A generated section: the same settings without deny and permit; most come
// whole from the template.
static const GeneratedLine GENERATED_LINES[] = {
    {FROM_FIELD, "cid_number = ", CID_NUMBER},
    {FROM_TEMPLATE, nullptr, KEY_TRANSFER},
    {FROM_FIELD, "mailbox = ", MAILBOX},
    {FROM_TEMPLATE, nullptr, KEY_TYPE},
    {FIXED_TEXT, "qualify = yes\n", 0},
    {FROM_TEMPLATE, nullptr, KEY_HASDIRECTORY},
    {FROM_TEMPLATE, nullptr, KEY_CALL_LIMIT},
    {FROM_TEMPLATE, nullptr, KEY_HOST},
    {FIXED_TEXT, "callgroup  = 1\n", 0},
    {FIXED_TEXT, "pickupgroup  = 1\n", 0},
    {FROM_FIELD, "context = DLPN_", DIAL_RULE},
    {FROM_FIELD, "fullname = ", CID_NUMBER},
    {FROM_FIELD, "secret = ", SECRET},
    {FROM_TEMPLATE, nullptr, KEY_HASVOICEMAIL},
    {FROM_TEMPLATE, nullptr, KEY_VMSECRET},
    {FIXED_TEXT, "email = \n", 0},
    {FROM_TEMPLATE, nullptr, KEY_DELETE},
    {FROM_TEMPLATE, nullptr, KEY_HASSIP},
    {FROM_TEMPLATE, nullptr, KEY_HASIAX},
    {FIXED_TEXT, "dahdichan = \n", 0},
    {FROM_TEMPLATE, nullptr, KEY_HASMANAGER},
    {FROM_TEMPLATE, nullptr, KEY_NAT},
    {FROM_TEMPLATE, nullptr, KEY_DTMFMODE},
    {FROM_TEMPLATE, nullptr, KEY_HASAGENT},
    {FROM_TEMPLATE, nullptr, KEY_CALLWAITING},
    {FROM_TEMPLATE, nullptr, KEY_VIDEOSUPPORT},
    {FROM_TEMPLATE, nullptr, KEY_TRANSPORT},
    {FROM_TEMPLATE, nullptr, KEY_ENCRYPTION},
    {FROM_TEMPLATE, nullptr, KEY_SRTPCAPABLE},
    {FROM_TEMPLATE, nullptr, KEY_DISALLOW},
    {FROM_TEMPLATE, nullptr, KEY_ALLOW},
};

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

void apply_imported_rules(ExtensionRecord &record)
{
    default_if_empty(record, QUALIFY, "yes");
    default_if_empty(record, NAT, "yes");
    default_if_empty(record, VIDEOSUPPORT, "no");
    if (record.field[SRTPCAPABLE][0] == '\0') {
        strcpy(record.field[SRTPCAPABLE], "no");
        strcpy(record.field[DISALLOW], "no");
    }
    replace_semicolons(record.field[ALLOW]);
    replace_semicolons(record.field[CALLGROUP]);
    replace_semicolons(record.field[PICKUPGROUP]);
}

struct Text {
    char *data;
    size_t length;
};

// SECTION_SIZE holds the longest section; the bound only guards the buffer.
static void add(Text &text, const char *part, size_t length)
{
    if (length > SECTION_SIZE - 1 - text.length)
        length = SECTION_SIZE - 1 - text.length;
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

static void add_imported_lines(Text &text, const ExtensionRecord &record)
{
    bool has_deny = record.field[DENY][0] != '\0';
    for (const ImportedLine &line : IMPORTED_LINES) {
        const char *value = record.field[line.field];
        if ((line.field == DENY || line.field == PERMIT) && !has_deny)
            continue;
        if ((line.field == CALLGROUP || line.field == PICKUPGROUP) && value[0] == '\0')
            value = "1";
        add_setting(text, line.key, line.key_length, value);
    }
}

static void add_generated_lines(Text &text, const ExtensionRecord &record,
                                const TemplateSettings &templates)
{
    for (const GeneratedLine &line : GENERATED_LINES) {
        switch (line.source) {
        case FROM_FIELD:
            add_setting(text, line.text, strlen(line.text), record.field[line.index]);
            break;
        case FROM_TEMPLATE:
            add(text, templates.line[line.index]);
            break;
        case FIXED_TEXT:
            add(text, line.text);
            break;
        }
    }
}

size_t format_section(const ExtensionRecord &record, SectionLayout layout,
                      const TemplateSettings &templates, char *out)
{
    Text text = {out, 0};
    add(text, "\n\n[");
    add(text, record.field[CID_NUMBER]);
    add(text, "]\n");
    if (layout == IMPORTED)
        add_imported_lines(text, record);
    else
        add_generated_lines(text, record, templates);
    out[text.length] = '\0';
    return text.length;
}

static int report_write_failure(Run &run)
{
    writer_printf(*run.out, "cannot write %s file,please check.\n", USERS_CONFIG_FILE);
    return -1;
}

// After a failed close the descriptor and its lock are gone: cut the section
// back only while the file still ends exactly with it.
static void cut_back_after_failed_close(off_t before, off_t after)
{
    int fd = io_open(USERS_CONFIG_FILE, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat status;
    if (io_flock(fd, LOCK_EX) == 0 && io_fstat(fd, &status) == 0 && status.st_size == after)
        io_ftruncate(fd, before);
    io_close(fd);
}

// The section goes in with one write under an exclusive lock, so it lands
// whole after whatever another run appended, or is cut back to nothing.
int append_extension_section(ExtensionRecord &record, SectionLayout layout, Run &run)
{
    int fd = io_open(USERS_CONFIG_FILE, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        writer_printf(*run.out, "cannot open %s file,please check.\n", USERS_CONFIG_FILE);
        return -1;
    }
    struct stat status;
    if (io_flock(fd, LOCK_EX) != 0 || io_fstat(fd, &status) != 0) {
        io_close(fd);
        return report_write_failure(run);
    }
    if (layout == IMPORTED)
        apply_imported_rules(record);
    static char section[SECTION_SIZE];
    size_t length = format_section(record, layout, *run.templates, section);
    if (io_write(fd, section, length) != (ssize_t)length) {
        io_ftruncate(fd, status.st_size);
        io_close(fd);
        return report_write_failure(run);
    }
    if (io_close(fd) != 0) {
        cut_back_after_failed_close(status.st_size, status.st_size + (off_t)length);
        return report_write_failure(run);
    }
    run.appended++;
    return 0;
}

bool sync_users_file()
{
    int fd = io_open(USERS_CONFIG_FILE, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = io_fsync(fd) == 0;
    return io_close(fd) == 0 && ok;
}
