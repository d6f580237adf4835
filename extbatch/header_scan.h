// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The pure core of the inventory: which lines of the users file name a
// numbered section, as the inventory file lists them and as the PBX reads
// them. No file is touched; the bytes come in pieces of any size.
#pragma once

#include <stddef.h>

#include "config_comments.h"
#include "extbatch.h"
#include "number_set.h"

struct Writer;

// Names of the users file's sections that begin with a digit, in file order,
// as the inventory file lists them; and apart from them the numbers that
// name a section the PBX reads, which the duplicate test looks at.
struct ExistingExtensions {
    char entry[MAX_EXTENSIONS][FIELD_SIZE];
    int count;
    TextIndex index;  // of entry[0..count)
    NameSet sections;
    bool sections_overflow;  // more numbered sections than `sections` holds
    bool ends_in_comment;    // the users file ends inside a block comment
};

// Empties `existing`: no entries and no sections.
void clear_existing(ExistingExtensions &existing);
// True when a section the PBX reads is named `number`, byte for byte.
bool extension_exists(const ExistingExtensions &existing, const char *number);

// Stores one read of the inventory file as the next entry, line end cut,
// and names a section by it, as a users file of that one header would; the
// first entry empties the index and the names. (The scan below stores its
// entries without naming sections: it names them as the PBX reads them.)
void add_inventory_entry(ExistingExtensions &existing, const char *piece, size_t length);
// The sections the PBX reads: a line whose first text (after spaces and TABs,
// and a UTF-8 byte-order mark at the file's start) is '[' names one, up to
// its first ']', unless that ']' is followed by "(!" (a template). Only names
// of digits are kept.
struct SectionScan {
    CommentScan comments;
    int bom_matched;   // bytes of the byte-order mark seen at the file's start, -1 when past it
    int state;         // where the line's text is, from the list in header_scan.cpp
    size_t length;
    char name[FIELD_SIZE];
};

// One pass over the users file's bytes, however they arrive: every line
// that begins with '[' and a digit goes to the inventory file with its
// first '[' and first ']' taken out (and an LF when it has none), and the
// reads of INVENTORY_READ_LENGTH bytes that the inventory file would give
// become the entries, at most MAX_EXTENSIONS. The same bytes name the
// sections the PBX reads.
struct HeaderScan {
    Writer *inventory;
    ExistingExtensions *existing;
    bool line_start;       // the next piece begins a line
    bool bracket_pending;  // the last bytes ended in a '[' that began a line
    bool in_header;        // within a kept line
    bool closing_removed;  // and its first ']' is out
    size_t piece_length;   // bytes of the inventory read being cut
    int dense;             // stops found close together in a row
    bool bracket_after_piece;  // every piece is followed by "[[;" (false unless set)
    char piece[INVENTORY_READ_LENGTH];
    SectionScan sections;
};
// Starts a scan with no entries.
void start_header_scan(HeaderScan &scan, Writer &inventory, ExistingExtensions &existing);
// Scans the users file's next bytes.
void scan_header_bytes(HeaderScan &scan, const char *data, size_t length);
// Ends the scan at the end of the users file.
void end_header_scan(HeaderScan &scan);
