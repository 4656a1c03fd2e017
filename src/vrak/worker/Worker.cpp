/* Workers, per-worker objects and exclusive areas.
 *
 * Records and ownership:
 *   VRAKWorkerFactory owns its name, its mutex, its kind buckets and (through
 *   the list) every worker it made. A worker owns its name and its object
 *   arrays; the objects belong to their kinds' destroy functions. Areas are
 *   owned by whoever created them.
 *
 * Threads and locks:
 *   - The factory mutex guards the worker list, the buckets, the capacity and
 *     every worker's object-array pointers. Buckets and object arrays never
 *     move once allocated, so a worker's own thread reads and fills its
 *     arrays without the mutex (VRAKWorker_assertObject).
 *   - A worker's held-area list and highest area are touched only by the
 *     worker's own thread, inside enter and leave; so are its waiting calls
 *     (VRAKWorker_callWithoutAreas), made by the leave of its last area.
 *   - An area's owner, link, entered count and time taken are written only
 *     by the thread that holds its mutex. Other threads read the owner only to
 *     compare it with themselves (see enter), so a relaxed atomic load is
 *     enough, and the count needs no locked instruction at all.
 *   - An area's mutex is a lock word inside the area record, taken and given
 *     in line (a futex only when threads wait): no semaphore record, no
 *     recursion bookkeeping of its own (the owner and count do that), no
 *     call into the OS layer or the C library on the common path.
 *
 * Lifecycle:
 *   VRAKWorkerFactory_new -> createObjectPerWorker / createWorker ->
 *   enter / leave ... -> destroyWorkerEx / destroyObjectPerWorker ->
 *   VRAKWorkerFactory_delete.
 */
#include <atomic>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <string.h>

#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Cache.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/String.h"
#include "osapi/utility/Time.h"
#include "vrak/VrakLog.h"
#include "vrak/worker/Worker.h"
#include "vrak/worker/Worker_impl.h"

extern "C" {

const struct ORXLogMessage VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s[1] = {{0x2042000, "worker %s !EA\n"}};
const struct ORXLogMessage VRAK_LOG_WORKER_GET_OBJECT_FAILURE[1] = {{0x2042001, "!get worker-specific object\n"}};
const struct ORXLogMessage VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE[1] = {{0x2042002, "!create worker-specific object\n"}};
const struct ORXLogMessage VRAK_LOG_WORKER_STORE_TSS_FAILURE_s[1] = {
    {0x2042003, "Error storing the worker '%s' in Thread-Specific Storage (TSS).\n"}};
const struct ORXLogMessage VRAK_LOG_WORKER_ASSOCIATE_THREAD_FAILURE_s[1] = {
    {0x2042004, "Error associating the Worker '%s' with the current thread.\n"}};
const struct ORXLogMessage VRAK_LOG_WORKER_ASSOCIATE_ACTIVITY_CONTEXT_FAILURE_s[1] = {
    {0x2042005, "Error associating the Activity Context with the Worker '%s'.\n"}};
const struct ORXLogMessage VRAK_LOG_WORKER_DEADLOCK_RISK_ssdsd[1] = {
    {0x2042006, "worker %s deadlock risk: cannot enter '%s' of level %d from '%s' of level %d.\n"}};
const struct ORXLogMessage VRAK_LOG_WORKER_OUT_OF_EA_SPACE_pd[1] = {
    {0x2042007, "worker %p out of space: can only be in %d different EA's\n"}};
const struct ORXLogMessage VRAK_LOG_WORKER_TIME_BASED_LOGGING_EA_THRESHOLD_EXCEEDED_fsds[1] = {
    {0x2042008, "The thread spent '%lf' seconds %s the EA with level '%d', which exceeds the "
                "threshold configured in '%s'.\n"}};
const struct ORXLogMessage VRAK_LOG_WORKER_TIME_BASED_LOGGING_EA_PROPERTY_OVERWRITTEN_sds[1] = {
    {0x2042009, "The EA time-based logging %s value  has been overwritten with '%d' using the "
                "property '%s'.\n"}};
const struct ORXLogMessage VRAK_LOG_WORKER_STORAGE_CHANGE_d[1] = {
    {0x204200a, "Allowed number of thread specific objects is now %d\n"}};
const struct ORXLogMessage VRAK_LOG_WORKER_MAX_OBJECTS_LIMIT_d[1] = {
    {0x204200b, "objectPerWorker: worker factory's max. storage count [%d] reached (you may need "
                "to increase resource_limits.max_objects_per_thread value).\n"}};

} // extern "C"

namespace {

const char *const EA_TIMEOUT_PROPERTY = "dds.participant.logging.time_based_logging.ea.timeout";
const char *const EA_LEVEL_PROPERTY = "dds.participant.logging.time_based_logging.ea.tracked_level";

struct VRAKWorkerFactory *g_workerFactory = nullptr;

#define WLOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                         \
    ORXLog_msg(VRAKLog, ORX_LOG_MODULE_VRAK, (LEVEL), VRAK_SUBMODULE_MASK_WORKER, (WORKER), (METHOD), (TMPL),          \
               ##__VA_ARGS__)
#define WLOG_PARAM(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                           \
    ORXLog_paramMsg(VRAKLog, ORX_LOG_MODULE_VRAK, (LEVEL), VRAK_SUBMODULE_MASK_WORKER, (WORKER), (METHOD), (TMPL),     \
                    (FORMAT), ##__VA_ARGS__)

/* The bucket that holds slot number n (from 1): the smallest i with
 * n <= 1024 * (2^(i+1) - 1), at most 7. */
int32_t bucketOfSlotCount(int32_t n)
{
    for (int32_t i = 0; i < VRAK_WORKER_FACTORY_BUCKET_COUNT - 1; ++i) {
        if ((int64_t)n <= (int64_t)VRAK_WORKER_FACTORY_BUCKET_BASE_SIZE * (((int64_t)1 << (i + 1)) - 1)) {
            return i;
        }
    }
    return VRAK_WORKER_FACTORY_BUCKET_COUNT - 1;
}

bool takeFactoryMutex(VRAKWorkerFactory *factory, const char *method)
{
    if (ORXOsapiSemaphore_take(factory->mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        WLOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_MUTEX_TAKE_FAILURE);
        return false;
    }
    return true;
}

bool giveFactoryMutex(VRAKWorkerFactory *factory, const char *method)
{
    if (ORXOsapiSemaphore_give(factory->mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        WLOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_MUTEX_GIVE_FAILURE);
        return false;
    }
    return true;
}

bool allocateSlotArray(void ***array, int32_t size, const char *method)
{
    if (!ORXOsapiHeap_allocateArray(array, size, void *)) {
        WLOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, size, 8);
        return false;
    }
    return true;
}

/* Copies `name` into a new heap string; *copy stays null for a null name. */
bool copyName(char **copy, const char *name, const char *method)
{
    *copy = nullptr;
    if (name == nullptr) {
        return true;
    }
    const size_t length = strlen(name);
    if (!ORXOsapiHeap_allocateString(copy, length)) {
        WLOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, (int)length);
        return false;
    }
    memcpy(*copy, name, length + 1);
    return true;
}

/* Factories, workers and areas sit on cache-line boundaries and fill whole
 * lines. Enter and leave write an area's lock word and bookkeeping and the
 * worker's held list, and read the factory's logging settings, from every
 * thread; a plain heap block shares its lines with whatever the heap put
 * next to it (another area's lock word, another thread's worker), and every
 * write to that neighbour would then take the line away from the area's
 * holder. The blocks keep the structure kind and their type's name, so heap
 * reports name them as any other record. */
constexpr size_t CACHE_LINE_SIZE = ORX_OSAPI_CACHE_LINE_SIZE;

constexpr size_t linePadded(size_t size) { return (size + CACHE_LINE_SIZE - 1) & ~(CACHE_LINE_SIZE - 1); }

} // namespace

