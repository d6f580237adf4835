// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The pure core of the inventory: which lines of the users file name a
// numbered section, as the inventory file lists them and as the PBX reads
// them. No file is touched: what it finds goes into its caller's buffers,
// and the bytes come in pieces of any size.
#pragma once

#include <stddef.h>

#include "extbatch.h"
#include "number_set.h"
#include "users_reading.h"

// Names of the users file's sections that begin with a digit, in file order,
// as the inventory file lists them; and apart from them the numbers that
// name a section the PBX reads, which the duplicate test looks at; and what
// stops the PBX from reading the file as a whole.
struct ExistingExtensions {
    char entry[MAX_EXTENSIONS][FIELD_SIZE];
    int count;
    NameSet sections;
    bool sections_overflow;  // more numbered sections than `sections` holds
    int end_depth;           // block comments open at the end, below 0 after a stray "--;"
    long long below_zero_at; // where the line begins on which the depth first went below 0, -1 if none
    bool refused;            // the reader refuses the file
    UsersRefusal refusal;    // why, for the line that begins at refused_at
    long long refused_at;    // in the users file, or -1 for a line of an included file:
    long refused_line;       // that line
    char refused_file[READ_PATH_SIZE];  // and the file's name
};

// Empties `existing`: no entries and no sections, nothing refused.
void clear_existing(ExistingExtensions &existing);
// True when a section the PBX reads is named `number`, byte for byte.
bool extension_exists(const ExistingExtensions &existing, const char *number);
// Names `number` as a section the PBX reads, when it is made of digits and
// is no template and adds to no section (a line of an included file).
void take_read_section(ExistingExtensions &existing, const UsersLine &line);

// Stores one read of the inventory file as the next entry, line end cut,
// and names a section by it, as a users file of that one header would; the
// first entry empties the names. (The scan below stores its entries without
// naming sections: it names them as the PBX reads them.)
void add_inventory_entry(ExistingExtensions &existing, const char *piece, size_t length);

// One pass over the users file's bytes, however they arrive: every line
// that begins with '[' and a digit goes to the inventory file with its
// first '[' and first ']' taken out (and an LF when it has none), and the
// reads of INVENTORY_READ_LENGTH bytes that the inventory file would give
// become the entries, at most MAX_EXTENSIONS. The same bytes are read as
// the PBX's reader reads them (users_reading.h): the sections it reads name
// numbers, and the first refusal and the depth are kept. Lines that are
// not plain text or the usual header "[digits]" go to the plain reader.
struct HeaderScan {
    ExistingExtensions *existing;
    UsersReading reading;    // the plain reader, for the lines handed to it
    SectionsRead sections_read;
    long long offset;        // of the current piece in the file
    bool line_start;         // the next piece begins a line
    bool bracket_pending;    // the last bytes ended in a '[' that began a line
    bool in_header;          // within a kept line
    bool closing_removed;    // and its first ']' is out
    size_t piece_length;     // bytes of the inventory read being cut
    bool bracket_after_piece;  // every piece is followed by "[[;#\" (false unless set)
    bool record_names;       // every section's name recorded (false unless set): see header_scan_missed
    long long inventory_at;  // the last '[' that the inventory's test has seen
    // The current line, as far as the scan has passed it without the plain reader.
    bool plain_line;         // the plain reader takes the rest of the line
    long long line_at;       // where it begins in the file
    int line_text;           // what its bytes so far are, from the list in header_scan.cpp
    bool escaped;            // it holds a "\;", before the bytes of `tail`
    int tail_count;          // its last bytes after any "\;", at most two, tail[1] the latest
    char tail[2];
    const UsersLine *include;  // a directive to include a file, waiting for the caller
    long long include_at;      // where its line begins
    char piece[INVENTORY_READ_LENGTH];
};
// Starts a scan with no entries.
void start_header_scan(HeaderScan &scan, ExistingExtensions &existing);
// Scans the users file's next piece from `from` on: `inventory`, which
// holds `length` bytes, receives the inventory file's bytes that follow
// from it, and `*produced` their count. Returns where it stopped: `length`,
// or the end of a line that includes a file, when `scan.include` says which
// (the caller reads it, sets `include` to null and goes on from there).
size_t scan_header_bytes(HeaderScan &scan, const char *data, size_t length, size_t from, char *inventory,
                         size_t *produced);
// True when the scan cannot be finished as begun. Without `record_names`
// the usual headers whose names are no numbers are not recorded, and a
// line that names a section read before it (its options) may find none:
// the caller then starts the scan again from the file's first byte, the
// inventory bytes given so far dropped, with `record_names` set.
bool header_scan_missed(const HeaderScan &scan);
// Ends the scan at the end of the users file; returns the inventory bytes
// (at most one) written to `inventory`.
size_t end_header_scan(HeaderScan &scan, char *inventory);
