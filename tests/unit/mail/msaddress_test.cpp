/*
 * Checks address parsing in the usual forms (quoted name, bare name, angle brackets only, name in
 * parentheses, bare address) and its errors. It also checks that TmsMailAddress cuts a name only
 * at a whole UTF-8 character, and that TmsAddressList::Assign makes an independent copy of each
 * entry.
 */
#include "mail/msaddress.h"
#include "mail/mserrors.h"

#include <gtest/gtest.h>

namespace obnovnik {
namespace {

TEST(ParseAddress, ReadsTheCommonForms) {
    struct Case {
        const char* text;
        const char* address;
        const char* name;
    };
    const Case cases[] = {
        {"\"Ana Novak\" <ana@x.si>", "ana@x.si", "Ana Novak"},
        {"Ana Novak <ana@x.si>", "ana@x.si", "Ana Novak"},
        {"<ana@x.si>", "ana@x.si", ""},
        {"ana@x.si (Ana Novak)", "ana@x.si", "Ana Novak"},
        {"ana@x.si", "ana@x.si", ""},
    };
    for (const Case& c : cases) {
        // Each case starts from a filled address, so it also proves that parsing replaces both
        // fields. An empty name must come back empty, not as "Old".
        TmsMailAddress a("old@x.si", "Old");
        ParseAddress(c.text, a);
        EXPECT_EQ(a.Address(), c.address) << c.text;
        EXPECT_EQ(a.Name(), c.name) << c.text;
    }
}

TEST(ParseAddress, RefusesAnOpenBracket) {
    // The first text has no closing bracket; in the second the '>' comes before the '<'.
    for (const char* text : {"Ana <ana@x.si", "Ana > <ana@x.si"}) {
        TmsMailAddress a;
        try {
            ParseAddress(text, a);
            ADD_FAILURE() << text;
        } catch (const EMessageError& e) {
            EXPECT_STREQ(e.what(), "Unable to parse email address");
        }
    }
}

// 254 + 4 bytes would be 258. The expected 256 bytes keep the first two-byte character whole and
// drop the second whole, instead of keeping one byte of it.
TEST(TmsMailAddress, CutsFieldsAtWholeCharacters) {
    std::string name(254, 'a');
    name += "\xC4\x8D\xC4\x8D"; // two two-byte characters
    TmsMailAddress a("x@y", name);
    EXPECT_EQ(a.Name(), std::string(254, 'a') + "\xC4\x8D");
}

TEST(TmsAddressList, AssignCopiesEveryEntry) {
    TmsAddressList list;
    // AddAddress returns the new entry's index, and the same address added twice becomes a second
    // entry.
    EXPECT_EQ(list.AddAddress("a@x.si", ""), 0u);
    EXPECT_EQ(list.AddAddress("a@x.si", "Dup"), 1u);
    TmsAddressList copy;
    copy.AddAddress("gone@x.si", "");
    copy.Assign(list);
    // The change to the source after Assign must not reach the copy, so the entries are copied,
    // not shared.
    list.Items(0).setAddress("changed@x.si");
    ASSERT_EQ(copy.Count(), 2u);
    EXPECT_EQ(copy.Items(0).Address(), "a@x.si");
    EXPECT_EQ(copy.Items(1).Name(), "Dup");
}

} // namespace
} // namespace obnovnik