/* Zero-filled like any heap block; *PTR is left as it was on failure. */
#define ALLOCATE_RECORD(PTR, TYPE)                                                                                     \
    ORXOsapiHeap_allocateStructureAligned((PTR), TYPE, linePadded(sizeof(TYPE)), (int32_t)CACHE_LINE_SIZE)
#define FREE_RECORD(PTR) ORXOsapiHeap_freeStructureAligned(PTR)

namespace {

void destroyWorkerObjectsEA(VRAKWorkerFactory *factory, VRAKWorker *worker, VRAKWorker *destroyer)
{
    for (int32_t b = 0; b < VRAK_WORKER_FACTORY_BUCKET_COUNT; ++b) {
        void **objects = worker->objects[b];
        if (objects == nullptr) {
            break;
        }
        for (int32_t j = 0; j < factory->bucketSize[b]; ++j) {
            if (objects[j] == nullptr) {
                continue;
            }
            VRAKObjectPerWorker *kind = factory->bucket[b] != nullptr ? factory->bucket[b][j] : nullptr;
            if (kind != nullptr && kind->destroyFnc != nullptr) {
                kind->destroyFnc(objects[j], kind->destroyParam, destroyer);
            }
            objects[j] = nullptr;
        }
        ORXOsapiHeap_freeArray(objects);
        worker->objects[b] = nullptr;
    }
}

/* ---- Time-based logging --------------------------------------------------- */

/* Set for good once any factory is given a finite threshold; until then no
 * area can be tracked, and enter and leave read this one word instead of
 * their factory's settings. Alone on its cache line, so that no write to a
 * neighbouring variable takes the line from the threads that read it on
 * every enter and leave. */
struct alignas(ORX_OSAPI_CACHE_LINE_SIZE) TimingRequested {
    std::atomic<bool> once;
};
TimingRequested g_eaTimingRequested = {{false}};

bool isTracked(const VRAKWorkerFactory *factory, const VRAKExclusiveArea *area)
{
    return g_eaTimingRequested.once.load(std::memory_order_relaxed) && factory != nullptr &&
           factory->eaTimeBasedLoggingThreshold.sec < (int64_t)0xFFFFFFFF &&
           (ORXLog_loadMask(VRAKLog_g_instrumentationMask) & ORX_LOG_BIT_WARNING) != 0 &&
           (ORXLog_loadMask(VRAKLog_g_submoduleMask) & VRAK_SUBMODULE_MASK_WORKER) != 0 &&
           area->level == factory->eaTimeBasedLoggingLevel;
}

void callBacktraceHook()
{
    if (ORXLog_logBacktrace == nullptr) {
        return;
    }
    for (int i = 0; i < ORX_LOG_LEVEL_COUNT; ++i) {
        if ((ORXLog_printMask[i] & ORX_LOG_PRINT_BACKTRACE) != 0) {
            ORXLog_logBacktrace(1, 1, 0);
            return;
        }
    }
}

void reportIfExceeded(VRAKWorker *worker, const VRAKExclusiveArea *area, const ORXNtpTime &from, const ORXNtpTime &to,
                      const char *what, const char *method)
{
    ORXNtpTime duration;
    vrakWorkerNtpTimeSubtract(&duration, &to, &from);
    if (!vrakWorkerNtpTimeExceeds(&duration, &worker->factory->eaTimeBasedLoggingThreshold)) {
        return;
    }
    callBacktraceHook();
    WLOG(ORX_LOG_BIT_WARNING, worker, method, VRAK_LOG_WORKER_TIME_BASED_LOGGING_EA_THRESHOLD_EXCEEDED_fsds,
         vrakWorkerNtpTimeToDouble(&duration), what, area->level, EA_TIMEOUT_PROPERTY);
}

std::atomic_ref<VRAKWorker *> ownerOf(VRAKExclusiveArea *area) { return std::atomic_ref<VRAKWorker *>(area->owner); }

/* The area's mutex: a futex lock word. 0 free, 1 taken, 2 taken with
 * threads that may sleep on it; kQueued (4) marks a word whose waiter lost
 * the area after a wake-up, so that newcomers queue behind it. Taking a free
 * area is one compare-exchange; giving it is one compare-exchange, and a
 * system call only when a thread may sleep. Acquire on taking and release on
 * giving order the protected data as a mutex does (and as ThreadSanitizer
 * sees).
 *
 * A waiter does not spin: it marks the word 2 and sleeps at once. A spinner
 * on another core catches the area in the short gap between the holder's
 * give and its next take, so under sustained contention every take hands
 * the area and its cache line from core to core; with two threads per core
 * the spinning also burns the time the holder needs. Sleeping waiters leave
 * the line with the running holder, which takes and gives it without a
 * transfer until it wakes one of them.
 *
 * A thread that takes and gives the area in a loop (a writing thread) would
 * take it back each time before the waiter it woke has run, and the waiter
 * would sleep and be woken again for every one of its takes: a woken waiter
 * that finds the area taken again therefore marks the word kQueued|2, and the
 * give after that leaves the word kQueued (free, but only for a thread that
 * has slept) instead of 0. Newcomers, the looping holder among them, then
 * sleep too until a woken waiter took the area, which clears the mark. The
 * give turns kQueued|2 into kQueued in one step: a word marked after a give
 * to 0 could be kept for a waiter that meanwhile took and gave the area,
 * with no sleeper left to take it. */
constexpr uint32_t kTaken = 1;
constexpr uint32_t kTakenWithSleepers = 2;
constexpr uint32_t kQueued = 4;

std::atomic_ref<uint32_t> lockWord(VRAKExclusiveArea *area) { return std::atomic_ref<uint32_t>(area->mutex); }

/* The word a waiter leaves before it sleeps, given the word it saw; 0 when
 * it may take the area instead (free, or kept for a thread that has slept). */
inline uint32_t waiterMark(uint32_t seen, bool slept)
{
    if (seen == 0 || (seen == kQueued && slept)) return 0;
    if (seen == kQueued) return kQueued; /* a newcomer queues without a change */
    return (slept ? kQueued : (seen & kQueued)) | kTakenWithSleepers;
}

[[gnu::noinline]] void lockAreaContended(VRAKExclusiveArea *area, uint32_t seen)
{
    std::atomic_ref<uint32_t> word = lockWord(area);
    bool slept = false;
    for (;;) {
        const uint32_t mark = waiterMark(seen, slept);
        if (mark == 0) {
            /* Taken with 2: the taker cannot know whether others still
             * sleep, so its give wakes one of them (one: no herd of threads
             * racing for one area). Taking clears kQueued. */
            if (word.compare_exchange_weak(seen, kTakenWithSleepers, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
                return;
            }
            continue;
        }
        if (mark != seen && !word.compare_exchange_weak(seen, mark, std::memory_order_relaxed)) {
            continue;
        }
        syscall(SYS_futex, &area->mutex, FUTEX_WAIT_PRIVATE, mark, nullptr, nullptr, 0);
        slept = true;
        seen = word.load(std::memory_order_relaxed);
    }
}

[[gnu::noinline]] void wakeAreaWaiter(VRAKExclusiveArea *area)
{
    syscall(SYS_futex, &area->mutex, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

/* Takes a free area's mutex with one compare-exchange; false, with the word
 * it found in *seen, when the area is taken (or kept for a woken waiter). */
inline bool tryLockArea(VRAKExclusiveArea *area, uint32_t *seen)
{
    *seen = 0;
    return lockWord(area).compare_exchange_strong(*seen, kTaken, std::memory_order_acquire, std::memory_order_relaxed);
}

inline void lockArea(VRAKExclusiveArea *area)
{
    uint32_t seen;
    if (!tryLockArea(area, &seen)) [[unlikely]] {
        lockAreaContended(area, seen);
    }
}

/* The give of a word with sleepers: free, or kept for them when one of them
 * lost the area after its wake-up. Only waiters change the word meanwhile
 * (2 to kQueued|2). */
[[gnu::noinline]] void giveAreaToSleepers(VRAKExclusiveArea *area, uint32_t seen)
{
    std::atomic_ref<uint32_t> word = lockWord(area);
    while (!word.compare_exchange_weak(seen, (seen & kQueued) != 0 ? kQueued : 0u, std::memory_order_release,
                                       std::memory_order_relaxed)) {}
}

/* Gives the area's mutex; true when a thread may sleep on it, which the
 * caller then wakes (wakeAreaWaiter). */
inline bool giveArea(VRAKExclusiveArea *area)
{
    uint32_t seen = kTaken;
    if (lockWord(area).compare_exchange_strong(seen, 0, std::memory_order_release, std::memory_order_relaxed)) {
        return false;
    }
    giveAreaToSleepers(area, seen);
    return true;
}

inline void unlockArea(VRAKExclusiveArea *area)
{
    if (giveArea(area)) [[unlikely]] {
        wakeAreaWaiter(area);
    }
}

} // namespace

/* ---- Shared with the module ------------------------------------------------ */

void vrakWorkerNtpTimeSubtract(ORXNtpTime *result, const ORXNtpTime *later, const ORXNtpTime *earlier) noexcept
{
    int64_t sec = later->sec - earlier->sec;
    if (sec > (int64_t)0xFFFFFFFF) {
        result->sec = (int64_t)0xFFFFFFFF;
        result->frac = later->frac - earlier->frac;
        return;
    }
    if (sec < -(int64_t)0xFFFFFFFF) {
        /* At the lower clamp there is nothing to borrow from. */
        result->sec = -(int64_t)0xFFFFFFFF;
        result->frac = 0;
        return;
    }
    if (later->frac < earlier->frac) {
        if (sec == -(int64_t)0xFFFFFFFF) {
            result->sec = sec;
            result->frac = 0;
            return;
        }
        --sec;
    }
    result->sec = sec;
    result->frac = later->frac - earlier->frac; /* modulo 2^32 */
}

int32_t vrakWorkerNtpTimeExceeds(const ORXNtpTime *duration, const ORXNtpTime *threshold) noexcept
{
    return (duration->sec > threshold->sec || (duration->sec == threshold->sec && duration->frac > threshold->frac))
               ? 1
               : 0;
}

double vrakWorkerNtpTimeToDouble(const ORXNtpTime *duration) noexcept
{
    uint32_t frac = duration->frac;
    if (duration->sec >= (int64_t)0xFFFFFFFF) {
        frac = 0xFFFFFFFEu;
    }
    return (double)(uint32_t)duration->sec + (double)frac / 4294967296.0;
}

uint32_t vrakWorkerGetCategories(const void *worker) noexcept
{
    const VRAKWorker *w = static_cast<const VRAKWorker *>(worker);
    if (w == nullptr || w->activityContext == nullptr) {
        return 0;
    }
    return w->activityContext->categoryFlags;
}

/* The log gate asks the worker layer for a worker's activity categories
 * through a hook; it is installed by the first factory (nothing runs at
 * load), before any worker of that factory can reach a log call. */
void vrakWorkerInstallCategoriesHook() noexcept
{
    if (ORXLog_loadMask(ORXLog_g_workerCategoriesMethod) == nullptr) {
        ORXLog_storeMask(ORXLog_g_workerCategoriesMethod,
                         static_cast<ORXLogWorkerCategoriesMethod>(vrakWorkerGetCategories));
    }
}

extern "C" {

/* ---- Factory --------------------------------------------------------------- */

struct VRAKWorkerFactory *VRAKWorkerFactory_newWithProperty(const char *name,
                                                            const struct VRAKWorkerFactoryProperty *property) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorkerFactory_newWithProperty";
    VRAKWorkerFactory *factory = nullptr;
    if (property == nullptr) {
        WLOG_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "property is NULL");
        return nullptr;
    }
    if (!ALLOCATE_RECORD(&factory, struct VRAKWorkerFactory)) {
        WLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
             (int)sizeof(struct VRAKWorkerFactory));
        return nullptr;
    }
    factory->mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (factory->mutex == nullptr) {
        WLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "mutex");
        goto fail;
    }
    if (!copyName(&factory->name, name, METHOD_NAME)) {
        goto fail;
    }
    VRAKInlineList_init(&factory->workerList);
    factory->capacity = 0;
    factory->maxCount = property->maxObjectCount;
    {
        int64_t sum = 0;
        for (int32_t i = 0; i < VRAK_WORKER_FACTORY_BUCKET_COUNT; ++i) {
            const int64_t nominal = (int64_t)VRAK_WORKER_FACTORY_BUCKET_BASE_SIZE << i;
            int64_t size;
            if (sum + nominal < factory->maxCount) {
                size = nominal;
            } else {
                size = (int64_t)factory->maxCount - sum;
                if (size < 0) {
                    size = 0;
                }
            }
            factory->bucketSize[i] = (int32_t)size;
            sum += size;
        }
        const int32_t last = bucketOfSlotCount(property->initialObjectCount);
        for (int32_t i = 0; i <= last; ++i) {
            if (factory->bucketSize[i] == 0) {
                break;
            }
            if (!ORXOsapiHeap_allocateArray(&factory->bucket[i], factory->bucketSize[i],
                                            struct VRAKObjectPerWorker *)) {
                WLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd,
                     factory->bucketSize[i], 8);
                goto fail;
            }
            factory->capacity += factory->bucketSize[i];
        }
    }
    WLOG(ORX_LOG_BIT_LOCAL, nullptr, METHOD_NAME, VRAK_LOG_WORKER_STORAGE_CHANGE_d, factory->capacity);
    ORXNtpTime_setInfinite(&factory->eaTimeBasedLoggingThreshold);
    factory->eaTimeBasedLoggingLevel = VRAK_WORKER_EA_TIME_BASED_LOGGING_LEVEL_DEFAULT;
    vrakWorkerInstallCategoriesHook();
    return factory;

