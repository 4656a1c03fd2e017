/* The advanced logger: set-up, the router that the log call's output hook
 * points to, the line composer and the per-worker queues of recent error and
 * warning lines.
 *
 * Records and owners: the process-wide state (ADVLOGLogger_g_state) belongs
 * to the creator's calls preinit / init / finalize; other threads may log
 * meanwhile, and finalize waits for the threads inside the router (its gate
 * below) before it frees anything they read. Three fast buffer pools (own mutex each) give the device sets,
 * the queues and the built-in devices. Each worker owns two per-worker
 * objects, its device set and its queue, made on first use by the worker's
 * own thread and destroyed with the worker or when finalize destroys the
 * kinds.
 *
 * Threads: any thread may log. The router builds the message info on its
 * stack, reads the device sets under the read lock (slot changes take the
 * write lock) and updates the calling worker's queue without a lock, since
 * only that worker's thread writes it. A per-thread re-entry guard (a
 * storage slot holding 22 while the thread is inside the router) sends a
 * line logged by a device, a clock or the worker provider during routing to
 * standard output instead of recursing.
 */
#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <thread>

#include "advlog/logger/Logger.h"
#include "advlog/logger/Logger_impl.h"
#include "clock/Clock.h"
#include "log/common/Log.h"
#include "osapi/concurrency/RwLock.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/context/Context.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "osapi/thread/Tss.h"
#include "osapi/utility/Time.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/worker/Worker.h"

// The initialiser is positional, so its order must follow the struct's fields. The -1 is the guard
// key's "no key" value, and the last six entries are the print masks, one per level. Finalize
// brings the pointers and the key back to these values but leaves the masks alone, so a mask set
// earlier still holds after a new init.
struct ADVLOGLoggerState ADVLOGLogger_g_state = {nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 {nullptr, nullptr, nullptr, nullptr, nullptr},
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 -1,
                                                 nullptr,
                                                 {ADVLOG_LOGGER_PRINT_MASK_DEFAULT, ADVLOG_LOGGER_PRINT_MASK_DEFAULT,
                                                  ADVLOG_LOGGER_PRINT_MASK_DEFAULT, ADVLOG_LOGGER_PRINT_MASK_DEFAULT,
                                                  ADVLOG_LOGGER_PRINT_MASK_DEFAULT, ADVLOG_LOGGER_PRINT_MASK_DEFAULT}};

extern "C" {
// With no clock set, lines carry a timestamp of zero seconds and zero fraction. Init and setClock
// store the caller's pointer, and finalize only forgets it without deleting the clock.
struct ORXClock *ADVLOGLogger_g_TimestampClock = nullptr;
}

