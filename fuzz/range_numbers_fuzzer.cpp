// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// The range number generation on the range mode's arguments. The input is
// the arguments as a command line gives them, each ended by a NUL: start
// number, count, dial rule, then optionally the password (a single byte FF
// stands for "no password": the run draws random ones) and the template
// file's bytes (everything after the fourth NUL).
//
// Only arguments that pass the checks generate_extension_range makes before
// it generates anything go on: the start number all digits and at most 255
// characters; dial rule and password without CR, LF or ';', at most 255 each.
//
// Properties:
// - parse_count reads the count as strtol does, clamped to an int;
// - start_range_number keeps the start number as it is ("0" for an empty
//   one) and its last 5 digits as the varying part;
// - count_range_number, from the start for the first 40 positions and from
//   the number at position count - 41 for the last 40: prefix kept, then
//   digits only, at least as wide as the varying part and no wider than the
//   value needs, worth exactly the varying value plus the position, so
//   strictly increasing; false exactly when the number would pass 255
//   characters, leaving it as it was, and from then on;
// - the range's generated section (put_generated_number, and with random
//   passwords put_generated_secret, number after number) equals
//   build_section(SectionLayout::GENERATED) for the same record at every
//   position above;
// - build_section(SectionLayout::GENERATED) for the first and last number: exactly the
//   SectionLayout::GENERATED layout with the record's number, dial rule and
//   password and the captured template lines: "\n\n", one header line, ends
//   in LF, every line one of the layout's or a captured template line; no CR
//   at all when the template holds none, and never one outside a template
//   line; a template whose only CRs end its lines as CR LF leaves a CR in
//   the section only where a 254-byte read cut a line between CR and LF.
#include <limits.h>

#include "extbatch.h"
#include "extension_record.h"
#include "random_password.h"
#include "generated_section.h"
#include "range_generation.h"
#include "range_number.h"
#include "section_text.h"
#include "template_settings.h"
#include "fuzz_support.h"

