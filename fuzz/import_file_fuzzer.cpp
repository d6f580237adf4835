// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The import file's handling as a whole, on one whole file: its line ends
// scanned and converted in random chunks, its lines counted against the
// capacity, then read as physical lines by the program's reader (as
// next_import_line in extbatch/import_file.cpp reads them), each judged by
// check_import_line and reported by import_line_message, and each accepted
// one turned into a section by build_section.
//
// Properties:
// - convert_line_ends in any chunking (the first chunk holding the first
//   three bytes, as the program's first read always does), started from the
//   scan, equals the reference: UTF-16 decoded to UTF-8, every byte-order
//   mark dropped; then, in a text without LF, every CR made LF, or else
//   every CR LF and a CR at the very end made LF; nothing else changed. scan_line_ends in any such chunking wants a
//   conversion exactly when that changes the file, sees UTF-16 exactly when
//   the file starts with FF FE or FE FF or with a character below 128 beside
//   a NUL, sees it malformed exactly when it
//   has an odd length or an unpaired surrogate, sees CR line ends exactly
//   when the text has CR and no LF, and counts its lines right;
//   scanned_lines, the count the capacity test uses, is the number of lines
//   of the converted text, which the import pass then reads;
// - the physical lines are the file's LF-ended lines, whatever their length;
//   read while being converted (as a check run reads the upload), a file
//   gives exactly the lines of its converted copy;
// - a first line is a header row exactly when the reference says so, and
//   then sets the reference's column order for the lines after it;
// - each line's verdict, trace, run-log message and values are those of
//   the plain reading (plain_check_import_line from the same record), the
//   message byte for byte as the import mode reports it; a message is one
//   line;
// - every field is NUL-terminated within 256 bytes and none holds an LF;
// - the numbers appended so far are exactly those the import remembers, so a
//   number on two lines is appended once;
// - an accepted line's section is exactly the reference's SectionLayout::IMPORTED section:
//   "\n\n", one header line, the 31 or 33 setting lines in table order with
//   the record's values, ending in LF, nothing else;
// - a secret or vmsecret with a blank or tab at an end refuses the line;
//   every other value but the number is stored and written without them,
//   so no written value line ends in one unless the value is empty.
#include <algorithm>
#include <set>

#include "extbatch.h"
#include "extension_record.h"
#include "import_file.h"
#include "import_line.h"
#include "import_line_plain.h"
#include "inventory.h"
#include "line_ends.h"
#include "number_set.h"
#include "section_text.h"
#include "streams.h"
#include "template_settings.h"
#include "extbatch_contract.h"
#include "fuzz_support.h"
#include "header_row.h"
#include "memory_file.h"
#include "record_helpers.h"

static const char UTF8_BOM[] = "\xEF\xBB\xBF";

// UTF-16 by its mark, or by a first character below 128 (not NUL, nor an
// LF before the NUL) beside a NUL; big-endian when *big.
static bool starts_utf16(const std::string &in, bool *big = nullptr)
{
    if (in.size() < 2)
        return false;
    unsigned char a = (unsigned char)in[0], b = (unsigned char)in[1];
    bool little = (a == 0xFF && b == 0xFE) || (a >= 1 && a < 128 && a != '\n' && b == 0);
    bool big_endian = (a == 0xFE && b == 0xFF) || (a == 0 && b >= 1 && b < 128);
    if (big != nullptr)
        *big = big_endian;
    return little || big_endian;
}

