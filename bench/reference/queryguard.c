// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
/* What queryguard does, in the fewest lines of C. */
#include <stdlib.h>
#include <string.h>

int main(void)
{
    const char *query = getenv("QUERY_STRING");
    if (query == NULL || strchr(query, '`') != NULL || strchr(query, '|') != NULL)
        return 1;
    return 0;
}