fail:
    for (int32_t i = 0; i < VRAK_WORKER_FACTORY_BUCKET_COUNT; ++i) {
        if (factory->bucket[i] != nullptr) {
            ORXOsapiHeap_freeArray(factory->bucket[i]);
        }
    }
    if (factory->name != nullptr) {
        ORXOsapiHeap_freeString(factory->name);
    }
    if (factory->mutex != nullptr) {
        ORXOsapiSemaphore_delete(factory->mutex);
    }
    FREE_RECORD(factory);
    return nullptr;
}

struct VRAKWorkerFactory *VRAKWorkerFactory_new(int32_t maxObjectCount) noexcept
{
    struct VRAKWorkerFactoryProperty property;
    property.initialObjectCount = maxObjectCount < 1024 ? maxObjectCount : 1024;
    property.maxObjectCount = maxObjectCount;
    return VRAKWorkerFactory_newWithProperty("unknown", &property);
}

void VRAKWorkerFactory_delete(struct VRAKWorkerFactory *factory) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorkerFactory_delete";
    if (factory == nullptr) {
        return;
    }
    VRAKInlineListNode *previous = nullptr;
    VRAKInlineListNode *front;
    while ((front = VRAKInlineList_getFirst(&factory->workerList)) != nullptr) {
        if (front == previous) {
            WLOG_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                       "worker in worker list");
            break;
        }
        previous = front;
        VRAKWorker *worker = reinterpret_cast<VRAKWorker *>(front);
        VRAKWorkerFactory_destroyWorkerEx(factory, worker, worker);
    }
    if (factory->name != nullptr) {
        ORXOsapiHeap_freeString(factory->name);
    }
    const int32_t last = factory->capacity > 0 ? bucketOfSlotCount(factory->capacity) : -1;
    for (int32_t i = 0; i <= last; ++i) {
        if (factory->bucket[i] != nullptr) {
            ORXOsapiHeap_freeArray(factory->bucket[i]);
        }
    }
    ORXOsapiSemaphore_delete(factory->mutex);
    FREE_RECORD(factory);
}

