// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
/* extbatch's three jobs, written for speed rather than for every case, as the
 * floor the benchmark measures against:
 *     extbatch                                      the usage run
 *     extbatch <file>                               an import
 *     extbatch <start-number> <count> <dial-rule> <password>  a range
 * Raw system calls and fixed buffers; the users file scanned 64 KiB at a
 * time with memchr for the '[' that begin lines (by words of eight bytes
 * where '[' is dense); the existing numbers in a hashed index; a generated
 * section assembled once from its fixed pieces and per number only its
 * number-dependent parts copied in; an import line split in one pass into
 * spans of the line; one write per section.
 *
 * It gives extbatch's bytes (users file, inventory file, run log, standard
 * output) for what the benchmark gives it: no random passwords, no check
 * run, no upload that wants its line ends converted or is near 1 MiB, no
 * header line longer than 255 bytes. Anything else ends it with status 2 and a
 * line on standard error, so that a benchmark run cannot pass it unnoticed.
 * A header row and blanks at the ends of values are not looked for: the
 * benchmark's uploads have none, and its comparison of every byte with
 * extbatch's would show one. A line whose first cell is quoted takes the
 * quoted path, where a value is taken only quoted whole (its quotes the first
 * and last bytes of its cell, no quote within); in any other line no cell is
 * looked at for quotes.
 *
 * Built with READER_RULES, it also reads the users file as the PBX does,
 * which the duplicate test then asks: ';' comments, "\;" a semicolon, ";--"
 * and "--;" block comments counted in depth, a header's name up to its ']'
 * unless "(!" follows, and text before any section refused as the reader
 * refuses it. Whole lines are taken 64 KiB at a time, and the ';' and '['
 * that stop the scan are found by memchr; only the text of a line that may
 * still name a section, or that comes before any, is looked at byte by
 * byte. Not handled, and not looked for: NUL bytes (the comparison with
 * extbatch would show one that changes a name or the depth) and the
 * reader's other refusals, among them a '--;' that closes no block. */
#ifdef READER_RULES
#define _GNU_SOURCE
#endif
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#define MAX_EXTENSIONS 500
#define FIELD_LENGTH 255
#define FIELD_COUNT 33
#define SECTION_SIZE 10240

static const char USERS[] = "/etc/asterisk/users_extension.conf";
static const char SUCCESS[] = "Other extensions have been added successfully!\n";
static const char USERS_FAILED[] = "USERS_CONFIG_FILE is not open,fail!\n";

static void unsupported(const char *what)
{
    static const char prefix[] = "lean reference: not handled: ";
    if (write(2, prefix, sizeof prefix - 1) < 0 || write(2, what, strlen(what)) < 0 || write(2, "\n", 1) < 0)
        _exit(2);
    _exit(2);
}

/* ---- Output buffers, each written out with as few writes as fit. */

struct out {
    int fd;
    size_t length;
    char data[65536];
};
static struct out run_log = {-1, 0, {0}}, standard_out = {1, 0, {0}}, inventory = {-1, 0, {0}};

static int write_all(int fd, const char *data, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n <= 0)
            return -1;
        data += n;
        length -= (size_t)n;
    }
    return 0;
}

static int flush(struct out *o)
{
    int ok = write_all(o->fd, o->data, o->length);
    o->length = 0;
    return ok;
}

static void put(struct out *o, const char *data, size_t length)
{
    if (o->length + length > sizeof o->data) {
        flush(o);
        if (length > sizeof o->data) {
            write_all(o->fd, data, length);
            return;
        }
    }
    memcpy(o->data + o->length, data, length);
    o->length += length;
}

static void puts_to(struct out *o, const char *text)
{
    put(o, text, strlen(text));
}

/* Eight bytes at a time, exactly (no carry crosses a byte): the high bit of
 * each byte of the result is set where that byte of `word` is zero
 * (zero_bytes), or below 32 (below_32). */
#define ONES 0x0101010101010101ULL
#define HIGHS 0x8080808080808080ULL
#define LOWS 0x7F7F7F7F7F7F7F7FULL
static unsigned long long zero_bytes(unsigned long long word)
{
    return ~(((word & LOWS) + LOWS) | word) & HIGHS;
}
static unsigned long long below_32(unsigned long long word)
{
    return ~(((word & LOWS) + ONES * 0x60) | word) & HIGHS;
}

/* ---- The hashed index: existing numbers, then the ones a run appends. */

#define INDEX_SLOTS 2048 /* a power of two, over twice the most entries */
static char entries[2 * MAX_EXTENSIONS + 2][FIELD_LENGTH + 1];
static unsigned char entry_lengths[2 * MAX_EXTENSIONS + 2];
static short slots[INDEX_SLOTS]; /* entry + 1, 0 when free */
static int entry_count, existing_count;

static unsigned hash_of(const char *text, size_t length)
{
    unsigned h = 2166136261u;
    for (size_t i = 0; i < length; i++)
        h = (h ^ (unsigned char)text[i]) * 16777619u;
    return h;
}

static int indexed(const char *text, size_t length)
{
    for (unsigned s = hash_of(text, length) & (INDEX_SLOTS - 1); slots[s] != 0; s = (s + 1) & (INDEX_SLOTS - 1)) {
        int e = slots[s] - 1;
        if (entry_lengths[e] == length && memcmp(entries[e], text, length) == 0)
            return 1;
    }
    return 0;
}

static void add_entry(const char *text, size_t length)
{
    if (length > FIELD_LENGTH)
        length = FIELD_LENGTH;
    int e = entry_count++;
    memcpy(entries[e], text, length);
    entries[e][length] = '\0';
    entry_lengths[e] = (unsigned char)length;
    unsigned s = hash_of(text, length) & (INDEX_SLOTS - 1);
    while (slots[s] != 0)
        s = (s + 1) & (INDEX_SLOTS - 1);
    slots[s] = (short)(e + 1);
}

