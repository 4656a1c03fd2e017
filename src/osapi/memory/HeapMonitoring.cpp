/* Heap monitoring: the bookkeeping the heap calls through its monitor seam.
 *
 * Records: one ORXOsapiHeapMonitor while monitoring is enabled; one
 * ORXOsapiHeapBlockInfo per recorded block, linked oldest to newest and
 * named from the block's heap header; shared context strings interned once
 * and counted. All of these are header-less heap allocations, so the
 * bookkeeping never records or locks itself recursively.
 *
 * Locking: the monitor mutex (a recursive mutex of the semaphore module)
 * guards the statistics, the block list and the string list; the heap calls
 * afterAllocate/beforeFree/beforeReallocate from any thread, and the
 * snapshot holds the mutex while it writes. approximateTotalUsage is changed
 * by atomic additions without the mutex.
 *
 * Lifecycle: enable (monitor record and mutex made, record and operation
 * table published, then the flag raised, then context support enabled)
 * -> allocations and frees -> disable (context support off, refused while
 * a block is recorded, else flag cleared, record and table withdrawn, mutex
 * and record freed).
 */
#include "osapi/memory/HeapMonitoring.h"

#include <atomic>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "log/common/Log.h"
#include "osapi/compression/Compression.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/context/Context.h"
#include "osapi/context/HeapContext.h"
#include "osapi/memory/Heap.h"
#include "osapi/memory/Heap_impl.h"
#include "osapi/utility/Environment.h"

using zeph::osapi::detail::g_heapState;

// Expands to one memory-submodule log call. The ## before __VA_ARGS__ drops the comma in front of
// it when no arguments follow the template, so messages without parameters, such as the mutex
// failures, compile too.
#define MON_MSG(LEVEL, METHOD, TMPL, ...)                                                                              \
    ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, (LEVEL), ORX_OSAPI_SUBMODULE_MASK_MEMORY, nullptr, (METHOD), (TMPL), \
               ##__VA_ARGS__)