/* ---- Kinds of per-worker objects ------------------------------------------ */

struct VRAKObjectPerWorker *VRAKWorkerFactory_createObjectPerWorker(struct VRAKWorkerFactory *factory, const char *name,
                                                                    VRAKObjectPerWorkerCreateFunction createFnc,
                                                                    void *createParam,
                                                                    VRAKObjectPerWorkerDestroyFunction destroyFnc,
                                                                    void *destroyParam) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorkerFactory_createObjectPerWorker";
    if (factory == nullptr || !takeFactoryMutex(factory, METHOD_NAME)) {
        return nullptr;
    }
    VRAKObjectPerWorker *kind = nullptr;
    int32_t bucket = -1;
    int32_t index = -1;
    const int32_t lastBucket = factory->capacity > 0 ? bucketOfSlotCount(factory->capacity) : -1;
    for (int32_t b = 0; b <= lastBucket && bucket < 0; ++b) {
        if (factory->bucket[b] == nullptr) {
            continue;
        }
        for (int32_t j = 0; j < factory->bucketSize[b]; ++j) {
            if (factory->bucket[b][j] == nullptr) {
                bucket = b;
                index = j;
                break;
            }
        }
    }
    if (bucket < 0) {
        const int32_t next = lastBucket + 1;
        if (factory->capacity >= factory->maxCount || next >= VRAK_WORKER_FACTORY_BUCKET_COUNT ||
            factory->bucketSize[next] <= 0) {
            WLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, VRAK_LOG_WORKER_MAX_OBJECTS_LIMIT_d, factory->maxCount);
            goto done;
        }
        const int32_t size = factory->bucketSize[next];
        if (!ORXOsapiHeap_allocateArray(&factory->bucket[next], size, struct VRAKObjectPerWorker *)) {
            WLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, size, 8);
            goto done;
        }
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&factory->workerList); n != nullptr; n = n->next) {
            VRAKWorker *w = reinterpret_cast<VRAKWorker *>(n);
            if (!allocateSlotArray(&w->objects[next], size, METHOD_NAME)) {
                /* Undo: the workers before this one already got their array. */
                for (VRAKInlineListNode *m = VRAKInlineList_getFirst(&factory->workerList); m != n; m = m->next) {
                    VRAKWorker *u = reinterpret_cast<VRAKWorker *>(m);
                    ORXOsapiHeap_freeArray(u->objects[next]);
                    u->objects[next] = nullptr;
                }
                ORXOsapiHeap_freeArray(factory->bucket[next]);
                factory->bucket[next] = nullptr;
                goto done;
            }
        }
        factory->capacity += size;
        WLOG(ORX_LOG_BIT_LOCAL, nullptr, METHOD_NAME, VRAK_LOG_WORKER_STORAGE_CHANGE_d, factory->capacity);
        bucket = next;
        index = 0;
    }
    if (!ORXOsapiHeap_allocateStructure(&kind, struct VRAKObjectPerWorker)) {
        WLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
             (int)sizeof(struct VRAKObjectPerWorker));
        kind = nullptr;
        goto done;
    }
    kind->name = name;
    kind->bucket = bucket;
    kind->index = index;
    kind->createFnc = createFnc;
    kind->createParam = createParam;
    kind->destroyFnc = destroyFnc;
    kind->destroyParam = destroyParam;
    factory->bucket[bucket][index] = kind;
