#include "mail/mstempfile.h"

#include "../scoped_env.h"
#include "../temp_dir.h"
#include "platform/exception.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>

namespace obnovnik {
namespace {

namespace fs = std::filesystem;

class TempFileStream : public ::testing::Test {
protected:
    TempDir folder_;
    ScopedEnv tmpdir_{"TMPDIR", folder_.path().c_str()};
};

TEST_F(TempFileStream, NewPrivateFileWithPrefixInTheTemporaryFolderGoesWithTheStream) {
    std::string name;
    {
        TTempFileStream stream;
        name = stream.FileName();
        const fs::path path(name);
        EXPECT_EQ(path.parent_path(), folder_.path());
        EXPECT_TRUE(path.filename().string().starts_with("ms")) << name;
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        stream << "line\r\n";
        stream.flush();
        stream.seekg(0);
        const std::string back((std::istreambuf_iterator<char>(stream)), {});
        EXPECT_EQ(back, "line\r\n");
    }
    EXPECT_FALSE(fs::exists(name));
    EXPECT_TRUE(fs::is_empty(folder_.path()));
}

TEST_F(TempFileStream, FileGoesAlsoWhenAnExceptionPasses) {
    EXPECT_THROW(
        {
            TTempFileStream stream;
            stream << "partial";
            throw std::runtime_error("encoding failed");
        },
        std::runtime_error);
    EXPECT_TRUE(fs::is_empty(folder_.path()));
}

TEST_F(TempFileStream, TwoStreamsHaveTwoFiles) {
    TTempFileStream a;
    TTempFileStream b;
    EXPECT_NE(a.FileName(), b.FileName());
}

TEST(TempFileStreamFolder, MissingFolderIsAClearError) {
    TempDir folder;
    const std::string missing = folder / "gone";
    ScopedEnv tmpdir("TMPDIR", missing.c_str());
    try {
        TTempFileStream stream;
        FAIL() << "created " << stream.FileName();
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace obnovnik