static std::string utf8(unsigned c)
{
    std::string out;
    if (c < 0x80) {
        out += (char)c;
    } else if (c < 0x800) {
        out += (char)(0xC0 | c >> 6);
        out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += (char)(0xE0 | c >> 12);
        out += (char)(0x80 | (c >> 6 & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    } else {
        out += (char)(0xF0 | c >> 18);
        out += (char)(0x80 | (c >> 12 & 0x3F));
        out += (char)(0x80 | (c >> 6 & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    }
    return out;
}

// The file as the conversion leaves it: UTF-16 decoded (an unpaired
// surrogate as U+FFFD, a last odd byte dropped; either makes it malformed),
// or else its bytes; every byte-order mark dropped; then, with no LF in the
// text, each CR made LF, or else each CR LF made LF and a CR that ends the
// text made LF.
static std::string reference_convert(const std::string &in, bool *malformed, bool *cr_only)
{
    *malformed = false;
    std::vector<unsigned> text;
    bool big;
    if (starts_utf16(in, &big)) {
        std::vector<unsigned> units;
        for (size_t i = 0; i + 1 < in.size(); i += 2) {
            unsigned a = (unsigned char)in[i], b = (unsigned char)in[i + 1];
            units.push_back(big ? a << 8 | b : b << 8 | a);
        }
        *malformed = in.size() % 2 != 0;
        auto high = [](unsigned u) { return u >= 0xD800 && u < 0xDC00; };
        auto low = [](unsigned u) { return u >= 0xDC00 && u < 0xE000; };
        for (size_t k = 0; k < units.size(); k++) {
            if (high(units[k]) && k + 1 < units.size() && low(units[k + 1])) {
                text.push_back(0x10000 + ((units[k] - 0xD800) << 10) + (units[k + 1] - 0xDC00));
                k++;
            } else if (high(units[k]) || low(units[k])) {
                text.push_back(0xFFFD);
                *malformed = true;
            } else if (units[k] != 0xFEFF) {
                text.push_back(units[k]);
            }
        }
    } else {
        for (size_t at = 0; at < in.size(); at++) {
            if (in.compare(at, 3, UTF8_BOM) == 0)
                at += 2;
            else
                text.push_back((unsigned char)in[at]);
        }
    }
    bool lf = false, cr = false;
    for (unsigned c : text) {
        lf = lf || c == '\n';
        cr = cr || c == '\r';
    }
    *cr_only = cr && !lf;
    std::string out;
    for (size_t k = 0; k < text.size(); k++) {
        unsigned c = text[k];
        if (c == '\r' && (*cr_only || k + 1 == text.size()))
            c = '\n';
        else if (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n')
            continue;
        out += starts_utf16(in) ? utf8(c) : std::string(1, (char)c);
    }
    return out;
}

// The chunk lengths of one random chunking of `size` bytes.
static std::vector<size_t> chunking(Chunker &chunker, size_t size)
{
    std::vector<size_t> lengths;
    for (size_t at = 0; at < size;) {
        size_t n = chunker.length(size - at);
        if (at == 0 && n < 3)
            n = size < 3 ? size : 3;
        lengths.push_back(n);
        at += n;
    }
    return lengths;
}

static std::string convert_in_chunks(const std::string &in, const std::vector<size_t> &lengths,
                                     const LineEndScan &scan)
{
    LineEndState state = start_line_ends(scan);
    std::string out;
    size_t at = 0;
    for (size_t n : lengths) {
        // What the interface promises to fill at most.
        std::vector<char> buffer(scan.utf16 ? converted_size(n) : n + 3);
        out.append(buffer.data(), convert_line_ends(state, in.data() + at, n, buffer.data()));
        at += n;
    }
    std::vector<char> last(converted_size(0));
    out.append(last.data(), convert_line_ends(state, nullptr, 0, last.data()));
    return out;
}

static LineEndScan scan_in_chunks(const std::string &in, const std::vector<size_t> &lengths)
{
    LineEndScan scan;
    memset(&scan, 0, sizeof scan);
    size_t at = 0;
    for (size_t n : lengths) {
        scan_line_ends(scan, in.data() + at, n);
        at += n;
    }
    return scan;
}

// The file's lines as the scan saw them, line ends and a last line without.
static long long physical_lines(const LineEndScan &scan)
{
    return scan.lines + (scan.bytes > 0 && scan.last != '\n' ? 1 : 0);
}

static std::string c_text(const std::string &bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

// Whether a first line is a header row: 33 fields, each a column name once
// without quotes, surrounding blanks or regard to letter case; `order` then
// holds the field of each column.
static bool reference_header(const std::string &line, std::vector<int> &order)
{
    if (line.size() > HEADER_LINE_LENGTH)
        return false;
    std::vector<int> found;
    size_t at = 0;
    LineField field;
    do {
        field = read_line_field(line.data(), line.size(), &at);
        if (field.end == LineField::MISPLACED_QUOTE || found.size() == FIELD_COUNT)
            return false;
        static char value[HEADER_LINE_LENGTH + 1];
        std::string name(value, copy_field_value(field, value, sizeof value));
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        if (!name.empty() && name.back() == '\r')
            name.pop_back();
        size_t first = name.find_first_not_of(" \t"), last = name.find_last_not_of(" \t");
        name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
        for (char &c : name)
            c = c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
        int named = -1;
        for (int i = 0; i < FIELD_COUNT; i++)
            if (name == extbatch_test::HEADER_NAMES[i])
                named = i;
        if (named < 0 || std::find(found.begin(), found.end(), named) != found.end())
            return false;
        found.push_back(named);
    } while (field.end == LineField::COMMA);
    if (found.size() != FIELD_COUNT)
        return false;
    order = found;
    return true;
}

static bool blank_at_an_end(const std::string &value)
{
    return !value.empty() && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                              value.back() == '\t');
}

// The plain reading of a line, from the record as the import holds it
// before the line: its verdict, its trace and, once the line has its
// columns, its values.
struct PlainReading {
    ImportVerdict verdict;
    Span trace;
    std::vector<std::string> fields;  // as stored, for a line split into its columns
};

static PlainReading plain_reading(const ImportLine &line, const ExtensionRecord &before, const TakenNumbers &taken,
                                  const ColumnOrder &columns)
{
    static ExtensionRecord record;
    record = before;
    PlainReading r;
    r.verdict = plain_check_import_line(line, record, taken, &r.trace, &columns);
    switch (r.verdict) {
    case ImportVerdict::NOT_DIGIT:
    case ImportVerdict::EMPTY_NUMBER:
    case ImportVerdict::DUPLICATE:
    case ImportVerdict::BLANK_PASSWORD:
    case ImportVerdict::SEMICOLON:
    case ImportVerdict::ACCEPTED:
        for (int i = 0; i < FIELD_COUNT; i++)
            r.fields.push_back(value_text(record, i));
        break;
    default:
        break;
    }
    return r;
}

static std::string reference_message(ImportVerdict verdict, int n, const std::string &number)
{
    switch (verdict) {
    case ImportVerdict::TOO_LONG:
        return fuzz_format("Line %3d:informations of extension are too long, please check it.\n", n);
    case ImportVerdict::CONTROL:
        return fuzz_format("Line %3d:informations of extension have a control character, please check it.\n", n);
    case ImportVerdict::FIELD_COUNT:
        return fuzz_format("Line %3d:informations of extension have no 33 data fileds, please check it.\n", n);
    case ImportVerdict::NOT_DIGIT:
        return fuzz_format("Line %3d:Your extension number(", n) + number + ") is not digit, please check it.\n";
    case ImportVerdict::EMPTY_NUMBER:
        return fuzz_format("Line %3d:Extension NO is empty, please check it.\n", n);
    case ImportVerdict::DUPLICATE:
        return fuzz_format("Line %3d:Extension NO.(", n) + number + ") is already existed, please check it.\n";
    case ImportVerdict::SEMICOLON:
        return fuzz_format("Line %3d:informations of extension have a ';', please check it.\n", n);
    case ImportVerdict::MISPLACED_QUOTE:
        return fuzz_format("Line %3d:informations of extension have a misplaced quote, please check it.\n", n);
    case ImportVerdict::SEPARATOR:
        return fuzz_format("Line %3d:informations of extension are separated by ';' or tabs, please save the "
                           "file with commas.\n",
                           n);
    case ImportVerdict::BLANK_PASSWORD:
        return fuzz_format("Line %3d:informations of extension have a password with a blank at its start or end, "
                           "please check it.\n", n);
    default:
        return "";
    }
}

// The SectionLayout::IMPORTED layout, from the line's fields as C strings.
static std::string reference_section(std::vector<std::string> f)
{
    for (std::string &field : f)
        field = c_text(field);
    auto by_default = [&](int i, const char *value) {
        if (f[i].empty())
            f[i] = value;
    };
    by_default(field::QUALIFY, "yes");
    by_default(field::NAT, "yes");
    by_default(field::VIDEOSUPPORT, "no");
    by_default(field::SRTPCAPABLE, "no");
    for (int i : {field::ALLOW, field::CALLGROUP, field::PICKUPGROUP})
        for (char &c : f[i])
            if (c == ';')
                c = ',';
    for (int i : {field::CALLGROUP, field::PICKUPGROUP})
        by_default(i, "1");
    static const std::pair<const char *, int> keys[] = {
        {"cid_number = ", field::CID_NUMBER}, {"transfer = ", field::TRANSFER}, {"mailbox = ", field::MAILBOX},
        {"type = ", field::TYPE}, {"qualify = ", field::QUALIFY}, {"hasdirectory = ", field::HASDIRECTORY},
        {"call-limit = ", field::CALL_LIMIT}, {"host = ", field::HOST}, {"callgroup  = ", field::CALLGROUP},
        {"pickupgroup  = ", field::PICKUPGROUP}, {"context = DLPN_", field::DIAL_RULE}, {"fullname = ", field::FULLNAME},
        {"secret = ", field::SECRET}, {"hasvoicemail = ", field::HASVOICEMAIL}, {"vmsecret = ", field::VMSECRET},
        {"email = ", field::EMAIL}, {"delete = ", field::DELETE}, {"hassip = ", field::HASSIP}, {"hasiax = ", field::HASIAX},
        {"dahdichan = ", field::DAHDICHAN}, {"hasmanager = ", field::HASMANAGER}, {"nat = ", field::NAT},
        {"dtmfmode = ", field::DTMFMODE}, {"hasagent = ", field::HASAGENT}, {"callwaiting = ", field::CALLWAITING},
        {"videosupport = ", field::VIDEOSUPPORT}, {"transport = ", field::TRANSPORT},
        {"encryption = ", field::ENCRYPTION}, {"srtpcapable = ", field::SRTPCAPABLE}, {"disallow = ", field::DISALLOW},
        {"allow = ", field::ALLOW}, {"deny = ", field::DENY}, {"permit = ", field::PERMIT},
    };
    std::string out = "\n\n[" + f[field::CID_NUMBER] + "]\n";
    for (const auto &[key, index] : keys)
        if ((index != field::DENY && index != field::PERMIT) || !f[field::DENY].empty())
            out += key + f[index] + "\n";
    return out;
}

// What a check run reads: the upload itself, converted as it is read.
static void check_reading_while_converting(const std::string &in, const std::string &converted,
                                           const LineEndScan &scan)
{
    std::vector<std::string> want = reference_lines(converted);
    MemoryFile fd(in);
    static UploadWork work;
    Reader &reader = work.reader;
    reader_open(reader, fd.fd());
    LineEndState state = start_line_ends(scan);
    ImportLine line;
    size_t n = 0;
    while (next_import_line(work, line, &state)) {
        FUZZ_CHECK(n < want.size(), "file %s read while converting: more lines than the %zu of %s",
                   shown(in).c_str(), want.size(), shown(converted).c_str());
        const std::string &whole = want[n++];
        FUZZ_CHECK(line.full_length == whole.size() &&
                       std::string(line.text, line.length) == whole.substr(0, HEADER_LINE_LENGTH) &&
                       line.text[line.length] == '\0',
                   "file %s read while converting: line %zu read as %s (%zu bytes), want %s",
                   shown(in).c_str(), n, shown(line.text, line.length).c_str(), line.full_length,
                   shown(whole).c_str());
    }
    FUZZ_CHECK(!reader.failed && n == want.size(), "file %s read while converting: %zu lines, want %zu",
               shown(in).c_str(), n, want.size());
}

static void check_lines(const std::string &file, const ExistingExtensions &existing,
                        const std::set<std::string> &existing_numbers)
{
    std::vector<std::string> want_lines = reference_lines(file);
    MemoryFile fd(file);
    static UploadWork work;  // over 64 KiB: not on the stack, not per run
    Reader *reader = &work.reader;
    reader_open(*reader, fd.fd());
    static ExtensionRecord record;
    clear_record(record);
    static NumberSet appended;
    clear_numbers(appended);
    std::set<std::string> known = existing_numbers;
    static const TemplateSettings no_templates = {};
    static char section[SECTION_SIZE];
    ImportLine line;
    int n = 0, accepted = 0;
    static ColumnOrder columns;
    record_column_order(columns);
    std::vector<int> order;
    for (int i = 0; i < FIELD_COUNT; i++)
        order.push_back(i);
    while (next_import_line(work, line)) {
        FUZZ_CHECK((size_t)n < want_lines.size(), "more lines than the file's %zu", want_lines.size());
        const std::string &whole = want_lines[(size_t)n];
        n++;
        FUZZ_CHECK(line.full_length == whole.size() &&
                       std::string(line.text, line.length) == whole.substr(0, HEADER_LINE_LENGTH) &&
                       line.text[line.length] == '\0',
                   "line %d read as %s (%zu bytes), want %s", n, shown(line.text, line.length).c_str(),
                   line.full_length, shown(whole).c_str());

        if (n == 1) {
            bool header = read_header_row(line.text, line.length, line.full_length, columns);
            bool want_header = reference_header(whole, order);
            FUZZ_CHECK(header == want_header, "line 1 %s: header %d, want %d", shown(whole).c_str(), header,
                       want_header);
            for (int i = 0; header && i < FIELD_COUNT; i++)
                FUZZ_CHECK(columns.field[i] == order[(size_t)i], "header %s: column %d fills field %d, want %d",
                           shown(whole).c_str(), i, columns.field[i], order[(size_t)i]);
            if (header)
                continue;
        }
        Span trace;
        TakenNumbers taken;
        taken.existing = &existing;
        taken.added = &appended;
        PlainReading want = plain_reading(line, record, taken, columns);
        ImportVerdict verdict = check_import_line(line, record, taken, &trace, &columns);
        check_record_fields(record, "check_import_line");
        FUZZ_CHECK(verdict == want.verdict, "line %d %s: verdict %d, the plain reading's %d", n,
                   shown(whole).c_str(), (int)verdict, (int)want.verdict);
        FUZZ_CHECK(trace.data == want.trace.data && trace.length == want.trace.length,
                   "line %d %s: trace %s, the plain reading's %s", n, shown(whole).c_str(),
                   shown(trace.data, trace.length).c_str(), shown(want.trace.data, want.trace.length).c_str());
        if (verdict == ImportVerdict::COMMENT || verdict == ImportVerdict::TOO_LONG)
            FUZZ_CHECK(trace.data == nullptr, "a trace for line %d %s", n, shown(whole).c_str());
        if (verdict == ImportVerdict::NO_COMMA)
            FUZZ_CHECK(std::string(trace.data, trace.length) == whole,
                       "line %d %s without a comma traced as %s", n, shown(whole).c_str(),
                       shown(trace.data, trace.length).c_str());

        char message[FIELD_SIZE + 128];
        size_t length = import_line_message(verdict, n, record, message, sizeof message);
        std::string want_message = reference_message(verdict, n, field_text(record, field::CID_NUMBER));
        FUZZ_CHECK(std::string(message, length) == want_message, "line %d %s: message %s, want %s", n,
                   shown(whole).c_str(), shown(message, length).c_str(), shown(want_message).c_str());
        FUZZ_CHECK(length == 0 || memchr(message, '\n', length) == message + length - 1,
                   "message %s is not one line", shown(message, length).c_str());

        if (!want.fields.empty()) {
            for (int i = 0; i < FIELD_COUNT; i++) {
                const std::string &field = want.fields[(size_t)i];
                FUZZ_CHECK(value_text(record, i) == field, "line %d field %d is %s, want %s", n, i,
                           shown(value_text(record, i)).c_str(), shown(field).c_str());
                FUZZ_CHECK(value_text(record, i).find('\n') == std::string::npos,
                           "line %d field %d %s holds an LF", n, i, shown(value_text(record, i)).c_str());
            }
            // The number also as its field's text, which the messages and
            // the set of added numbers take.
            FUZZ_CHECK(field_text(record, field::CID_NUMBER) == want.fields[field::CID_NUMBER],
                       "line %d: number field %s, want %s", n, shown(field_text(record, field::CID_NUMBER)).c_str(),
                       shown(want.fields[field::CID_NUMBER]).c_str());
        }
        if (verdict != ImportVerdict::ACCEPTED)
            continue;

        accepted++;
        std::string number = field_text(record, field::CID_NUMBER);
        size_t section_length = build_section(record, SectionLayout::IMPORTED, no_templates, section);
        check_record_fields(record, "build_section");
        std::vector<std::string> lines = section_lines(section, section_length, number, "IMPORTED");
        bool has_deny = record.value[field::DENY].length != 0;
        FUZZ_CHECK(lines.size() == (has_deny ? 34u : 32u), "line %d: section of %zu lines", n, lines.size());
        // What the PBX reads stays as written: no value but the rewritten
        // lists is cut at a ';', and no line holds a control byte.
        for (size_t i = 1; i < lines.size(); i++) {
            for (unsigned char c : lines[i])
                FUZZ_CHECK((c >= 32 || c == '\t') && c != 127, "line %d: section line %s holds a control byte",
                           n, shown(lines[i]).c_str());
            FUZZ_CHECK(lines[i].find(';') == std::string::npos,
                       "line %d: section line %s holds a ';'", n, shown(lines[i]).c_str());
            size_t equals = lines[i].find(" = ");
            FUZZ_CHECK(equals != std::string::npos && !blank_at_an_end(lines[i].substr(equals + 3)),
                       "line %d: section line %s has a blank at an end of its value, which the PBX would drop", n,
                       shown(lines[i]).c_str());
        }
        std::string want_section = reference_section(want.fields);
        FUZZ_CHECK(std::string(section, section_length) == want_section, "line %d: section %s, want %s",
                   n, shown(section, section_length, 4000).c_str(), shown(want_section.data(), want_section.size(), 4000).c_str());

        // As the import does after a successful append; the hash table
        // must then know the number, and still know every earlier one.
        FUZZ_CHECK(!has_number(appended, number.c_str()), "%s appended before it was", number.c_str());
        add_number(appended, number.c_str());
        known.insert(number);
        FUZZ_CHECK(appended.count == accepted, "%d numbers remembered after %d appends", appended.count,
                   accepted);
        for (const std::string &earlier : known)
            FUZZ_CHECK(existing_numbers.count(earlier) != 0 || has_number(appended, earlier.c_str()),
                       "appended number %s forgotten", earlier.c_str());
    }
    FUZZ_CHECK(!reader->failed && (size_t)n == want_lines.size(), "%d lines read, want %zu", n,
               want_lines.size());
    FUZZ_CHECK(accepted <= IMPORT_MAX_LINES - existing.count, "%d lines accepted", accepted);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in((const char *)data, size);
    Chunker chunker(data, size);

    bool malformed, cr_only;
    std::string want = reference_convert(in, &malformed, &cr_only);
    LineEndScan scan = scan_in_chunks(in, chunking(chunker, size));
    bool utf16 = starts_utf16(in);
    FUZZ_CHECK(scan.bytes == (long long)size && scan.utf16 == utf16 && needs_conversion(scan) == (want != in) &&
                   malformed_utf16(scan) == malformed && cr_line_ends(scan) == cr_only,
               "file %s: scan of %lld bytes, utf16 %d, convert %d, malformed %d, CR line ends %d",
               shown(in).c_str(), scan.bytes, scan.utf16, needs_conversion(scan), malformed_utf16(scan),
               cr_line_ends(scan));
    std::string converted = convert_in_chunks(in, chunking(chunker, size), scan);
    FUZZ_CHECK(converted == want, "file %s converted to %s, want %s", shown(in).c_str(),
               shown(converted).c_str(), shown(want).c_str());

    // The scan of plain bytes sees the file's physical lines, as that of
    // the converted copy does; the count the capacity test uses is the
    // number of lines of the converted text.
    LineEndScan after = scan_in_chunks(converted, chunking(chunker, converted.size()));
    FUZZ_CHECK(utf16 || physical_lines(scan) == (long long)reference_lines(in).size(),
               "file %s scanned as %lld lines", shown(in).c_str(), physical_lines(scan));
    FUZZ_CHECK(after.utf16 || physical_lines(after) == (long long)reference_lines(converted).size(),
               "converted %s scanned as %lld lines", shown(converted).c_str(), physical_lines(after));
    // A malformed UTF-16 file stops the run before anything is read.
    if (malformed)
        return 0;
    long long lines = scanned_lines(scan);
    FUZZ_CHECK(lines == (long long)reference_lines(want).size(), "file %s counted as %lld lines, converted %s has %zu",
               shown(in).c_str(), lines, shown(want).c_str(), reference_lines(want).size());

    // What the import reads: the converted file, unless it needed no change;
    // a check run reads the upload converting it.
    const std::string &file = needs_conversion(scan) ? converted : in;
    check_reading_while_converting(in, converted, scan);

    static ExistingExtensions existing;
    existing.count = 0;
    std::set<std::string> existing_numbers;
    for (const char *number : {"801", "0123", "1000(!)"}) {
        add_inventory_entry(existing, number, strlen(number));
        existing_numbers.insert(number);
    }
    // The capacity test refuses the whole file before any line is read.
    if (existing.count + lines - IMPORT_MAX_LINES >= 1)
        return 0;
    check_lines(file, existing, existing_numbers);
    return 0;
}
