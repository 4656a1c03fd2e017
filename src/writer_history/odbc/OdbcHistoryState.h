/* The bookkeeping of a durable history that its instance and sample
 * operations keep beside the database: counts, the first available SN, the
 * refusal and repair flags, the iteration flags, the in-memory instance
 * lists and the SN-ordered sample-info list.
 *
 *     WriterHistoryOdbcHistoryState_initialize(history, &limits);  // creation
 *     ... instance and sample operations ...
 *     WriterHistoryOdbcHistoryState_finalize(history, worker);     // teardown
 *
 * A history works in one of two modes (settings.inMemoryState): with it,
 * sample order, the first non-reclaimable SNs and the instance lists live
 * here and the database is only written; without it the same questions are
 * answered by queries. Each operation has one code path for both modes,
 * with the mode a branch inside it, so the counts below mean the same in
 * both and a recount from the database must always agree with them.
 *
 * Under the writer's exclusive area; nothing locks.
 */
#ifndef writer_history_odbc_OdbcHistoryState_h
#define writer_history_odbc_OdbcHistoryState_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/skiplist/Skiplist.h"
#include "writer_history/odbc/OdbcRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKFastBufferPool;
struct VRAKWorker;
struct WriterHistoryOdbc;

/* An intrusive list of instances through one of their two links. */
struct WriterHistoryOdbcInstanceList {
    struct WriterHistoryOdbcListLink *first;
    struct WriterHistoryOdbcListLink *last;
    int32_t count;
};

/* The limits and periods creation takes from the history property. */
struct WriterHistoryOdbcStateLimits {
    int32_t maxInstances; /* -1 unlimited */
    int32_t maxSamples;   /* -1 unlimited */
    int32_t initialSamples;
    struct ORXNtpTime deadlinePeriod;           /* infinite: none */
    struct ORXNtpTime sourceTimestampTolerance; /* by-source-timestamp order */
    struct ORXNtpTime lifespan;                 /* infinite: none */
    int32_t emptyInstanceReplacement;           /* registered empty instances may go */
};

struct WriterHistoryOdbcHistoryState {
    struct WriterHistoryOdbcStateLimits limits;
    /* Set when the database changed but a recount failed; the next
     * operation recounts before anything else. */
    int32_t inconsistentState;
    struct ORXNtpTime currentTime;       /* set by every registering or pruning call */
    struct ORXNtpTime lastOperationTime; /* of the last registration */
    /* Instances in memory or with a row; the registered ones. */
    int32_t instanceCount;
    int32_t registeredInstanceCount;
    /* Instance-state statistics and their peaks. */
    int32_t aliveInstances, alivePeak;
    int32_t disposedInstances, disposedPeak;
    int32_t unregisteredInstances, unregisteredPeak;
    /* Iterations (one of each kind at a time). */
    int32_t instanceIterationOpen;
    int32_t snIterationOpen;
    int32_t sampleIterationOpen;
    struct WriterHistoryOdbcInstance *iterationInstance; /* on loan between calls */
    int32_t singleInstanceReturned;                      /* writer without key */
    /* The one instance of a writer without key (the instance row buffer);
     * it exists once instanceCount is 1. */
    struct WriterHistoryOdbcInstance *singleInstance;
    /* SNs: the oldest sample's ({-1, 0xFFFFFFFF} when unknown), the next to
     * assign. The last available SN is the history's own field. */
    struct VRAKSequenceNumber firstAvailableSn;
    struct VRAKSequenceNumber nextSn;
    /* Samples with a row or held with their row deleted; the latter alone. */
    int32_t sampleCount;
    int32_t deletedRowCount;
    struct WriterHistoryOdbcSample *lastCoherentSetMarker;
    /* -1 when unknown (a recount is due). */
    int32_t nonReclaimableCount;
    int32_t protocolUnackedCount;
    struct VRAKSequenceNumber firstNonReclaimableSnByAck;
    struct VRAKSequenceNumber firstNonReclaimableSnByKeepDuration;
    /* Keep duration: enabled, the mode flag (protocol acknowledgement still
     * matters once it ends) and its length. */
    int32_t keepDurationEnabled;
    int32_t keepDurationMode;
    struct ORXNtpTime keepDuration;
    /* Set once a keep duration was enabled, never cleared: until then no
     * sample is in a keep-duration state. */
    int32_t keepDurationUsed;
    /* In-memory state only: instance lists (ordered link: alive, disposed,
     * unregistered; empty link: the three empty lists). */
    struct WriterHistoryOdbcInstanceList aliveList, disposedList, unregisteredList;
    struct WriterHistoryOdbcInstanceList aliveEmptyList, disposedEmptyList, unregisteredEmptyList;
    /* In-memory state only: every sample's info, by SN. */
    struct VRAKSkiplistDescription sampleInfoDescription;
    struct VRAKSkiplist sampleInfoList;
    struct VRAKFastBufferPool *sampleInfoPool;
    int32_t sampleInfoListReady;
};

