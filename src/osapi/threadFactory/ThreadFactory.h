/* The thread factory: the pluggable way in which the middleware starts its
 * own threads. An application may supply its own create and destroy
 * operations; the default starts an ORXOsapiThread.
 *
 *     struct ORXOsapiThreadFactory *f = ORXOsapiThreadFactory_newDefault();
 *     void *t = ORXOsapiThreadFactory_createThread(f, "qEv##Generator", 0, 0, 0, NULL, fn, arg);
 *     ...                                        // make fn return by its own means
 *     ORXOsapiThreadFactory_destroyThread(f, t);
 *     ORXOsapiThreadFactory_delete(f);          // after every destroyThread
 *
 * Whatever creates the thread, it runs ORXOsapiThreadFactory_onSpawned, which
 * gives the thread its contexts before the middleware's function runs.
 */
#ifndef osapi_threadFactory_ThreadFactory_h
#define osapi_threadFactory_ThreadFactory_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/thread/Thread.h"

ORX_EXTERN_C_BEGIN

struct ORXOsapiThreadFactory;

/* Must start a thread that calls threadFunction(threadParam) exactly once;
 * returns an opaque handle, or null when no thread was started (then
 * threadFunction must never be called). */
typedef void *(*ORXOsapiThreadFactoryCreateThreadMethod)(struct ORXOsapiThreadFactory *factory, const char *threadName,
                                                         int32_t priority, int32_t options, int32_t stackSize,
                                                         const struct ORXOsapiCpuBitmap *cpuBitmap,
                                                         ORXOsapiThreadOnSpawnedMethod threadFunction,
                                                         void *threadParam);
/* Releases what create returned, once the thread's function has returned. */
typedef void (*ORXOsapiThreadFactoryDestroyThreadMethod)(struct ORXOsapiThreadFactory *factory, void *thread);

struct ORXOsapiThreadFactory {
    ORXOsapiThreadFactoryCreateThreadMethod create;
    ORXOsapiThreadFactoryDestroyThreadMethod destroy;
    void *userObject;
};

/* Called on the new thread, instead of the thread function, when the thread
 * cannot be given its contexts (memory ran out): lets a creator that waits
 * for the thread to report in learn that it never will. It must not
 * allocate or log; the thread ends when it returns. */
typedef void (*ORXOsapiThreadOnStartFailedMethod)(void *threadParam);

/* The start record handed to the new thread, freed by onSpawned. */
struct ORXOsapiThreadFactory_onSpawnedWithParam {
    ORXOsapiThreadOnSpawnedMethod threadFunction;
    void *threadParam;
    ORXOsapiThreadOnStartFailedMethod onStartFailed; /* may be null */
};

ORXDllExport struct ORXOsapiThreadFactory *ORXOsapiThreadFactory_new(ORXOsapiThreadFactoryCreateThreadMethod create,
                                                                     ORXOsapiThreadFactoryDestroyThreadMethod destroy,
                                                                     void *userObject) ORX_NOEXCEPT;
ORXDllExport struct ORXOsapiThreadFactory *ORXOsapiThreadFactory_newDefault(void) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiThreadFactory_delete(struct ORXOsapiThreadFactory *factory) ORX_NOEXCEPT;
ORXDllExport void *ORXOsapiThreadFactory_getUserObject(const struct ORXOsapiThreadFactory *factory) ORX_NOEXCEPT;
ORXDllExport void *ORXOsapiThreadFactory_createThread(struct ORXOsapiThreadFactory *factory, const char *threadName,
                                                      int32_t priority, int32_t options, int32_t stackSize,
                                                      const struct ORXOsapiCpuBitmap *cpuBitmap,
                                                      ORXOsapiThreadOnSpawnedMethod threadFunction,
                                                      void *threadParam) ORX_NOEXCEPT;
/* As createThread; onStartFailed (may be null) runs on the new thread in
 * place of threadFunction when the thread could not be set up. */
ORXDllExport void *ORXOsapiThreadFactory_createThreadWithStartFailure(
    struct ORXOsapiThreadFactory *factory, const char *threadName, int32_t priority, int32_t options, int32_t stackSize,
    const struct ORXOsapiCpuBitmap *cpuBitmap, ORXOsapiThreadOnSpawnedMethod threadFunction,
    ORXOsapiThreadOnStartFailedMethod onStartFailed, void *threadParam) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiThreadFactory_destroyThread(struct ORXOsapiThreadFactory *factory, void *thread) ORX_NOEXCEPT;
ORXDllExport void *ORXOsapiThreadFactory_onSpawned(void *startRecord) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_threadFactory_ThreadFactory_h */
