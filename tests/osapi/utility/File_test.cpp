/* Files and directories, judged against the file system itself. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/LogFixture.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/File.h"
#include "osapi/utility/Time.h"

namespace {

using logtest::captured;

// Gives each test a fresh directory of its own. Input files are made with plain stdio and mkdir
// rather than with the functions under test, so that a fault in one of those cannot hide in the
// setup.
class FileTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the directory exists and torn down after it is gone,
        // so it surrounds everything the test does on disk.
        LogFixture::SetUp();
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/zeph_file_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // The result is not checked here. A test that builds a tree the removal refuses must
        // therefore bring it back to a removable shape itself, as RemovalFailuresNameTheEntry
        // does.
        ORXOsapiFile_removeFileOrDirectory(dir_.c_str());
        LogFixture::TearDown();
    }
    std::string path(const char *name) const { return dir_ + "/" + name; }
    // Replaces a file that already exists, which EqualsTable relies on when it reuses two names
    // for all its cases. A failed ASSERT here leaves only this helper; the calling test goes on.
    void write(const char *name, const std::string &content) const
    {
        FILE *f = fopen(path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }
    std::string dir_;
};

TEST_F(FileTest, ExistenceAndDirectoryExistence)
{
    write("plain", "x");
    EXPECT_EQ(ORXOsapiFile_exists(path("plain").c_str()), 1);
    EXPECT_EQ(ORXOsapiFile_directoryExists(path("plain").c_str()), 1);
    EXPECT_EQ(ORXOsapiFile_exists(path("missing").c_str()), 0);
    EXPECT_EQ(ORXOsapiFile_directoryExists(dir_.c_str()), 1);
}

TEST_F(FileTest, EqualsIgnoresCarriageReturns)
{
    write("lf", "one\ntwo\n");
    write("crlf", "one\r\ntwo\r\n");
    // Same two lines plus an empty third one: dropping carriage returns must not turn into
    // ignoring line ends.
    write("extra", "one\ntwo\n\n");
    write("empty1", "");
    write("empty2", "");
    EXPECT_EQ(ORXOsapiFile_equals(path("lf").c_str(), path("crlf").c_str()), 1);
    EXPECT_EQ(ORXOsapiFile_equals(path("lf").c_str(), path("extra").c_str()), 0);
    EXPECT_EQ(ORXOsapiFile_equals(path("empty1").c_str(), path("empty2").c_str()), 1);
    // A file that cannot be opened makes the pair unequal.
    EXPECT_EQ(ORXOsapiFile_equals(path("lf").c_str(), path("missing").c_str()), 0);
}

TEST_F(FileTest, CopyAndFailedDestination)
{
    std::string content(100000, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
        // 7 is odd, so the low byte runs through all 256 values before it repeats. The data thus
        // holds NUL, CR and LF, and a copy that treated it as text would show.
        content[i] = (char)(i * 7);
    }
    write("src", content);
    EXPECT_EQ(ORXOsapiFile_copy(path("dst").c_str(), path("src").c_str()), 1);
    // The content has NUL bytes in it, so its length can come only from this output and not from
    // strlen.
    size_t size = 0;
    char *copy = ORXOsapiFile_readBinaryFile(path("dst").c_str(), &size);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(size, content.size());
    EXPECT_EQ(memcmp(copy, content.data(), size), 0);
    // Buffers returned by the read functions belong to the caller and go back to the Heap module:
    // freeArray for binary data, freeString for text.
    ORXOsapiHeap_freeArray(copy);

    /* A destination that cannot be opened fails the copy. */
    captured().clear();
    // The parent directories do not exist, and the copy is not expected to create them.
    EXPECT_EQ(ORXOsapiFile_copy(path("no/such/dir").c_str(), path("src").c_str()), 0);
    ASSERT_FALSE(captured().empty());
    EXPECT_NE(captured()[0].line.find("no/such/dir"), std::string::npos);
    EXPECT_EQ(ORXOsapiFile_copy(path("dst2").c_str(), path("missing").c_str()), 0);
    // A missing source must be noticed before the destination is created, or an empty file would
    // be left behind.
    EXPECT_EQ(ORXOsapiFile_exists(path("dst2").c_str()), 0);
}

