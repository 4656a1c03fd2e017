/* The write path of the writer-history driver: serializing one written
 * sample into a buffer per encapsulation, compressing it, and writing the
 * inline-QoS parameter list that goes with it.
 *
 * Agreements with the callers:
 * - the data writer hands its write parameters (PRESWriterHistoryDriverWriteParams)
 *   to the driver; the driver derives the history write parameters from them
 *   (PRESWriterHistoryDriver_buildHistoryWriteParams) and passes them on to
 *   the plug-in unchanged;
 * - a sample is serialized first and compressed afterwards; encoding (payload
 *   protection) comes after compression, so the compression header is what an
 *   encoder receives, never the reverse;
 * - every function writes nothing outside the buffer or stream it is given
 *   and leaves the caller's buffer as it was when it fails.
 */
#ifndef pres_writerHistoryDriver_WriterHistoryDriverWrite_h
#define pres_writerHistoryDriver_WriterHistoryDriverWrite_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

/* Inline-QoS parameter ids of a written sample. */
#define PRES_WHD_PID_ORIGINAL_WRITER_INFO 0x0061u
#define PRES_WHD_PID_RELATED_SAMPLE_IDENTITY 0x0083u
#define PRES_WHD_PID_RELATED_SAMPLE_IDENTITY_LEGACY 0x800Fu
#define PRES_WHD_PID_COHERENT_SET 0x0056u
#define PRES_WHD_PID_END_COHERENT_SET 0x8022u
#define PRES_WHD_PID_GROUP_COHERENT_SET 0x0063u
#define PRES_WHD_PID_END_GROUP_COHERENT_SET 0x8023u
#define PRES_WHD_PID_END_COHERENT_SET_SAMPLE_COUNT 0x8024u
#define PRES_WHD_PID_KEY_HASH 0x0070u
#define PRES_WHD_PID_STATUS_INFO 0x0071u
#define PRES_WHD_PID_DIRECTED_WRITE 0x0057u
#define PRES_WHD_PID_RELATED_READER_GUID 0x8010u
#define PRES_WHD_PID_SOURCE_GUID 0x8011u
#define PRES_WHD_PID_RELATED_SOURCE_GUID 0x8012u
#define PRES_WHD_PID_TOPIC_QUERY_GUID 0x8013u
#define PRES_WHD_PID_TOPIC_QUERY_SAMPLE_COUNT 0x8027u
#define PRES_WHD_PID_RELATED_EPOCH 0x8020u

/* Size of the header in front of a compressed payload. */
#define PRES_WHD_COMPRESSION_HEADER_SIZE 8

/* Results of PRESWriterHistoryDriver_compressSerializedData. */
#define PRES_WHD_COMPRESS_FAILED (-1)
#define PRES_WHD_COMPRESS_KEPT 0
#define PRES_WHD_COMPRESS_DONE 1

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct ZEPH_WriterHistory_SerializedData;
struct ZEPH_WriterHistory_Sample;
struct VRAKWorker;

/* The writer's write parameters as the data writer passes them to addWrite,
 * unregisterInstance and addDispose. All-zero GUIDs and epoch mean absent. */
struct PRESWriterHistoryDriverWriteParams {
    struct MIGRtpsGuid relatedReaderGuid;
    struct MIGRtpsGuid sourceGuid;
    struct MIGRtpsGuid relatedSourceGuid;
    struct MIGRtpsGuid topicQueryGuid;
    struct VRAKSequenceNumber relatedEpoch;
    uint8_t destinationVersion[4]; /* product version of a directed write's reader */
    /* For a protected writer: the security handle to encode the payload
     * with (an original writer's), 0 for the writer's own. */
    uint64_t encodingData;
};

/* What the driver hands to the plug-in's addSample, in this order. */
struct PRESWriterHistoryDriverHistoryWriteParams {
    struct MIGRtpsGuid relatedReaderGuid;
    struct MIGRtpsGuid sourceGuid;
    struct MIGRtpsGuid relatedSourceGuid;
    struct MIGRtpsGuid topicQueryGuid;
    int32_t topicQuerySampleCount; /* -1: none */
    struct VRAKSequenceNumber relatedEpoch;
    uint8_t destinationVersion[4];
    uint64_t encodingData;
};

