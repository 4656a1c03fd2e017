/* Samples the writer hands out from its history and coherent sets in the
 * writer-history driver: lending a requested sample to the reliable
 * protocol (refreshing its filter status for the requesting reader on the
 * way) and taking the loan back, instance-state responses, and the
 * beginning and end of coherent changes.
 *
 * The process-wide sync-filter hook is treated as absent: nothing in this
 * system installs it, so the plug-in's findSample never receives a
 * sync-filter value. */
#ifndef pres_writerHistoryDriver_WriterHistoryDriverHistorical_h
#define pres_writerHistoryDriver_WriterHistoryDriverHistorical_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverFilter.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "vrak/skiplist/Skiplist.h"

ORX_EXTERN_C_BEGIN

struct COMMENDFilterStatus;
struct VRAKFastBufferPool;
struct VRAKWorker;
struct ZEPH_WriterHistory_Sample;
struct ZEPH_WriterHistory_InstanceStateDataResponse;

/* A reliable writer's request for a sample, passed through to the
 * plug-in's findSample in this order: outputs of the session's first and
 * last sequence numbers and where sending may go on from, the durability
 * request, then the session, the requested sequence number, the cookie,
 * the reader and the time. */
struct PRESWriterHistoryDriverDataRequest {
    struct VRAKSequenceNumber *firstSn;
    struct VRAKSequenceNumber *firstWriterSn;
    struct VRAKSequenceNumber *lastSn;
    struct VRAKSequenceNumber *sendFromSn;
    void *durabilityRequest;
    int32_t session;
    const struct VRAKSequenceNumber *sn;
    const struct VRAKBuffer *cookie;
    const struct MIGRtpsGuid *readerGuid;
    const struct ORXNtpTime *now;
};

/* Lends the requested sample: 1 with *sample and *found 1, or with no
 * sample and *found 0 when the history no longer holds it; 0 on failure.
 * The sample's filter status for the reader of filterIndex is refreshed
 * into sendStatus. */
