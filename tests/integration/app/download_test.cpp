/*
 * Integration tests for the download step, run against real local servers. A global environment
 * starts two database server fixtures once and seeds each with the same company database. Each
 * test's fixture starts an HTTP update server and an FTP server as child processes, then writes
 * settings that point the main form at them. A test writes the update server's reply to a file,
 * places archives under the FTP root and calls DoDownload. It then checks the log lines, the
 * request lines the update server recorded, the FTP command lines captured through the socket
 * hook, and what ended up in the update folder.
 */
#include "app/paths.h"
#include "app/stdproc.h"
#include "fixtures/elf_writer.h"
#include "fixtures/sqlserver_fixture.h"
#include "fixtures/sqlserver_statements.h"
#include "integration/net/http_test_servers.h"
#include "integration/net/server_process.h"
#include "unit/app/tmain_harness.h"
#include "unit/zip/zip_test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace obnovnik {
namespace {

namespace fs = std::filesystem;
using testing::TMainHarness;

// The buffer is zero-filled and one byte longer than what gethostname may write, so the result
// stays null-terminated even when a long name is cut short.
std::string HostName() {
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// The workstation's own name with its letter case turned round: a server of that name is the
// same machine to Windows.
std::string FlippedCase(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char keeps bytes above 0x7F out of the negative range that islower
        // and toupper do not accept; anything not a letter comes back unchanged, so "Build-Host7"
        // becomes "bUILD-hOST7".
        const auto u = static_cast<unsigned char>(c);
        c = static_cast<char>(std::islower(u) ? std::toupper(u) : std::tolower(u));
    }
    return text;
}

// Two stand-ins: "Vantor" with a server name of its own, "Istoimen" named as the workstation
// except for letter case. The driver manager reads odbc.ini once, so both start once.
class Site : public ::testing::Environment {
public:
    // Runs once before the first test of the binary. Each fixture listens on its own port, and the
    // second reports the workstation's name with flipped case as its server name, which the
    // same-host test relies on.
    void SetUp() override {
        own = std::make_unique<SqlServerFixture>();
        same = std::make_unique<SqlServerFixture>(
            std::vector<std::string>{"--server-name", FlippedCase(HostName())});
        // The two sections are joined into a single write, so both exist before the first query
        // opens a connection.
        SqlServerFixture::WriteDataSources(Source("Vantor", *own) + Source("Istoimen", *same));
        for (const auto* server : {own.get(), same.get()}) {
            // Both servers get the same database and rows, so either data source answers the
            // download query with the same serial, company and remarks.
            RunStatements(*server, "master", {"create database Podjetje"});
            // The Param row's two remark columns feed the query's PA parameter: the first test
            // expects them joined with nothing between, with the last letter sent as the single
            // byte %C8.
            RunStatements(*server, "Podjetje",
                          {"create table Paramsys (SerialNo varchar(20), RegUporabnik "
                           "varchar(40), BuildNo integer)",
                           "insert into Paramsys values ('SN-4711', 'Kovina d.o.o.', 946)",
                           "create table Param (NasePodjetje varchar(100), DokumentOpombaA "
                           "varchar(100), DokumentOpombaB varchar(100))",
                           "insert into Param values ('Kovina d.o.o.', 'Opomba A', 'Č')"});
        }
    }
    // Resetting the pointers stops both servers after the last test instead of leaving them to
    // static destruction.
    void TearDown() override {
        own.reset();
        same.reset();
    }

    static std::string Source(const std::string& name, const SqlServerFixture& server) {
        return "[" + name + "]\nDriver = SQL Server\nServer = 127.0.0.1\nPort = " +
               std::to_string(server.Port()) + "\nDatabase = Podjetje\n\n";
    }

