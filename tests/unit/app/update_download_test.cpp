/*
 * Checks the helpers behind an update download: reading the build number from an archive name,
 * rejecting names that are not bare file names, splitting ';'-separated list lines, accepting or
 * refusing the server's reply, building the query URL within its length budget and picking a free
 * work folder. Each test feeds a table of inputs to one helper and streams the input into the
 * failure message, so a broken case names itself.
 */
#include "../temp_dir.h"
#include "app/update_list.h"
#include "app/update_query.h"
#include "app/update_reply.h"
#include "app/work_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace obnovnik {
namespace {

// As the cases expect, a name gives a build only when it ends in ".zip" and holds exactly one '-'.
// The digits after that dash, up to the next '.', are the build, so "P-517.x.zip" gives 517 and
// "P-0042.zip" gives 42. No digits, no ".zip" or a second dash gives 0.
TEST(UpdateList, EntryBuildFromTheArchiveName) {
    const struct {
        const char* name;
        int build;
    } cases[] = {
        {"Program-517.zip", 517}, {"Program.zip", 0},   {"Pro.gram-517", 0}, {"Program-517", 0},
        {"Pro-gram-517.zip", 0},  {"P-517.x.zip", 517}, {"P-.zip", 0},       {"P-0042.zip", 42}};
    for (const auto& c : cases) {
        EXPECT_EQ(EntryBuild(c.name), c.build) << c.name;
    }
}

// A name passes only if it is not empty, has no '/' or '\\', no ".." anywhere (so "x..zip" fails),
// no NUL byte and is not "." itself. Non-ASCII letters are allowed.
TEST(UpdateList, OnlyBareFileNamesPass) {
    const struct {
        std::string name;
        bool bare;
    } cases[] = {{"Program-5.zip", true},
                 {"", false},
                 {"../x", false},
                 {"a/b", false},
                 {"a\\b", false},
                 {"..", false},
                 {".", false},
                 {"x..zip", false},
                 {std::string("a\0b", 3), false},
                 {"Račun.exe", true}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsBareFileName(c.name), c.bare) << c.name;
    }
}

// Fields are counted from zero, so index 3 of the six-field line is "d". An index past the end of
// "a;b" gives an empty string rather than an error.
TEST(UpdateList, FieldsOfShortAndLongLines) {
    EXPECT_EQ(UpdateListField("a;b;c;d;2024/05/;x", 3), "d");
    EXPECT_EQ(UpdateListField("a;b;c;d;2024/05/;x", 4), "2024/05/");
    EXPECT_EQ(UpdateListField("a;b", 1), "b");
    EXPECT_EQ(UpdateListField("a;b", 3), "");
}