ORXDllExport int32_t PRESWriterHistoryDriver_requestData(struct PRESWriterHistoryDriver *driver,
                                                         struct ZEPH_WriterHistory_Sample **sample, int32_t *found,
                                                         const struct PRESWriterHistoryDriverDataRequest *request,
                                                         int32_t filterIndex, struct COMMENDFilterStatus *sendStatus,
                                                         const struct PRESWriterHistoryDriverReaderFilter *filter,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Takes a loan back; wakes blocked writers when that freed space. */
ORXDllExport void PRESWriterHistoryDriver_finish(struct PRESWriterHistoryDriver *driver,
                                                 struct ZEPH_WriterHistory_Sample *sample, const struct ORXNtpTime *now,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The PRES return code of a driver failure reason: the out-of-resources
 * reasons (2, 3, 4, 10, 13, 15) give PRES_RETURN_OUT_OF_RESOURCES, 7
 * PRES_RETURN_TIMESTAMP_OUT_OF_ORDER, 0 PRES_RETURN_OK, every other
 * PRES_RETURN_ERROR. */
ORXDllExport PRESReturnCode_t PRESWriterHistoryDriver_failReasonToReturnCode(uint32_t reason) ORX_NOEXCEPT;

/* Makes the response to an instance-state request (the history's record
 * for the requested sequence number, with the writer and reader GUIDs in
 * network byte order and value). *code is a PRES return code: PRES_RETURN_OK,
 * or on failure the code of the driver's failure reason (never the reason
 * itself), with *response null and nothing left taken. */
ORXDllExport int32_t PRESWriterHistoryDriver_createInstanceStateResponseSample(
    struct PRESWriterHistoryDriver *driver, PRESReturnCode_t *code,
    struct ZEPH_WriterHistory_InstanceStateDataResponse **response, const struct VRAKSequenceNumber *requestSn,
    const struct MIGRtpsGuid *readerGuid, int32_t value, const struct MIGRtpsGuid *writerGuid, int32_t session,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Gives a response made by createInstanceStateResponseSample back to the
 * history (null: nothing). */
ORXDllExport void
PRESWriterHistoryDriver_returnInstanceStateResponseSample(struct PRESWriterHistoryDriver *driver,
                                                          struct ZEPH_WriterHistory_InstanceStateDataResponse *response,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Coherent sets: begin hands the set's first sequence number to the
 * history; end adds the end-of-set sample (without batching) and advances
 * the writer's virtual sequence number. */
ORXDllExport void PRESWriterHistoryDriver_beginCoherentChanges(struct PRESWriterHistoryDriver *driver,
                                                               const struct VRAKSequenceNumber *coherentSetSn,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_endCoherentChanges(
    struct PRESWriterHistoryDriver *driver, uint32_t *failReason, struct ZEPH_WriterHistory_Sample **sampleOut,
    int32_t *countOut, int32_t *sessionArray, struct VRAKSequenceNumber *firstSnOut,
    struct VRAKSequenceNumber *secondSnOut, const struct PRESWriterHistoryDriverOriginalWriterInfo *originalWriterInfo,
    const struct ORXNtpTime *now, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport int32_t PRESWriterHistoryDriver_endInstanceIteration(struct PRESWriterHistoryDriver *driver,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Snapshot topic-query counts --------------------------------------------------- */

/* The samples counted so far of one snapshot answer to a topic query,
 * ordered by source GUID then topic-query GUID (words compared unsigned). */
struct PRESWriterHistoryDriverSnapshotTopicQueryInfo {
    struct MIGRtpsGuid sourceGuid;
    struct MIGRtpsGuid topicQueryGuid;
    int32_t sampleCount; /* saturates at 0x7FFFFFFF */
};

/* Made at creation when the property enables snapshot topic queries
 * (snapshotTopicQueryInfoList), destroyed with the driver. */
struct PRESWriterHistoryDriverSnapshotTopicQueryInfoList {
    struct VRAKSkiplist list;
    struct VRAKSkiplistDescription description;
    struct VRAKFastBufferPool *pool;
    int32_t hasDescription;
    int32_t hasList;
};

/* Write flag of an answer sample that more samples of the answer follow. */
#define PRES_WHD_TOPIC_QUERY_MORE_SAMPLES 0x10

ORXDllExport int32_t PRESWriterHistoryDriver_createSnapshotTopicQueryInfoList(struct PRESWriterHistoryDriver *driver,
                                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Accepts a driver without the list. */
ORXDllExport void
PRESWriterHistoryDriver_destroySnapshotTopicQueryInfoList(struct PRESWriterHistoryDriver *driver) ORX_NOEXCEPT;
/* The entry of (source GUID, topic-query GUID), made with count 0 when new;
 * sourceGuid null: the writer's own GUID. Null on failure (logged). */
ORXDllExport struct PRESWriterHistoryDriverSnapshotTopicQueryInfo *PRESWriterHistoryDriver_assertSnapshotTopicQueryInfo(
    struct PRESWriterHistoryDriver *driver, const struct MIGRtpsGuid *topicQueryGuid,
    const struct MIGRtpsGuid *sourceGuid, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void
PRESWriterHistoryDriver_removeSnapshotTopicQueryInfo(struct PRESWriterHistoryDriver *driver,
                                                     struct PRESWriterHistoryDriverSnapshotTopicQueryInfo *info,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Counts one sample of a proxied answer. Without the more-samples flag
 * this is the answer's last sample: the count goes into the history write
 * parameters (left at -1, with an overflow warning, once it saturated) and
 * the entry is removed. A zero source GUID is refused with reason 18. */
ORXDllExport int32_t PRESWriterHistoryDriver_updateSnapshotTopicQueryInfo(
    struct PRESWriterHistoryDriver *driver, uint32_t *failReason,
    struct PRESWriterHistoryDriverHistoryWriteParams *params, const struct MIGRtpsGuid *topicQueryGuid,
    const struct MIGRtpsGuid *sourceGuid, int32_t writeFlags, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Historical samples ------------------------------------------------------------ */

/* Where the remote participant's product version comes from: the
 * participant and its lookup (1 with version filled, 0 on failure). */
struct PRESWriterHistoryDriverRemoteVersionSource {
    void *participant;
    int32_t (*getRemoteParticipantProductVersion)(void *participant, uint8_t version[4],
                                                  const struct MIGRtpsGuid *remoteParticipantGuid,
                                                  struct VRAKWorker *worker);
};

/* One historical sample of a topic-query answer. Values A to E pass
 * through to the plug-in's addHistoricalSample unchanged (their meaning is
 * the plug-in's: for the in-memory history B the session id out, A the
 * first SN out, C the writer SN out, D the stored session sample the
 * answer copies, E its source timestamp or null); value F is the caller's
 * now (a const struct ORXNtpTime *, or null: the history's clock). The
 * remote participant GUID may be null or zero. */
struct PRESWriterHistoryDriverHistoricalSample {
    void *valueA;
    void *valueB;
    void *valueC;
    void *valueD;
    void *valueE;
    void *valueF;
    const struct MIGRtpsGuid *topicQueryGuid;
    const struct MIGRtpsGuid *remoteParticipantGuid;
    int32_t lastSample; /* 0: more samples of this answer follow */
    int32_t skipSendWindowCheck;
};

/* The plug-in's addHistoricalSample slot as the plug-in table fixes it:
 * (plug-in, sample out, B, A, C, history, D, E, add-sample value, sample
 * time (null: now), now, flag for the sample's initialization, user data,
 * worker); 0, or 14 when no session took the sample. */
typedef int32_t (*PRESWriterHistoryDriverAddHistoricalSampleFunction)(
    struct ZEPH_WriterHistory_Plugin *plugin, struct ZEPH_WriterHistory_Sample **sample, void *valueB, void *valueA,
    void *valueC, void *history, void *valueD, void *valueE, int32_t addSampleValue,
    const struct ORXNtpTime *sampleTime, const struct ORXNtpTime *now, int32_t withData, void *userData,
    struct VRAKWorker *worker);

/* Adds one historical sample answering a topic query: the send window is
 * checked first (unless skipped); the write parameters carry the topic
 * query and the asking participant's product version (all 0xFF without
 * one); a snapshot answer of the writer itself is counted and its last
 * sample carries the count. The plug-in takes the sample with the table's
 * arguments: sample time null (the historical copy's sample time is the
 * time it is added, value F), withData 1 (the copy carries the stored
 * sample's key and data) and no user data (the copy shares the stored
 * serialized data: nothing is serialized again). The write parameters
 * reach the copy's inline QoS through the driver's initializeSample while
 * the plug-in call runs; the plug-in itself is not given them, nor the
 * remote participant GUID or the "more samples follow" flag. A sample no
 * session takes is a success (with a warning). 0 with *failReason on
 * failure. */
ORXDllExport int32_t PRESWriterHistoryDriver_addHistorical(
    struct PRESWriterHistoryDriver *driver, uint32_t *failReason, struct ZEPH_WriterHistory_Sample **sample,
    const struct PRESWriterHistoryDriverHistoricalSample *historical,
    const struct PRESWriterHistoryDriverRemoteVersionSource *participant, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Topic-query iteration -------------------------------------------------------- */

/* The walk over one session's samples for an active topic query, made and
 * begun (the plug-in's beginSampleIteration on session) by the
 * publication/subscription layer and used under the writer's hold. */
struct PRESWriterHistoryQueryIterator {
    struct PRESWriterHistoryDriver *driver;
    const struct PRESWriterHistoryDriverReaderFilter *filter; /* the topic query's; null: every sample */
    int32_t aliveInstancesOnly;
    struct VRAKSequenceNumber lastReturnedSn;
    struct VRAKSequenceNumber limitSn; /* at creation: the last SN available */
    int32_t limitActive;               /* snapshot queries */
    struct ZEPH_WriterHistory_Sample *pendingSample;
    int32_t session;
    int32_t limitMayGrow; /* snapshot queries on keyed types, when the property allows */
    /* The querying reader's GUID, network byte order (all zero: none); set
     * by the caller after initialize. */
    uint8_t readerGuid[16];
};

/* The next sample of the topic query: 1 with *sample, or with none when
 * the walk is over (past the limit, or no sample left); 0 on failure.
 * End-of-coherent-set samples never come out, nor a directed write's
 * sample unless the querying reader is its reader; with aliveInstancesOnly,
 * samples of instances that are not alive are skipped; samples beyond the
 * durability writer depth and those the query's filter rejects too. */
ORXDllExport int32_t PRESWriterHistoryQueryIterator_next(struct PRESWriterHistoryQueryIterator *iterator,
                                                         struct ZEPH_WriterHistory_Sample **sample,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Sets iterator up for one topic query over the writer's live session:
 * no sample returned yet, the session's last available sequence number as
 * the limit (active for a snapshot query, which may see its limit grow
 * over replaced samples when limitMayGrow), filter and aliveInstancesOnly
 * as given, no querying reader. 0 (logged, iterator unchanged) when the plug-in cannot give
 * the last available sequence number. */
ORXDllExport int32_t PRESWriterHistoryQueryIterator_initialize(struct PRESWriterHistoryQueryIterator *iterator,
                                                               struct PRESWriterHistoryDriver *driver,
                                                               const struct PRESWriterHistoryDriverReaderFilter *filter,
                                                               int32_t aliveInstancesOnly, int32_t snapshot,
                                                               int32_t limitMayGrow,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Begins the plug-in's iteration of the iterator's session at the sample
 * after lastReturnedSn; nothing is pending afterwards. 1, or 0 with
 * *pluginResult the plug-in's code. End it with _end in either case. */
ORXDllExport int32_t PRESWriterHistoryQueryIterator_begin(struct PRESWriterHistoryQueryIterator *iterator,
                                                          int32_t *pluginResult,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Ends the plug-in's iteration; 0 when the plug-in fails. */
ORXDllExport int32_t PRESWriterHistoryQueryIterator_end(struct PRESWriterHistoryQueryIterator *iterator) ORX_NOEXCEPT;

/* Forgets the writer's own snapshot record of topicQueryGuid (a query
 * that ends before its answer's last sample went out); nothing when there
 * is none. */
ORXDllExport void PRESWriterHistoryDriver_forgetOwnSnapshotTopicQueryInfo(struct PRESWriterHistoryDriver *driver,
                                                                          const struct MIGRtpsGuid *topicQueryGuid,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Whether the plug-in keeps sample within the durability writer depth:
 * 1 with *within set, 0 when the plug-in fails. */
ORXDllExport int32_t PRESWriterHistoryDriver_isSampleWithinDurabilityWriterDepth(
    struct PRESWriterHistoryDriver *driver, int32_t *within,
    const struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_writerHistoryDriver_WriterHistoryDriverHistorical_h */
