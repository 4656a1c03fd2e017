/* Thread-specific storage: keys that give each thread its own pointer.
 *
 *     int32_t key = ORX_OSAPI_THREAD_TSS_KEY_INVALID;
 *     if (!ORXOsapiThread_createKeyWithDtor(&key, ORXOsapiThread_createTssFactory(), freeFn)) ...
 *     ORXOsapiThread_setTss(key, record);     // this thread only
 *     record = ORXOsapiThread_getTss(key);    // null until this thread set it
 *     ORXOsapiThread_deleteKey(ORXOsapiThread_createTssFactory(), key);
 *
 * A key created with a destructor runs it for each thread's non-null value
 * when that thread ends, but only if destructors were enabled
 * (ORXOsapiThread_enableTssDestructors) when the key was created.
 * Reading a value never changes errno.
 */
#ifndef osapi_thread_Tss_h
#define osapi_thread_Tss_h

#include <stdint.h>

#include "log/Export.h"

#define ORX_OSAPI_THREAD_TSS_KEY_INVALID (-1)

ORX_EXTERN_C_BEGIN

/* Process-wide storage factory: taken by the key operations for their
 * signature's sake; there is nothing to create on this platform. */
struct ORXOsapiThreadTssFactory;

typedef void (*ORXOsapiThreadTssDestructor)(void *value);

ORXDllExport int32_t ORXOsapiThread_createKey(int32_t *key) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiThread_createKeyWithDtor(int32_t *key, struct ORXOsapiThreadTssFactory *factory,
                                                      ORXOsapiThreadTssDestructor destructor) ORX_NOEXCEPT;
/* 1 when the key was released, 0 on failure. */
ORXDllExport int32_t ORXOsapiThread_deleteKey(struct ORXOsapiThreadTssFactory *factory, int32_t key) ORX_NOEXCEPT;
/* Non-zero on success. */
ORXDllExport int32_t ORXOsapiThread_setTss(int32_t key, void *value) ORX_NOEXCEPT;
ORXDllExport void *ORXOsapiThread_getTss(int32_t key) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiThread_isTssKeyValid(int32_t key) ORX_NOEXCEPT;

ORXDllExport void ORXOsapiThread_enableTssDestructors(int32_t enable) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiThread_tssDestructorsAreEnabled(void) ORX_NOEXCEPT;

ORXDllExport struct ORXOsapiThreadTssFactory *ORXOsapiThread_createTssFactory(void) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiThread_deleteTssFactory(struct ORXOsapiThreadTssFactory *factory) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_thread_Tss_h */
