/* The writer-history plug-in interface: a class id followed by the operation
 * slots that the writer-history driver calls, in a fixed order.
 *
 * The driver calls every slot with the writer's exclusive area held and turns
 * the results into its own: ZEPH_WRITERHISTORY_RETCODE_OK success,
 * ZEPH_WRITERHISTORY_RETCODE_UNSUPPORTED unsupported, anything else failure.
 *
 * The slots of the history's lifecycle, statistics and listener have their
 * final signatures, as have initialize and destroy; every other
 * slot is stored in the generic form and converted back by the driver to
 * the signature it calls the slot with. A slot must hold a function of
 * exactly that signature (calling through another function type is
 * undefined): a plug-in whose operations take its private record types
 * fills the slot with an adapter (PluginSlot.h).
 * ZEPH_WriterHistory_Plugin_unsupported marks a slot a plug-in does not
 * build; its own signature is not the slot's, so it only fills slots of a
 * plug-in that builds no histories yet (whose slots the driver never
 * calls).
 */
#ifndef writer_history_common_WriterHistoryPlugin_h
#define writer_history_common_WriterHistoryPlugin_h

#include <stddef.h>
#include <stdint.h>

#include "event/activeGenerator/ActiveGenerator.h"
#include "log/Export.h"

/* Result codes of the slot operations. */
#define ZEPH_WRITERHISTORY_RETCODE_OK 0
#define ZEPH_WRITERHISTORY_RETCODE_PRECONDITION 1 /* or the feature is off for this writer */
#define ZEPH_WRITERHISTORY_RETCODE_ERROR 2
#define ZEPH_WRITERHISTORY_RETCODE_FULL 3                /* at the maximum and nothing may be dropped */
#define ZEPH_WRITERHISTORY_RETCODE_RESOURCE_CONTENTION 4 /* what would be dropped is on loan */
#define ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES 5    /* a pool or per-session table exhausted */
#define ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND 6
#define ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND 7
#define ZEPH_WRITERHISTORY_RETCODE_OUT_OF_ORDER 8
#define ZEPH_WRITERHISTORY_RETCODE_LIFESPAN_EXPIRED 9
#define ZEPH_WRITERHISTORY_RETCODE_EMPTY_COHERENT_SET 10
#define ZEPH_WRITERHISTORY_RETCODE_UNSUPPORTED 11
#define ZEPH_WRITERHISTORY_RETCODE_BATCH_FULL 12
#define ZEPH_WRITERHISTORY_RETCODE_INSTANCE_FULL 13
#define ZEPH_WRITERHISTORY_RETCODE_NO_MATCHING_SESSION 14 /* discarded by every session; not a failure */
#define ZEPH_WRITERHISTORY_RETCODE_SEND_WINDOW_FULL 15

/* The session list entry that stands for the whole history. */
#define ZEPH_WRITER_HISTORY_ALL_SESSIONS (-1)

/* Class ids. */
#define ZEPH_WRITER_HISTORY_CLASS_ID_MEMORY 1
#define ZEPH_WRITER_HISTORY_CLASS_ID_ODBC 2

ORX_EXTERN_C_BEGIN

struct MIGRtpsGuid;
struct ORXClock;
struct VRAKWorker;
struct VRAKWorkerFactory;
struct ZEPH_WriterHistory_Listener;
struct ZEPH_WriterHistory_Property;
struct ZEPH_WriterHistory_Statistics;
struct ZEPH_WriterHistory_AttributeSeq;
struct ZEPH_WriterHistory_Plugin;

/* What a plug-in needs to run deferred work on an event thread of its own:
 * the generator's worker factory, the clock that times the events, and the
 * thread settings (null: the generator's defaults). */
struct ZEPH_WriterHistory_EventParameters {
    struct VRAKWorkerFactory *workerFactory;
    struct ORXClock *clock;
    const struct ORXEventActiveGeneratorProperty *threadProperty;
};

