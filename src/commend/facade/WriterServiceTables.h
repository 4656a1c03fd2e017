/* Orders and printers of the writer services' tables, the flow-controller
 * job orders, and the matched-destination statistics record.
 *
 * Every comparison answers -1, 0 or 1 (octet-wise ones the sign of the first
 * differing octet). Some orders are deliberately unusual and callers rely on
 * them: a multicast group key sorts after a unicast one of the same writer
 * whatever the sizes; a later job time sorts first; equal priorities under
 * the priority-and-time order compare by seconds only; and the NACK-info
 * order is not antisymmetric (see COMMENDSrReaderNackInfo_compare).
 */
#ifndef commend_facade_WriterServiceTables_h
#define commend_facade_WriterServiceTables_h

#include <stdint.h>

#include "log/Export.h"
#include "commend/facade/SendPort.h"
#include "commend/facade/WriterServiceStatistics.h"
#include "osapi/utility/Time.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/table/WeakReference.h"

#define COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX 4

ORX_EXTERN_C_BEGIN

/* Key of the writer services' group tables ("bew group", "srw group"). */
struct COMMENDWriterServiceGroupKey {
    uint32_t writerOid;
    int32_t destinationMessageSizeMax;
    struct VRAKWeakReference destination;
    int32_t multicast; /* 1 for a multicast destination */
};

/* Key of "srw writer locator table". */
struct COMMENDWriterServiceLocatorKey {
    uint32_t writerOid;
    struct VRAKWeakReference locatorWR;
    int32_t isMulticast;
};

struct COMMENDWriterServiceMatchedDestinationStatistics;
struct ORXEventJobDispatcherAgent;

/* Read-write area of "srw writer locator table": one per (writer,
 * destination, unicast or multicast). */
struct COMMENDWriterServiceLocatorRW {
    /* Read-write area of the stats-locator record of the same destination. */
    struct COMMENDWriterServiceMatchedDestinationStatistics *statsLocator;
    struct VRAKWeakReference remoteReaderWR[COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX]; /* packed from 0 */
    int32_t refcount;                    /* readers using it; -n for n readers of a multicast record */
    int32_t virtualHeartbeatReaderCount; /* readers expecting virtual heartbeats; negative like refcount */
    uint16_t remoteReaderCount;          /* entries of remoteReaderWR in use, at most 4 */
    uint16_t filteredReaderCount;        /* readers of the record with a filter index */
    int32_t usagecount;
    struct VRAKInlineList remoteReaderList;            /* unicast: a VRAKInlineListWRNode per reader added */
    struct ORXEventJobDispatcherAgent *asynchPubAgent; /* asynchronous writers only */
    struct VRAKSequenceNumber highestSnAnnounced;
    struct VRAKSequenceNumber highestVirtualSnAnnounced;
    struct VRAKSequenceNumber highestSnSent;
    struct VRAKSequenceNumber lazyGapStartSn; /* unknown (both words -1) when none */
    struct ORXNtpTime lastHeartbeatTime;
    struct ORXNtpTime lastVirtualHeartbeatTime;
    int32_t heartbeatCountSent; /* multicast: heartbeat count last sent to it */
    uint32_t destinationMessageSizeMax;
    uint16_t designatedEncapsulation; /* 0xFFFF until chosen */
    int32_t designatedEncapsulationIndex;
    uint64_t lastFilteredWriteCount;
    int32_t commonServiceKind; /* unicast: its readers' service kind when they agree, else -1 */
    /* Kept by the reliable writer: the record's place in its writer's list
     * of locator records (while the record is in the table), its key and
     * its own weak reference, set when it joins. */
    struct VRAKInlineListNode writerListNode;
    struct COMMENDWriterServiceLocatorKey recordKey;
    struct VRAKWeakReference recordWR;
    /* What the destination accepts, kept by the reliable writer's write
     * while the sender's destinations are unchanged. */
    struct COMMENDKeptCapability capability;
};

