// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The template line capture on a whole template file, read as
// load_template_settings reads it: the program's reader in reads of at most
// 254 bytes, each given to capture_template_line, template_key_of and
// add_template_line.
//
// Properties: the reads are the reference's; each captured line is the read
// up to any NUL, with the template's line-end rule (second-to-last a CR: the last
// two become one LF; a full read ending in CR: that CR becomes the LF; last an
// LF: kept; otherwise an LF appended), at most 255
// characters, NUL-terminated within 256 bytes, holding exactly one LF, at its
// end; template_key_of names the one key the line begins with after any
// blanks and tabs (ASCII case ignored), followed by no letter, digit, '-' or
// '_', and no two keys can claim a line; a read that starts and ends
// outside block comments, each end taken as the end of the text, with the
// depth never below 0 on its lines (the reader model's comments, line by
// line, each line's text ending at a NUL, on the file up to there), is
// captured whole, and none is captured that starts below 0; after the whole
// file each key holds the last captured line that belongs to it, or nothing
// (a key whose last line is one a '--;' brings back from within a block is
// left to the tables of cases).
#include "config_reader.h"
#include "extbatch.h"
#include "streams.h"
#include "template_settings.h"
#include "fuzz_support.h"
#include "memory_file.h"

// The template's line-end rule, on one read.
static std::string reference_capture(const std::string &piece)
{
    std::string line = piece.substr(0, piece.find('\0'));
    if (line.size() > TEMPLATE_READ_LENGTH)
        line.resize(TEMPLATE_READ_LENGTH);
    if (line.size() >= 2 && line[line.size() - 2] == '\r')
        line.replace(line.size() - 2, 2, "\n");
    else if (line.size() == TEMPLATE_READ_LENGTH && line.back() == '\r')
        line.back() = '\n';
    else if (line.empty() || line.back() != '\n')
        line += '\n';
    return line;
}

static char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

static bool belongs_to(const std::string &line, const char *key)
{
    size_t at = line.find_first_not_of(" \t"), length = strlen(key);
    if (at == std::string::npos || line.size() < at + length)
        return false;
    for (size_t i = 0; i < length; i++)
        if (lower(line[at + i]) != key[i])
            return false;
    char next = at + length < line.size() ? lower(line[at + length]) : '\0';
    return !((next >= 'a' && next <= 'z') || (next >= '0' && next <= '9') || next == '-' || next == '_');
}

// The block comments open at the end of `text`, its last line ending there;
// `lowest` takes the lowest depth reached from byte `from` on (lines that
// begin from there, and the one it stands in).
static int depth_at_end(const std::string &text, size_t from = 0, int *lowest = nullptr)
{
    int depth = 0;
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        int ignored = 0;
        config_reader::detail::without_comments(line.substr(0, line.find('\0')), depth,
                                                 end >= from && lowest != nullptr ? lowest : &ignored);
        at = end + 1;
    }
    return depth;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string file((const char *)data, size);
    std::vector<std::string> pieces = reference_pieces(file, TEMPLATE_READ_LENGTH);

    static TemplateSettings templates;
    for (auto &line : templates.line)
        memset(line, 'x', FIELD_SIZE);  // stale bytes, and no terminator
    for (auto &line : templates.line)
        line[0] = '\0';
    memset(&templates.comments, 0, sizeof templates.comments);  // as load_template_settings starts
    std::string expected[TEMPLATE_KEY_COUNT];
    bool known[TEMPLATE_KEY_COUNT];
    for (bool &k : known)
        k = true;

    MemoryFile fd(file);
    static Reader reader_storage;  // 64 KiB: not on the stack, not per run
    Reader *reader = &reader_storage;
    reader_open(*reader, fd.fd());
    const char *piece;
    size_t length;
    size_t n = 0, offset = 0;
    while ((length = reader_piece(*reader, TEMPLATE_READ_LENGTH, &piece)) > 0) {
        FUZZ_CHECK(n < pieces.size() && std::string(piece, length) == pieces[n],
                   "read %zu is %s, want %s", n, shown(piece, length).c_str(),
                   n < pieces.size() ? shown(pieces[n]).c_str() : "none");

        char out[FIELD_SIZE + 1];
        out[FIELD_SIZE] = '#';
        size_t captured = capture_template_line(piece, length, out);
        std::string want = reference_capture(pieces[n]);
        FUZZ_CHECK(out[FIELD_SIZE] == '#', "capture wrote past 256 bytes for %s", shown(pieces[n]).c_str());
        FUZZ_CHECK(captured <= FIELD_LENGTH && out[captured] == '\0' && strlen(out) == captured,
                   "captured length %zu for read %s", captured, shown(pieces[n]).c_str());
        FUZZ_CHECK(std::string(out, captured) == want, "read %s captured as %s, want %s",
                   shown(pieces[n]).c_str(), shown(out, captured).c_str(), shown(want).c_str());
        FUZZ_CHECK(out[captured - 1] == '\n' && memchr(out, '\n', captured - 1) == nullptr,
                   "captured line %s does not hold exactly one LF, at its end",
                   shown(out, captured).c_str());

        int key = template_key_of(out);
        int claims = 0, first = -1;
        for (int k = 0; k < TEMPLATE_KEY_COUNT; k++) {
            if (belongs_to(want, TEMPLATE_KEYS[k])) {
                claims++;
                if (first < 0)
                    first = k;
            }
        }
        FUZZ_CHECK(claims <= 1, "%d keys claim line %s", claims, shown(want).c_str());
        FUZZ_CHECK(key == first, "line %s gave key %d, want %d", shown(want).c_str(), key, first);

        add_template_line(templates, piece, length);
        int start = depth_at_end(file.substr(0, offset)), lowest = 0;
        int end = depth_at_end(file.substr(0, offset + length), offset, &lowest);
        if (start == 0 && end == 0 && lowest >= 0 && first >= 0) {
            expected[first] = want;
            known[first] = true;
        } else if (start > 0) {
            for (bool &k : known)
                k = false;
        }
        offset += length;
        n++;
    }
    FUZZ_CHECK(!reader->failed && n == pieces.size(), "%zu reads, want %zu", n, pieces.size());

    for (int k = 0; k < TEMPLATE_KEY_COUNT; k++) {
        const char *line = templates.line[k];
        FUZZ_CHECK(memchr(line, '\0', FIELD_SIZE) != nullptr, "key %s not NUL-terminated", TEMPLATE_KEYS[k]);
        FUZZ_CHECK(!known[k] || line == expected[k], "key %s holds %s, want %s", TEMPLATE_KEYS[k],
                   shown(line, strlen(line)).c_str(), shown(expected[k]).c_str());
    }
    return 0;
}