static int reference_count(const char *text)
{
    long long value = strtoll(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return (int)value;
}

static bool has_line_break(const std::string &text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

// Captures the template as load_template_settings does: reads of at most
// 254 bytes, each given to add_template_line.
static void load_templates(const std::string &file, TemplateSettings &templates)
{
    for (auto &line : templates.line)
        line[0] = '\0';
    for (const std::string &piece : reference_pieces(file, TEMPLATE_READ_LENGTH))
        add_template_line(templates, piece.data(), piece.size());
}

enum TemplateCrs { NO_CR, CR_LF_ONLY, LONE_CRS };

static TemplateCrs template_crs_of(const std::string &file)
{
    TemplateCrs crs = NO_CR;
    for (size_t at = file.find('\r'); at != std::string::npos; at = file.find('\r', at + 1)) {
        if (at + 1 == file.size() || file[at + 1] != '\n')
            return LONE_CRS;
        crs = CR_LF_ONLY;
    }
    return crs;
}

static void check_section(const std::string &number, const std::string &dial_rule,
                          const std::string &password, const TemplateSettings &templates,
                          TemplateCrs template_crs)
{
    static ExtensionRecord record;
    clear_record(record);
    set_field(record, field::DIAL_RULE, dial_rule.data(), dial_rule.size());
    set_field(record, field::SECRET, password.data(), password.size());
    set_field(record, field::CID_NUMBER, number.data(), number.size());
    set_field(record, field::MAILBOX, number.data(), number.size());
    check_record_fields(record, "range record");

    static char section[SECTION_SIZE];
    size_t length = build_section(record, SectionLayout::GENERATED, templates, section);
    std::vector<std::string> lines = section_lines(section, length, number, "GENERATED");

    auto t = [&](int key) { return std::string(templates.line[key]); };
    std::string want = "\n\n[" + number + "]\n" + "cid_number = " + number + "\n" + t(template_key::TRANSFER) +
                       "mailbox = " + number + "\n" + t(template_key::TYPE) + "qualify = yes\n" +
                       t(template_key::HASDIRECTORY) + t(template_key::CALL_LIMIT) + t(template_key::HOST) + "callgroup  = 1\n" +
                       "pickupgroup  = 1\n" + "context = DLPN_" + dial_rule + "\n" + "fullname = " +
                       number + "\n" + "secret = " + password + "\n" + t(template_key::HASVOICEMAIL) +
                       t(template_key::VMSECRET) + "email = \n" + t(template_key::DELETE) + t(template_key::HASSIP) + t(template_key::HASIAX) +
                       "dahdichan = \n" + t(template_key::HASMANAGER) + t(template_key::NAT) + t(template_key::DTMFMODE) +
                       t(template_key::HASAGENT) + t(template_key::CALLWAITING) + t(template_key::VIDEOSUPPORT) + t(template_key::TRANSPORT) +
                       t(template_key::ENCRYPTION) + t(template_key::SRTPCAPABLE) + t(template_key::DISALLOW) + t(template_key::ALLOW);
    FUZZ_CHECK(std::string(section, length) == want, "section %s, want %s",
               shown(section, length, 4000).c_str(), shown(want.data(), want.size(), 4000).c_str());

    // The same, line by line: nothing the input did not ask for.
    std::vector<std::string> allowed = {
        "cid_number = " + number, "mailbox = " + number, "qualify = yes", "callgroup  = 1",
        "pickupgroup  = 1", "context = DLPN_" + dial_rule, "fullname = " + number,
        "secret = " + password, "email = ", "dahdichan = "};
    for (const auto &line : templates.line)
        if (line[0] != '\0')
            allowed.push_back(std::string(line, strlen(line) - 1));
    for (size_t i = 1; i < lines.size(); i++) {
        bool found = false;
        for (const std::string &a : allowed)
            found = found || lines[i] == a;
        FUZZ_CHECK(found, "line %s was not asked for", shown(lines[i]).c_str());
        bool from_template = false;
        for (const auto &line : templates.line)
            from_template = from_template || (line[0] != '\0' && lines[i] == std::string(line, strlen(line) - 1));
        // Template lines are the administrator's own, copied whole; no
        // other line may hold a ';' the PBX would cut it at.
        FUZZ_CHECK(from_template || lines[i].find(';') == std::string::npos, "line %s holds a ';'",
                   shown(lines[i]).c_str());
        size_t cr = lines[i].find('\r');
        if (cr == std::string::npos)
            continue;
        // Only a template's own lone CRs may reach a section; a CR LF
        // template's line ends never do, wherever a read cuts them.
        FUZZ_CHECK(from_template && template_crs == LONE_CRS, "line %s holds a CR (at %zu)",
                   shown(lines[i]).c_str(), cr);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input((const char *)data, size);
    std::vector<std::string> args;
    size_t at = 0;
    while (args.size() < 4) {
        size_t nul = input.find('\0', at);
        if (nul == std::string::npos)
            break;
        args.push_back(input.substr(at, nul - at));
        at = nul + 1;
    }
    if (args.size() < 3)
        return 0;
    std::string template_file = args.size() == 4 ? input.substr(at) : "";
    const std::string &start = args[0], &count_text = args[1], &dial_rule = args[2];
    bool given_password = args.size() == 4 && args[3] != "\xFF";
    std::string password = given_password ? args[3] : "";

    int count = parse_count(count_text.c_str());
    int want_count = reference_count(count_text.c_str());
    FUZZ_CHECK(count == want_count, "count %s read as %d, want %d", shown(count_text).c_str(), count,
               want_count);

    if (!is_digit_text(start.c_str()) || start.size() > FIELD_LENGTH || has_line_break(dial_rule) ||
        dial_rule.size() > FIELD_LENGTH || has_line_break(password) || password.size() > FIELD_LENGTH ||
        dial_rule.find(';') != std::string::npos || password.find(';') != std::string::npos)
        return 0;
    if (!given_password)
        password = "xxxxxxxxxx";  // replaced by each number's stand-in below

    RangeNumber number;
    memset(&number, 'x', sizeof number);
    start_range_number(number, start.c_str());
    size_t prefix_length = start.size() > (size_t)RANGE_VARYING_DIGITS ? start.size() - RANGE_VARYING_DIGITS : 0;
    std::string varying = start.substr(prefix_length);
    long long value = 0;
    for (char c : varying)
        value = value * 10 + (c - '0');
    std::string want_start = start.empty() ? "0" : start;
    FUZZ_CHECK(number.length <= FIELD_LENGTH && number.text == want_start && number.length == want_start.size() &&
                   number.prefix_length == prefix_length,
               "start %s begins as %s, prefix %zu", shown(start).c_str(),
               shown(number.text, strnlen(number.text, FIELD_SIZE)).c_str(), number.prefix_length);

    static TemplateSettings templates;
    load_templates(template_file, templates);
    TemplateCrs template_crs = template_crs_of(template_file);

    // The number at position i as the range must count it.
    auto want_number = [&](long long i) {
        std::string digits = std::to_string(value + i);
        if (digits.size() < varying.size())
            digits.insert(0, varying.size() - digits.size(), '0');
        return start.substr(0, prefix_length) + digits;
    };

    static ExtensionRecord record;
    clear_record(record);
    set_field(record, field::DIAL_RULE, dial_rule.data(), dial_rule.size());
    set_field(record, field::SECRET, password.data(), password.size());
    static char text[SECTION_SIZE];
    GeneratedSection section;
    start_generated_section(section, record, templates, text);
    Chunker passwords(data, size);

    // The first 40 positions from the start, then the last 40 from the
    // number before them, as the range would have counted it.
    long long far = count > 80 ? count - 41 : 39;
    bool fitted = true;
    for (long long i = 0; i < count && fitted; i++) {
        if (i == 40) {
            if (far + 1 >= count)
                break;
            std::string from = want_number(far);
            if (from.size() > FIELD_LENGTH)
                break;
            memcpy(number.text, from.c_str(), from.size() + 1);
            number.length = from.size();
            i = far + 1;
        }
        std::string before = number.text;
        bool fits = i == 0 || count_range_number(number);
        std::string want = want_number(i);
        bool want_fits = want.size() <= FIELD_LENGTH;
        FUZZ_CHECK(fits == want_fits, "number %lld of %s: fits %d, want %d", i, shown(start).c_str(), fits,
                   want_fits);
        FUZZ_CHECK(number.length < FIELD_SIZE && number.text[number.length] == '\0' &&
                       strlen(number.text) == number.length && number.prefix_length == prefix_length,
                   "number %lld of %s not NUL-terminated at its length", i, shown(start).c_str());
        fitted = fits;
        if (!fits) {
            FUZZ_CHECK(before == number.text && !count_range_number(number) && before == number.text,
                       "a refused count of %s changed it to %s", shown(before).c_str(),
                       shown(number.text, number.length).c_str());
            continue;
        }
        std::string got = number.text;
        FUZZ_CHECK(got == want && is_digit_text(number.text), "number %lld of %s is %s, want %s", i,
                   shown(start).c_str(), shown(got).c_str(), shown(want).c_str());
        FUZZ_CHECK(i == 0 || before.size() < got.size() || (before.size() == got.size() && before < got),
                   "number %s follows %s", shown(got).c_str(), shown(before).c_str());

        if (!given_password) {
            // Each number's own stand-in for make_random_password.
            for (int k = 0; k < RANDOM_PASSWORD_LENGTH; k++)
                record.field[field::SECRET][k] = PASSWORD_ALPHABET[passwords.next() % strlen(PASSWORD_ALPHABET)];
            record.field[field::SECRET][RANDOM_PASSWORD_LENGTH] = '\0';
        }
        size_t length = put_generated_number(section, number.text, number.length);
        if (!given_password)
            put_generated_secret(section);
        std::string secret = record.field[field::SECRET];
        static ExtensionRecord reference;
        clear_record(reference);
        set_field(reference, field::DIAL_RULE, dial_rule.data(), dial_rule.size());
        set_field(reference, field::SECRET, secret.data(), secret.size());
        set_field(reference, field::CID_NUMBER, got.data(), got.size());
        set_field(reference, field::MAILBOX, got.data(), got.size());
        static char want_section[SECTION_SIZE];
        size_t want_length = build_section(reference, SectionLayout::GENERATED, templates, want_section);
        FUZZ_CHECK(length == want_length && memcmp(text, want_section, length + 1) == 0,
                   "range section of %s at %lld is %s, want %s", shown(got).c_str(), i,
                   shown(text, length, 4000).c_str(), shown(want_section, want_length, 4000).c_str());
        if (i == 0 || i == count - 1)
            check_section(got, dial_rule, secret, templates, template_crs);
    }
    return 0;
}