namespace {

constexpr size_t kActivityBufferSize = 512;
constexpr size_t kSnapshotChunk = 16384;

// Returns zero-filled memory or null. Callers rely on the zeros: a new list node starts with null
// links and a new monitor starts with all counters at 0, so they set just the fields that differ.
void *allocateHeaderless(size_t size) noexcept
{
    void *block = nullptr;
    if (!ORXOsapiHeap_reallocateMemoryInternal(&block, size, ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 0,
                                               ORX_OSAPI_HEAP_HEADER_NEVER, "ORXOsapiHeapMonitoring",
                                               ORX_OSAPI_ALLOC_KIND_RAW, "unsigned char")) {
        return nullptr;
    }
    memset(block, 0, size);
    return block;
}

// The header mode and allocation kind must match those in allocateHeaderless, and size must be the
// size requested there.
void freeHeaderless(void *block, size_t size) noexcept
{
    ORXOsapiHeap_freeMemoryInternal(block, ORX_OSAPI_HEAP_HEADER_NEVER, "ORXOsapiHeapMonitoring",
                                    ORX_OSAPI_ALLOC_KIND_RAW, size);
}

// Tests the flag before it loads the pointer. Enabling stores the pointer first and the flag last,
// with release order, so a thread that reads a raised flag here also sees a completely set up
// record. Callers must still handle null, which stands for monitoring being off.
struct ORXOsapiHeapMonitor *currentMonitor() noexcept
{
    if (g_heapState.monitoringEnabled.load(std::memory_order_acquire) == 0) {
        return nullptr;
    }
    return g_heapState.monitor.load(std::memory_order_acquire);
}

// On false the mutex is not held, so the caller has to back out without touching the guarded
// fields and without calling unlock.
bool lock(struct ORXOsapiHeapMonitor *monitor, const char *method) noexcept
{
    if (ORXOsapiSemaphore_take(monitor->mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        MON_MSG(ORX_LOG_BIT_ERROR, method, ORX_LOG_MUTEX_TAKE_FAILURE);
        return false;
    }
    return true;
}

void unlock(struct ORXOsapiHeapMonitor *monitor, const char *method) noexcept
{
    if (ORXOsapiSemaphore_give(monitor->mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        MON_MSG(ORX_LOG_BIT_ERROR, method, ORX_LOG_MUTEX_GIVE_FAILURE);
    }
}

// Call after each decrease of currentUsage. Usage starts at 0, so the mark goes below that when
// blocks counted before a statistics reset are freed: a 100-byte block freed after a reset takes
// both values to -100.
void lowerWatermark(struct ORXOsapiHeapMonitor *monitor) noexcept
{
    if (monitor->currentUsage < monitor->lowWatermark) {
        monitor->lowWatermark = monitor->currentUsage;
    }
}

/* ---- Shared context strings (under the mutex) -------------------------------- */

struct ORXOsapiHeapContextString *intern(struct ORXOsapiHeapMonitor *monitor, const char *text) noexcept
{
    // Returns the shared node for text and takes one reference on it, or null when memory runs
    // out. Each successful call has to be paired with one release.
    for (struct ORXOsapiHeapContextString *node = monitor->first; node != nullptr; node = node->next) {
        if (strcmp(node->text, text) != 0) {
            continue;
        }
        // A hit moves to the front, so strings in frequent use are found after few comparisons.
        // The node is unlinked first, and last must step back when the node was the tail. A node
        // that is not the first has a non-null prev.
        if (node != monitor->first) {
            node->prev->next = node->next;
            if (node->next != nullptr) {
                node->next->prev = node->prev;
            } else {
                monitor->last = node->prev;
            }
            node->prev = nullptr;
            node->next = monitor->first;
            monitor->first->prev = node;
            monitor->first = node;
        }
        ++node->referenceCount;
        return node;
    }
    // No match was found, so a new node with its own copy of the text is made. Nothing is linked
    // until both allocations have succeeded, so a failure leaves the list as it was.
    struct ORXOsapiHeapContextString *node =
        static_cast<struct ORXOsapiHeapContextString *>(allocateHeaderless(sizeof(struct ORXOsapiHeapContextString)));
    if (node == nullptr) {
        return nullptr;
    }
    const size_t length = strlen(text);
    node->text = static_cast<char *>(allocateHeaderless(length + 1));
    if (node->text == nullptr) {
        freeHeaderless(node, sizeof(*node));
        return nullptr;
    }
    memcpy(node->text, text, length + 1);
    node->referenceCount = 1;
    // The prev link of the new head is already null from the zero fill. The list keeps the rule
    // that first has no prev and last has no next, which release uses to recognise the ends.
    node->next = monitor->first;
    if (monitor->first != nullptr) {
        monitor->first->prev = node;
    } else {
        monitor->last = node;
    }
    monitor->first = node;
    return node;
}

// Drops one reference and frees the node with the last one. With two blocks sharing a string the
// count goes from 2 to 1 and the node stays; the second release brings it to 0 and unlinks it.
// Null is accepted, since a record may lack any of its strings.
void release(struct ORXOsapiHeapMonitor *monitor, struct ORXOsapiHeapContextString *node) noexcept
{
    if (node == nullptr || --node->referenceCount > 0) {
        return;
    }
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        monitor->first = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    } else {
        monitor->last = node->prev;
    }
    // The length is taken from the text itself, so an interned string must not be modified: strlen
    // plus 1 has to equal the size allocated in intern. The text goes before the node that points
    // to it.
    freeHeaderless(node->text, strlen(node->text) + 1);
    freeHeaderless(node, sizeof(*node));
}

// Unlinks the record, gives back its string references and frees it. The caller must hold the
// mutex, must have read what it needs from the record, and must clear header->blockInfo, which
// would otherwise dangle.
void removeBlockInfo(struct ORXOsapiHeapMonitor *monitor, struct ORXOsapiHeapBlockInfo *info) noexcept
{
    if (info->prev != nullptr) {
        info->prev->next = info->next;
    } else {
        monitor->oldest = info->next;
    }
    if (info->next != nullptr) {
        info->next->prev = info->prev;
    } else {
        monitor->newest = info->prev;
    }
    release(monitor, info->topicName);
    release(monitor, info->functionName);
    release(monitor, info->activityContext);
    freeHeaderless(info, sizeof(*info));
}

// Bytes from the start of the underlying allocation to the pointer the user holds. With a base at
// 0x1000 and a block at 0x1040 the result is 64. It is part of the approximate total but not of
// currentUsage.
int64_t headerSpace(const struct ORXOsapiHeapHeader *header, const void *block) noexcept
{
    return (int64_t)(static_cast<const unsigned char *>(block) - static_cast<const unsigned char *>(header->base));
}

/* ---- Operations the heap calls ------------------------------------------------- */

int32_t opBeforeReallocate(struct ORXOsapiHeapMonitor *monitor, struct ORXOsapiHeapHeader *header, void *block,
                           uint64_t *recordedSize) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiHeap_reallocateMemoryInternal";
    // Without the mutex the record stays attached to the header and recordedSize is not written;
    // the 0 tells the caller that nothing was taken off.
    if (!lock(monitor, METHOD_NAME)) {
        return 0;
    }
    // The header must carry a record here, as it is read without a null check. Its size is handed
    // out because the record is gone by the time opAfterAllocate corrects currentUsage and
    // freeCount.
    struct ORXOsapiHeapBlockInfo *info = header->blockInfo;
    *recordedSize = info->blockSize;
    // Computed while the old header and block are still in place; a reallocation may move them and
    // change the distance between them.
    const int64_t delta = (int64_t)info->blockSize + headerSpace(header, block);
    removeBlockInfo(monitor, info);
    header->blockInfo = nullptr;
    __atomic_fetch_sub(&monitor->approximateTotalUsage, delta, __ATOMIC_RELAXED);
    unlock(monitor, METHOD_NAME);
    return 1;
}

// Counts a finished allocation. A reallocation is booked as a free plus an allocation: growing a
// recorded block from 100 to 150 bytes lowers currentUsage by 100, raises it by 150, and adds one
// to both counters.
void opAfterAllocate(struct ORXOsapiHeapMonitor *monitor, struct ORXOsapiHeapHeader *header, void *block, size_t size,
                     const char *operationName, const char *typeName, int32_t wasRecorded,
                     uint64_t recordedSize) noexcept
{
    if (!lock(monitor, operationName)) {
        return;
    }
    // This half runs even while monitoring is paused, because the old record was already removed
    // and its size must leave currentUsage as well. The approximate total was reduced in
    // opBeforeReallocate, so it is not touched here.
    if (wasRecorded) {
        monitor->currentUsage -= (int64_t)recordedSize;
        monitor->freeCount += 1;
        lowerWatermark(monitor);
    }
    // While paused, a new block gets no record and changes no counter. A recorded block that is
    // reallocated during a pause therefore stops being tracked.
    if (!monitor->paused) {
        monitor->currentUsage += (int64_t)size;
        monitor->allocationCount += 1;
        lowerWatermark(monitor);
        if (monitor->currentUsage > monitor->highWatermark) {
            monitor->highWatermark = monitor->currentUsage;
        }
        // Must run before nextBlockId is advanced, as the new record takes its id from the current
        // value.
        ORXOsapiHeapHeader_addBlockInfo(monitor, header, size, operationName, typeName);
        monitor->nextBlockId += 1;
        // Atomic although the mutex is held, because opAdjustApproximateUsage changes the same
        // counter without taking it.
        __atomic_fetch_add(&monitor->approximateTotalUsage, headerSpace(header, block) + (int64_t)size,
                           __ATOMIC_RELAXED);
    }
    unlock(monitor, operationName);
}

// Books the release of a recorded block. It does not look at the paused state, so a block recorded
// before a pause is still taken off the statistics when it is freed during the pause.
void opBeforeFree(struct ORXOsapiHeapMonitor *monitor, struct ORXOsapiHeapHeader *header, void *block,
                  size_t size) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiHeap_freeMemoryInternal";
    if (!lock(monitor, METHOD_NAME)) {
        return;
    }
    struct ORXOsapiHeapBlockInfo *info = header->blockInfo;
    // A size of (size_t)-1 means the caller does not know it, and the amount comes from the
    // record: 100 recorded bytes plus 64 bytes of header space give 164. Any other size is
    // subtracted from the approximate total unchanged. currentUsage uses the recorded size in both
    // cases.
    const int64_t released = size == (size_t)-1 ? (int64_t)info->blockSize + headerSpace(header, block) : (int64_t)size;
    monitor->freeCount += 1;
    monitor->currentUsage -= (int64_t)info->blockSize;
    lowerWatermark(monitor);
    removeBlockInfo(monitor, info);
    header->blockInfo = nullptr;
    __atomic_fetch_sub(&monitor->approximateTotalUsage, released, __ATOMIC_RELAXED);
    unlock(monitor, METHOD_NAME);
}