TEST_F(FileTest, GetlineSkipsCarriageReturns)
{
    write("lines", "a\r\nb");
    FILE *f = fopen(path("lines").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[16];
    ASSERT_NE(ORXOsapiFile_getline(buffer, sizeof(buffer), f), nullptr);
    // The newline stays in the buffer, as with fgets; just the carriage return is dropped.
    EXPECT_STREQ(buffer, "a\n");
    ASSERT_NE(ORXOsapiFile_getline(buffer, sizeof(buffer), f), nullptr);
    // The last line has no newline and is still returned, without one being added. The end of the
    // file shows at the next call, as nullptr.
    EXPECT_STREQ(buffer, "b");
    EXPECT_EQ(ORXOsapiFile_getline(buffer, sizeof(buffer), f), nullptr);
    fclose(f);
}

TEST_F(FileTest, SearchAndCountRewind)
{
    write("text", "abab\nab");
    FILE *f = fopen(path("text").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Two matches in "abab" and one after the newline.
    EXPECT_EQ(ORXOsapiFile_countStringOccurrences(f, "ab"), 3);
    EXPECT_EQ(ftell(f), 0);
    // Works without an fseek because the count before it rewound the stream. The pattern spans a
    // line end: 'b' at offset 3, newline at offset 4.
    EXPECT_EQ(ORXOsapiFile_searchString(f, "b\n"), 1);
    EXPECT_EQ(ftell(f), 0);
    EXPECT_EQ(ORXOsapiFile_searchString(f, "zz"), 0);
    fclose(f);
    write("aaa", "aaa");
    f = fopen(path("aaa").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Matches do not overlap. After the one at offset 0 a single 'a' is left, so the count is 1
    // and not 2.
    EXPECT_EQ(ORXOsapiFile_countStringOccurrences(f, "aa"), 1);
    fclose(f);
}

TEST_F(FileTest, ReadAndWholeFileEdges)
{
    write("empty", "");
    // Starts at 99 so that the 0 checked below must have been written by the call.
    size_t size = 99;
    captured().clear();
    // An empty file yields no buffer, size 0 and no log line: it is not reported as an error.
    EXPECT_EQ(ORXOsapiFile_readBinaryFile(path("empty").c_str(), &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(captured().empty());
    // The text form differs from the binary one: an empty file gives an empty string that has to
    // be freed, and nullptr is left for a file that cannot be read.
    char *text = ORXOsapiFile_readFile(path("empty").c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    ORXOsapiHeap_freeString(text);

    // Null content is accepted and creates a file of length 0, which stat confirms.
    EXPECT_EQ(ORXOsapiFile_writeFile(path("null").c_str(), nullptr), 1);
    struct stat st;
    ASSERT_EQ(stat(path("null").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);

    EXPECT_EQ(ORXOsapiFile_writeFile(path("hello").c_str(), "hello\n"), 1);
    text = ORXOsapiFile_readFile(path("hello").c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "hello\n");
    ORXOsapiHeap_freeString(text);
    EXPECT_EQ(ORXOsapiFile_readFile(path("missing").c_str()), nullptr);
}

TEST_F(FileTest, TimestampsFollowWrites)
{
    write("t", "1");
    struct ORXNtpTime a1, m1, c1, a2, m2, c2;
    ASSERT_EQ(ORXOsapiFile_getTimestamps(path("t").c_str(), &a1, &m1, &c1), 1);
    // A caller that does not want one of the times may pass nullptr for it.
    ASSERT_EQ(ORXOsapiFile_getTimestamps(path("t").c_str(), nullptr, &m2, &c2), 1);
    EXPECT_EQ(m1.sec, m2.sec);
    EXPECT_EQ(m1.frac, m2.frac);
    /* Unix epoch: within a day of now. */
    EXPECT_LT(llabs((long long)(m1.sec - time(nullptr))), 86400);
    // UTIME_OMIT leaves the access time alone. The modification time becomes 1000000000 seconds
    // plus 500000000 nanoseconds, a half second that makes the fraction easy to predict.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 500000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, path("t").c_str(), times, 0), 0);
    ASSERT_EQ(ORXOsapiFile_getTimestamps(path("t").c_str(), &a2, &m2, &c2), 1);
    EXPECT_EQ(m2.sec, 1000000000);
    // The fraction counts units of 1/2^32 second, so half a second is 4294967296 / 2 = 2147483648.
    // The tolerance of 5000 units is a little over one microsecond and leaves room for rounding in
    // the conversion.
    EXPECT_NEAR((double)m2.frac, 2147483648.0, 5000.0);
    EXPECT_EQ(ORXOsapiFile_getTimestamps(path("missing").c_str(), &a2, &m2, &c2), 0);
}

TEST_F(FileTest, DirectoriesCreateFindAndRemove)
{
    const std::string deep = path("a/b/c");
    EXPECT_EQ(ORXOsapiFile_createDirectory(deep.c_str(), 1), 1);
    // Repeating the call on a tree that is already there succeeds as well.
    EXPECT_EQ(ORXOsapiFile_createDirectory(deep.c_str(), 1), 1);
    struct stat st;
    ASSERT_EQ(stat(deep.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(mkdir(path("a/d").c_str(), 0700), 0);
    write("a/file", "x");

    char name[64];
    // A value no count can have, so a count that was never stored is noticed.
    int32_t count = -1;
    EXPECT_EQ(ORXOsapiFile_findSingleSubdirectory(name, sizeof(name), &count, path("a").c_str()), 1);
    // "b" and "d" count; the plain file beside them does not.
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(name, "b"); /* the smallest name, whatever order readdir gives */

    EXPECT_EQ(ORXOsapiFile_removeFileOrDirectory(path("a/file").c_str()), 1);
    EXPECT_EQ(ORXOsapiFile_exists(path("a/file").c_str()), 0);
    // Removing something that does not exist counts as success, since the wanted state is already
    // reached.
    EXPECT_EQ(ORXOsapiFile_removeFileOrDirectory(path("missing").c_str()), 1);
}

TEST_F(FileTest, FindSingleSubdirectoryCountsOnlyDirectoriesAndCutsTheName)
{
    ASSERT_EQ(mkdir(path("top").c_str(), 0700), 0);
    char name[64];
    int32_t count = -1;
    // No subdirectory at all is still a success, reported as count 0 and an empty name.
    ASSERT_EQ(ORXOsapiFile_findSingleSubdirectory(name, sizeof(name), &count, path("top").c_str()), 1);
    EXPECT_EQ(count, 0);
    EXPECT_STREQ(name, "");

    for (const char *sub : {"top/zeta", "top/alpha_long_name", "top/mid"}) {
        ASSERT_EQ(mkdir(path(sub).c_str(), 0700), 0);
    }
    // This file and the link below sort before every real directory. If either were counted, both
    // the count and the name would change, even though the link points to a directory.
    write("top/aaa_file", "not a directory");
    ASSERT_EQ(symlink(path("top/mid").c_str(), path("top/aaa_link").c_str()), 0);
    ASSERT_EQ(ORXOsapiFile_findSingleSubdirectory(name, sizeof(name), &count, path("top").c_str()), 1);
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(name, "alpha_long_name");

    /* Too small a buffer: the name is cut, the count is not reported, 0. */
    char small[6];
    // Reset because the earlier calls stored a count; -1 must survive the failing call.
    count = -1;
    EXPECT_EQ(ORXOsapiFile_findSingleSubdirectory(small, sizeof(small), &count, path("top").c_str()), 0);
    // Six bytes hold five characters and the terminator.
    EXPECT_STREQ(small, "alpha");
    EXPECT_EQ(count, -1);
    EXPECT_EQ(ORXOsapiFile_findSingleSubdirectory(name, sizeof(name), &count, path("missing").c_str()), 0);
}

// Contents are std::string and not char pointers, so that a case can carry a NUL byte in the
// middle.
struct EqualsCase {
    std::string first;
    std::string second;
    int32_t equal;
};

TEST_F(FileTest, EqualsTable)
{
    // Puts the first difference at offset 5000, so a comparison that looked no further than a
    // shorter buffer would wrongly report equal files.
    const std::string longLine(5000, 'x');
    const EqualsCase cases[] = {
        {"", "", 1},
        {"a\r\nb", "a\nb", 1},
        {"a\r\r\n", "a\n", 1},
        {"a", "a\n", 0},
        {"a\n", "a\n\n", 0},
        {"a\nb\n", "a\nc\n", 0},
        {longLine, longLine, 1},
        {longLine + "y", longLine + "z", 0},
        {longLine, longLine + "\n", 0},
        /* A NUL inside a line is content like any other byte. */
        {std::string("a\0b", 3), std::string("a\0c", 3), 0},
    };
    for (const auto &c : cases) {
        // Prints just the first eight characters of each side, escaped, so that a failure on the
        // long lines stays readable.
        SCOPED_TRACE(testing::PrintToString(c.first.substr(0, 8)) + " vs " +
                     testing::PrintToString(c.second.substr(0, 8)));
        write("eq1", c.first);
        write("eq2", c.second);
        EXPECT_EQ(ORXOsapiFile_equals(path("eq1").c_str(), path("eq2").c_str()), c.equal);
        // The same pair the other way round: the answer may not depend on which file ends first.
        EXPECT_EQ(ORXOsapiFile_equals(path("eq2").c_str(), path("eq1").c_str()), c.equal);
    }
}

/* Search from the middle of a stream, an empty pattern and a pattern that
 * ends in a newline: every call leaves the stream at its start. */
TEST_F(FileTest, SearchStartsWhereTheStreamIsAndAlwaysRewinds)
{
    write("s", "ab\r\nxx ab\nab");
    FILE *f = fopen(path("s").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Offset 3 is the first newline, so the "ab" at offset 0 is out of reach and those at 7 and 10
    // remain.
    ASSERT_EQ(fseek(f, 3, SEEK_SET), 0);
    EXPECT_EQ(ORXOsapiFile_countStringOccurrences(f, "ab"), 2);
    EXPECT_EQ(ftell(f), 0);
    // Counted from the start again: "ab\r\n" at 0 and "ab\n" at 7 match, while the last "ab" has
    // no newline after it.
    EXPECT_EQ(ORXOsapiFile_countStringOccurrences(f, "ab\n"), 2); /* the CR is skipped */
    EXPECT_EQ(ftell(f), 0);
    // Moves away from the start so that position 0 afterwards proves a rewind, even though an
    // empty pattern finds nothing.
    ASSERT_EQ(fseek(f, 5, SEEK_SET), 0);
    EXPECT_EQ(ORXOsapiFile_countStringOccurrences(f, ""), 0);
    EXPECT_EQ(ftell(f), 0);
    ASSERT_EQ(fseek(f, 5, SEEK_SET), 0);
    EXPECT_EQ(ORXOsapiFile_searchString(f, ""), 0);
    EXPECT_EQ(ftell(f), 0);
    fclose(f);
}

/* Writes and copies are checked to the end: a device that refuses the data
 * (it shows only when the buffered stream is flushed) fails the call. */
TEST_F(FileTest, WritesAndCopiesToAFullDeviceFail)
{
    // A Linux device on which each write fails as if the disk were full. Systems without it skip
    // the test.
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    write("src", "some bytes");
    captured().clear();
    EXPECT_EQ(ORXOsapiFile_writeBinaryFile("/dev/full", "abc", 3), 0);
    EXPECT_EQ(ORXOsapiFile_writeFile("/dev/full", "abc"), 0);
    EXPECT_EQ(ORXOsapiFile_copy("/dev/full", path("src").c_str()), 0);
    // Looks through all lines, as neither their number nor their order matters here.
    bool reported = false;
    for (const auto &c : captured()) {
        reported = reported || c.line.find("/dev/full") != std::string::npos;
    }
    EXPECT_TRUE(reported);

    /* An open that fails names the writer in the report. */
    captured().clear();
    EXPECT_EQ(ORXOsapiFile_writeFile(path("no/such/file").c_str(), "x"), 0);
    ASSERT_FALSE(captured().empty());
    EXPECT_NE(captured()[0].line.find("in ORXOsapiFile_writeFileI"), std::string::npos) << captured()[0].line;
}

TEST_F(FileTest, RecursiveCreationStopsAtAFileAndRefusesLongPaths)
{
    write("plain", "x");
    captured().clear();
    EXPECT_EQ(ORXOsapiFile_createDirectory(path("plain/sub/deeper").c_str(), 1), 0);
    bool named = false;
    for (const auto &c : captured()) {
        // The report must name the level at which creation stopped, "plain/sub", and not the whole
        // path that was asked for.
        named = named || c.line.find("Directory '" + path("plain/sub") + "'") != std::string::npos;
    }
    EXPECT_TRUE(named);
    EXPECT_EQ(ORXOsapiFile_createDirectory(path("plain/sub").c_str(), 0), 0);

    // One character longer than the limit itself, counting the leading slash.
    const std::string tooLong = "/" + std::string(ORX_OSAPI_FILE_PATH_MAX, 'd');
    captured().clear();
    EXPECT_EQ(ORXOsapiFile_createDirectory(tooLong.c_str(), 1), 0);
    ASSERT_FALSE(captured().empty());
    EXPECT_NE(captured()[0].line.find("path"), std::string::npos);
    /* An existing directory is fine for the plain form too. */
    EXPECT_EQ(ORXOsapiFile_createDirectory(dir_.c_str(), 0), 1);
}

/* Removal failures name what failed; nothing above the failure is removed. */
TEST_F(FileTest, RemovalFailuresNameTheEntry)
{
    /* At the root: a path through a plain file cannot name anything. */
    write("plain", "x");
    captured().clear();
    // Unlike a name that is merely missing, which counts as removed, this fails: "plain" is no
    // directory, so the path cannot be resolved.
    EXPECT_EQ(ORXOsapiFile_removeFileOrDirectory(path("plain/x").c_str()), 0);
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_NE(captured()[0].line.find("File: " + path("plain/x")), std::string::npos) << captured()[0].line;

    /* Inside: a tree deeper than the walk goes is refused at that level. */
    int fd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(mkdirat(fd, "deep", 0700), 0);
    int level = openat(fd, "deep", O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(level, 0);
    // Makes the chain deep/d0/.../d259 relative to an open descriptor, so no long path is needed.
    // Each parent is closed once its child is open, which keeps the number of open descriptors
    // small.
    for (int i = 0; i < 260; ++i) {
        const std::string name = "d" + std::to_string(i);
        ASSERT_EQ(mkdirat(level, name.c_str(), 0700), 0);
        const int next = openat(level, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(level);
        ASSERT_GE(next, 0);
        level = next;
    }
    close(level);
    write("deep/keep", "x");
    captured().clear();
    EXPECT_EQ(ORXOsapiFile_removeFileOrDirectory(path("deep").c_str()), 0);
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_NE(captured()[0].line.find("first file in d256, with error code: " + std::to_string(ELOOP)),
              std::string::npos)
        << captured()[0].line;
    // The refused level sits at the bottom of the chain, so its ancestors, d0 among them, must
    // still be there.
    EXPECT_EQ(access(path("deep/d0").c_str(), F_OK), 0);

    /* Shorten the chain so that the fixture can clean up. */
    std::string middle = path("deep");
    // Builds deep/d0/.../d200. Renaming that directory to "rest" takes d201 to d259 along and
    // leaves d0 to d199 under "deep", so each half is shallow enough to be removed.
    for (int i = 0; i <= 200; ++i) {
        middle += "/d" + std::to_string(i);
    }
    ASSERT_EQ(rename(middle.c_str(), path("rest").c_str()), 0);
    EXPECT_EQ(ORXOsapiFile_removeFileOrDirectory(path("deep").c_str()), 1);
    EXPECT_EQ(ORXOsapiFile_removeFileOrDirectory(path("rest").c_str()), 1);
}

/* A link inside a tree being removed is removed as a link: what it points
 * to survives. */
TEST_F(FileTest, RemovalNeverFollowsSymbolicLinks)
{
    ASSERT_EQ(mkdir(path("outside").c_str(), 0700), 0);
    write("outside/keep", "precious");
    ASSERT_EQ(ORXOsapiFile_createDirectory(path("tree/sub").c_str(), 1), 1);
    write("tree/sub/f", "x");
    // One link to a directory and one to a file: the walk must neither descend through the first
    // nor delete the target of the second.
    ASSERT_EQ(symlink(path("outside").c_str(), path("tree/sub/link").c_str()), 0);
    ASSERT_EQ(symlink(path("outside/keep").c_str(), path("tree/filelink").c_str()), 0);
    EXPECT_EQ(ORXOsapiFile_removeFileOrDirectory(path("tree").c_str()), 1);
    EXPECT_EQ(access(path("tree").c_str(), F_OK), -1);
    EXPECT_EQ(access(path("outside/keep").c_str(), F_OK), 0);

    /* A link given as the root is removed itself. */
    ASSERT_EQ(symlink(path("outside").c_str(), path("rootlink").c_str()), 0);
    EXPECT_EQ(ORXOsapiFile_removeFileOrDirectory(path("rootlink").c_str()), 1);
    EXPECT_EQ(access(path("outside/keep").c_str(), F_OK), 0);
}

TEST_F(FileTest, TemporaryDirectoryIsFreshAndPrivate)
{
    const char *saved = getenv("TMPDIR");
    // Copied, because the storage getenv points to may change with the setenv below. The pointer
    // itself is kept only to tell an unset variable from an empty one.
    std::string savedValue = saved != nullptr ? saved : "";
    setenv("TMPDIR", dir_.c_str(), 1);
    char first[512];
    char second[512];
    // EXPECT and not ASSERT, so that a failure does not leave the test before TMPDIR is restored.
    EXPECT_EQ(ORXOsapiFile_createOrGetTempDirectory(first, sizeof(first), "P", "S", 1, 1), 1);
    EXPECT_EQ(ORXOsapiFile_createOrGetTempDirectory(second, sizeof(second), "P", "S", 1, 1), 1);
    if (saved != nullptr) {
        setenv("TMPDIR", savedValue.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    const std::string expectedStart = dir_ + "/P_" + std::to_string(getpid()) + "_S_";
    // rfind with position 0 can match just at the start, so this is a prefix test. What follows
    // the prefix is left open, as it differs between calls.
    EXPECT_EQ(std::string(first).rfind(expectedStart, 0), 0u) << first;
    EXPECT_STRNE(first, second);
    struct stat st;
    // lstat does not follow links, so a symbolic link to a directory would not pass for one.
    ASSERT_EQ(lstat(first, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask also takes in the setuid, setgid and sticky bits: the mode must be exactly 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());

    /* Without the create flag the name is only composed: the process id
     * form, nothing made on disk. */
    setenv("TMPDIR", dir_.c_str(), 1);
    char named[512];
    EXPECT_EQ(ORXOsapiFile_createOrGetTempDirectory(named, sizeof(named), "Q", nullptr, 1, 0), 1);
    EXPECT_EQ(ORXOsapiFile_createOrGetTempDirectory(second, sizeof(second), "Q", nullptr, 1, 0), 1);
    if (saved != nullptr) {
        setenv("TMPDIR", savedValue.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    // With a null second part the name ends after the process id, and it gets no unique suffix, so
    // both calls agree.
    EXPECT_EQ(std::string(named), dir_ + "/Q_" + std::to_string(getpid()));
    EXPECT_STREQ(named, second);
    EXPECT_NE(access(named, F_OK), 0);

    char small[8];
    // A buffer that is too small fails the call instead of giving back a shortened path.
    EXPECT_EQ(ORXOsapiFile_createOrGetTempDirectory(small, sizeof(small), "P", nullptr, 0, 1), 0);
    // A prefix with a path separator is refused, since it could lead out of the temporary
    // directory.
    EXPECT_EQ(ORXOsapiFile_createOrGetTempDirectory(first, sizeof(first), "../x", nullptr, 0, 1), 0);
}

} // namespace
