// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include <string.h>

#include "extension_record.h"
#include "value_bytes.h"

// Fills the record's fixed-size fields and keeps each value span in step with its field: after a
// set or a clear, the span points into the same record, at text that ends in a NUL.
bool set_field(ExtensionRecord &record, int index, const char *text, size_t length)
{
    bool whole = length <= FIELD_LENGTH;
    // A 300-byte text is stored as its first 255 bytes, and false is returned.
    if (!whole)
        length = FIELD_LENGTH;
    memmove(record.field[index], text, length);
    record.field[index][length] = '\0';
    record.value[index] = {record.field[index], length};
    return whole;
}

void clear_record(ExtensionRecord &record)
{
    for (int i = 0; i < FIELD_COUNT; i++) {
        record.field[i][0] = '\0';
        record.value[i] = {record.field[i], 0};
    }
}

bool is_digit_text(const char *text)
{
    for (; *text != '\0'; text++)
        if (!is_digit(*text))
            return false;
    return true;
}
