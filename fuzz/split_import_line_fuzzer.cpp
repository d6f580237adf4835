// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// split_import_line on one line of any bytes and length.
//
// Properties: the returned index is the number of commas when there are at
// most 33, 34 when there are more, 0 with no comma; each field it sets is the
// part of the line between two commas, cut to 255 bytes; fields it does not
// reach keep what they held, except that a line ending in its 32nd comma
// empties field 32; the trace is the rest of the line that went whole into
// the last field; every field stays NUL-terminated within its 256 bytes.
#include "extbatch.h"
#include "extension_record.h"
#include "import_line.h"
#include "fuzz_support.h"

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

    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        size_t comma = text.find(',', at);
        parts.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    int commas = (int)parts.size() - 1;
    int expected = commas <= FIELD_COUNT ? commas : FIELD_COUNT + 1;
    FUZZ_CHECK(index == expected, "%d commas gave index %d, want %d in %s", commas, index, expected,
               shown(text).c_str());

    // The splitter stores parts 0 to `index - 1` (each followed by a comma)
    // and then the rest when it is not empty and the line had at most 33
    // commas; only 33 fields exist.
    for (int i = 0; i < FIELD_COUNT; i++) {
        std::string want;
        if (i < index || (i == index && index == commas && !parts[i].empty()))
            want = parts[i].substr(0, FIELD_LENGTH);
        else if (i == field::PICKUPGROUP && index == FIELD_COUNT - 1 && commas == index && parts[i].empty())
            want = "";
        else
            want = STALE;
        FUZZ_CHECK(memcmp(record.field[i], want.data(), want.size()) == 0 &&
                       record.field[i][want.size()] == '\0',
                   "field %d is %s, want %s, line %s", i, shown(field_text(record, i)).c_str(),
                   shown(want).c_str(), shown(text).c_str());
    }

    bool has_rest = commas <= FIELD_COUNT && !parts[commas].empty();
    if (has_rest) {
        FUZZ_CHECK(trace.data != nullptr && trace.data + trace.length == line + size &&
                       std::string(trace.data, trace.length) == parts[commas],
                   "trace is not the rest %s of line %s", shown(parts[commas]).c_str(),
                   shown(text).c_str());
    } else {
        FUZZ_CHECK(trace.data == nullptr && trace.length == 0, "a trace for line %s, which has no rest",
                   shown(text).c_str());
    }
    return 0;
}