// Changes the approximate total alone, without a record, a watermark or the mutex. A negative
// delta lowers it.
void opAdjustApproximateUsage(struct ORXOsapiHeapMonitor *monitor, int64_t delta) noexcept
{
    __atomic_fetch_add(&monitor->approximateTotalUsage, delta, __ATOMIC_RELAXED);
}

// Returns the previous state, so a caller can restore it afterwards, or -1 when the mutex could
// not be taken and nothing changed.
int32_t opSetPaused(struct ORXOsapiHeapMonitor *monitor, int32_t paused) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiHeap_setPaused";
    if (!lock(monitor, METHOD_NAME)) {
        return -1;
    }
    const int32_t before = monitor->paused;
    monitor->paused = paused;
    unlock(monitor, METHOD_NAME);
    return before;
}

// The table has static lifetime, so the pointer published in g_heapState stays valid after
// monitoring is disabled.
const zeph::osapi::detail::HeapMonitorOps kMonitorOps = {
    .beforeReallocate = opBeforeReallocate,
    .afterAllocate = opAfterAllocate,
    .beforeFree = opBeforeFree,
    .adjustApproximateUsage = opAdjustApproximateUsage,
    .setPaused = opSetPaused,
};

/* ---- Snapshot output ------------------------------------------------------------ */

