/* Environment variables, settings read from files, paths and the process's
 * identity. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/LogFixture.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Environment.h"
#include "osapi/utility/File.h"

namespace {

using logtest::captured;

// Each test gets its own scratch directory under /tmp and a log capture, so a library call can be
// judged by its return value, its output buffer and the lines it leaves in captured(). Tests put a
// settings file in place with write(), make the call, then search the log with anyLineContains()
// or walk captured() to check levels. ZEPH_TEST_VAR belongs to the whole process, so TearDown
// removes it even when a test stops early.
class EnvTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so its state encloses the life of
        // the scratch directory.
        LogFixture::SetUp();
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zeph_env_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        ORXOsapiUtility_deleteDirectory(dir_.c_str());
        unsetenv("ZEPH_TEST_VAR");
        LogFixture::TearDown();
    }
    // Returns the full path. Binary mode and an explicit size put the bytes on disk exactly as
    // given, and writing to a name already used replaces the old content.
    std::string write(const char *name, const std::string &content) const
    {
        const std::string p = dir_ + "/" + name;
        FILE *f = fopen(p.c_str(), "wb");
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
        return p;
    }
    // Searches everything captured since the last clear(). Tests clear just before the call they
    // examine, or an earlier line could satisfy the search.
    bool anyLineContains(const std::string &text) const
    {
        for (const auto &c : captured()) {
            if (c.line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::string dir_;
};

TEST_F(EnvTest, GetSetUnset)
{
    ORXOsapiLog_g_instrumentationMask = 0xFF;
    captured().clear();
    EXPECT_EQ(ORXOsapi_envVarGet("ZEPH_TEST_VAR"), nullptr);
    // An empty capture passes this loop: it limits the level of a line but does not demand one.
    for (const auto &c : captured()) {
        EXPECT_EQ(c.levelIndex, 3u) << c.line; /* local level only */
    }
    {
        /* The assignment is copied: the caller's buffer may go away. */
        char assignment[64];
        strcpy(assignment, "ZEPH_TEST_VAR=secret value");
        EXPECT_EQ(ORXOsapi_envVarSet(assignment), 1);
        memset(assignment, 'x', sizeof(assignment) - 1);
    }
    char *value = ORXOsapi_envVarGet("ZEPH_TEST_VAR");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "secret value");
    // The caller owns the returned string and gives it back through the library's own heap call.
    ORXOsapiHeap_freeString(value);

    // Nothing after the '=' removes the variable instead of storing an empty string, hence the
    // null from getenv.
    EXPECT_EQ(ORXOsapi_envVarSet("ZEPH_TEST_VAR="), 1);
    EXPECT_EQ(getenv("ZEPH_TEST_VAR"), nullptr);
    EXPECT_EQ(ORXOsapi_envVarSet("no equals sign"), 0);
    EXPECT_EQ(ORXOsapi_envVarSet(nullptr), 0);

    setenv("ZEPH_TEST_VAR", "1", 1);
    EXPECT_EQ(ORXOsapi_envVarUnset("ZEPH_TEST_VAR"), 1);
    EXPECT_EQ(getenv("ZEPH_TEST_VAR"), nullptr);
    // Unsetting a variable that is already gone still succeeds; only a malformed name gives 0.
    EXPECT_EQ(ORXOsapi_envVarUnset("ZEPH_TEST_VAR"), 1);
    EXPECT_EQ(ORXOsapi_envVarUnset("A=B"), 0);
    // The log has not been cleared since the start of the test, so this covers the set, get and
    // unset calls together: the value must not reach any line.
    EXPECT_FALSE(anyLineContains("secret"));
}

