/* The file lock, against a second lock object, a forked process and
 * util-linux flock(1). */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "osapi/concurrency/FileLock.h"
#include "support/OsapiLogFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the file lock against real files, checking both the status codes and the captured log
// lines. Each test gets its own temporary directory, and the lock path inside it stays absent
// until something creates it. Contention is provoked in three ways: by a second lock object on
// another thread, by a forked child calling flock directly, and by the command-line tool. The
// remaining tests cover names refused at creation or at acquire, and copying the name into buffers
// of different sizes.
class FileLockTest : public osapitest::LogCaptureTest {
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        // mkdtemp overwrites the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zeph_filelock_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/lock";
    }
    void TearDown() override
    {
        // The file goes first because rmdir only removes an empty directory. In tests that never
        // created the file, unlink just fails and the result is ignored.
        unlink(path_.c_str());
        rmdir(dir_.c_str());
        LogCaptureTest::TearDown();
    }

    /* A forked child tries a non-blocking exclusive flock through its own
     * open file description: 1 when it got the lock, 0 when it was held. */
    int childCanLock() const
    {
        pid_t pid = fork();
        if (pid == 0) {
            /* exit_group directly: a sanitizer's _exit would turn the code
             * into its own when the parent had reported anything. */
            int fd = open(path_.c_str(), O_RDWR);
            // The exit code keeps setup trouble apart from the answer: 2 means the open failed and
            // 3 means flock failed for a reason other than contention. The parent adds -1 for a
            // child that did not exit normally.
            int code = fd < 0 ? 2 : flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : errno == EWOULDBLOCK ? 0 : 3;
            // Exiting closes the child's descriptor and so drops any lock it won, leaving the file
            // free for the next probe.
            syscall(SYS_exit_group, code);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string dir_, path_;
};

TEST_F(FileLockTest, AcquireCreatesTheFileAndReleaseClosesIt)
{
    ORXOsapiFileLock *lock = ORXOsapiFileLock_new(path_.c_str());
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(ORXOsapiFileLock_isHeld(lock), 0);
    ASSERT_EQ(ORXOsapiFileLock_acquire(lock), ORX_OSAPI_FILELOCK_OK);
    struct stat st;
    EXPECT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ORXOsapiFileLock_isHeld(lock), 1);
    /* A second acquire through the same object would wait on itself. */
    EXPECT_EQ(ORXOsapiFileLock_acquire(lock), ORX_OSAPI_FILELOCK_ERROR);
    EXPECT_EQ(ORXOsapiFileLock_release(lock), ORX_OSAPI_FILELOCK_OK);
    EXPECT_EQ(ORXOsapiFileLock_isHeld(lock), 0);
    EXPECT_EQ(ORXOsapiFileLock_release(lock), ORX_OSAPI_FILELOCK_ERROR);
    ORXOsapiFileLock_delete(lock);
}

