/* Acknowledgement, reclaiming, application acknowledgement, durable
 * subscriptions, retransformation and instance-state responses of the
 * in-memory writer history: the plug-in slots of these operations and the
 * internal steps the other files of the history call.
 *
 * Every operation runs under the writer's exclusive area (the driver's);
 * nothing here locks. Entry-freed outputs are set when at least one entry
 * or virtual sample left the history, so that the driver can unblock
 * writers waiting for room.
 */
#ifndef writer_history_memory_MemoryAcknowledgement_impl_h
#define writer_history_memory_MemoryAcknowledgement_impl_h

#include "writer_history/common/InstanceStateData.h"
#include "writer_history/memory/MemoryPlugin_impl.h"

/* Modes of WriterHistoryMemoryPlugin_changeNonProtocolAckState. */
#define WRITER_HISTORY_MEMORY_ACK_MODE_APPLICATION 0
#define WRITER_HISTORY_MEMORY_ACK_MODE_DURABLE 1

ORX_EXTERN_C_BEGIN

struct MIGRtpsAppAck;
struct ZEPH_WriterHistory_OriginalWriterInfo;

/* ---- Protocol acknowledgement and keep duration (MemoryAck.cpp) ---- */

/* Slot: for each listed session (-1: the history) the first SN not yet
 * reclaimable and a 16-byte value: for -1 the virtual GUID of that sample
 * (a MIGRtpsGuid), for a session the sample's keep-until time (an
 * ORXNtpTime). 0; 1 for an unknown session id. */
