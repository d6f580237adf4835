// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The inventory on a whole users file, made as the program makes it: one
// pass of copy_header_lines over the file's bytes writes the inventory file
// and cuts the reads of at most 499 bytes that the inventory file would give
// into entries with add_inventory_entry. The same scan is also fed the bytes
// in pieces of random lengths, to prove that a header line, a bracket or a
// line end split between pieces changes nothing.
//
// Properties: the inventory file holds exactly the lines that begin with "["
// and a digit, with their first "[" and first "]" taken out, each ending in
// LF (as the inventory file holds them); the entries are its 499-byte reads with a CR LF or
// LF ending cut and no more than 255 characters, at most 500 of them; no entry
// ends in CR LF or LF or lacks its terminator within 256 bytes.
// The numbers taken are the reader's: after a UTF-8 byte-order mark at the
// start, each line's text (up to a NUL, without its comments as the reader
// model takes them out) that starts, after blanks and tabs, with "[" names
// the text up to the first "]", unless "(!" follows it; extension_exists
// finds exactly those names made of digits, whole scan and scan in pieces
// alike, and the file ends inside a block comment exactly when the model
// says so.
#include <algorithm>
#include <set>

#include "config_reader.h"
#include "extbatch.h"
#include "inventory.h"
#include "streams.h"
#include "fuzz_support.h"
#include "memory_file.h"

static std::string reference_inventory(const std::string &users)
{
    std::string out;
    for (std::string line : reference_lines(users)) {
        if (line.size() < 2 || line[0] != '[' || line[1] < '0' || line[1] > '9')
            continue;
        line.erase(0, 1);
        size_t closing = line.find(']');
        if (closing != std::string::npos)
            line.erase(closing, 1);
        if (line.back() != '\n')
            line += '\n';
        out += line;
    }
    return out;
}

static std::vector<std::string> reference_entries(const std::string &inventory)
{
    std::vector<std::string> entries;
    for (std::string piece : reference_pieces(inventory, INVENTORY_READ_LENGTH)) {
        if (entries.size() == (size_t)MAX_EXTENSIONS)
            break;
        if (piece.size() >= 2 && piece[piece.size() - 2] == '\r')
            piece.resize(piece.size() - 2);
        else if (piece.back() == '\n')
            piece.resize(piece.size() - 1);
        entries.push_back(piece.substr(0, FIELD_LENGTH));
    }
    return entries;
}

struct ReaderNames {
    std::set<std::string> names;
    bool ends_in_comment;
};

static ReaderNames reference_names(const std::string &users)
{
    ReaderNames out{{}, false};
    int depth = 0;
    for (size_t at = users.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; at < users.size();) {
        size_t end = users.find('\n', at);
        if (end == std::string::npos)
            end = users.size();
        std::string raw = users.substr(at, end - at);
        at = end + 1;
        std::string text = config_reader::detail::without_comments(raw.substr(0, raw.find('\0')), depth);
        size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos || text[first] != '[')
            continue;
        size_t close = text.find(']', first);
        if (close == std::string::npos || text.compare(close + 1, 2, "(!") == 0)
            continue;
        std::string name = text.substr(first + 1, close - first - 1);
        if (!name.empty() && name.size() <= FIELD_LENGTH && name.find_first_not_of("0123456789") == std::string::npos)
            out.names.insert(name);
    }
    out.ends_in_comment = depth > 0;
    return out;
}

