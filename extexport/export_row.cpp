// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "export_row.h"

#include <stdio.h>
#include <string.h>

#include "csv_cell.h"
#include "import_values.h"
#include "settings.h"

// The header row, from the column names in record order.
struct HeaderRowText {
    char text[FIELD_COUNT * 16 + 1];
    size_t length;
};
constexpr HeaderRowText header_row_text()
{
    HeaderRowText row{};
    for (int f = 0; f < FIELD_COUNT; f++) {
        for (const char *name = SETTING_OF.column[f]; *name != '\0'; name++)
            row.text[row.length++] = *name;
        row.text[row.length++] = f + 1 < FIELD_COUNT ? ',' : '\n';
    }
    return row;
}
static constexpr HeaderRowText HEADER_ROW = header_row_text();

Span export_header_row()
{
    return {HEADER_ROW.text, HEADER_ROW.length};
}

// Each field's key as the users file names it, and the text the section
// writes before its value (context's "DLPN_"), from the setting's line
// start "key = prefix".
constexpr size_t KEY_SIZE = 16;
struct FieldKey {
    char key[KEY_SIZE];
    size_t key_length;
    const char *prefix;
    size_t prefix_length;
};
struct FieldKeys {
    FieldKey of[FIELD_COUNT];
};
constexpr FieldKeys field_keys()
{
    FieldKeys keys{};
    for (const Setting &setting : SETTINGS) {
        FieldKey &key = keys.of[setting.field];
        while (setting.key[key.key_length] != ' ' && setting.key[key.key_length] != '=') {
            key.key[key.key_length] = setting.key[key.key_length];
            key.key_length++;
        }
        size_t at = key.key_length;
        while (setting.key[at] == ' ')
            at++;
        at += setting.key[at] == '=';
        while (setting.key[at] == ' ')
            at++;
        key.prefix = setting.key + at;
        key.prefix_length = setting.key_length - at;
    }
    return keys;
}
static constexpr FieldKeys KEYS = field_keys();

static char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// The field a key names, in any letter case, as the PBX compares keys; -1
// for a key outside the 33.
static int field_of_key(Span key)
{
    for (int f = 0; f < FIELD_COUNT; f++) {
        if (key.length != KEYS.of[f].key_length)
            continue;
        size_t k = 0;
        while (k < key.length && lower(key.data[k]) == KEYS.of[f].key[k])
            k++;
        if (k == key.length)
            return f;
    }
    return -1;
}

static bool same_bytes(Span a, Span b)
{
    return a.length == b.length && (a.length == 0 || memcmp(a.data, b.data, a.length) == 0);
}

static bool starts_with(Span text, const char *prefix, size_t length)
{
    return text.length >= length && memcmp(text.data, prefix, length) == 0;
}

// What the section's settings give each column.
struct Cells {
    int last[FIELD_COUNT];      // the setting read last for the field, or -1
    bool carried[FIELD_COUNT];  // the import writes that setting's value back as read
    bool noted[FIELD_COUNT];    // absent, and the import writes a line of its own
    Span cell[FIELD_COUNT];
};

// A value the import takes as it is, or writes its own default for when
// it is empty.
static bool carries_empty(ImportRule rule)
{
    return rule != ImportRule::DEFAULT_YES && rule != ImportRule::DEFAULT_NO && rule != ImportRule::GROUP;
}

static void fill_cells(const ReadSection &section, Cells &cells)
{
    for (int f = 0; f < FIELD_COUNT; f++)
        cells.last[f] = -1;
    for (size_t i = 0; i < section.count; i++) {
        int f = field_of_key(section.settings[i].key);
        if (f >= 0)
            cells.last[f] = (int)i;
    }
    for (int f = 0; f < FIELD_COUNT; f++) {
        const bool held = cells.last[f] >= 0;
        Span value = held ? section.settings[cells.last[f]].value : Span{"", 0};
        cells.cell[f] = value;
        cells.carried[f] = held && (value.length > 0 || carries_empty(SETTING_OF.rule[f]));
        // A deny the section does not hold is written as none.
        cells.noted[f] = !held && f != field::DENY && f != field::PERMIT;
    }
    // The number is the section's name; its cid_number goes with it.
    cells.cell[field::CID_NUMBER] = section.name;
    cells.carried[field::CID_NUMBER] = cells.carried[field::CID_NUMBER] &&
                                       same_bytes(section.settings[cells.last[field::CID_NUMBER]].value,
                                                  section.name);
    const FieldKey &rule = KEYS.of[field::DIAL_RULE];
    Span context = cells.cell[field::DIAL_RULE];
    if (cells.carried[field::DIAL_RULE] && starts_with(context, rule.prefix, rule.prefix_length))
        cells.cell[field::DIAL_RULE] = {context.data + rule.prefix_length, context.length - rule.prefix_length};
    else
        cells.carried[field::DIAL_RULE] = false;
    // An empty deny is written as none, and then no permit either.
    cells.carried[field::DENY] = cells.cell[field::DENY].length > 0;
    if (!cells.carried[field::DENY]) {
        cells.carried[field::PERMIT] = false;
    } else {
        cells.noted[field::PERMIT] = cells.last[field::PERMIT] < 0;
    }
    for (int f = 0; f < FIELD_COUNT; f++)
        if (!cells.carried[f] && f != field::CID_NUMBER)
            cells.cell[f] = {"", 0};
}