namespace {

ADVLOGLoggerState &S = ADVLOGLogger_g_state;

// Limits the text made of prefix fields, so that a long thread name or activity context cannot use
// up the room of the logged line itself.
constexpr size_t kPrefixMax = 767;
// The longest composed text without its terminator. It must not fall below kPrefixMax, since the
// composer subtracts the prefix length from it in unsigned arithmetic.
constexpr size_t kTextMax = ORX_LOG_LINE_MAX - 1;
constexpr size_t kCategoriesMax = 35;
constexpr size_t kUtcTextMax = 30;

// Every opening code must be 7 characters long, because prefixField copies kColorOpenLen bytes
// whichever colour it is given. The assertion below measures only kGreen and kReset, so check the
// length by hand when changing or adding another colour.
constexpr char kGreen[] = "\x1b[0;32m";
constexpr char kRed[] = "\x1b[0;31m";
constexpr char kYellow[] = "\x1b[0;33m";
constexpr char kBlue[] = "\x1b[0;34m";
constexpr char kReset[] = "\x1b[0m";
constexpr size_t kColorOpenLen = sizeof(kGreen) - 1;
constexpr size_t kColorResetLen = sizeof(kReset) - 1;
static_assert(kColorOpenLen == 7 && kColorResetLen == 4, "colour codes");

// Indexed by level index, so the order here must match the ORX_LOG_INDEX_ values.
const char *const kLevelName[ORX_LOG_LEVEL_COUNT] = {"FATAL", "ERROR", "WARNING", "LOCAL", "REMOTE", "DEBUG"};

// An index outside the table gives an empty string rather than null, so callers can pass the
// result straight to strlen or printf.
const char *levelName(uint32_t levelIndex) noexcept
{
    return levelIndex < ORX_LOG_LEVEL_COUNT ? kLevelName[levelIndex] : "";
}

/* The text under construction; buf stays terminated at len. */
struct Composer {
    char *buf;
    size_t len;
    bool color;
};

// Does no bounds check: the caller must have made sure that n more characters and the terminator
// fit in buf.
void append(Composer *c, const char *s, size_t n) noexcept
{
    memcpy(c->buf + c->len, s, n);
    c->len += n;
    c->buf[c->len] = '\0';
}

/* One prefix field: plain opening text, the (coloured) body, plain closing
 * text. A field that does not fit the prefix whole is left out. */
bool prefixField(Composer *c, const char *open, const char *body, size_t bodyLen, const char *color,
                 const char *close) noexcept
{
    // The whole length is worked out before anything is written, so a field never appears cut or
    // with a colour left open. A 30-character timestamp between "[" and "] " needs 33 characters,
    // or 44 when painted, since the two colour codes add 7 and 4.
    const size_t openLen = strlen(open);
    const size_t closeLen = strlen(close);
    const bool paint = c->color && color != nullptr;
    const size_t need = openLen + bodyLen + closeLen + (paint ? kColorOpenLen + kColorResetLen : 0);
    // The first test keeps kPrefixMax - c->len from wrapping below zero. A field that ends exactly
    // at kPrefixMax still fits.
    if (c->len > kPrefixMax || need > kPrefixMax - c->len) {
        return false;
    }
    append(c, open, openLen);
    if (paint) {
        append(c, color, kColorOpenLen);
    }
    append(c, body, bodyLen);
    if (paint) {
        append(c, kReset, kColorResetLen);
    }
    append(c, close, closeLen);
    return true;
}

// A key of -1 means that the thread contexts have no storage slot, so callers ask this before they
// read a context's depth or flags.
bool contextSupportOn() noexcept { return ORXOsapiContextSupport_getTssKey() != -1; }

// The worker's own activity context wins over the one of the calling thread, even when its flags
// are 0: the thread's context is read only if there is no worker or the worker has no context.
uint32_t categoryFlags(struct VRAKWorker *worker) noexcept
{
    if (worker != nullptr && worker->activityContext != nullptr) {
        return worker->activityContext->categoryFlags;
    }
    if (contextSupportOn()) {
        const struct ORXOsapiContext *context = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
        if (context != nullptr) {
            return context->categoryFlags;
        }
    }
    return 0;
}

// Builds "LC:" followed by the labels of the set flags, separated by commas, in the fixed order of
// bits. The output buffer must hold kCategoriesMax + 1 bytes. A flag whose label is null is
// skipped without leaving a comma behind.
size_t categoriesText(char *out, uint32_t flags) noexcept
{
    static const uint32_t bits[3] = {ORX_LOG_CATEGORY_DISCOVERY, ORX_LOG_CATEGORY_SECURITY, ORX_LOG_CATEGORY_USER};
    size_t n = 0;
    memcpy(out, "LC:", 3);
    n = 3;
    bool first = true;
    for (int i = 0; i < 3; ++i) {
        if ((flags & bits[i]) == 0 || ORXLogCategory_g_label[i] == nullptr) {
            continue;
        }
        const size_t labelLen = strlen(ORXLogCategory_g_label[i]);
        const size_t sep = first ? 0 : 1;
        // Counts the comma too: after "LC:" and a label of 9 characters n is 12, so a second label
        // of 8 needs 1 + 8 more and ends at 21. The first label that does not fit ends the list,
        // and later ones are not tried even if they are shorter.
        if (n + sep + labelLen > kCategoriesMax) {
            break;
        }
        if (!first) {
            out[n++] = ',';
        }
        memcpy(out + n, ORXLogCategory_g_label[i], labelLen);
        n += labelLen;
        first = false;
    }
    out[n] = '\0';
    return n;
}

void timestampText(char *out, size_t size, const struct ORXNtpTime *t) noexcept
{
    // Success with an empty text counts as failure too, so the field is never printed as bare
    // brackets. The fallback below writes plain seconds and microseconds.
    if (ORXOsapiUtility_getUtcTime(out, size, t, 1, 1, 1) && out[0] != '\0') {
        return;
    }
    long long sec = (long long)t->sec;
    uint32_t usec = ORXNtpTime_fracToMicrosec(t->frac);
    // Converting the fraction may round up to a full second, which six digits cannot show. With
    // sec 5 and usec 1000000 the carry gives "0000000006.000000".
    if (usec >= 1000000u) {
        sec += 1;
        usec -= 1000000u;
    }
    snprintf(out, size, "%10.10lld.%6.6u", sec, usec);
}

void destroyQueueElement(struct ADVLOGMessageInfo *element) noexcept { ORXOsapiHeap_freeStructure(element); }

// Also used on a half-built queue. Capacity counts the elements made so far, so if the third
// allocation fails it is 2 and just those two are freed. If the array itself is missing, only the
// queue's buffer goes back to the pool, which must be the one it came from.
void destroyQueue(struct ADVLOGLoggerCircularQueue *queue, struct VRAKFastBufferPool *pool) noexcept
{
    if (queue == nullptr) {
        return;
    }
    if (queue->element != nullptr) {
        for (uint32_t i = 0; i < queue->capacity; ++i) {
            queue->destroyElement(queue->element[i]);
        }
        ORXOsapiHeap_freeArray(queue->element);
    }
    queue->element = nullptr;
    queue->capacity = 0;
    VRAKFastBufferPool_returnBuffer(pool, queue);
}

/* Per-worker object kinds. */
void *createDeviceMgrObject(void *, struct VRAKWorker *) noexcept { return ADVLOGLoggerDeviceMgr_new(); }

void destroyDeviceMgrObject(void *object, void *, struct VRAKWorker *) noexcept
{
    ADVLOGLoggerDeviceMgr_delete((struct ADVLOGLoggerDeviceMgr *)object);
}

// The param is the queue pool that init registered with the kind. The destroy hook gets the same
// pool, so each queue returns to where it was taken from.
void *createQueueObject(void *param, struct VRAKWorker *) noexcept
{
    return ADVLOGLoggerCircularQueue_init((struct VRAKFastBufferPool *)param);
}

void destroyQueueObject(void *object, void *param, struct VRAKWorker *) noexcept
{
    destroyQueue((struct ADVLOGLoggerCircularQueue *)object, (struct VRAKFastBufferPool *)param);
}

/* The thread module's destroy hook returns nothing. */
void destroyWorkerHook(struct VRAKWorker *worker) noexcept { (void)ADVLOGLogger_destroyWorker(worker); }

// The pools start with 4 buffers and grow by 4 without an upper limit, since the number of workers
// is not known beforehand. Multi-threaded access is needed because each worker's thread takes its
// own objects on first use, possibly at the same time as others.
struct VRAKFastBufferPool *newPool(int32_t size, int32_t alignment, const char *typeName) noexcept
{
    struct VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth.initial = 4;
    property.growth.maximal = VRAK_FAST_BUFFER_POOL_UNLIMITED;
    property.growth.increment = 4;
    property.multiThreadedAccess = 1;
    return VRAKFastBufferPool_newWithParams(size, alignment, nullptr, nullptr, nullptr, nullptr, &property, typeName,
                                            0);
}

// Everything taken from the pools must be back before this runs. The pointers are cleared because
// preinit takes a non-null device set pool as a sign that the pools still exist.
void deletePools() noexcept
{
    VRAKFastBufferPool_delete(S.deviceMgrPool);
    VRAKFastBufferPool_delete(S.queuePool);
    VRAKFastBufferPool_delete(S.builtinPool);
    S.deviceMgrPool = nullptr;
    S.queuePool = nullptr;
    S.builtinPool = nullptr;
}

void storeInQueue(struct ADVLOGLoggerCircularQueue *queue, const struct ADVLOGMessageInfo *info) noexcept
{
    // Guards the modulo below, which would otherwise divide by zero.
    if (queue->capacity == 0) {
        return;
    }
    struct ADVLOGMessageInfo *element = queue->element[queue->writeIndex];
    element->levelIndex = info->levelIndex;
    element->moduleWord = info->moduleWord;
    element->messageId = info->messageId;
    element->facility = info->facility;
    element->timestamp = info->timestamp;
    // Only the used part of the text is copied, not the whole fixed-size array. The copied text is
    // the composed one, prefix included.
    const size_t n = strnlen(info->text, sizeof(info->text) - 1);
    memcpy(element->text, info->text, n);
    element->text[n] = '\0';
    // Once the queue is full, each store overwrites the oldest element while count stays at the
    // capacity. With a capacity of 4, the fifth store lands in slot 0 and leaves writeIndex at 1
    // and count at 4; the oldest line is then the one in slot 1.
    queue->writeIndex = (queue->writeIndex + 1) % queue->capacity;
    if (queue->count != queue->capacity) {
        ++queue->count;
    }
}

/* Bounded appends of the recent-message listing. */
struct Listing {
    char *buf;
    size_t cap; /* characters before the terminator */
    size_t len;
    bool stopped;
};

// A null buf makes every append do nothing, which lets the caller measure the listing without
// writing it. Text that does not fit is cut at cap and sets stopped, so a shorter piece coming
// later cannot be added after the gap.
void listAppend(Listing *l, const char *s, size_t n) noexcept
{
    if (l->buf == nullptr || l->stopped) {
        return;
    }
    if (n > l->cap - l->len) {
        n = l->cap - l->len;
        l->stopped = true;
    }
    memcpy(l->buf + l->len, s, n);
    l->len += n;
    l->buf[l->len] = '\0';
}

// Writes k blanks in pieces no longer than the static string, and gives up as soon as the listing
// is full.
void listBlanks(Listing *l, uint32_t k) noexcept
{
    static const char blanks[] = "          ";
    while (k > 0 && !l->stopped) {
        const uint32_t n = k < sizeof(blanks) - 1 ? k : (uint32_t)(sizeof(blanks) - 1);
        listAppend(l, blanks, n);
        k -= n;
    }
}

/* The router's gate: open from a successful init until finalize. A
 * finalize closes it and waits until no thread is inside the router before
 * it frees what the router reads (the lock, the device sets, the pools, the
 * guard key): a thread that read the log hook just before the creator
 * swapped it back still enters the router. Entering counts first and then
 * reads the gate, closing writes the gate and then reads the count (both
 * sequentially consistent), so either the closer waits for the thread or
 * the thread sees the gate closed and hands its line to the default hook.
 * A finalize from inside the router (a device's write doing so) is refused:
 * the router still holds the lock and walks the sets it would free. */
std::atomic<int32_t> g_routerOpen{0};
// Counts the threads between entry to and exit from ADVLOGLogger_onLogMessage, including those
// that find the gate closed and use the default hook.
std::atomic<int32_t> g_threadsRouting{0};
// How deep the calling thread itself is inside the router's entry point; it becomes 2 when a
// device logs during routing. Finalize uses it to recognise a call made from inside the router.
thread_local int32_t t_routingDepth = 0;

// Must not be called by a thread that is itself counted in g_threadsRouting, since it would wait
// for its own exit forever. The gate stays closed afterwards until an init succeeds.
void closeRouterAndWait() noexcept
{
    g_routerOpen.store(0, std::memory_order_seq_cst);
    while (g_threadsRouting.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

} // namespace

/* ---- Shared within the module ------------------------------------------- */

bool ADVLOGLogger_raiseGuard() noexcept
{
    // Returns true only if this call raised the guard, and only then may the caller lower it.
    // False means that there is no key yet, that the thread already holds the guard, or that the
    // slot could not be written. The errno value is kept, so that a log call placed between a
    // failing system call and the check of its errno does not disturb it.
    const int32_t key = S.guardKey;
    if (key == -1) {
        return false;
    }
    const int saved = errno;
    bool raised = false;
    if (ORXOsapiThread_getTss(key) != ADVLOG_LOGGER_GUARD_RAISED) {
        raised = ORXOsapiThread_setTss(key, ADVLOG_LOGGER_GUARD_RAISED) != 0;
    }
    errno = saved;
    return raised;
}

void ADVLOGLogger_lowerGuard() noexcept
{
    // Call this only after a raiseGuard that returned true. Lowering a guard that an outer call
    // raised would let lines logged during the rest of that routing recurse into the router.
    const int saved = errno;
    (void)ORXOsapiThread_setTss(S.guardKey, nullptr);
    errno = saved;
}

void *ADVLOGLogger_peekWorkerObject(struct VRAKWorker *worker, const struct VRAKObjectPerWorker *kind) noexcept
{
    // Reads the worker's slot without creating the object, so plain queries allocate nothing. Null
    // means that the worker, the kind or the object does not exist; the worker's bucket array may
    // itself be missing.
    if (worker == nullptr || kind == nullptr || kind->bucket < 0 || kind->bucket >= VRAK_WORKER_FACTORY_BUCKET_COUNT) {
        return nullptr;
    }
    void **objects = worker->objects[kind->bucket];
    return objects != nullptr ? objects[kind->index] : nullptr;
}

struct ADVLOGLoggerDeviceMgr *ADVLOGLogger_assertDeviceMgrGuarded(struct VRAKWorker *worker) noexcept
{
    // Creating the device set may log, and that line would enter the router and ask for the very
    // object being made. The raised guard sends such lines to standard output instead. As a result
    // this returns null before init, when there is no guard key, and on a thread that is already
    // routing.
    if (worker == nullptr || S.deviceMgrKind == nullptr || !ADVLOGLogger_raiseGuard()) {
        return nullptr;
    }
    struct ADVLOGLoggerDeviceMgr *mgr =
        (struct ADVLOGLoggerDeviceMgr *)VRAKWorker_assertObject(worker, S.deviceMgrKind);
    ADVLOGLogger_lowerGuard();
    return mgr;
}

extern "C" {

/* ---- Set-up and tear-down ------------------------------------------------- */

int32_t ADVLOGLogger_preinit(void) noexcept
{
    static const char *const METHOD_NAME = "ADVLOGLogger_preinit";
    // The lock stands for the whole preinit state: once it exists, further calls succeed without
    // doing anything. That lets init call this whether or not the creator did so before.
    if (S.lock != nullptr) {
        return 1;
    }
    S.lock = ORXOsapiRWLock_new();
    if (S.lock == nullptr) {
        ADVLOGLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "rwLock");
        return 0;
    }
    // Pools without a lock are a state that neither a failed preinit nor finalize_preinit leaves
    // behind, so the call undoes its new lock and fails rather than replace pools that may be in
    // use.
    if (S.deviceMgrPool != nullptr) {
        ADVLOGLog_msg(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "preinit already called; failing");
        ORXOsapiRWLock_delete(S.lock);
        S.lock = nullptr;
        return 0;
    }
    S.deviceMgrPool = newPool((int32_t)sizeof(struct ADVLOGLoggerDeviceMgr),
                              (int32_t)alignof(struct ADVLOGLoggerDeviceMgr), "struct ADVLOGLoggerDeviceMgr");
    S.queuePool = newPool((int32_t)sizeof(struct ADVLOGLoggerCircularQueue),
                          (int32_t)alignof(struct ADVLOGLoggerCircularQueue), "struct ADVLOGLoggerCircularQueue");
    S.builtinPool = newPool((int32_t)sizeof(struct ADVLOGLoggerDeviceBuiltin),
                            (int32_t)alignof(struct ADVLOGLoggerDeviceBuiltin), "struct ADVLOGLoggerDeviceBuiltin");
    // The global set is made only when all three pools exist. Otherwise it stays null, so the
    // single test below covers the failure of a pool as well as that of the set, and one path
    // undoes everything.
    if (S.deviceMgrPool != nullptr && S.queuePool != nullptr && S.builtinPool != nullptr) {
        S.globalDevices = ADVLOGLoggerDeviceMgr_new();
    }
    if (S.globalDevices == nullptr) {
        ADVLOGLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "device manager");
        deletePools();
        ORXOsapiRWLock_delete(S.lock);
        S.lock = nullptr;
        return 0;
    }
    return 1;
}

int32_t ADVLOGLogger_init(struct VRAKWorkerFactory *workerFactory,
                          const struct ADVLOGLoggerWorkerProvider *workerProvider, struct ORXClock *timestampClock,
                          void *data) noexcept
{
    static const char *const METHOD_NAME = "ADVLOGLogger_init";
    // The provider is checked before any state changes, so a rejected call leaves an earlier
    // set-up as it was.
    if (workerProvider == nullptr || workerProvider->data == nullptr) {
        ADVLOGLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s,
                      "workerProvider::data == NULL. Make sure ADVLogger is properly initialized.");
        return 0;
    }
    if (workerProvider->getWorker == nullptr) {
        ADVLOGLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s,
                      "workerProvider::getWorker == NULL. Make sure ADVLogger is properly initialized.");
        return 0;
    }
    // A repeated init is only warned about: it goes on and replaces the provider, factory, creator
    // data and clock, while the lock, pools, guard key and object kinds stay.
    if (S.workerFactory != nullptr) {
        ADVLOGLog_msg(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "warning: was init already called?");
    }
    if (!ADVLOGLogger_preinit()) {
        return 0;
    }
    // The provider struct is copied, so the caller's own need not outlive the call, but what its
    // data pointer refers to must stay valid until finalize.
    S.provider = *workerProvider;
    S.workerFactory = workerFactory;
    S.creatorData = data;
    ADVLOGLogger_g_TimestampClock = timestampClock;
    if (S.guardKey == -1) {
        int32_t key = -1;
        if (!ORXOsapiThread_createKey(&key)) {
            ADVLOGLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "blocking key");
            return 0;
        }
        S.guardKey = key;
    }
    /* A repeated init keeps the kinds it registered the first time. */
    if (S.deviceMgrKind == nullptr) {
        S.deviceMgrKind = VRAKWorkerFactory_createObjectPerWorker(
            workerFactory, "ADVLOGLoggerDeviceMgr", createDeviceMgrObject, nullptr, destroyDeviceMgrObject, nullptr);
        if (S.deviceMgrKind == nullptr) {
            ADVLOGLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "ADVLOGLoggerDeviceMgr");
            return 0;
        }
    }
    if (S.queueKind == nullptr) {
        // The queue pool is handed over as the parameter of both hooks, so preinit must have made
        // it by now.
        S.queueKind = VRAKWorkerFactory_createObjectPerWorker(
            workerFactory, "ADVLOGLoggerMessageQueue", createQueueObject, S.queuePool, destroyQueueObject, S.queuePool);
        if (S.queueKind == nullptr) {
            ADVLOGLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "ADVLOGLoggerMessageQueue");
            return 0;
        }
    }
    // From here on the thread module makes, destroys and associates workers through the provider.
    // Init does not make the router the output hook; ADVLOGLogger_install does that.
    ORXOsapiThread_createWorker = ADVLOGLogger_createWorker;
    ORXOsapiThread_destroyWorker = destroyWorkerHook;
    ORXOsapiThread_associateWorker = ADVLOGLogger_associateWorkerWithCurrentThread;
    /* Last: everything the router reads is in place. */
    g_routerOpen.store(1, std::memory_order_seq_cst);
    return 1;
}