/* A slot whose operation is not built with its final signature yet. */
typedef int32_t (*ZEPH_WriterHistory_PluginOperation)(void);
/* Reads the plug-in's attributes and starts its event thread when
 * eventParameters is given (it may be null). */
typedef int32_t (*ZEPH_WriterHistory_PluginInitializeFunction)(
    struct ZEPH_WriterHistory_Plugin *plugin, const struct ZEPH_WriterHistory_AttributeSeq *attributes,
    const struct ZEPH_WriterHistory_EventParameters *eventParameters);
/* Stops the event thread and frees the plug-in. */
typedef int32_t (*ZEPH_WriterHistory_PluginDestroyFunction)(struct ZEPH_WriterHistory_Plugin *plugin);

/* Builds a history: the handle is set to null first and written only on
 * success. The property and the listener are copied; writerGuid names the
 * writer, virtualGuid is the identity under which samples keep their own
 * SN. clock is the owner's clock (reception times, "now"); alternateClock
 * (may be null or the same record) is its second clock, on which source
 * timestamps are taken: a history may measure lifespan and autopurge delays
 * on it. exclusiveArea is the writer's exclusive area, under which the
 * driver calls every operation of the history: a plug-in that shares a
 * resource among histories keys the sharing on it (with its own key, such
 * as a data-source name), and a plug-in's deferred-event handlers enter it
 * before they touch the history. */
typedef int32_t (*ZEPH_WriterHistory_CreateHistoryFunction)(struct ZEPH_WriterHistory_Plugin *plugin, void **history,
                                                            const struct ZEPH_WriterHistory_Property *property,
                                                            const struct ZEPH_WriterHistory_Listener *listener,
                                                            const struct MIGRtpsGuid *writerGuid,
                                                            const struct MIGRtpsGuid *virtualGuid, void *unused1,
                                                            struct ORXClock *clock, struct ORXClock *alternateClock,
                                                            void *exclusiveArea, struct VRAKWorker *worker);
/* destroyHistory and preDestroyHistory. */
typedef int32_t (*ZEPH_WriterHistory_HistoryFunction)(struct ZEPH_WriterHistory_Plugin *plugin, void *history,
                                                      struct VRAKWorker *worker);
typedef int32_t (*ZEPH_WriterHistory_GetStatisticsFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                            struct ZEPH_WriterHistory_Statistics *statistics,
                                                            void *history);
typedef int32_t (*ZEPH_WriterHistory_SetStatisticsFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                            const struct ZEPH_WriterHistory_Statistics *statistics,
                                                            void *history);
typedef int32_t (*ZEPH_WriterHistory_SetListenerFunction)(struct ZEPH_WriterHistory_Plugin *plugin, void *history,
                                                          const struct ZEPH_WriterHistory_Listener *listener);

