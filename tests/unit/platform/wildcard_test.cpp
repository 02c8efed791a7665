/*
 * Tests MatchesWildcard against Windows-style rules. Matching ignores letter case, including
 * non-ASCII letters. "*.*" and "Build.*" also match names with no dot, and ? needs exactly one
 * character. The last case, with many stars and no match, must still finish.
 */
#include "platform/wildcard.h"

#include <gtest/gtest.h>

namespace obnovnik {
namespace {

struct WildcardCase {
    const char* name;
    const char* pattern;
    bool matches;
};

TEST(Wildcard, MatchesAsWindowsDoes) {
    const WildcardCase cases[] = {
        {"Bazovnik.EXE", "*.exe", true},
        {"bazovnik.exe", "BAZOVNIK.EXE", true},
        {"README", "*.*", true},
        {"README", "*", true},
        {"a.b.c", "*.c", true},
        {"a.b.c", "*.b", false},
        {"Obnovnik.exe", "Obnovnik.exe", true},
        {"Obnovnik.exe.bak", "Obnovnik.exe", false},
        {"Bkp20261212.txt", "Bkp????????.txt", true},
        {"Bkp2026.txt", "Bkp????????.txt", false},
        {"Build", "Build.*", true},
        {"abc", "*.exe", false},
        {"", "*", true},
        {"", "?", false},
        {"ČŠŽ.txt", "čšž.TXT", true},
        {"čšž.txt", "ČŠŽ.*", true},
        {"ŁĽŇ", "łľň", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
    };
    for (const auto& c : cases) {
        // The name and pattern are streamed so that a failing row is identified.
        EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
    }
}

} // namespace
} // namespace obnovnik