int32_t ADVLOGLogger_install(void) noexcept
{
    // If this runs before init, nothing is lost: the gate is still closed, so the router passes
    // each line on to the default hook.
    ORXLog_registerOnMessageMethod(ADVLOGLogger_onLogMessage);
    return 1;
}

int32_t ADVLOGLogger_uninstall(void) noexcept
{
    // Threads that have already fetched the router's address may still enter it after this
    // returns. Finalize therefore relies on the gate and the thread count, not on this call.
    ORXLog_registerOnMessageMethod(ORXLog_getDefaultOnMessageMethod());
    return 1;
}

void ADVLOGLogger_finalize_preinit(struct VRAKWorker *worker) noexcept
{
    // Waiting here would never end, because the calling thread's own entry keeps g_threadsRouting
    // above zero. Nothing has been changed at this point, so the logger goes on working.
    if (t_routingDepth > 0) return; /* refused: see the router's gate */
    closeRouterAndWait();
    if (S.lock != nullptr) {
        ORXOsapiRWLock_delete(S.lock);
        S.lock = nullptr;
    }
    // The global set goes before the pools, just like the workers' objects below.
    if (S.globalDevices != nullptr) {
        ADVLOGLoggerDeviceMgr_delete(S.globalDevices);
        S.globalDevices = nullptr;
    }
    /* The workers' sets and queues come from the pools deleted below, so the
     * kinds go first whether or not the caller names a worker: a worker
     * destroyed later must not hand them back to a deleted pool. */
    if (S.workerFactory != nullptr) {
        if (S.deviceMgrKind != nullptr) {
            VRAKWorkerFactory_destroyObjectPerWorker(S.workerFactory, S.deviceMgrKind, worker);
        }
        if (S.queueKind != nullptr) {
            VRAKWorkerFactory_destroyObjectPerWorker(S.workerFactory, S.queueKind, worker);
        }
    }
    S.deviceMgrKind = nullptr;
    S.queueKind = nullptr;
    deletePools();
}

