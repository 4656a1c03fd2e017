/* The virtual writer list of a reader queue (or of a group-ordered
 * subscriber): per virtual writer GUID, the physical writers that deliver its
 * stream, the virtual samples received and the order in which they may be
 * committed; the endpoint-group quorum and data-availability waits; the
 * matched remote writers of a group; the virtual readers (VirtualReader.h)
 * and the group-ordered sample list (GroupSampleList.h).
 *
 * Waiting states of a virtual writer:
 *   waiting for groups      endpointsReady 0, initialDataReady 0
 *   waiting for first data  endpointsReady 1, initialDataReady 0
 *   ready                   endpointsReady 1, initialDataReady 1
 * A writer or sample that waits with a finite time-out is in one of the three
 * time-out lists and the listener (ReaderQueueListener.h) was asked to
 * schedule its time-out.
 *
 * No lock: every operation runs under the exclusive area of the owning queue
 * or group. Failure reasons: PRES_READER_QUEUE_FAIL_REASON_ERROR (1) or
 * PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED (3, a pool was exhausted; the
 * queue counts the sample lost).
 */
#ifndef pres_readerQueue_VirtualWriterList_h
#define pres_readerQueue_VirtualWriterList_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"
#include "pres/common/QosPolicy.h"
#include "pres/readerQueue/GroupSampleList.h"
#include "pres/readerQueue/ReaderQueue.h"
#include "pres/readerQueue/ReaderQueueListener.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/skiplist/Skiplist.h"

ORX_EXTERN_C_BEGIN

struct ORXClock;
struct VRAKFastBufferPool;
struct PRESReaderQueueVirtualReader;
struct PRESReaderQueueVirtualWriterAppAckState;

/* The required groups: PRESEndpointGroup (a role name and the number of
 * matched writers of that role required) is the QoS record's. */
struct PRESEndpointGroupSeq {
    int32_t maximum;
    int32_t length;
    struct PRESEndpointGroup *elements;
};

/* Acknowledgment kinds. */
#define PRES_ACK_KIND_PROTOCOL 0
#define PRES_ACK_KIND_APPLICATION_AUTO 1
#define PRES_ACK_KIND_APPLICATION_EXPLICIT 2
#define PRES_ACK_KIND_APPLICATION_ORDERED 3

/* Creation parameters, assembled by the owning queue from its property. The
 * virtual samples are sized by the queue's sample counts: virtualSampleGrowth
 * (initial, maximal, increment of samples) grows the virtual-sample pool and
 * its maximal (initial when unlimited) sets the skiplist level. */
struct PRESReaderQueueVirtualWriterListProperty {
    struct PRESReaderQueueGrowth remoteWriterGrowth;
    struct PRESReaderQueueGrowth virtualWriterGrowth;
    int32_t responseDataHistoryKind;
    struct ORXNtpTime dataAvailabilityTimeout;     /* zero: never wait; infinite: no timer */
    struct ORXNtpTime endpointAvailabilityTimeout; /* zero: never wait */
    struct PRESEndpointGroupSeq requiredMatchedEndpointGroups;
    int32_t accessScope;     /* 2 or more: group-ordered access */
    int32_t reliabilityKind; /* 1 best effort, 2 reliable */
    int32_t acknowledgmentKind;
    int32_t physicalSamplesPerVirtualSample;
    struct PRESReaderQueueGrowth intervalGrowth;
    int32_t responseDataSize;
    struct PRESReaderQueueGrowth virtualReaderGrowth;
    struct PRESReaderQueueGrowth remoteWriterListGrowth;
    int32_t virtualWriterMode; /* 2: virtual samples are kept and committed in virtual order */
    struct PRESReaderQueueGrowth virtualSampleGrowth;
    /* Stamps the entry time of a writer or sample that starts a timed
     * wait (null: entries are stamped with time zero). Not owned. */
    struct ORXClock *clock;
};

