// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "range_generation.h"

#include <limits.h>
#include <string.h>

#include "extension_record.h"
#include "generated_section.h"
#include "import_values.h"
#include "inventory.h"
#include "random_password.h"
#include "range_number.h"
#include "run_append.h"
#include "streams.h"
#include "value_bytes.h"

// A request for a block of extensions is checked as a whole, then turned into one section per free
// number. The dial rule and any fixed password go into a shared record once, before the section is
// started from it; each pass of the loop then puts in only the number and, if drawn, the password.
// Refusals and duplicates are written to the run log, and finished sections go to append_section
// one at a time, so an early stop does not take back those already handed over.
static bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reading stops at the first character that is no digit, so "12abc" gives 12 and "abc" gives 0.
int parse_count(const char *text)
{
    while (is_space(*text))
        text++;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        text++;
    long long value = 0;
    for (; is_digit(*text); text++)
        if (value <= INT_MAX)
            value = value * 10 + (*text - '0');
    if (negative)
        return value > -(long long)INT_MIN ? INT_MIN : (int)-value;
    return value > INT_MAX ? INT_MAX : (int)value;
}

static bool has_line_break(const char *text)
{
    return strpbrk(text, "\r\n") != nullptr;
}

// A control byte as the import refuses it; CR and LF are line breaks.
static bool has_control_byte(const char *text)
{
    for (; *text != '\0'; text++)
        if (is_control_byte((unsigned char)*text))
            return true;
    return false;
}

static bool too_long(const char *text)
{
    // strnlen looks at no more than FIELD_SIZE bytes, however long the argument is.
    return strnlen(text, FIELD_SIZE) > FIELD_LENGTH;
}

// The reason a range cannot start, or nullptr. Numbers, dial rule and
// password go into the users file, so none may break a line, hide the rest
// of it or overflow a field.
static const char *refuse_range(const char *start, const char *dial_rule, const char *password)
{
    // Being all digits, the start number needs only the length test besides; the later tests are
    // for the free text.
    if (!is_digit_text(start))
        return "Your extension number is not digit, please check it.\n";
    if (too_long(start))
        return "Your extension number is too long, please check it.\n";
    if (has_line_break(dial_rule) || (password != nullptr && has_line_break(password)))
        return "Your dial rule or password has a line break, please check it.\n";
    if (has_control_byte(dial_rule) || (password != nullptr && has_control_byte(password)))
        return "Your dial rule or password has a control character, please check it.\n";
    // The PBX's reader would take a ';' for the start of a comment.
    if (strchr(dial_rule, ';') != nullptr || (password != nullptr && strchr(password, ';') != nullptr))
        return "Your dial rule or password has a ';', please check it.\n";
    if (has_end_blank(dial_rule) || (password != nullptr && has_end_blank(password)))
        return "Your dial rule or password has a blank at its start or end, please check it.\n";
    if (too_long(dial_rule) || (password != nullptr && too_long(password)))
        return "Your dial rule or password is too long, please check it.\n";
    return nullptr;
}

ModeEnd generate_extension_range(Run &run, const char *start, const char *count_text,
                                 const char *dial_rule, const char *password)
{
    const char *refusal = refuse_range(start, dial_rule, password);
    if (refusal != nullptr) {
        writer_puts(*run.run_log, refusal);
        return ModeEnd::STOPPED_EARLY;
    }
    // A check run without a password leaves this false, so it touches no random source yet still
    // goes through the numbers and duplicates.
    bool random_passwords = password == nullptr && run.actions.draws_passwords;
    int count = parse_count(count_text);
    // The first fill comes before any section is made, so a missing random source stops the run
    // with nothing appended. A count of zero or less needs no bytes, skips the loop and ends as
    // COMPLETED.
    if (random_passwords && count > 0 && !start_random_pool(*run.random)) {
        writer_puts(*run.run_log, RANDOM_PASSWORD_FAILED);
        return ModeEnd::STOPPED_EARLY;
    }

    RangeNumber number;
    start_range_number(number, start);
    ExtensionRecord &record = run.append->record;
    clear_record(record);
    set_field(record, field::DIAL_RULE, dial_rule, strlen(dial_rule));
    if (password != nullptr)
        set_field(record, field::SECRET, password, strlen(password));
    GeneratedSection section;
    start_generated_section(section, record, *run.templates, run.append->section);
    for (long long i = 0; i < count; i++) {
        // The first number is used as given, so counting starts with the second pass. Running out
        // of room ends the range but still returns COMPLETED, unlike a password failure.
        if (i > 0 && !count_range_number(number)) {
            writer_puts(*run.run_log, "Extension NO. is too long, please check it.\n");
            break;
        }
        // Drawn before the duplicate test: a duplicate's password is thrown away.
        if (random_passwords && !make_random_password(*run.random, record.field[field::SECRET])) {
            writer_puts(*run.run_log, RANDOM_PASSWORD_FAILED);
            return ModeEnd::STOPPED_EARLY;
        }
        if (extension_exists(*run.existing, number.text)) {
            writer_printf(*run.run_log, "Extension NO.(%s) is already existed, please check it.\n", number.text);
            // A duplicate uses up one of the count: three numbers from 100 with 101 taken give 100
            // and 102, not 103.
            continue;
        }
        size_t length = put_generated_number(section, number.text, number.length);
        // The length was taken before the secret goes in and is used unchanged below, so this step
        // must not alter the section's length.
        if (random_passwords)
            put_generated_secret(section);
        append_section(run, section.text, length);
    }
    return ModeEnd::COMPLETED;
}