struct ZEPH_WriterHistory_Plugin {
    int32_t classId;
    ZEPH_WriterHistory_CreateHistoryFunction createHistory;
    ZEPH_WriterHistory_HistoryFunction destroyHistory;
    ZEPH_WriterHistory_HistoryFunction preDestroyHistory;
    ZEPH_WriterHistory_PluginOperation addSample;
    ZEPH_WriterHistory_PluginOperation addBatchSampleGroup;
    ZEPH_WriterHistory_PluginOperation addHistoricalSample;
    ZEPH_WriterHistory_PluginOperation returnSampleLoan;
    ZEPH_WriterHistory_PluginOperation findSample;
    ZEPH_WriterHistory_PluginOperation getFirstAvailableSn;
    ZEPH_WriterHistory_PluginOperation getLastAvailableSn;
    ZEPH_WriterHistory_PluginOperation getLastReplacingVirtualSn;
    ZEPH_WriterHistory_PluginOperation getFirstNonReclaimableSn;
    ZEPH_WriterHistory_PluginOperation checkSampleKeepDuration;
    ZEPH_WriterHistory_PluginOperation changeFirstNonReclaimableSn;
    ZEPH_WriterHistory_PluginOperation makeSampleReclaimable;
    ZEPH_WriterHistory_PluginOperation getNonReclaimableSamplesCount;
    ZEPH_WriterHistory_PluginOperation getAppAckNonReclaimableSamplesCount;
    ZEPH_WriterHistory_PluginOperation setLifespan;
    ZEPH_WriterHistory_PluginOperation pruneExpiredSamples;
    ZEPH_WriterHistory_PluginOperation beginCoherentChanges;
    ZEPH_WriterHistory_PluginOperation beginSampleIteration;
    ZEPH_WriterHistory_PluginOperation nextSample;
    ZEPH_WriterHistory_PluginOperation endSampleIteration;
    ZEPH_WriterHistory_PluginOperation registerInstance;
    ZEPH_WriterHistory_PluginOperation findInstance;
    ZEPH_WriterHistory_PluginOperation returnInstanceLoan;
    ZEPH_WriterHistory_PluginOperation setDeadline;
    ZEPH_WriterHistory_PluginOperation setSampleKeepDuration;
    ZEPH_WriterHistory_PluginOperation scaleSampleKeepDuration;
    ZEPH_WriterHistory_PluginOperation checkDeadline;
    ZEPH_WriterHistory_PluginOperation beginInstanceIteration;
    ZEPH_WriterHistory_PluginOperation beginInstanceIterationBySn;
    ZEPH_WriterHistory_PluginOperation nextInstance;
    ZEPH_WriterHistory_PluginOperation nextInstanceBySn;
    ZEPH_WriterHistory_PluginOperation endInstanceIteration;
    ZEPH_WriterHistory_PluginOperation endInstanceIterationBySn;
    ZEPH_WriterHistory_PluginOperation flushBatch;
    ZEPH_WriterHistory_PluginInitializeFunction initialize;
    ZEPH_WriterHistory_PluginDestroyFunction destroy;
    ZEPH_WriterHistory_GetStatisticsFunction getStatistics;
    ZEPH_WriterHistory_SetStatisticsFunction setStatistics;
    ZEPH_WriterHistory_PluginOperation getBatchInProgress;
    ZEPH_WriterHistory_PluginOperation getNextSn;
    ZEPH_WriterHistory_PluginOperation getLastAvailableVirtualSn;
    ZEPH_WriterHistory_PluginOperation setSampleKeepDurationMode;
    ZEPH_WriterHistory_PluginOperation getSerializationBufferWithParams;
    ZEPH_WriterHistory_PluginOperation returnSerializationBufferWithParams;
    ZEPH_WriterHistory_PluginOperation purgeInstance;
    ZEPH_WriterHistory_PluginOperation assertRemoteReader;
    ZEPH_WriterHistory_PluginOperation removeRemoteReader;
    ZEPH_WriterHistory_PluginOperation assertAppAck;
    ZEPH_WriterHistory_PluginOperation setDurableSubscriptions;
    ZEPH_WriterHistory_PluginOperation getDurableSubscriptionInfo;
    ZEPH_WriterHistory_PluginOperation setDurableSubscriptionInfo;
    ZEPH_WriterHistory_PluginOperation getWriterInfo;
    ZEPH_WriterHistory_PluginOperation setAutopurgeInstanceOnUnregisterDelay;
    ZEPH_WriterHistory_PluginOperation setAutopurgeInstanceOnDisposeDelay;
    ZEPH_WriterHistory_PluginOperation isSampleAppAck;
    ZEPH_WriterHistory_PluginOperation getSessionSampleCount;
    ZEPH_WriterHistory_PluginOperation getCryptoTokens;
    ZEPH_WriterHistory_PluginOperation returnCryptoTokens;
    ZEPH_WriterHistory_PluginOperation isSampleWithinDurabilityWriterDepth;
    ZEPH_WriterHistory_PluginOperation retransformInstance;
    ZEPH_WriterHistory_PluginOperation retransformInstanceWithParams;
    ZEPH_WriterHistory_PluginOperation retransformSample;
    ZEPH_WriterHistory_PluginOperation retransformSampleWithParams;
    ZEPH_WriterHistory_PluginOperation storeKeyRevisionInterceptorState;
    ZEPH_WriterHistory_PluginOperation createInstanceStateResponseSample;
    ZEPH_WriterHistory_PluginOperation returnInstanceStateResponseSample;
    ZEPH_WriterHistory_PluginOperation getOriginalWriterInfoArray;
    ZEPH_WriterHistory_SetListenerFunction setListener;
    /* The most remote-reader filters a writer on this history evaluates
     * (-1: unlimited); the durable history only tells whether it filters
     * (non-zero) or not (0). */
    int32_t maxRemoteReaderFilters;
    /* changeFirstNonReclaimableSn that also writes the non-reclaimable
     * counts of the whole history and of the acknowledged session just
     * before and just after the change (int32_t[4]: before whole, before
     * session, after whole, after session), so that a caller that compares
     * them need not read them around the call. Optional: null when the
     * plug-in has none, and the caller then reads the counts itself. */
    ZEPH_WriterHistory_PluginOperation changeFirstNonReclaimableSnCounted;
    /* The non-reclaimable counts of the whole history and of one session
     * (int32_t[2]) in one call, for a caller that reads that pair on every
     * write. Optional: null when the plug-in has none, and the caller then
     * asks getNonReclaimableSamplesCount. */
    ZEPH_WriterHistory_PluginOperation getNonReclaimableHistoryAndSessionCount;
    /* The pool (struct VRAKFastBufferPool *, written to the first
     * argument) whose buffers hold the inline QoS of the history's session
     * samples, null when the history has none; fixed for the history's
     * life, so that a caller reads it once after createHistory. Optional:
     * null when the plug-in has none, and its samples then get no
     * inline-QoS buffer. */
    ZEPH_WriterHistory_PluginOperation getSampleInlineQosPool;
    /* The pool (struct VRAKFastBufferPool *, written to the first
     * argument) of buffers of ZEPH_WRITER_HISTORY_SHORT_INLINE_QOS_SIZE
     * octets that hold a session sample's inline QoS when it is no longer
     * (see ZEPH_WriterHistory_inlineQosPoolFor), null when the history has
     * none; fixed for the history's life. Optional: null when the plug-in
     * has none, and every inline QoS takes a buffer of
     * getSampleInlineQosPool's. */
    ZEPH_WriterHistory_PluginOperation getSampleShortInlineQosPool;
};