int32_t ADVLOGLogger_finalize(struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "ADVLOGLogger_finalize";
    // Repeats the test of finalize_preinit, which returns nothing, so that the caller learns of
    // the refusal and the key, provider and hooks below are not cleared under a running router.
    if (t_routingDepth > 0) {
        ADVLOGLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s, "finalize inside the router");
        return 0;
    }
    ADVLOGLogger_finalize_preinit(worker);
    // The key goes only after finalize_preinit has waited for the routing threads, since each of
    // them still needs it to lower its guard.
    if (S.guardKey != -1) {
        if (!ORXOsapiThread_deleteKey(nullptr, S.guardKey)) {
            ADVLOGLog_msg(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_DESTRUCTION_FAILURE_s, "blocking key");
        }
        S.guardKey = -1;
    }
    // A zeroed provider makes the worker calls below answer null or 0 instead of calling into a
    // creator that may be gone.
    memset(&S.provider, 0, sizeof(S.provider));
    S.workerFactory = nullptr;
    S.creatorData = nullptr;
    ADVLOGLogger_g_TimestampClock = nullptr;
    ORXOsapiThread_createWorker = nullptr;
    ORXOsapiThread_destroyWorker = nullptr;
    ORXOsapiThread_associateWorker = nullptr;
    return 1;
}

