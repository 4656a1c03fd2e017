/* Remote writers of the collator: one queue per matched remote writer
 * (creation, reuse of an inactive queue, inactivation, activation, deletion,
 * lookup and the purge of queues inactive for too long), the pairs of records
 * that tie a writer to each instance it writes, dispose and unregister
 * messages, exclusive ownership and writer lifespans.
 *
 * A queue is active while its inactivationTime is zero. Only a collator that
 * keeps remote-writer state (recover instance state, reliable, live stream)
 * gets inactive queues and reuses them.
 *
 * Accounting: a queue's chargedSampleCount is what the queue holds in the
 * collator's heldSampleCount (its queued entries and the samples the protocol
 * keeps for it). Deleting the queue takes that whole charge back, so the free
 * count stays exact whatever the queue held.
 *
 * Every operation runs in the reader's exclusive area (see Collator.h).
 */
#ifndef pres_collator_CollatorRemoteWriter_h
#define pres_collator_CollatorRemoteWriter_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/collator/Collator.h"

ORX_EXTERN_C_BEGIN

struct PRESSequenceProperty;
struct PRESDataRepresentationQosPolicy;

/* Failure reasons of queue creation. */
#define PRES_CST_READER_COLLATOR_FAIL_INTERNAL 1
#define PRES_CST_READER_COLLATOR_FAIL_LIMIT 3
/* Flags of PRESCstReaderCollator_findRemoteWriterQueue. */
#define PRES_CST_READER_COLLATOR_FIND_ACTIVE 1
#define PRES_CST_READER_COLLATOR_FIND_INACTIVE 2
/* Kinds of dispose and unregister messages. */
#define PRES_CST_READER_COLLATOR_UNREGISTER 1
#define PRES_CST_READER_COLLATOR_DISPOSE 2
#define PRES_CST_READER_COLLATOR_DISPOSE_UNREGISTER 3
/* Service kind of a writer of the service itself. */
#define PRES_CST_READER_COLLATOR_SERVICE_WRITER 1

/* What creation takes of a matched writer. */
struct PRESCstReaderCollatorRemoteWriterProperty {
    struct MIGRtpsGuid writerGuid;
    uint32_t groupEntityId;
    struct MIGRtpsGuid virtualGuid;       /* zero: the writer GUID */
    struct MIGRtpsGuid secondVirtualGuid; /* zero: the virtual GUID */
    struct ORXNtpTime lifespan;
    int64_t lifespanCompanion;
    int32_t durabilityKind;
    int32_t serviceKind;
    const char *roleName; /* none: no role name */
    int32_t accessScope;
    int32_t coherentAccess;
    int32_t orderedAccess;
    const struct PRESSequenceProperty *properties;                    /* optional */
    const struct PRESDataRepresentationQosPolicy *dataRepresentation; /* none: XCDR */
    uint16_t vendorId;
    uint8_t productVersion[4];
    int32_t limitExempt;
};

/* What a state change caused by a writer passes along. Every pointer but
 * receptionTime and now may be none. */
struct PRESCstReaderCollatorWriterEvent {
    const struct ORXNtpTime *sourceTimestamp;
    const struct ORXNtpTime *receptionTime;
    const struct ORXNtpTime *now;
    uint32_t *stateMask; /* receives readConditionStateMask */
    uint32_t *queryFilterChanges;
    const void *signature;
};

/* The queue of a matched writer, or none with *failReason (optional) 1
 * (internal, logged as an error) or 3 (a resource limit, logged as a
 * warning). An inactive queue of the writer is reactivated and returned as it
 * is when the collator keeps remote-writer state. With a virtual writer
 * list, the writer's virtual writer (and, for a writer of a group, that of
 * the group's second GUID) is asserted first (a refusal fails the creation,
 * reason 3 for a full list; the virtual writers asserted stay), and with
 * virtual-writer mode 2 or application acknowledgement the writer becomes
 * their keyed physical writer (a refusal is only logged) until the queue is
 * returned. *firstSn (optional) receives the unknown sequence number, or,
 * with protocol acknowledgement and a virtual reader that keeps durable
 * state, the last sequence number delivered of the restored virtual
 * writer. The first writer makes the collator's remote-writer parts (its
 * queue list and pools): when they cannot be made the writer is refused
 * with reason 1, as when the queue pool is exhausted, and none is kept. */
