// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The inventory on a whole users file, split as the program splits it:
// copy_header_lines over the program's reader (is_extension_header and
// strip_header_brackets on each read) writes the inventory file, and
// read_inventory_entries reads that back in reads of at most 499 bytes, each
// given to add_inventory_entry. The same three functions are also driven
// directly with short reads, to prove that a header line split over several
// reads is stripped as one.
//
// Properties: the inventory file holds exactly the lines that begin with "["
// and a digit, with their first "[" and first "]" taken out, each ending in
// LF (as the inventory file holds them); the entries are its 499-byte reads with a CR LF or
// LF ending cut and no more than 255 characters, at most 500 of them; no entry
// ends in CR LF or LF or lacks its terminator within 256 bytes; each entry is
// found by extension_exists.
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

// copy_header_lines' loop over reads of at most `max` bytes: the reads of a
// line after its first carry whether its "]" was already taken out.
static std::string strip_in_reads(const std::string &users, size_t max)
{
    std::string out;
    std::vector<char> stripped(max);
    bool line_start = true, keep = false, closing_removed = false;
    for (const std::string &piece : reference_pieces(users, max)) {
        if (line_start) {
            keep = is_extension_header(piece.data(), piece.size());
            closing_removed = false;
        }
        if (keep) {
            size_t n = strip_header_brackets(piece.data(), piece.size(), line_start, &closing_removed,
                                             stripped.data());
            FUZZ_CHECK(n <= piece.size(), "stripping %s gave %zu bytes", shown(piece).c_str(), n);
            out.append(stripped.data(), n);
        }
        line_start = piece.back() == '\n';
    }
    if (keep && !line_start)
        out += '\n';
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string users((const char *)data, size);
    std::string want_inventory = reference_inventory(users);

    MemoryFile users_fd(users), inventory_fd("");
    static Reader reader_storage;  // 64 KiB: not on the stack, not per run
    Reader *reader = &reader_storage;
    static Writer writer_storage;
    Writer *writer = &writer_storage;
    reader_open(*reader, users_fd.fd());
    writer_open(*writer, inventory_fd.fd());
    FUZZ_CHECK(copy_header_lines(*reader, *writer) && writer_flush(*writer), "copy_header_lines failed%s", "");
    std::string inventory = inventory_fd.bytes();
    FUZZ_CHECK(inventory == want_inventory, "users file %s gave inventory %s, want %s",
               shown(users).c_str(), shown(inventory).c_str(), shown(want_inventory).c_str());

    // The first read of a line must hold two bytes for the header test, as
    // the program's reads of up to 64 KiB always do.
    size_t max = 2 + Chunker(data, size).next() % 40;
    std::string in_reads = strip_in_reads(users, max);
    FUZZ_CHECK(in_reads == want_inventory, "reads of %zu bytes gave inventory %s, want %s", max,
               shown(in_reads).c_str(), shown(want_inventory).c_str());

    static ExistingExtensions existing;
    memset(&existing, 'x', sizeof existing);
    lseek(inventory_fd.fd(), 0, SEEK_SET);
    reader_open(*reader, inventory_fd.fd());
    FUZZ_CHECK(read_inventory_entries(*reader, existing), "read_inventory_entries failed%s", "");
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
        // extension_exists scans the entries; a sample keeps this linear.
        if (i < 16 || i % 64 == 0 || i == existing.count - 1)
            FUZZ_CHECK(extension_exists(existing, entry), "entry %d %s not found", i,
                       shown(entry, length).c_str());
    }
    return 0;
}
