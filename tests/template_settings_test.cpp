// SPDX-FileCopyrightText: 2026 The pbxtools authors
// SPDX-License-Identifier: ISC
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "extbatch.h"
#include "streams.h"
#include "template_settings.h"
#include "memory_file.h"

namespace {

// Checks how template bytes become stored setting lines, one stage at a time and then together. A
// piece of input is first normalised to end in one LF, then its key is matched to a setting index,
// or to -1 when it names none. The load helper runs the whole path from an in-memory file through
// the reader into TemplateSettings, and the last tests use it to check repeated keys, CR LF
// endings and lines longer than one read.
struct CaptureCase {
    std::string piece;
    std::string captured;
};

// GoogleTest finds this by argument type when it prints a parameter. PrintToString escapes CR, LF
// and NUL, which would otherwise be lost in a failure message.
void PrintTo(const CaptureCase &c, std::ostream *os)
{
    *os << testing::PrintToString(c.piece);
}

class CaptureTemplateLine : public testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureTemplateLine, EndsInExactlyOneLf)
{
    char out[FIELD_SIZE];
    const CaptureCase &c = GetParam();
    size_t length = capture_template_line(c.piece.data(), c.piece.size(), out);
    EXPECT_EQ(std::string(out, length), c.captured);
    // Proves that the result is NUL-terminated and has no NUL inside it.
    EXPECT_EQ(strlen(out), length);
}

// A final CR without LF is dropped only when the piece is 254 bytes long, as with 253 x's and a
// CR; in the short piece "nat=yes\r" it is kept and an LF follows. The longest result is 254
// characters plus LF and NUL, so the output needs 256 bytes. The last case passes its length of 13
// because a plain literal would end at the NUL; capture stops there and still adds the LF.
INSTANTIATE_TEST_SUITE_P(
    Lines, CaptureTemplateLine,
    testing::Values(CaptureCase{"nat=yes\n", "nat=yes\n"},
                    CaptureCase{"nat=yes\r\n", "nat=yes\n"},
                    CaptureCase{"callwaiting=yes", "callwaiting=yes\n"},
                    CaptureCase{"\n", "\n"},
                    CaptureCase{"\r\n", "\n"},
                    CaptureCase{"a\rb\n", "a\rb\n"},
                    CaptureCase{std::string(254, 'x'), std::string(254, 'x') + "\n"},
                    // A CR LF that the read limit cuts between CR and LF.
                    CaptureCase{std::string(253, 'x') + "\r", std::string(253, 'x') + "\n"},
                    CaptureCase{"nat=yes\r", "nat=yes\r\n"},
                    CaptureCase{std::string("type=fr\0iend\n", 13), "type=fr\n"}));

struct KeyCase {
    const char *line;
    int key;
};

void PrintTo(const KeyCase &c, std::ostream *os)
{
    *os << c.line;
}

class TemplateKeyOf : public testing::TestWithParam<KeyCase> {};

TEST_P(TemplateKeyOf, MatchesWholeKeyWithoutCase)
{
    EXPECT_EQ(template_key_of(GetParam().line), GetParam().key) << GetParam().line;
}