/* A coherent-set record of a queue entry. */
struct PRESReaderQueueCoherentSetInfo {
    struct VRAKSequenceNumber coherentSetSn;
    struct VRAKSequenceNumber groupCoherentSetSn;
    int32_t coherentSetState;
};

/* End of a group coherent set, as a sample announced it. */
struct PRESReaderQueueEndOfGroupCoherentSet {
    struct VRAKSequenceNumber sn;
    int32_t sampleCount;
};

/* The virtual-writer information of a virtual heartbeat. */
struct PRESReaderQueueVirtualWriterInfo {
    struct VRAKSequenceNumber lastReceivedVirtualSn;
    struct VRAKSequenceNumber lastAvailableVirtualSn; /* {-1, -1}: unknown */
    struct VRAKSequenceNumber lastReceivedRtpsSn;
    struct VRAKSequenceNumber lastAvailableRtpsSn; /* {-1, -1}: unknown */
};

/* One application-acknowledgment message being built: the per-virtual-writer
 * records attached to it. */
struct PRESReaderQueueAppAckMessage {
    struct VRAKInlineList records;
};

/* A physical writer's part in an acknowledgment message. */
struct PRESReaderQueueAppAckRecord {
    struct VRAKInlineListNode node; /* in the message's records; first member */
    struct MIGRtpsGuid virtualGuid;
    int32_t epoch;
    struct VRAKSequenceNumberIntervalList *acknowledgedList;
    struct PRESReaderQueueAppAckMessage *message;
};

struct PRESReaderQueuePhysicalWriter {
    struct VRAKInlineListNode node;                 /* in the remote-writer queue's list */
    struct VRAKInlineListUserDataNode awaitingNode; /* in the ack state's awaiting list */
    struct MIGRtpsGuid guid;
    struct VRAKSequenceNumber receivedVirtualSn;
    struct VRAKSequenceNumber lastPhysicalSn;
    struct VRAKSequenceNumber announcedVirtualSn;
    struct VRAKSequenceNumber availableVirtualSn;
    const struct VRAKSequenceNumber *firstRelevantSn;
    void *remoteWriterQueue;
    struct PRESReaderQueueVirtualWriter *virtualWriter;
    struct PRESReaderQueueAppAckRecord appAckRecord;
    int32_t inAppAckMessage;
    const char *roleName;
    int32_t infoComplete;
    int32_t remoteWriterKind;
    int32_t keyed;
};

struct PRESReaderQueuePhysicalSample {
    struct PRESReaderQueuePhysicalWriter *physicalWriter;
    struct PRESReaderQueueCoherentSetInfo *coherentSet;
    int32_t snStep;
    struct PRESReaderQueueEndOfGroupCoherentSet *endOfGroupCoherentSet;
    void *entry;
};

#define PRES_VIRTUAL_SAMPLE_WAITING 0
#define PRES_VIRTUAL_SAMPLE_READY 1
/* Ready, found a complete group coherent set (also written into the entries). */
#define PRES_VIRTUAL_SAMPLE_READY_COMPLETE_SET 2

struct PRESReaderQueueVirtualSample {
    struct VRAKInlineListNode node; /* in the data-availability list */
    /* When the sample entered the data-availability list, and whether its
     * wait ended by time-out (PRESReaderQueueVirtualWriterList_expireVirtualSample). */
    struct ORXNtpTime dataAvailabilityEntryTime;
    int32_t dataAvailabilityExpired;
    struct VRAKSequenceNumber virtualSn;
    struct VRAKSequenceNumber groupCoherentSetSn; /* {-1, -1}: unknown */
    int32_t ready;
    int32_t physicalSampleCount;
    struct PRESReaderQueuePhysicalSample *physicalSamples;
    struct PRESReaderQueueVirtualWriter *virtualWriter;
    int32_t keyed;
};