    static inline std::unique_ptr<SqlServerFixture> own;
    static inline std::unique_ptr<SqlServerFixture> same;
};

// Registration at namespace scope runs before main; googletest takes ownership of the environment
// and the pointer is never used.
const auto* const site = ::testing::AddGlobalTestEnvironment(new Site);

// A path that cannot be opened gives an empty string, the same as an empty file, which is why a
// test expecting an empty file first checks that it exists.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream truncates earlier content, and writing a std::string sends all of its
// bytes, null bytes included.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A program file carrying a build number.
std::string Program(uint16_t build) {
    // The build goes into the fourth version part, 1.0.0.build, the number the version checks
    // below compare.
    fixtures::ElfSpec elf;
    elf.version = FileVersionNumbers{1, 0, 0, build};
    const auto bytes = fixtures::BuildElf(elf).bytes;
    return std::string(bytes.begin(), bytes.end());
}

constexpr const char* kStart = "Začetek: Prenos novosti iz strežnika";
constexpr const char* kEnd = "Konec: Prenos novosti iz strežnika";

// The update server, the FTP server with the archives, and a site whose settings point at them.
class Download : public ::testing::Test, protected TMainHarness {
protected:
    // Members are built before this body in declaration order: the FTP root and the reply and
    // request paths come first because both server processes take them as arguments. The reply
    // file is written first so the update server has an answer from its first request.
    Download() {
        WriteAll(reply_, "OK;\r\n");
        // Settings name the first data source and both server addresses, and store the database
        // password encrypted with the form's key as hex; they are written before FormCreate so the
        // form starts from them and yields the update folder taken below.
        WriteSettings(FolderSettings("ADMIN") + "\"AliasName\"=\"Vantor\"\n\"UpdateServer\"=\"" +
                      http_.Address() + "\"\n\"FTPServer\"=\"" + ftp_.Address() +
                      "\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\SQL]\n\"Password\"=\"" +
                      EncryptHex(SqlServerFixture::kPassword, TMain::kPasswordKey) + "\"\n");
        main.FormCreate({});
        updates = main.fPotDoTempa.Text();
        // Each FTP command line the control sends is kept, so tests can check the login and count
        // CWD and RETR commands.
        main.agFTP.OnLineSent = [this](TagSocket&, const std::string& line) {
            sent.push_back(line);
        };
    }

    // Replaces the body the update server returns; until then each query gets the constructor's OK
    // with no entries.
    void Reply(const std::string& bytes) const { WriteAll(reply_, bytes); }

    // An archive on the FTP server made by the archive control from these files.
    void Archive(const std::string& folder, const std::string& name,
                 const std::vector<std::pair<std::string, std::string>>& files) const {
        // The source folder is temporary and removed on return; packing uses the program's own
        // archive control, so the download gets archives in the format it unpacks.
        const TempDir source;
        for (const auto& [file, content] : files) {
            WriteAll(source / file, content);
        }
        fs::create_directories(ftpRoot_ / folder);
        TMhZip zip;
        zip.ZipFile = JoinPath(ftpRoot_ / folder, name);
        zip.FileSpec = source / "*.*";
        zip.setAction(kZipActionPack);
        // ASSERT in a void helper only returns from the helper, so a failed pack is reported here
        // while the test goes on.
        ASSERT_EQ(zip.Status, kZipOk) << zip.ErrorText;
    }
    // Writes any bytes as an archive, for hand-crafted archives the archive control would not
    // make.
    void RawArchive(const std::string& folder, const std::string& name,
                    const std::string& bytes) const {
        fs::create_directories(ftpRoot_ / folder);
        WriteAll(JoinPath(ftpRoot_ / folder, name), bytes);
    }

    // One line per request the update server received, in order; the file is reread on each call.
    std::vector<std::string> Requests() const {
        std::vector<std::string> lines;
        std::ifstream in(requests_);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // Counts captured lines that start with the prefix, since rfind at position 0 can only match
    // there.
    size_t Sent(const std::string& prefix) const {
        return static_cast<size_t>(std::count_if(
            sent.begin(), sent.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; }));
    }
    std::vector<std::string> Log() const { return main.mLog.Lines(); }
    std::string FtpHost() const { return ftp_.Address(); }
    // Nothing of the download's work stays beside the update folder's own files.
    bool NoWorkFolder() const {
        for (const auto& entry : fs::directory_iterator(updates)) {
            if (entry.path().filename().string().rfind("Download_", 0) == 0) {
                return false;
            }
        }
        return true;
    }

private:
    TempDir ftpRoot_;
    std::string reply_ = Dir() / "reply.txt";
    std::string requests_ = Dir() / "requests.txt";
    ServerProcess ftp_{
        PythonScript("ftp_server.py", {ftpRoot_.path().string(), "podpora", "skrito"})};
    // The update server answers with the reply file's content and appends each request path to the
    // request file.
    ServerProcess http_{PythonScript("update_server.py", {reply_, requests_}, "app")};

protected:
    // Declared after the servers, so the form is built after they start and destroyed before they
    // stop.
    TMain main;
    std::string updates;
    std::vector<std::string> sent;
};

// With no entries the list file is still written, empty, and the FTP login still happens. The
// workstation name is encoded twice, with limits 8192 and then 100, and SR is the fixture's server
// name because the first source's server is named differently from this machine.
TEST_F(Download, OnlyOkGivesAnEmptyListAndTheQueryInOrder) {
    EXPECT_TRUE(main.DoDownload());
    EXPECT_EQ(Log(), (std::vector<std::string>{kStart, kEnd}));
    EXPECT_TRUE(fs::exists(JoinPath(updates, "dlProgramiObnovnik.txt")));
    EXPECT_EQ(ReadAll(JoinPath(updates, "dlProgramiObnovnik.txt")), "");
    EXPECT_TRUE(NoWorkFolder());
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0], "/upgrade/upgrade.asp?S=SN%2D4711&P=Kovina%20d%2Eo%2Eo%2E&SP=V&SR=" +
                                 std::string(SqlServerFixture::kServerName) + "&WS=" +
                                 UrlEncodeLimited(UrlEncodeLimited(HostName(), 8192), 100) +
                                 "&PA=Opomba%20A%C8");
    // Anonymous login, with the form's mail sender address as the password.
    EXPECT_EQ(sent.front(), "USER anonymous");
    EXPECT_EQ(sent[1], "PASS " + main.fMailFrom.Text());
}

