/*
 * Tests the backup record file, which holds one "DB;server;database;backup file;local path;" line
 * per record. Lines are parsed back leniently, and appends keep the existing bytes, line ends,
 * mode and owner. Appends work alongside a ".lock" file next to the record file. Child processes
 * run the concurrent appends and the failures that need a resource limit or another user id, so
 * those settings never reach the test runner. The failure cases check the exact message and that
 * the file and its folder are left as they were.
 */
#include "app/backup_record.h"

#include "platform/exception.h"

#include "../temp_dir.h"
#include "../test_files.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace obnovnik {

// All four fields are compared, so EXPECT_EQ can compare records and optional records.
bool operator==(const TBackupRecord& a, const TBackupRecord& b) {
    return a.Server == b.Server && a.Database == b.Database && a.BackupFile == b.BackupFile &&
           a.LocalPath == b.LocalPath;
}

namespace {

namespace fs = std::filesystem;

const TBackupRecord kRecord{"SRV", "Vantor", "\\\\srv\\bkp\\BkpVantor20240301101500.bak",
                            "\\\\srv\\bkp\\BkpVantor20240301101500.bak"};
// With the C++ escapes undone, the line holds \\srv\bkp\... as written, four fields and a trailing
// semicolon.
const std::string kLine = "DB;SRV;Vantor;\\\\srv\\bkp\\BkpVantor20240301101500.bak;"
                          "\\\\srv\\bkp\\BkpVantor20240301101500.bak;";

TEST(BackupRecordLine, FormatAndParse) {
    EXPECT_EQ(BackupRecordLine(kRecord), kLine);
    struct Case {
        std::string line;
        std::optional<TBackupRecord> record;
    };
    // Fields that are absent come out empty, extra fields are ignored and a trailing CR is
    // dropped. Only a line that starts exactly with "DB;" gives a record, so letter case and a
    // leading space both matter.
    const Case cases[] = {
        {kLine, kRecord},
        {kLine + "\r", kRecord},
        {"DB;S;B;F;L", TBackupRecord{"S", "B", "F", "L"}},
        {"DB;S;B", TBackupRecord{"S", "B", "", ""}},
        {"DB;", TBackupRecord{}},
        {"DB;S;B;F;L;extra;more;", TBackupRecord{"S", "B", "F", "L"}},
        {"DB;;B;;L;", TBackupRecord{"", "B", "", "L"}},
        {"db;S;B;F;L;", std::nullopt},
        {"XX;S;B;F;L;", std::nullopt},
        {" DB;S;B;F;L;", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseBackupRecordLine(c.line), c.record) << c.line;
    }
}

mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    // Only the permission and special bits are kept, without the file type bits.
    return st.st_mode & 07777;
}

// Runs `body` in a child process (for limits and identities that must not reach the test
// runner) and returns its exit code.
int InChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        // The code stays 99 when body throws.
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        // _exit skips atexit handlers and stream flushing, so the child does not run the parent's
        // inherited cleanup.
        _exit(code);
    }
    int status = 0;
    // A failed fork, a wait error or a death by signal all give -1, which no exit code in 0–255
    // can equal.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

class BackupRecordFile : public ::testing::Test {
protected:
    TempDir dir;
    std::string file = dir / "Bkp20240301.txt";
};

TEST_F(BackupRecordFile, MissingFileHasNoRecords) {
    EXPECT_TRUE(ReadBackupRecords(file).empty());
    // A path whose folders do not exist also reads as no records rather than throwing.
    EXPECT_TRUE(ReadBackupRecords(dir / "no/such/Bkp20240301.txt").empty());
}

TEST_F(BackupRecordFile, ReadsEveryDbLineInOrderWhateverItsLineEnd) {
    const std::vector<TBackupRecord> expected{
        {"A", "1", "f1", "l1"}, {"B", "2", "f2", "l2"}, {"C", "3", "f3", "l3"}};
    // The lines mix CR LF and LF ends, an empty line, a non-DB line and a last line with no end.
    // They are read in three variants: after a comment line, after a three-byte prefix, and with
    // an extra CR LF at the end.
    const std::string lines = "DB;A;1;f1;l1;\r\nDB;B;2;f2;l2;\n\nNOTE;x\nDB;C;3;f3;l3;";
    for (const std::string& bytes :
         {"; written by hand\r\n" + lines, "\xEF\xBB\xBF" + lines, lines + "\r\n"}) {
        WriteBytes(file, bytes);
        EXPECT_EQ(ReadBackupRecords(file), expected) << bytes;
    }
}