struct PRESReaderQueueVirtualWriter {
    struct VRAKInlineListNode node; /* endpoint-availability or initial-data-availability list */
    /* When the writer last entered one of those two lists, and how its
     * waits ended by time-out (PRESReaderQueueVirtualWriterList_expireVirtualWriter):
     * endpointAvailabilityExpired after the wait for its endpoint groups,
     * availabilityExpired after either wait. Never cleared. */
    struct ORXNtpTime availabilityEntryTime;
    int32_t endpointAvailabilityExpired;
    int32_t availabilityExpired;
    struct PRESReaderQueueVirtualWriterList *list;
    int32_t endpointsReady;
    int32_t initialDataReady;
    struct MIGRtpsGuid virtualGuid;
    uint8_t keyHash[16];
    int32_t keyHashLength;
    struct VRAKSequenceNumber lastCommittedVirtualSn;
    struct VRAKSequenceNumber lastDeliveredVirtualSn;
    struct VRAKSequenceNumber acknowledgedUpToVirtualSn;
    /* The numbers of the one instance keyHash names, while instanceContext
     * is 1 (a reader that orders each instance on its own): what the
     * instance committed and what of it was read. The durable reader state
     * stores and restores the instance's row from these instead of the
     * writer-wide numbers above. */
    int32_t instanceContext;
    struct VRAKSequenceNumber instanceLastCommittedVirtualSn;
    struct VRAKSequenceNumber instanceLastReadVirtualSn;
    struct VRAKSkiplist physicalWriters;
    struct VRAKSkiplist virtualSamples;
    struct PRESReaderQueueVirtualWriterAppAckState *appAckState;
    struct PRESEndpointGroupSeq requiredGroups; /* remaining quorum per group */
    int32_t allGroupsMatched;
    int32_t acknowledgedSampleCount;
    struct VRAKSequenceNumber lastCommittedGroupCoherentSetSn;
    struct VRAKSkiplistNode *sampleIteration;
};

struct PRESReaderQueueRemoteWriter {
    struct MIGRtpsGuid guid;
};

struct PRESReaderQueueVirtualWriterList {
    struct PRESReaderQueueVirtualWriterListProperty property; /* requiredMatchedEndpointGroups: the list's copy */
    struct VRAKSkiplistDescription virtualWriterDescription;
    struct VRAKSkiplistDescription physicalWriterDescription;
    struct VRAKSkiplistDescription virtualSampleDescription;
    struct VRAKSkiplistDescription intervalDescription;
    int32_t descriptionsMade; /* bit per description above */
    /* 1 once the first virtual writer made the parts only writers use: the
     * four descriptions above, virtualWriters and the writer, app-ack and
     * sample pools below (null and uninitialised before). */
    int32_t writerPartsMade;
    struct VRAKSkiplist virtualWriters;
    struct VRAKInlineList endpointAvailabilityList;
    struct VRAKInlineList dataAvailabilityList;
    struct VRAKInlineList initialDataAvailabilityList;
    struct VRAKFastBufferPool *virtualWriterPool;
    struct VRAKFastBufferPool *appAckStatePool;
    struct VRAKFastBufferPool *physicalWriterPool;
    struct VRAKFastBufferPool *virtualSamplePool;
    struct VRAKFastBufferPool *physicalSampleArrayPool;
    struct VRAKFastBufferPool *virtualReaderPool;
    struct VRAKFastBufferPool *intervalPool;
    struct VRAKFastBufferPool *responseDataPool;
    struct VRAKInlineList *pendingAppAckList;
    struct VRAKInlineList virtualReaders;
    struct VRAKSkiplistNode *virtualWriterIteration;
    int32_t listenerGiven;
    struct PRESReaderQueueListener listener;
    void *listenerParam;
    struct VRAKFastBufferPool *endpointGroupPool;
    char *roleNames; /* every role name of the list's copy, one after the other */
    struct PRESReaderQueueGroupSampleList groupSampleList;
    struct VRAKFastBufferPool *remoteWriterPool;
    uint64_t remoteWriterChangeCount;
    struct VRAKSkiplistDescription remoteWriterDescription;
    struct VRAKSkiplist remoteWriters;
};

