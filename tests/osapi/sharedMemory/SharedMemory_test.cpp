/* Shared-memory segments and named sem-mutexes across real processes. */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <semaphore.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/LogFixture.h"
#include "osapi/sharedMemory/SharedMemory.h"

namespace {

using logtest::captured;

class SharedMemoryTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        /* A key of our own per test so runs in parallel do not meet. */
        key_ = ((uint32_t)getpid() << 8) ^ (uint32_t)(counter_++ * 0x10001u) ^ 0x5A000000u;
        cleanup();
    }
    void TearDown() override
    {
        cleanup();
        LogFixture::TearDown();
    }
    void cleanup() const
    {
        char name[96];
        snprintf(name, sizeof(name), "/ORXOsapiSharedMemorySegment-%x", key_);
        shm_unlink(name);
        snprintf(name, sizeof(name), "/ORXOsapiSharedMemorySegmentID-%x", key_);
        shm_unlink(name);
        for (int kind = 0; kind < 3; ++kind) {
            snprintf(name, sizeof(name), "/ORXOsapiSharedMemorySemMutex%d-%x", kind, key_);
            sem_unlink_or_shm(name, kind);
        }
    }
    static void sem_unlink_or_shm(const char *name, int kind)
    {
        if (kind == 2) {
            shm_unlink(name);
        } else {
            std::string path = std::string("/dev/shm/sem.") + (name + 1);
            unlink(path.c_str());
        }
    }
    std::string segmentPath() const
    {
        char name[96];
        snprintf(name, sizeof(name), "/dev/shm/ORXOsapiSharedMemorySegment-%x", key_);
        return name;
    }
    uint32_t key_ = 0;
    static inline int counter_ = 1;
};

