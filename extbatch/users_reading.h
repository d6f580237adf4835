// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The users file as the PBX's configuration reader reads it, line by line:
// the plain statement of its rules, which the fast scan (header_scan.h) is
// held to. No file is touched; the bytes come in pieces of any size.
//
// A line ends at its LF; a NUL ends its text. After a UTF-8 byte-order mark
// at the file's start is dropped: comments: at depth 0 a ';' hides the rest
// of the line; "\;" is a ';' of the text; ";--" (not ";---") opens a block
// comment and "--;" closes one, even one that is not open: the depth may go
// below 0. A ';' that could open a block does, before it could close one. A
// line is read when it begins at depth 0, or from after a '--;' on it that
// brings the depth back to 0 (below 0, a ';--' that brings it back makes
// only the next line read). Its text is what stands outside the blocks, up
// to a ';' that hides the rest; a '--;' that closes nothing, and a ';'
// below 0, stay in it. What is read is stripped of the bytes below 33 at
// both ends, and then is:
// - "[name]" a section header; "(options)" right after the ']' are
//   comma-separated: "!" makes it a template, "+" adds to the section of
//   that name read before it, any other names a section read before it
//   whose settings it takes; whatever follows is ignored;
// - "#include x", "#tryinclude x", "#exec x" and other directives, the
//   argument bare, in double quotes or in "<...>";
// - "key = value" or "key => value" a setting, a leading '\' escaping the
//   key's first byte;
// - anything else, a line without '=', is ignored.
// The file is refused whole for: a '[' without its ']', a '(' without its
// ')', "+" or a name in the options with no section of that name read
// before, a setting before any section, a '\' before a blank (or the end).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "extbatch.h"
#include "number_set.h"

constexpr size_t READ_VALUE_SIZE = 4096;  // a setting's value kept, terminator included
constexpr size_t READ_PATH_SIZE = 4096;   // a directive's argument kept, terminator included
constexpr int READ_INHERITED_KEPT = 8;    // names of sections inherited from kept per header

enum UsersLineKind {
    USERS_NOTHING,    // blank, a comment, or not read
    USERS_SECTION,    // a section header
    USERS_SETTING,    // key and value
    USERS_TEXT,       // text with no '=', which the reader ignores
    USERS_DIRECTIVE,  // a line beginning with '#'
    USERS_REFUSED,    // the reader refuses the whole file for it
};

enum UsersDirective { DIRECTIVE_INCLUDE, DIRECTIVE_TRYINCLUDE, DIRECTIVE_EXEC, DIRECTIVE_OTHER };

enum UsersRefusal {
    REFUSED_NO_BRACKET,        // a '[' without its ']'
    REFUSED_NO_PARENTHESIS,    // a '(' without its ')'
    REFUSED_ADDS_TO_UNREAD,    // "(+)" with no section of its name before it
    REFUSED_INHERITS_UNREAD,   // an option naming no section read before it
    REFUSED_SETTING_FIRST,     // a setting before any section
    REFUSED_BACKSLASH_BLANK,   // a '\' before a blank or the line's end
    REFUSED_INCLUDE_UNREAD,    // a file included that cannot be read (the caller's to tell)
};
// What the refusal says, after "line N ": "has a '[' without its ']'" and so on.
const char *refusal_text(UsersRefusal refusal);

// Text of at most `Size` - 1 bytes kept, NUL-terminated; `too_long` when
// there was more.
template <size_t Size>
struct ReadText {
    char text[Size];
    size_t length;
    bool too_long;
};

// What the reader makes of one line. Only the members of its kind count.
struct UsersLine {
    UsersLineKind kind;
    long number;  // of the line in its file, from 1
    int depth;    // block comments open after the line
    // USERS_SECTION
    ReadText<FIELD_SIZE> name;
    bool is_template;  // "!" among the options
    bool adds;         // "+" among them
    int inherited_count;  // the other options, READ_INHERITED_KEPT of them kept
    ReadText<FIELD_SIZE> inherited[READ_INHERITED_KEPT];
    // USERS_SETTING (USERS_TEXT: its text in `key`; USERS_DIRECTIVE: its name)
    ReadText<FIELD_SIZE> key;
    ReadText<READ_VALUE_SIZE> value;  // "\;" made ';', blanks at both ends gone
    bool object;                      // written "=>"
    // USERS_DIRECTIVE
    UsersDirective directive;
    ReadText<READ_PATH_SIZE> argument;  // quotes or "<>" taken off; may be empty
    // USERS_REFUSED
    UsersRefusal refusal;
};