// The scan over the users file given in pieces of random lengths.
static std::string scan_in_pieces(const std::string &users, Chunker &chunker, ExistingExtensions &existing)
{
    MemoryFile inventory_fd("");
    static Writer writer;
    static HeaderScan scan;
    writer_open(writer, inventory_fd.fd());
    start_header_scan(scan, writer, existing);
    for (size_t at = 0; at < users.size();) {
        size_t n = std::min(chunker.length(users.size() - at), users.size() - at);
        scan_header_bytes(scan, users.data() + at, n);
        at += n;
    }
    end_header_scan(scan);
    FUZZ_CHECK(writer_flush(writer), "the inventory could not be written%s", "");
    return inventory_fd.bytes();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string users((const char *)data, size);
    std::string want_inventory = reference_inventory(users);

    MemoryFile users_fd(users), inventory_fd("");
    static InventoryWork work;  // not on the stack, not per run
    Writer *writer = &work.inventory;
    static ExistingExtensions existing;
    memset(&existing, 'x', sizeof existing);
    writer_open(*writer, inventory_fd.fd());
    FUZZ_CHECK(copy_header_lines(users_fd.fd(), work, existing) && writer_flush(*writer),
               "copy_header_lines failed%s", "");
    std::string inventory = inventory_fd.bytes();
    FUZZ_CHECK(inventory == want_inventory, "users file %s gave inventory %s, want %s",
               shown(users).c_str(), shown(inventory).c_str(), shown(want_inventory).c_str());

    static ExistingExtensions in_pieces;  // filled as `existing` was, byte for byte
    memset(&in_pieces, 'x', sizeof in_pieces);
    Chunker chunker(data, size);
    std::string pieces_inventory = scan_in_pieces(users, chunker, in_pieces);
    FUZZ_CHECK(pieces_inventory == want_inventory, "scanned in pieces: inventory %s, want %s",
               shown(pieces_inventory).c_str(), shown(want_inventory).c_str());
    FUZZ_CHECK(in_pieces.count == existing.count, "scanned in pieces: %d entries, want %d", in_pieces.count,
               existing.count);
    for (int i = 0; i < existing.count; i++)
        FUZZ_CHECK(memcmp(in_pieces.entry[i], existing.entry[i], FIELD_SIZE) == 0, "scanned in pieces: entry %d is %s, want %s",
                   i, shown(in_pieces.entry[i], strlen(in_pieces.entry[i])).c_str(),
                   shown(existing.entry[i], strlen(existing.entry[i])).c_str());

    std::vector<std::string> want = reference_entries(inventory);
    FUZZ_CHECK(existing.count == (int)want.size() && existing.count <= MAX_EXTENSIONS,
               "%d entries, want %zu", existing.count, want.size());
    for (int i = 0; i < existing.count; i++) {
        const char *entry = existing.entry[i];
        const char *end = (const char *)memchr(entry, '\0', FIELD_SIZE);
        FUZZ_CHECK(end != nullptr, "entry %d not NUL-terminated within %zu bytes", i, FIELD_SIZE);
        size_t length = (size_t)(end - entry);
        FUZZ_CHECK(std::string(entry, want[i].size()) == want[i] && entry[want[i].size()] == '\0',
                   "entry %d is %s, want %s", i, shown(entry, length).c_str(), shown(want[i]).c_str());
        // Both the text a C string sees and the bytes stored (a NUL may stand
        // inside).
        for (size_t end_at : {length, want[i].size()}) {
            FUZZ_CHECK(end_at == 0 || entry[end_at - 1] != '\n', "entry %d %s ends in LF", i,
                       shown(entry, end_at).c_str());
            FUZZ_CHECK(end_at < 2 || entry[end_at - 2] != '\r' || entry[end_at - 1] != '\n',
                       "entry %d %s ends in CR LF", i, shown(entry, end_at).c_str());
        }
    }

    ReaderNames reader = reference_names(users);
    bool overflow = reader.names.size() > (size_t)NAME_SET_CAPACITY;
    FUZZ_CHECK(existing.sections_overflow == overflow, "%zu names, overflow %d", reader.names.size(),
               existing.sections_overflow);
    FUZZ_CHECK(existing.ends_in_comment == reader.ends_in_comment, "ends in a comment: %d, want %d",
               existing.ends_in_comment, reader.ends_in_comment);
    for (const ExistingExtensions *scanned : {(const ExistingExtensions *)&existing, (const ExistingExtensions *)&in_pieces}) {
        const char *how = scanned == &existing ? "whole" : "in pieces";
        FUZZ_CHECK(scanned->ends_in_comment == reader.ends_in_comment, "%s: ends in a comment %d", how,
                   scanned->ends_in_comment);
        if (overflow)
            continue;
        FUZZ_CHECK(scanned->sections.count == (int)reader.names.size(), "%s: %d names, want %zu", how,
                   scanned->sections.count, reader.names.size());
        for (const std::string &name : reader.names)
            FUZZ_CHECK(extension_exists(*scanned, name.c_str()), "%s: %s not taken", how, shown(name).c_str());
        // What the inventory lists is taken only when the reader names it.
        for (int i = 0; i < existing.count; i++) {
            const char *entry = existing.entry[i];
            FUZZ_CHECK(extension_exists(*scanned, entry) == (reader.names.count(entry) == 1),
                       "%s: entry %s taken %d", how, shown(entry, strlen(entry)).c_str(),
                       extension_exists(*scanned, entry));
        }
    }
    return 0;
}
