/* What the enabling of a local writer works out before it builds the
 * writer's history and protocol writers: the encapsulations per transport
 * and the writer's encapsulation list, the fast-pool buffer modes of each
 * encapsulation, the batch settings in force and turbo mode, the per-sample
 * share of the positive-acknowledgement keep duration, and whether the
 * writer compresses; and the record of what enabling attached to the
 * writer (PRESPsWriterEnabledState). Each setting is a function of its
 * inputs (property lists, QoS values, installed transports) so that it can
 * be checked alone.
 *
 *     PRESPsWriterEncapsulationLists lists;
 *     PRESPsService_buildWriterEncapsulationLists(&lists, plugins, n, &rw->settings.transportEncapsulation,
 *                                                 &rw->settings.dataRepresentationQosPolicy, worker);
 *     ...
 *     PRESPsWriterEncapsulationLists_finalize(&lists);
 */
#ifndef pres_psService_PsWriterEnableSettings_h
#define pres_psService_PsWriterEnableSettings_h

#include "commend/facade/ProtocolService.h"
#include "osapi/compression/Compression.h"
#include "pres/common/PropertyList.h"
#include "pres/common/QosPolicy.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "writer_history/common/WriterHistoryTypes.h"

ORX_EXTERN_C_BEGIN

struct PRESEventThread;
struct PRESInterceptorHandleStatePool;
struct PRESPsServiceCommendWriterRef;
struct ZEPH_Transport_Plugin;
struct VRAKWorker;
struct ZEPH_WriterHistory_Sample;

/* The encapsulations of a writer: per installed transport those it sends
 * with (transports, transportCount entries), and the distinct ones in
 * first-use order (encapsulations, encapsulationCount entries), which the
 * writer history keeps buffers for. plainCdrPresent is 1 when one of them
 * is plain CDR (ids 0, 1, 6, 7), plainCdrIndex the position of the last
 * such one. Both arrays are heap arrays the record owns. */
struct PRESPsWriterEncapsulationLists {
    int32_t transportCount;
    struct COMMENDTransportEncapsulationInfo *transports;
    uint32_t encapsulationCount;
    struct ORXEncapsulationInfo *encapsulations;
    int32_t plainCdrPresent;
    int32_t plainCdrIndex;
};

/* Fills lists for the pluginCount installed transports plugins (in table
 * order). Without settings every transport carries the default
 * encapsulation (7, XCDR2, when dataRepresentation lists XCDR2 alone, else
 * 1). With settings, an entry of transport class ZEPH_TRANSPORT_CLASSID_ANY
 * (the last one counts) adds its ids to every transport; an entry of
 * another class sets the ids of the first installed transport of that
 * class; transports no entry names carry the default (or only the ids of
 * the all-transports entry). Refused (0, logged, lists empty): an entry
 * naming a class no installed transport has, two entries naming the same
 * transport, or a transport whose own ids and the all-transports ids come
 * to more than COMMEND_TRANSPORT_ENCAPSULATION_ID_MAX distinct ids (the
 * transport record holds no more); an allocation failure. */
