/* Receive steps the anonymous and the best-effort reader services share:
 * reading the fixed fields of DATA kinds and DATA_FRAG kinds from the body
 * the interpreter hands over, skipping inline QoS, sizing the fragment data
 * of a DATA_FRAG, and filling the sample record handed to the presentation
 * layer.
 *
 * The body comes from any peer: every read below checks the octets that
 * remain first, and fails (result 0, nothing used) when they are not there.
 * The interpreter's context positions submessageBody past the entity ids (and
 * for DATA kinds past extraFlags and octetsToInlineQos); submessageLength is
 * the number of body octets from there.
 */
#ifndef commend_anonr_ReaderReceive_h
#define commend_anonr_ReaderReceive_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

/* Largest serialized sample from a writer without a builtin limit. */
#define COMMEND_READER_SAMPLE_SIZE_MAX 0x7FFFFBFF

ORX_EXTERN_C_BEGIN

struct COMMENDLocalReaderRW;
struct MIGGeneratorSample;
struct ORXNtpTime;
struct MIGInterpreterContext;
struct ORXCdrStream;
struct ORXLogMessage;

/* The fields of a DATA, DATA_SESSION or DATA_BATCH submessage. */
struct COMMENDReceivedData {
    struct VRAKSequenceNumber sn;
    struct VRAKSequenceNumber firstSn; /* sn for DATA; the session or batch number otherwise */
    int32_t batchLastSnOffset;         /* DATA_BATCH: firstSn to the batch's last number; else 0 */
    int32_t batchSampleCount;          /* DATA_BATCH: its samples; else 1 */
    struct VRAKBuffer inlineQos;       /* {0, null} without the Q flag */
    struct VRAKBuffer batchSampleInfo; /* DATA_BATCH only */
    struct VRAKBuffer data;            /* the serialized data to the end of the body */
};

/* The fields of a DATA_FRAG or DATA_FRAG_SESSION submessage. */
struct COMMENDReceivedFragments {
    struct VRAKSequenceNumber sn;
    struct VRAKSequenceNumber secondSn; /* sn for DATA_FRAG */
    uint32_t fragmentStartingNumber;    /* 1-based */
    uint16_t fragmentsInSubmessage;
    uint16_t fragmentSize;
    uint32_t sampleSize;
    struct VRAKBuffer inlineQos; /* {0, null} without the Q flag */
    const char *fragmentData;    /* where the fragments begin */
    int32_t remaining;           /* octets of the body from fragmentData */
};

/* Reading a body: 1 accepted, 0 the body is too short for the fixed fields
 * (or a DATA_BATCH sample-information block runs past it), -1 the inline QoS
 * does not parse. */
#define COMMEND_READER_RECEIVE_OK 1
#define COMMEND_READER_RECEIVE_SHORT 0
#define COMMEND_READER_RECEIVE_BAD_QOS (-1)
#define COMMEND_READER_RECEIVE_BAD_BATCH_INFO (-2)

/* The sequence numbers and batch fields of a DATA kind (the context's
 * submessageId says which); 0 when the body is too short for them. */
ORXDllExport int32_t COMMENDReaderReceive_readDataHeader(const struct MIGInterpreterContext *context,
                                                         struct COMMENDReceivedData *out) ORX_NOEXCEPT;
/* Inline QoS, batch sample information and serialized data of a DATA kind
 * whose header was read; one of the results above. */
ORXDllExport int32_t COMMENDReaderReceive_readDataPayload(const struct MIGInterpreterContext *context,
                                                          struct COMMENDReceivedData *out) ORX_NOEXCEPT;

/* The sequence numbers and the fragment fields of a DATA_FRAG kind; 0 when
 * the body is too short for them. */
ORXDllExport int32_t COMMENDReaderReceive_readFragmentHeader(const struct MIGInterpreterContext *context,
                                                             struct COMMENDReceivedFragments *out) ORX_NOEXCEPT;
/* The inline QoS of a DATA_FRAG kind whose header was read, leaving
 * fragmentData and remaining past it; one of the results above. */
ORXDllExport int32_t COMMENDReaderReceive_readFragmentQos(const struct MIGInterpreterContext *context,
                                                          struct COMMENDReceivedFragments *out) ORX_NOEXCEPT;

/* Octets of fragment data the submessage must carry (into *lengthOut), or 0
 * when the body cannot hold them. A body shorter than fragmentsInSubmessage
 * full fragments is accepted only when the fragments are the sample's last
 * ones and the body holds exactly what the sample has left from the first of
 * them: anything else would leave part of the fragments unwritten. All
 * arithmetic in 64 bits; fragmentSize 0 fails. */
ORXDllExport int32_t COMMENDReaderReceive_getFragmentDataLength(const struct COMMENDReceivedFragments *fragments,
                                                                uint32_t *lengthOut) ORX_NOEXCEPT;