TEST_F(EnvTest, FileFirstWithSeparatorsAndComments)
{
    // Leading blanks vanish, the run between a and b becomes one comma, the comment goes with its
    // own commas up to the newline, and " ,, " again counts as a single separator. Trailing blanks
    // leave nothing behind, which gives "a,b,c,d".
    const std::string file = write("settings", "  a   b\n# comment a,b,c\n\tc ,, d  \n#tail");
    // The variable is set too, so the result shows that a readable file wins over it.
    setenv("ZEPH_TEST_VAR", "from variable", 1);
    char buffer[64];
    ASSERT_EQ(ORXOsapi_envVarOrFileGet(buffer, sizeof(buffer), "ZEPH_TEST_VAR", file.c_str(), ',', '#'), buffer);
    EXPECT_STREQ(buffer, "a,b,c,d");

    const std::string two = write("two", "a b\n#x\n");
    ASSERT_NE(ORXOsapi_envVarOrFileGet(buffer, sizeof(buffer), nullptr, two.c_str(), ',', '#'), nullptr);
    EXPECT_STREQ(buffer, "a,b");

    // An empty file is a valid setting: the call returns the buffer holding an empty string, not
    // null.
    const std::string empty = write("empty", "");
    ASSERT_NE(ORXOsapi_envVarOrFileGet(buffer, sizeof(buffer), nullptr, empty.c_str(), ',', '#'), nullptr);
    EXPECT_STREQ(buffer, "");

    /* Too long: what fits is kept and a warning says so. */
    const std::string longFile = write("long", "abcdefghij");
    // Five bytes hold four characters and the terminator, so "abcdefghij" is cut to "abcd" and the
    // call still succeeds.
    char small[5];
    ORXOsapiLog_g_instrumentationMask = 0xFF;
    captured().clear();
    ASSERT_NE(ORXOsapi_envVarOrFileGet(small, sizeof(small), nullptr, longFile.c_str(), ',', '#'), nullptr);
    EXPECT_STREQ(small, "abcd");
    EXPECT_TRUE(anyLineContains("longer than"));
}

TEST_F(EnvTest, VariableWhenFileMissingAndParameterErrors)
{
    setenv("ZEPH_TEST_VAR", "  x  y  ", 1);
    char buffer[64];
    const std::string missing = dir_ + "/missing";
    ASSERT_NE(ORXOsapi_envVarOrFileGet(buffer, sizeof(buffer), "ZEPH_TEST_VAR", missing.c_str(), ',', '#'), nullptr);
    EXPECT_STREQ(buffer, "  x  y  "); /* a variable is copied as it is */
    char small[4];
    // A null file name leads straight to the variable, and a value that is too long is cut here as
    // well: four bytes keep two blanks, the x and the terminator.
    EXPECT_EQ(ORXOsapi_envVarOrFileGet(small, sizeof(small), "ZEPH_TEST_VAR", nullptr, ',', '#'), small);
    EXPECT_STREQ(small, "  x");

    static char big[5000];
    captured().clear();
    // The size is checked against its upper limit even though the array really is that large and
    // the variable is set.
    EXPECT_EQ(ORXOsapi_envVarOrFileGet(big, sizeof(big), "ZEPH_TEST_VAR", nullptr, ',', '#'), nullptr);
    EXPECT_TRUE(anyLineContains("bufferSize must be between 1 and 4096, got 5000"));
    // With neither a variable nor a file named there is no source to read, so the result is null.
    EXPECT_EQ(ORXOsapi_envVarOrFileGet(buffer, sizeof(buffer), nullptr, nullptr, ',', '#'), nullptr);
    EXPECT_EQ(ORXOsapi_envVarOrFileGet(nullptr, 10, "ZEPH_TEST_VAR", nullptr, ',', '#'), nullptr);
    unsetenv("ZEPH_TEST_VAR");
    EXPECT_EQ(ORXOsapi_envVarOrFileGet(buffer, sizeof(buffer), "ZEPH_TEST_VAR", missing.c_str(), ',', '#'), nullptr);
}

/* The unset form's own checks: '=' in the name, and a name of 511
 * characters or more. */
TEST_F(EnvTest, UnsetRefusesMalformedAndOverlongNames)
{
    captured().clear();
    EXPECT_EQ(ORXOsapi_envVarUnset("A=B"), 0);
    EXPECT_TRUE(anyLineContains("Expected environment variable with format: \"VAR_NAME\", but "
                                "got \"A=B\" instead."));
    EXPECT_EQ(ORXOsapi_envVarUnset(nullptr), 0);
    EXPECT_TRUE(anyLineContains("varName cannot be NULL"));

    // 510 characters is the longest name accepted; the 511-character name below sits just past the
    // edge.
    const std::string longest(510, 'Z');
    setenv(longest.c_str(), "1", 1);
    EXPECT_EQ(ORXOsapi_envVarUnset(longest.c_str()), 1);
    EXPECT_EQ(getenv(longest.c_str()), nullptr);
    const std::string tooLong(511, 'Z');
    setenv(tooLong.c_str(), "1", 1);
    captured().clear();
    EXPECT_EQ(ORXOsapi_envVarUnset(tooLong.c_str()), 0);
    EXPECT_TRUE(anyLineContains("\" too long"));
    // The refusal leaves the environment untouched, so the test has to remove this variable
    // itself.
    EXPECT_NE(getenv(tooLong.c_str()), nullptr);
    unsetenv(tooLong.c_str());
}