/* The arguments of a virtual sample (and of its physical writer when new). */
struct PRESReaderQueueVirtualSampleParams {
    struct PRESReaderQueueAppAckMessage *appAckMessage; /* or null */
    struct VRAKSequenceNumber virtualSn;
    void *entry;
    struct MIGRtpsGuid physicalGuid;
    const char *roleName; /* or null; kept by reference */
    void *remoteWriterQueue;
    int32_t remoteReliabilityKind;
    int32_t remoteWriterKind;
    const struct VRAKSequenceNumber *firstRelevantSn; /* kept by reference */
    int32_t keyed;
    struct PRESReaderQueueEndOfGroupCoherentSet *endOfGroupCoherentSet; /* or null */
    struct VRAKSequenceNumber physicalSn;
    struct PRESReaderQueueCoherentSetInfo *coherentSet; /* or null */
};

/* ---- The list ---------------------------------------------------------------- */
/* listener null: no time-out is ever scheduled (waits with a finite time-out
 * then last until stopped by hand). The list copies the listener record. */
ORXDllExport struct PRESReaderQueueVirtualWriterList *
PRESReaderQueueVirtualWriterList_new(const struct PRESReaderQueueVirtualWriterListProperty *property,
                                     const struct PRESReaderQueueListener *listener, void *listenerParam) ORX_NOEXCEPT;
ORXDllExport void PRESReaderQueueVirtualWriterList_delete(struct PRESReaderQueueVirtualWriterList *list) ORX_NOEXCEPT;

/* The virtual writer of virtualGuid, made when absent; null on failure with
 * *failReason set and nothing changed. virtualReader may be null. The first
 * one makes the list's writer parts (writerPartsMade); when they cannot be
 * made the reason is PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED, as for a full
 * writer pool. */
ORXDllExport struct PRESReaderQueueVirtualWriter *PRESReaderQueueVirtualWriterList_assertVirtualWriter(
    struct PRESReaderQueueVirtualWriterList *list, struct PRESReaderQueueVirtualReader *virtualReader,
    int32_t *failReason, const struct MIGRtpsGuid *virtualGuid, int32_t persist) ORX_NOEXCEPT;
ORXDllExport struct PRESReaderQueueVirtualWriter *
PRESReaderQueueVirtualWriterList_findVirtualWriter(struct PRESReaderQueueVirtualWriterList *list,
                                                   const struct MIGRtpsGuid *virtualGuid) ORX_NOEXCEPT;
ORXDllExport struct PRESReaderQueueVirtualWriter *
PRESReaderQueueVirtualWriterList_getFirstVirtualWriter(struct PRESReaderQueueVirtualWriterList *list) ORX_NOEXCEPT;
ORXDllExport struct PRESReaderQueueVirtualWriter *
PRESReaderQueueVirtualWriterList_getNextVirtualWriter(struct PRESReaderQueueVirtualWriterList *list) ORX_NOEXCEPT;
ORXDllExport int32_t PRESReaderQueueVirtualWriterList_getVirtualWriterCount(
    const struct PRESReaderQueueVirtualWriterList *list) ORX_NOEXCEPT;
ORXDllExport const struct ORXNtpTime *PRESReaderQueueVirtualWriterList_getEndpointAvailabilityTimeout(
    const struct PRESReaderQueueVirtualWriterList *list) ORX_NOEXCEPT;
ORXDllExport const struct ORXNtpTime *PRESReaderQueueVirtualWriterList_getDataAvailabilityTimeout(
    const struct PRESReaderQueueVirtualWriterList *list) ORX_NOEXCEPT;
ORXDllExport struct PRESReaderQueueVirtualWriter *
PRESReaderQueueVirtualWriterList_getFirstVirtualWriterInEndpointAvailabilityTimeoutList(
    struct PRESReaderQueueVirtualWriterList *list) ORX_NOEXCEPT;
ORXDllExport struct PRESReaderQueueVirtualWriter *
PRESReaderQueueVirtualWriterList_getFirstVirtualWriterInInitialDataAvailabilityTimeoutList(
    struct PRESReaderQueueVirtualWriterList *list) ORX_NOEXCEPT;
