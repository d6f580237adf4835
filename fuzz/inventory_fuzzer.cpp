// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The inventory on a whole users file, made as the program makes it: one
// pass of copy_header_lines over the file's bytes writes the inventory file
// and cuts the reads of at most 499 bytes that the inventory file would give
// into entries. The same scan is also fed the bytes in pieces of a random
// length, to prove that a header line, a bracket or a line end split
// between pieces changes nothing.
//
// Properties: the inventory file holds exactly the lines that begin with "["
// and a digit, with their first "[" and first "]" taken out, each ending in
// LF (as the inventory file holds them); the entries are its 499-byte reads with a CR LF or
// LF ending cut and no more than 255 characters, at most 500 of them; no entry
// ends in CR LF or LF or lacks its terminator within 256 bytes.
// The numbers taken, the depth at the end, the line where it first went
// below 0 and the first refusal are the product's plain reader's
// (users_reading.h), whole scan and scan in pieces alike.
#include <algorithm>
#include <set>

#include "extbatch.h"
#include "inventory.h"
#include "streams.h"
#include "fuzz_support.h"
#include "memory_file.h"
#include "users_reading_cases.h"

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
    size_t piece = chunker.length(size + 1);
    FastScan pieces = scan_fast(users, piece, in_pieces);
    FUZZ_CHECK(pieces.inventory == want_inventory, "scanned in pieces of %zu: inventory %s, want %s", piece,
               shown(pieces.inventory).c_str(), shown(want_inventory).c_str());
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

    PlainReading plain = read_plainly(users, chunker.length(size + 1));
    bool overflow = plain.numbers.size() > (size_t)NAME_SET_CAPACITY;
    FastScan whole = fast_scan_result(users, inventory, existing);
    for (const FastScan *scanned : {&whole, &pieces}) {
        const char *how = scanned == &whole ? "whole" : "in pieces";
        FUZZ_CHECK(scanned->overflow == overflow, "%s: %zu names, overflow %d", how, plain.numbers.size(),
                   scanned->overflow);
        FUZZ_CHECK(scanned->depth == plain.depth, "%s: depth %d, want %d", how, scanned->depth, plain.depth);
        FUZZ_CHECK(scanned->below_zero_line == plain.below_zero_line, "%s: below 0 on line %ld, want %ld", how,
                   scanned->below_zero_line, plain.below_zero_line);
        FUZZ_CHECK(scanned->refused_line == plain.refused_line, "%s: refused on line %ld, want %ld", how,
                   scanned->refused_line, plain.refused_line);
        FUZZ_CHECK(plain.refused_line == 0 || scanned->refusal == plain.refusal, "%s: refused for %d, want %d",
                   how, (int)scanned->refusal, (int)plain.refusal);
        if (!overflow)
            FUZZ_CHECK(scanned->numbers == plain.numbers, "%s: %zu numbers, want %zu", how,
                       scanned->numbers.size(), plain.numbers.size());
    }
    return 0;
}