/* ---- Start-up: run log, template, inventory. */

static const char *const KEYS[] = {
    "transfer", "type", "call-limit", "host", "hasvoicemail", "hasmanager",
    "hasdirectory", "vmsecret", "delete", "hassip", "hasiax", "nat", "dtmfmode",
    "hasagent", "videosupport", "transport", "encryption", "srtpcapable",
    "disallow", "allow", "callwaiting",
};
#define KEY_COUNT 21
enum {
    TRANSFER, TYPE, CALL_LIMIT, HOST, HASVOICEMAIL, HASMANAGER, HASDIRECTORY,
    VMSECRET, DELETE, HASSIP, HASIAX, NAT, DTMFMODE, HASAGENT, VIDEOSUPPORT,
    TRANSPORT, ENCRYPTION, SRTPCAPABLE, DISALLOW, ALLOW, CALLWAITING,
};
static char template_line[KEY_COUNT][FIELD_LENGTH + 1];
static size_t template_length[KEY_COUNT];

static char buffer[65536];

static int open_regular(const char *path, int flags, struct stat *st)
{
    int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

static int starts_with_key(const char *line, size_t length, const char *key)
{
    for (size_t i = 0; key[i] != '\0'; i++) {
        char c = i < length ? line[i] : '\0';
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
        if (c != key[i])
            return 0;
    }
    return 1;
}

/* One read of at most 254 bytes, as extbatch captures it. */
static void capture(const char *piece, size_t length)
{
    char line[FIELD_LENGTH + 1];
    const char *nul = memchr(piece, '\0', length);
    if (nul != NULL)
        length = (size_t)(nul - piece);
    memcpy(line, piece, length);
    int crlf = length >= 2 && line[length - 2] == '\r';
    int cut_crlf = length == 254 && line[length - 1] == '\r';
    if (crlf)
        length--;
    else if (!cut_crlf && (length == 0 || line[length - 1] != '\n'))
        length++;
    line[length - 1] = '\n';
    for (int key = 0; key < KEY_COUNT; key++) {
        if (starts_with_key(line, length, KEYS[key])) {
            memcpy(template_line[key], line, length);
            template_length[key] = length;
            return;
        }
    }
}

static int load_template(void)
{
    struct stat st;
    int fd = open_regular("/etc/asterisk/users_general.ini", O_RDONLY, &st);
    if (fd < 0)
        return -1;
    size_t have = 0;
    for (;;) {
        ssize_t n = read(fd, buffer + have, sizeof buffer - have);
        if (n < 0) {
            close(fd);
            return -1;
        }
        have += (size_t)n;
        size_t at = 0;
        while (at < have) {
            size_t take = have - at < 254 ? have - at : 254;
            const char *lf = memchr(buffer + at, '\n', take);
            if (lf == NULL && n > 0 && take < 254)
                break; /* the rest of the line is still to come */
            if (lf != NULL)
                take = (size_t)(lf - (buffer + at)) + 1;
            capture(buffer + at, take);
            at += take;
        }
        memmove(buffer, buffer + at, have - at);
        have -= at;
        if (n == 0)
            break;
    }
    close(fd);
    return 0;
}

/* A header line: its bytes after the '[', up to and with its LF. */
static char header[FIELD_LENGTH + 3];
static size_t header_length;

static void end_header(void)
{
    char *closing = memchr(header, ']', header_length);
    if (closing != NULL) {
        memmove(closing, closing + 1, (size_t)(header + header_length - closing - 1));
        header_length--;
    }
    put(&inventory, header, header_length);
    if (existing_count < MAX_EXTENSIONS) {
        size_t length = header_length - 1;
        if (length >= 1 && header[length - 1] == '\r')
            length--;
#ifndef READER_RULES /* the duplicate test asks the reader's names */
        add_entry(header, length);
#endif
        existing_count++;
    }
    header_length = 0;
}

static void add_header_bytes(const char *data, size_t length)
{
    if (header_length + length > FIELD_LENGTH + 2)
        unsupported("a header line longer than 255 bytes");
    memcpy(header + header_length, data, length);
    header_length += length;
}

#ifdef READER_RULES
/* ---- The users file as the PBX reads it. */

/* Until a section is read, a line is in the FIRST_ states of its own: any
 * text but a header or a directive is then refused. */
enum { LEADING, NAME, OTHER, CLOSED, OPTIONS, FIRST_LEADING, FIRST_NAME, FIRST_OTHER_NAME, FIRST_OTHER };
static int state = FIRST_LEADING, depth, open_state, open_crossed, ends_in_comment;
static char name[FIELD_LENGTH];
static size_t name_length;
/* The first refused line, counted from the line ends of the earlier pieces
 * and of this one. */
static int before_sections = 1;
static long lines_before, setting_first_line;
static const char *piece;

static void setting_first(const char *at)
{
    long line = lines_before + 1;
    for (const char *p = piece; (p = memchr(p, '\n', (size_t)(at - p))) != NULL; p++)
        line++;
    setting_first_line = line;
    before_sections = 0;
}
/* After the last ';' placed on its line: a '\' before a ';' from here on
 * escapes it. */
static const char *marker_end;
static const char *open_at; /* the ';' of the outermost open block */

static void name_section(void)
{
    state = OTHER;
    if (name_length == 0 || indexed(name, name_length))
        return;
    if (entry_count >= MAX_EXTENSIONS)
        unsupported("more numbered sections than the index holds");
    add_entry(name, name_length);
}

static void end_line(void)
{
    if (state >= CLOSED) {
        if (state >= FIRST_LEADING) {
            state = FIRST_LEADING;
            return;
        }
        name_section();
    }
    state = LEADING;
}

/* Out of the way of the lines after the first section. */
__attribute__((noinline)) static void first_text_byte(char c, const char *at)
{
    switch (state) {
    case FIRST_LEADING:
        if (c == '[') {
            state = FIRST_NAME;
            name_length = 0;
        } else if (c == '#') {
            state = FIRST_OTHER;
        } else if ((unsigned char)c > ' ') {
            setting_first(at);
            state = OTHER;
        }
        break;
    case FIRST_NAME:
    case FIRST_OTHER_NAME:
        if (c == ']') {
            before_sections = 0;
            state = state == FIRST_NAME ? CLOSED : OTHER;
        } else if (state == FIRST_NAME && c >= '0' && c <= '9' && name_length < FIELD_LENGTH) {
            name[name_length++] = c;
        } else {
            state = FIRST_OTHER_NAME;
        }
        break;
    }
}

/* `c`, found at `at`. The reader strips every byte below 33. */
static void text_byte(char c, const char *at)
{
    switch (state) {
    case LEADING:
        if (c == '[') {
            state = NAME;
            name_length = 0;
        } else if ((unsigned char)c > ' ') {
            state = OTHER;
        }
        break;
    case NAME:
        if (c == ']')
            state = CLOSED;
        else if (c >= '0' && c <= '9' && name_length < FIELD_LENGTH)
            name[name_length++] = c;
        else
            state = OTHER;
        break;
    case CLOSED:
        if (c == '(')
            state = OPTIONS;
        else
            name_section();
        break;
    case OPTIONS:
        if (c == '!')
            state = OTHER;
        else
            name_section();
        break;
    default:
        first_text_byte(c, at);
    }
}

/* Text outside comments from `from` to `to`: a line that has shown it
 * names no section is passed to its end unread. */
static void visible_text(const char *from, const char *to)
{
    while (from < to) {
        if (state == OTHER) {
            const char *lf = memrchr(from, '\n', (size_t)(to - from));
            if (lf == NULL)
                return;
            state = LEADING;
            from = lf + 1;
            continue;
        }
        char c = *from++;
        if (c == '\n')
            end_line();
        else
            text_byte(c, from - 1);
    }
}

/* A '[' at the start of a raw line with a digit after it: the line goes to
 * the inventory file, comments or not. */
static void inventory_test(const char *data, const char *at, const char *end)
{
    if ((at != data && at[-1] != '\n') || at + 1 >= end || at[1] < '0' || at[1] > '9')
        return;
    const char *lf = memchr(at, '\n', (size_t)(end - at));
    if (lf != NULL) {
        add_header_bytes(at + 1, (size_t)(lf - at));
    } else {
        add_header_bytes(at + 1, (size_t)(end - at - 1));
        add_header_bytes("\n", 1);
    }
    end_header();
}

static const char *found_or_end(const char *found, const char *end)
{
    return found != NULL ? found : end;
}

/* Whole lines from `data` to `end`, the reader's view taken from `p` on. */
static void reader_lines(const char *data, const char *p, const char *end)
{
    const char *semicolon = NULL, *bracket = NULL;
    marker_end = p;
    piece = data;
    for (;;) {
        if (semicolon == NULL || semicolon < p)
            semicolon = found_or_end(memchr(p, ';', (size_t)(end - p)), end);
        if (bracket == NULL || bracket < p)
            bracket = found_or_end(memchr(p, '[', (size_t)(end - p)), end);
        if (depth == 0 && bracket < semicolon) {
            inventory_test(data, bracket, end);
            visible_text(p, bracket + 1);
            p = bracket + 1;
            continue;
        }
        if (depth == 0)
            visible_text(p, semicolon);
        for (; depth > 0 && bracket < semicolon;
             bracket = found_or_end(memchr(bracket + 1, '[', (size_t)(end - bracket - 1)), end))
            inventory_test(data, bracket, end);
        if (semicolon == end)
            return;
        const char *s = semicolon, *since = marker_end;
        int escaped = s - 1 >= since && s[-1] == '\\';
        int dashes = 0;
        while (dashes < 2 && s + 1 + dashes < end && s[1 + dashes] == '-')
            dashes++;
        int opens = !escaped && dashes == 2 && (s + 3 >= end || s[3] != '-');
        p = marker_end = opens ? s + 3 : s + 1;
        if (escaped) {
            if (depth == 0 && state != OTHER)
                text_byte(';', s);
        } else if (opens) {
            if (depth++ == 0) {
                open_state = state;
                open_at = s;
                open_crossed = 0;
            }
        } else if (depth == 0) {
            /* A comment to the end of the line. */
            p = found_or_end(memchr(s, '\n', (size_t)(end - s)), end);
        } else if (s - 2 >= since && s[-2] == '-' && s[-1] == '-' && --depth == 0) {
            /* Text again: as before the block, or a new line's when the
             * block held a line end (which names a section whose ']' came
             * last). */
            state = open_state;
            if (open_crossed || memrchr(open_at, '\n', (size_t)(s - open_at)) != NULL)
                end_line();
        }
    }
}

static int scan_users(int fd)
{
    size_t have = 0;
    int first = 1;
    for (;;) {
        ssize_t n = read(fd, buffer + have, sizeof buffer - have);
        if (n < 0)
            return -1;
        have += (size_t)n;
        const char *stop = buffer + have;
        if (n > 0) {
            const char *lf = memrchr(buffer, '\n', have);
            if (lf == NULL) {
                if (have == sizeof buffer)
                    unsupported("a users file line longer than 64 KiB");
                continue;
            }
            stop = lf + 1;
        }
        const char *p = buffer;
        if (first && stop > buffer) {
            /* A UTF-8 byte-order mark; one begun and not finished is text. */
            static const char mark[] = "\xEF\xBB\xBF";
            while (p < stop && p - buffer < 3 && *p == mark[p - buffer])
                p++;
            if (p > buffer && p - buffer < 3) {
                /* Its bytes are text on line 1. */
                setting_first_line = 1;
                before_sections = 0;
                state = OTHER;
            }
            first = 0;
        }
        reader_lines(buffer, p, stop);
        for (const char *lf = buffer; before_sections && (lf = memchr(lf, '\n', (size_t)(stop - lf))) != NULL; lf++)
            lines_before++;
        if (depth > 0)
            open_crossed = 1;
        have -= (size_t)(stop - buffer);
        memmove(buffer, stop, have);
        if (n == 0)
            break;
    }
    end_line();
    ends_in_comment = depth > 0;
    return 0;
}
#else
/* Where '[' is dense, a call of memchr for each costs more than looking at
 * every byte: the scan then takes words of eight bytes for a stretch, and
 * stops only at a '[' that begins a line and is followed by a digit (or
 * by the end of the stretch). NULL when there is none before `stop`. */
static const char *header_start(const char *p, const char *stop, int after_lf)
{
    unsigned long long carry = after_lf ? 0x80 : 0;
    for (; p + 8 <= stop; p += 8) {
        unsigned long long word;
        memcpy(&word, p, 8);
        unsigned long long lf = zero_bytes(word ^ ONES * '\n');
        unsigned long long digits = zero_bytes((word & ONES * 0xF0) ^ ONES * '0') &
                                    ~(((word & ONES * 0x0F) + ONES * (0x80 - 10)) & HIGHS);
        /* A '[' in the last byte has its next byte in the next word. */
        unsigned long long hit = ((lf << 8) | carry) & zero_bytes(word ^ ONES * '[') & ((digits >> 8) | 1ULL << 63);
        carry = lf >> 56;
        for (; hit != 0; hit &= hit - 1) {
            const char *bracket = p + __builtin_ctzll(hit) / 8;
            if (bracket + 1 >= stop || (bracket[1] >= '0' && bracket[1] <= '9'))
                return bracket;
        }
    }
    for (int lf_before = carry != 0; p < stop; p++) {
        if (*p == '[' && lf_before && (p + 1 >= stop || (p[1] >= '0' && p[1] <= '9')))
            return p;
        lf_before = *p == '\n';
    }
    return NULL;
}

#define DENSE_GAP 16     /* a '[' this close to the last is dense... */
#define DENSE_RUN 8      /* ...and this many in a row start a stretch */
#define STRETCH 4096

static int scan_users(int fd)
{
    int line_start = 1, in_header = 0, bracket_last = 0, dense = 0;
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        const char *p = buffer, *end = buffer + n;
        if (bracket_last) {
            bracket_last = 0;
            in_header = *p >= '0' && *p <= '9';
        }
        while (p < end) {
            if (in_header) {
                const char *lf = memchr(p, '\n', (size_t)(end - p));
                const char *stop = lf != NULL ? lf + 1 : end;
                add_header_bytes(p, (size_t)(stop - p));
                p = stop;
                if (lf != NULL) {
                    end_header();
                    in_header = 0;
                }
                continue;
            }
            const char *bracket;
            int begins;
            if (dense >= DENSE_RUN) {
                const char *stop = end - p > STRETCH ? p + STRETCH : end;
                bracket = header_start(p, stop, p == buffer ? line_start : p[-1] == '\n');
                if (bracket == NULL) {
                    dense = 0;
                    p = stop;
                    continue;
                }
                begins = 1;
            } else {
                bracket = memchr(p, '[', (size_t)(end - p));
                if (bracket == NULL)
                    break;
                dense = bracket - p < DENSE_GAP ? dense + 1 : 0;
                begins = bracket == buffer ? line_start : bracket[-1] == '\n';
            }
            p = bracket + 1;
            if (!begins)
                continue;
            if (p == end)
                bracket_last = 1;
            else
                in_header = *p >= '0' && *p <= '9';
        }
        line_start = end[-1] == '\n';
    }
    if (in_header) {
        add_header_bytes("\n", 1);
        end_header();
    }
    return n == 0 ? 0 : -1;
}