done:
    if (!giveFactoryMutex(factory, METHOD_NAME)) {
        return nullptr;
    }
    return kind;
}

void VRAKWorkerFactory_destroyObjectPerWorker(struct VRAKWorkerFactory *factory, struct VRAKObjectPerWorker *kind,
                                              struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorkerFactory_destroyObjectPerWorker";
    if (factory == nullptr || kind == nullptr || !takeFactoryMutex(factory, METHOD_NAME)) {
        return;
    }
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&factory->workerList); n != nullptr; n = n->next) {
        VRAKWorker *w = reinterpret_cast<VRAKWorker *>(n);
        void **objects = w->objects[kind->bucket];
        if (objects != nullptr && objects[kind->index] != nullptr) {
            if (kind->destroyFnc != nullptr) {
                /* Without a calling worker, each object goes with its owner's. */
                kind->destroyFnc(objects[kind->index], kind->destroyParam, worker != nullptr ? worker : w);
            }
            objects[kind->index] = nullptr;
        }
    }
    factory->bucket[kind->bucket][kind->index] = nullptr;
    memset(kind, 0, sizeof(*kind));
    ORXOsapiHeap_freeStructure(kind);
    giveFactoryMutex(factory, METHOD_NAME);
}

/* ---- Workers --------------------------------------------------------------- */

struct VRAKWorker *VRAKWorkerFactory_createWorker(struct VRAKWorkerFactory *factory, const char *name) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorkerFactory_createWorker";
    if (factory == nullptr || !takeFactoryMutex(factory, METHOD_NAME)) {
        return nullptr;
    }
    VRAKWorker *worker = nullptr;
    bool ok = false;
    if (!ALLOCATE_RECORD(&worker, struct VRAKWorker)) {
        WLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
             (int)sizeof(struct VRAKWorker));
        worker = nullptr;
    } else if (copyName(&worker->name, name, METHOD_NAME)) {
        worker->factory = factory;
        worker->activityContext = nullptr;
        worker->remoteContext = nullptr;
        VRAKInlineList_init(&worker->eaList);
        worker->highestEa = nullptr;
        worker->callCount = 0;
        ok = true;
        const int32_t last = factory->capacity > 0 ? bucketOfSlotCount(factory->capacity) : -1;
        for (int32_t b = 0; b <= last && ok; ++b) {
            if (factory->bucketSize[b] > 0 &&
                !allocateSlotArray(&worker->objects[b], factory->bucketSize[b], METHOD_NAME)) {
                ok = false;
            }
        }
        if (ok) {
            VRAKInlineList_addNodeToFrontEA(&factory->workerList, &worker->node);
        }
    }
    if (!ok && worker != nullptr) {
        destroyWorkerObjectsEA(factory, worker, worker);
        if (worker->name != nullptr) {
            ORXOsapiHeap_freeString(worker->name);
        }
        FREE_RECORD(worker);
        worker = nullptr;
    }
    if (!giveFactoryMutex(factory, METHOD_NAME)) {
        if (worker != nullptr) {
            /* Unlinked without the mutex: nobody else can be using the new
             * worker yet, and the list is ours until the mutex is fixed. */
            VRAKInlineList_removeNodeEA(&factory->workerList, &worker->node);
            destroyWorkerObjectsEA(factory, worker, worker);
            if (worker->name != nullptr) {
                ORXOsapiHeap_freeString(worker->name);
            }
            FREE_RECORD(worker);
        }
        return nullptr;
    }
    return worker;
}

void VRAKWorkerFactory_destroyWorkerEx(struct VRAKWorkerFactory *factory, struct VRAKWorker *worker,
                                       struct VRAKWorker *destroyingWorker) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorkerFactory_destroyWorkerEx";
    if (factory == nullptr || worker == nullptr || !takeFactoryMutex(factory, METHOD_NAME)) {
        return;
    }
    if (worker->node.inlineList != nullptr) {
        VRAKInlineList_removeNodeEA(&factory->workerList, &worker->node);
    }
    /* The destroy functions of per-worker objects (a cursor's unbind, for
     * one) enter areas with the worker they are given. Without a calling
     * worker, the worker being destroyed is the one whose objects these
     * are, as when the factory is deleted. */
    destroyWorkerObjectsEA(factory, worker, destroyingWorker != nullptr ? destroyingWorker : worker);
    if (worker->name != nullptr) {
        ORXOsapiHeap_freeString(worker->name);
    }
    memset(worker, 0, sizeof(*worker));
    FREE_RECORD(worker);
    giveFactoryMutex(factory, METHOD_NAME);
}

