/* Private folders and files created anew, and the trust check of library
 * paths. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "osapi/library/Library.h"
#include "osapi/utility/File.h"
#include "support/LogFixture.h"

namespace {

namespace fs = std::filesystem;

// Each test starts from a folder made by mkdtemp with mode 0700 and loosens modes with chmod to
// see what the library then refuses. XDG_RUNTIME_DIR is saved before the test and put back
// afterwards, since a test may point it at that folder.
class PrivateFilesTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        char pattern[] = "/tmp/zeph_private_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        const char *runtime = getenv("XDG_RUNTIME_DIR");
        savedRuntime_ = runtime != nullptr ? runtime : "";
        // An unset variable and an empty one both leave savedRuntime_ empty; this flag tells them
        // apart, so that TearDown restores the right state.
        hadRuntime_ = runtime != nullptr;
    }
    void TearDown() override
    {
        if (hadRuntime_) {
            setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
        std::error_code ignored;
        // A test may stop while the folder has a changed mode, so the owner's rights come back
        // before the removal. The error_code forms keep a failure from throwing.
        fs::permissions(root_, fs::perms::owner_all, ignored);
        fs::remove_all(root_, ignored);
        logtest::LogFixture::TearDown();
    }
    static mode_t modeOf(const std::string &path)
    {
        struct stat st;
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    std::string root_;
    std::string savedRuntime_;
    bool hadRuntime_ = false;
};

TEST_F(PrivateFilesTest, PrivateFolderGoesUnderAPrivateRuntimeFolderOnly)
{
    setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    char path[ORX_OSAPI_FILE_PATH_MAX];
    ASSERT_EQ(ORXOsapiFile_createPrivateDirectory(path, sizeof(path), "orx_test"), 1);
    EXPECT_EQ(fs::path(path).parent_path(), root_);
    // rfind with start position 0 can match only at the beginning, so this checks for a prefix.
    EXPECT_EQ(fs::path(path).filename().string().rfind("orx_test_", 0), 0u);
    EXPECT_EQ(modeOf(path), 0700u);
    EXPECT_EQ(ORXOsapiFile_isPrivateDirectory(path), 1);
    /* A runtime folder open to others is passed over. */
    chmod(root_.c_str(), 0755);
    char other[ORX_OSAPI_FILE_PATH_MAX];
    ASSERT_EQ(ORXOsapiFile_createPrivateDirectory(other, sizeof(other), "orx_test"), 1);
    EXPECT_NE(fs::path(other).parent_path(), root_);
    EXPECT_EQ(modeOf(other), 0700u);
    // This folder lies outside root_, where the clean-up in TearDown does not reach it.
    fs::remove(other);
    // The name prefix must not contain a slash.
    EXPECT_EQ(ORXOsapiFile_createPrivateDirectory(other, sizeof(other), "a/b"), 0);
}

TEST_F(PrivateFilesTest, SubfolderAcceptsOnlyOwnPrivateFolders)
{
    const std::string folder = root_ + "/sub";
    EXPECT_EQ(ORXOsapiFile_createPrivateSubdirectory(folder.c_str()), 1);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(ORXOsapiFile_createPrivateSubdirectory(folder.c_str()), 1) << "existing and ours";
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(ORXOsapiFile_createPrivateSubdirectory(folder.c_str()), 0) << "open to others";
    const std::string link = root_ + "/link";
    fs::create_directory_symlink(folder, link);
    // The folder is made private again first, so only the link itself can be the reason for the
    // refusals below.
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(ORXOsapiFile_createPrivateSubdirectory(link.c_str()), 0) << "a link is not a folder";
    EXPECT_EQ(ORXOsapiFile_isPrivateDirectory(link.c_str()), 0);
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // next call.
    std::ofstream(root_ + "/file") << "x";
    EXPECT_EQ(ORXOsapiFile_createPrivateSubdirectory((root_ + "/file").c_str()), 0);
}

TEST_F(PrivateFilesTest, NewFileNeverReplacesOrFollows)
{
    const std::string path = root_ + "/new.ini";
    // Starting at -1 proves that the call sets the step on success too.
    int32_t step = -1;
    ASSERT_EQ(ORXOsapiFile_writeNewFile(path.c_str(), "abc\n", 4, &step), 1);
    EXPECT_EQ(step, ORX_OSAPI_FILE_WRITE_STEP_NONE);
    EXPECT_EQ(modeOf(path), 0600u);
    // The file already exists, so the write fails at the open step and the old content must
    // survive.
    EXPECT_EQ(ORXOsapiFile_writeNewFile(path.c_str(), "x", 1, &step), 0);
    EXPECT_EQ(step, ORX_OSAPI_FILE_WRITE_STEP_OPEN);
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "abc\n");
    const std::string target = root_ + "/target";
    const std::string link = root_ + "/dangling";
    // The target does not exist, so an open that followed the link would create it.
    fs::create_symlink(target, link);
    EXPECT_EQ(ORXOsapiFile_writeNewFile(link.c_str(), "x", 1, &step), 0);
    EXPECT_FALSE(fs::exists(target)) << "never created through a link";
}

TEST_F(PrivateFilesTest, TrustedLibraryPaths)
{
    // A path that does not exist is refused, so this check needs the library installed at this
    // place on the test machine.
    EXPECT_EQ(ORXOsapiLibrary_isTrustedPath("/usr/lib/x86_64-linux-gnu/libodbc.so.2"), 1);
    EXPECT_EQ(ORXOsapiLibrary_isTrustedPath("libodbc.so.2"), 0) << "not absolute";
    EXPECT_EQ(ORXOsapiLibrary_isTrustedPath("/nonexistent/libx.so"), 0);
    EXPECT_EQ(ORXOsapiLibrary_isTrustedPath("/usr/lib"), 0) << "not a file";
    const std::string library = root_ + "/libx.so";
    std::ofstream(library) << "x";
    // The mode is set explicitly because that of a newly created file depends on the umask.
    chmod(library.c_str(), 0644);
    EXPECT_EQ(ORXOsapiLibrary_isTrustedPath(library.c_str()), 1) << "a private folder under /tmp";
    chmod(library.c_str(), 0666);
    EXPECT_EQ(ORXOsapiLibrary_isTrustedPath(library.c_str()), 0) << "file writable by others";
    // The file gets its good mode back, so the next refusal can come only from the folder.
    chmod(library.c_str(), 0644);
    chmod(root_.c_str(), 0777);
    EXPECT_EQ(ORXOsapiLibrary_isTrustedPath(library.c_str()), 0) << "folder writable by others";
    // In a sticky folder others may add files but cannot rename or delete those they do not own,
    // so the library cannot be swapped.
    chmod(root_.c_str(), 01777);
    EXPECT_EQ(ORXOsapiLibrary_isTrustedPath(library.c_str()), 1) << "sticky, like /tmp";
    chmod(root_.c_str(), 0700);
}

} // namespace