ORXDllExport struct PRESReaderQueueVirtualSample *
PRESReaderQueueVirtualWriterList_getFirstVirtualSampleInDataAvailabilityTimeoutList(
    struct PRESReaderQueueVirtualWriterList *list) ORX_NOEXCEPT;
ORXDllExport void PRESReaderQueueVirtualWriterList_removeVirtualWriterFromEndpointAvailabilityTimeoutList(
    struct PRESReaderQueueVirtualWriterList *list, struct PRESReaderQueueVirtualWriter *virtualWriter) ORX_NOEXCEPT;
ORXDllExport void PRESReaderQueueVirtualWriterList_removeVirtualWriterFromInitialDataAvailabilityTimeoutList(
    struct PRESReaderQueueVirtualWriterList *list, struct PRESReaderQueueVirtualWriter *virtualWriter) ORX_NOEXCEPT;
ORXDllExport void PRESReaderQueueVirtualWriterList_removeVirtualSampleFromDataAvailabilityTimeoutList(
    struct PRESReaderQueueVirtualWriterList *list, struct PRESReaderQueueVirtualSample *virtualSample) ORX_NOEXCEPT;
/* The time-outs of the three lists. expireVirtualWriter ends the wait of a
 * writer of the endpoint-availability list (endpointList 1: sets
 * endpointAvailabilityExpired) or of the initial-data list (endpointList
 * 0): sets availabilityExpired, takes the writer out of its list and stops
 * its waits (as stopWaitingForRequiredMatchedEndpointGroups).
 * expireVirtualSample ends the wait of a sample of the data-availability
 * list: sets dataAvailabilityExpired, makes a waiting sample ready (the gap
 * before it is given up) and takes it out of the list. The caller then
 * commits what PRESReaderQueueVirtualWriter_getNextComittableVirtualSample
 * gives. */
ORXDllExport void
PRESReaderQueueVirtualWriterList_expireVirtualWriter(struct PRESReaderQueueVirtualWriterList *list,
                                                     struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                     int32_t endpointList) ORX_NOEXCEPT;
ORXDllExport void
PRESReaderQueueVirtualWriterList_expireVirtualSample(struct PRESReaderQueueVirtualWriterList *list,
                                                     struct PRESReaderQueueVirtualSample *virtualSample) ORX_NOEXCEPT;
ORXDllExport void
PRESReaderQueueVirtualWriterList_deleteVirtualWriter(struct PRESReaderQueueVirtualWriterList *list,
                                                     struct PRESReaderQueueVirtualReader *virtualReader,
                                                     struct PRESReaderQueueVirtualWriter *virtualWriter) ORX_NOEXCEPT;

/* ---- A virtual writer --------------------------------------------------------- */
/* The physical writer of params->physicalGuid, made when absent (*existed 0)
 * from the params' GUID, role name, remote-writer queue, reliability and
 * kind, first-relevant number and keyed flag; a new one counts towards the
 * quorum of its role and joins params->appAckMessage. The quorum changes only
 * once the writer is stored: a failed call (null, *failReason set) changes
 * nothing. */
ORXDllExport struct PRESReaderQueuePhysicalWriter *
PRESReaderQueueVirtualWriter_assertPhysicalWriter(struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                  int32_t *failReason, int32_t *existed,
                                                  const struct PRESReaderQueueVirtualSampleParams *params) ORX_NOEXCEPT;
ORXDllExport struct PRESReaderQueuePhysicalWriter *
PRESReaderQueueVirtualWriter_findPhysicalWriter(struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                const struct MIGRtpsGuid *guid) ORX_NOEXCEPT;
ORXDllExport int32_t PRESReaderQueueVirtualWriter_removePhysicalWriter(
    struct PRESReaderQueueVirtualWriter *virtualWriter, const struct MIGRtpsGuid *guid) ORX_NOEXCEPT;
