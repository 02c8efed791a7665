/*
 * Tests the settings store kept in a text file in the Windows .reg export format, named by
 * OBNOVNIK_REGISTRY and accessed by key path and value name. Each test gets its own file in a
 * temporary folder. A message-box sink records every box instead of showing it. Failed writes are
 * checked by their box texts, their return value, RegLastError and the file's unchanged bytes.
 */
#include "app/registryhandling.h"
#include "platform/messagebox.h"

#include "../temp_dir.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <vector>

namespace obnovnik {
namespace {

const std::string kUpgrade = "SOFTWARE\\Kestrom\\Upgrade";

struct Shown {
    MsgIcon icon;
    MsgButtons buttons;
    std::string text;
};

class RecordingSink : public MessageBoxSink {
public:
    // Records the box and answers Ok, so a test never blocks waiting for a user.
    MsgResult Show(MsgIcon icon, MsgButtons buttons, const std::string& text) override {
        shown.push_back({icon, buttons, text});
        return MsgResult::Ok;
    }
    std::vector<Shown> shown;
};

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every test has its own settings file and sees the message boxes it causes.
class RegistryHandling : public ::testing::Test {
protected:
    // Saves the caller's OBNOVNIK_REGISTRY, if any, so TearDown can put it back.
    void SetUp() override {
        if (const char* old = std::getenv("OBNOVNIK_REGISTRY")) {
            oldEnv = old;
        }
        UseFile(dir / "registry.reg");
    }
    void TearDown() override {
        // Restores the saved value, or removes the variable when none was set before.
        oldEnv ? setenv("OBNOVNIK_REGISTRY", oldEnv->c_str(), 1) : unsetenv("OBNOVNIK_REGISTRY");
    }

    // Sets the file that every Reg call in this test uses; calling it again mid-test switches
    // files.
    void UseFile(const std::string& path) {
        file = path;
        setenv("OBNOVNIK_REGISTRY", file.c_str(), 1);
    }
    void Put(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    // Each box a failed write shows must be an error with only an OK button; the texts come back
    // in the order shown.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& s : sink->shown) {
            EXPECT_EQ(s.icon, MsgIcon::Error);
            EXPECT_EQ(s.buttons, MsgButtons::Ok);
            texts.push_back(s.text);
        }
        return texts;
    }

