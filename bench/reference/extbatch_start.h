// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
/* The start-up of every extbatch run, in plain C: make the log directory,
 * truncate the run log, capture the template's key lines, list the users
 * file's numbered sections into the inventory file and keep them. */
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

static const char *const KEYS[] = {
    "transfer", "type", "call-limit", "host", "hasvoicemail", "hasmanager",
    "hasdirectory", "vmsecret", "delete", "hassip", "hasiax", "nat", "dtmfmode",
    "hasagent", "videosupport", "transport", "encryption", "srtpcapable",
    "disallow", "allow", "callwaiting",
};
#define KEY_COUNT (sizeof KEYS / sizeof KEYS[0])
enum {
    TRANSFER, TYPE, CALL_LIMIT, HOST, HASVOICEMAIL, HASMANAGER, HASDIRECTORY,
    VMSECRET, DELETE, HASSIP, HASIAX, NAT, DTMFMODE, HASAGENT, VIDEOSUPPORT,
    TRANSPORT, ENCRYPTION, SRTPCAPABLE, DISALLOW, ALLOW, CALLWAITING,
};

static char captured[KEY_COUNT][256];
static char existing[500][256];
static int existing_count;

/* Returns the open run log, or NULL when the run is to end with -1. */
static FILE *start_run(void)
{
    char line[512];
    mkdir("/www", 0777);
    mkdir("/www/log", 0777);
    FILE *log = fopen("/www/log/bulk_users.log", "w");
    if (log == NULL) {
        printf("File: %s is not open ,fail.\n", "/www/log/bulk_users.log");
        return NULL;
    }

    FILE *template_file = fopen("/etc/asterisk/users_general.ini", "r");
    if (template_file == NULL) {
        fputs("File: USER_CONFIG_GENERAL_FILE is not open ,fail,Exit.\n", log);
        fclose(log);
        return NULL;
    }
    while (fgets(line, 255, template_file) != NULL) {
        for (size_t key = 0; key < KEY_COUNT; key++) {
            if (strncasecmp(line, KEYS[key], strlen(KEYS[key])) == 0) {
                strcpy(captured[key], line);
                break;
            }
        }
    }
    fclose(template_file);

    FILE *users = fopen("/etc/asterisk/users_extension.conf", "r");
    FILE *inventory = fopen("/tmp/users_number", "w");
    if (inventory == NULL) {
        fputs("File: TEMP_USERS_NUMBER_FILE is not open ,fail,Exit.\n", log);
        fclose(log);
        return NULL;
    }
    while (users != NULL && fgets(line, sizeof line, users) != NULL) {
        if (line[0] != '[' || !isdigit((unsigned char)line[1]))
            continue;
        char *close = strchr(line, ']');
        if (close != NULL)
            memmove(close, close + 1, strlen(close));
        fputs(line + 1, inventory);
        if (existing_count < 500) {
            line[strcspn(line, "\r\n")] = '\0';
            strcpy(existing[existing_count++], line + 1);
        }
    }
    if (users != NULL)
        fclose(users);
    fclose(inventory);
    return log;
}
