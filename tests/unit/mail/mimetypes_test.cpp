/*
 * Checks that a mime.types style table is read into an extension-to-type map, and that a file's
 * content type is looked up by its extension. The lookup is called without a table of its own, and
 * extensions are matched without letter case. Anything not found gives application/octet-stream.
 */
#include "mail/mimetypes.h"

#include <gtest/gtest.h>

#include <sstream>

namespace obnovnik {
namespace {

// Lowercase map keys are expected: "TEXT" is found as "text". Words after '#' are dropped, and a
// type with no extensions adds no entry, which leaves 3 entries.
TEST(ParseMimeTypes, ReadsTypesExtensionsAndComments) {
    std::istringstream in("# comment\n"
                          "application/zip\t\tzip\n"
                          "text/plain txt TEXT # trailing comment words\n"
                          "application/x-none\n");
    const auto table = ParseMimeTypes(in);
    EXPECT_EQ(table.at("zip"), "application/zip");
    EXPECT_EQ(table.at("text"), "text/plain");
    EXPECT_EQ(table.count("trailing"), 0u);
    EXPECT_EQ(table.size(), 3u);
}

TEST(ContentTypeOfFile, UsesTheSystemTableWithoutLetterCase) {
    EXPECT_EQ(ContentTypeOfFile("/opt/kestrom/Backup/PP20240131Podatki.ZIP"), "application/zip");
    EXPECT_EQ(ContentTypeOfFile("notes.TxT"), "text/plain");
    EXPECT_EQ(ContentTypeOfFile("mail.eml"), "message/rfc822");
    EXPECT_EQ(ContentTypeOfFile("/tmp/no_extension"), "application/octet-stream");
    // The extension comes only from the last path component, so "x.zip/README" has none.
    EXPECT_EQ(ContentTypeOfFile("/tmp/x.zip/README"), "application/octet-stream");
    EXPECT_EQ(ContentTypeOfFile("file.unknownext"), "application/octet-stream");
}

} // namespace
} // namespace obnovnik