TEST_F(FileLockTest, ASecondLockObjectWaitsUntilTheFirstReleases)
{
    ORXOsapiFileLock *first = ORXOsapiFileLock_new(path_.c_str());
    ORXOsapiFileLock *second = ORXOsapiFileLock_new(path_.c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(ORXOsapiFileLock_acquire(first), ORX_OSAPI_FILELOCK_OK);

    std::atomic<bool> acquired{false};
    std::atomic<int32_t> result{-1};
    std::thread waiter([&] {
        // The result is stored before the flag, so whoever sees acquired as true also sees the
        // final status.
        result = ORXOsapiFileLock_acquire(second);
        acquired = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(acquired.load());
    // The release has to come before the join: the waiter is blocked on this lock, and joining
    // first would hang the test.
    EXPECT_EQ(ORXOsapiFileLock_release(first), ORX_OSAPI_FILELOCK_OK);
    waiter.join();
    EXPECT_EQ(result.load(), ORX_OSAPI_FILELOCK_OK);
    EXPECT_EQ(ORXOsapiFileLock_release(second), ORX_OSAPI_FILELOCK_OK);
    ORXOsapiFileLock_delete(second);
    ORXOsapiFileLock_delete(first);
}

TEST_F(FileLockTest, ExcludesOtherProcesses)
{
    ORXOsapiFileLock *lock = ORXOsapiFileLock_new(path_.c_str());
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ(ORXOsapiFileLock_acquire(lock), ORX_OSAPI_FILELOCK_OK);
    EXPECT_EQ(childCanLock(), 0);
    /* util-linux flock(1) exits 1 when -n cannot get the lock. */
    std::string tool = "flock -n '" + path_ + "' true";
    // The tool check is skipped where the binary is not installed; the forked child covers
    // exclusion either way.
    if (access("/usr/bin/flock", X_OK) == 0) {
        EXPECT_EQ(WEXITSTATUS(system(tool.c_str())), 1);
    }
    ASSERT_EQ(ORXOsapiFileLock_release(lock), ORX_OSAPI_FILELOCK_OK);
    EXPECT_EQ(childCanLock(), 1);
    if (access("/usr/bin/flock", X_OK) == 0) {
        EXPECT_EQ(WEXITSTATUS(system(tool.c_str())), 0);
    }
    ORXOsapiFileLock_delete(lock);
}

TEST_F(FileLockTest, ReservedAndNonRegularNamesAreRefused)
{
    // Creation accepts these names and only acquire refuses them. The mixed spellings show that
    // case does not matter.
    for (const char *name : {"com1", "COM1", "Nul", "lpt9", "\\\\.\\pipe\\x"}) {
        clearLines();
        ORXOsapiFileLock *lock = ORXOsapiFileLock_new(name);
        ASSERT_NE(lock, nullptr);
        EXPECT_EQ(ORXOsapiFileLock_acquire(lock), ORX_OSAPI_FILELOCK_ERROR) << name;
        EXPECT_EQ(countLines(0x2000019u, "is a reserved filename"), 1u) << name;
        EXPECT_EQ(ORXOsapiFileLock_isHeld(lock), 0);
        ORXOsapiFileLock_delete(lock);
    }
    clearLines();
    ORXOsapiFileLock *device = ORXOsapiFileLock_new("/dev/null");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(ORXOsapiFileLock_acquire(device), ORX_OSAPI_FILELOCK_ERROR);
    EXPECT_EQ(countLines(0x2000019u, "is not a regular file"), 1u);
    EXPECT_EQ(ORXOsapiFileLock_isHeld(device), 0);
    ORXOsapiFileLock_delete(device);

    ORXOsapiFileLock *missingDir = ORXOsapiFileLock_new((dir_ + "/no/such/dir").c_str());
    EXPECT_EQ(ORXOsapiFileLock_acquire(missingDir), ORX_OSAPI_FILELOCK_ERROR);
    EXPECT_EQ(countLines(0x200004Bu), 1u);
    ORXOsapiFileLock_delete(missingDir);
}

TEST_F(FileLockTest, NamesMustLeaveRoomForTheTerminator)
{
    // The limit is 512 bytes including the terminator: 511 characters fit exactly, while 512 would
    // need 513.
    std::string longest(511, 'a'), tooLong(512, 'a');
    ORXOsapiFileLock *lock = ORXOsapiFileLock_new(longest.c_str());
    ASSERT_NE(lock, nullptr);
    ORXOsapiFileLock_delete(lock);
    EXPECT_EQ(ORXOsapiFileLock_new(tooLong.c_str()), nullptr);
    EXPECT_EQ(countLines(0x2000036u, "file lock filename"), 1u);
    EXPECT_EQ(countLines(0x2000044u, "file lock ("), 1u);
}

struct FilenameCase {
    uint32_t size;
    // 1 when the whole name and its terminator fit, 0 when it was cut. "/tmp/abc" has 8
    // characters, so size 9 succeeds, while size 8 keeps 7 characters plus the terminator.
    int32_t result;
    const char *expected;
};

TEST_F(FileLockTest, GetFilenameCutsToTheBuffer)
{
    ORXOsapiFileLock *lock = ORXOsapiFileLock_new("/tmp/abc");
    ASSERT_NE(lock, nullptr);
    for (const FilenameCase &c : {FilenameCase{9, 1, "/tmp/abc"}, FilenameCase{64, 1, "/tmp/abc"},
                                  FilenameCase{8, 0, "/tmp/ab"}, FilenameCase{1, 0, ""}}) {
        char buffer[64];
        // With no zero bytes left in the buffer, the string comparison passes only if the call
        // wrote the terminator itself.
        memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(ORXOsapiFileLock_getFilename(lock, buffer, c.size), c.result) << c.size;
        EXPECT_STREQ(buffer, c.expected) << c.size;
    }
    // A size of zero has no room even for a terminator, so the byte must keep its value.
    char untouched = 'x';
    EXPECT_EQ(ORXOsapiFileLock_getFilename(lock, &untouched, 0), 0);
    EXPECT_EQ(untouched, 'x');
    ORXOsapiFileLock_delete(lock);
}

} // namespace
