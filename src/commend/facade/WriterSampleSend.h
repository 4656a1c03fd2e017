/* Steps the writer services share when they put one sample into a message:
 * the data submessages (DATA, DATA_BATCH, DATA_SESSION, or the DATA_FRAG
 * run), the per-reader content-filter outcome of a sample, and the inline-QoS
 * parameter PID_CONTENT_FILTER_INFO that a DATA carries to a destination
 * whose readers' filters were evaluated.
 *
 * The sample's own inline QoS is never written in place: the parameter goes
 * into a per-worker scratch buffer of the calling service, after a copy of
 * the sample's parameters, and the sample points at the scratch for one
 * message; COMMENDSampleInlineQos_restore puts the sample back as it was.
 * Parameters follow the byte order of the data submessage (its E flag).
 * Nothing here locks: the caller's worker owns the scratch and the sample.
 */
#ifndef commend_facade_WriterSampleSend_h
#define commend_facade_WriterSampleSend_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/buffer/Buffer.h"

/* Parameter ids and the fixed part of PID_CONTENT_FILTER_INFO (bitmap
 * count, one bitmap, signature count); each signature is 16 octets. */
#define COMMEND_PID_CONTENT_FILTER_INFO 0x0055
#define COMMEND_PID_SENTINEL 0x0001
#define COMMEND_CONTENT_FILTER_INFO_FIXED_LENGTH 12
#define COMMEND_FILTER_SIGNATURE_LENGTH 16
/* Most signatures one parameter carries (one bitmap word). */
#define COMMEND_CONTENT_FILTER_INFO_SIGNATURES_MAX 32

ORX_EXTERN_C_BEGIN

struct COMMENDFilterStatus;
struct MIGGenerator;
struct MIGGeneratorContext;
struct MIGGeneratorSample;
struct MIGGeneratorSecurityRemoteEndpoint;
struct MIGRtpsGuid;
struct VRAKWorker;

/* A per-worker buffer for a sample's inline QoS with the filter parameter,
 * grown on demand (freed with COMMENDInlineQosScratch_finalize). */
struct COMMENDInlineQosScratch {
    char *pointer;
    int32_t capacity;
};

/* What a sample's inline QoS was before a filtered message. */
struct COMMENDSampleInlineQos {
    struct MIGGeneratorSample *sample;
    struct VRAKBuffer inlineQos;
    int32_t inlineQosLength;
    uint8_t flags;
    int32_t changed;
};

/* Writes the parameter (header, bitmap count 1, the bitmap, the signature
 * count, the signatures) and PID_SENTINEL into out; the octets written, 0
 * when they do not fit in capacity or the count is outside 0..32. */
ORXDllExport int32_t COMMENDFacade_writeContentFilterInfo(uint8_t *out, int32_t capacity, int32_t littleEndian,
                                                          uint32_t resultBitmap, const uint32_t (*signatures)[4],
                                                          int32_t signatureCount) ORX_NOEXCEPT;

/* 1 when reader index `index` has a result for the sample (allocated, not
 * past the extension); *droppedOut then says whether the reader's filter
 * dropped it. 0 for a negative index or one not in use. */
ORXDllExport int32_t COMMENDFilterStatus_getReaderResult(const struct COMMENDFilterStatus *status, int32_t index,
                                                         int32_t *droppedOut) ORX_NOEXCEPT;

/* The length of the sample's own inline-QoS parameters without their
 * closing sentinel (0 when it carries none). */
ORXDllExport int32_t COMMENDSampleInlineQos_baseLength(const struct MIGGeneratorSample *sample,
                                                       int32_t littleEndian) ORX_NOEXCEPT;
ORXDllExport void COMMENDSampleInlineQos_save(struct COMMENDSampleInlineQos *saved,
                                              struct MIGGeneratorSample *sample) ORX_NOEXCEPT;
/* Puts the sample's inline QoS back when it was changed. */
ORXDllExport void COMMENDSampleInlineQos_restore(struct COMMENDSampleInlineQos *saved) ORX_NOEXCEPT;
/* Points the sample's inline QoS at the scratch, holding the sample's
 * first baseLength octets of parameters, then the filter parameter and the
 * sentinel; sets the Q flag. 0 when the scratch cannot grow (the sample is
 * then unchanged). */
ORXDllExport int32_t COMMENDSampleInlineQos_addContentFilterInfo(struct COMMENDSampleInlineQos *saved,
                                                                 struct COMMENDInlineQosScratch *scratch,
                                                                 int32_t baseLength, int32_t littleEndian,
                                                                 uint32_t resultBitmap, const uint32_t (*signatures)[4],
                                                                 int32_t signatureCount) ORX_NOEXCEPT;
ORXDllExport void COMMENDInlineQosScratch_finalize(struct COMMENDInlineQosScratch *scratch) ORX_NOEXCEPT;

/* The octets of the sample's serialized data for an encapsulation index
 * (its data buffer when it keeps no per-encapsulation data). */
ORXDllExport int64_t COMMENDFacade_getSampleSerializedLength(const struct MIGGeneratorSample *sample,
                                                             int32_t encapsulationIndex) ORX_NOEXCEPT;

/* One sample's data submessages for one reader: the addressing, the sample
 * and its serialized form at encapsulationIndex, and how it goes: fragmented
 * (fragmentSetting: the sample's flags are already DATA_FRAG flags), in a batch
 * (batchMode) or a session (sessionMode). The caller's, read only for the
 * call. */
struct COMMENDSampleSubmessages {
    const struct MIGRtpsGuid *readerGuid;
    uint32_t writerObjectId;
    struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity;
    const struct MIGGeneratorSample *sample;
    int32_t encapsulationIndex;
    int32_t fragmented;
    int32_t fragmentSetting;
    int32_t batchMode;
    int32_t sessionMode;
};

/* Adds the sample's data submessages to the open message: the DATA_FRAG
 * run from fragment 1 to the last when fragmented (stopping when the
 * fragments run out, whatever each submessage takes), else one DATA_BATCH
 * (batchMode), DATA_SESSION (sessionMode) or DATA. *bytesOut and
 * *fragmentsOut grow by the octets and the DATA_FRAG submessages written.
 * Logs the send at debug level with the caller's method name. 0 (logged
 * "!add <kind>") on failure; a fragmented sample without a fragment size
 * fails. */
ORXDllExport int32_t COMMENDFacade_addSampleSubmessages(struct MIGGenerator *generator, int64_t *bytesOut,
                                                        int64_t *fragmentsOut,
                                                        const struct COMMENDSampleSubmessages *submessages,
                                                        const char *method, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same on the generator context that began the open message
 * (MIGGenerator_beginMessageContext). */
ORXDllExport int32_t COMMENDFacade_addSampleSubmessagesToContext(struct MIGGeneratorContext *context, int64_t *bytesOut,
                                                                 int64_t *fragmentsOut,
                                                                 const struct COMMENDSampleSubmessages *submessages,
                                                                 const char *method,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
/* For C++ callers: the address of a record built in the argument list, which
 * lives to the end of the full expression that makes the call. */
inline const COMMENDSampleSubmessages *COMMENDSampleSubmessages_in(const COMMENDSampleSubmessages &submessages) noexcept
{
    return &submessages;
}
#endif

#endif /* commend_facade_WriterSampleSend_h */
