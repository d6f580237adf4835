// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// queryguard: exit 0 only when QUERY_STRING is set and holds neither a
// backquote nor a vertical bar. No output; arguments are ignored.
//
// This is deliberately narrow: CGI scripts rely on '&', ';', '$' and blanks
// passing. It is not a general shell-safety check.
#include <stdlib.h>
#include <string.h>

int main()
{
    const char *query = getenv("QUERY_STRING");
    if (query == nullptr)
        return 1;
    if (strchr(query, '`') != nullptr)
        return 1;
    if (strchr(query, '|') != nullptr)
        return 1;
    return 0;
}