// bufferSize counts the terminator: a size of 4 leaves room for three characters, and a size of 1
// for none.
struct FileSettingCase {
    const char *content;
    size_t bufferSize;
    const char *expected;
};

/* Separator ',' and comment '#': the collected text of a file. */
TEST_F(EnvTest, FileSettingTable)
{
    const FileSettingCase cases[] = {
        {"a b\n#comment\n", 64, "a,b"},
        {"\n\t  a \t\r\n b  \n", 64, "a,b"},
        {"a,,, ,b,", 64, "a,b"},
        {"a#x y z\nb", 64, "a,b"},
        {"#only a comment", 64, ""},
        {"a#comment at the end", 64, "a"},
        {"   ", 64, ""},
        /* A separator that does not fit is dropped, an ordinary byte stops
         * the reading; what was collected is kept. */
        {"ab cd", 4, "ab"},
        {"abc d", 4, "abc"},
        {"x", 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.content));
        const std::string file = write("setting", c.content);
        // The buffer has exactly the size of the row and is filled with '?', so the terminator
        // must come from the call and not from zeroed memory.
        std::vector<char> buffer(c.bufferSize, '?');
        ASSERT_EQ(ORXOsapi_envVarOrFileGet(buffer.data(), buffer.size(), nullptr, file.c_str(), ',', '#'),
                  buffer.data());
        EXPECT_STREQ(buffer.data(), c.expected);
    }
}

/* The log lines of the file path: "using file" at local level, the cut at
 * warning level, and a file that cannot be read gives null (the variable is
 * not consulted then). */
TEST_F(EnvTest, FileSettingMessagesAndReadFailure)
{
    ORXOsapiLog_g_instrumentationMask = 0xFF;
    const std::string file = write("setting", "abcdef");
    // Six characters meet room for three, so the cut and its warning must occur.
    char buffer[4];
    captured().clear();
    ASSERT_NE(ORXOsapi_envVarOrFileGet(buffer, sizeof(buffer), nullptr, file.c_str(), ',', '#'), nullptr);
    // The level checks in the loop run only for matching lines; these flags make sure that each
    // message appeared at all.
    bool usingFile = false;
    bool tooLong = false;
    for (const auto &c : captured()) {
        if (c.line.find("using file " + file) != std::string::npos) {
            usingFile = true;
            EXPECT_EQ(c.levelIndex, 3u);
        }
        if (c.line.find("longer than 4096 item characters") != std::string::npos) {
            tooLong = true;
            EXPECT_EQ(c.levelIndex, 2u);
        }
    }
    EXPECT_TRUE(usingFile);
    EXPECT_TRUE(tooLong);

    /* A directory opens but cannot be read. */
    setenv("ZEPH_TEST_VAR", "value", 1);
    captured().clear();
    char out[64];
    EXPECT_EQ(ORXOsapi_envVarOrFileGet(out, sizeof(out), "ZEPH_TEST_VAR", dir_.c_str(), ',', '#'), nullptr);
    EXPECT_TRUE(anyLineContains("error -1 reading file " + dir_));

    /* A missing file falls back to the variable, at local level only. */
    captured().clear();
    ASSERT_NE(ORXOsapi_envVarOrFileGet(out, sizeof(out), "ZEPH_TEST_VAR", (dir_ + "/missing").c_str(), ',', '#'),
              nullptr);
    EXPECT_STREQ(out, "value");
    for (const auto &c : captured()) {
        EXPECT_EQ(c.levelIndex, 3u) << c.line;
    }
    // The full stop directly after the path marks the case where the variable stepped in. When
    // both sources fail, the message goes on to name the variable.
    EXPECT_TRUE(anyLineContains("File " + dir_ + "/missing."));
    unsetenv("ZEPH_TEST_VAR");
    captured().clear();
    EXPECT_EQ(ORXOsapi_envVarOrFileGet(out, sizeof(out), "ZEPH_TEST_VAR", (dir_ + "/missing").c_str(), ',', '#'),
              nullptr);
    EXPECT_TRUE(anyLineContains("File " + dir_ + "/missing and environment variable ZEPH_TEST_VAR."));
}