ORXDllExport int32_t PRESPsService_buildWriterEncapsulationLists(
    struct PRESPsWriterEncapsulationLists *lists, struct ZEPH_Transport_Plugin *const *plugins, int32_t pluginCount,
    const struct PRESPsTransportEncapsulationSequence *settings,
    const struct PRESDataRepresentationQosPolicy *dataRepresentation, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Frees both arrays and empties lists; accepts an empty record. */
ORXDllExport void PRESPsWriterEncapsulationLists_finalize(struct PRESPsWriterEncapsulationLists *lists) ORX_NOEXCEPT;

/* Applies "dds.data_writer.history.memory_manager.fast_pool.buffer_get_mode",
 * "...buffer_return_mode" and "...zero_copy" of properties (exact names,
 * first entry counts) to the count encapsulations: a single mode (or 0/1
 * for zero copy) sets every entry; otherwise the value is a list of
 * (encapsulation, mode) pairs, separated by blanks, commas or parentheses.
 * 0 (logged) for an unknown encapsulation token, a pair naming an
 * encapsulation the writer does not use, or a zero-copy value that is no
 * 32-bit integer; entries set before the failure keep their new settings.
 * An unknown mode drops its pair with a warning. Values of up to 512
 * characters are parsed without allocation. */
ORXDllExport int32_t PRESPsServiceHelper_getEncapsulationInfoFromProperties(
    struct ORXEncapsulationInfo *encapsulations, uint32_t count, const struct PRESSequenceProperty *properties,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Turbo mode of a writer: adaptive batching whose batch size the writer
 * history re-evaluates every samplesPerReevaluation samples between the
 * two write frequencies (samples per second). */
struct PRESPsWriterTurboSettings {
    int32_t enabled;
    int32_t samplesPerReevaluation;
    int32_t frequencyMin;
    int32_t frequencyMax;
};
#define PRES_PS_WRITER_TURBO_SETTINGS_DEFAULT                                                                          \
    {                                                                                                                  \
        0, 100, 10, 10000                                                                                              \
    }

/* The batch settings in force (inForce) from the batch QoS and turbo mode
 * ("dds.data_writer.enable_turbo_mode" and the "dds.data_writer.turbo_mode."
 * properties). Turbo mode is off for built-in writers (objectId's kind byte
 * 0xC0 and up), when the QoS already batches, and when the property is
 * absent or false. With turbo mode the settings batch with unlimited
 * samples and protected writes; "max_flush_delay_microsec" negative is
 * infinite, 1000000 or more is taken as whole seconds plus the remaining
 * microseconds (never wrapped into the sub-second fraction). 0 (logged) for
 * a value that does not convert; inForce then keeps what was set before. */
ORXDllExport int32_t PRESPsService_setTurboModeProperties(struct PRESBatchQosPolicy *inForce,
                                                          struct PRESPsWriterTurboSettings *turbo,
                                                          const struct PRESBatchQosPolicy *batchQos,
                                                          const struct PRESSequenceProperty *properties,
                                                          uint32_t objectId, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The per-sample share of minKeepDuration and the threshold (three
 * quarters of the count, rounded up) over count samples: max batches when
 * batching with a positive maxBatches, else maxSamples when positive; else
 * share 0 and threshold -1. The duration is taken as unsigned 16.16 fixed
 * point. */
ORXDllExport void PRESPsService_computeKeepDurationShare(struct ORXNtpTime *share, int32_t *threshold,
                                                         const struct ORXNtpTime *minKeepDuration, int32_t batchEnabled,
                                                         int32_t maxBatches, int32_t maxSamples) ORX_NOEXCEPT;

/* a x b computed in 64 bits: -1 when either is -1 (unlimited), the 32-bit
 * maximum when the product does not fit. */
ORXDllExport int32_t PRESPsService_limitProduct(int32_t a, int32_t b) ORX_NOEXCEPT;

/* The compression plug-in of a writer: none unless compressionIds, level
 * and threshold (-1: none) all ask for compression; a mask of several ids
 * selects zlib. 0 (logged) when the plug-in cannot be had. */
ORXDllExport int32_t PRESPsService_selectWriterCompressionPlugin(const struct ORXOsapiCompressionPlugin **plugin,
                                                                 uint32_t compressionIds, int32_t level,
                                                                 int32_t threshold,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when a writer keeps compression: forced, or no threshold, or a sample
 * (a batch of batchBufferSize bytes when batching) can reach the threshold
 * and exceed the plug-in's overhead. maxSerializedSize is the writer's
 * largest serialized sample (with its 4-byte encapsulation header). */
ORXDllExport int32_t PRESPsService_writerKeepsCompression(const struct ORXOsapiCompressionPlugin *plugin,
                                                          int32_t forced, int32_t threshold, int32_t batchEnabled,
                                                          int32_t batchMaxSamples, uint32_t batchBufferSize,
                                                          uint32_t maxSerializedSize,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* What enabling attached to a writer besides its history and protocol
 * writers: the per-session storage the history and the protocol writers
 * share (sessionCount entries each; the history keeps each session's first
 * and last available sequence numbers in sessionArray1 and sessionArray2), and the group event threads the writer holds a
 * share of (null: none). Owned by the writer's record
 * (PRESPsServiceWriterRW::enabledWriter). */
struct PRESPsWriterEnabledState {
    int32_t sessionCount;
    struct PRESPsServiceCommendWriterRef *commendWriterRefs;
    struct VRAKSequenceNumber *firstNonReclaimableSns;
    struct VRAKSequenceNumber *sessionArray1;
    struct VRAKSequenceNumber *lastSessionSn;
    struct VRAKSequenceNumber *sessionArray2;
    struct ZEPH_WriterHistory_Sample **writtenSamples;
    int32_t *writtenSampleSessions;
    int32_t *sessionIndices;
    struct PRESEventThread *batchEventThread;
    struct PRESEventThread *topicQueryEventThread;
    /* 1 while the writer's topic-query publication event is posted and has
     * not run (PsWriterTopicQuery.h): writes then leave it as it is, so a
     * stream of writes never pushes it later. */
    int32_t topicQueryEventPending;
    struct PRESPsWriterTurboSettings turbo;
    struct PRESBatchQosPolicy batchInForce;
    int32_t maxSerializedSampleSize;
    int32_t compressionEnabled; /* the writer compresses (a plug-in was kept) */
    int32_t attached;           /* the type plug-in gave endpoint data to detach */
    /* The handle states of this writer's secure matches when it has more
     * than one session (a share of it; null: the participant's pool). */
    struct PRESInterceptorHandleStatePool *handleStatePool;
};

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterEnableSettings_h */