// Letters, digits, underscore and hyphen all continue a key, so type_1 and nat2 match nothing.
// Leading blanks are skipped and the equals sign may be missing, but a line starting with a
// semicolon or bracket gives -1.
INSTANTIATE_TEST_SUITE_P(
    Lines, TemplateKeyOf,
    testing::Values(KeyCase{"TYPE=Friend\n", template_key::TYPE}, KeyCase{"Type = friend\n", template_key::TYPE},
                    KeyCase{"typeX=1\n", -1}, KeyCase{"hostname=pbx\n", -1},
                    KeyCase{"allowguest=no\n", -1}, KeyCase{"disallow=all\n", template_key::DISALLOW},
                    KeyCase{"callwaitingcallerid=yes\n", -1}, KeyCase{"allowsubscribe=no\n", -1},
                    KeyCase{"type_1=x\n", -1}, KeyCase{"type-x=1\n", -1}, KeyCase{"nat2=no\n", -1},
                    KeyCase{"\t Host\t= dynamic\n", template_key::HOST}, KeyCase{"allow\n", template_key::ALLOW},
                    KeyCase{"DISALLOW=all\n", template_key::DISALLOW},
                    KeyCase{"Call-Limit=2\n", template_key::CALL_LIMIT},
                    KeyCase{"callwaiting=yes\n", template_key::CALLWAITING},
                    KeyCase{"transport=udp\n", template_key::TRANSPORT}, KeyCase{"transfer=yes\n", template_key::TRANSFER},
                    KeyCase{" type=friend\n", template_key::TYPE}, KeyCase{";type=friend\n", -1},
                    KeyCase{"[type]\n", -1}, KeyCase{"typ\n", -1}, KeyCase{"\n", -1}));

// Loads a template from bytes, read as the program reads its file.
std::unique_ptr<TemplateSettings> load(const std::string &bytes)
{
    auto templates = std::make_unique<TemplateSettings>();
    // Makes each setting an empty string first, so one that the bytes never mention reads back as
    // "".
    for (auto &line : templates->line)
        line[0] = '\0';
    MemoryFile file(bytes);
    auto reader = std::make_unique<Reader>();
    reader_open(*reader, file.fd());
    const char *piece;
    size_t length;
    // A length of 0 marks the end of the input. Pieces are added in file order, which is what lets
    // a later line replace an earlier one.
    while ((length = reader_piece(*reader, TEMPLATE_READ_LENGTH, &piece)) > 0)
        add_template_line(*templates, piece, length);
    return templates;
}

// Section headers do not limit the search: type is taken from under [general], and the nat line
// under [other] replaces the one before any header, with its comment kept.
TEST(TemplateSettings, LastMatchingLineWinsWherever)
{
    auto templates = load("nat=yes\n[general]\ntype=friend\n[other]\nNAT = no ; later\n");
    EXPECT_STREQ(templates->line[template_key::NAT], "NAT = no ; later\n");
    EXPECT_STREQ(templates->line[template_key::TYPE], "type=friend\n");
    EXPECT_STREQ(templates->line[template_key::HOST], "");
}

TEST(TemplateSettings, CrLfFileGivesLfLines)
{
    auto templates = load("host=dynamic\r\nallow=ulaw\r\ncallwaiting=yes");
    EXPECT_STREQ(templates->line[template_key::HOST], "host=dynamic\n");
    EXPECT_STREQ(templates->line[template_key::ALLOW], "allow=ulaw\n");
    EXPECT_STREQ(templates->line[template_key::CALLWAITING], "callwaiting=yes\n");
}

TEST(TemplateSettings, CrLfLineCutByTheReadLimitEndsInLfAlone)
{
    // These are 253 characters, so the CR is byte 254 and the LF falls into the next piece. That
    // lone LF matches no key and leaves the host line as it was.
    std::string line = "host=" + std::string(248, 'h');
    auto templates = load(line + "\r\nnat=yes\r\n");
    EXPECT_EQ(templates->line[template_key::HOST], line + "\n");
    EXPECT_STREQ(templates->line[template_key::NAT], "nat=yes\n");
}

TEST(TemplateSettings, LongLineIsReadInPiecesOf254)
{
    // The head is exactly 254 characters, 6 for the key and equals sign plus 248. The tail is
    // therefore read as a line of its own and sets nat, although the file has a single line.
    std::string head = "allow=" + std::string(248, 'a');
    std::string tail = "nat=" + std::string(42, 'n');
    auto templates = load(head + tail + "\n");
    EXPECT_EQ(templates->line[template_key::ALLOW], head + "\n");
    EXPECT_EQ(templates->line[template_key::NAT], tail + "\n");
}

}  // namespace