/* Plain output of the snapshot, or compressed output through the zlib
 * plug-in's file stream (header-less, so that writing the snapshot records
 * nothing of its own). The first failed write ends the output. */
struct SnapshotWriter {
    // Still owned by the caller of the writer, also in compressed mode, where the stream writes
    // into this same file.
    FILE *file;
    struct ORXOsapiCompressionStreamHandle *stream; /* null for plain text */
    // Stays set once raised, so the caller can issue all its prints and test the outcome once at
    // the end.
    bool failed;

    __attribute__((format(printf, 2, 3))) void print(const char *format, ...) noexcept
    {
        if (failed) {
            return;
        }
        char line[2048];
        va_list args;
        va_start(args, format);
        int length = vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        if (length < 0) {
            failed = true;
            return;
        }
        // vsnprintf returns the length the whole text would have had. For a 3000-character line
        // the buffer holds 2047 characters and the terminator, so the length is reduced to 2047 to
        // keep fwrite inside the buffer.
        if ((size_t)length >= sizeof(line)) {
            length = (int)sizeof(line) - 1; /* an over-long name is cut */
        }
        if (stream != nullptr) {
            /* The line is already formatted: "%s" keeps a '%' in a name
             * from being read as a conversion. */
            failed = ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB.writeFormattedString(&ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB, nullptr,
                                                                            stream, "%s",
                                                                            line) != ORX_OSAPI_COMPRESSION_RETCODE_OK;
        } else {
            failed = fwrite(line, 1, (size_t)length, file) != (size_t)length;
        }
    }
};

// Covers records without a string, for example when no context could be merged or interning ran
// out of memory.
const char *textOf(const struct ORXOsapiHeapContextString *node) noexcept
{
    return node != nullptr ? node->text : "unknown";
}

/* Virtual size and resident size of the process in bytes. */
bool processMemory(unsigned long long *virtualBytes, unsigned long long *physicalBytes) noexcept
{
    // The first two numbers in statm are the total and the resident size, counted in pages. The
    // outputs are written only on success.
    FILE *statm = fopen("/proc/self/statm", "r");
    if (statm == nullptr) {
        return false;
    }
    unsigned long long size = 0;
    unsigned long long resident = 0;
    const int got = fscanf(statm, "%llu %llu", &size, &resident);
    fclose(statm);
    if (got != 2) {
        return false;
    }
    // Converts pages to bytes: 1000 pages of 4096 bytes give 4096000.
    const long page = sysconf(_SC_PAGESIZE);
    *virtualBytes = size * (unsigned long long)page;
    *physicalBytes = resident * (unsigned long long)page;
    return true;
}

} // namespace