// The sections read so far, over a file and the files it includes: which
// names were read (any letter case), and whether any section was. Its
// storage must be zero before its first start (static, or value-initialised):
// a start then only begins a new round, each slot tagged with its round.
constexpr int SECTIONS_READ_SLOTS = 16384;  // a power of two
constexpr int SECTIONS_READ_CAPACITY = 12288;
struct SectionsRead {
    uint64_t slot[SECTIONS_READ_SLOTS];  // round << 48 | a 48-bit hash of the lower-case name; 0 is free
    uint64_t round;                      // from 1
    int count;
    bool overflow;  // more names than kept: every name then counts as read
    bool begun;     // a section was read: settings may follow
    bool unrecorded;  // names were read and not recorded (the fast scan's usual headers)
    bool missed;      // a name looked up was not found while some were unrecorded
    const NameSet *numbers;  // names of digits read that are kept there instead, or null
};

// Where the reader is in one file. All members are the reader's own.
struct UsersReading {
    long line;          // lines begun so far
    int depth;          // block comments open, below 0 after stray "--;"
    long below_zero_line;  // the line where the depth first went below 0, 0 if never
    int bom_matched;    // bytes of a UTF-8 byte-order mark at the file's start, -1 past it
    bool in_line;       // bytes of the current line were taken
    // Runs of bytes that change only the comments' state, and the block
    // markers among them, taken at once (false unless set): the lines'
    // keys, values and the kind of a setting or text line are then not kept.
    bool fast_runs;
    // The current line's comments.
    bool reads;         // the reader reads this line
    bool visible;       // the bytes now taken are text of the line
    bool stopped;       // a ';' comment or a NUL ended the line's text
    bool semicolon;     // a ';' waits for the bytes that say what it is
    int dashes;         // '-' seen after it, at most 2
    int since;          // bytes since the last marker, at most 2
    char last[2];       // the last two of them, last[1] the latest
    bool backslash;     // a '\' of the text held back: "\;" is a ';'
    // The current line's text.
    int part;           // where the text is, from the list in users_reading.cpp
    ReadText<FIELD_SIZE> option;  // being read
    size_t option_length;
    char option_first;
    bool refused_first; // the refusal found while the line was read
    UsersRefusal refusal;
    UsersLine out;
};

// Empties `sections`: nothing read (storage zero before the first call),
// and no `numbers`.
void start_sections_read(SectionsRead &sections);
// The lower-case hash of `length` bytes of `name`, as SectionsRead keeps it.
uint64_t section_name_hash(const char *name, size_t length);
// Records a section name by its hash; true when it was not there before.
bool add_section_read(SectionsRead &sections, uint64_t hash);
// True when a section of that name was read (or too many were to tell).
bool section_was_read(const SectionsRead &sections, uint64_t hash);

// Starts a file at its first byte, depth 0.
void start_users_reading(UsersReading &reading);
// Takes bytes up to and including the next LF; returns how many it took.
// When they end a line, that line is complete: `*line` points at what the
// reader made of it, until the next call. Otherwise `*line` is null.
size_t read_users_bytes(UsersReading &reading, SectionsRead &sections, const char *data, size_t length,
                        const UsersLine **line);
// True when the bytes of the current line up to its LF change nothing:
// its text ended at a ';' or a NUL.
bool rest_of_line_ignored(const UsersReading &reading);
// True between lines at depth 0, past the file's first bytes: a line that
// begins with ';' and a byte other than '-' is then a comment and nothing more.
bool line_comment_ignored(const UsersReading &reading);
// A whole line the caller has read itself, between lines, whose only
// effect is to open one block comment (`change` 1) or close one open
// (-1): the depth follows it.
void take_block_marker_line(UsersReading &reading, int change);
// Ends the file: the last line, when it has no LF, is complete (`*line`
// as above, null when there was none).
void end_users_reading(UsersReading &reading, SectionsRead &sections, const UsersLine **line);

// The comment rule alone, for a file whose lines are read otherwise (the
// template), with a reading started by start_users_reading and used for
// nothing else: takes the file's next byte (an LF ends the line, an LF
// before a line's first byte begins and ends one) and writes to `text`
// the bytes of the line's text that it makes visible, at most 4; returns
// how many. The depth and the lines follow it as above.
int comment_byte(UsersReading &reading, char c, char text[4]);
// The depth should the current line end here.
int depth_if_line_ended(const UsersReading &reading);
