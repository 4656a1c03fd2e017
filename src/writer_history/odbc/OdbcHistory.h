/* Creation and teardown of a durable history: the history attributes, the
 * slots that create, pre-destroy and destroy a history, the cleanup they
 * share, and the callbacks through which the instance and sample caches
 * evict a record.
 *
 *     plugin->createHistory(plugin, &history, &property, &listener, &guid, &virtualGuid,
 *                           &attributes, clock, alternateClock, exclusiveArea, worker);
 *     ... operations under exclusiveArea ...
 *     plugin->preDestroyHistory(plugin, history, worker);  // no event touches it afterwards
 *     plugin->destroyHistory(plugin, history, worker);     // the record is gone
 *
 * The exclusive area given at creation is the writer's: together with the
 * DSN it is the key under which histories with "shared" 1 share one
 * connection, and the deferred-event handlers enter it before they touch
 * the connection or the history.
 *
 * The in-memory-state and database modes share one code path per
 * operation; the mode is a branch inside it (history->settings.inMemoryState).
 */
#ifndef writer_history_odbc_OdbcHistory_h
#define writer_history_odbc_OdbcHistory_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct MIGRtpsGuid;
struct ORXClock;
struct VRAKExclusiveArea;
struct VRAKWorker;
struct WriterHistoryOdbc;
struct WriterHistoryOdbcSettings;
struct ZEPH_WriterHistory_AttributeSeq;
struct ZEPH_WriterHistory_Listener;
struct ZEPH_WriterHistory_Plugin;
struct ZEPH_WriterHistory_Property;

/* The history attributes that the settings of the tables and statements
 * (WriterHistoryOdbcSettings) do not hold, as creation resolved them:
 * -2 is replaced by the writer's limit, -1 stays "unlimited". */
struct WriterHistoryOdbcHistoryAttributes {
    int32_t instanceCacheMaxSize;
    int32_t instanceCacheInitSize;
    int32_t sampleCacheMaxSize;
    int32_t sampleCacheInitSize;
    int32_t databaseSampleBufferMaxSize; /* -1: no limit */
    int32_t cleanupOnDestroy;
    int32_t disposedCacheMaxSize;
    int32_t shared;
    int32_t refreshPeriodMs; /* read only when the refresh event is used */
    int32_t ackPeriodMs;     /* read only with app ack or durable subscriptions */
    /* The sample cache can hold every sample of the writer. */
    int32_t sampleCacheHoldsAll;
};

/* Reads and checks the history attributes, in creation order, into
 * attributes and the restore, create_indexes, durable-subscription
 * interval, read_batch and in-memory-state fields of settings. The
 * refresh period is read only when readRefreshPeriod is set and the state
 * is not kept in memory, in_memory_state and ack_period only as they
 * matter (not, resp. only, with application acknowledgement or durable
 * subscriptions). A value that does not parse is refused as one out of
 * range. 1, or 0 with the attribute's message logged. */
ORXDllExport int32_t WriterHistoryOdbcPlugin_readHistoryAttributes(
    struct WriterHistoryOdbcHistoryAttributes *attributes, struct WriterHistoryOdbcSettings *settings,
    const struct ZEPH_WriterHistory_AttributeSeq *sequence, const struct ZEPH_WriterHistory_Property *property,
    int32_t readRefreshPeriod) ORX_NOEXCEPT;

/* Slot createHistory. The tables and the WH row are named after
 * writerGuid; virtualGuid is the writer's own identity in the
 * virtual-writer bookkeeping. 0 and the history stored; 11 (batching or more than
 * one channel: not supported, nothing allocated); 2 and null stored. A
 * failed creation frees everything it allocated and drops only the tables
 * and the writer-history row that it created itself: the tables and row
 * of a history stored by an earlier run are left as they were, whatever
 * the failure. */
ORXDllExport int32_t WriterHistoryOdbcPlugin_createHistory(struct ZEPH_WriterHistory_Plugin *plugin, void **history,
                                                           const struct ZEPH_WriterHistory_Property *property,
                                                           const struct ZEPH_WriterHistory_Listener *listener,
                                                           const struct MIGRtpsGuid *writerGuid,
                                                           const struct MIGRtpsGuid *virtualGuid, void *attributes,
                                                           struct ORXClock *clock, struct ORXClock *alternateClock,
                                                           void *exclusiveArea, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Slot preDestroyHistory: withdraws the acknowledgement and refresh events
 * of the history and, when no other history shares its connection any
 * more, the connection's commit event (a shared connection keeps its timed
 * commits for the histories still on it). 0, or 2 after a failed
 * withdrawal: the history then refuses every operation. Blocks up to 20 s
 * per event. */
ORXDllExport int32_t WriterHistoryOdbcPlugin_preDestroyHistory(struct ZEPH_WriterHistory_Plugin *plugin, void *history,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Slot destroyHistory, after preDestroyHistory: commits, closes the open
 * cursors, frees the history (dropping its tables and row with
 * cleanup_on_destroy 1) and releases its connection. 0 or 2; the record
 * is gone afterwards either way, except in two cases of result 2 that
 * leave it allocated: a history without a transactional handle, and one
 * destroyed without pre-destruction whose acknowledgement or refresh
 * event could not be withdrawn (freeing it would leave the event thread a
 * dangling history). */
ORXDllExport int32_t WriterHistoryOdbcPlugin_destroyHistory(struct ZEPH_WriterHistory_Plugin *plugin, void *history,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Frees every resource of the history and returns the record to the
 * plug-in's pool; drops the tables and row when cleanup_on_destroy is 1,
 * or on the error path of a creation those this creation made. The
 * connection is not released. 1, or 0 when a step failed (the rest ran). */
ORXDllExport int32_t WriterHistoryOdbcPlugin_handleCleanup(struct WriterHistoryOdbc *history, int32_t errorPath,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Eviction callbacks of the instance and sample caches (userData the
 * history): write back what only memory holds, finalise through the owner
 * and free the record. 1 or 0. */
ORXDllExport int32_t WriterHistoryOdbcPlugin_instanceCacheOnRemove(void *instance, void *history,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcPlugin_sampleCacheOnRemove(void *sample, void *history,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_odbc_OdbcHistory_h */