extern "C" {

// Creates the record for a block, appends it to the list and attaches it to the header. The caller
// must hold the monitor mutex, since both the block list and the string list change. On an early
// return the block simply has no record.
void ORXOsapiHeapHeader_addBlockInfo(struct ORXOsapiHeapMonitor *monitor, struct ORXOsapiHeapHeader *header,
                                     uint64_t size, const char *allocatorName, const char *typeName) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiHeapHeader_addBlockInfo";
    if (size > (uint64_t)INT64_MAX) {
        MON_MSG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_EXCEED_HEAP_FAILURE_uu, (unsigned long long)size,
                0x7FFFFFFFFFFFFFFFull);
        return;
    }
    struct ORXOsapiHeapBlockInfo *info =
        static_cast<struct ORXOsapiHeapBlockInfo *>(allocateHeaderless(sizeof(struct ORXOsapiHeapBlockInfo)));
    if (info == nullptr) {
        return;
    }
    info->blockSize = size;
    info->blockId = (uint64_t)monitor->nextBlockId;
    // Both names are kept as pointers, not copied, so they must stay valid as long as the record
    // exists. String literals meet this.
    info->allocatorName = allocatorName;
    info->typeName = typeName;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    info->timestamp.sec = now.tv_sec;
    // The nanoseconds are cut to whole milliseconds before scaling to the fraction unit: 250999999
    // ns counts as 250 ms.
    info->timestamp.frac = (uint32_t)(now.tv_nsec / 1000000) * ORX_NTP_TIME_FRAC_PER_MSEC;
    // Appending at the tail keeps the list in order of recording, which is the order the snapshot
    // prints. The record is complete enough to be linked now, as the context fields below are
    // optional and already zero.
    info->prev = monitor->newest;
    if (monitor->newest != nullptr) {
        monitor->newest->next = info;
    } else {
        monitor->oldest = info;
    }
    monitor->newest = info;
    header->blockInfo = info;

    struct ORXOsapiHeapContextEntry merged;
    memset(&merged, 0, sizeof(merged));
    // Topic and function are gathered whatever the content mask says; the mask merely selects
    // their columns in the snapshot. If nothing is merged, the pool fields stay 0 and the strings
    // stay null.
    if (ORXOsapiHeapContext_mergeEntries(&merged)) {
        info->poolAlloc = merged.poolAlloc;
        info->poolBufferCount = merged.poolBufferCount;
        info->poolBufferSize = merged.poolBufferSize;
        info->topicName = intern(monitor, merged.topicName != nullptr ? merged.topicName : "unknown");
        info->functionName = intern(monitor, merged.functionName != nullptr ? merged.functionName : "unknown");
    }
    // Unlike topic and function, the activity string is built only when the mask asks for it,
    // which spares the work on each allocation. Blocks recorded while the bit was clear show
    // "unknown" if it is set later.
    if ((monitor->snapshotContentMask & ORX_OSAPI_HEAP_SNAPSHOT_CONTENT_ACTIVITY) != 0) {
        char activity[kActivityBufferSize];
        activity[0] = '\0';
        if (ORXOsapiActivityContext_getString(activity, sizeof(activity)) > 0) {
            activity[sizeof(activity) - 1] = '\0';
            char *text = activity;
            size_t length = strlen(text);
            // Strips enclosing quotes. For "abc" with its quotes the length is 5; skipping the
            // first leaves 4, and text[3] is then the closing quote. A lone quote leaves length 0,
            // which is why the second test checks the length again.
            if (length > 0 && text[0] == '"') {
                ++text;
                --length;
            }
            if (length > 0 && text[length - 1] == '"') {
                text[length - 1] = '\0';
            }
            info->activityContext = intern(monitor, text);
        }
    }
}

int32_t ORXOsapiHeap_enableMonitoring(void) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiHeap_enableMonitoring";
    // Blocks that already exist were made without a record, so monitoring can start only from an
    // empty heap. The test comes before the one for an existing monitor, so a repeated call has to
    // pass it too.
    if (g_heapState.outstandingAllocations.load(std::memory_order_acquire) != 0) {
        MON_MSG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_s,
                "enableMonitoring must be called before the middleware allocates any memory");
        return 0;
    }
    if (g_heapState.monitor.load(std::memory_order_acquire) != nullptr) {
        return 1;
    }
    struct ORXOsapiHeapMonitor *monitor =
        static_cast<struct ORXOsapiHeapMonitor *>(allocateHeaderless(sizeof(struct ORXOsapiHeapMonitor)));
    if (monitor == nullptr) {
        MON_MSG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                (int)sizeof(struct ORXOsapiHeapMonitor));
        return 0;
    }
    /* Made before the flag is raised: its own blocks carry no header. */
    monitor->mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (monitor->mutex == nullptr) {
        MON_MSG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "heap monitoring mutex");
        freeHeaderless(monitor, sizeof(*monitor));
        return 0;
    }
    // Ids start at 1, which lets ORXOsapiHeap_statGet report 0 for disabled monitoring.
    monitor->nextBlockId = 1;
    monitor->snapshotOutputFormat = ORX_OSAPI_HEAP_SNAPSHOT_FORMAT_TEXT;
    monitor->snapshotContentMask = ORX_OSAPI_HEAP_SNAPSHOT_CONTENT_DEFAULT;
    // The flag goes last: a thread that sees it raised must find the table and the record in
    // place.
    g_heapState.monitorOps.store(&kMonitorOps, std::memory_order_release);
    g_heapState.monitor.store(monitor, std::memory_order_release);
    g_heapState.monitoringEnabled.store(1, std::memory_order_release);
    if (!ORXOsapiContextSupport_enable(nullptr)) {
        MON_MSG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ENABLE_FAILURE_s, "Thread Context");
        // Undoes the publication in reverse, with the flag first so that new callers turn away
        // before the record disappears.
        g_heapState.monitoringEnabled.store(0, std::memory_order_release);
        g_heapState.monitor.store(nullptr, std::memory_order_release);
        g_heapState.monitorOps.store(nullptr, std::memory_order_release);
        ORXOsapiSemaphore_delete(monitor->mutex);
        freeHeaderless(monitor, sizeof(*monitor));
        return 0;
    }
    return 1;
}

