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

struct ORXOsapiHeapMonitor; /* owned by heap monitoring */

namespace zeph::detail {

/* Bookkeeping operations of heap monitoring. Each is called by the heap with
 * the monitor record present; none may allocate with a header. */
struct HeapMonitorOps {
    /* Before the system reallocation of a block whose header names a record:
     * notes the recorded size in *recordedSize and removes the record.
     * Returns 0 when the reallocation must fail (the monitor mutex failed). */
    int32_t (*beforeReallocate)(struct ORXOsapiHeapMonitor *monitor,
                                struct ORXOsapiHeapHeader *header, void *block,
                                uint64_t *recordedSize);
    /* After a block with a header has been placed while monitoring is
     * enabled: may record it (storing the record in header->blockInfo).
     * wasRecorded/recordedSize describe the block before a reallocation.
     * Never fails the allocation. */
    void (*afterAllocate)(struct ORXOsapiHeapMonitor *monitor, struct ORXOsapiHeapHeader *header,
                          void *block, size_t size, const char *operationName,
                          const char *typeName, int32_t wasRecorded, uint64_t recordedSize);
    /* Before the release of a recorded block; size is the caller's size or
     * (size_t)-1. */
    void (*beforeFree)(struct ORXOsapiHeapMonitor *monitor, struct ORXOsapiHeapHeader *header,
                       void *block, size_t size);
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
};

extern HeapState g_heapState;

/* True for "ZPH" followed by any byte 0x40..0x4F. */
inline bool heapIsHeapTag(int32_t tag) noexcept
{
    return ((uint32_t)tag & 0xFFFFFFF0u) == 0x5A504840u;
}

/* The name of a kind tag (or of the freed mark) in reports. */
const char *heapKindName(int32_t tag) noexcept;

} // namespace zeph::detail

#endif /* osapi_memory_Heap_impl_h */