static bool holds_control_byte(Span value)
{
    for (size_t i = 0; i < value.length; i++)
        if (is_control_byte((unsigned char)value.data[i]))
            return true;
    return false;
}

static bool is_digits(Span text)
{
    for (size_t i = 0; i < text.length; i++)
        if (text.data[i] < '0' || text.data[i] > '9')
            return false;
    return text.length > 0;
}

bool is_numbered_section(Span name)
{
    return name.length > 0 && name.data[0] >= '0' && name.data[0] <= '9';
}

// The row's length with its line end.
static size_t row_length(const Cells &cells)
{
    size_t length = FIELD_COUNT;  // the commas and the LF
    for (int f = 0; f < FIELD_COUNT; f++)
        length += cell_length(cells.cell[f]);
    return length;
}

// Why the import would refuse the row, in `reason`; false when it would
// take it.
static bool refused(const ReadSection &section, const Cells &cells, char *reason, size_t capacity)
{
    if (!is_digits(section.name)) {
        snprintf(reason, capacity, "its name is not digits");
        return true;
    }
    if (section.repeated) {
        snprintf(reason, capacity, "a section of the same name comes before it");
        return true;
    }
    for (int f = 0; f < FIELD_COUNT; f++) {
        Span cell = cells.cell[f];
        const char *key = KEYS.of[f].key;
        if (holds_control_byte(cell)) {
            snprintf(reason, capacity, "%s holds a control character", key);
            return true;
        }
        if (cell.length > 0 && memchr(cell.data, ';', cell.length) != nullptr) {
            snprintf(reason, capacity, "%s holds a ';'", key);
            return true;
        }
        if ((f == field::SECRET || f == field::VMSECRET) && has_end_blank(cell)) {
            snprintf(reason, capacity, "%s has a blank at its start or end", key);
            return true;
        }
    }
    size_t length = row_length(cells);
    if (length > IMPORT_LINE_LENGTH) {
        snprintf(reason, capacity, "its row would be %zu bytes with its line end, over the %zu an import line holds",
                 length, IMPORT_LINE_LENGTH);
        return true;
    }
    return false;
}

// Where the text goes: bytes past `capacity` are counted, not written, and
// with no `out` nothing is.
struct Text {
    char *out;
    size_t capacity;
    size_t length;
};

static void put(Text &text, const char *data, size_t length)
{
    if (text.out != nullptr && text.length + length <= text.capacity && length > 0)
        memcpy(text.out + text.length, data, length);
    text.length += length;
}

static void put_text(Text &text, const char *data)
{
    put(text, data, strlen(data));
}

// Bytes of a comment: a control byte as '?'.
static void put_shown(Text &text, Span bytes)
{
    for (size_t i = 0; i < bytes.length; i++) {
        char c = is_control_byte((unsigned char)bytes.data[i]) ? '?' : bytes.data[i];
        put(text, &c, 1);
    }
}

static void put_comment_start(Text &text, Span name, const char *what)
{
    put_text(text, "# ");
    put_shown(text, name);
    put_text(text, what);
}

static void put_row(Text &text, const Cells &cells)
{
    char cell[2 * FIELD_SIZE + 2];
    for (int f = 0; f < FIELD_COUNT; f++) {
        Span value = cells.cell[f];
        if (cell_length(value) <= sizeof cell)
            put(text, cell, put_cell(value, cell));
        put(text, f + 1 < FIELD_COUNT ? "," : "\n", 1);
    }
}

static void put_comments(Text &text, const ReadSection &section, const Cells &cells)
{
    for (size_t i = 0; i < section.count; i++) {
        const ReadSetting &setting = section.settings[i];
        int f = field_of_key(setting.key);
        if (f >= 0 && cells.last[f] == (int)i && cells.carried[f])
            continue;
        put_comment_start(text, section.name, ": not carried: ");
        put_shown(text, setting.key);
        put(text, "=", 1);
        put_shown(text, setting.value);
        put(text, "\n", 1);
    }
    bool first = true;
    for (int f = 0; f < FIELD_COUNT; f++) {
        if (!cells.noted[f])
            continue;
        if (first)
            put_comment_start(text, section.name, ": absent: ");
        else
            put(text, ", ", 2);
        put(text, KEYS.of[f].key, KEYS.of[f].key_length);
        first = false;
    }
    if (!first)
        put(text, "\n", 1);
}

static void put_section(Text &text, const ReadSection &section, const Cells &cells)
{
    char reason[160];
    if (refused(section, cells, reason, sizeof reason)) {
        put_comment_start(text, section.name, ": not exported: ");
        put_text(text, reason);
        put(text, "\n", 1);
        return;
    }
    put_row(text, cells);
    put_comments(text, section, cells);
}

size_t export_section(const ReadSection &section, char *out, size_t capacity)
{
    Cells cells;
    fill_cells(section, cells);
    Text measure = {nullptr, 0, 0};
    put_section(measure, section, cells);
    if (measure.length <= capacity) {
        Text text = {out, capacity, 0};
        put_section(text, section, cells);
    }
    return measure.length;
}