/* Everything one sample's inline-QoS list is made of. */
struct PRESWriterHistoryDriverInlineQosInput {
    int32_t kind;                                                                      /* history sample kind 0 to 6 */
    const struct PRESWriterHistoryDriverOriginalWriterInfo *originalWriterInfo;        /* null: none */
    const struct PRESWriterHistoryDriverOriginalWriterInfo *relatedOriginalWriterInfo; /* null: none */
    struct VRAKSequenceNumber coherentSetSn;                                           /* (-1, 0xFFFFFFFF): none */
    struct VRAKSequenceNumber groupCoherentSetSn;                                      /* (-1, 0xFFFFFFFF): none */
    int32_t endCoherentSetSampleCount;                                                 /* negative: none */
    const struct MIGRtpsKeyHash *keyHash;                                              /* null: not sent inline */
    uint32_t statusInfo;           /* RTPS status bits in the low 16 bits */
    struct MIGRtpsGuid readerGuid; /* directed write; all zero: none */
    int32_t guidSerialization;     /* participant setting: 1 big-endian, 2 native, else by destination version */
    const struct PRESWriterHistoryDriverHistoryWriteParams *params; /* may be null */
};

/* The history write parameters of a write: the writer's values and a
 * topic-query sample count of -1. params may be null (all absent). */
ORXDllExport void
PRESWriterHistoryDriver_buildHistoryWriteParams(struct PRESWriterHistoryDriverHistoryWriteParams *out,
                                                const struct PRESWriterHistoryDriverWriteParams *params) ORX_NOEXCEPT;

/* 1 when a directed write's reader GUID goes out in native order, 0 for
 * big-endian: the participant's setting decides when it is 1 or 2, else the
 * reader's product version. */
ORXDllExport int32_t PRESWriterHistoryDriver_isReaderGuidNativeOrder(int32_t guidSerialization,
                                                                     const uint8_t version[4]) ORX_NOEXCEPT;

/* Writes the sample's inline-QoS parameters and the sentinel at the
 * stream's position (the stream's byte order is the sample's). 1, with
 * *lengthWithoutSentinel the bytes before the sentinel; 0 (logged) when a
 * parameter does not fit, with the stream's position put back. */