int32_t ORXOsapiHeap_enableMonitoringWithParams(struct ORXOsapiHeapMonitoringParams params) noexcept
{
    if (!ORXOsapiHeap_enableMonitoring()) {
        return 0;
    }
    struct ORXOsapiHeapMonitor *monitor = currentMonitor();
    // Also applied when monitoring was already on, so a further successful call changes the format
    // and content mask of the existing monitor.
    monitor->snapshotOutputFormat = params.snapshotOutputFormat;
    monitor->snapshotContentMask = params.snapshotContentMask;
    return 1;
}

// Destroys the mutex and the record without waiting for other users, so the caller has to ensure
// that no other thread is still inside a monitored heap call or a monitoring function.
void ORXOsapiHeap_disableMonitoring(void) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiHeap_disableMonitoring";
    struct ORXOsapiHeapMonitor *monitor = currentMonitor();
    if (monitor == nullptr) {
        return;
    }
    // Switched off before the list is examined, so that any recorded block released by this step
    // is already gone and does not count as outstanding.
    ORXOsapiContextSupport_disable();
    if (monitor->oldest != nullptr) {
        MON_MSG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_s,
                "disableMonitoring must be called after all the memory has been freed");
        /* Monitoring stays on; so does the context support it relies on. */
        ORXOsapiContextSupport_enable(nullptr);
        return;
    }
    g_heapState.monitoringEnabled.store(0, std::memory_order_release);
    g_heapState.monitor.store(nullptr, std::memory_order_release);
    g_heapState.monitorOps.store(nullptr, std::memory_order_release);
    ORXOsapiSemaphore_delete(monitor->mutex);
    // Setting the count to 1 makes the decrement in release reach 0, so each pass frees the head
    // whatever references it had. release moves first to the next node, which ends the loop.
    while (monitor->first != nullptr) {
        monitor->first->referenceCount = 1;
        release(monitor, monitor->first);
    }
    freeHeaderless(monitor, sizeof(*monitor));
}

// Shared by pause and resume. It turns the previous state returned by opSetPaused into a success
// flag: 0 and 1 both count as success, so pausing twice succeeds, and -1 gives 0.
static int32_t setPausedFromApi(int32_t paused, const char *method) noexcept
{
    struct ORXOsapiHeapMonitor *monitor = currentMonitor();
    if (monitor == nullptr) {
        MON_MSG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_s, "heap monitoring not enabled");
        return 0;
    }
    return opSetPaused(monitor, paused) >= 0 ? 1 : 0;
}

int32_t ORXOsapiHeap_pauseMonitoring(void) noexcept { return setPausedFromApi(1, "ORXOsapiHeap_pauseMonitoring"); }

int32_t ORXOsapiHeap_resumeMonitoring(void) noexcept { return setPausedFromApi(0, "ORXOsapiHeap_resumeMonitoring"); }

// Copies the counters under the mutex so that they belong together; the approximate total may
// still move meanwhile. If the mutex cannot be taken, the structure is left untouched.
void ORXOsapiHeap_statGet(struct ORXOsapiHeapStatistics *statistics) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiHeap_statGet";
    if (statistics == nullptr) {
        return;
    }
    struct ORXOsapiHeapMonitor *monitor = currentMonitor();
    if (monitor == nullptr) {
        // Only this field is written when monitoring is off. A caller must check nextBlockId for 0
        // before reading the others.
        statistics->nextBlockId = 0;
        return;
    }
    if (!lock(monitor, METHOD_NAME)) {
        return;
    }
    statistics->currentUsage = monitor->currentUsage;
    statistics->approximateTotalUsage = __atomic_load_n(&monitor->approximateTotalUsage, __ATOMIC_RELAXED);
    statistics->highWatermark = monitor->highWatermark;
    statistics->lowWatermark = monitor->lowWatermark;
    statistics->allocationCount = monitor->allocationCount;
    statistics->freeCount = monitor->freeCount;
    statistics->nextBlockId = monitor->nextBlockId;
    unlock(monitor, METHOD_NAME);
}

