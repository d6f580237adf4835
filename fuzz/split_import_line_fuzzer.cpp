// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// split_import_line on one line of any bytes and length.
//
// Properties (against the plain reading, plain_split_import_line): from
// the same record, both return the same index, the same trace (the rest of
// the line that went whole into the last field) and the same text in every
// field, which stays NUL-terminated within its 256 bytes.
#include "extbatch.h"
#include "extension_record.h"
#include "import_line.h"
#include "import_line_plain.h"
#include "fuzz_support.h"

static const char STALE[] = "stale";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *line = (const char *)data;
    std::string text(line, size);

    static ExtensionRecord record, plain;
    for (int i = 0; i < FIELD_COUNT; i++)
        set_field(record, i, STALE, sizeof STALE - 1);
    plain = record;
    Span trace, plain_trace;
    int index = split_import_line(line, size, record, &trace);
    int want = plain_split_import_line(line, size, plain, &plain_trace);
    check_record_fields(record, "split");
    check_record_fields(plain, "plain split");
    FUZZ_CHECK(index == want, "line %s gave index %d, the plain reading %d", shown(text).c_str(), index, want);
    FUZZ_CHECK(trace.data == plain_trace.data && trace.length == plain_trace.length,
               "line %s: trace %s, the plain reading's %s", shown(text).c_str(),
               shown(trace.data, trace.length).c_str(), shown(plain_trace.data, plain_trace.length).c_str());
    for (int i = 0; i < FIELD_COUNT; i++)
        FUZZ_CHECK(strcmp(record.field[i], plain.field[i]) == 0, "field %d is %s, the plain reading's %s, line %s", i,
                   shown(field_text(record, i)).c_str(), shown(field_text(plain, i)).c_str(), shown(text).c_str());
    return 0;
}