/* The longest inline QoS a short buffer holds: a key hash and a status
 * info with the sentinel (4 + 16, 4 + 4 and 4 octets), what most samples
 * of a keyed writer carry. */
#define ZEPH_WRITER_HISTORY_SHORT_INLINE_QOS_SIZE 32

/* The pool whose buffer holds an inline QoS of length octets: the short
 * pool when there is one and the inline QoS fits it, else the full one.
 * The history gives a sample's buffer back to the pool this names for the
 * sample's inline-QoS length, so a buffer is taken by the same rule. */
static inline struct VRAKFastBufferPool *ZEPH_WriterHistory_inlineQosPoolFor(struct VRAKFastBufferPool *full,
                                                                             struct VRAKFastBufferPool *shortPool,
                                                                             uint32_t length) ORX_NOEXCEPT
{
    return shortPool != NULL && length <= ZEPH_WRITER_HISTORY_SHORT_INLINE_QOS_SIZE ? shortPool : full;
}

/* The shared slot operations: one answers "unsupported", the other succeeds
 * without writing any output. */
ORXDllExport int32_t ZEPH_WriterHistory_Plugin_unsupported(void) ORX_NOEXCEPT;
ORXDllExport int32_t ZEPH_WriterHistory_Plugin_noOp(void) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_common_WriterHistoryPlugin_h */