// Restarts the counters but keeps the block records, nextBlockId and approximateTotalUsage. Blocks
// still alive are subtracted when freed later, so currentUsage can become negative afterwards.
void ORXOsapiHeap_statReset(void) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiHeap_statReset";
    struct ORXOsapiHeapMonitor *monitor = currentMonitor();
    if (monitor == nullptr || !lock(monitor, METHOD_NAME)) {
        return;
    }
    monitor->currentUsage = 0;
    monitor->freeCount = 0;
    monitor->lowWatermark = 0;
    monitor->highWatermark = 0;
    monitor->allocationCount = 0;
    unlock(monitor, METHOD_NAME);
}

// Looks up the record of a block through its header. Either output may be null when the caller
// does not want it, and neither is written when the result is 0.
int32_t ORXOsapiHeap_blockInfoGet(const void *block, uint64_t *blockId, uint64_t *blockSize) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiHeap_blockInfoGet";
    struct ORXOsapiHeapMonitor *monitor = currentMonitor();
    if (monitor == nullptr) {
        MON_MSG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_s, "heap monitoring not enabled");
        return 0;
    }
    if (block == nullptr) {
        MON_MSG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_INVALID_s, "address");
        return 0;
    }
    // The header ends right where the user block begins. The tag is read from there, so block must
    // be an address with that many readable bytes in front of it.
    const struct ORXOsapiHeapHeader *header = reinterpret_cast<const struct ORXOsapiHeapHeader *>(
        static_cast<const unsigned char *>(block) - sizeof(struct ORXOsapiHeapHeader));
    if (!zeph::osapi::detail::heapIsHeapTag(header->tag)) {
        MON_MSG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_INVALID_s, "address");
        return 0;
    }
    if (!lock(monitor, METHOD_NAME)) {
        return 0;
    }
    // Null for a heap block that was not recorded, such as one allocated while monitoring was
    // paused; the function then returns 0.
    const struct ORXOsapiHeapBlockInfo *info = header->blockInfo;
    if (info != nullptr) {
        if (blockId != nullptr) {
            *blockId = info->blockId;
        }
        if (blockSize != nullptr) {
            *blockSize = info->blockSize;
        }
    }
    unlock(monitor, METHOD_NAME);
    // The pointer is merely compared with null here. Once the mutex is released, another thread
    // may free the record, so it must not be dereferenced.
    return info != nullptr ? 1 : 0;
}

