// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Shared types, fixed paths and limits of extbatch, and the operations that
// the driver and the two modes call.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "file_io.h"

// Fixed paths.
constexpr char RUN_LOG_DIRECTORY[] = "/www/log/";
constexpr char RUN_LOG_FILE[] = "/www/log/bulk_users.log";
constexpr char USER_CONFIG_GENERAL_FILE[] = "/etc/asterisk/users_general.ini";
constexpr char TEMP_USERS_NUMBER_FILE[] = "/tmp/users_number";
constexpr char USERS_CONFIG_FILE[] = "/etc/asterisk/users_extension.conf";
constexpr char IMPORT_DIRECTORY[] = "/tmp/";
constexpr char TEMP_DIRECTORY[] = "/tmp/";  // where files are rebuilt before a rename
constexpr char RANDOM_DEVICE[] = "/dev/urandom";

// Limits.
constexpr int MAX_EXTENSIONS = 500;
constexpr int RANGE_VARYING_DIGITS = 5;
constexpr int RANDOM_PASSWORD_LENGTH = 10;
constexpr size_t FIELD_SIZE = 256;             // 255 characters and a terminator
constexpr size_t FIELD_LENGTH = FIELD_SIZE - 1;
constexpr int FIELD_COUNT = 33;
constexpr int TEMPLATE_KEY_COUNT = 21;
constexpr size_t TEMPLATE_READ_LENGTH = 254;   // one read of the template file
constexpr size_t INVENTORY_READ_LENGTH = 499;  // one read of the inventory file
constexpr size_t IMPORT_LINE_LENGTH = 255;     // longest import line, line end included
constexpr size_t IMPORT_NAME_LENGTH = 250;
constexpr int IMPORT_MAX_LINES = MAX_EXTENSIONS + 1;  // for an empty PBX
constexpr size_t SECTION_SIZE = 10240;         // longest section is about 9,200 bytes

// One extension's settings, indexed by the import file's columns.
struct ExtensionRecord {
    char field[FIELD_COUNT][FIELD_SIZE];
};

enum FieldIndex {
    CID_NUMBER = 0, TRANSFER, MAILBOX, TYPE, QUALIFY, HASDIRECTORY, CALL_LIMIT,
    HOST, DIAL_RULE, FULLNAME, SECRET, HASVOICEMAIL, VMSECRET, EMAIL, DELETE,
    HASSIP, HASIAX, DAHDICHAN, HASMANAGER, NAT, DTMFMODE, HASAGENT, CALLWAITING,
    VIDEOSUPPORT, TRANSPORT, ENCRYPTION, SRTPCAPABLE, DISALLOW, ALLOW, DENY,
    PERMIT, CALLGROUP, PICKUPGROUP,
};

enum SectionLayout { IMPORTED = 0, GENERATED = 1 };

// The keys whose template lines a generated section copies, in table order.
enum TemplateKey {
    KEY_TRANSFER, KEY_TYPE, KEY_CALL_LIMIT, KEY_HOST, KEY_HASVOICEMAIL,
    KEY_HASMANAGER, KEY_HASDIRECTORY, KEY_VMSECRET, KEY_DELETE, KEY_HASSIP,
    KEY_HASIAX, KEY_NAT, KEY_DTMFMODE, KEY_HASAGENT, KEY_VIDEOSUPPORT,
    KEY_TRANSPORT, KEY_ENCRYPTION, KEY_SRTPCAPABLE, KEY_DISALLOW, KEY_ALLOW,
    KEY_CALLWAITING,
};
extern const char *const TEMPLATE_KEYS[TEMPLATE_KEY_COUNT];

// The last template line of each key, empty or ending in exactly one LF.
struct TemplateSettings {
    char line[TEMPLATE_KEY_COUNT][FIELD_SIZE];
};

// Names of the users file's sections that begin with a digit, in file order.
struct ExistingExtensions {
    char entry[MAX_EXTENSIONS][FIELD_SIZE];
    int count;
};

// What the driver lends to a mode for the whole run.
struct Run {
    Writer *run_log;
    Writer *out;  // standard output
    const TemplateSettings *templates;
    const ExistingExtensions *existing;
    int result;    // of the latest append; 0 when none was made
    int appended;  // sections appended so far
};

// How a mode ends: completed (the driver writes the final status line) or
// stopped early after writing its own message.
enum ModeEnd { COMPLETED, STOPPED_EARLY };

// driver.cpp
int run_extbatch(int argc, char **argv);

// extension_record.cpp
// Stores at most FIELD_LENGTH bytes of text into the field; returns false when
// the text had to be cut.
bool set_field(ExtensionRecord &record, int index, const char *text, size_t length);
void clear_record(ExtensionRecord &record);
bool is_digit_text(const char *text);

// template_settings.cpp
// Normalises one read of at most TEMPLATE_READ_LENGTH bytes to end in one LF;
// returns its length.
size_t capture_template_line(const char *piece, size_t length, char out[FIELD_SIZE]);
// The key a line belongs to, or -1.
int template_key_of(const char *line);
void add_template_line(TemplateSettings &templates, const char *piece, size_t length);
bool load_template_settings(TemplateSettings &templates, Writer &run_log);

