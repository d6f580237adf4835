// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// What every part of extbatch shares: the fixed paths, the limits, the
// extension record with its field names, and what the driver lends a mode.
//
// Operations that can fail return bool, true when they worked, and have
// written their own message where one is due. A descriptor is -1 when there
// is none.
#pragma once

#include <stddef.h>

#include "check_run.h"

// Fixed paths.
constexpr char RUN_LOG_DIRECTORY[] = "/www/log/";
constexpr char RUN_LOG_FILE[] = "/www/log/bulk_users.log";
constexpr char USER_CONFIG_GENERAL_FILE[] = "/etc/asterisk/users_general.ini";
constexpr char TEMP_USERS_NUMBER_FILE[] = "/tmp/users_number";
constexpr char USERS_CONFIG_FILE[] = "/etc/asterisk/users_extension.conf";
constexpr char USERS_CONFIG_DIRECTORY[] = "/etc/asterisk/";
// The rollback journal, in a directory of its own beside the users file
// that the PBX never reads and the web server's user may write in.
constexpr char JOURNAL_DIRECTORY[] = "/etc/asterisk/.extbatch/";
constexpr char JOURNAL_FILE[] = "/etc/asterisk/.extbatch/journal";
constexpr char IMPORT_DIRECTORY[] = "/tmp/";
constexpr char RANDOM_DEVICE[] = "/dev/urandom";

// The settings of one extension, indexed by the import file's columns.
namespace field {
enum : int {
    CID_NUMBER, TRANSFER, MAILBOX, TYPE, QUALIFY, HASDIRECTORY, CALL_LIMIT,
    HOST, DIAL_RULE, FULLNAME, SECRET, HASVOICEMAIL, VMSECRET, EMAIL, DELETE,
    HASSIP, HASIAX, DAHDICHAN, HASMANAGER, NAT, DTMFMODE, HASAGENT, CALLWAITING,
    VIDEOSUPPORT, TRANSPORT, ENCRYPTION, SRTPCAPABLE, DISALLOW, ALLOW, DENY,
    PERMIT, CALLGROUP, PICKUPGROUP,
    COUNT
};
}  // namespace field

// Limits.
constexpr int MAX_EXTENSIONS = 500;
constexpr int RANGE_VARYING_DIGITS = 5;
constexpr int RANDOM_PASSWORD_LENGTH = 10;
constexpr char DEFAULT_DIAL_RULE[] = "default";  // an upload's, when no column names it
constexpr size_t FIELD_SIZE = 256;             // 255 characters and a terminator
constexpr size_t FIELD_LENGTH = FIELD_SIZE - 1;
constexpr int FIELD_COUNT = field::COUNT;
constexpr size_t TEMPLATE_READ_LENGTH = 254;   // one read of the template file
constexpr size_t INVENTORY_READ_LENGTH = 499;  // one read of the inventory file
constexpr size_t IMPORT_LINE_LENGTH = 255;     // longest import line, line end included
constexpr size_t HEADER_LINE_LENGTH = 1024;    // longest header row, line end included
constexpr size_t IMPORT_NAME_LENGTH = 250;
constexpr int IMPORT_MAX_LINES = MAX_EXTENSIONS + 1;  // for an empty PBX
constexpr size_t SECTION_SIZE = 10240;         // longest section is about 9,200 bytes

// Bytes that lie elsewhere, and how many.
struct Span {
    const char *data;
    size_t length;
};

struct ExtensionRecord {
    char field[FIELD_COUNT][FIELD_SIZE];
    // Each value as an imported section writes it: in its field, or where
    // the import found it in its line, which then outlives the section
    // (a section copies a short value as 16 bytes, which the record past a
    // field and an import line's buffer past a value both hold).
    // set_field and clear_record point it at the field.
    Span value[FIELD_COUNT];
};

struct Writer;
struct TemplateSettings;
struct ExistingExtensions;
struct UsersFile;
struct AppendWork;
struct UploadWork;
struct RandomPool;

// What the driver lends a mode for the whole run: the run's storage, which
// the driver owns, and how the run goes. Built member by member.
struct Run {
    Writer *run_log = nullptr;
    Writer *out = nullptr;  // standard output
    const TemplateSettings *templates = nullptr;
    const ExistingExtensions *existing = nullptr;
    UsersFile *users = nullptr;  // held from the first append to the run's end
    AppendWork *append = nullptr;
    UploadWork *upload = nullptr;
    RandomPool *random = nullptr;
    RunActions actions = decide_run_actions(false);  // a real run's unless set
    int appended = 0;                 // sections appended so far, or in a check
                                      // run those that would have been
    bool last_append_failed = false;  // decides the final status line
    bool upload_cut_short = false;    // a read error hid the rest of the upload
};

// How a mode ends: completed (the driver writes the final status line) or
// stopped early after writing its own message.
enum class ModeEnd { COMPLETED, STOPPED_EARLY };
