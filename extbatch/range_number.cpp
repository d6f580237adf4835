// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include "range_number.h"

#include <string.h>

// Counts a decimal number held as text: start_range_number fixes where the prefix ends, and
// count_range_number then carries only through the digits after it.
void start_range_number(RangeNumber &number, const char *start)
{
    size_t length = strnlen(start, FIELD_LENGTH);
    memcpy(number.text, start, length);
    if (length == 0)  // the varying part is then the value 0, as wide as it needs
        number.text[length++] = '0';
    number.text[length] = '\0';
    number.length = length;
    number.prefix_length = length > (size_t)RANGE_VARYING_DIGITS ? length - RANGE_VARYING_DIGITS : 0;
}

bool count_range_number(RangeNumber &number)
{
    char *text = number.text;
    size_t at = number.length;
    while (at > number.prefix_length && text[at - 1] == '9')
        at--;
    if (at > number.prefix_length) {
        text[at - 1]++;
    } else {
        if (number.length == FIELD_LENGTH)
            return false;
        // Every varying digit was 9, so at equals prefix_length: with prefix 7, 799 becomes 7100,
        // the loop below writing zeros up to the new length.
        text[at++] = '1';
        text[++number.length] = '\0';
    }
    while (at < number.length)
        text[at++] = '0';
    return true;
}