// Writes the statistics and, if asked, one line per recorded block. Returns 1 only if every step
// from opening to closing the file succeeded, apart from the process memory figures. A failure
// after opening leaves the file on disk.
int32_t ORXOsapiHeap_snapshot(const char *filePath, int32_t includeBlocks, const char *title) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiHeap_snapshot";
    struct ORXOsapiHeapMonitor *monitor = currentMonitor();
    if (monitor == nullptr) {
        MON_MSG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_s, "heap monitoring not enabled");
        return 0;
    }
    // Binary mode suits both formats, and an existing file is truncated even if a later step
    // fails.
    FILE *file = fopen(filePath, "wb");
    if (file == nullptr) {
        ORXOsapiUtility_reportFileErrnoI(METHOD_NAME, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE[0],
                                         filePath);
        return 0;
    }
    SnapshotWriter writer = {file, nullptr, false};
    /* Referenced by the stream until it is finalized. */
    struct ORXOsapiCompressionStreamProperty streamSettings;
    memset(&streamSettings, 0, sizeof(streamSettings));
    // For plain text writer.stream stays null, which sends print to fwrite and skips the flush and
    // finalize steps at the end.
    if (monitor->snapshotOutputFormat == ORX_OSAPI_HEAP_SNAPSHOT_FORMAT_COMPRESSED) {
        streamSettings.chunkSize = (int32_t)kSnapshotChunk;
        streamSettings.level = ORX_OSAPI_COMPRESSION_LEVEL_MAX;
        streamSettings.output.file = file;
        if (ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB.initializeStream(&ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB, &writer.stream,
                                                               FILE_STREAM_KIND, &streamSettings,
                                                               1) != ORX_OSAPI_COMPRESSION_RETCODE_OK) {
            MON_MSG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "compress file");
            /* A handle left by a partly failed initialization is the caller's to end. */
            ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB.finalizeStream(&ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB, writer.stream);
            fclose(file);
            return 0;
        }
    }
    unsigned long long virtualBytes = 0;
    unsigned long long physicalBytes = 0;
    // The process figures are informative, so a failure is logged and shown as 0 without failing
    // the snapshot.
    if (!processMemory(&virtualBytes, &physicalBytes)) {
        MON_MSG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "process memory info");
        virtualBytes = 0;
        physicalBytes = 0;
    }
    int32_t result = 1;
    // Taken after the file and stream are set up and held until the file is closed. Heap calls on
    // other threads that need the mutex wait for the whole output, which keeps the totals and the
    // block list consistent with each other.
    const bool locked = lock(monitor, METHOD_NAME);
    if (!locked) {
        result = 0;
    } else {
        writer.print("%s\nProcess virtual memory:  %llu\nProcess physical memory: %llu\n"
                     "Current application heap usage: %lld\nApproximate total heap usage: "
                     "%lld\nHigh watermark: %lld\nAlloc count: %lld\nFree count: %lld\n",
                     title != nullptr ? title : "", virtualBytes, physicalBytes, (long long)monitor->currentUsage,
                     (long long)__atomic_load_n(&monitor->approximateTotalUsage, __ATOMIC_RELAXED),
                     (long long)monitor->highWatermark, (long long)monitor->allocationCount,
                     (long long)monitor->freeCount);
        // The same mask flags drive the header line and the rows below. Each optional column is a
        // separator and a value that are both empty when it is off, so a new column must be added
        // in both places.
        if (includeBlocks) {
            const int32_t mask = monitor->snapshotContentMask;
            const bool topic = (mask & ORX_OSAPI_HEAP_SNAPSHOT_CONTENT_TOPIC) != 0;
            const bool function = (mask & ORX_OSAPI_HEAP_SNAPSHOT_CONTENT_FUNCTION) != 0;
            const bool activity = (mask & ORX_OSAPI_HEAP_SNAPSHOT_CONTENT_ACTIVITY) != 0;
            writer.print("block_id, timestamp, block_size, alloc_method_name, type_name, "
                         "pool_alloc, pool_buffer_size, pool_buffer_count%s%s%s\n",
                         topic ? ", topic_name" : "", function ? ", function_name" : "",
                         activity ? ", activity_context" : "");
            for (const struct ORXOsapiHeapBlockInfo *info = monitor->oldest; info != nullptr; info = info->next) {
                writer.print("%llu, %lld, %llu, %s, %s, %s, %d, %d%s%s%s%s%s%s\n", (unsigned long long)info->blockId,
                             (long long)info->timestamp.sec, (unsigned long long)info->blockSize,
                             info->allocatorName != nullptr ? info->allocatorName : "unknown",
                             info->typeName != nullptr ? info->typeName : "unknown",
                             info->poolAlloc != 0 ? "POOL" : "MALLOC", (int)info->poolBufferSize,
                             (int)info->poolBufferCount, topic ? ", " : "", topic ? textOf(info->topicName) : "",
                             function ? ", " : "", function ? textOf(info->functionName) : "", activity ? ", " : "",
                             activity ? textOf(info->activityContext) : "");
            }
        }
        if (writer.failed) {
            result = 0;
        }
    }
    // Runs even after a failed print, as the handle must be ended in any case. The stream writes
    // into file, so it has to be flushed and finalized before fclose.
    if (writer.stream != nullptr) {
        if (ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB.flushStream(&ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB, nullptr, writer.stream) !=
            ORX_OSAPI_COMPRESSION_RETCODE_OK) {
            result = 0;
        }
        if (ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB.finalizeStream(&ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB, writer.stream) !=
            ORX_OSAPI_COMPRESSION_RETCODE_OK) {
            result = 0;
        }
    }
    // Buffered data may reach the disk only now, so a full disk can show up as a failed close
    // after successful writes.
    if (fclose(file) != 0) {
        ORXOsapiUtility_reportFileErrnoI(METHOD_NAME, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_CLOSE_FILE_TEMPLATE[0],
                                         filePath);
        result = 0;
    }
    if (locked) {
        unlock(monitor, METHOD_NAME);
    }
    return result;
}

// Logs an error and does nothing else; no statistic is read or changed.
void ORXOsapiHeapMemoryPerThread_getCurrent(void) noexcept
{
    MON_MSG(ORX_LOG_BIT_ERROR, "ORXOsapiHeapMemoryPerThread_getCurrent", ORX_LOG_NOT_SUPPORTED_CONTACT_SUPPORT_s,
            "Get current memory per thread");
}

} // extern "C"
