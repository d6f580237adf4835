// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
// Faults that the fuzz targets of fuzz/ found, each pinned by the input that
// showed it.
#include <gtest/gtest.h>

#include <string>

#include "extbatch.h"
#include "line_ends.h"

namespace {

long long lines_counted(const std::string &file)
{
    LineEndScan scan = {};
    scan_line_ends(scan, file.data(), file.size());
    return scanned_lines(scan);
}

std::string converted(const std::string &file)
{
    LineEndState state = {true, false};
    char out[64];
    std::string text(out, convert_line_ends(state, file.data(), file.size(), out));
    return text + std::string(out, convert_line_ends(state, nullptr, 0, out));
}

// import_file_fuzzer: a file of nothing but a UTF-8 byte-order mark was
// counted as one line, while the converted file that the import reads is
// empty (the capacity test counts the file as converted).
TEST(FuzzRegression, ByteOrderMarkAloneCountedAsALine)
{
    const std::string file = "\xEF\xBB\xBF";
    LineEndScan scan = {};
    scan_line_ends(scan, file.data(), file.size());
    EXPECT_TRUE(scan.convert);
    EXPECT_EQ(converted(file), "");
    EXPECT_EQ(scanned_lines(scan), 0);
}

TEST(FuzzRegression, ByteOrderMarkBeforeALineStillCountsIt)
{
    for (const std::string &file : {std::string("\xEF\xBB\xBF" "x"), std::string("\xEF\xBB\xBF" "\n"),
                                    std::string("\xEF\xBB\xBF" "\r\n"), std::string("\xEF\xBB\xBF" "801,x\n")}) {
        SCOPED_TRACE(testing::PrintToString(file));
        EXPECT_EQ(lines_counted(file), 1);
        EXPECT_EQ(lines_counted(converted(file)), 1);
    }
    EXPECT_EQ(lines_counted("\xEF\xBB"), 1);  // not a whole mark: a line of two bytes
}

// Every mark goes: a file of two is empty.
TEST(FuzzRegression, SecondByteOrderMarkGoesToo)
{
    const std::string file = "\xEF\xBB\xBF" "\xEF\xBB\xBF";
    EXPECT_EQ(converted(file), "");
    EXPECT_EQ(lines_counted(file), 0);
}

}  // namespace
