/* Thread-specific storage over pthread keys.
 *
 * A key is the pthread key number as an int32 (pthread keys are small
 * non-negative numbers), -1 meaning none. Each thread reads and writes only
 * its own values, so nothing here takes a lock; keys are made and deleted
 * while the process sets up and tears down.
 */
#include "osapi/thread/Tss.h"

#include <atomic>
#include <errno.h>
#include <limits.h>
#include <pthread.h>

/* The factory the key operations take; nothing to build on this platform,
 * only a fixed non-null address. */
struct ORXOsapiThreadTssFactory {
    int32_t unused;
};

namespace {

struct ORXOsapiThreadTssFactory g_tssFactory = {0};

/* Read when a key is created, written by set-up code; no other data hangs on
 * it, so relaxed ordering is enough. */
std::atomic<int32_t> g_tssDestructorsEnabled{1};

bool keyFits(int32_t key) noexcept { return key >= 0; }

int32_t createKey(int32_t *key, ORXOsapiThreadTssDestructor destructor) noexcept
{
    if (key == nullptr) {
        return 0;
    }
    pthread_key_t k;
    if (pthread_key_create(&k, destructor) != 0) {
        return 0;
    }
    if (k > (pthread_key_t)INT32_MAX) { /* cannot be told apart from -1 */
        pthread_key_delete(k);
        return 0;
    }
    *key = (int32_t)k;
    return 1;
}

} // namespace

extern "C" {

int32_t ORXOsapiThread_createKey(int32_t *key) noexcept { return createKey(key, nullptr); }

int32_t ORXOsapiThread_createKeyWithDtor(int32_t *key, struct ORXOsapiThreadTssFactory *factory,
                                         ORXOsapiThreadTssDestructor destructor) noexcept
{
    (void)factory;
    /* The switch counts at creation only: a key made while destructors are
     * off never runs one, even if they are switched on later. */
    if (g_tssDestructorsEnabled.load(std::memory_order_relaxed) == 0) {
        destructor = nullptr;
    }
    return createKey(key, destructor);
}

int32_t ORXOsapiThread_deleteKey(struct ORXOsapiThreadTssFactory *factory, int32_t key) noexcept
{
    (void)factory;
    if (!keyFits(key)) {
        return 0;
    }
    return pthread_key_delete((pthread_key_t)key) == 0 ? 1 : 0;
}

int32_t ORXOsapiThread_setTss(int32_t key, void *value) noexcept
{
    if (!keyFits(key)) {
        return 0;
    }
    return pthread_setspecific((pthread_key_t)key, value) == 0 ? 1 : 0;
}

void *ORXOsapiThread_getTss(int32_t key) noexcept
{
    if (!keyFits(key)) {
        return nullptr;
    }
    /* Callers read their thread's storage on error paths, between a failing
     * system call and the report of its errno: leave errno as it was. */
    const int savedErrno = errno;
    void *value = pthread_getspecific((pthread_key_t)key);
    if (errno != savedErrno) {
        errno = savedErrno;
    }
    return value;
}

int32_t ORXOsapiThread_isTssKeyValid(int32_t key) noexcept { return key != ORX_OSAPI_THREAD_TSS_KEY_INVALID ? 1 : 0; }

void ORXOsapiThread_enableTssDestructors(int32_t enable) noexcept
{
    g_tssDestructorsEnabled.store(enable, std::memory_order_relaxed);
}

int32_t ORXOsapiThread_tssDestructorsAreEnabled(void) noexcept
{
    return g_tssDestructorsEnabled.load(std::memory_order_relaxed);
}

struct ORXOsapiThreadTssFactory *ORXOsapiThread_createTssFactory(void) noexcept { return &g_tssFactory; }

void ORXOsapiThread_deleteTssFactory(struct ORXOsapiThreadTssFactory *factory) noexcept { (void)factory; }

} // extern "C"