// The reply is accepted only when its very first characters are "OK;" in any letter case; a
// leading space or a missing ';' refuses it. Whatever follows "OK;" on that first line is dropped,
// and the list is everything after the first line ending, whether "\r\n", "\n" or a lone trailing
// "\r".
TEST(UpdateReply, FirstLineMustBeginWithOk) {
    const struct {
        const char* reply;
        std::optional<std::string> list;
    } cases[] = {
        {"OK;", ""},
        {"ok;seja 5\r\nA;a.exe;/p;A-1.zip;2024/05/;\r\n", "A;a.exe;/p;A-1.zip;2024/05/;\r\n"},
        {"Ok;\nB\n", "B\n"},
        {"OK;\r", ""},
        {"OK", std::nullopt},
        {" OK;", std::nullopt},
        {"Napaka;neznana namestitev\r\n", std::nullopt},
        {"", std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(AcceptedUpdateList(c.reply), c.list) << c.reply;
    }
}

// The trailing line break is dropped. Text that is not valid UTF-8 is read as Windows-1250, and a
// bare "\n" comes back as "\r\n".
TEST(UpdateReply, RefusalReadsAsUtf8OrWindows1250) {
    EXPECT_EQ(ReplyText("Namestitev ni znana.\r\nPokličite nas.\r\n"),
              "Namestitev ni znana.\r\nPokličite nas.");
    EXPECT_EQ(ReplyText("Pokli\xe8ite\nnas"), "Pokličite\r\nnas");
}

// The keys go out as S, P, SP, SR, WS, PA. S is cut to 20 characters (30 sevens give 20), '.' and
// space are percent-encoded, and an already escaped "%5C" is escaped again to "%255C". A non-ASCII
// letter goes out as one byte ("%C8"), not as UTF-8.
TEST(UpdateQuery, KeysInOrderWithinTheirBudgets) {
    TUpdateQuery q;
    q.InstallationId = std::string(30, '7');
    q.Company = "Kovina d.o.o.";
    q.ServerName = "SRV%5C1";
    q.HostName = "pc1";
    q.Remarks = "Opomba Č";
    EXPECT_EQ(UpdateQueryUrl("nadgradnja.si", q),
              "http://nadgradnja.si/upgrade/upgrade.asp?S=" + std::string(20, '7') +
                  "&P=Kovina%20d%2Eo%2Eo%2E&SP=V&SR=SRV%255C1&WS=pc1&PA=Opomba%20%C8");
}

// The WS key is left out when host and server names match ignoring case, while empty values still
// keep their "S=" and "P=" keys.
TEST(UpdateQuery, NoWorkstationWhenTheNamesDifferOnlyInCase) {
    TUpdateQuery q;
    q.ServerName = "Streznik";
    q.HostName = "STREZNIK";
    EXPECT_EQ(UpdateQueryUrl("h", q), "http://h/upgrade/upgrade.asp?S=&P=&SP=V&SR=Streznik&PA=");
}

// The proxy setting and the request share 250 characters; only "PA" gives way.
TEST(UpdateQuery, LongProxySettingCutsOnlyTheRemarks) {
    TUpdateQuery q;
    q.InstallationId = "SN1";
    q.Company = "Podjetje";
    q.ServerName = "SRV";
    q.HostName = "PC";
    q.Remarks = std::string(300, 'r');
    // This head is 67 characters, so with no proxy the remarks keep 250 - 67 = 183 characters, and
    // a 100-character proxy leaves them 83.
    const std::string head = "http://h/upgrade/upgrade.asp?S=SN1&P=Podjetje&SP=V&SR=SRV&WS=PC&PA=";
    const struct {
        size_t proxyLength;
        size_t remarks;
    } cases[] = {
        {0, 250 - head.size()}, {100, 150 - head.size()}, {250 - head.size(), 0}, {400, 0}};
    for (const auto& c : cases) {
        q.HttpProxy = std::string(c.proxyLength, 'p');
        EXPECT_EQ(UpdateQueryUrl("h", q), head + std::string(c.remarks, 'r')) << c.proxyLength;
    }
    // Characters count, not bytes.
    q.HttpProxy = std::string(50, 'p');
    const std::string ascii = UpdateQueryUrl("h", q);
    q.HttpProxy = "";
    // Each 'č' is two bytes in UTF-8, yet fifty of them must cut the remarks exactly as much as
    // fifty 'p'.
    for (int i = 0; i < 50; ++i) {
        q.HttpProxy += "č";
    }
    EXPECT_EQ(UpdateQueryUrl("h", q), ascii);
}

// The folder is the lowest-numbered Download_N whose path does not exist yet.
TEST(WorkFolder, SmallestFreeNumber) {
    TempDir dir;
    const std::string updates = dir.path().string();
    EXPECT_EQ(FreeWorkFolder(updates), dir / "Download_0");
    std::filesystem::create_directory(dir / "Download_0");
    // A dangling symlink still counts as taken, so the next free number after it is 2.
    std::filesystem::create_symlink(dir / "nowhere", dir / "Download_1");
    EXPECT_EQ(FreeWorkFolder(updates), dir / "Download_2");
}

} // namespace
} // namespace obnovnik