/* ---- Workers ---------------------------------------------------------------- */

struct VRAKWorker *ADVLOGLogger_getWorker(void) noexcept
{
    // Null before init and after finalize. Routing copes with that by using the global device set
    // and storing no recent message.
    const ADVLOGLoggerGetWorkerFnc fnc = S.provider.getWorker;
    return fnc != nullptr ? fnc(&S.provider) : nullptr;
}

struct VRAKWorker *ADVLOGLogger_createWorker(const char *threadName) noexcept
{
    const ADVLOGLoggerCreateWorkerFnc fnc = S.provider.createWorker;
    return fnc != nullptr ? fnc(&S.provider, threadName) : nullptr;
}

int32_t ADVLOGLogger_destroyWorker(struct VRAKWorker *worker) noexcept
{
    const ADVLOGLoggerDestroyWorkerFnc fnc = S.provider.destroyWorker;
    return fnc != nullptr ? fnc(&S.provider, worker) : 0;
}

int32_t ADVLOGLogger_associateWorkerWithCurrentThread(struct VRAKWorker *worker) noexcept
{
    const ADVLOGLoggerAssociateWorkerFnc fnc = S.provider.associateWorkerWithCurrentThread;
    // The result is 0 only if the provider has no such function; what the function itself returns
    // is not passed on.
    if (fnc == nullptr) {
        return 0;
    }
    (void)fnc(&S.provider, worker);
    return 1;
}

void ADVLOGLogger_printWorkerExclusiveAreas(void) noexcept { VRAKWorker_printExclusiveAreas(ADVLOGLogger_getWorker()); }

/* ---- Masks, clock and locks -------------------------------------------- */

uint32_t ADVLOGLogger_getPrintMaskByLogLevel(uint32_t levelIndex, struct VRAKWorker *worker, int32_t useWorker) noexcept
{
    // An index out of range is treated as the debug level, so the arrays are never read past their
    // end.
    const uint32_t index = levelIndex < ORX_LOG_LEVEL_COUNT ? levelIndex : ORX_LOG_INDEX_DEBUG;
    if (useWorker && worker != nullptr) {
        const struct ADVLOGLoggerDeviceMgr *mgr =
            (const struct ADVLOGLoggerDeviceMgr *)ADVLOGLogger_peekWorkerObject(worker, S.deviceMgrKind);
        // A worker's mask with the top bit set means "not set here" and falls back to the
        // process-wide one: 0xFFFFFFFF reads as -1 and is skipped, while 0 is a real mask that
        // prints no prefix. The worker's set is only peeked at, so asking for a mask does not
        // create it.
        if (mgr != nullptr && (int32_t)mgr->printMask[index] >= 0) {
            return mgr->printMask[index];
        }
    }
    return S.printMask[index];
}

uint32_t ADVLOGLogger_getPrintMask(struct VRAKWorker *worker, int32_t useWorker) noexcept
{
    // The mask of the ERROR level stands for all levels, which holds as long as they were set
    // together through setPrintMask.
    return ADVLOGLogger_getPrintMaskByLogLevel(ORX_LOG_INDEX_ERROR, worker, useWorker);
}

int32_t ADVLOGLogger_setPrintMaskByLogLevel(uint32_t mask, uint32_t levelIndex, struct VRAKWorker *worker,
                                            int32_t useWorker) noexcept
{
    static const char *const METHOD_NAME = "ADVLOGLogger_setPrintMaskByLogLevel";
    // With useWorker the mask goes into the worker's own set, made here if needed, so this fails
    // for a null worker, before init and inside the router. The error is logged after the guard
    // has been lowered again. A level index out of range changes nothing and still returns 1.
    if (useWorker) {
        struct ADVLOGLoggerDeviceMgr *mgr = ADVLOGLogger_assertDeviceMgrGuarded(worker);
        if (mgr == nullptr) {
            ADVLOGLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ADVLOG_LOGGER_LOG_FAILED_TO_GET_s, "logger");
            return 0;
        }
        if (levelIndex < ORX_LOG_LEVEL_COUNT) {
            mgr->printMask[levelIndex] = mask;
        }
        return 1;
    }
    if (levelIndex < ORX_LOG_LEVEL_COUNT) {
        S.printMask[levelIndex] = mask;
    }
    return 1;
}

