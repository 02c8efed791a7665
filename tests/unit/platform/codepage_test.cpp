/*
 * Checks the conversion between UTF-8 and Windows-1250 in both directions, including that
 * characters and bytes with no counterpart raise ECodePage instead of being replaced.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace obnovnik {
namespace {

TEST(CodePage, SlovenianLettersTakeOneByteEach) {
    const std::string text = "čšž ČŠŽ đĐ ćĆ €";
    const std::string bytes = Utf8ToCp1250(text);
    EXPECT_EQ(bytes, "\xE8\x9A\x9E \xC8\x8A\x8E \xF0\xD0 \xE6\xC6 \x80");
    EXPECT_EQ(Cp1250ToUtf8(bytes), text);
}

TEST(CodePage, EveryAssignedByteRoundTrips) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        // These five bytes have no character, so decoding them must throw; every other byte must
        // survive a round trip.
        if (b == 0x81 || b == 0x83 || b == 0x88 || b == 0x90 || b == 0x98) {
            EXPECT_THROW(Cp1250ToUtf8(one), ECodePage) << b;
        } else {
            EXPECT_EQ(Utf8ToCp1250(Cp1250ToUtf8(one)), one) << b;
        }
    }
}

TEST(CodePage, MissingCharactersAreErrorsNotQuestionMarks) {
    for (const char* text : {"日本", "ø", "\xFF\xFE", "abc\xC3"}) {
        EXPECT_THROW(Utf8ToCp1250(text), ECodePage) << text;
    }
}

TEST(CodePage, ErrorSaysWhere) {
    try {
        // A three-byte sequence cut after two bytes starts at offset 2, and the error message must
        // name that offset.
        Utf8ToCp1250("ab\xE2\x82");
        FAIL();
    } catch (const ECodePage& e) {
        EXPECT_NE(e.Message().find("na mestu 2"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace obnovnik
