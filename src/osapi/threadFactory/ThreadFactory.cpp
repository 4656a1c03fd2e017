/* The thread factory.
 *
 * A factory record is read-only after creation and may be used from any
 * thread; it must outlive every thread created through it until
 * destroyThread has been called for that thread. Per thread:
 *     createThread -> (new thread: onSpawned frees the start record)
 *     -> the owner makes its thread function return -> destroyThread
 * The start record belongs to the new thread once create has succeeded;
 * when create fails, createThread frees it.
 */
#include "osapi/threadFactory/ThreadFactory.h"

#include "log/common/Log.h"
#include "osapi/context/Context.h"
#include "osapi/memory/Heap.h"

namespace {

constexpr uint32_t kSubmodule = ORX_OSAPI_SUBMODULE_MASK_THREAD_FACTORY;

void *defaultCreate(struct ORXOsapiThreadFactory *factory, const char *threadName, int32_t priority, int32_t options,
                    int32_t stackSize, const struct ORXOsapiCpuBitmap *cpuBitmap,
                    ORXOsapiThreadOnSpawnedMethod threadFunction, void *threadParam) noexcept
{
    (void)factory;
    /* The thread's contexts are made by ORXOsapiThreadFactory_onSpawned,
     * which frees the start record whether or not they can be made. Were the
     * thread module to make them first, a failure there would end the thread
     * before onSpawned ran and the start record would leak. */
    return ORXOsapiThread_newWithStack(threadName, priority, options | ORX_OSAPI_THREAD_OPTION_NO_CONTEXT, nullptr,
                                       stackSize, cpuBitmap, threadFunction, threadParam);
}

/* Frees the record only; the thread has returned or returns by itself. */
void defaultDestroy(struct ORXOsapiThreadFactory *factory, void *thread) noexcept
{
    (void)factory;
    ORXOsapiThread_delete((struct ORXOsapiThread *)thread);
}

bool threadHasContext() noexcept
{
    const int32_t key = ORXOsapiContextSupport_getTssKey();
    return ORXOsapiThread_isTssKeyValid(key) && ORXOsapiThread_getTss(key) != nullptr;
}

} // namespace

extern "C" {

struct ORXOsapiThreadFactory *ORXOsapiThreadFactory_new(ORXOsapiThreadFactoryCreateThreadMethod create,
                                                        ORXOsapiThreadFactoryDestroyThreadMethod destroy,
                                                        void *userObject) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiThreadFactory_new";
    struct ORXOsapiThreadFactory *factory = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&factory, struct ORXOsapiThreadFactory)) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kSubmodule, nullptr, METHOD_NAME,
                   ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)sizeof(struct ORXOsapiThreadFactory));
        return nullptr;
    }
    factory->create = create;
    factory->destroy = destroy;
    factory->userObject = userObject;
    return factory;
}

struct ORXOsapiThreadFactory *ORXOsapiThreadFactory_newDefault(void) noexcept
{
    return ORXOsapiThreadFactory_new(defaultCreate, defaultDestroy, nullptr);
}

void ORXOsapiThreadFactory_delete(struct ORXOsapiThreadFactory *factory) noexcept
{
    if (factory == nullptr) {
        return;
    }
    factory->create = nullptr;
    factory->destroy = nullptr;
    factory->userObject = nullptr;
    ORXOsapiHeap_freeStructure(factory);
}

void *ORXOsapiThreadFactory_getUserObject(const struct ORXOsapiThreadFactory *factory) noexcept
{
    return factory != nullptr ? factory->userObject : nullptr;
}

void *ORXOsapiThreadFactory_createThread(struct ORXOsapiThreadFactory *factory, const char *threadName,
                                         int32_t priority, int32_t options, int32_t stackSize,
                                         const struct ORXOsapiCpuBitmap *cpuBitmap,
                                         ORXOsapiThreadOnSpawnedMethod threadFunction, void *threadParam) noexcept
{
    return ORXOsapiThreadFactory_createThreadWithStartFailure(factory, threadName, priority, options, stackSize,
                                                              cpuBitmap, threadFunction, nullptr, threadParam);
}

void *ORXOsapiThreadFactory_createThreadWithStartFailure(struct ORXOsapiThreadFactory *factory, const char *threadName,
                                                         int32_t priority, int32_t options, int32_t stackSize,
                                                         const struct ORXOsapiCpuBitmap *cpuBitmap,
                                                         ORXOsapiThreadOnSpawnedMethod threadFunction,
                                                         ORXOsapiThreadOnStartFailedMethod onStartFailed,
                                                         void *threadParam) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiThreadFactory_createThread";
    if (factory == nullptr || factory->create == nullptr) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kSubmodule, nullptr, METHOD_NAME,
                   ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    struct ORXOsapiThreadFactory_onSpawnedWithParam *start = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&start, struct ORXOsapiThreadFactory_onSpawnedWithParam)) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kSubmodule, nullptr, METHOD_NAME,
                   ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                   (int)sizeof(struct ORXOsapiThreadFactory_onSpawnedWithParam));
        return nullptr;
    }
    start->threadFunction = threadFunction;
    start->threadParam = threadParam;
    start->onStartFailed = onStartFailed;
    void *thread = factory->create(factory, threadName, priority, options, stackSize, cpuBitmap,
                                   ORXOsapiThreadFactory_onSpawned, start);
    if (thread == nullptr) {
        ORXOsapiHeap_freeStructure(start);
    }
    return thread;
}

void ORXOsapiThreadFactory_destroyThread(struct ORXOsapiThreadFactory *factory, void *thread) noexcept
{
    if (thread == nullptr || factory == nullptr || factory->destroy == nullptr) {
        return;
    }
    factory->destroy(factory, thread);
}

void *ORXOsapiThreadFactory_onSpawned(void *startRecord) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiThreadFactory_onSpawned";
    struct ORXOsapiThreadFactory_onSpawnedWithParam *start =
        (struct ORXOsapiThreadFactory_onSpawnedWithParam *)startRecord;
    if (start == nullptr) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_FATAL, kSubmodule, nullptr, METHOD_NAME,
                   ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    const bool hadContext = threadHasContext();
    void *result = nullptr;
    struct ORXOsapiContextTss *tss = nullptr;
    bool ready = true;
    if (!ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 0,
                                                 ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY, 1)) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kSubmodule, nullptr, METHOD_NAME,
                   ORX_LOG_INIT_FAILURE_s, "Activity Context");
        ready = false;
    } else if (ORXOsapiHeap_isMonitoringEnabled() != 0 &&
               !ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_HEAP, 0,
                                                        ORX_OSAPI_CONTEXT_HEAP_CAPACITY, 0)) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "Heap Context");
        ready = false;
    } else if (!ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_REMOTE, 0,
                                                        ORX_OSAPI_CONTEXT_REMOTE_CAPACITY, 1)) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "Remote Context");
        ready = false;
    }
    if (ready && start->threadFunction != nullptr) {
        result = start->threadFunction(start->threadParam);
    } else if (!ready && start->onStartFailed != nullptr) {
        start->onStartFailed(start->threadParam);
    }
    if (!hadContext && threadHasContext()) {
        ORXOsapiContextSupport_finalizeContextTss();
    }
    ORXOsapiHeap_freeStructure(start);
    return result;
}

} // extern "C"