int32_t ADVLOGLogger_setPrintMask(uint32_t mask, struct VRAKWorker *worker, int32_t useWorker) noexcept
{
    // Starts at ERROR, so the mask of FATAL keeps its value; change that one through
    // setPrintMaskByLogLevel. The loop ends at the first level that fails.
    for (uint32_t level = ORX_LOG_INDEX_ERROR; level < ORX_LOG_LEVEL_COUNT; ++level) {
        if (!ADVLOGLogger_setPrintMaskByLogLevel(mask, level, worker, useWorker)) {
            return 0;
        }
    }
    return 1;
}

void ADVLOGLogger_setClock(struct ORXClock *clock) noexcept { ADVLOGLogger_g_TimestampClock = clock; }

int32_t ADVLOGLogger_takeLockForReading(void) noexcept
{
    // Returns 0 when there is no lock, before preinit or after finalize, so callers must check it
    // and give back only what they took. Devices are written to with the read lock held, so a
    // device's write must not wait for the write lock.
    return S.lock != nullptr && ORXOsapiRWLock_lockReadLock(S.lock, nullptr) == ORX_OSAPI_RWLOCK_OK ? 1 : 0;
}

int32_t ADVLOGLogger_giveLockForReading(void) noexcept
{
    return S.lock != nullptr && ORXOsapiRWLock_unlockReadLock(S.lock) == ORX_OSAPI_RWLOCK_OK ? 1 : 0;
}

int32_t ADVLOGLogger_takeLockForWriting(void) noexcept
{
    return S.lock != nullptr && ORXOsapiRWLock_lockWriteLock(S.lock, nullptr) == ORX_OSAPI_RWLOCK_OK ? 1 : 0;
}

int32_t ADVLOGLogger_giveLockForWriting(void) noexcept
{
    return S.lock != nullptr && ORXOsapiRWLock_unlockWriteLock(S.lock) == ORX_OSAPI_RWLOCK_OK ? 1 : 0;
}

/* ---- Routing ------------------------------------------------------------- */

void ADVLOGLogger_composeMessage(struct ADVLOGMessageInfo *info, uint32_t mask, struct VRAKWorker *worker,
                                 const char *line) noexcept
{
    // The fields go in a fixed order: timestamp, level, thread name, activity context, categories,
    // line break, then the line. The first five share the kPrefixMax limit and drop out whole when
    // they do not fit, while the line is cut to the room that is left.
    Composer c = {info->text, 0, (mask & ADVLOG_LOGGER_PRINT_COLOR) != 0};
    info->text[0] = '\0';

    if (mask & ADVLOG_LOGGER_PRINT_TIMESTAMP) {
        char stamp[kUtcTextMax + 1];
        timestampText(stamp, sizeof(stamp), &info->timestamp);
        prefixField(&c, "[", stamp, strlen(stamp), kGreen, "] ");
    }
    if (mask & ADVLOG_LOGGER_PRINT_LEVEL_NAME) {
        const uint32_t level = (uint32_t)info->levelIndex;
        const char *color = level <= ORX_LOG_INDEX_ERROR ? kRed : level == ORX_LOG_INDEX_WARNING ? kYellow : nullptr;
        const char *name = levelName(level);
        prefixField(&c, "", name, strlen(name), color, " ");
    }
    if (mask & ADVLOG_LOGGER_PRINT_THREAD_NAME) {
        const char *name = worker != nullptr && worker->name != nullptr ? worker->name : "<THREAD?>";
        prefixField(&c, "", name, strlen(name), kBlue, " ");
    }
    const bool supportOn = contextSupportOn();
    const uint32_t depth = supportOn ? ORXOsapiContext_getDepth(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY) : 0;
    const uint32_t categories = (mask & ADVLOG_LOGGER_PRINT_CATEGORIES) ? categoryFlags(worker) : 0;
    const bool categoriesFollow = categories != 0;
    if ((mask & ADVLOG_LOGGER_PRINT_ACTIVITY_CONTEXT) && depth > 0) {
        char context[kPrefixMax + 1];
        // The 3 stands for "[" and the longest closing text, "] "; colours add 11. With 40
        // characters already written and colours on, 767 - 40 - 14 leaves 713 for the context, so
        // a long context is shortened here rather than dropped whole by prefixField.
        const size_t reserved = 3 + (c.color ? kColorOpenLen + kColorResetLen : 0);
        const size_t room = c.len + reserved < kPrefixMax ? kPrefixMax - c.len - reserved : 0;
        context[0] = '\0';
        if (room > 1) {
            (void)ORXOsapiActivityContext_getString(context, room);
        }
        const size_t n = strnlen(context, sizeof(context) - 1);
        // The context and the categories share one pair of brackets. With context C and categories
        // LC:x the result is "[C|LC:x] ", and with no categories "[C] ". An empty context leaves
        // out the bar, giving "[LC:x] ".
        const char *close = categoriesFollow ? (n > 0 ? "|" : "") : "] ";
        prefixField(&c, "[", context, n, kYellow, close);
    }
    if (categoriesFollow) {
        char text[kCategoriesMax + 1];
        const size_t n = categoriesText(text, categories);
        // Without a context there is no open bracket to close, so the categories end with a bar
        // instead, as in "LC:x| ".
        const bool closesContext = (mask & ADVLOG_LOGGER_PRINT_ACTIVITY_CONTEXT) && depth > 0;
        prefixField(&c, "", text, n, kYellow, closesContext ? "] " : "| ");
    }
    if ((mask & ADVLOG_LOGGER_PRINT_LINE_BREAK) && c.len + 3 <= kTextMax) {
        append(&c, "\n  ", 3);
    }
    if (line != nullptr) {
        const size_t n = strnlen(line, kTextMax - c.len);
        append(&c, line, n);
    }
}