// The status is accepted in lower case and with text after the semicolon. The archive's files land
// in the update folder, the archive itself does not, and the list file keeps the entry line as
// received.
TEST_F(Download, LowerCaseOkFetchesUnpacksAndMovesTheEntry) {
    const std::string list = "Program A;a.exe;/programi;A-517.zip;2024/05/;\r\n";
    Reply("ok;seja\r\n" + list);
    Archive("programi", "A-517.zip", {{"a.exe", "novi program"}, {"a.txt", "opis"}});
    EXPECT_TRUE(main.DoDownload());
    EXPECT_EQ(Log(), (std::vector<std::string>{kStart, "Nova verzija: 'Program A'.", kEnd}));
    EXPECT_EQ(ReadAll(JoinPath(updates, "a.exe")), "novi program");
    EXPECT_EQ(ReadAll(JoinPath(updates, "a.txt")), "opis");
    EXPECT_EQ(ReadAll(JoinPath(updates, "dlProgramiObnovnik.txt")), list);
    EXPECT_FALSE(fs::exists(JoinPath(updates, "A-517.zip")));
    EXPECT_TRUE(NoWorkFolder());
}

// A reply that does not start with OK is an error: the whole reply goes into one log line with its
// inner line break kept and the final one dropped, the 0xE8 byte converted to the UTF-8 text
// expected; no list file is written and no FTP command is sent.
TEST_F(Download, RefusalIsLoggedWholeAndNothingIsKept) {
    Reply("Namestitev ni znana.\r\nPokli\xe8ite nas.\r\n");
    EXPECT_FALSE(main.DoDownload());
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         kStart, "Napaka: 'Namestitev ni znana.\r\nPokličite nas.'", kEnd}));
    EXPECT_FALSE(fs::exists(JoinPath(updates, "dlProgramiObnovnik.txt")));
    EXPECT_TRUE(NoWorkFolder());
    EXPECT_TRUE(sent.empty());
}

// An existing Download_0 is neither reused, emptied nor removed; the run works elsewhere, and
// Download_1 does not exist afterwards.
TEST_F(Download, LeftoverWorkFolderZeroIsLeftAlone) {
    const std::string leftover = JoinPath(updates, "Download_0");
    fs::create_directory(leftover);
    WriteAll(JoinPath(leftover, "stara.txt"), "prekinjeno");
    Reply("OK;\r\nProgram A;a.exe;/programi;A-1.zip;2024/05/;\r\n");
    Archive("programi", "A-1.zip", {{"a.exe", "x"}});
    EXPECT_TRUE(main.DoDownload());
    EXPECT_EQ(ReadAll(JoinPath(leftover, "stara.txt")), "prekinjeno");
    EXPECT_FALSE(fs::exists(JoinPath(updates, "Download_1")));
    EXPECT_FALSE(fs::exists(JoinPath(updates, "stara.txt")));
    EXPECT_EQ(ReadAll(JoinPath(updates, "a.exe")), "x");
}

// The Istoimen source points at the server named as this host in flipped case; the query then
// leaves out WS, and SR carries that name encoded with a limit of 100.
TEST_F(Download, SameHostInAnotherCaseSendsNoWorkstation) {
    main.Vantor.setText("Istoimen");
    EXPECT_TRUE(main.DoDownload());
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].find("&WS="), std::string::npos) << Requests()[0];
    EXPECT_NE(Requests()[0].find("&SR=" + UrlEncodeLimited(FlippedCase(HostName()), 100) + "&PA="),
              std::string::npos)
        << Requests()[0];
}