struct NormalizeCase {
    const char *input;
    const char *expected;
};

TEST_F(EnvTest, NormalizePathTable)
{
    // A ".." removes the name before it, so "a/./b/../c" becomes "a/c". At the root there is
    // nothing to remove and it is dropped, while a relative path must keep it: in "a/../.." the
    // first cancels a and the second stays. Backslashes count as separators. A path that cancels
    // out completely becomes ".", but an empty input stays empty.
    const NormalizeCase cases[] = {
        {"a/./b/../c", "a/c"},
        {"/x//y/", "/x/y"},
        {"../../a", "../../a"},
        {"./a/..", "."},
        {"a/../..", ".."},
        {"/", "/"},
        {"/..", "/"},
        {"/../etc", "/etc"},
        {"/a/../../b", "/b"},
        {"a\\b\\..\\c", "a/c"},
        {"", ""},
        {"./../x", "./../x"},
    };
    for (const auto &c : cases) {
        char out[64];
        ASSERT_EQ(ORXOsapiUtility_normalizePath(out, sizeof(out), c.input), 1) << c.input;
        EXPECT_STREQ(out, c.expected) << c.input;
    }
    std::string many;
    // This builds 128 names in 255 characters, well within the 1024 bytes of out, so the refusal
    // comes from a limit on the path and not from the output size.
    for (int i = 0; i < 127; ++i) {
        many += "a/";
    }
    many += "a";
    char out[1024];
    captured().clear();
    EXPECT_EQ(ORXOsapiUtility_normalizePath(out, sizeof(out), many.c_str()), 0);
    EXPECT_TRUE(anyLineContains("originalPath too long"));
    // "abcd" needs five bytes with its terminator. Unlike a setting, a path that does not fit is
    // refused and not cut.
    char exact[4];
    EXPECT_EQ(ORXOsapiUtility_normalizePath(exact, sizeof(exact), "abcd"), 0);
}

TEST_F(EnvTest, ApplicationDataDirectory)
{
    const char *saved = getenv("ORX_QUORVAN_USER_HOME");
    // The value is copied because later setenv and unsetenv calls may invalidate the pointer from
    // getenv; after that, saved is only compared with null.
    std::string savedValue = saved != nullptr ? saved : "";
    char buffer[512];
    setenv("ORX_QUORVAN_USER_HOME", dir_.c_str(), 1);
    ASSERT_EQ(ORXOsapiUtility_getApplicationDataDirectory(buffer, sizeof(buffer)), 1);
    EXPECT_EQ(std::string(buffer), dir_ + "/Orx");
    setenv("ORX_QUORVAN_USER_HOME", (dir_ + "/missing").c_str(), 1);
    // An override naming a directory that does not exist fails outright; the call does not move on
    // to the next source.
    EXPECT_EQ(ORXOsapiUtility_getApplicationDataDirectory(buffer, sizeof(buffer)), 0);
    unsetenv("ORX_QUORVAN_USER_HOME");
    const char *xdg = getenv("XDG_DATA_HOME");
    std::string xdgValue = xdg != nullptr ? xdg : "";
    // With the override gone, XDG_DATA_HOME decides. Its trailing slash must not be doubled in the
    // result.
    setenv("XDG_DATA_HOME", "/data/home/", 1);
    ASSERT_EQ(ORXOsapiUtility_getApplicationDataDirectory(buffer, sizeof(buffer)), 1);
    EXPECT_STREQ(buffer, "/data/home/Orx");
    unsetenv("XDG_DATA_HOME");
    // With both variables unset, the path falls back to the .local/share folder.
    ASSERT_EQ(ORXOsapiUtility_getApplicationDataDirectory(buffer, sizeof(buffer)), 1);
    EXPECT_NE(std::string(buffer).find(".local/share/Orx"), std::string::npos) << buffer;
    if (xdg != nullptr) {
        setenv("XDG_DATA_HOME", xdgValue.c_str(), 1);
    }
    if (saved != nullptr) {
        setenv("ORX_QUORVAN_USER_HOME", savedValue.c_str(), 1);
    }
}