#endif

static int load_inventory(void)
{
    mkdir("/tmp", 0777);
    inventory.fd = open("/tmp/users_number", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (inventory.fd < 0)
        return -1;
    struct stat st;
    int users = open_regular(USERS, O_RDONLY, &st);
    int ok = 1;
    if (users >= 0) {
        ok = scan_users(users) == 0;
        close(users);
    }
    ok = flush(&inventory) == 0 && ok;
    return close(inventory.fd) == 0 && ok ? 0 : -1;
}

/* The start-up of every run; -1 when the run ends. */
static int start_run(void)
{
    mkdir("/www", 0777);
    mkdir("/www/log", 0777);
    struct stat st;
    run_log.fd = open_regular("/www/log/bulk_users.log", O_WRONLY | O_CREAT | O_NOFOLLOW, &st);
    if (run_log.fd >= 0 && (st.st_nlink != 1 || flock(run_log.fd, LOCK_EX) != 0 || ftruncate(run_log.fd, 0) != 0)) {
        close(run_log.fd);
        run_log.fd = -1;
    }
    if (run_log.fd < 0) {
        puts_to(&standard_out, "File: /www/log/bulk_users.log is not open ,fail.\n");
        flush(&standard_out);
        return -1;
    }
    if (load_template() != 0) {
        puts_to(&run_log, "File: USER_CONFIG_GENERAL_FILE is not open ,fail,Exit.\n");
        return -1;
    }
    if (load_inventory() != 0) {
        puts_to(&run_log, "File: TEMP_USERS_NUMBER_FILE is not open ,fail,Exit.\n");
        return -1;
    }
    if (existing_count >= MAX_EXTENSIONS) {
        puts_to(&run_log,
                "PBX have 500 or more than extensions,fail to add extensions in PBX,Please check it.\n");
        return -1;
    }
#ifdef READER_RULES
    if (setting_first_line != 0) {
        char message[128];
        int length = snprintf(message, sizeof message,
                              "The PBX cannot read the users file: line %ld has a setting before any section, "
                              "please check it.\n",
                              setting_first_line);
        put(&run_log, message, (size_t)length);
        return -1;
    }
    if (ends_in_comment) {
        puts_to(&run_log, "The users file ends inside a ';--' comment, please check it.\n");
        return -1;
    }
#endif
    return 0;
}

static int finish(int status)
{
    int logged = flush(&run_log) == 0;
    close(run_log.fd);
    flush(&standard_out);
    return logged ? status : -1;
}

/* ---- Appending sections: one write each, the file held from the first. */

static int users_fd = -1, users_created, appended;

static int append(const char *section, size_t length)
{
    if (users_fd < 0) {
        struct stat st;
        users_fd = open_regular(USERS, O_WRONLY | O_APPEND, &st);
        if (users_fd < 0) {
            users_fd = open_regular(USERS, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, &st);
            users_created = users_fd >= 0;
        }
        if (users_fd < 0 || flock(users_fd, LOCK_EX) != 0 || lseek(users_fd, 0, SEEK_END) < 0)
            unsupported("a users file that cannot be held");
    }
    if (write(users_fd, section, length) != (ssize_t)length)
        unsupported("a failed write");
    appended++;
    return 0;
}

static int end_appends(void)
{
    if (appended == 0)
        return 0;
    int ok = fsync(users_fd) == 0;
    ok = close(users_fd) == 0 && ok;
    if (users_created) {
        int dir = open("/etc/asterisk/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = dir >= 0 && fsync(dir) == 0 && ok;
        if (dir >= 0)
            close(dir);
    }
    return ok ? 0 : -1;
}

static int completed(void)
{
    if (end_appends() != 0) {
        puts_to(&run_log, USERS_FAILED);
        return finish(-1);
    }
    puts_to(&run_log, SUCCESS);
    return finish(0);
}

static char section[SECTION_SIZE];

#define ADD(at, text, length) (memcpy(at, text, length), (at) + (length))
#define ADD_LITERAL(at, text) ADD(at, text, sizeof text - 1)

/* ---- The range. */

/* The pieces of a generated section between its number-dependent parts. */
static char piece_after_cid[2048], piece_after_mailbox[2048], piece_after_secret[4096];
static size_t after_cid_length, after_mailbox_length, after_secret_length;

static size_t join_templates(char *out, const int *keys, int count)
{
    size_t length = 0;
    for (int i = 0; i < count; i++) {
        memcpy(out + length, template_line[keys[i]], template_length[keys[i]]);
        length += template_length[keys[i]];
    }
    return length;
}

static void assemble_generated_pieces(void)
{
    static const int after_cid[] = {TRANSFER};
    static const int after_mailbox[] = {TYPE};
    static const int after_qualify[] = {HASDIRECTORY, CALL_LIMIT, HOST};
    static const int after_secret[] = {HASVOICEMAIL, VMSECRET};
    static const int after_email[] = {DELETE, HASSIP, HASIAX};
    static const int after_dahdichan[] = {HASMANAGER, NAT, DTMFMODE, HASAGENT, CALLWAITING, VIDEOSUPPORT,
                                          TRANSPORT, ENCRYPTION, SRTPCAPABLE, DISALLOW, ALLOW};
    char *p = piece_after_cid;
    p += join_templates(p, after_cid, 1);
    p = ADD_LITERAL(p, "mailbox = ");
    after_cid_length = (size_t)(p - piece_after_cid);

    p = piece_after_mailbox;
    p += join_templates(p, after_mailbox, 1);
    p = ADD_LITERAL(p, "qualify = yes\n");
    p += join_templates(p, after_qualify, 3);
    p = ADD_LITERAL(p, "callgroup  = 1\npickupgroup  = 1\n");
    after_mailbox_length = (size_t)(p - piece_after_mailbox);

    p = piece_after_secret;
    p += join_templates(p, after_secret, 2);
    p = ADD_LITERAL(p, "email = \n");
    p += join_templates(p, after_email, 3);
    p = ADD_LITERAL(p, "dahdichan = \n");
    p += join_templates(p, after_dahdichan, 11);
    after_secret_length = (size_t)(p - piece_after_secret);
}

static size_t generated_section(const char *number, size_t n, const char *dial_rule, size_t dial_length,
                                const char *password, size_t password_length)
{
    char *p = section;
    p = ADD_LITERAL(p, "\n\n[");
    p = ADD(p, number, n);
    p = ADD_LITERAL(p, "]\ncid_number = ");
    p = ADD(p, number, n);
    *p++ = '\n';
    p = ADD(p, piece_after_cid, after_cid_length);
    p = ADD(p, number, n);
    *p++ = '\n';
    p = ADD(p, piece_after_mailbox, after_mailbox_length);
    p = ADD_LITERAL(p, "context = DLPN_");
    p = ADD(p, dial_rule, dial_length);
    p = ADD_LITERAL(p, "\nfullname = ");
    p = ADD(p, number, n);
    p = ADD_LITERAL(p, "\nsecret = ");
    p = ADD(p, password, password_length);
    *p++ = '\n';
    p = ADD(p, piece_after_secret, after_secret_length);
    return (size_t)(p - section);
}

static int all_digits(const char *text)
{
    for (; *text != '\0'; text++)
        if (*text < '0' || *text > '9')
            return 0;
    return 1;
}

static int parse_count(const char *text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        text++;
    int negative = *text == '-';
    if (*text == '-' || *text == '+')
        text++;
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; text++)
        if (value <= 2147483647)
            value = value * 10 + (*text - '0');
    if (negative)
        return value > 2147483648LL ? (int)-2147483647 - 1 : (int)-value;
    return value > 2147483647 ? 2147483647 : (int)value;
}

static const char *range_refusal(const char *start, const char *dial_rule, const char *password)
{
    if (!all_digits(start))
        return "Your extension number is not digit, please check it.\n";
    if (strlen(start) > FIELD_LENGTH)
        return "Your extension number is too long, please check it.\n";
    if (strpbrk(dial_rule, "\r\n") != NULL || strpbrk(password, "\r\n") != NULL)
        return "Your dial rule or password has a line break, please check it.\n";
    if (strchr(dial_rule, ';') != NULL || strchr(password, ';') != NULL)
        return "Your dial rule or password has a ';', please check it.\n";
    if (strlen(dial_rule) > FIELD_LENGTH || strlen(password) > FIELD_LENGTH)
        return "Your dial rule or password is too long, please check it.\n";
    return NULL;
}

static int run_range(const char *start, const char *count_text, const char *dial_rule, const char *password)
{
    const char *refusal = range_refusal(start, dial_rule, password);
    if (refusal != NULL) {
        puts_to(&run_log, refusal);
        return finish(-1);
    }
    assemble_generated_pieces();
    int count = parse_count(count_text);
    size_t dial_length = strlen(dial_rule), password_length = strlen(password);
    /* The number as text, counted up in place; its last five digits vary. */
    char number[FIELD_LENGTH + 2];
    size_t n = strlen(start), prefix = n > 5 ? n - 5 : 0;
    memcpy(number, start, n + 1);
    for (int i = 0; i < count; i++) {
        if (i > 0) {
            size_t d = n;
            while (d > prefix && number[d - 1] == '9')
                number[--d] = '0';
            if (d > prefix) {
                number[d - 1]++;
            } else { /* the varying digits grow by one */
                if (n >= FIELD_LENGTH) {
                    puts_to(&run_log, "Extension NO. is too long, please check it.\n");
                    break;
                }
                memmove(number + prefix + 1, number + prefix, n - prefix + 1);
                number[prefix] = '1';
                n++;
            }
        }
        if (indexed(number, n)) {
            char message[FIELD_LENGTH + 64];
            int length = snprintf(message, sizeof message,
                                  "Extension NO.(%s) is already existed, please check it.\n", number);
            put(&run_log, message, (size_t)length);
            continue;
        }
        append(section, generated_section(number, n, dial_rule, dial_length, password, password_length));
    }
    return completed();
}

/* ---- The import. */

enum { CID_NUMBER, TRANSFER_FIELD, MAILBOX, TYPE_FIELD, QUALIFY, HASDIRECTORY_FIELD, CALL_LIMIT_FIELD,
       HOST_FIELD, DIAL_RULE, FULLNAME, SECRET, HASVOICEMAIL_FIELD, VMSECRET_FIELD, EMAIL, DELETE_FIELD,
       HASSIP_FIELD, HASIAX_FIELD, DAHDICHAN, HASMANAGER_FIELD, NAT_FIELD, DTMFMODE_FIELD, HASAGENT_FIELD,
       CALLWAITING_FIELD, VIDEOSUPPORT_FIELD, TRANSPORT_FIELD, ENCRYPTION_FIELD, SRTPCAPABLE_FIELD,
       DISALLOW_FIELD, ALLOW_FIELD, DENY, PERMIT, CALLGROUP, PICKUPGROUP };

struct setting {
    char key[16]; /* copied whole, the key's length kept */
    unsigned char key_length, field;
};
#define SETTING(key, field) {key, sizeof key - 1, field}
/* Every setting of an imported section, in the order of the users file. */
static const struct setting SETTINGS[] = {
    SETTING("cid_number = ", CID_NUMBER), SETTING("transfer = ", TRANSFER_FIELD),
    SETTING("mailbox = ", MAILBOX), SETTING("type = ", TYPE_FIELD), SETTING("qualify = ", QUALIFY),
    SETTING("hasdirectory = ", HASDIRECTORY_FIELD), SETTING("call-limit = ", CALL_LIMIT_FIELD),
    SETTING("host = ", HOST_FIELD), SETTING("callgroup  = ", CALLGROUP),
    SETTING("pickupgroup  = ", PICKUPGROUP), SETTING("context = DLPN_", DIAL_RULE),
    SETTING("fullname = ", FULLNAME), SETTING("secret = ", SECRET),
    SETTING("hasvoicemail = ", HASVOICEMAIL_FIELD), SETTING("vmsecret = ", VMSECRET_FIELD),
    SETTING("email = ", EMAIL), SETTING("delete = ", DELETE_FIELD), SETTING("hassip = ", HASSIP_FIELD),
    SETTING("hasiax = ", HASIAX_FIELD), SETTING("dahdichan = ", DAHDICHAN),
    SETTING("hasmanager = ", HASMANAGER_FIELD), SETTING("nat = ", NAT_FIELD),
    SETTING("dtmfmode = ", DTMFMODE_FIELD), SETTING("hasagent = ", HASAGENT_FIELD),
    SETTING("callwaiting = ", CALLWAITING_FIELD), SETTING("videosupport = ", VIDEOSUPPORT_FIELD),
    SETTING("transport = ", TRANSPORT_FIELD), SETTING("encryption = ", ENCRYPTION_FIELD),
    SETTING("srtpcapable = ", SRTPCAPABLE_FIELD), SETTING("disallow = ", DISALLOW_FIELD),
    SETTING("allow = ", ALLOW_FIELD), SETTING("deny = ", DENY), SETTING("permit = ", PERMIT),
};
#define SETTING_COUNT (sizeof SETTINGS / sizeof SETTINGS[0])

struct span {
    const char *data;
    size_t length;
};

enum verdict { ACCEPTED, COMMENT, TOO_LONG, CONTROL, NO_COMMA, FIELD_COUNT_WRONG, NOT_DIGIT, EMPTY_NUMBER,
               DUPLICATE, SEMICOLON };

struct split {
    struct span field[FIELD_COUNT + 1];
    unsigned long long semicolons; /* bit i: field i holds a ';' */
    int commas;
    int control;
    int quotes; /* the first cell begins with '"' */
};

/* One pass over the line, a word at a time: the fields as spans, which of
 * them hold a ';', whether the line holds a control byte and whether its
 * first cell begins with a quote. */
static void split_line(const char *line, size_t length, struct split *s)
{
    int i = 0;
    const char *field = line;
    unsigned long long semicolons = 0, control = 0;
    for (size_t at = 0; at < length; at += 8) {
        unsigned long long word;
        memcpy(&word, line + at, 8); /* the buffer holds at least 8 bytes more */
        unsigned long long valid = length - at >= 8 ? HIGHS : HIGHS & ((1ULL << (8 * (length - at))) - 1);
        control |= ((below_32(word) & ~zero_bytes(word ^ ONES * '\t')) | zero_bytes(word ^ ONES * 127)) & valid;
        unsigned long long commas = zero_bytes(word ^ ONES * ','), marks = (commas | zero_bytes(word ^ ONES * ';')) & valid;
        for (; marks != 0; marks &= marks - 1) {
            unsigned bit = (unsigned)__builtin_ctzll(marks);
            const char *at_mark = line + at + bit / 8;
            if (commas >> bit & 1) {
                if (i <= FIELD_COUNT)
                    s->field[i] = (struct span){field, (size_t)(at_mark - field)};
                field = at_mark + 1;
                i++;
            } else {
                semicolons |= 1ULL << (i < 63 ? i : 63);
            }
        }
    }
    if (i <= FIELD_COUNT)
        s->field[i] = (struct span){field, (size_t)(line + length - field)};
    s->commas = i;
    s->semicolons = semicolons;
    s->control = control != 0;
    s->quotes = line[0] == '"';
}

/* The quotes of a line, counted in a second pass that only a line holding
 * one takes. */
static int quotes_in(const char *line, size_t length)
{
    int quotes = 0;
    for (size_t at = 0; at < length; at += 8) {
        unsigned long long word;
        memcpy(&word, line + at, 8);
        unsigned long long valid = length - at >= 8 ? HIGHS : HIGHS & ((1ULL << (8 * (length - at))) - 1);
        quotes += __builtin_popcountll(zero_bytes(word ^ ONES * '"') & valid);
    }
    return quotes;
}

/* The quoted path: each cell that is quoted whole loses its quotes, and
 * the line must hold no others. */
static void unquote(const char *line, size_t length, struct split *s)
{
    int quoted = 0;
    for (int i = 0; i <= s->commas && i <= FIELD_COUNT; i++) {
        struct span *f = &s->field[i];
        if (f->length >= 2 && f->data[0] == '"' && f->data[f->length - 1] == '"') {
            f->data++;
            f->length -= 2;
            quoted++;
        }
    }
    if (s->commas >= FIELD_COUNT || 2 * quoted != quotes_in(line, length))
        unsupported("a quoted value with a comma or a quote in it, or not quoted whole");
}

static int written_as_is(int i, const struct split *s)
{
    if (i == ALLOW_FIELD || i == CALLGROUP || i == PICKUPGROUP)
        return 0;
    if (i == DENY || i == PERMIT)
        return s->field[DENY].length > 0;
    return 1;
}

static const char *const REFUSALS[] = {
    [TOO_LONG] = "Line %3d:informations of extension are too long, please check it.\n",
    [CONTROL] = "Line %3d:informations of extension have a control character, please check it.\n",
    [FIELD_COUNT_WRONG] = "Line %3d:informations of extension have no 33 data fileds, please check it.\n",
    [NOT_DIGIT] = "Line %3d:Your extension number(%.*s) is not digit, please check it.\n",
    [EMPTY_NUMBER] = "Line %3d:Extension NO is empty, please check it.\n",
    [DUPLICATE] = "Line %3d:Extension NO.(%.*s) is already existed, please check it.\n",
    [SEMICOLON] = "Line %3d:informations of extension have a ';', please check it.\n",
};

/* Values are short: a fixed 32-byte copy, which both buffers leave room for,
 * takes the place of a call. */
static char *add_short(char *p, const char *data, size_t length)
{
    if (length <= 32)
        memcpy(p, data, 32);
    else
        memcpy(p, data, length);
    return p + length;
}

static char *add_value(char *p, const struct split *s, int i)
{
    struct span v = s->field[i];
    if (v.length == 0) {
        if (i == QUALIFY || i == NAT_FIELD)
            return ADD_LITERAL(p, "yes");
        if (i == VIDEOSUPPORT_FIELD)
            return ADD_LITERAL(p, "no");
        if (i == CALLGROUP || i == PICKUPGROUP)
            return ADD_LITERAL(p, "1");
    }
    if (i == SRTPCAPABLE_FIELD && v.length == 0)
        return ADD_LITERAL(p, "no");
    add_short(p, v.data, v.length);
    if (s->semicolons >> i & 1)
        for (size_t k = 0; k < v.length; k++)
            if (p[k] == ';')
                p[k] = ',';
    return p + v.length;
}

static size_t imported_section(const struct split *s)
{
    char *p = section;
    int deny = s->field[DENY].length > 0;
    p = ADD_LITERAL(p, "\n\n[");
    p = add_short(p, s->field[CID_NUMBER].data, s->field[CID_NUMBER].length);
    p = ADD_LITERAL(p, "]\n");
    for (size_t k = 0; k < SETTING_COUNT - (deny ? 0 : 2); k++) {
        memcpy(p, SETTINGS[k].key, sizeof SETTINGS[k].key);
        p += SETTINGS[k].key_length;
        p = add_value(p, s, SETTINGS[k].field);
        *p++ = '\n';
    }
    return (size_t)(p - section);
}

static enum verdict judge_line(const char *line, size_t length, size_t full_length, struct split *s,
                               struct span *trace)
{
    trace->data = NULL;
    trace->length = 0;
    if (line[0] == '#' || line[0] == ';')
        return COMMENT;
    if (full_length > FIELD_LENGTH)
        return TOO_LONG;
    size_t text = length;
    if (text > 0 && line[text - 1] == '\n')
        text -= text > 1 && line[text - 2] == '\r' ? 2 : 1;
    split_line(line, text, s);
    /* The trace line shows the last cell as it stands, quotes and all. */
    const char *last = s->commas <= FIELD_COUNT ? s->field[s->commas].data : NULL;
    if (s->quotes != 0)
        unquote(line, text, s);
    if (s->control)
        return CONTROL;
    if (last != NULL && last < line + length)
        *trace = (struct span){last, length - (size_t)(last - line)};
    if (s->commas == 0)
        return NO_COMMA;
    if (s->commas != FIELD_COUNT - 1)
        return FIELD_COUNT_WRONG;
    struct span number = s->field[CID_NUMBER];
    for (size_t k = 0; k < number.length; k++)
        if (number.data[k] < '0' || number.data[k] > '9')
            return NOT_DIGIT;
    if (number.length == 0)
        return EMPTY_NUMBER;
    if (indexed(number.data, number.length))
        return DUPLICATE;
    for (unsigned long long bits = s->semicolons; bits != 0; bits &= bits - 1)
        if (written_as_is(__builtin_ctzll(bits), s))
            return SEMICOLON;
    return ACCEPTED;
}

static char upload[1 << 20];

static int refuse_unopened(const char *name)
{
    puts_to(&standard_out, "File: /tmp/");
    puts_to(&standard_out, name);
    puts_to(&standard_out, " is not open ,fail.\n");
    puts_to(&run_log, name);
    puts_to(&run_log, " is not open,fail!\n");
    return finish(-1);
}

static int run_import(const char *name)
{
    size_t name_length = strlen(name);
    if (name_length == 0 || name_length > 250 || strchr(name, '/') != NULL)
        return refuse_unopened(name);
    char path[256];
    memcpy(path, "/tmp/", 5);
    memcpy(path + 5, name, name_length + 1);
    struct stat st;
    int fd = open_regular(path, O_RDONLY | O_NOFOLLOW, &st);
    if (fd < 0 || st.st_nlink != 1)
        return refuse_unopened(name);
    size_t size = 0;
    ssize_t n;
    while ((n = read(fd, upload + size, sizeof upload - 64 - size)) > 0)
        size += (size_t)n;
    if (n < 0)
        unsupported("an upload that cannot be read");
    if (size > sizeof upload - 64)
        unsupported("an upload of nearly 1 MiB or more");
    close(fd);
    if (memchr(upload, '\r', size) != NULL || (size >= 3 && memcmp(upload, "\xEF\xBB\xBF", 3) == 0))
        unsupported("an upload whose line ends want converting");
    long long lines = 0;
    for (const char *lf = upload; (lf = memchr(lf, '\n', (size_t)(upload + size - lf))) != NULL; lf++)
        lines++;
    if (size > 0 && upload[size - 1] != '\n')
        lines++;
    long long excess = existing_count + lines - (MAX_EXTENSIONS + 1);
    if (excess >= 1) {
        char message[160];
        int length = snprintf(message, sizeof message,
                              "More than %lld of your upload file,the maximum of 500 extensions in your pbx,"
                              "please check it \n", excess);
        put(&run_log, message, (size_t)length);
        return finish(-1);
    }

    static struct split s;
    const char *p = upload, *end = upload + size;
    for (int line_number = 1; p < end; line_number++) {
        const char *lf = memchr(p, '\n', (size_t)(end - p));
        size_t full_length = lf != NULL ? (size_t)(lf - p) + 1 : (size_t)(end - p);
        size_t length = full_length < FIELD_LENGTH ? full_length : FIELD_LENGTH;
        struct span trace;
        enum verdict verdict = judge_line(p, length, full_length, &s, &trace);
        if (trace.data != NULL) {
            put(&standard_out, "tmp0=", 5);
            const char *nul = memchr(trace.data, '\0', trace.length);
            put(&standard_out, trace.data, nul != NULL ? (size_t)(nul - trace.data) : trace.length);
        }
        if (verdict == COMMENT) {
            char message[64];
            int m = snprintf(message, sizeof message, "Line %3d: first char is # or ;\n", line_number);
            put(&standard_out, message, (size_t)m);
        } else if (verdict == ACCEPTED) {
            append(section, imported_section(&s));
            add_entry(s.field[CID_NUMBER].data, s.field[CID_NUMBER].length);
        } else if (verdict != NO_COMMA) {
            char message[FIELD_LENGTH + 128];
            int m = snprintf(message, sizeof message, REFUSALS[verdict], line_number,
                             (int)s.field[CID_NUMBER].length, s.field[CID_NUMBER].data);
            put(&run_log, message, (size_t)m);
        }
        p += full_length;
    }
    return completed();
}

/* ---- The usage banner. */

static int run_usage(const char *program)
{
    puts_to(&standard_out, "\n------------------------version qalvo_tr9k 2014.04.08----------------------------\n"
                           "Usage 1:");
    puts_to(&standard_out, program);
    puts_to(&standard_out, "  inputfile \nUsage 2 :");
    puts_to(&standard_out, program);
    puts_to(&standard_out, " Extensions-start-number numbers dail-rule  [ password ]\n"
                           "notice:[passowrd] is option( choice)\n"
                           "------------------------------------------------------------------------\n\n");
    return finish(-1);
}

int main(int argc, char **argv)
{
    if (getenv("EXTBATCH_CHECK") != NULL)
        unsupported("a check run");
    if (start_run() != 0)
        return run_log.fd >= 0 ? finish(-1) : -1;
    if (argc == 2 || argc == 3)
        return run_import(argv[1]);
    if (argc == 5)
        return run_range(argv[1], argv[2], argv[3], argv[4]);
    if (argc == 4)
        unsupported("a range with random passwords");
    return run_usage(argc > 0 ? argv[0] : "");
}