/* An SN interval a reliable reader NACKed (first to second), a node of
 * its remote writer's outstanding-nack skiplist and, through `node`, of the
 * inline list that keeps them oldest first. */
struct COMMENDSrReaderNackInfo {
    struct VRAKInlineListNode node;
    struct ORXNtpTime nackTime;
    struct VRAKSequenceNumber first;
    struct VRAKSequenceNumber second;
};

/* A job as the flow-controller functions see it. */
struct COMMENDFlowControllerJob {
    struct ORXNtpTime time;
    int32_t priority;
};

/* The job priority attribute (three 32-bit words) in its two shapes. */
struct COMMENDJobTimeKey {
    uint32_t seconds;
    uint32_t fraction;
};
struct COMMENDJobPriorityKey {
    int32_t priority;
    struct COMMENDJobTimeKey time;
};

struct COMMENDWriterServiceMatchedDestinationStatistics {
    COMMEND_WRITER_SERVICE_PUSH_COUNTER_PAIRS
    COMMEND_WRITER_SERVICE_GAP_COUNTER_PAIRS
    int64_t fragmentsPushedCount;
    int64_t fragmentsPushedBytes;
    /* The totals below are kept by the reliable writer; not printed here. */
    int64_t fragmentsPulledCount;
    int64_t fragmentsPulledBytes;
    int64_t nackFragmentsReceivedCount;
    int64_t nackFragmentsReceivedBytes;
};

/* Writer object id (unsigned), then multicast (a multicast key sorts
 * after), then destinationMessageSizeMax (signed), then the destination. */
ORXDllExport int32_t COMMENDWriterServiceGroupKey_compare(const void *left, const void *right) ORX_NOEXCEPT;
/* writerOid (unsigned), isMulticast (signed), locatorWR. */
ORXDllExport int32_t COMMENDWriterServiceLocatorKey_compare(const void *left, const void *right) ORX_NOEXCEPT;
ORXDllExport void COMMENDWriterServiceLocatorKey_print(const void *key, const char *name, int32_t indent) ORX_NOEXCEPT;
/* Octet by octet over the whole area. */
ORXDllExport int32_t COMMENDWriterServiceLocatorRW_compare(const void *left, const void *right) ORX_NOEXCEPT;
/* name is not used. Prints at most 4 remote readers whatever the count says. */
ORXDllExport void COMMENDWriterServiceLocatorRW_print(const void *rw, const char *name, int32_t indent) ORX_NOEXCEPT;
/* -1 when left's first is above right's first; otherwise 1 when left's
 * second is below right's second; otherwise 0. Kept as the outstanding-NACK
 * list expects, although compare(a, b) and compare(b, a) may disagree. */
ORXDllExport int32_t COMMENDSrReaderNackInfo_compare(const void *left, const void *right) ORX_NOEXCEPT;

/* Job-priority functions (attribute, job) -> attribute, and job orders. */
ORXDllExport void *COMMENDFlowControllerJob_getTimeKey(void *attributeOut, void *job) ORX_NOEXCEPT;
ORXDllExport void *COMMENDFlowControllerJob_getPriorityTimeKey(void *attribute, void *job) ORX_NOEXCEPT;
/* The later time gives -1. */
ORXDllExport int32_t COMMENDFlowControllerJob_compareTimeKey(const void *left, const void *right) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDFlowControllerJob_comparePriority(const void *left, const void *right) ORX_NOEXCEPT;
/* Priority (larger 1), then seconds (larger -1); fractions take no part. */
ORXDllExport int32_t COMMENDFlowControllerJob_comparePriorityTimeKey(const void *left, const void *right) ORX_NOEXCEPT;

ORXDllExport void COMMENDWriterServiceMatchedDestinationStatistics_print(
    const struct COMMENDWriterServiceMatchedDestinationStatistics *statistics, const char *name,
    int32_t indent) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(struct COMMENDJobPriorityKey) == 12, "the job priority attribute is three words");
#endif

#endif /* commend_facade_WriterServiceTables_h */