int32_t VRAKWorkerFactory_getWorkerCount(struct VRAKWorkerFactory *factory) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorkerFactory_getWorkerCount";
    if (factory == nullptr || !takeFactoryMutex(factory, METHOD_NAME)) {
        return -1;
    }
    const int32_t count = VRAKInlineList_getSize(&factory->workerList);
    if (!giveFactoryMutex(factory, METHOD_NAME)) {
        return -1;
    }
    return count;
}

int32_t VRAKWorkerFactory_getObjectPerWorkerCount(struct VRAKWorkerFactory *factory) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorkerFactory_getObjectPerWorkerCount";
    if (factory == nullptr || !takeFactoryMutex(factory, METHOD_NAME)) {
        return 0;
    }
    int32_t count = 0;
    const int32_t last = factory->capacity > 0 ? bucketOfSlotCount(factory->capacity) : -1;
    for (int32_t b = 0; b <= last; ++b) {
        for (int32_t j = 0; factory->bucket[b] != nullptr && j < factory->bucketSize[b]; ++j) {
            count += factory->bucket[b][j] != nullptr ? 1 : 0;
        }
    }
    giveFactoryMutex(factory, METHOD_NAME);
    return count;
}

int32_t VRAKWorker_getObjectCount(struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorker_getObjectCount";
    if (worker == nullptr || worker->factory == nullptr) {
        return 0;
    }
    VRAKWorkerFactory *factory = worker->factory;
    if (!takeFactoryMutex(factory, METHOD_NAME)) {
        return 0;
    }
    int32_t count = 0;
    const int32_t last = factory->capacity > 0 ? bucketOfSlotCount(factory->capacity) : -1;
    for (int32_t b = 0; b <= last; ++b) {
        for (int32_t j = 0; worker->objects[b] != nullptr && j < factory->bucketSize[b]; ++j) {
            count += worker->objects[b][j] != nullptr ? 1 : 0;
        }
    }
    giveFactoryMutex(factory, METHOD_NAME);
    return count;
}

void *VRAKWorker_assertObject(struct VRAKWorker *worker, const struct VRAKObjectPerWorker *kind) noexcept
{
    void **slot = &worker->objects[kind->bucket][kind->index];
    if (*slot == nullptr) {
        *slot = kind->createFnc(kind->createParam, worker);
    }
    return *slot;
}

int32_t VRAKWorker_setName(struct VRAKWorker *worker, const char *name) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorker_setName";
    if (worker == nullptr) {
        return 0;
    }
    if (worker->name != nullptr) {
        if (!ORXOsapiUtility_strReplaceSized(&worker->name, name, name != nullptr ? strlen(name) : 0)) {
            WLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "Replace Worker Name");
            return 0;
        }
        return 1;
    }
    if (name == nullptr) {
        return 1;
    }
    worker->name = ORXOsapiUtility_strDuplicate(name);
    if (worker->name == nullptr) {
        WLOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "Duplicate Worker Name");
        return 0;
    }
    return 1;
}

/* ---- Exclusive areas ------------------------------------------------------- */

struct VRAKExclusiveArea *VRAKWorkerFactory_createExclusiveAreaEx(struct VRAKWorkerFactory *factory, int32_t level,
                                                                  const char *name) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorkerFactory_createExclusiveAreaEx";
    (void)factory;
    VRAKExclusiveArea *area = nullptr;
    if (!ALLOCATE_RECORD(&area, struct VRAKExclusiveArea)) {
        WLOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
             (int)sizeof(struct VRAKExclusiveArea));
        return nullptr;
    }
    area->mutex = 0; /* free (the heap's blocks come zero-filled too) */
    area->level = level;
    area->name = name;
    return area;
}

void VRAKWorkerFactory_destroyExclusiveArea(struct VRAKWorkerFactory *factory, struct VRAKExclusiveArea *area) noexcept
{
    (void)factory;
    if (area == nullptr) {
        return;
    }
    FREE_RECORD(area);
}

int32_t VRAKExclusiveArea_getLevel(const struct VRAKExclusiveArea *area) noexcept { return area->level; }

namespace {

/* The failure reports of enter and leave, out of line and cold: the common
 * path stays a short run of tests around the mutex call. */
[[gnu::cold, gnu::noinline]] int32_t failNullArgument(const VRAKWorker *worker, int32_t *failReason, const char *method)
{
    if (failReason != nullptr) {
        *failReason = VRAK_EA_FAIL_REASON_ERROR;
    }
    WLOG_PARAM(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
               worker == nullptr ? "worker is NULL" : "area is NULL");
    return 0;
}

[[gnu::cold, gnu::noinline]] int32_t failDeadlockRisk(VRAKWorker *worker, int32_t *failReason,
                                                      const VRAKExclusiveArea *area, const VRAKExclusiveArea *highest,
                                                      const char *method)
{
    if (failReason != nullptr) {
        *failReason = VRAK_EA_FAIL_REASON_DEADLOCK_RISK;
    }
    WLOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_WORKER_DEADLOCK_RISK_ssdsd,
         worker->name != nullptr ? worker->name : "", area->name != nullptr ? area->name : "", area->level,
         highest->name != nullptr ? highest->name : "", highest->level);
    callBacktraceHook();
    return 0;
}

[[gnu::cold, gnu::noinline]] void reportTimeTaken(VRAKWorker *worker, VRAKExclusiveArea *area, const ORXNtpTime &start,
                                                  const char *method)
{
    ORXOsapiUtility_getTimeAdv(&area->timeTaken, 0);
    reportIfExceeded(worker, area, start, area->timeTaken, "taking", method);
}

[[gnu::cold, gnu::noinline]] void reportTimeOwned(VRAKWorker *worker, VRAKExclusiveArea *area, const char *method)
{
    ORXNtpTime now;
    ORXOsapiUtility_getTimeAdv(&now, 0);
    reportIfExceeded(worker, area, area->timeTaken, now, "owning", method);
}

