/* Thread-specific storage over pthread keys. */
#include <gtest/gtest.h>

#include <atomic>
#include <errno.h>
#include <thread>

#include "osapi/thread/Tss.h"

namespace {

// Checks key validity, per-thread values, errno preservation, destructor switching and the factory
// object of the ORXOsapiThread storage calls, using real std::threads. Each worker is joined
// before its effects are read, so the checks that follow need no waiting. The counter below is
// raised by countDestroy on the ending thread, hence the atomic, and the destructor test zeroes it
// before each thread it starts.
std::atomic<int> g_destroyed{0};

void countDestroy(void *value)
{
    if (value != nullptr) {
        g_destroyed.fetch_add(1);
    }
}

TEST(Tss, KeyValidity)
{
    EXPECT_EQ(ORXOsapiThread_isTssKeyValid(ORX_OSAPI_THREAD_TSS_KEY_INVALID), 0);
    int32_t key = ORX_OSAPI_THREAD_TSS_KEY_INVALID;
    ASSERT_EQ(ORXOsapiThread_createKey(&key), 1);
    EXPECT_EQ(ORXOsapiThread_isTssKeyValid(key), 1);
    EXPECT_NE(ORXOsapiThread_deleteKey(ORXOsapiThread_createTssFactory(), key), 0);
    EXPECT_EQ(ORXOsapiThread_deleteKey(nullptr, ORX_OSAPI_THREAD_TSS_KEY_INVALID), 0);
    EXPECT_EQ(ORXOsapiThread_getTss(ORX_OSAPI_THREAD_TSS_KEY_INVALID), nullptr);
    EXPECT_EQ(ORXOsapiThread_setTss(ORX_OSAPI_THREAD_TSS_KEY_INVALID, &key), 0);
    EXPECT_EQ(ORXOsapiThread_createKey(nullptr), 0);
}

TEST(Tss, ValuesArePerThreadAndNullUntilSet)
{
    int32_t key = -1, other = -1;
    ASSERT_EQ(ORXOsapiThread_createKey(&key), 1);
    ASSERT_EQ(ORXOsapiThread_createKey(&other), 1);
    int mine = 1;
    EXPECT_NE(ORXOsapiThread_setTss(key, &mine), 0);
    EXPECT_EQ(ORXOsapiThread_getTss(key), &mine);
    EXPECT_EQ(ORXOsapiThread_getTss(other), nullptr);
    // Both start as a non-null pointer, so the null checks below pass only if the worker really
    // read null from the storage.
    void *seenKey = &mine, *seenOther = &mine, *afterSet = nullptr;
    int theirs = 2;
    std::thread([&] {
        seenKey = ORXOsapiThread_getTss(key);
        seenOther = ORXOsapiThread_getTss(other);
        ORXOsapiThread_setTss(key, &theirs);
        afterSet = ORXOsapiThread_getTss(key);
    }).join();
    EXPECT_EQ(seenKey, nullptr);
    EXPECT_EQ(seenOther, nullptr);
    EXPECT_EQ(afterSet, &theirs);
    EXPECT_EQ(ORXOsapiThread_getTss(key), &mine);
    ORXOsapiThread_deleteKey(nullptr, key);
    ORXOsapiThread_deleteKey(nullptr, other);
}

TEST(Tss, ReadingKeepsErrno)
{
    int32_t key = -1;
    ASSERT_EQ(ORXOsapiThread_createKey(&key), 1);
    // An unrelated code is planted first, so a read that cleared or replaced errno on its way
    // would show.
    errno = ECONNRESET;
    (void)ORXOsapiThread_getTss(key);
    EXPECT_EQ(errno, ECONNRESET);
    ORXOsapiThread_deleteKey(nullptr, key);
}

/* The destructor switch counts when the key is made, not when the thread
 * ends. */
TEST(Tss, DestructorsRunOnlyForKeysMadeWhileEnabled)
{
    ASSERT_EQ(ORXOsapiThread_tssDestructorsAreEnabled(), 1);
    int32_t withDtor = -1, madeWhileDisabled = -1;
    ASSERT_EQ(ORXOsapiThread_createKeyWithDtor(&withDtor, ORXOsapiThread_createTssFactory(), countDestroy), 1);
    ORXOsapiThread_enableTssDestructors(0);
    EXPECT_EQ(ORXOsapiThread_tssDestructorsAreEnabled(), 0);
    ASSERT_EQ(ORXOsapiThread_createKeyWithDtor(&madeWhileDisabled, nullptr, countDestroy), 1);
    // Switched back on before any thread ends: the second key's destructor can then stay silent
    // only because of the state in which the key was made. It also restores the enabled state this
    // test asserts on entry.
    ORXOsapiThread_enableTssDestructors(1);

    int value = 0;
    g_destroyed = 0;
    std::thread([&] { ORXOsapiThread_setTss(withDtor, &value); }).join();
    EXPECT_EQ(g_destroyed.load(), 1);

    g_destroyed = 0;
    std::thread([&] { ORXOsapiThread_setTss(madeWhileDisabled, &value); }).join();
    EXPECT_EQ(g_destroyed.load(), 0);

    g_destroyed = 0;
    // The slot is still null when this thread ends, and pthread calls a key's destructor only for
    // a non-null value.
    std::thread([&] { /* never sets a value: nothing to destroy */ }).join();
    EXPECT_EQ(g_destroyed.load(), 0);

    ORXOsapiThread_deleteKey(nullptr, withDtor);
    ORXOsapiThread_deleteKey(nullptr, madeWhileDisabled);
}

TEST(Tss, FactoryIsAFixedObject)
{
    struct ORXOsapiThreadTssFactory *f = ORXOsapiThread_createTssFactory();
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(ORXOsapiThread_createTssFactory(), f);
    // Deleting must not disturb the object, since the next create has to return the same pointer.
    ORXOsapiThread_deleteTssFactory(f);
    EXPECT_EQ(ORXOsapiThread_createTssFactory(), f);
}

} // namespace