/* The virtual sample of params->virtualSn, made when absent, with one more
 * physical sample (asserting the physical writer as
 * PRESReaderQueueVirtualWriter_assertPhysicalWriter does). Null on failure
 * with *failReason set and the list unchanged: every buffer is taken and
 * linked before any number, quorum or flag changes, so a physical writer the
 * call would have made is not kept and the writer's numbers stay as they
 * were. */
ORXDllExport struct PRESReaderQueueVirtualSample *
PRESReaderQueueVirtualWriter_assertVirtualSample(struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                 int32_t *failReason, int32_t *existed,
                                                 struct PRESReaderQueuePhysicalWriter **physicalWriter,
                                                 const struct PRESReaderQueueVirtualSampleParams *params) ORX_NOEXCEPT;
ORXDllExport void
PRESReaderQueueVirtualWriter_removeVirtualSample(struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                 struct PRESReaderQueueVirtualSample *virtualSample) ORX_NOEXCEPT;
ORXDllExport struct PRESReaderQueueVirtualSample *
PRESReaderQueueVirtualWriter_getFirstVirtualSample(struct PRESReaderQueueVirtualWriter *virtualWriter) ORX_NOEXCEPT;
ORXDllExport struct PRESReaderQueueVirtualSample *
PRESReaderQueueVirtualWriter_getNextVirtualSample(struct PRESReaderQueueVirtualWriter *virtualWriter) ORX_NOEXCEPT;
/* The lowest virtual sample when it may be committed now, else null. The
 * caller commits it, raises lastCommittedVirtualSn and removes it. */
ORXDllExport struct PRESReaderQueueVirtualSample *PRESReaderQueueVirtualWriter_getNextComittableVirtualSample(
    struct PRESReaderQueueVirtualWriter *virtualWriter) ORX_NOEXCEPT;
ORXDllExport void PRESReaderQueueVirtualWriter_stopWaitingForRequiredMatchedEndpointGroups(
    struct PRESReaderQueueVirtualWriter *virtualWriter) ORX_NOEXCEPT;
ORXDllExport void PRESReaderQueueVirtualWriter_updateVirtualWriterInfo(
    struct PRESReaderQueueVirtualWriter *virtualWriter, struct PRESReaderQueuePhysicalWriter *physicalWriter,
    const struct PRESReaderQueueVirtualWriterInfo *info,
    const struct VRAKSequenceNumber *lastAvailableVirtualSn) ORX_NOEXCEPT;

/* ---- Remote writers of a group ----------------------------------------------------- */
ORXDllExport int32_t PRESReaderQueueVirtualWriterList_assertRemoteWriter(struct PRESReaderQueueVirtualWriterList *list,
                                                                         const struct MIGRtpsGuid *guid) ORX_NOEXCEPT;
ORXDllExport void PRESReaderQueueVirtualWriterList_removeRemoteWriter(struct PRESReaderQueueVirtualWriterList *list,
                                                                      const struct MIGRtpsGuid *guid) ORX_NOEXCEPT;
ORXDllExport int32_t PRESReaderQueueVirtualWriterList_existsRemoteWriter(struct PRESReaderQueueVirtualWriterList *list,
                                                                         const struct MIGRtpsGuid *guid) ORX_NOEXCEPT;
/* Removes every remote writer of the list for which selects(guid,
 * context) is non-zero. */
ORXDllExport void PRESReaderQueueVirtualWriterList_removeRemoteWritersWhere(
    struct PRESReaderQueueVirtualWriterList *list, int32_t (*selects)(const struct MIGRtpsGuid *guid, void *context),
    void *context) ORX_NOEXCEPT;
/* 1 when the list keeps remote writers (made for an access scope of GROUP
 * or above), else 0: the two calls above then do nothing. */
ORXDllExport int32_t
PRESReaderQueueVirtualWriterList_keepsRemoteWriters(const struct PRESReaderQueueVirtualWriterList *list) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_readerQueue_VirtualWriterList_h */