ORXDllExport struct PRESCstReaderCollatorRemoteWriterQueue *PRESCstReaderCollator_getRemoteWriterQueue(
    struct PRESCstReaderCollator *collator, int32_t *failReason, struct VRAKSequenceNumber *firstSn,
    const struct PRESCstReaderCollatorRemoteWriterProperty *property, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The writer is no longer alive: it stops counting as a writer of its
 * instances. 1 when an invalid-data sample was added. An inactive queue is
 * left alone (0). */
ORXDllExport int32_t PRESCstReaderCollator_inactivateRemoteWriterQueue(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorRemoteWriterQueue *queue, uint32_t *stateMask,
    uint32_t *queryFilterChanges, const struct ORXNtpTime *receptionTime, const struct ORXNtpTime *now,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void
PRESCstReaderCollator_activateRemoteWriterQueue(struct PRESCstReaderCollator *collator,
                                                struct PRESCstReaderCollatorRemoteWriterQueue *queue) ORX_NOEXCEPT;
/* Deletes a queue with its entries and its records on instances; 1 when an
 * invalid-data sample was added (only with generateNoWriters). */
ORXDllExport int32_t PRESCstReaderCollator_returnRemoteWriterQueue(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorRemoteWriterQueue *queue, uint32_t *stateMask,
    uint32_t *queryFilterChanges, const struct ORXNtpTime *receptionTime, const struct ORXNtpTime *now,
    int32_t generateNoWriters, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESCstReaderCollator_returnAllRemoteWriterQueues(struct PRESCstReaderCollator *collator,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct PRESCstReaderCollatorRemoteWriterQueue *
PRESCstReaderCollator_findRemoteWriterQueue(struct PRESCstReaderCollator *collator,
                                            const struct MIGRtpsGuid *writerGuid, int32_t flags) ORX_NOEXCEPT;
/* Deletes the inactive queues whose inactivity reached
 * autopurgeRemoteNotAliveWriterDelay; with `force` and none expired, the one
 * inactive longest (the last in GUID order on a tie). 1 while inactive
 * queues remain to be purged later. Queues a match still names
 * (matchPinned) are neither deleted nor counted: deleting them would leave
 * the match with a dangling entry. */
ORXDllExport int32_t PRESCstReaderCollator_returnExpiredInactiveRemoteWriterQueues(
    struct PRESCstReaderCollator *collator, const struct ORXNtpTime *now, int32_t force,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when the collator keeps the queues of writers no longer alive
 * (inactivated, purged later) instead of deleting them. */
ORXDllExport int32_t PRESCstReaderCollator_keepsRemoteWriterState(const struct PRESCstReaderCollator *collator)
    ORX_NOEXCEPT;
ORXDllExport struct VRAKSequenceNumber *
PRESCstReaderCollatorRemoteWriterQueue_getNextCommittalSn(const struct PRESCstReaderCollatorRemoteWriterQueue *queue,
                                                          struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;
ORXDllExport struct ORXNtpTime *
PRESCstReaderCollator_getAutopurgeRemoteNotAliveWriterDelay(const struct PRESCstReaderCollator *collator,
                                                            struct ORXNtpTime *delay) ORX_NOEXCEPT;
ORXDllExport int32_t PRESCstReaderCollator_isPurgeRemoteNotAliveWriterEventScheduled(
    const struct PRESCstReaderCollator *collator) ORX_NOEXCEPT;
ORXDllExport void
PRESCstReaderCollator_setIsPurgeRemoteNotAliveWriterEventScheduled(struct PRESCstReaderCollator *collator,
                                                                   int32_t scheduled) ORX_NOEXCEPT;

/* The writer's record on an instance, found or made (with its paired record
 * on the queue); none when max_remote_writers_per_instance refuses or no
 * record can be had. A record that cannot be paired is taken back, with the
 * alive-writer count it raised, so no half pair stays behind. */
ORXDllExport struct PRESCstReaderCollatorRemoteWriterEntry *PRESCstReaderCollator_assertRemoteWriterInstance(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorRegisteredKeyedEntry *registered,
    struct PRESCstReaderCollatorRemoteWriterQueue *queue, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Pairs a writer's instance record with a record on its queue, the queue's
 * list kept by the instances' stateChangeTime. 0 when no record can be had
 * (logged); the entry is then left unpaired for the caller to take back. */
ORXDllExport int32_t PRESCstReaderCollator_addInstanceToRemoteWriterInstanceList(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorKeyedEntry *keyedEntry,
    struct PRESCstReaderCollatorRemoteWriterEntry *remoteWriterEntry, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A locally made unregister of the instance (builtin readers keep no
 * writers of their local samples): an ALIVE instance becomes
 * NOT_ALIVE_NO_WRITERS with an invalid-data sample of writerGuid and is
 * pruned and purged as when its last writer leaves; any other state
 * changes nothing. 1 when an invalid-data sample was added. */
ORXDllExport int32_t PRESCstReaderCollator_unregisterInstanceLocally(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorRegisteredKeyedEntry *registered,
    const struct MIGRtpsGuid *writerGuid, const struct PRESCstReaderCollatorWriterEvent *event,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* An unregister of the writer: 1 when an invalid-data sample was added. */
ORXDllExport int32_t PRESCstReaderCollator_removeRemoteWriterInstance(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorRegisteredKeyedEntry *registered,
    struct PRESCstReaderCollatorRemoteWriterQueue *queue, const struct PRESCstReaderCollatorWriterEvent *event,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Applies a message of `kind` (unregister, dispose or both) carried by
 * `entry` (its first sample gives the source timestamp) to an instance. */
ORXDllExport void PRESCstReaderCollator_handleDisposeUnregisterActions(
    struct PRESCstReaderCollator *collator, int32_t kind, const struct PRESCstReaderCollatorEntry *entry,
    struct PRESCstReaderCollatorRegisteredKeyedEntry *registered, struct PRESCstReaderCollatorRemoteWriterQueue *queue,
    const struct PRESCstReaderCollatorWriterEvent *event, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes the instance's entries whose expiration time is not after `now`,
 * in order; 1 when `maxSamples` (0: none) samples were removed and the walk
 * stopped there. */
ORXDllExport int32_t PRESCstReaderCollator_removeExpiredInstanceEntries(
    struct PRESCstReaderCollator *collator, struct PRESCstReaderCollatorRegisteredKeyedEntry *registered,
    const struct ORXNtpTime *now, int32_t maxSamples, uint32_t *queryFilterChanges,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A writer's new lifespan: its unexpired entries take it, expired entries
 * go, and a difference with the other writers of its instances is logged
 * once. */
ORXDllExport void PRESCstReaderCollator_setRemoteWriterLifespan(struct PRESCstReaderCollator *collator,
                                                                struct PRESCstReaderCollatorRemoteWriterQueue *queue,
                                                                const struct ORXNtpTime *lifespan,
                                                                const struct ORXNtpTime *now, uint32_t *stateMask,
                                                                uint32_t *queryFilterChanges,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* With exclusive ownership and deadlines: the queue takes the instance when
 * it is a candidate (stronger, or as strong with a GUID not greater). */
ORXDllExport void
PRESCstReaderCollator_assertInstanceOwner(struct PRESCstReaderCollator *collator,
                                          struct PRESCstReaderCollatorRemoteWriterQueue *queue,
                                          struct PRESCstReaderCollatorKeyedEntry *keyedEntry) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorRemoteWriter_h */