TEST_F(EnvTest, ProcessIdentity)
{
    char buffer[1024];
    ASSERT_EQ(ORXOsapiUtility_getExecutableName(buffer, sizeof(buffer), 0), 1);
    // The expected name is that of the test binary, so renaming the build target means changing
    // the checks in this test.
    EXPECT_STREQ(buffer, "test_osapi_file");
    ASSERT_EQ(ORXOsapiUtility_getSelfFullpath(buffer, sizeof(buffer)), 1);
    EXPECT_EQ(std::string(buffer).rfind("/test_osapi_file"), strlen(buffer) - strlen("/test_osapi_file"));
    char directory[1024];
    ASSERT_EQ(ORXOsapiUtility_getSelfDirectoryPath(directory, sizeof(directory)), 1);
    // The directory comes back with its trailing slash, so the name can be appended directly to
    // give the full path.
    EXPECT_EQ(std::string(directory) + "test_osapi_file", std::string(buffer));
    ASSERT_EQ(ORXOsapiUtility_getExecutablePath(buffer, sizeof(buffer)), 1);
    EXPECT_STREQ(buffer, directory);
    ASSERT_EQ(ORXOsapiUtility_getUsername(buffer, sizeof(buffer)), 1);
    EXPECT_GT(strlen(buffer), 0u);
    ASSERT_EQ(ORXOsapiUtility_getCmdLine(buffer, sizeof(buffer)), 1);
    EXPECT_NE(std::string(buffer).find("test_osapi_file"), std::string::npos);
    ASSERT_EQ(ORXOsapiUtility_getExecutionTimestamp(buffer, sizeof(buffer)), 1);
    EXPECT_EQ(buffer[strlen(buffer) - 1], 'Z');
    EXPECT_EQ(ORXOsapiUtility_getCreationTimestamp(buffer, 20), 0);
    char cwd[1024];
    EXPECT_EQ(ORXOsapiUtility_getCurrentDirectory(cwd, sizeof(cwd)), cwd);
    const std::string file = write("f", "x");
    ASSERT_EQ(ORXOsapiUtility_getFilePath(buffer, sizeof(buffer), file.c_str()), 1);
    // The returned folder is compared in resolved form, because /tmp may itself be a link.
    // realpath allocates its result when given null, hence the free below.
    char *real = realpath(dir_.c_str(), nullptr);
    EXPECT_EQ(std::string(buffer), std::string(real) + "/");
    free(real);
    EXPECT_EQ(ORXOsapiUtility_getHome(buffer, sizeof(buffer)), 0);
}

TEST_F(EnvTest, ScratchDirectoryIsPrivateAndReused)
{
    char first[256];
    char second[256];
    ASSERT_EQ(ORXOsapiUtility_createTempDirectory(first), 1);
    ASSERT_EQ(ORXOsapiUtility_createTempDirectory(second), 1);
    EXPECT_STREQ(first, second);
    struct stat st;
    // lstat would report a link itself and not its target. The mask 07777 keeps the setuid, setgid
    // and sticky bits, so equality with 0700 rules those out too.
    ASSERT_EQ(lstat(first, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    /* Opened up by someone: no longer trusted, a new one is made. */
    ASSERT_EQ(chmod(first, 0777), 0);
    ASSERT_EQ(ORXOsapiUtility_createTempDirectory(second), 1);
    EXPECT_STRNE(first, second);
    // The rejected directory is left in place when the new one is made, so both have to be deleted
    // here.
    EXPECT_EQ(ORXOsapiUtility_deleteDirectory(first), 1);
    EXPECT_EQ(ORXOsapiUtility_deleteDirectory(second), 1);
    EXPECT_NE(access(second, F_OK), 0);
}

TEST_F(EnvTest, DeleteDirectoryNeedsNoShell)
{
    /* A name that a shell would act upon is only a name here. */
    const std::string odd = dir_ + "/x; touch zeph_pwned_marker";
    ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
    EXPECT_EQ(ORXOsapiUtility_deleteDirectory(odd.c_str()), 1);
    // A shell would have run touch in the working directory, which is why the marker is looked up
    // by its relative name.
    EXPECT_NE(access("zeph_pwned_marker", F_OK), 0);
    EXPECT_NE(access(odd.c_str(), F_OK), 0);
}

} // namespace