int32_t WriterHistoryMemoryPlugin_getFirstNonReclaimableSn(struct ZEPH_WriterHistory_Plugin *plugin,
                                                           struct VRAKSequenceNumber *sns, void *values,
                                                           struct WriterHistoryMemory *history, int32_t count,
                                                           const int32_t *sessionIds) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_checkSampleKeepDuration(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                                          struct VRAKSequenceNumber *sns, struct ORXNtpTime *times,
                                                          struct WriterHistoryMemory *history, int32_t count,
                                                          const int32_t *sessionIds, const struct ORXNtpTime *now,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Slot: a reader of one session acknowledged every SN below sn. While a
 * sample iteration is open nothing changes and 0 is returned, but the
 * acknowledgement is kept (the highest per session, and per durable
 * reader) and applied when the last iteration ends (see
 * applyPendingAcknowledgements): the reliable writer reports a position
 * only when it moves, so an acknowledgement dropped here would never
 * come again and its samples would stay non-reclaimable. A null now is
 * the history's clock, read only when a finite lifespan, the durable step
 * or the autopurge asks for the time. */
int32_t WriterHistoryMemoryPlugin_changeFirstNonReclaimableSn(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed, struct VRAKSequenceNumber *nextSn,
    struct WriterHistoryMemory *history, int32_t sessionId, const struct MIGRtpsGuid *readerGuid, int32_t durableOnly,
    const struct VRAKSequenceNumber *sn, const struct ORXNtpTime *now, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Slot: changeFirstNonReclaimableSn, writing to counts (int32_t[4], or
 * null) the non-reclaimable counts of the whole history and of the session
 * before the change, then after it. Those before are not written when the
 * session does not exist (1), those after not when the change failed (2). */
int32_t WriterHistoryMemoryPlugin_changeFirstNonReclaimableSnCounted(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed, struct VRAKSequenceNumber *nextSn,
    struct WriterHistoryMemory *history, int32_t sessionId, const struct MIGRtpsGuid *readerGuid, int32_t durableOnly,
    const struct VRAKSequenceNumber *sn, const struct ORXNtpTime *now, int32_t *counts,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Slot: 0, 7 (no sample with that SN, a warning), 2. A sample that was
 * acknowledged but waited for its keep duration is released as well. */
int32_t WriterHistoryMemoryPlugin_makeSampleReclaimable(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                                        struct WriterHistoryMemory *history,
                                                        struct ZEPH_WriterHistory_Sample *sample, int32_t sessionId,
                                                        const struct VRAKSequenceNumber *sn,
                                                        const struct ORXNtpTime *now,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_getNonReclaimableSamplesCount(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                int32_t *counts, struct WriterHistoryMemory *history,
                                                                int32_t count, const int32_t *sessionIds) ORX_NOEXCEPT;
/* Slot: counts[0] the whole history's count, counts[1] the session's; 1
 * (nothing written) when the session does not exist. */
int32_t WriterHistoryMemoryPlugin_getNonReclaimableHistoryAndSessionCount(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                          int32_t *counts,
                                                                          struct WriterHistoryMemory *history,
                                                                          int32_t sessionId) ORX_NOEXCEPT;
/* Slot: the id -1 gives 11 at once (counts of sessions before it are
 * written). */
int32_t WriterHistoryMemoryPlugin_getAppAckNonReclaimableSamplesCount(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                      int32_t *counts,
                                                                      struct WriterHistoryMemory *history,
                                                                      int32_t count,
                                                                      const int32_t *sessionIds) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_setSampleKeepDurationMode(struct ZEPH_WriterHistory_Plugin *plugin,
                                                            struct WriterHistoryMemory *history, int32_t count,
                                                            const int32_t *sessionIds, int32_t protocolAckRequired,
                                                            int32_t mode, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Applies the protocol acknowledgements kept while sample iterations were
 * open; to be called when the last iteration has ended (does nothing while
 * one is still open). *freed (optional) as the slots. 0 or 2. */
int32_t WriterHistoryMemoryPlugin_applyPendingAcknowledgements(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                                               struct WriterHistoryMemory *history,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Acknowledges a fully acknowledged entry (or, with virtualSample, one
 * virtual sample of a group entry): applies the lifespan, then removes it
 * unless the history keeps acknowledged samples (then only the fully
 * acknowledged entries below the durability writer depth go). 0 or 2. */
int32_t WriterHistoryMemoryPlugin_ackSample(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                            struct WriterHistoryMemory *history, struct WriterHistoryMemoryEntry *entry,
                                            struct WriterHistoryMemoryVirtualSampleInfo *virtualSample,
                                            const struct ORXNtpTime *now, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The forced autopurge of unregistered and disposed instances that follows
 * acknowledgements (applyFiniteAutopurgeDelay, forced); *freed set when an
 * instance went. 0 (failures are logged). */
int32_t WriterHistoryMemoryPlugin_purgeAfterAcknowledgement(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                                            struct WriterHistoryMemory *history,
                                                            const struct ORXNtpTime *now,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Application and durable acknowledgement (MemoryAppAck.cpp) ---- */

int32_t WriterHistoryMemoryPlugin_assertRemoteReader(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                                     struct WriterHistoryMemory *history,
                                                     const struct MIGRtpsGuid *readerGuid, const char *durSubName,
                                                     int32_t appAck, int32_t sessionId, int32_t assertReader,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_removeRemoteReader(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                                     struct WriterHistoryMemory *history,
                                                     const struct MIGRtpsGuid *readerGuid, void *ignored,
                                                     int32_t sessionId, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Slot: applies every virtual writer of the APP_ACK for the reader. With
 * a response buffer and the owner's onApplicationAcknowledgement, the
 * owner hears of each newly acknowledged sample this session holds. */
int32_t WriterHistoryMemoryPlugin_assertAppAck(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                               struct WriterHistoryMemory *history, struct MIGRtpsAppAck *appAck,
                                               const struct MIGRtpsGuid *readerGuid, int32_t sessionId,
                                               const struct ORXNtpTime *now, void *responseBuffer,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Slot: 0 with *flag; 1 (fatal log) when application acknowledgement is
 * not enabled. */
int32_t WriterHistoryMemoryPlugin_isSampleAppAck(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *flag,
                                                 struct WriterHistoryMemory *history,
                                                 const struct WriterHistoryMemoryOriginalWriterInfo *sample,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Applies the application (or durable) acknowledgements that the
 * virtual-writer list recorded as changed. When no reader of that kind is
 * left (no application-acknowledging reader, or no durable subscription
 * with force), every sample waiting for that kind of acknowledgement is
 * released. 0 or 2. */
int32_t WriterHistoryMemoryPlugin_changeNonProtocolAckState(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                                            struct WriterHistoryMemory *history, int32_t mode,
                                                            int32_t force, const struct ORXNtpTime *now,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Durable subscriptions and queries (MemoryDurableSubscriptions.cpp) ---- */

int32_t WriterHistoryMemoryPlugin_setDurableSubscriptions(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed, struct WriterHistoryMemory *history,
    const struct ZEPH_WriterHistory_DurableSubscriptionRequest *subscriptions, int32_t count,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_getDurableSubscriptionInfo(struct ZEPH_WriterHistory_Plugin *plugin, void **info,
                                                             struct WriterHistoryMemory *history,
                                                             const char *name) ORX_NOEXCEPT;
/* Slot: info is a subscription record as getDurableSubscriptionInfo gives
 * it (struct WriterHistoryDurableSubscription); each of its entries'
 * (virtual GUID, acknowledged SN) is applied. */
int32_t WriterHistoryMemoryPlugin_setDurableSubscriptionInfo(struct ZEPH_WriterHistory_Plugin *plugin,
                                                             struct WriterHistoryMemory *history, const void *info,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_getWriterInfo(struct ZEPH_WriterHistory_Plugin *plugin, void **info,
                                                struct WriterHistoryMemory *history, int32_t sessionId) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_getSessionSampleCount(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *count,
                                                        struct WriterHistoryMemory *history,
                                                        int32_t sessionId) ORX_NOEXCEPT;
/* Slot: *array (freed by the caller with ORXOsapiHeap_freeArray) and
 * *count; 1 without a virtual-writer list. */
int32_t WriterHistoryMemoryPlugin_getOriginalWriterInfoArray(struct ZEPH_WriterHistory_Plugin *plugin,
                                                             struct ZEPH_WriterHistory_OriginalWriterInfo **array,
                                                             int32_t *count, struct WriterHistoryMemory *history,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_retransformInstance(struct ZEPH_WriterHistory_Plugin *plugin,
                                                      struct WriterHistoryMemoryKeyedEntry *instance,
                                                      struct WriterHistoryMemory *history,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_retransformSample(struct ZEPH_WriterHistory_Plugin *plugin,
                                                    struct ZEPH_WriterHistory_Sample *sample,
                                                    struct WriterHistoryMemory *history,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Instance-state responses (MemoryInstanceState.cpp) ---- */

int32_t WriterHistoryMemoryPlugin_createInstanceStateResponseSample(
    struct ZEPH_WriterHistory_Plugin *plugin, struct WriterHistoryMemory *history,
    ZEPH_WriterHistory_InstanceStateDataResponse **response, const struct VRAKSequenceNumber *sn, int32_t sessionId,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
int32_t WriterHistoryMemoryPlugin_returnInstanceStateResponseSample(
    struct ZEPH_WriterHistory_Plugin *plugin, struct WriterHistoryMemory *history,
    ZEPH_WriterHistory_InstanceStateDataResponse *response, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_memory_MemoryAcknowledgement_impl_h */