/* Sets the counts to an empty history (first available SN unknown, next SN
 * 1), the single instance of a writer without key, and with the in-memory
 * state the sample-info list. 1, or 0 (logged) with nothing left
 * allocated. */
ORXDllExport int32_t WriterHistoryOdbcHistoryState_initialize(
    struct WriterHistoryOdbc *history, const struct WriterHistoryOdbcStateLimits *limits) ORX_NOEXCEPT;
/* Removes every sample info and frees the list; accepts a zero-filled
 * state. */
ORXDllExport void WriterHistoryOdbcHistoryState_finalize(struct WriterHistoryOdbc *history,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Instance lists ------------------------------------------------------ */

ORXDllExport void WriterHistoryOdbcInstanceList_append(struct WriterHistoryOdbcInstanceList *list,
                                                       struct WriterHistoryOdbcListLink *link) ORX_NOEXCEPT;
/* Takes link out of list (a link on no list is left alone). */
ORXDllExport void WriterHistoryOdbcInstanceList_remove(struct WriterHistoryOdbcInstanceList *list,
                                                       struct WriterHistoryOdbcListLink *link) ORX_NOEXCEPT;
/* The list the instance's ordered link belongs on, and the empty list of
 * its state. */
ORXDllExport struct WriterHistoryOdbcInstanceList *
WriterHistoryOdbc_stateList(struct WriterHistoryOdbc *history,
                            const struct WriterHistoryOdbcInstance *instance) ORX_NOEXCEPT;
ORXDllExport struct WriterHistoryOdbcInstanceList *
WriterHistoryOdbc_emptyList(struct WriterHistoryOdbc *history,
                            const struct WriterHistoryOdbcInstance *instance) ORX_NOEXCEPT;
/* Takes the instance off whichever lists of the history hold it. */
ORXDllExport void WriterHistoryOdbc_unlinkInstance(struct WriterHistoryOdbc *history,
                                                   struct WriterHistoryOdbcInstance *instance) ORX_NOEXCEPT;

/* ---- Sample infos (in-memory state) -------------------------------------- */

/* A new sample info of the instance (null for a sample without instance),
 * added to the SN-ordered list and at the tail of the instance's list. 1,
 * or 0 (pool empty or SN already listed) with nothing changed. */
ORXDllExport int32_t WriterHistoryOdbc_addSampleInfo(struct WriterHistoryOdbcSampleInfo **info,
                                                     struct WriterHistoryOdbc *history,
                                                     struct WriterHistoryOdbcInstance *instance,
                                                     const struct VRAKSequenceNumber *sn, int32_t kind,
                                                     int64_t writerTimestampSec, int64_t writerTimestampFrac,
                                                     const struct ORXNtpTime *sourceTimestamp) ORX_NOEXCEPT;
/* The durability-depth window of info's instance after info joined the
 * instance's list: its last durabilityWriterDepth infos (only while the
 * history tracks that depth). */
ORXDllExport void WriterHistoryOdbc_advanceDurabilityWindow(struct WriterHistoryOdbc *history,
                                                            struct WriterHistoryOdbcSampleInfo *info) ORX_NOEXCEPT;
ORXDllExport void WriterHistoryOdbc_removeSampleInfoByPtr(struct WriterHistoryOdbc *history,
                                                          struct WriterHistoryOdbcSampleInfo *info,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The first info whose SN is not below sn (null: none); *exact tells
 * whether its SN is sn. */
ORXDllExport struct WriterHistoryOdbcSampleInfo *WriterHistoryOdbc_findSampleInfo(struct WriterHistoryOdbc *history,
                                                                                  const struct VRAKSequenceNumber *sn,
                                                                                  int32_t *exact) ORX_NOEXCEPT;
ORXDllExport struct WriterHistoryOdbcSampleInfo *
WriterHistoryOdbc_getFirstSampleInfo(struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
ORXDllExport struct WriterHistoryOdbcSampleInfo *
WriterHistoryOdbc_getNextSampleInfo(struct WriterHistoryOdbc *history,
                                    const struct WriterHistoryOdbcSampleInfo *info) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_odbc_OdbcHistoryState_h */