TEST_F(BackupRecordFile, ReadErrorThrowsWithTheSystemsReason) {
    WriteBytes(dir / "plain", "x");
    const std::string inside = dir / "plain/Bkp20240301.txt";
    // Opening a path below a regular file fails with ENOTDIR, and the message must quote the
    // system's reason.
    try {
        ReadBackupRecords(inside);
        FAIL() << "read through a plain file";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Ne morem odpreti datoteke '" + inside + "': Not a directory.");
    }
}

TEST_F(BackupRecordFile, NewFileIsNotReadableToOthersAndUsesCrLf) {
    // A mask of 0 means the 0640 checked below must come from the code itself, since a mask could
    // only remove bits.
    const mode_t oldMask = umask(0); // the mode must not depend on the caller's umask
    AppendBackupRecord(file, kRecord);
    umask(oldMask);
    EXPECT_EQ(ReadBytes(file), kLine + "\r\n");
    EXPECT_EQ(Mode(file), 0640u);
    EXPECT_EQ(Mode(file + ".lock"), 0640u);
    EXPECT_EQ(List(dir.path()),
              (std::vector<std::string>{"Bkp20240301.txt", "Bkp20240301.txt.lock"}));

    AppendBackupRecord(file, {"S2", "B2", "F2", "L2"});
    EXPECT_EQ(ReadBytes(file), kLine + "\r\nDB;S2;B2;F2;L2;\r\n");
    EXPECT_EQ(ReadBackupRecords(file),
              (std::vector<TBackupRecord>{kRecord, {"S2", "B2", "F2", "L2"}}));
}

// Every byte already there stays; the new line follows in the file's own line ends.
TEST_F(BackupRecordFile, AppendKeepsBytesLineEndsModeAndOwner) {
    struct Case {
        std::string before;
        std::string added;
    };
    // The new line takes the end of the last line that has one, or CR LF when no line has an end.
    // An unfinished last line is first closed with that end, and a lone trailing CR gets only its
    // LF.
    const Case cases[] = {
        {"", "DB;S;B;F;L;\r\n"},
        {"DB;1;\r\nDB;2;\r\n", "DB;S;B;F;L;\r\n"},
        {"DB;1;\nDB;2;\n", "DB;S;B;F;L;\n"},
        {"DB;1;\nDB;2;\r\n", "DB;S;B;F;L;\r\n"},
        {"DB;1;\r\nDB;2;", "\r\nDB;S;B;F;L;\r\n"},
        {"DB;1;\nDB;2;", "\nDB;S;B;F;L;\n"},
        {"DB;2;", "\r\nDB;S;B;F;L;\r\n"},
        {"DB;1;\r\nDB;2;\r", "\nDB;S;B;F;L;\r\n"},
        {"\xEF\xBB\xBF"
         "DB;1;\r\n",
         "DB;S;B;F;L;\r\n"},
    };
    for (const Case& c : cases) {
        WriteBytes(file, c.before);
        // 0600 differs from the 0640 of new files, so finding it unchanged afterwards shows the
        // append did not recreate the file with its own mode.
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
        // Only root may change the owner, so the owner checks run only as root.
        if (geteuid() == 0) {
            ASSERT_EQ(chown(file.c_str(), 4343, 4242), 0);
        }
        AppendBackupRecord(file, {"S", "B", "F", "L"});
        EXPECT_EQ(ReadBytes(file), c.before + c.added) << c.before;
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << c.before;
        if (geteuid() == 0) {
            EXPECT_EQ(st.st_uid, 4343u) << c.before;
            EXPECT_EQ(st.st_gid, 4242u) << c.before;
        }
    }
}

// A field with ";" or a line break would read back as other fields or as a line of its own.
TEST_F(BackupRecordFile, FieldThatWouldNotReadBackIsRefused) {
    AppendBackupRecord(file, kRecord);
    const std::string before = ReadBytes(file);
    const TBackupRecord bad[] = {
        {"S", "Baza;x", "F", "L"},
        {"S", "B", "F", "L\r\nDB;Tuj;Vantor;F;L"},
        {"S\n", "B", "F", "L"},
    };
    for (const TBackupRecord& record : bad) {
        EXPECT_THROW(AppendBackupRecord(file, record), Exception) << record.Database;
    }
    // A refused record must leave no part of a line behind.
    EXPECT_EQ(ReadBytes(file), before);
}