static int32_t routeLine(uint32_t formatMask, uint32_t levelIndex, uint32_t moduleWord, uint32_t messageId,
                         uint32_t facility, const char *line) noexcept
{
    // A null line is routed as an empty one, so that the prefix still reaches the devices and the
    // printf below gets a valid string.
    if (line == nullptr) {
        line = "";
    }
    if (!ADVLOGLogger_raiseGuard()) {
        printf("There was a problem while logging the following %s message through the Quorvan built-in "
               "logging system. It will be logged only to STDOUT: %s",
               levelName(levelIndex), line);
        return 0;
    }
    struct ORXNtpTime timestamp = {0, 0};
    struct ORXClock *clock = ADVLOGLogger_g_TimestampClock;
    // No clock at all is fine and leaves the timestamp zero, but a clock that cannot tell the time
    // ends the routing with 0. Every return from here on must lower the guard, or this thread's
    // later lines would go only to standard output.
    if (clock != nullptr && (clock->getTime == nullptr || !clock->getTime(clock, &timestamp))) {
        ADVLOGLogger_lowerGuard();
        return 0;
    }
    struct VRAKWorker *worker = ADVLOGLogger_getWorker();
    struct ADVLOGLoggerDeviceMgr *mgr = nullptr;
    struct ADVLOGLoggerCircularQueue *queue = nullptr;
    if (worker != nullptr) {
        // Asserting creates the object on the worker's first line, so a worker that never logs
        // costs nothing. If it cannot be made, the global set takes its place, and a missing queue
        // only means that the line is not remembered.
        if (S.deviceMgrKind != nullptr) {
            mgr = (struct ADVLOGLoggerDeviceMgr *)VRAKWorker_assertObject(worker, S.deviceMgrKind);
        }
        if (S.queueKind != nullptr) {
            queue = (struct ADVLOGLoggerCircularQueue *)VRAKWorker_assertObject(worker, S.queueKind);
        }
    }
    struct ADVLOGLoggerDeviceMgr *global = S.globalDevices;
    if (mgr == nullptr) {
        mgr = global;
    }
    if (mgr == nullptr) {
        ADVLOGLogger_lowerGuard();
        return 0;
    }

    struct ADVLOGMessageInfo info;
    info.levelIndex = (int32_t)levelIndex;
    info.moduleWord = moduleWord;
    info.messageId = messageId;
    info.timestamp = timestamp;
    info.facility = (int32_t)facility;
    // A prefix field appears only if its bit is in both masks: when the configured mask asks for
    // timestamp and level name but formatMask allows only the level name, the timestamp is left
    // out.
    ADVLOGLogger_composeMessage(
        &info, ADVLOGLogger_getPrintMaskByLogLevel(levelIndex, worker, worker != nullptr) & formatMask, worker, line);

    // If the lock cannot be taken, the devices are skipped, but the message may still be stored in
    // the worker's queue below.
    if (ADVLOGLogger_takeLockForReading()) {
        struct ADVLOGLoggerDeviceMgr *set = mgr;
        // A worker's set with no devices and no link counts as not configured, and the global
        // devices are used. One with devices but no link replaces the global set for this worker;
        // one with a link writes to both, its own devices first.
        if (VRAKInlineList_getSize(&set->list) == 0 && set->alsoToGlobal == nullptr) {
            set = global;
        }
        /* A worker's set links at most to the global one, which links nowhere. */
        for (int hops = 0; set != nullptr && hops < 2; ++hops) {
            for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&set->list); n != nullptr; n = n->next) {
                // The cast relies on the list node being the first member of
                // ADVLOGLoggerDeviceEntry.
                struct ADVLOGLoggerDevice *device = ((struct ADVLOGLoggerDeviceEntry *)n)->device;
                if (device != nullptr && device->write != nullptr) {
                    device->write(device, worker, &info);
                }
            }
            // A set that links to itself ends the walk here, so its devices do not get the line
            // twice.
            set = set->alsoToGlobal != set ? set->alsoToGlobal : nullptr;
        }
        (void)ADVLOGLogger_giveLockForReading();
    }

    // The levels other than ERROR and WARNING do not enter the queue, FATAL included. No lock is
    // held here, since the queue belongs to the calling worker.
    if (queue != nullptr && (levelIndex == ORX_LOG_INDEX_ERROR || levelIndex == ORX_LOG_INDEX_WARNING)) {
        storeInQueue(queue, &info);
    }
    ADVLOGLogger_lowerGuard();
    // The length of the composed text, prefix included, whether or not a device wrote it.
    return (int32_t)strlen(info.text);
}

int32_t ADVLOGLogger_onLogMessage(uint32_t formatMask, uint32_t levelIndex, uint32_t moduleWord, uint32_t messageId,
                                  uint32_t facility, const char *line) noexcept
{
    // The count must go up before the gate is read below. The other way round, a closer could see
    // zero between the two steps and free the lock and sets that this thread is about to use.
    g_threadsRouting.fetch_add(1, std::memory_order_seq_cst);
    ++t_routingDepth;
    const int32_t written =
        g_routerOpen.load(std::memory_order_seq_cst) != 0
            ? routeLine(formatMask, levelIndex, moduleWord, messageId, facility, line)
            : ORXLog_getDefaultOnMessageMethod()(formatMask, levelIndex, moduleWord, messageId, facility, line);
    --t_routingDepth;
    // Release order makes everything this thread did in the router visible to the closer that
    // reads the count as zero, so the frees that follow come strictly after those reads.
    g_threadsRouting.fetch_sub(1, std::memory_order_release);
    return written;
}

/* ---- Recent messages ----------------------------------------------------- */

