// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
/* A range with one given password, in plain C:
 *     extbatch <start-number> <count> <dial-rule> <password>
 * the start-up of every run, then one section per new number, built with one
 * snprintf and appended with one write, the users file flushed once, and the
 * final line. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "extbatch_start.h"

static char section[10240];

// Compares whole strings with the names start_run kept, which are section lines without their
// brackets: "[6001]" is kept as "6001".
static int is_existing(const char *number)
{
    for (int i = 0; i < existing_count; i++)
        if (strcmp(existing[i], number) == 0)
            return 1;
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 5)
        return -1;
    // Has to run before the loop, which reads the captured and existing arrays it fills.
    FILE *log = start_run();
    if (log == NULL)
        return -1;
    const char *start = argv[1], *dial_rule = argv[3], *password = argv[4];
    if (strspn(start, "0123456789") != strlen(start)) {
        fputs("Your extension number is not digit, please check it.\n", log);
        fclose(log);
        return -1;
    }
    // Only the last five digits are counted up; those before them are copied as text, so a long
    // number cannot overflow base. 1234567890 gives prefix 5 and varying "67890".
    size_t length = strlen(start), prefix = length > 5 ? length - 5 : 0;
    char varying[8];
    strcpy(varying, start + prefix);
    // atol would drop a leading zero, so a 1 holds its place: "00420" gives base 10420, the next
    // number is 10421, and putting '0' back at prefix makes it "00421".
    int leading_zero = varying[0] == '0';
    if (leading_zero)
        varying[0] = '1';
    long base = atol(varying);

    int users = open("/etc/asterisk/users_extension.conf", O_WRONLY | O_APPEND | O_CREAT, 0666);
    int count = atoi(argv[2]), failed = 0;
    char number[300];
    for (int i = 0; i < count; i++) {
        snprintf(number, sizeof number, "%.*s%ld", (int)prefix, start, base + i);
        if (leading_zero)
            number[prefix] = '0';
        // A number that exists still uses up one of count; the range is not extended to make up
        // for it.
        if (is_existing(number)) {
            fprintf(log, "Extension NO.(%s) is already existed, please check it.\n", number);
            continue;
        }
        // Captured lines keep the newline fgets left in them, so the format adds none after them.
        // A key the template lacks is an empty string and leaves no line.
        int size = snprintf(section, sizeof section,
                            "\n\n[%s]\ncid_number = %s\n%smailbox = %s\n%squalify = yes\n%s%s%s"
                            "callgroup  = 1\npickupgroup  = 1\ncontext = DLPN_%s\nfullname = %s\nsecret = %s\n"
                            "%s%semail = \n%s%s%sdahdichan = \n%s%s%s%s%s%s%s%s%s%s%s",
                            number, number, captured[TRANSFER], number, captured[TYPE], captured[HASDIRECTORY],
                            captured[CALL_LIMIT], captured[HOST], dial_rule, number, password,
                            captured[HASVOICEMAIL], captured[VMSECRET], captured[DELETE], captured[HASSIP],
                            captured[HASIAX], captured[HASMANAGER], captured[NAT], captured[DTMFMODE],
                            captured[HASAGENT], captured[CALLWAITING], captured[VIDEOSUPPORT],
                            captured[TRANSPORT], captured[ENCRYPTION], captured[SRTPCAPABLE],
                            captured[DISALLOW], captured[ALLOW]);
        failed = users < 0 || write(users, section, (size_t)size) != size;
    }
    // Either call can report a late write error, so both count towards the final line and the exit
    // status.
    if (users >= 0 && (fsync(users) != 0 || close(users) != 0))
        failed = 1;
    fputs(failed ? "USERS_CONFIG_FILE is not open,fail!\n" : "Other extensions have been added successfully!\n", log);
    return fclose(log) == 0 && !failed ? 0 : -1;
}