// Several backups at once (a scheduled one and one started by hand) each keep their line.
TEST_F(BackupRecordFile, ConcurrentAppendsLoseNoLine) {
    constexpr int kChildren = 4;
    constexpr int kLines = 40;
    int start[2];
    // The pipe works as a start gate: every child blocks in read until all write ends are closed,
    // so all the appends begin together.
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int k = 0; k < kChildren; ++k) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child closes its own copy of the write end, which would otherwise keep its read
            // from ever seeing end-of-file.
            close(start[1]);
            char c;
            (void)!read(start[0], &c, 1); // returns when the parent closes its end
            try {
                for (int i = 0; i < kLines; ++i) {
                    AppendBackupRecord(
                        file, {"S" + std::to_string(k), "B" + std::to_string(i), "F", "L"});
                }
            } catch (...) {
                // Any exception becomes exit code 1, which the parent's status check then reports.
                _exit(1);
            }
            _exit(0);
        }
        children.push_back(child);
    }
    close(start[0]);
    close(start[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::vector<std::string> lines;
    for (const TBackupRecord& record : ReadBackupRecords(file)) {
        lines.push_back(record.Server + "/" + record.Database);
    }
    std::vector<std::string> expected;
    for (int k = 0; k < kChildren; ++k) {
        for (int i = 0; i < kLines; ++i) {
            expected.push_back("S" + std::to_string(k) + "/B" + std::to_string(i));
        }
    }
    // The order between children is not fixed, so both lists are sorted; equality then means each
    // of the 4 × 40 = 160 lines is there exactly once.
    std::sort(lines.begin(), lines.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    // No temporary file may be left next to the record file after the appends.
    EXPECT_EQ(List(dir.path()),
              (std::vector<std::string>{"Bkp20240301.txt", "Bkp20240301.txt.lock"}));
}

// A failed append leaves the old file as it was and no temporary file beside it.
TEST_F(BackupRecordFile, FailedAppendLeavesTheOldFileWhole) {
    struct Case {
        const char* name;
        std::function<void()> arrange; // runs in the child before the append
        std::string message;
    };
    const std::string folder = dir.path().string();
    const Case cases[] = {
        {"the disk takes no more",
         [] {
             // A 64-byte file size limit. SIGXFSZ is ignored so that a write past the limit fails
             // with an error instead of killing the child.
             const struct rlimit limit { 64, 64 };
             signal(SIGXFSZ, SIG_IGN);
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         "Ne morem zapisati datoteke '" + file + "': File too large."},
        {"the folder is not writable",
         [&] {
             // Takes write permission away from the folder, so no temporary file can be created in
             // it.
             chmod(folder.c_str(), 0555);
             if (geteuid() == 0) { // root writes anywhere: append as nobody
                 // The record and lock files become readable to other users before the child gives
                 // up root.
                 chmod(file.c_str(), 0644);
                 chmod((file + ".lock").c_str(), 0644);
                 (void)!setgid(65534);
                 (void)!setuid(65534);
             }
         },
         "Ne morem ustvariti začasne datoteke v mapi '" + folder + "': Permission denied."},
    };
    for (const Case& c : cases) {
        WriteBytes(file, "DB;1;\r\n");
        // The 64-character server field brings the file to 7 + 76 = 83 bytes, past the 64-byte
        // limit, so any further write exceeds it.
        AppendBackupRecord(file, {std::string(64, 'S'), "B", "F", "L"});
        const std::string before = ReadBytes(file);

        // arrange runs inside the child, so the size limit, the ignored signal and the changed
        // user ids all end when the child exits.
        const int code = InChild([&] {
            c.arrange();
            try {
                AppendBackupRecord(file, kRecord);
            } catch (const Exception& e) {
                return e.Message() == c.message ? 0 : 2;
            }
            return 1;
        });
        // The folder's permissions are restored in the parent, since the child's chmod changed the
        // real folder and both the later cases and the TempDir cleanup need it writable.
        ASSERT_EQ(chmod(folder.c_str(), 0700), 0);

        EXPECT_EQ(code, 0) << c.name << " (1: no failure, 2: another message)";
        EXPECT_EQ(ReadBytes(file), before) << c.name;
        EXPECT_EQ(List(dir.path()),
                  (std::vector<std::string>{"Bkp20240301.txt", "Bkp20240301.txt.lock"}))
            << c.name;
    }
}

} // namespace
} // namespace obnovnik
