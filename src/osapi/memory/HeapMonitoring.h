/* Heap monitoring: optional bookkeeping of every block the heap allocates
 * with a header (size, allocating operation, type, time, heap and activity
 * context), usage statistics, and snapshots of the live blocks written as
 * text or as zlib-compressed text.
 *
 * Monitoring is switched on before the first counted allocation and off
 * after the last recorded block is freed; enable and disable are meant for
 * one thread at start-up and shutdown. Any thread may allocate while it is on.
 */
#ifndef osapi_memory_HeapMonitoring_h
#define osapi_memory_HeapMonitoring_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"

#define ORX_OSAPI_HEAP_SNAPSHOT_FORMAT_TEXT 1
#define ORX_OSAPI_HEAP_SNAPSHOT_FORMAT_COMPRESSED 2

#define ORX_OSAPI_HEAP_SNAPSHOT_CONTENT_TOPIC 0x1
#define ORX_OSAPI_HEAP_SNAPSHOT_CONTENT_FUNCTION 0x2
#define ORX_OSAPI_HEAP_SNAPSHOT_CONTENT_ACTIVITY 0x4
#define ORX_OSAPI_HEAP_SNAPSHOT_CONTENT_DEFAULT 0x7

ORX_EXTERN_C_BEGIN

struct ORXOsapiSemaphore;
struct ORXOsapiHeapHeader;
struct ORXOsapiHeapContextString;

/* One recorded block (header-less). Names are not copied. */
struct ORXOsapiHeapBlockInfo {
    struct ORXOsapiHeapBlockInfo *next; /* newer */
    struct ORXOsapiHeapBlockInfo *prev;
    uint64_t blockSize; /* as requested */
    uint64_t blockId;
    struct ORXNtpTime timestamp; /* wall clock, millisecond fractions */
    const char *allocatorName;
    const char *typeName;
    int32_t poolAlloc;
    int32_t poolBufferCount;
    int32_t poolBufferSize;
    struct ORXOsapiHeapContextString *topicName;
    struct ORXOsapiHeapContextString *functionName;
    struct ORXOsapiHeapContextString *activityContext;
};

/* A text shared by every record that names it (header-less). */
struct ORXOsapiHeapContextString {
    struct ORXOsapiHeapContextString *next;
    struct ORXOsapiHeapContextString *prev;
    int64_t referenceCount;
    char *text;
};

/* Exists only while monitoring is enabled (header-less). Everything but
 * approximateTotalUsage changes under the mutex; that one atomically. */
struct ORXOsapiHeapMonitor {
    int32_t paused;
    struct ORXOsapiSemaphore *mutex;
    int64_t lowWatermark;
    int64_t highWatermark;
    int64_t currentUsage;
    int64_t approximateTotalUsage;
    int64_t allocationCount;
    int64_t freeCount;
    int64_t nextBlockId;
    struct ORXOsapiHeapBlockInfo *oldest;
    struct ORXOsapiHeapBlockInfo *newest;
    struct ORXOsapiHeapContextString *first; /* most recently used */
    struct ORXOsapiHeapContextString *last;
    int32_t snapshotOutputFormat;
    int32_t snapshotContentMask;
};

struct ORXOsapiHeapStatistics {
    int64_t currentUsage;
    int64_t approximateTotalUsage;
    int64_t highWatermark;
    int64_t lowWatermark;
    int64_t allocationCount;
    int64_t freeCount;
    int64_t nextBlockId;
};

struct ORXOsapiHeapMonitoringParams {
    int32_t snapshotOutputFormat;
    int32_t snapshotContentMask;
};

ORXDllExport int32_t ORXOsapiHeap_enableMonitoring(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiHeap_enableMonitoringWithParams(struct ORXOsapiHeapMonitoringParams params) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiHeap_disableMonitoring(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiHeap_pauseMonitoring(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiHeap_resumeMonitoring(void) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiHeap_statGet(struct ORXOsapiHeapStatistics *statistics) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiHeap_statReset(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiHeap_blockInfoGet(const void *block, uint64_t *blockId, uint64_t *blockSize) ORX_NOEXCEPT;
/* Writes the summary and, with includeBlocks, one line per live block. */
ORXDllExport int32_t ORXOsapiHeap_snapshot(const char *filePath, int32_t includeBlocks, const char *title) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiHeapMemoryPerThread_getCurrent(void) ORX_NOEXCEPT;
/* Records the block (under the monitor mutex). */
ORXDllExport void ORXOsapiHeapHeader_addBlockInfo(struct ORXOsapiHeapMonitor *monitor,
                                                  struct ORXOsapiHeapHeader *header, uint64_t size,
                                                  const char *allocatorName, const char *typeName) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_memory_HeapMonitoring_h */
