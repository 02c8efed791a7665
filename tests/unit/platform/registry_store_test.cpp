/*
 * Tests the on-disk registry store. RegistryFilePath comes from OBNOVNIK_REGISTRY or falls back to
 * a path under /etc. LoadRegistryFile only reads. RegistryUpdate opens a file for change and
 * leaves a ".lock" file beside it; File() is edited and Commit replaces the file by rename. The
 * tests check creation rights, kept mode and ownership, stripped rights for others, symbolic
 * links, refusal of malformed files, cleanup after a failed rename, and two forked writers racing.
 */
#include "platform/registry_store.h"

#include "../temp_dir.h"
#include "../test_files.h"

#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace obnovnik {
namespace {

namespace fs = std::filesystem;

const std::string kUpgrade = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade";

void WriteString(const std::string& path, const std::string& name, const std::string& text) {
    // Each call is one whole open, edit and commit cycle, so the lock is taken and released per
    // write.
    RegistryUpdate update(path);
    update.File().WriteString(kUpgrade, name, text);
    update.Commit();
}

struct stat Stat(const std::string& path) {
    struct stat st {};
    // A failed stat is recorded as a non-fatal failure, and the zeroed struct is returned.
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

class ScopedEnv {
public:
    // Stores the caller's pointer, so name must outlive the object; the string literals used here
    // do. A null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    // Restores the earlier value, or unsets the variable if there was none.
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(RegistryFilePath, EnvironmentElseEtc) {
    {
        ScopedEnv env("OBNOVNIK_REGISTRY", "/tmp/x/settings.reg");
        EXPECT_EQ(RegistryFilePath(), "/tmp/x/settings.reg");
    }
    {
        ScopedEnv env("OBNOVNIK_REGISTRY", nullptr);
        EXPECT_EQ(RegistryFilePath(), "/etc/obnovnik/registry.reg");
    }
}

class RegistryStore : public ::testing::Test {
protected:
    TempDir dir;
    std::string file = dir / "registry.reg";
};

TEST_F(RegistryStore, MissingFileIsEmptyAndReadingCreatesNothing) {
    // A missing file, even in missing folders, loads as empty. List shows that reading left no
    // file, lock or folder behind.
    EXPECT_EQ(LoadRegistryFile(file).ReadString(kUpgrade, "PotDoTempa"), std::nullopt);
    EXPECT_EQ(LoadRegistryFile(dir / "no/such/folder/registry.reg").ReadDword(kUpgrade, "A"),
              std::nullopt);
    EXPECT_TRUE(List(dir.path()).empty());
}

TEST_F(RegistryStore, FirstWriteCreatesFoldersAndAPrivateFile) {
    const std::string nested = dir / "etc/obnovnik/registry.reg";
    // With umask 0, the 0600 checked below must come from the store itself.
    const mode_t oldMask = umask(0); // the mode must not depend on the caller's umask
    WriteString(nested, "RASPassword", "skrivnost");
    umask(oldMask);

    EXPECT_EQ(Stat(nested).st_mode & 07777, 0600u);
    EXPECT_EQ(LoadRegistryFile(nested).ReadString(kUpgrade, "RASPassword"), "skrivnost");
    // The lock file stays beside the data file after the update.
    EXPECT_EQ(List(dir.path() / "etc/obnovnik"),
              (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

TEST_F(RegistryStore, RewriteKeepsModeOwnerAndGroup) {
    WriteString(file, "A", "1");
    gid_t group = getegid();
    uid_t owner = geteuid();
    // As root, any ids can be given. Others may only chown to one of their own groups, so a
    // supplementary group other than the effective one is chosen if there is one.
    if (geteuid() == 0) {
        owner = 4343;
        group = 4242;
    } else {
        // getgroups(0, nullptr) returns the number of supplementary groups, used to size the
        // vector.
        std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
        getgroups(static_cast<int>(groups.size()), groups.data());
        for (gid_t g : groups) {
            // Ends with the last group differing from getegid(), or the effective group if none
            // differs.
            group = g != getegid() ? g : group;
        }
    }
    ASSERT_EQ(chown(file.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    const ino_t before = Stat(file).st_ino;

    WriteString(file, "B", "2");

    const struct stat after = Stat(file);
    // A new inode shows the file was replaced, yet its mode, group and owner were copied onto it.
    EXPECT_NE(after.st_ino, before) << "replaced by rename, not written in place";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(after.st_uid, owner);
    EXPECT_EQ(LoadRegistryFile(file).ReadString(kUpgrade, "A"), "1");
}

// An export copied in readable to all holds the SQL and dial-up passwords.
TEST_F(RegistryStore, RewriteTakesEveryRightOfOthers) {
    WriteString(file, "A", "1");
    ASSERT_EQ(chmod(file.c_str(), 0664), 0);
    ::testing::internal::CaptureStderr();
    WriteString(file, "B", "2");
    WriteString(file, "C", "3");
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Stat(file).st_mode & 07777, 0660u);
    EXPECT_EQ(said, "Obnovnik: datoteka z nastavitvami '" + file +
                        "' hrani gesla, zato so drugim uporabnikom odvzete pravice (način 0664 je "
                        "zdaj 0660).\n");
}

TEST_F(RegistryStore, WritesThroughASymbolicLink) {
    // The link target is relative, so it resolves inside dir.
    ASSERT_EQ(symlink("real.reg", file.c_str()), 0);
    WriteString(file, "A", "1");
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    // The link itself stays, and the rewrite lands in its target.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(LoadRegistryFile(dir / "real.reg").ReadString(kUpgrade, "A"), "1");
}

TEST_F(RegistryStore, MalformedFileIsReportedAndNeverOverwritten) {
    const std::string bad = "Windows Registry Editor Version 5.00\n"
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]\n"
                            "\"CopyTime\"=dword:zz\n";
    WriteBytes(file, bad);
    EXPECT_THROW(LoadRegistryFile(file), ERegistryMalformed);
    try {
        RegistryUpdate update(file);
        FAIL() << "a malformed file was opened for writing";
    } catch (const ERegistryMalformed& e) {
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("vrstica 3"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadBytes(file), bad);
    // The file is left byte for byte, and the only addition is the lock file from the update
    // attempt.
    EXPECT_EQ(List(dir.path()), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

TEST_F(RegistryStore, SomethingElseInThePlaceOfTheFileIsAnError) {
    fs::create_directory(file);
    EXPECT_THROW(LoadRegistryFile(file), ERegistryIo);
    // A directory in the file's place is an I/O error both for reading and for update.
    EXPECT_THROW(RegistryUpdate{file}, ERegistryIo);
}

TEST_F(RegistryStore, FailedReplaceLeavesNoTemporaryFile) {
    RegistryUpdate update(file);
    update.File().WriteDword(kUpgrade, "CopyTime", 10);
    // The update is already open when the path becomes a non-empty directory, so only Commit's
    // rename fails.
    fs::create_directory(file); // rename cannot replace a folder that holds something
    WriteBytes(dir / "registry.reg/x", "x");
    EXPECT_THROW(update.Commit(), ERegistryIo);
    // The temporary file written for the rename must be removed after the failure.
    EXPECT_EQ(List(dir.path()), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

// Two processes write different values at the same time while this one keeps reading: no
// value is lost and no reader ever sees a half-written file.
TEST_F(RegistryStore, ConcurrentWritersLoseNothing) {
    constexpr int kWrites = 150;
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    pid_t children[2];
    for (int k = 0; k < 2; ++k) {
        children[k] = fork();
        ASSERT_GE(children[k], 0);
        if (children[k] == 0) {
            // The child must close its own write end, or read would never see end of file once the
            // parent closes its copy.
            close(start[1]);
            char c;
            (void)!read(start[0], &c, 1); // returns when the parent closes its end
            try {
                for (int i = 0; i < kWrites; ++i) {
                    RegistryUpdate update(file);
                    update.File().WriteDword(kUpgrade,
                                             "P" + std::to_string(k) + "_" + std::to_string(i),
                                             static_cast<uint32_t>(i));
                    update.Commit();
                }
            } catch (...) {
                // _exit skips gtest's and the process's exit handlers in the child. Status 1
                // reports any exception to the parent.
                _exit(1);
            }
            _exit(0);
        }
    }
    close(start[0]);
    close(start[1]);

    // Each load must parse, which shows a reader never sees a partly written file. The loop runs
    // until both children are reaped.
    int running = 2;
    int reads = 0;
    while (running > 0) {
        EXPECT_NO_THROW(LoadRegistryFile(file));
        ++reads;
        for (pid_t& child : children) {
            int status = 0;
            // WNOHANG only polls. A reaped child is set to 0 so it is not waited for again.
            if (child > 0 && waitpid(child, &status, WNOHANG) == child) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                child = 0;
                --running;
            }
        }
    }

    const RegistryFile result = LoadRegistryFile(file);
    for (int k = 0; k < 2; ++k) {
        for (int i = 0; i < kWrites; ++i) {
            const std::string name = "P" + std::to_string(k) + "_" + std::to_string(i);
            // All 2 × 150 names must hold their values, which shows no write overwrote another's.
            EXPECT_EQ(result.ReadDword(kUpgrade, name), static_cast<uint32_t>(i)) << name;
        }
    }
    EXPECT_EQ(List(dir.path()), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
    EXPECT_GT(reads, 0);
}

} // namespace
} // namespace obnovnik
