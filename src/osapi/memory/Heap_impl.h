/* What the heap shares with the rest of the memory module: its process-wide
 * state and the seam through which heap monitoring does its bookkeeping.
 *
 * The heap never calls the monitor directly. Monitoring, when it is switched
 * on, stores its monitor record and its table of bookkeeping operations here
 * and only then sets the enabled flag; switching off clears the flag first,
 * then the record. Every bookkeeping step of the heap runs only while the
 * record is present, so with the flag at 0 the heap works alone.
 */
#ifndef osapi_memory_Heap_impl_h
#define osapi_memory_Heap_impl_h

#include <atomic>
#include <stddef.h>
#include <stdint.h>

#include "osapi/memory/Heap.h"
#include "osapi/thread/Backtrace.h"

struct ORXOsapiHeapMonitor; /* owned by heap monitoring */

namespace zeph::osapi::detail {

/* Bookkeeping operations of heap monitoring. Each is called by the heap with
 * the monitor record present; none may allocate with a header. */
struct HeapMonitorOps {
    /* Before the system reallocation of a block whose header names a record:
     * notes the recorded size in *recordedSize and removes the record.
     * Returns 0 when the reallocation must fail (the monitor mutex failed). */
    int32_t (*beforeReallocate)(struct ORXOsapiHeapMonitor *monitor, struct ORXOsapiHeapHeader *header, void *block,
                                uint64_t *recordedSize);
    /* After a block with a header has been placed while monitoring is
     * enabled: may record it (storing the record in header->blockInfo).
     * wasRecorded/recordedSize describe the block before a reallocation.
     * Never fails the allocation. */
    void (*afterAllocate)(struct ORXOsapiHeapMonitor *monitor, struct ORXOsapiHeapHeader *header, void *block,
                          size_t size, const char *operationName, const char *typeName, int32_t wasRecorded,
                          uint64_t recordedSize);
    /* Before the release of a recorded block; size is the caller's size or
     * (size_t)-1. */
    void (*beforeFree)(struct ORXOsapiHeapMonitor *monitor, struct ORXOsapiHeapHeader *header, void *block,
                       size_t size);
    /* Header-less allocation (+) or release (-) while the monitor exists. */
    void (*adjustApproximateUsage)(struct ORXOsapiHeapMonitor *monitor, int64_t delta);
    /* Pauses (1) or resumes (0) recording; returns the previous paused
     * state, or -1 when it could not be changed. Used by modules that make
     * long-lived records of their own while monitoring is on (the context
     * support's mutex). */
    int32_t (*setPaused)(struct ORXOsapiHeapMonitor *monitor, int32_t paused);
};

struct HeapState {
    /* 0 or 1; written only by heap monitoring. */
    std::atomic<int32_t> monitoringEnabled;
    /* Fresh allocations minus releases in header modes 0 and 2. */
    std::atomic<int64_t> outstandingAllocations;
    /* Alignment the system allocator is trusted to give; halved when it
     * returns less, never raised again. */
    std::atomic<int32_t> assumedAlignment;
    /* Present only while monitoring exists; set before the flag. */
    std::atomic<struct ORXOsapiHeapMonitor *> monitor;
    std::atomic<const HeapMonitorOps *> monitorOps;
    /* Fresh allocations minus releases in header mode 1 (never), which the
     * count above leaves out so that monitoring's own records do not keep it
     * from being enabled. Tests use both to see that nothing leaked. */
    std::atomic<int64_t> outstandingHeaderlessAllocations;
};

extern HeapState g_heapState;

/* Fault injection, for tests only: lets a test make the Nth allocation from
 * now fail, so that every failure path of a constructor can be walked (see
 * tests/support/AllocFailureWalk.h).
 *
 * countdown is 0 while disarmed, and then the allocation path reads it once
 * (a relaxed load and a branch that is never taken) and goes on. Armed with
 * N, each allocation or reallocation that qualifies takes one step; the one
 * that takes it from 1 to 0 fails exactly as a refusal of the system
 * allocator would (same log lines, nothing changed, 0 returned), and the
 * countdown is then disarmed, so later allocations succeed again. A
 * qualifying allocation is one made by the thread that armed it when
 * `thread` is not 0, and one with a header mode other than "never" unless
 * includeHeaderless is set (monitoring's bookkeeping uses "never" and is
 * better left alone). Steps are taken by compare-and-swap, so allocations
 * racing on several threads fail exactly once between them. */
struct HeapFaultInjection {
    std::atomic<int64_t> countdown;
    std::atomic<uintptr_t> thread;
    std::atomic<int32_t> includeHeaderless;
    /* 1 once the armed failure has happened; cleared on arming. */
    std::atomic<int32_t> fired;
    /* 1: the failing allocation notes where it happened (see below). */
    std::atomic<int32_t> recordSite;
};

extern HeapFaultInjection g_heapFaultInjection;

/* Where the armed failure happened: the failing thread's name, kernel id and
 * innermost frames, taken inside the failing allocation when recording is on
 * (one back-trace per armed failure; nothing on the allocation path while
 * disarmed). Written only by the failing thread, before it marks the failure
 * as fired; cleared on arming. */
struct HeapFaultSite {
    std::atomic<int32_t> recorded;
    struct ORXOsapiThreadCapture capture;
};

extern HeapFaultSite g_heapFaultSite;

/* Arms the injection so that the allocationIndex-th qualifying allocation
 * from now (1 = the next one) fails; 0 disarms. */
void heapFailAllocation(int64_t allocationIndex, bool callingThreadOnly, bool includeHeaderless) noexcept;

/* Disarms the injection; returns 1 when the armed failure happened. */
int32_t heapFaultDisarm() noexcept;

/* Turns the recording of the failure's site on or off for later arming. */
void heapFaultRecordSite(bool on) noexcept;

/* Writes the recorded site of the last armed failure as text (thread line,
 * then one line per frame) into buffer; returns 0 with "" when none was
 * recorded. Call it after the failing thread is done with the allocation
 * (after heapFaultDisarm reported the failure). */
size_t heapFaultDescribeSite(char *buffer, size_t size) noexcept;

/* The slow half of the check: true when this allocation is the one to fail. */
bool heapFaultTakeStep(int32_t headerMode) noexcept;

inline bool heapFaultInjected(int32_t headerMode) noexcept
{
    if (__builtin_expect(g_heapFaultInjection.countdown.load(std::memory_order_relaxed) == 0, 1)) {
        return false;
    }
    return heapFaultTakeStep(headerMode);
}

/* True for "ZPH" followed by any byte 0x40..0x4F. */
inline bool heapIsHeapTag(int32_t tag) noexcept { return ((uint32_t)tag & 0xFFFFFFF0u) == 0x5A504840u; }

/* The name of a kind tag (or of the freed mark) in reports. */
const char *heapKindName(int32_t tag) noexcept;

} // namespace zeph::osapi::detail

#endif /* osapi_memory_Heap_impl_h */