ORXDllExport int32_t
PRESWriterHistoryDriver_serializeInlineQos(const struct PRESWriterHistoryDriver *driver, struct ORXCdrStream *stream,
                                           const struct PRESWriterHistoryDriverInlineQosInput *input,
                                           int32_t *lengthWithoutSentinel, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Serializes sample with its encapsulation header into buffer (capacity
 * bytes from buffer->pointer) and pads it to 4 bytes (the padding count goes
 * into the encapsulation options when bit 3 of the property's
 * xtypesComplianceMask is set). keyHash, when given, receives the MD5 of the
 * bytes after the 4-byte header (length 16). 1 with buffer->length set; 0
 * (logged) with buffer->length unchanged. */
ORXDllExport int32_t PRESWriterHistoryDriver_serializeSampleToBuffer(struct PRESWriterHistoryDriver *driver,
                                                                     struct VRAKBuffer *buffer, uint32_t capacity,
                                                                     const void *sample, uint16_t encapsulationId,
                                                                     struct MIGRtpsKeyHash *keyHash,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when a sample of size serialized bytes (kind 0) or a batch (kinds 5
 * and 6) is to be compressed. */
ORXDllExport int32_t PRESWriterHistoryDriver_isCompressionNeeded(const struct PRESWriterHistoryDriver *driver,
                                                                 int32_t size, int32_t kind,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Writes the 8-byte compression header (big-endian) at buffer->pointer,
 * which must hold buffer->length >= 8 bytes. 1, or 0 (logged). */
ORXDllExport int32_t PRESWriterHistoryDriver_setCompressionHeader(const struct PRESWriterHistoryDriver *driver,
                                                                  struct VRAKBuffer *buffer, uint16_t encapsulationId,
                                                                  uint32_t uncompressedLength,
                                                                  uint32_t uncompressedPadding,
                                                                  uint32_t compressedPadding) ORX_NOEXCEPT;

/* Compresses a serialized sample (4-byte encapsulation header, payload)
 * into output (capacity bytes): the compression header, the compressed
 * payload, zero padding to 4 unless the property leaves padding unset.
 * uncompressedPadding is the padding count of the serialized sample.
 * PRES_WHD_COMPRESS_DONE with output->length set; PRES_WHD_COMPRESS_KEPT
 * when compressing would not shrink the sample by more than 15 bytes or
 * does not fit (output untouched beyond its bytes); PRES_WHD_COMPRESS_FAILED
 * (logged) on a compressor error. */
ORXDllExport int32_t PRESWriterHistoryDriver_compressSerializedData(struct PRESWriterHistoryDriver *driver,
                                                                    const struct VRAKBuffer *serialized,
                                                                    struct VRAKBuffer *output, uint32_t capacity,
                                                                    uint32_t uncompressedPadding,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* MD5 of a serialized key after its 4-byte encapsulation header (all zero
 * for an empty key); keyHash->length becomes 16. */
ORXDllExport void PRESWriterHistoryDriver_computeKeyHashFromSerializedKey(struct MIGRtpsKeyHash *keyHash,
                                                                          const struct VRAKBuffer *key) ORX_NOEXCEPT;

/* What addWrite hands through the plug-in to initializeSample (the
 * plug-in's opaque value of its add operation): the history write
 * parameters, the caller's own opaque value and the sample's key hash. */
struct PRESWriterHistoryDriverWriteContext {
    /* null for a write without parameters (all of them absent) */
    const struct PRESWriterHistoryDriverHistoryWriteParams *params;
    void *callerValue;
    const struct MIGRtpsKeyHash *keyHash; /* null for a keyless type */
};

/* Adds one written sample to the history. The arguments in order: the
 * driver; failReason (may be null); originalWriterInfoOut (may be null:
 * the original writer, else the writer's own virtual GUID and next
 * virtual SN); firstSnOut and secondSnOut (per session); sampleOut (per
 * session); countOut (set to 0 first); sessionArray (per session);
 * callerValueA (a writer GUID handed to the plug-in); originalWriterInfo
 * and relatedOriginalWriterInfo (may be null); applicationSample;
 * instanceHandle (null or the nil key hash: computed from the sample);
 * sourceTimestamp; callerValueB (the time now), callerValueC (an opaque
 * value), callerValueD (a cookie), all handed through; skipSendWindowCheck;
 * callerValueE (priority); callerFlag (the plug-in's with-data flag);
 * writeParams (may be null); worker.
 * 1 when the sample is in the history or was dropped because no session
 * takes it (nothing changes then); 0 with *failReason set and the writer's
 * virtual SN unchanged. A sample that answers a topic query does not
 * advance the writer's virtual SN. Unless skipSendWindowCheck is set, a
 * reliable writer's full send window refuses the sample (reason 15) before
 * anything is taken. A protected writer's payload is stored encoded and
 * its SN stamped with the active key revision; a sample that cannot be
 * encoded is refused. Not made yet: resolving a given original writer
 * against the virtual-writer list (it is reported and handed to the plug-in
 * as given, and only the writer's own virtual SN advances) and counting
 * proxied topic-query answers (PRESWriterHistoryDriver_updateSnapshotTopicQueryInfo
 * is there for the caller). */
ORXDllExport int32_t PRESWriterHistoryDriver_addWrite(
    struct PRESWriterHistoryDriver *driver, uint32_t *failReason,
    struct PRESWriterHistoryDriverOriginalWriterInfo *originalWriterInfoOut, struct VRAKSequenceNumber *firstSnOut,
    struct VRAKSequenceNumber *secondSnOut, struct ZEPH_WriterHistory_Sample **sampleOut, int32_t *countOut,
    int32_t *sessionArray, const struct MIGRtpsGuid *callerValueA,
    const struct PRESWriterHistoryDriverOriginalWriterInfo *originalWriterInfo,
    const struct PRESWriterHistoryDriverOriginalWriterInfo *relatedOriginalWriterInfo, void *applicationSample,
    const struct MIGRtpsKeyHash *instanceHandle, const struct ORXNtpTime *sourceTimestamp,
    const struct ORXNtpTime *callerValueB, void *callerValueC, const struct VRAKBuffer *callerValueD,
    int32_t skipSendWindowCheck, int32_t callerValueE, int32_t callerFlag,
    const struct PRESWriterHistoryDriverWriteParams *writeParams, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The arguments of PRESWriterHistoryDriver_addWrite after the driver, in
 * its order and with its meanings, as one record: a writer that adds
 * through PRESWriterHistoryDriver_addWriteCall fills it in place instead of
 * passing them one by one. */
struct PRESWriterHistoryDriverAddWriteCall {
    uint32_t *failReason;
    struct PRESWriterHistoryDriverOriginalWriterInfo *originalWriterInfoOut;
    struct VRAKSequenceNumber *firstSnOut;
    struct VRAKSequenceNumber *secondSnOut;
    struct ZEPH_WriterHistory_Sample **sampleOut;
    int32_t *countOut;
    int32_t *sessionArray;
    const struct MIGRtpsGuid *callerValueA;
    const struct PRESWriterHistoryDriverOriginalWriterInfo *originalWriterInfo;
    const struct PRESWriterHistoryDriverOriginalWriterInfo *relatedOriginalWriterInfo;
    void *applicationSample;
    const struct MIGRtpsKeyHash *instanceHandle;
    const struct ORXNtpTime *sourceTimestamp;
    const struct ORXNtpTime *callerValueB;
    void *callerValueC;
    const struct VRAKBuffer *callerValueD;
    int32_t skipSendWindowCheck;
    int32_t callerValueE;
    int32_t callerFlag;
    const struct PRESWriterHistoryDriverWriteParams *writeParams;
    struct VRAKWorker *worker;
    /* The largest session's count of non-reclaimable samples as the caller
     * read it with nothing changed in the history since, for the
     * send-window check (null: the add reads the sessions' counts). */
    const int32_t *largestSessionHeld;
};

/* PRESWriterHistoryDriver_addWrite with its arguments in one record (call,
 * not kept): the same add, results and failures, logged under the name
 * "PRESWriterHistoryDriver_addWrite". */
ORXDllExport int32_t PRESWriterHistoryDriver_addWriteCall(
    struct PRESWriterHistoryDriver *driver, const struct PRESWriterHistoryDriverAddWriteCall *call) ORX_NOEXCEPT;

/* Adds an unregister sample of an instance (keyHash null or nil: computed
 * from sample); arguments and results as addWrite, with sampleIdentity for
 * originalWriterInfoOut and the caller's registrationFlag handed on. */
ORXDllExport int32_t PRESWriterHistoryDriver_unregisterInstance(
    struct PRESWriterHistoryDriver *driver, uint32_t *failReason,
    struct PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity, struct VRAKSequenceNumber *firstSnOut,
    struct VRAKSequenceNumber *secondSnOut, struct ZEPH_WriterHistory_Sample **sampleOut, int32_t *countOut,
    int32_t *sessionArray, const struct MIGRtpsGuid *callerValueA, void *sample, const struct MIGRtpsKeyHash *keyHash,
    const struct PRESWriterHistoryDriverOriginalWriterInfo *originalWriterInfo,
    const struct PRESWriterHistoryDriverOriginalWriterInfo *relatedSampleIdentity,
    const struct ORXNtpTime *sourceTimestamp, const struct ORXNtpTime *callerValueB, int32_t skipSendWindowCheck,
    int32_t callerValueE, int32_t registrationFlag, int32_t callerFlag,
    const struct PRESWriterHistoryDriverWriteParams *writeParams, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Adds a dispose sample (kind 3, dispose and unregister, when the
 * property's disposeValue is set); *failReason is preset to 1. The stored
 * sample carries no serialized key yet (the instance's serialized key is
 * not kept by this driver yet). */
ORXDllExport int32_t PRESWriterHistoryDriver_addDispose(
    struct PRESWriterHistoryDriver *driver, uint32_t *failReason,
    struct PRESWriterHistoryDriverOriginalWriterInfo *sampleIdentity, struct VRAKSequenceNumber *firstSnOut,
    struct VRAKSequenceNumber *secondSnOut, struct ZEPH_WriterHistory_Sample **sampleOut, int32_t *countOut,
    int32_t *sessionArray, const struct MIGRtpsGuid *callerValueA,
    const struct PRESWriterHistoryDriverOriginalWriterInfo *originalWriterInfo,
    const struct PRESWriterHistoryDriverOriginalWriterInfo *relatedSampleIdentity, void *sample,
    const struct MIGRtpsKeyHash *keyHash, const struct ORXNtpTime *sourceTimestamp,
    const struct ORXNtpTime *callerValueB, int32_t skipSendWindowCheck, int32_t callerValueE, int32_t callerFlag,
    const struct PRESWriterHistoryDriverWriteParams *writeParams, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The history-listener slot the plug-in calls for every new session
 * sample: serializes the application sample into each encapsulation's
 * buffer (for a dispose, copies the key data of instance, the plug-in's
 * instance record, or null) and writes the inline-QoS list. 0, 2 on
 * failure, 1 for an unknown kind. extra is the write context of addWrite
 * (or null). */
ORXDllExport int32_t PRESWriterHistoryDriver_initializeSample(struct ZEPH_WriterHistory_Listener *listener,
                                                              struct ZEPH_WriterHistory_Sample *sample, void *instance,
                                                              int32_t prepare, void *userData,
                                                              const void *originalWriterInfo,
                                                              const void *relatedWriterInfo, void *extra,
                                                              void *worker) ORX_NOEXCEPT;

/* The service's figures a batch's largest wire size is computed from: the
 * RTPS header size and the overheads of RTPS-message protection (the first
 * message, and each further one), of the third protection and of
 * submessage protection. The owner (the service context) supplies them. */
struct PRESWriterHistoryDriverWireOverheads {
    int32_t headerSize;
    int32_t rtpsProtection;
    int32_t perFurtherMessage;
    int32_t thirdProtection;
    int32_t submessageProtection;
};

/* The largest size a batch sample can take on the wire, stored in
 * driver->encodedBatchMaxSize and returned: header + 12 + the largest
 * serialized length + the inline-QoS length without sentinel + 40, plus the
 * protections the security block asks for. The message count of RTPS
 * protection is unbounded (the largest int32) without a security
 * participant; otherwise the smaller positive one of the property's
 * messageCountLimit and participantMessageLimit, and when neither bounds it,
 * derived from maxMessageSize. Computed in 64 bits; the result never
 * exceeds the largest int32 (nor goes below 0 for negative inputs). */
ORXDllExport int32_t PRESWriterHistoryDriver_computeEncodedBatchMaxSize(
    struct PRESWriterHistoryDriver *driver, const struct PRESWriterHistoryDriverWireOverheads *overheads,
    int32_t largestSerializedLength, int32_t inlineQosLengthWithoutSentinel,
    int32_t participantMessageLimit) ORX_NOEXCEPT;

/* Which buffer a serialization buffer is asked for: the encapsulation
 * (PRES_WHD_NO_ENCAPSULATION: a scratch buffer outside every
 * encapsulation), the sample kind, and a flag. */
#define PRES_WHD_NO_ENCAPSULATION 0xFFFFu
/* The encapsulation id with which a second buffer for compressing or
 * encoding a serialized sample is asked from the history. */
#define PRES_WHD_TRANSFORMATION_BUFFER_ENCAPSULATION 0xFFFFu

struct PRESWriterHistoryDriverBufferParams {
    uint16_t encapsulationId;
    int32_t sampleKind;
    int32_t flag;
};

/* The plug-in slots of serialization buffers as the in-memory history fills
 * them (the buffer comes from the history-listener buffer hooks). */
typedef int32_t (*PRESWriterHistoryDriverGetSerializationBufferFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                         struct VRAKBuffer *buffer, void *history,
                                                                         int32_t size, const void *params);
typedef int32_t (*PRESWriterHistoryDriverReturnSerializationBufferFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                            struct VRAKBuffer *buffer, void *history,
                                                                            const void *params);

/* Takes a buffer of size bytes from the history. 1 with buffer set; 0
 * (logged) with the buffer empty. */
ORXDllExport int32_t PRESWriterHistoryDriver_getSerializationBufferWithParams(
    struct PRESWriterHistoryDriver *driver, struct VRAKBuffer *buffer, int32_t size,
    const struct PRESWriterHistoryDriverBufferParams *params, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Gives a buffer back; the buffer is emptied in every case. 1, or 0
 * (logged) when the plug-in refuses it. */
ORXDllExport int32_t PRESWriterHistoryDriver_returnSerializationBufferWithParams(
    struct PRESWriterHistoryDriver *driver, struct VRAKBuffer *buffer,
    const struct PRESWriterHistoryDriverBufferParams *params, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Serializes data (the application's sample of sample) for entry's
 * encapsulation into a serialization buffer taken from the history,
 * compressing and, for a protected writer, encoding it as a write does:
 * the payload of a sample written without one (lazily got buffers, or a
 * sample written with a cookie only). 1 with entry->buffer set, to be given
 * back with returnSerializationBufferWithParams; 0 (logged) with it empty. */
ORXDllExport int32_t PRESWriterHistoryDriver_serializeSample(struct PRESWriterHistoryDriver *driver,
                                                             struct ZEPH_WriterHistory_SerializedData *entry,
                                                             const struct ZEPH_WriterHistory_Sample *sample,
                                                             const void *data, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_writerHistoryDriver_WriterHistoryDriverWrite_h */