// Only the start of the query is checked; the proxy lives for the whole test.
TEST_F(Download, ThroughAnHttpProxy) {
    TinyproxyProcess proxy;
    main.eProxyHttp.setText(proxy.Address());
    EXPECT_TRUE(main.DoDownload()) << Log()[1];
    ASSERT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Requests()[0].rfind("/upgrade/upgrade.asp?S=SN%2D4711&", 0), 0u) << Requests()[0];
}

// A and B share a folder and C has another, so two CWD commands for three RETR commands: the
// folder changes only when it differs from the previous entry's.
TEST_F(Download, OneChangeOfFolderPerRunOfEntries) {
    Reply("OK;\r\nA;a.exe;/programi;A-1.zip;2024/05/;\r\nB;b.exe;/programi;B-1.zip;2024/05/;\r\n"
          "C;c.exe;/orodja;C-1.zip;2024/05/;\r\n");
    Archive("programi", "A-1.zip", {{"a.exe", "a"}});
    Archive("programi", "B-1.zip", {{"b.exe", "b"}});
    Archive("orodja", "C-1.zip", {{"c.exe", "c"}});
    EXPECT_TRUE(main.DoDownload());
    EXPECT_EQ(Sent("CWD "), 2u);
    EXPECT_EQ(Sent("RETR "), 3u);
    for (const char* name : {"a.exe", "b.exe", "c.exe"}) {
        EXPECT_TRUE(fs::exists(JoinPath(updates, name))) << name;
    }
}

// The first entry that cannot be fetched ends the step; nothing of the run reaches the update
// folder and the work folder goes.
TEST_F(Download, FailedEntriesEndTheStepWithTheFetchMessage) {
    // The first crafted archive holds an entry whose name climbs out of the target folder; the
    // second holds 8 << 20 = 8388608 zero bytes in one entry.
    const std::string slip = test::CraftZip({{"ok.txt", "fine"}, {"../ven.txt", "gotcha"}});
    const std::string bomb = test::CraftZip({{"z.exe", std::string(8 << 20, '\0'), true}});
    // In every case entry A is good, the second line fails in its own way, and entry C, which
    // reuses A's archive, is never reached.
    const struct {
        const char* title;
        std::string secondLine;
        std::string shown; // field 3 and field 4 as the message shows them
    } cases[] = {
        {"missing on the server", "B;b.exe;/programi;B-1.zip;2024/05/;", "/programiB-1.zip"},
        {"zip slip", "S;s.exe;/programi;S-1.zip;2024/05/;", "/programiS-1.zip"},
        {"zip bomb", "Z;z.exe;/programi;Z-1.zip;2024/05/;", "/programiZ-1.zip"},
        {"hostile program name", "H;../x;/programi;A-1.zip;2024/05/;", "/programiA-1.zip"},
        {"hostile archive name", "H;h.exe;/programi;../x;2024/05/;", "/programi../x"},
        {"short line", "H;h.exe;/programi", "/programi"},
    };
    // A-1.zip serves entries A and C, and also the second entry in the hostile program name case.
    Archive("programi", "A-1.zip", {{"a.exe", "a"}});
    RawArchive("programi", "S-1.zip", slip);
    RawArchive("programi", "Z-1.zip", bomb);
    // The update folder carries over between cases, so each case must leave it as it found it;
    // only the log, the captured commands and the reply are reset.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        main.mLog.Clear();
        sent.clear();
        Reply("OK;\r\nA;a.exe;/programi;A-1.zip;2024/05/;\r\n" + c.secondLine + "\r\n" +
              "C;c.exe;/programi;A-1.zip;2024/05/;\r\n");
        EXPECT_FALSE(main.DoDownload());
        // For example "/programi" and "B-1.zip" show as "/programiB-1.zip"; the short line has no
        // field 4, so only the folder shows.
        EXPECT_EQ(Log(), (std::vector<std::string>{kStart, "Nova verzija: 'A'.",
                                                   "Napaka: 'Datoteke:'" + c.shown +
                                                       "' ni na FTP strežniku:'" + FtpHost() +
                                                       "' ali pa prenos ni mogoč.'",
                                                   kEnd}));
        EXPECT_TRUE(NoWorkFolder());
        // A was fetched and unpacked, yet nothing of the run is moved into the update folder once
        // a later entry fails.
        EXPECT_FALSE(fs::exists(JoinPath(updates, "a.exe")));
        EXPECT_FALSE(fs::exists(JoinPath(updates, "ven.txt")));
        // The slip entry's file must not appear in the harness's folder either, and the hostile
        // names must create no x there.
        EXPECT_FALSE(fs::exists(Dir() / "ven.txt"));
        EXPECT_FALSE(fs::exists(Dir() / "x"));
        const bool refusedUnread =
            std::string(c.title).starts_with("hostile") || std::string(c.title) == "short line";
        // Hostile names and the short line are refused before their RETR, so only A's is sent; the
        // missing, slip and bomb cases send a second RETR first.
        EXPECT_EQ(Sent("RETR "), refusedUnread ? 1u : 2u);
        // The archive control is shared with the backups, which trust their own archives.
        EXPECT_FALSE(main.MhZip.Untrusted);
    }
}

