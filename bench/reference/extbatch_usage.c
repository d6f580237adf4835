// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
/* The start-up of an extbatch run without arguments, in plain C: make the log
 * directory, truncate the run log, capture the template's key lines, list the
 * users file's numbered sections into the inventory file, print the banner. */
#include "extbatch_start.h"

int main(int argc, char **argv)
{
    (void)argc;
    FILE *log = start_run();
    if (log == NULL)
        return -1;
    printf("\n------------------------version %s----------------------------\n", "qalvo_tr9k 2014.04.08");
    printf("Usage 1:%s  inputfile \n", argv[0]);
    printf("Usage 2 :%s Extensions-start-number numbers dail-rule  [ password ]\n", argv[0]);
    printf("notice:[passowrd] is option( choice)\n");
    printf("------------------------------------------------------------------------\n\n");
    fclose(log);
    return -1;
}
