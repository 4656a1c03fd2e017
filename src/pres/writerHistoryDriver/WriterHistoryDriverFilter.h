/* Writer-side filtering in the writer-history driver: the filter sample
 * info read from a stored sample's inline QoS, the evaluation of a stored
 * sample against a remote reader's filter (on its serialized form or on
 * the deserialized sample), the readable serialized stream of a stored
 * sample (decoded when protected, decompressed when compressed) and its
 * give-back, and the per-reader filter-status cache of each sample.
 *
 * Stream ownership: the stream handed out keeps in stateWord1 whether its
 * buffer must be given back (PRES_WHD_STREAM_OWNS_NOTHING or
 * PRES_WHD_STREAM_OWNS_BUFFER); give it back with
 * PRESWriterHistoryDriver_returnSerializedSampleStreamForFilter. The
 * driver's decodeBuffer holds a decoded copy only between a decode and that
 * give-back, and is cleared whenever it is returned. */
#ifndef pres_writerHistoryDriver_WriterHistoryDriverFilter_h
#define pres_writerHistoryDriver_WriterHistoryDriverFilter_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ContentFilterProperty.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "vrak/buffer/Buffer.h"

#define PRES_WHD_STREAM_OWNS_NOTHING 0
#define PRES_WHD_STREAM_OWNS_BUFFER 1

/* A reader without a filter has this filter index. */
#define PRES_WHD_NO_FILTER_INDEX 0x7FFFFFFF

ORX_EXTERN_C_BEGIN

struct COMMENDFilterStatus;
struct ORXCdrStream;
struct VRAKWorker;
struct ZEPH_WriterHistory_Listener;
struct ZEPH_WriterHistory_Sample;
struct ZEPH_WriterHistory_SampleFilterContext;

/* Evaluation operations of a filter: (identifier, user data, compiled
 * filter, the sample or the stream, the filter sample info); non-zero when
 * the sample passes. */
typedef int32_t (*PRESWriterHistoryDriverFilterEvaluateFunction)(int32_t id, void *userData, void *compiledData,
                                                                 const void *sample,
                                                                 const struct PRESFilterSampleInfo *info);
typedef int32_t (*PRESWriterHistoryDriverFilterEvaluateSerializedFunction)(int32_t id, void *userData,
                                                                           void *compiledData,
                                                                           struct ORXCdrStream *stream,
                                                                           const struct PRESFilterSampleInfo *info);

/* The filter of a remote reader that the writer evaluates (the
 * publication/subscription layer owns it). */
struct PRESWriterHistoryDriverReaderFilter {
    int32_t id;
    void *compiledData;
    PRESWriterHistoryDriverFilterEvaluateFunction evaluate;
    PRESWriterHistoryDriverFilterEvaluateSerializedFunction evaluateSerialized;
    void *userData;
    int32_t serializedSupported;
};

/* The owner's data request and return (listener, cookie, context, filter)
 * and (listener, application sample, cookie, context). */
typedef void *(*PRESWriterHistoryDriverOnDataRequestFunction)(struct PRESWriterHistoryDriverListener *listener,
                                                              const struct VRAKBuffer *cookie,
                                                              struct PRESWriterHistoryDriverListenerContext *context,
                                                              const struct PRESWriterHistoryDriverReaderFilter *filter,
                                                              struct VRAKWorker *worker);
typedef void (*PRESWriterHistoryDriverOnDataReturnFunction)(struct PRESWriterHistoryDriverListener *listener,
                                                            void *sample, const struct VRAKBuffer *cookie,
                                                            struct PRESWriterHistoryDriverListenerContext *context,
                                                            struct VRAKWorker *worker);

/* True when filters run on serialized data: a type plug-in of one of the
 * kinds 0x4644, 0x44594E, 0x982467, 0x4A415641, or the writer's property. */
ORXDllExport int32_t PRESWriterHistoryDriver_filtersOnSerializedData(const struct PRESWriterHistoryDriver *driver)
    ORX_NOEXCEPT;

/* Reads the identities a filter sees from an inline-QoS parameter list
 * (littleEndian: its byte order): related and original sample identities,
 * related source and reader GUIDs, source GUID. Without an original writer
 * parameter the writer's own GUID and ownSn are used. At most five
 * recognised parameters are read; the list ends at the sentinel or at its
 * length (logged). Every length is checked against the list: a truncated
 * parameter fails (logged) and leaves *info all zero. */