// inventory.cpp
bool is_extension_header(const char *line, size_t length);
// Copies a kept header line's bytes with the first '[' and first ']' taken
// out; *closing_removed carries across the pieces of one line.
size_t strip_header_brackets(const char *piece, size_t length, bool line_start,
                             bool *closing_removed, char *out);
// Stores one read of the inventory file as the next entry, line end cut.
void add_inventory_entry(ExistingExtensions &existing, const char *piece, size_t length);
bool extension_exists(const ExistingExtensions &existing, const char *number);
// Writes the users file's numbered header lines as the inventory file holds
// them; false on a read error.
bool copy_header_lines(Reader &users, Writer &inventory);
// Reads the inventory file's entries, at most MAX_EXTENSIONS.
bool read_inventory_entries(Reader &inventory, ExistingExtensions &existing);
bool load_existing_extensions(ExistingExtensions &existing, Writer &run_log);

// section_writer.cpp
void apply_imported_rules(ExtensionRecord &record);
// The whole section text; out holds SECTION_SIZE bytes.
size_t format_section(const ExtensionRecord &record, SectionLayout layout,
                      const TemplateSettings &templates, char *out);
int append_extension_section(ExtensionRecord &record, SectionLayout layout, Run &run);
bool sync_users_file();

// import_file.cpp
enum ImportVerdict {
    LINE_COMMENT, LINE_NO_COMMA, LINE_TOO_LONG, LINE_FIELD_COUNT,
    LINE_NOT_DIGIT, LINE_EMPTY_NUMBER, LINE_DUPLICATE, LINE_ACCEPTED,
};
struct Span {
    const char *data;
    size_t length;
};
// The numbers one import has appended, so that a number on two lines of a
// file is appended once. Hashed: the file may have 501 lines.
constexpr int APPENDED_SLOTS = 1024;
struct AppendedNumbers {
    int count;
    int16_t slot[APPENDED_SLOTS];  // index into number, or -1
    char number[IMPORT_MAX_LINES][FIELD_SIZE];
};
void forget_appended(AppendedNumbers &appended);
void remember_appended(AppendedNumbers &appended, const char *number);
bool was_appended(const AppendedNumbers &appended, const char *number);
bool is_valid_import_name(const char *name);
// Splits one line (line end included) into the record's fields; returns the
// index where splitting stopped. *trace is the rest of the line that went
// whole into the last field, or empty when there was none.
int split_import_line(const char *line, size_t length, ExtensionRecord &record, Span *trace);
// Decides what becomes of one line; full_length counts the whole physical
// line, of which `length` bytes are given.
ImportVerdict check_import_line(const char *line, size_t length, size_t full_length,
                                ExtensionRecord &record, const ExistingExtensions &existing,
                                const AppendedNumbers &appended, Span *trace);
// The run-log message for a refused line, or 0 when it gets none.
size_t import_line_message(ImportVerdict verdict, int line_number,
                           const ExtensionRecord &record, char *out, size_t capacity);
// One physical line of an import file, whatever its length: its first
// bytes, enough to split it when it is short enough to be imported.
struct ImportLine {
    char text[FIELD_SIZE];
    size_t length;       // bytes held in text
    size_t full_length;  // bytes of the whole line, line end included
};
bool next_import_line(Reader &reader, ImportLine &line);
ModeEnd import_extension_file(Run &run, const char *name);

// line_ends.cpp: the scan and the conversion take a file in reads; the first
// read must hold its first three bytes when it has that many, so that a
// byte-order mark is seen whole.

// What one pass over an import file finds: its lines, whether its line ends
// want converting, and whether it is UTF-16 (left as it is).
struct LineEndScan {
    long long bytes;
    long long lines;  // line ends seen
    char last;
    bool convert;
    bool utf16;
};
void scan_line_ends(LineEndScan &scan, const char *data, size_t length);
long long scanned_lines(const LineEndScan &scan);
struct LineEndState {
    bool at_start;
    bool pending_cr;
};
// Converts CR LF to LF and drops a UTF-8 byte-order mark at the very start;
// a lone CR stays. `out` holds length + 1 bytes. Call once more with length 0
// at the end of the data.
size_t convert_line_ends(LineEndState &state, const char *in, size_t length, char *out);

// range_generation.cpp
struct RangeStart {
    char prefix[FIELD_SIZE];
    int width;          // digits of the varying part
    long long value;    // value of the varying part
};
int parse_count(const char *text);
void split_start_number(const char *start, RangeStart &range);
// The number at position i, or false when it would not fit a field.
bool format_range_number(const RangeStart &range, long long i, char out[FIELD_SIZE]);
// The alphabet index a random byte stands for, or -1 when it is rejected.
int password_index(uint8_t byte);
// Draws a fresh pool of random bytes; false when no secure source works.
bool start_random_pool();
bool make_random_password(char out[RANDOM_PASSWORD_LENGTH + 1]);
ModeEnd generate_extension_range(Run &run, const char *start, const char *count,
                                 const char *dial_rule, const char *password);

extern const char PASSWORD_ALPHABET[];
