/* Workers per thread: the calling thread's worker kept under a
 * thread-specific-storage key (a pthread key), made on first request.
 *
 * A VRAKWorkerPerThread owns its key and, when it made it, its factory. Every
 * operation other than new and delete acts on the calling thread's own
 * storage entry, so none takes a lock of its own; creating and destroying
 * the worker itself takes the factory's mutex.
 *
 * Lifecycle: VRAKWorkerPerThread_new -> getWorker (per thread, any number of
 * times) -> deleteWorker (per thread) -> VRAKWorkerPerThread_delete.
 */
#include <errno.h>
#include <string.h>

#include "osapi/context/Context.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "osapi/thread/Tss.h"
#include "osapi/utility/Stdio.h"
#include "vrak/VrakLog.h"
#include "vrak/worker/Worker.h"

namespace {

// The worker argument may be null, as in the calls made before a worker exists. The ## before
// __VA_ARGS__ drops the comma when a template takes no arguments.
#define WLOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                         \
    ORXLog_msg(VRAKLog, ORX_LOG_MODULE_VRAK, (LEVEL), VRAK_SUBMODULE_MASK_WORKER, (WORKER), (METHOD), (TMPL),          \
               ##__VA_ARGS__)
// For the general templates: FORMAT words the part that varies, and the remaining arguments fill
// FORMAT.
#define WLOG_PARAM(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                           \
    ORXLog_paramMsg(VRAKLog, ORX_LOG_MODULE_VRAK, (LEVEL), VRAK_SUBMODULE_MASK_WORKER, (WORKER), (METHOD), (TMPL),     \
                    (FORMAT), ##__VA_ARGS__)

/* Reads the worker stored under the key. The storage read keeps errno (the
 * socket layer's last error on this platform) as it was, so a caller that
 * reports a socket failure after asking for its worker reports the right
 * one. */
VRAKWorker *readStoredWorker(int32_t key)
{
    const int saved = errno;
    VRAKWorker *worker = static_cast<VRAKWorker *>(ORXOsapiThread_getTss(key));
    if (errno != saved) {
        errno = saved;
    }
    return worker;
}

// Serves both VRAKWorkerPerThread_delete and a failed VRAKWorkerPerThread_newWithTss, so each step
// first tests whether its part was set up. Fields are reset as they are released. The record
// itself stays allocated; the caller frees it.
void finalizeRecord(VRAKWorkerPerThread *record)
{
    static const char *const METHOD_NAME = "VRAKWorkerPerThread_finalize";
    // ownsFactory is set only when newWithTss made the factory; one passed in by the caller is
    // left alone.
    if (record->ownsFactory && record->factory != nullptr) {
        VRAKWorkerFactory_delete(record->factory);
        record->factory = nullptr;
        record->ownsFactory = 0;
    }
    if (record->tssKey != -1) {
        // A failed deletion is only logged, and the key is forgotten either way.
        if (!ORXOsapiThread_deleteKey(record->tssFactory, record->tssKey)) {
            WLOG_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "worker tss key");
        }
        record->tssKey = -1;
    }
    // Comes after the key's deletion, which still needs the factory pointer.
    if (record->tssFactoryIsDefault) {
        record->tssFactory = nullptr;
    }
}

} // namespace

extern "C" {

// Decides by the name alone: a null name or a leading 'U' means a user thread. This pairs with the
// names VRAKWorkerFactory_assertWorkerPerThread builds, where a non-user name is all lowercase hex
// digits and so cannot start with 'U'. A name chosen by a caller is judged the same way: "Updater"
// counts as a user worker, an empty name does not.
int32_t VRAKWorker_isUserThreadWorker(const struct VRAKWorker *worker) noexcept
{
    if (worker == nullptr) {
        return 0;
    }
    return (worker->name == nullptr || worker->name[0] == 'U') ? 1 : 0;
}

// Must run in the thread the worker is meant for, since the storage entry and the contexts belong
// to the calling thread. Only a failed store returns 0. Trouble with a context is logged as a
// warning and the result is still 1, so code using activityContext or remoteContext has to allow
// for a context that was not set.
int32_t VRAKWorker_associateThread(struct VRAKWorker *worker, int32_t tssKey) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorker_associateThread";
    const char *name = worker->name != nullptr ? worker->name : "";
    if (!ORXOsapiThread_setTss(tssKey, worker)) {
        WLOG_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE,
                   "storing the worker '%s' in Thread-Specific Storage (TSS)", name);
        return 0;
    }
    if (!ORXOsapiContextSupport_assertContextTss(nullptr, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 1,
                                                 ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY, 1)) {
        WLOG_PARAM(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "Activity Context");
    }
    // The heap context is wanted only while heap monitoring is on, and no pointer to it is kept in
    // the worker.
    if (ORXOsapiHeap_isMonitoringEnabled() != 0 &&
        !ORXOsapiContextSupport_assertContextTss(nullptr, ORX_OSAPI_CONTEXT_INDEX_HEAP, 1,
                                                 ORX_OSAPI_CONTEXT_HEAP_CAPACITY, 0)) {
        WLOG_PARAM(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "Heap Context");
    }
    if (!ORXOsapiContextSupport_assertContextTss(nullptr, ORX_OSAPI_CONTEXT_INDEX_REMOTE, 1,
                                                 ORX_OSAPI_CONTEXT_REMOTE_CAPACITY, 1)) {
        WLOG_PARAM(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "Remote Context");
    }
    // Looked up even if the assertion above failed, so one missing context can give two warnings.
    // On null the worker's field keeps its previous value.
    ORXOsapiContext *activity = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
    if (activity != nullptr) {
        worker->activityContext = activity;
    } else {
        WLOG_PARAM(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE,
                   "associating the Activity Context with the worker '%s'", name);
    }
    ORXOsapiContext *remote = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_REMOTE);
    if (remote != nullptr) {
        worker->remoteContext = remote;
    } else {
        WLOG_PARAM(ORX_LOG_BIT_WARNING, worker, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE,
                   "associating the Remote Context with the worker '%s'", name);
    }
    return 1;
}