/* What enter does once the area is taken: the owner, the count of one, the
 * area at the front of the worker's held list and as its highest area.
 * Writing the worker's side before the take was tried: it shortens the
 * hold a little, but the compare-exchange then waits for those stores to
 * drain, which costs the uncontended enter more than the contended one
 * gains. */
inline void recordTaken(VRAKWorker *worker, VRAKExclusiveArea *area)
{
    ownerOf(area).store(worker, std::memory_order_relaxed);
    area->enteredCount = 1;
    worker->highestEa = area;
    VRAKInlineList_addNodeToFrontEA(&worker->eaList, &area->node);
}

/* The links an area had in its holder's list, kept across the give. */
struct HeldLinks {
    VRAKInlineList *list;
    VRAKInlineListNode *prev;
    VRAKInlineListNode *next;
};

/* What leave does while it still holds the area: only what the next holder
 * may write is read and cleared (the owner, the count and the area's own
 * link). The link's neighbours are this thread's (the list head or other
 * areas it holds), so they are relinked after the give, by forgetHeld. Of
 * the link only its list is cleared, the mark of a node in no list (the
 * next enter writes all of it): a second leave of the same area then
 * relinks nothing. */
inline HeldLinks recordGiven(VRAKExclusiveArea *area)
{
    VRAKInlineListNode *const node = &area->node;
    const HeldLinks links = {node->inlineList, node->prev, node->next};
    area->enteredCount = 0;
    ownerOf(area).store(nullptr, std::memory_order_relaxed);
    node->inlineList = nullptr;
    return links;
}

/* Takes a given-back area's node out of the held list from the links it
 * had: only the neighbours and the list head are written, never the node
 * (its area may have a new holder by now). Then the highest area: enter
 * admits only areas above every held level and adds them at the front, so
 * the held list runs from the highest level down, and after any leave, in
 * order or not, the highest held area is the front. */
inline void forgetHeld(VRAKWorker *worker, const VRAKInlineListNode *node, const HeldLinks &links)
{
    VRAKInlineList *const list = links.list;
    if (list != nullptr) {
        if (list->last == node) {
            list->last = links.prev == &list->sentinel ? nullptr : links.prev;
        }
        links.prev->next = links.next;
        if (links.next != nullptr) {
            links.next->prev = links.prev;
        }
        --list->size;
    }
    worker->highestEa = reinterpret_cast<VRAKExclusiveArea *>(VRAKInlineList_getFirst(&worker->eaList));
}

/* Enter of a tracked area (time-based logging on for its level), out of
 * line: the wait is timed around the take. */
[[gnu::cold, gnu::noinline]] int32_t enterTracked(VRAKWorker *worker, VRAKExclusiveArea *area, const char *method)
{
    ORXNtpTime start = ORX_NTP_TIME_ZERO_INITIALIZER;
    ORXOsapiUtility_getTimeAdv(&start, 0);
    lockArea(area);
    reportTimeTaken(worker, area, start, method);
    recordTaken(worker, area);
    return 1;
}

/* Enter of an area that another thread holds. Out of line, and reached by a
 * tail call, so that the common path saves and restores no registers: every
 * instruction between a take and its give is time the area is held. */
[[gnu::noinline]] int32_t enterContended(VRAKWorker *worker, VRAKExclusiveArea *area, uint32_t seen)
{
    lockAreaContended(area, seen);
    recordTaken(worker, area);
    return 1;
}

/* The calls waiting for the worker to hold no area, oldest first. Each is
 * taken off before it runs: a call that enters and leaves areas itself, or
 * asks for another call, finds the remaining ones still in order. */
[[gnu::noinline]] void makeWaitingCalls(VRAKWorker *worker)
{
    while (worker->callCount > 0 && worker->highestEa == nullptr) {
        const VRAKWorkerCall call = worker->calls[0];
        --worker->callCount;
        memmove(&worker->calls[0], &worker->calls[1], (size_t)worker->callCount * sizeof(worker->calls[0]));
        call.function(call.argument);
    }
}

/* The end of a leave whose give found a sleeping waiter, or after which
 * the worker holds no area and has calls waiting for that: reached by a
 * tail call, so that the common path keeps no stack frame for either. */
[[gnu::noinline]] int32_t leaveWaking(VRAKWorker *worker, VRAKExclusiveArea *area, bool waiters)
{
    if (waiters) {
        wakeAreaWaiter(area);
    }
    makeWaitingCalls(worker);
    return 1;
}

inline bool callsDue(const VRAKWorker *worker) { return worker->callCount != 0 && worker->highestEa == nullptr; }

/* Leave of a tracked area, out of line: the hold is timed before the give. */
[[gnu::cold, gnu::noinline]] int32_t leaveTracked(VRAKWorker *worker, VRAKExclusiveArea *area, const char *method)
{
    const HeldLinks links = recordGiven(area);
    reportTimeOwned(worker, area, method);
    unlockArea(area);
    forgetHeld(worker, &area->node, links);
    makeWaitingCalls(worker);
    return 1;
}

} // namespace

/* The common path (an area not held, free, not tracked) is a leaf: a few
 * tests, one compare-exchange and the stores that record the holder;
 * failures, tracking and waiting are out of line. */
int32_t VRAKWorker_enterExclusiveAreaWithTimeout(struct VRAKWorker *worker, int32_t *failReason,
                                                 struct VRAKExclusiveArea *area,
                                                 const struct ORXNtpTime *timeout) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorker_enterExclusiveAreaWithTimeout";
    /* A null worker would pass for the owner of every free area (whose
     * owner is null) and "re-enter" it without the lock. */
    if (worker == nullptr || area == nullptr) [[unlikely]] {
        return failNullArgument(worker, failReason, METHOD_NAME);
    }
    /* Every held area's level is at most the highest held level, so an area
     * above it (or any area, when none is held) cannot be a re-entry: the
     * owner need not be read, and a contended area's cache line is not pulled
     * in before the compare-exchange needs it. Below or at that level the
     * area is either held (re-entry) or refused by the lock order. */
    VRAKExclusiveArea *highest = worker->highestEa;
    if (highest != nullptr && area->level <= highest->level) {
        /* Relaxed is enough: only this thread ever stores this worker as the
         * owner, and by coherence it cannot read back an older value than its
         * own last store (its own clearing on leave). Another thread's value
         * can never compare equal. */
        if (ownerOf(area).load(std::memory_order_relaxed) == worker) {
            /* Only the holder changes the count: no locked instruction needed. */
            ++area->enteredCount;
            return 1;
        }
        return failDeadlockRisk(worker, failReason, area, highest, METHOD_NAME);
    }
    /* Like the mutex kind of semaphore it replaces, the area's mutex waits
     * without bound whatever the time-out. */
    (void)timeout;
    if (isTracked(worker->factory, area)) [[unlikely]] {
        return enterTracked(worker, area, METHOD_NAME);
    }
    uint32_t seen;
    if (!tryLockArea(area, &seen)) [[unlikely]] {
        return enterContended(worker, area, seen);
    }
    recordTaken(worker, area);
    return 1;
}

