// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// split_import_line on one line of any bytes and length.
//
// Properties (against reference_split.h): the returned index is the number
// of commas outside quotes when there are at most 33, 34 when there are
// more, 0 with none, SPLIT_MISPLACED_QUOTE for a misplaced or missing
// closing quote; each field it sets is a value between two commas without
// its quotes, cut to 255 bytes; fields it does not reach keep what they
// held, except that a line ending in its 32nd comma empties field 32; the
// trace is the rest of the line that went whole into the last field; every
// field stays NUL-terminated within its 256 bytes.
#include "extbatch.h"
#include "extension_record.h"
#include "import_line.h"
#include "fuzz_support.h"
#include "reference_split.h"

static const char STALE[] = "stale";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *line = (const char *)data;
    std::string text(line, size);

    static ExtensionRecord record;
    for (int i = 0; i < FIELD_COUNT; i++)
        set_field(record, i, STALE, sizeof STALE - 1);
    Span trace;
    int index = split_import_line(line, size, record, &trace);
    check_record_fields(record, "split");

    ReferenceSplit want = reference_split(text);
    int expected = want.misplaced ? SPLIT_MISPLACED_QUOTE : want.index;
    FUZZ_CHECK(index == expected, "line %s gave index %d, want %d", shown(text).c_str(), index, expected);

    // The splitter stores the fields it read, each without its quotes and
    // cut to 255 bytes (only 33 exist), up to a misplaced quote; a line that
    // ends in its 32nd comma has an empty field 32; the others keep what
    // they held.
    bool empty_last = !want.misplaced && !want.rest && want.index == FIELD_COUNT - 1;
    for (int i = 0; i < FIELD_COUNT; i++) {
        std::string stored;
        if ((size_t)i < want.parts.size())
            stored = want.parts[(size_t)i].substr(0, FIELD_LENGTH);
        else if (i == field::PICKUPGROUP && empty_last)
            stored = "";
        else
            stored = STALE;
        FUZZ_CHECK(memcmp(record.field[i], stored.data(), stored.size()) == 0 &&
                       record.field[i][stored.size()] == '\0',
                   "field %d is %s, want %s, line %s", i, shown(field_text(record, i)).c_str(),
                   shown(stored).c_str(), shown(text).c_str());
    }

    // The trace is the rest of the line, as it stands, that went whole into
    // the last field.
    if (!want.misplaced && want.rest) {
        size_t start = want.starts.back();
        FUZZ_CHECK(trace.data == line + start && trace.length == size - start,
                   "trace is not the rest %s of line %s", shown(text.substr(start)).c_str(),
                   shown(text).c_str());
    } else if (!want.misplaced) {
        FUZZ_CHECK(trace.data == nullptr && trace.length == 0, "a trace for line %s, which has no rest",
                   shown(text).c_str());
    }
    return 0;
}