// Makes a new worker on every call, without checking whether the thread already has one under the
// key; VRAKWorkerFactory_assertWorkerPerThread does that check first. The caller gets a worker
// stored under the key, or null with nothing left behind.
struct VRAKWorker *VRAKWorkerFactory_createWorkerPerThread(struct VRAKWorkerFactory *factory, int32_t tssKey,
                                                           const char *name) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorkerFactory_createWorkerPerThread";
    VRAKWorker *worker = VRAKWorkerFactory_createWorker(factory, name);
    if (worker == nullptr) {
        WLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "VRAKWorker");
        return nullptr;
    }
    if (!VRAKWorker_associateThread(worker, tssKey)) {
        WLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, VRAK_LOG_WORKER_ASSOCIATE_THREAD_FAILURE_s,
             name != nullptr ? name : "");
        // Association fails only when the store fails. The new worker is passed as its own
        // destroyer, as no other worker is at hand here.
        VRAKWorkerFactory_destroyWorkerEx(factory, worker, worker);
        return nullptr;
    }
    return worker;
}

// Only tssKey is searched. A worker found there is returned as it is, whatever isUserWorker says;
// userTssKey is written only when a new user worker has just been made.
struct VRAKWorker *VRAKWorkerFactory_assertWorkerPerThread(struct VRAKWorkerFactory *factory, int32_t tssKey,
                                                           int32_t userTssKey, int32_t isUserWorker) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorkerFactory_assertWorkerPerThread";
    VRAKWorker *worker = readStoredWorker(tssKey);
    if (worker != nullptr) {
        return worker;
    }
    // Needs at most 18 bytes: 'U', 16 hex digits and the terminator. Thread id 4660 gives
    // "0000000000001234", or "U0000000000001234" for a user worker. The buffer may live on the
    // stack because the worker keeps its own copy of the name.
    char name[36];
    /* The kernel's thread id, as the process's tools (ps -L, /proc) show it. */
    const unsigned long long tid = (unsigned long long)ORXOsapiThread_getCurrentThreadID();
    if (ORXOsapiUtility_snprintf(name, sizeof(name), isUserWorker ? "U%016llx" : "%016llx", tid) < 0) {
        WLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "worker name");
        return nullptr;
    }
    worker = VRAKWorkerFactory_createWorkerPerThread(factory, tssKey, name);
    if (worker != nullptr && isUserWorker) {
        // The worker is returned even if this store fails, since it is already held under tssKey.
        if (!ORXOsapiThread_setTss(userTssKey, worker)) {
            WLOG_PARAM(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE, "user worker tss");
        }
    }
    return worker;
}