int32_t VRAKWorker_enterExclusiveArea(struct VRAKWorker *worker, int32_t *failReason,
                                      struct VRAKExclusiveArea *area) noexcept
{
    return VRAKWorker_enterExclusiveAreaWithTimeout(worker, failReason, area, nullptr);
}

/* The common path mirrors enter's: the area's line is written only between
 * the tests and the give, the held list is tidied after the give, and a
 * sleeping waiter is woken, and the calls waiting for no area held are
 * made, last, so nothing is kept across a call. */
int32_t VRAKWorker_leaveExclusiveArea(struct VRAKWorker *worker, int32_t *failReason,
                                      struct VRAKExclusiveArea *area) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorker_leaveExclusiveArea";
    if (worker == nullptr || area == nullptr) [[unlikely]] {
        return failNullArgument(worker, failReason, METHOD_NAME);
    }
    if (area->enteredCount > 1) {
        --area->enteredCount;
        return 1;
    }
    if (isTracked(worker->factory, area)) [[unlikely]] {
        return leaveTracked(worker, area, METHOD_NAME);
    }
    const HeldLinks links = recordGiven(area);
    const bool waiters = giveArea(area);
    forgetHeld(worker, &area->node, links);
    if (waiters || callsDue(worker)) [[unlikely]] {
        return leaveWaking(worker, area, waiters);
    }
    return 1;
}

int32_t VRAKWorker_callWithoutAreas(struct VRAKWorker *worker, VRAKWorkerCallFnc function, void *argument) noexcept
{
    if (worker == nullptr || function == nullptr || worker->callCount >= VRAK_WORKER_CALL_CAPACITY) {
        return 0;
    }
    /* With no area held, calls wait only while the leave of the last one
     * makes them (a call asking for another): the new one goes after them. */
    if (worker->highestEa == nullptr && worker->callCount == 0) {
        function(argument);
        return 1;
    }
    worker->calls[worker->callCount++] = VRAKWorkerCall{function, argument};
    return 1;
}

int32_t VRAKWorker_isInExclusiveArea(const struct VRAKWorker *worker, const char *areaName) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorker_isInExclusiveArea";
    if (worker == nullptr) {
        WLOG_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "worker is NULL");
        return 0;
    }
    for (const VRAKInlineListNode *n = VRAKInlineList_getFirst(&worker->eaList); n != nullptr; n = n->next) {
        const VRAKExclusiveArea *held = reinterpret_cast<const VRAKExclusiveArea *>(n);
        if (held->name != nullptr && areaName != nullptr && strcmp(held->name, areaName) == 0) {
            return 1;
        }
    }
    return 0;
}

int32_t VRAKWorker_isInExclusiveAreaLevelLowerOrEqualThan(const struct VRAKWorker *worker, int32_t level) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorker_isInExclusiveAreaLevelLowerOrEqualThan";
    if (worker == nullptr) {
        WLOG_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "worker is NULL");
        return 0;
    }
    for (const VRAKInlineListNode *n = VRAKInlineList_getFirst(&worker->eaList); n != nullptr; n = n->next) {
        if (reinterpret_cast<const VRAKExclusiveArea *>(n)->level <= level) {
            return 1;
        }
    }
    return 0;
}

void VRAKWorker_printExclusiveAreas(const struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorker_printExclusiveAreas";
    if (worker == nullptr) {
        WLOG_PARAM(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "worker is NULL");
        return;
    }
    const VRAKInlineListNode *n = VRAKInlineList_getFirst(&worker->eaList);
    if (n == nullptr) {
        ORXLog_plainText("worker is not in any exclusive areas\n");
        return;
    }
    for (; n != nullptr; n = n->next) {
        const VRAKExclusiveArea *held = reinterpret_cast<const VRAKExclusiveArea *>(n);
        ORXLog_plainText("name: %s, level: %d, refcount: %d, enteredCount: %d\n",
                         held->name != nullptr ? held->name : "", held->level, held->refCount, held->enteredCount);
    }
}

void VRAKWorker_setEaTimeBasedLoggingLevelAndThreshold(struct VRAKWorkerFactory *factory, int32_t level,
                                                       const struct ORXNtpTime *threshold) noexcept
{
    static const char *const METHOD_NAME = "VRAKWorker_setEaTimeBasedLoggingLevelAndThreshold";
    if (factory == nullptr || threshold == nullptr) {
        return;
    }
    if (threshold->sec < (int64_t)0xFFFFFFFF) {
        WLOG_PARAM(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE,
                   "%s property set to non-default value.", EA_TIMEOUT_PROPERTY);
    }
    if (level != VRAK_WORKER_EA_TIME_BASED_LOGGING_LEVEL_DEFAULT) {
        WLOG_PARAM(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_EMPTY_TEMPLATE,
                   "%s property set to non-default value.", EA_LEVEL_PROPERTY);
    }
    factory->eaTimeBasedLoggingLevel = level;
    factory->eaTimeBasedLoggingThreshold = *threshold;
    if (threshold->sec < (int64_t)0xFFFFFFFF) {
        g_eaTimingRequested.once.store(true, std::memory_order_relaxed);
    }
}

struct VRAKWorkerFactory *VRAKWorkerGlobals_getWorkerFactory(void) noexcept { return g_workerFactory; }

void VRAKWorkerGlobals_setWorkerFactory(struct VRAKWorkerFactory *factory) noexcept { g_workerFactory = factory; }

} // extern "C"