    std::optional<std::string> oldEnv;
    TempDir dir;
    std::string file;
    // Declared before scoped so it exists when scoped is built from it; the sink stays installed
    // for the whole test.
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    ScopedMessageBoxSink scoped{sink};
};

// Reading from a missing file gives the default without creating the file or showing a box.
TEST_F(RegistryHandling, MissingKeyGivesDefaultAndCreatesNothing) {
    EXPECT_EQ(RegReadString(kUpgrade, "PotDoTempa", "c:\\Kestrom\\Upgrade"),
              "c:\\Kestrom\\Upgrade");
    EXPECT_EQ(RegReadInteger(kUpgrade, "CopyTime", 10), 10);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_TRUE(sink->shown.empty());
}

// Writes create the missing folders and the file. A later read finds keys and values regardless of
// letter case, sees the last value written and keeps negative integers.
TEST_F(RegistryHandling, WritesCreateKeysAndReadBack) {
    UseFile(dir / "etc/obnovnik/registry.reg");
    EXPECT_TRUE(RegWriteString(kUpgrade, "PotDoTempa", "/opt/kestrom/Upgrade"));
    EXPECT_TRUE(RegWriteString("SOFTWARE\\Kestrom\\SQL", "UserName", "sa"));
    EXPECT_TRUE(RegWriteInteger(kUpgrade, "CopyTime", 25));
    EXPECT_TRUE(RegWriteInteger("SOFTWARE\\Kestrom\\OrvoUpgrade", "Obnovnik", -1));
    EXPECT_TRUE(RegWriteString(kUpgrade, "PotDoTempa", "/srv/upgrade")); // overwrites

    EXPECT_EQ(RegReadString("software\\kestrom\\upgrade", "potdotempa", ""), "/srv/upgrade");
    EXPECT_EQ(RegReadString("SOFTWARE\\Kestrom\\SQL", "UserName", ""), "sa");
    EXPECT_EQ(RegReadInteger(kUpgrade, "CopyTime", 10), 25);
    EXPECT_EQ(RegReadInteger("SOFTWARE\\Kestrom\\OrvoUpgrade", "Obnovnik", 0), -1);
    EXPECT_TRUE(sink->shown.empty());
    EXPECT_EQ(RegLastError(), "");
}

// A value of the other kind counts as absent: a quoted string is not read as an integer, nor a
// dword as a string. A write replaces the kind.
TEST_F(RegistryHandling, ValueOfAnotherKindGivesDefault) {
    Put("Windows Registry Editor Version 5.00\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Kestrom\\Upgrade]\n"
        "\"CopyTime\"=\"10\"\n"
        "\"SMTP\"=dword:00000001\n");
    EXPECT_EQ(RegReadInteger(kUpgrade, "CopyTime", 7), 7);
    EXPECT_EQ(RegReadString(kUpgrade, "SMTP", "smtp.example.si"), "smtp.example.si");
    // Writing changes the kind, as on Windows.
    EXPECT_TRUE(RegWriteInteger(kUpgrade, "CopyTime", 12));
    EXPECT_EQ(RegReadInteger(kUpgrade, "CopyTime", 7), 12);
}

// The fixed message texts and results of every failed write.
struct FailedWrite {
    const char* what;
    // Performs the write and returns its result.
    std::function<bool()> write;
    // Expected box texts in order: the key-open failure, then the value-write failure.
    std::vector<std::string> texts;
};

const std::string kOpenString = "Ne morem odpreti ključa 'SOFTWARE\\Kestrom\\Upgrade'.";
// The integer path has its own open text: no quotes around the key and a different ending.
const std::string kOpenInteger =
    "Ne morem odpreti ključa SOFTWARE\\Kestrom\\Upgrade, zato ne morem nadaljevati";
const std::string kWriteTempa =
    "Ne morem zapisati vrednosti 'PotDoTempa' ključa 'SOFTWARE\\Kestrom\\Upgrade'.";
const std::string kWriteCopyTime =
    "Ne morem zapisati vrednosti 'CopyTime' ključa 'SOFTWARE\\Kestrom\\Upgrade'.";

std::vector<FailedWrite> OpenFailures() {
    return {
        {"string",
         [] { return RegWriteString(kUpgrade, "PotDoTempa", "x"); },
         {kOpenString, kWriteTempa}},
        {"integer",
         [] { return RegWriteInteger(kUpgrade, "CopyTime", 5); },
         {kOpenInteger, kWriteCopyTime}},
    };
}

TEST_F(RegistryHandling, MalformedFileReadsDefaultsAndIsNeverWritten) {
    const std::string bad = "Windows Registry Editor Version 5.00\n"
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]\n"
                            "\"PotDoTempa\"=\"/srv/upgrade\"\n"
                            "\"PotZaBackup\"=\"/srv/backup\n";
    Put(bad);
    EXPECT_EQ(RegReadString(kUpgrade, "PotDoTempa", "def"), "def");
    EXPECT_TRUE(sink->shown.empty());

    for (const auto& c : OpenFailures()) {
        // Clears boxes from the previous case so each case sees only its own.
        sink->shown.clear();
        EXPECT_FALSE(c.write()) << c.what;
        EXPECT_EQ(Texts(), c.texts) << c.what;
        EXPECT_NE(RegLastError().find("vrstica 4"), std::string::npos) << RegLastError();
        EXPECT_EQ(ReadBytes(file), bad);
    }
}

TEST_F(RegistryHandling, UnwritableLocationReportsBothMessages) {
    std::ofstream(dir / "plain-file") << "x";
    // The settings path runs through an ordinary file, so its folders can never be created.
    // RegLastError names that path, and a read still falls back to the default.
    UseFile(dir / "plain-file/obnovnik/registry.reg"); // a folder cannot be made there
    for (const auto& c : OpenFailures()) {
        sink->shown.clear();
        EXPECT_FALSE(c.write()) << c.what;
        EXPECT_EQ(Texts(), c.texts) << c.what;
        EXPECT_NE(RegLastError().find("plain-file"), std::string::npos) << RegLastError();
    }
    EXPECT_EQ(RegReadString(kUpgrade, "PotDoTempa", "def"), "def");
}

// When the key opens but the value cannot be stored, only the write box appears and the file keeps
// its earlier bytes.
TEST_F(RegistryHandling, FailedWriteOfAnOpenKeyReportsOnlyTheWrite) {
    EXPECT_TRUE(RegWriteString(kUpgrade, "PotDoTempa", "/srv/upgrade"));
    const std::string before = ReadBytes(file);
    // Text that is not UTF-8 (here Windows-1250) would make the file unreadable.
    EXPECT_FALSE(RegWriteString(kUpgrade, "PotDoTempa", "\x8A\xE8"));
    EXPECT_EQ(Texts(), std::vector<std::string>{kWriteTempa});
    EXPECT_EQ(ReadBytes(file), before);
}

} // namespace
} // namespace obnovnik