// The database tool's entry compares with the database's build once the tool is in the update
// folder; before that it is always fetched.
TEST_F(Download, DatabaseToolEntryComparesWithTheDatabaseBuild) {
    // tool is the build written into the tool in the update folder; databaseBuild is given to the
    // form as text.
    const struct {
        const char* title;
        uint16_t tool; // 0: not in the update folder
        const char* databaseBuild;
        bool fetched;
    } cases[] = {{"tool missing", 0, "9999", true},
                 {"database as new", 400, "517", false},
                 {"database older", 600, "516", true}};
    Archive("programi", "Bazovnik-517.zip", {{"Bazovnik.EXE", "orodje"}});
    // With the tool at 400, older than the archive's 517, the entry is skipped because the
    // database reports 517; with the tool at 600 it is fetched because the database reports 516,
    // so a present tool's own build does not decide.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The tool is written as bazovnik.exe while the entry names Bazovnik.exe, so the lookup
        // ignores letter case; both spellings are removed first because a fetched case leaves
        // Bazovnik.EXE from the archive.
        fs::remove(JoinPath(updates, "Bazovnik.EXE"));
        if (c.tool != 0) {
            WriteAll(JoinPath(updates, "bazovnik.exe"), Program(c.tool));
        } else {
            fs::remove(JoinPath(updates, "bazovnik.exe"));
        }
        main.DatabaseBuild = c.databaseBuild;
        main.mLog.Clear();
        Reply("OK;\r\nBAZOVNIK;Bazovnik.exe;/programi;Bazovnik-517.zip;2024/05/;\r\n");
        EXPECT_TRUE(main.DoDownload());
        EXPECT_EQ(Log()[1], c.fetched ? "Nova verzija: 'BAZOVNIK'."
                                      : "Novejša verzija ne obstaja: 'BAZOVNIK'!");
    }
}

// A case gives whether the form's version check is on, the build of a.exe already in the update
// folder, and the archive name, whose trailing -517 carries the offered build.
struct VersionCase {
    const char* title;
    bool versionCheck;
    uint16_t installed; // 0: not in the update folder
    const char* archive;
    bool fetched;
};

class VersionCheck : public Download, public ::testing::WithParamInterface<VersionCase> {};

// A skip logs the no-newer message and sends no RETR; a fetch replaces a.exe with the archive's
// content.
TEST_P(VersionCheck, EntryIsFetchedOnlyWhenNewer) {
    const VersionCase& c = GetParam();
    main.VersionCheck = c.versionCheck;
    if (c.installed != 0) {
        WriteAll(JoinPath(updates, "a.exe"), Program(c.installed));
    }
    Reply(std::string("OK;\r\nProgram A;a.exe;/programi;") + c.archive + ";2024/05/;\r\n");
    Archive("programi", c.archive, {{"a.exe", "nov"}});
    EXPECT_TRUE(main.DoDownload());
    EXPECT_EQ(Log()[1], c.fetched ? "Nova verzija: 'Program A'."
                                  : "Novejša verzija ne obstaja: 'Program A'!");
    EXPECT_EQ(ReadAll(JoinPath(updates, "a.exe")) == "nov", c.fetched);
    EXPECT_EQ(Sent("RETR "), c.fetched ? 1u : 0u);
}

// The same build is skipped only with the check on; a lower installed build, a name without a
// build, or no installed file each lead to a fetch. Instance names come from each case's title.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionCheck,
    ::testing::Values(VersionCase{"SameBuildSkipped", true, 517, "A-517.zip", false},
                      VersionCase{"OlderBuildFetched", true, 516, "A-517.zip", true},
                      VersionCase{"CheckOffFetchesSameBuild", false, 517, "A-517.zip", true},
                      VersionCase{"NoBuildInNameFetched", true, 517, "A.zip", true},
                      VersionCase{"NotInstalledFetched", true, 0, "A-517.zip", true}),
    test::Title<VersionCase>);

} // namespace
} // namespace obnovnik