ORXDllExport int32_t PRESWriterHistoryDriver_readFilterSampleInfo(
    const struct PRESWriterHistoryDriver *driver, struct PRESFilterSampleInfo *info, const struct VRAKBuffer *inlineQos,
    int32_t littleEndian, const struct VRAKSequenceNumber *ownSn, int32_t priority,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same for a stored sample (its inline QoS is in this host's order, as
 * the driver writes it; its own SN is its writer SN). */
ORXDllExport int32_t PRESWriterHistoryDriver_initializeFilterSampleInfoFromSample(
    const struct PRESWriterHistoryDriver *driver, const struct ZEPH_WriterHistory_Sample *sample,
    struct PRESFilterSampleInfo *info, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A readable serialized stream of the sample: its stored buffer, decoded
 * when the payload is protected and decompressed when compressed, or the
 * application sample serialized into the sample when nothing is stored.
 * On failure nothing taken stays taken (a decoded copy and a buffer the
 * decompression took are returned, decodeBuffer cleared). */
ORXDllExport int32_t PRESWriterHistoryDriver_getSerializedSampleStreamForFilter(
    struct PRESWriterHistoryDriver *driver, struct ORXCdrStream *stream, struct ZEPH_WriterHistory_Sample *sample,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_returnSerializedSampleStreamForFilter(
    struct PRESWriterHistoryDriver *driver, struct ORXCdrStream *stream, struct ZEPH_WriterHistory_Sample *sample,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Decodes protected serialized data into decodeBuffer and points stream at
 * it; on failure decodeBuffer is returned and cleared. */
ORXDllExport int32_t PRESWriterHistoryDriver_decode(struct PRESWriterHistoryDriver *driver, struct ORXCdrStream *stream,
                                                    const struct ORXCdrStream *input,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Evaluates the sample against a reader's filter: samples without data
 * pass; serialized evaluation when the driver and the filter support it.
 * 1 with *passes set, 0 on failure (*passes unchanged). */
ORXDllExport int32_t PRESWriterHistoryDriver_evaluateFilter(struct PRESWriterHistoryDriver *driver, int32_t *passes,
                                                            struct ZEPH_WriterHistory_Sample *sample,
                                                            const struct PRESWriterHistoryDriverReaderFilter *filter,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Refreshes the filter status of one sample for the reader of filter index
 * index into the send's status: a cached valid result is used as it is;
 * otherwise the filter is evaluated and the result stored (kept valid only
 * when it came from serialized evaluation); a failed evaluation marks the
 * index stale. Nothing for PRES_WHD_NO_FILTER_INDEX. */
ORXDllExport void PRESWriterHistoryDriver_refreshFilterStatus(struct PRESWriterHistoryDriver *driver,
                                                              struct COMMENDFilterStatus *sendStatus,
                                                              struct ZEPH_WriterHistory_Sample *sample, int32_t index,
                                                              const struct PRESWriterHistoryDriverReaderFilter *filter,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Marks index stale in the filter status of one sample (the cache's
 * invalidation, for each sample of a session the reader's filter changed
 * for). */
ORXDllExport void PRESWriterHistoryDriver_invalidateSampleIndex(struct ZEPH_WriterHistory_Sample *sample,
                                                                int32_t index) ORX_NOEXCEPT;

/* The reader of filter index index changed its filter or went away: with
 * the filter-status cache on, the index turns stale in every sample of the
 * given sessions (plug-in failures are logged; a failing sample walk ends
 * the operation). */
ORXDllExport void PRESWriterHistoryDriver_invalidateIndex(struct PRESWriterHistoryDriver *driver, int32_t index,
                                                          int32_t sessionCount, const int32_t *sessions,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Results of PRESWriterHistoryDriver_evaluateSample. */
#define PRES_WHD_SESSION_FILTER_EVALUATED 0
#define PRES_WHD_SESSION_FILTER_NOT_EVALUABLE 1
#define PRES_WHD_SESSION_FILTER_FAILED 2

/* Evaluates a sample against the session filter of session (the index into
 * the writer's session filter list): sample is the application sample or
 * null, info what the history knows of the sample (host byte order) or
 * null. PRES_WHD_SESSION_FILTER_EVALUATED with *passes and *cacheable set
 * (a pass-always entry passes without any filter call);
 * PRES_WHD_SESSION_FILTER_NOT_EVALUABLE without sample data when the entry
 * needs it or info is null, and for a session the list does not hold;
 * PRES_WHD_SESSION_FILTER_FAILED when serializing for the filter fails.
 * Whatever it takes (a serialization buffer) goes back on every path. */
ORXDllExport int32_t PRESWriterHistoryDriver_evaluateSample(struct PRESWriterHistoryDriver *driver, const void *sample,
                                                            const struct ZEPH_WriterHistory_SampleFilterContext *info,
                                                            int32_t session, int32_t *passes, int32_t *cacheable,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The history's evaluateSample slot, installed when the writer has session
 * filters: PRESWriterHistoryDriver_evaluateSample for the driver of the
 * listener record. A sample the filter cannot evaluate is taken by the
 * session (*accepted 1, not cached), as the history refuses an add on
 * any non-zero answer; non-zero only on failure. */
ORXDllExport int32_t
PRESWriterHistoryDriver_evaluateSampleForHistory(struct ZEPH_WriterHistory_Listener *listener, void *sample,
                                                 const struct ZEPH_WriterHistory_SampleFilterContext *info,
                                                 int32_t session, int32_t *accepted, int32_t *cacheable) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_writerHistoryDriver_WriterHistoryDriverFilter_h */