struct ADVLOGMessageInfo *ADVLOGLogger_createMessageQueueElement(void) noexcept
{
    static const char *const METHOD_NAME = "ADVLOGLogger_createMessageQueueElement";
    struct ADVLOGMessageInfo *element = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&element, struct ADVLOGMessageInfo)) {
        // In this module elements are made while the guard is raised, so this line goes to
        // standard output and does not ask for the queue that is being built.
        ADVLOGLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                      (int)sizeof(struct ADVLOGMessageInfo));
        return nullptr;
    }
    element->text[0] = '\0';
    element->levelIndex = ORX_LOG_INDEX_DEBUG;
    element->moduleWord = ORX_LOG_MODULE_ADVLOG;
    element->messageId = 0;
    element->timestamp.sec = 0;
    element->timestamp.frac = 0;
    element->facility = ORX_LOG_FACILITY_LOCAL7;
    return element;
}

struct ADVLOGLoggerCircularQueue *ADVLOGLoggerCircularQueue_init(struct VRAKFastBufferPool *pool) noexcept
{
    static const char *const METHOD_NAME = "ADVLOGLoggerCircularQueue_init";
    struct ADVLOGLoggerCircularQueue *queue =
        pool != nullptr ? (struct ADVLOGLoggerCircularQueue *)VRAKFastBufferPool_getBuffer(pool) : nullptr;
    if (queue == nullptr) {
        return nullptr;
    }
    // Set before the first step that can fail, because destroyQueue reads element, capacity and
    // destroyElement, and a buffer from the pool may hold old contents.
    queue->capacity = 0;
    queue->count = 0;
    queue->writeIndex = 0;
    queue->element = nullptr;
    queue->createElement = ADVLOGLogger_createMessageQueueElement;
    queue->destroyElement = destroyQueueElement;
    if (!ORXOsapiHeap_allocateArray(&queue->element, ADVLOG_LOGGER_MESSAGE_QUEUE_CAPACITY, void *)) {
        ADVLOGLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd,
                      (int)ADVLOG_LOGGER_MESSAGE_QUEUE_CAPACITY, (int)sizeof(void *));
        queue->element = nullptr;
        destroyQueue(queue, pool);
        return nullptr;
    }
    for (uint32_t i = 0; i < ADVLOG_LOGGER_MESSAGE_QUEUE_CAPACITY; ++i) {
        struct ADVLOGMessageInfo *element = queue->createElement();
        if (element == nullptr) {
            destroyQueue(queue, pool);
            return nullptr;
        }
        queue->element[i] = element;
        // Raised only once the element is in its slot, so that destroyQueue frees exactly the
        // elements that exist.
        ++queue->capacity;
    }
    return queue;
}

int32_t ADVLOGLogger_getLastErrorMessages(struct VRAKWorker *worker, char *buffer, int32_t *length) noexcept
{
    static const char *const METHOD_NAME = "ADVLOGLogger_getLastErrorMessages";
    Listing listing = {buffer, 0, 0, false};
    if (buffer != nullptr) {
        buffer[0] = '\0';
        // A missing or non-positive length gives a capacity of 0, so the buffer receives an empty
        // string, while the needed size is still worked out.
        listing.cap = length != nullptr && *length > 0 ? (size_t)*length : 0;
    }
    if (worker == nullptr) {
        worker = ADVLOGLogger_getWorker();
    }
    // The queue is only peeked at: a worker that has not logged yet has none, and the call returns
    // 0 with the buffer already emptied and length untouched.
    const struct ADVLOGLoggerCircularQueue *queue =
        (const struct ADVLOGLoggerCircularQueue *)ADVLOGLogger_peekWorkerObject(worker, S.queueKind);
    if (queue == nullptr) {
        return 0;
    }
    listAppend(&listing, "\n", 1);
    // Starts with the leading newline and the terminator. Two messages of 10 and 20 characters add
    // 1 + 10 and 2 + 20, which makes 35. The sum does not depend on what fitted the buffer, so a
    // call with a null buffer tells how much to allocate.
    size_t size = 2;
    if (queue->capacity > 0) {
        // Finds the oldest message. Adding the capacity before subtracting keeps the unsigned sum
        // from going below zero: with a capacity of 4, a full queue and writeIndex 1 give slot 1,
        // and three stored messages with writeIndex 3 give slot 0.
        const uint32_t first = (queue->writeIndex + queue->capacity - queue->count) % queue->capacity;
        for (uint32_t k = 1; k <= queue->count; ++k) {
            const struct ADVLOGMessageInfo *element = queue->element[(first + k - 1) % queue->capacity];
            const size_t n = strnlen(element->text, sizeof(element->text));
            size += k + n;
            // The k-th message, counted from the oldest, is indented by k blanks.
            listBlanks(&listing, k);
            listAppend(&listing, element->text, n);
        }
    }
    if (size > 0x7FFFFFFFu) {
        ADVLOGLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_CONVERT_TEMPLATE, "%zu to int", size);
    } else if (length != nullptr) {
        *length = (int32_t)size;
    }
    return 1;
}

int32_t ADVLOGLogger_emptyMessageInfoQueue(struct VRAKWorker *worker) noexcept
{
    if (worker == nullptr) {
        worker = ADVLOGLogger_getWorker();
    }
    // The guard is raised because asserting the queue may create it and log on the way. A call
    // from inside the router therefore fails with 0 and leaves the messages in place.
    if (worker == nullptr || S.queueKind == nullptr || !ADVLOGLogger_raiseGuard()) {
        return 0;
    }
    struct ADVLOGLoggerCircularQueue *queue =
        (struct ADVLOGLoggerCircularQueue *)VRAKWorker_assertObject(worker, S.queueKind);
    ADVLOGLogger_lowerGuard();
    if (queue == nullptr) {
        return 0;
    }
    // Only the indices are reset. The elements stay allocated and are overwritten by later stores.
    queue->count = 0;
    queue->writeIndex = 0;
    return 1;
}

/* ---- Function history ---------------------------------------------------- */

int32_t ADVLOGLogger_enableFunctionHistory(void) noexcept
{
    static const char *const METHOD_NAME = "ADVLOGLogger_enableFunctionHistory";
    // Logs an error and changes no state, so a caller can go on without the feature.
    ADVLOGLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_NOT_SUPPORTED_CONTACT_SUPPORT_s, "Function History feature");
    return 0;
}

int32_t ADVLOGLogger_disableFunctionHistorySupport(void) noexcept
{
    ORXLog_addToFunctionHistory = nullptr;
    ORXLog_logFunctionHistory = nullptr;
    return 0;
}

} // extern "C"