TEST_F(SharedMemoryTest, SegmentHeaderModeAndAttach)
{
    struct ORXOsapiSharedMemorySegment segment;
    int32_t status = 0;
    ASSERT_EQ(ORXOsapiSharedMemorySegment_create(&segment, &status, key_, 100, 0xABCD), 1);
    EXPECT_EQ(status, ORX_OSAPI_SHM_STATUS_CREATED);
    const uint32_t *header = static_cast<const uint32_t *>(segment.segment);
    EXPECT_EQ(header[0], 100u);
    EXPECT_EQ(header[1], 0xABCDu);
    EXPECT_EQ(header[2], key_);
    EXPECT_EQ(header[3], 116u);
    EXPECT_EQ(static_cast<char *>(segment.userArea) - static_cast<char *>(segment.segment), 16);
    struct stat st;
    ASSERT_EQ(stat(segmentPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 116);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    struct ORXOsapiSharedMemorySegment other;
    EXPECT_EQ(ORXOsapiSharedMemorySegment_create(&other, &status, key_, 100, 0), 0);
    EXPECT_EQ(status, ORX_OSAPI_SHM_STATUS_ALREADY_EXISTS);

    strcpy(static_cast<char *>(segment.userArea), "shared");
    pid_t child = fork();
    if (child == 0) {
        struct ORXOsapiSharedMemorySegment attached;
        int32_t childStatus = 0;
        int ok = ORXOsapiSharedMemorySegment_attach(&attached, &childStatus, key_) &&
                 childStatus == ORX_OSAPI_SHM_STATUS_ATTACHED &&
                 strcmp(static_cast<char *>(attached.userArea), "shared") == 0;
        if (ok) {
            strcpy(static_cast<char *>(attached.userArea), "answer");
        }
        ORXOsapiSharedMemorySegment_detach(&attached);
        _exit(ok ? 0 : 1);
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(child, &wstatus, 0), child);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    EXPECT_STREQ(static_cast<char *>(segment.userArea), "answer");

    EXPECT_EQ(ORXOsapiSharedMemorySegment_delete(&segment), 1);
    EXPECT_NE(access(segmentPath().c_str(), F_OK), 0);
    EXPECT_EQ(ORXOsapiSharedMemorySegment_delete(&segment), 0);
}

TEST_F(SharedMemoryTest, AttachMissingIsQuiet)
{
    ORXOsapiLog_g_instrumentationMask = 0x3;
    captured().clear();
    struct ORXOsapiSharedMemorySegment segment;
    int32_t status = 0;
    EXPECT_EQ(ORXOsapiSharedMemorySegment_attach(&segment, &status, key_), 0);
    EXPECT_EQ(status, ORX_OSAPI_SHM_STATUS_DOES_NOT_EXIST);
    struct ORXOsapiSharedMemorySemMutex semMutex;
    EXPECT_EQ(ORXOsapiSharedMemorySemMutex_attach(&semMutex, &status, key_, 1), 0);
    EXPECT_EQ(status, ORX_OSAPI_SHM_STATUS_DOES_NOT_EXIST);
    EXPECT_TRUE(captured().empty());
}

/* A header that lies about its sizes is refused instead of being trusted. */
/* A creator makes a segment in steps: the object, its size, the header
 * (its total last). An attacher that comes in between waits for it instead
 * of calling the segment broken; here the steps are taken by hand, slowly,
 * while the attach runs. */
TEST_F(SharedMemoryTest, AttachWaitsForACreatorStillMakingTheSegment)
{
    char name[96];
    snprintf(name, sizeof(name), "/ORXOsapiSharedMemorySegment-%x", key_);
    const int fd = shm_open(name, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::atomic<int> result{-1};
    std::atomic<int32_t> status{0};
    struct ORXOsapiSharedMemorySegment attached;
    std::thread attacher([&] {
        int32_t s = 0;
        result = ORXOsapiSharedMemorySegment_attach(&attached, &s, key_);
        status = s;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); /* attach meets an empty object */
    const uint32_t total = 16 + 8;
    ASSERT_EQ(ftruncate(fd, total), 0);
    void *mapped = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); /* ... then a header of zeros */
    auto *header = static_cast<ORXOsapiSharedMemorySegmentHeader *>(mapped);
    header->userSize = 8;
    header->key = key_;
    __atomic_store_n(&header->totalSize, total, __ATOMIC_RELEASE);
    attacher.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(status.load(), ORX_OSAPI_SHM_STATUS_ATTACHED);
    EXPECT_TRUE(captured().empty());
    if (result.load() == 1) {
        ORXOsapiSharedMemorySegment_detach(&attached);
    }
    munmap(mapped, total);
    close(fd);
    shm_unlink(name);
}

TEST_F(SharedMemoryTest, ForgedHeaderIsRefused)
{
    struct ORXOsapiSharedMemorySegment segment;
    ASSERT_EQ(ORXOsapiSharedMemorySegment_create(&segment, nullptr, key_, 32, 0), 1);
    uint32_t *header = static_cast<uint32_t *>(segment.segment);
    header[0] = 1u << 20;
    header[3] = (1u << 20) + 16;
    struct ORXOsapiSharedMemorySegment attached;
    int32_t status = 0;
    EXPECT_EQ(ORXOsapiSharedMemorySegment_attach(&attached, &status, key_), 0);
    EXPECT_EQ(status, ORX_OSAPI_SHM_STATUS_FAILURE);
    header[0] = 32;
    header[3] = 48;
    header[2] = key_ + 1;
    EXPECT_EQ(ORXOsapiSharedMemorySegment_attach(&attached, &status, key_), 0);
    header[2] = key_;
    /* Opened to others: no longer trusted. */
    ASSERT_EQ(chmod(segmentPath().c_str(), 0666), 0);
    EXPECT_EQ(ORXOsapiSharedMemorySegment_attach(&attached, &status, key_), 0);
    ASSERT_EQ(chmod(segmentPath().c_str(), 0600), 0);
    EXPECT_EQ(ORXOsapiSharedMemorySegment_attach(&attached, &status, key_), 1);
    ORXOsapiSharedMemorySegment_detach(&attached);
    ORXOsapiSharedMemorySegment_delete(&segment);
}

/* The owner lives in a child; while it lives the segment is in use, once it
 * is killed the segment is taken over. */
TEST_F(SharedMemoryTest, TakeoverAfterOwnerIsKilled)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t owner = fork();
    if (owner == 0) {
        close(ready[0]);
        struct ORXOsapiSharedMemorySegment segment;
        int32_t status = 0;
        const int ok = ORXOsapiSharedMemorySegment_createOrAttach(&segment, &status, key_, 64, 7);
        if (ok) {
            strcpy(static_cast<char *>(segment.userArea), "left behind");
        }
        const char byte = ok && status == ORX_OSAPI_SHM_STATUS_CREATED ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        for (;;) {
            pause();
        }
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    ASSERT_EQ(byte, 'y');

    struct ORXOsapiSharedMemorySegment segment;
    int32_t status = 0;
    ORXOsapiLog_g_instrumentationMask = 0xFF;
    captured().clear();
    EXPECT_EQ(ORXOsapiSharedMemorySegment_createOrAttach(&segment, &status, key_, 64, 0), 0);
    EXPECT_EQ(status, ORX_OSAPI_SHM_STATUS_ALREADY_EXISTS);
    bool inUse = false;
    for (const auto &c : captured()) {
        inUse = inUse || c.line.find("in use") != std::string::npos;
    }
    EXPECT_TRUE(inUse);

    ASSERT_EQ(kill(owner, SIGKILL), 0);
    int wstatus = 0;
    ASSERT_EQ(waitpid(owner, &wstatus, 0), owner);
    EXPECT_TRUE(WIFSIGNALED(wstatus));

    ASSERT_EQ(ORXOsapiSharedMemorySegment_createOrAttach(&segment, &status, key_, 64, 0), 1);
    EXPECT_EQ(status, ORX_OSAPI_SHM_STATUS_ATTACHED);
    EXPECT_STREQ(static_cast<char *>(segment.userArea), "left behind");
    EXPECT_EQ(static_cast<uint32_t *>(segment.segment)[1], (uint32_t)getpid());
    struct stat st;
    ASSERT_EQ(stat(segmentPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    /* Now we own it: another taker in a child sees it in use. */
    pid_t second = fork();
    if (second == 0) {
        struct ORXOsapiSharedMemorySegment s2;
        int32_t st2 = 0;
        const int got = ORXOsapiSharedMemorySegment_createOrAttach(&s2, &st2, key_, 64, 0);
        ORXOsapiSharedMemorySegment_setIgnoreTaskAlive(1);
        const int forced = ORXOsapiSharedMemorySegment_createOrAttach(&s2, &st2, key_, 64, 0);
        _exit(got == 0 && forced == 1 && st2 == ORX_OSAPI_SHM_STATUS_ATTACHED ? 0 : 1);
    }
    ASSERT_EQ(waitpid(second, &wstatus, 0), second);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    EXPECT_EQ(ORXOsapiSharedMemorySegment_delete(&segment), 1);
}

/* Every object is created for, and only accepted from, the current user. */
TEST_F(SharedMemoryTest, SecurityIsOwnerOnly)
{
    struct ORXOsapiSharedMemorySecurity security;
    memset(&security, 0xFF, sizeof(security));
    ASSERT_EQ(ORXOsapiSharedMemory_setSecurity(&security), 1);
    EXPECT_EQ(security.mode, 0600u);
    EXPECT_EQ(security.ownerId, (uint32_t)geteuid());
    EXPECT_EQ(ORXOsapiSharedMemory_setSecurity(nullptr), 0);
}

TEST_F(SharedMemoryTest, SemMutexKinds)
{
    for (int kind = 0; kind < 3; ++kind) {
        struct ORXOsapiSharedMemorySemMutex first;
        struct ORXOsapiSharedMemorySemMutex second;
        int32_t status = 0;
        ASSERT_EQ(ORXOsapiSharedMemorySemMutex_createOrAttach(&first, &status, key_, kind), 1);
        EXPECT_EQ(status, ORX_OSAPI_SHM_STATUS_CREATED) << kind;
        ASSERT_EQ(ORXOsapiSharedMemorySemMutex_createOrAttach(&second, &status, key_, kind), 1);
        EXPECT_EQ(status, ORX_OSAPI_SHM_STATUS_ATTACHED) << kind;
        if (kind == 2) {
            char path[128];
            snprintf(path, sizeof(path), "/dev/shm/ORXOsapiSharedMemorySemMutex2-%x", key_);
            struct stat st;
            ASSERT_EQ(stat(path, &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(ORXOsapiSharedMemorySemMutex_take(&first, &status, kind), 1);
            EXPECT_EQ(ORXOsapiSharedMemorySemMutex_give(&first, &status, kind), 1);
        } else {
            char path[128];
            snprintf(path, sizeof(path), "/dev/shm/sem.ORXOsapiSharedMemorySemMutex%d-%x", kind, key_);
            struct stat st;
            ASSERT_EQ(stat(path, &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_EQ(ORXOsapiSharedMemorySemMutex_give(&first, &status, kind), 1);
            EXPECT_EQ(status, ORX_OSAPI_SHM_STATUS_OK);
            EXPECT_EQ(ORXOsapiSharedMemorySemMutex_give(&first, &status, kind), 1);
            EXPECT_EQ(status, ORX_OSAPI_SHM_STATUS_OK);
            EXPECT_EQ(ORXOsapiSharedMemorySemMutex_take(&second, &status, kind), 1);
            if (kind == 0) {
                EXPECT_EQ(ORXOsapiSharedMemorySemMutex_take(&second, &status, kind), 1);
            }
            int value = -1;
            sem_getvalue(static_cast<sem_t *>(first.handle), &value);
            EXPECT_EQ(value, 0) << kind; /* binary: the second give did not count */
        }
        EXPECT_EQ(ORXOsapiSharedMemorySemMutex_detach(&second, kind), 1);
        EXPECT_EQ(ORXOsapiSharedMemorySemMutex_delete(&first, kind), 1);
    }
    int32_t status = 0;
    struct ORXOsapiSharedMemorySemMutex bad;
    EXPECT_EQ(ORXOsapiSharedMemorySemMutex_create(&bad, &status, key_, 7), 0);
    EXPECT_EQ(status, ORX_OSAPI_SHM_STATUS_OS_ERROR);
}

/* A holder killed while holding the mutex leaves it taken-able. */
TEST_F(SharedMemoryTest, MutexOfDeadHolderCountsAsTaken)
{
    struct ORXOsapiSharedMemorySemMutex mutex;
    ASSERT_EQ(ORXOsapiSharedMemorySemMutex_create(&mutex, nullptr, key_, 2), 1);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        struct ORXOsapiSharedMemorySemMutex mine;
        const int ok = ORXOsapiSharedMemorySemMutex_attach(&mine, nullptr, key_, 2) &&
                       ORXOsapiSharedMemorySemMutex_take(&mine, nullptr, 2);
        const char byte = ok ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        for (;;) {
            pause();
        }
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    int32_t status = 0;
    EXPECT_EQ(ORXOsapiSharedMemorySemMutex_take(&mutex, &status, 2), 1);
    EXPECT_EQ(status, ORX_OSAPI_SHM_STATUS_OK);
    EXPECT_EQ(ORXOsapiSharedMemorySemMutex_give(&mutex, &status, 2), 1);
    EXPECT_EQ(ORXOsapiSharedMemorySemMutex_delete(&mutex, 2), 1);
}

} // namespace