// A null factory makes the record create and own one; a factory passed in stays the caller's and
// must outlive the record. A null tssFactory selects a default one.
struct VRAKWorkerPerThread *VRAKWorkerPerThread_newWithTss(struct VRAKWorkerFactory *factory,
                                                           struct ORXOsapiThreadTssFactory *tssFactory,
                                                           VRAKWorkerPerThreadDestructor destructor) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorkerPerThread_newWithTss";
    static const char *const INIT_METHOD_NAME = "VRAKWorkerPerThread_initialize";
    VRAKWorkerPerThread *record = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&record, struct VRAKWorkerPerThread)) {
        WLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
             (int)sizeof(struct VRAKWorkerPerThread));
        return nullptr;
    }
    // Set before anything can fail: 0 can be a valid key, so finalizeRecord relies on -1 to know
    // there is none to delete.
    record->tssKey = -1;
    bool ok = true;
    if (factory == nullptr) {
        struct VRAKWorkerFactoryProperty property = {1024, 1024};
        record->factory = VRAKWorkerFactory_newWithProperty("unknown", &property);
        if (record->factory == nullptr) {
            WLOG(ORX_LOG_BIT_ERROR, nullptr, INIT_METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "VRAKWorkerFactory");
            ok = false;
        } else {
            record->ownsFactory = 1;
        }
    } else {
        record->factory = factory;
    }
    if (ok) {
        if (tssFactory == nullptr) {
            record->tssFactory = ORXOsapiThread_createTssFactory();
            record->tssFactoryIsDefault = 1;
        } else {
            record->tssFactory = tssFactory;
        }
        int32_t key = -1;
        // The key goes through a local, so record->tssKey stays -1 when creation fails.
        if (!ORXOsapiThread_createKeyWithDtor(&key, record->tssFactory,
                                              reinterpret_cast<ORXOsapiThreadTssDestructor>(destructor))) {
            WLOG(ORX_LOG_BIT_ERROR, nullptr, INIT_METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "thread-specific key");
            ok = false;
        } else {
            record->tssKey = key;
        }
    }
    if (!ok) {
        finalizeRecord(record);
        WLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "VRAKWorkerPerThread");
        ORXOsapiHeap_freeStructure(record);
        return nullptr;
    }
    return record;
}

// No destructor is registered, so a thread's exit does not destroy its worker; the thread calls
// VRAKWorkerPerThread_deleteWorker before it ends.
struct VRAKWorkerPerThread *VRAKWorkerPerThread_new(struct VRAKWorkerFactory *factory) noexcept
{
    return VRAKWorkerPerThread_newWithTss(factory, nullptr, nullptr);
}

// Threads must be done with getWorker and deleteWorker by now, as both read the key and the
// factory from the record.
void VRAKWorkerPerThread_delete(struct VRAKWorkerPerThread *record) noexcept
{
    if (record == nullptr) {
        return;
    }
    finalizeRecord(record);
    ORXOsapiHeap_freeStructure(record);
}

struct VRAKWorker *VRAKWorkerPerThread_createWorker(struct VRAKWorkerPerThread *record, const char *name) noexcept
{
    return VRAKWorkerFactory_createWorkerPerThread(record->factory, record->tssKey, name);
}

// The user key of -1 is never used, because isUserWorker is 0.
struct VRAKWorker *VRAKWorkerPerThread_getWorker(struct VRAKWorkerPerThread *record) noexcept
{
    return VRAKWorkerFactory_assertWorkerPerThread(record->factory, record->tssKey, -1, 0);
}

// Affects the calling thread's worker only; with none stored, a repeated call does nothing.
void VRAKWorkerPerThread_deleteWorker(struct VRAKWorkerPerThread *record) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorkerPerThread_deleteWorker";
    VRAKWorker *worker = readStoredWorker(record->tssKey);
    if (worker == nullptr) {
        return;
    }
    // The entry is cleared before the worker is destroyed, otherwise a later getWorker, or the
    // key's destructor at thread exit, would receive a dead pointer. If clearing fails, the worker
    // is kept alive for the same reason.
    if (!ORXOsapiThread_setTss(record->tssKey, nullptr)) {
        WLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
             "remove worker from thread-specific storage");
        return;
    }
    VRAKWorkerFactory_destroyWorkerEx(record->factory, worker, worker);
}

} // extern "C"