/* The largest count a loss report carries (the listener's count is signed). */
#define COMMEND_READER_LOSS_COUNT_MAX 0x7FFFFFFFu

/* Count of samples in [from, to): to - from when positive, 0 when to is not
 * above from (a negative difference is no loss), COMMEND_READER_LOSS_COUNT_MAX
 * when the difference is larger. */
ORXDllExport uint32_t COMMENDReaderReceive_lossCount(const struct VRAKSequenceNumber *from,
                                                     const struct VRAKSequenceNumber *to) ORX_NOEXCEPT;

/* The validity rules of what a writer announces, which a reader checks
 * before a HEARTBEAT or GAP changes anything: a HEARTBEAT's first sequence
 * number is at least 1 and its last at least first - 1; a GAP's gapStart is
 * at least 1 and its list's base not below gapStart. Non-zero: valid. */
ORXDllExport int32_t COMMENDReaderReceive_isValidHeartbeatRange(const struct VRAKSequenceNumber *first,
                                                                const struct VRAKSequenceNumber *last) ORX_NOEXCEPT;
/* The numbers of a DATA kind as read by readDataHeader, checked before a
 * reader uses any of them: the sequence number is at least 1; for
 * DATA_SESSION and DATA_BATCH the first (virtual) sequence number is at least
 * 1; for DATA_BATCH the offset to the last sample and the sample count are
 * not negative and the first number plus the offset is still a sequence
 * number (its high word does not overflow). Non-zero: valid. */
ORXDllExport int32_t COMMENDReaderReceive_isValidDataNumbers(const struct COMMENDReceivedData *data) ORX_NOEXCEPT;
ORXDllExport int32_t COMMENDReaderReceive_isValidGap(const struct VRAKSequenceNumber *gapStart,
                                                     const struct VRAKSequenceNumber *listBase) ORX_NOEXCEPT;

/* The flags of a reassembled sample in DATA form: the fragment key flag
 * (0x04) becomes the DATA key flag (0x08); otherwise the data flag (0x04) is
 * set and the key flag cleared. The Q flag (0x02) is set when params. */
ORXDllExport uint8_t COMMENDReaderReceive_reassembledFlags(uint8_t fragmentFlags, int32_t hasParams) ORX_NOEXCEPT;

/* Fills every field of *sample as the presentation layer expects a received
 * sample: sn, second sequence number, batch fields, default key hash and
 * identity, the context's source timestamp when valid, the submessage flags
 * and the context's extraFlags, the data and the inline QoS (with
 * inlineQosStream pointing at *qosStream over it, byte order from the E
 * flag), the writer and reader GUIDs from the context; every other field
 * takes its zero or default, whatever the record held before. */
ORXDllExport void COMMENDReaderReceive_setSample(struct MIGGeneratorSample *sample,
                                                 const struct MIGInterpreterContext *context,
                                                 const struct VRAKSequenceNumber *sn,
                                                 const struct VRAKSequenceNumber *secondSn, uint8_t flags,
                                                 const struct VRAKBuffer *data, const struct VRAKBuffer *inlineQos,
                                                 struct ORXCdrStream *qosStream) ORX_NOEXCEPT;

/* COMMENDReaderReceive_setSample for a DATA kind whose payload was read:
 * its sequence numbers, the submessage flags, data and inline QoS, and for
 * DATA_BATCH the batch fields and sample-information block. */
ORXDllExport void COMMENDReaderReceive_setDataSample(struct MIGGeneratorSample *sample,
                                                     const struct MIGInterpreterContext *context,
                                                     const struct COMMENDReceivedData *received,
                                                     struct ORXCdrStream *qosStream) ORX_NOEXCEPT;

/* The largest serialized sample accepted from a writer: builtinMaxSampleSize
 * for the builtin announcement and stateless-message writers, else
 * COMMEND_READER_SAMPLE_SIZE_MAX. */
ORXDllExport uint32_t COMMENDReaderReceive_maxSampleSize(uint32_t writerObjectId,
                                                         int32_t builtinMaxSampleSize) ORX_NOEXCEPT;

/* The test aid that drops received samples on purpose (the reader's loss
 * settings and mode; lossStartTime is the pair's first-reception time).
 * length: 0 for DATA kinds, the first fragment number for DATA_FRAG kinds.
 * Non-zero: drop. */
ORXDllExport int32_t COMMENDReaderReceive_dropForTest(const struct COMMENDLocalReaderRW *reader,
                                                      const struct ORXNtpTime *receptionTime,
                                                      struct ORXNtpTime *lossStartTime,
                                                      const struct VRAKSequenceNumber *sn,
                                                      uint32_t length) ORX_NOEXCEPT;

/* "skip error: %s" */
extern ORXDllVariable const struct ORXLogMessage COMMEND_LOG_SKIP_FAILURE_s[1];

ORX_EXTERN_C_END

#endif /* commend_anonr_ReaderReceive_h */
