// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
/* What boardmodel does, in the fewest lines of C. */
#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    FILE *device = fopen("/dev/mmcblk0", "r");
    if (device == NULL) {
        fputs("open file failed\n", stdout);
        return -1;
    }
    char code[4] = {0};
    if (fgets(code, 3, device) == NULL)
        code[0] = '\0';
    int model = code[0] == '\0' ? 30 : atoi(code);
    fputs(model == 50 ? "ra7c" : model == 16 ? "vo3m" : "ra4c", stdout);
    fclose(device);
    return 0;
}
