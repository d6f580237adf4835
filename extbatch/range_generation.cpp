// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "extbatch.h"

// A 'j' stands where a 'g' would, in both letter runs.
const char PASSWORD_ALPHABET[] =
    "0123456789abcdefjhijklmnopqrstuvwxyzABCDEFJHIJKLMNOPQRSTUVWXYZ_-*#%@!";
static const int ALPHABET_LENGTH = sizeof PASSWORD_ALPHABET - 1;
// The largest multiple of the alphabet's length that a byte can hold: bytes
// from here on are drawn again, so that every index is equally likely.
static const int ACCEPTED_BYTES = 256 / ALPHABET_LENGTH * ALPHABET_LENGTH;

static bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int parse_count(const char *text)
{
    while (is_space(*text))
        text++;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        text++;
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; text++)
        if (value <= INT_MAX)
            value = value * 10 + (*text - '0');
    if (negative)
        return value > -(long long)INT_MIN ? INT_MIN : (int)-value;
    return value > INT_MAX ? INT_MAX : (int)value;
}

void split_start_number(const char *start, RangeStart &range)
{
    size_t length = strnlen(start, FIELD_LENGTH);
    size_t prefix_length = length > (size_t)RANGE_VARYING_DIGITS ? length - RANGE_VARYING_DIGITS : 0;
    memcpy(range.prefix, start, prefix_length);
    range.prefix[prefix_length] = '\0';
    range.width = (int)(length - prefix_length);
    range.value = 0;
    for (size_t i = prefix_length; i < length; i++)
        range.value = range.value * 10 + (start[i] - '0');
}

bool format_range_number(const RangeStart &range, long long i, char out[FIELD_SIZE])
{
    int n = snprintf(out, FIELD_SIZE, "%s%0*lld", range.prefix, range.width, range.value + i);
    return n >= 0 && (size_t)n <= FIELD_LENGTH;
}

int password_index(uint8_t byte)
{
    return byte < ACCEPTED_BYTES ? byte % ALPHABET_LENGTH : -1;
}

// Random bytes come from the kernel's generator, or from its device where
// the system call is missing; never from anything weaker. One fill serves a
// range of 500 random passwords (about 12.4 bytes each).
struct RandomPool {
    uint8_t bytes[8192];
    size_t at;
    size_t length;
};
static RandomPool pool;  // zero-filled, so it takes no room in the program file
static int random_device = -1;

static bool refill_random_pool()
{
    ssize_t n = io_getrandom(pool.bytes, sizeof pool.bytes);
    if (n < 0 && errno == ENOSYS) {
        if (random_device < 0)
            random_device = io_open(RANDOM_DEVICE, O_RDONLY | O_CLOEXEC);
        n = random_device < 0 ? -1 : io_read(random_device, pool.bytes, sizeof pool.bytes);
    }
    pool.at = 0;
    pool.length = n > 0 ? (size_t)n : 0;
    return n > 0;
}

bool start_random_pool()
{
    pool.at = pool.length = 0;
    return refill_random_pool();
}

bool make_random_password(char out[RANDOM_PASSWORD_LENGTH + 1])
{
    int filled = 0;
    while (filled < RANDOM_PASSWORD_LENGTH) {
        if (pool.at == pool.length && !refill_random_pool())
            return false;
        int index = password_index(pool.bytes[pool.at++]);
        if (index >= 0)
            out[filled++] = PASSWORD_ALPHABET[index];
    }
    out[filled] = '\0';
    return true;
}

static bool has_line_break(const char *text)
{
    return strpbrk(text, "\r\n") != nullptr;
}

static bool too_long(const char *text)
{
    return strnlen(text, FIELD_SIZE) > FIELD_LENGTH;
}

// The reason a range cannot start, or nullptr. Numbers, dial rule and
// password go into the users file, so none may break a line or overflow a
// field.
static const char *refuse_range(const char *start, const char *dial_rule, const char *password)
{
    if (!is_digit_text(start))
        return "Your extension number is not digit, please check it.\n";
    if (too_long(start))
        return "Your extension number is too long, please check it.\n";
    if (has_line_break(dial_rule) || (password != nullptr && has_line_break(password)))
        return "Your dial rule or password has a line break, please check it.\n";
    if (too_long(dial_rule) || (password != nullptr && too_long(password)))
        return "Your dial rule or password is too long, please check it.\n";
    return nullptr;
}

static const char RANDOM_FAILED[] = "Random password can not be made, please check it.\n";

static ExtensionRecord record;

ModeEnd generate_extension_range(Run &run, const char *start, const char *count_text,
                                 const char *dial_rule, const char *password)
{
    const char *refusal = refuse_range(start, dial_rule, password);
    if (refusal != nullptr) {
        writer_puts(*run.run_log, refusal);
        return STOPPED_EARLY;
    }
    int count = parse_count(count_text);
    if (password == nullptr && count > 0 && !start_random_pool()) {
        writer_puts(*run.run_log, RANDOM_FAILED);
        return STOPPED_EARLY;
    }

    RangeStart range;
    split_start_number(start, range);
    clear_record(record);
    set_field(record, DIAL_RULE, dial_rule, strlen(dial_rule));
    if (password != nullptr)
        set_field(record, SECRET, password, strlen(password));
    char number[FIELD_SIZE];
    for (long long i = 0; i < count; i++) {
        if (!format_range_number(range, i, number)) {
            writer_puts(*run.run_log, "Extension NO. is too long, please check it.\n");
            break;
        }
        if (password == nullptr && !make_random_password(record.field[SECRET])) {
            writer_puts(*run.run_log, RANDOM_FAILED);
            return STOPPED_EARLY;
        }
        if (extension_exists(*run.existing, number)) {
            writer_printf(*run.run_log, "Extension NO.(%s) is already existed, please check it.\n", number);
            continue;
        }
        set_field(record, CID_NUMBER, number, strlen(number));
        set_field(record, MAILBOX, number, strlen(number));
        run.result = append_extension_section(record, GENERATED, run);
    }
    return COMPLETED;
}
