/* Key hashes of received samples: the collator files every sample under the
 * 16-byte key hash of its instance. When the writer did not send it (or hashes
 * keys the other way than the reader), it is computed here from the
 * serialized key or sample at the collator stream's cursor through the type
 * plug-in.
 *
 * A reader whose key hashes are of the XCDR2 kind keeps, for a writer that
 * hashes the XCDR way, a secondary key hash (the writer's way) next to the
 * primary one (the reader's way); an instance keeps its secondary key hash so
 * that later samples of it find it without computing.
 *
 * No lock of its own: called by the collator's intake under the reader's
 * exclusive area.
 */
#ifndef pres_collator_CollatorKeyHash_h
#define pres_collator_CollatorKeyHash_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/collator/Collator.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;
struct MIGGeneratorSample;

/* Encapsulation id passed to the type plug-in for a key hash: the XCDR2
 * kind, the XCDR kind, or not known (the plug-in takes it from the data). */
#define PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR2 6
#define PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR 0
#define PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_UNKNOWN 0xFFFF

/* What a caller reports for a sample whose key hash could not be had. */
#define PRES_CST_READER_COLLATOR_KEY_HASH_STATUS 5

/* The key hash of the serialized key (isKey) or sample that stands between
 * the collator stream's cursor and the stream's end. readEncapsulationHeader:
 * the data starts with its 4-byte encapsulation header. encapsulationId: the
 * id handed to the type plug-in when it hashes the key (0 or 6), or
 * PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_UNKNOWN.
 *
 * A sample the type plug-in asks to drop has the key hash of 16 zero bytes
 * with length 0 (a success). 1 on success; 0 with one ERROR. *status (when
 * given) is set to PRES_CST_READER_COLLATOR_KEY_HASH_STATUS. The stream is
 * left exactly as it was found, in every case. */
ORXDllExport int32_t PRESCstReaderCollator_serializedKeyOrSampleToKeyHash(
    struct PRESCstReaderCollator *collator, int32_t *status, struct MIGRtpsKeyHash *keyHash, int32_t isKey,
    int32_t readEncapsulationHeader, uint16_t encapsulationId, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* What getSampleKeyHashes needs to know of one sample. */
struct PRESCstReaderCollatorSampleKeyHashInput {
    /* The key hashes of the batch's previous sample; null outside batches
     * and for a batch's first sample. */
    const struct MIGRtpsKeyHash *previousPrimary;
    const struct MIGRtpsKeyHash *previousSecondary;
    const struct PRESCstReaderCollatorRemoteWriterQueue *remoteWriterQueue;
    int32_t needSecondary;     /* the writer hashes keys the other way than the reader */
    int32_t readerHashesXcdr2; /* the reader's key hashes are of the XCDR2 kind */
    int32_t isBatchSample;     /* no encapsulation header; exactly serializedSize bytes */
    int32_t isKey;
    int32_t serializedSize; /* read for a batch sample only */
};

/* What getSampleKeyHashes found. primaryDone: the primary key hash was
 * computed. secondaryDone (in and out): set on entry, the secondary key hash
 * is not looked for; set on return when it was taken over from the batch's
 * previous sample or from the instance (a freshly computed one leaves it as
 * it was). */
struct PRESCstReaderCollatorSampleKeyHashes {
    struct MIGRtpsKeyHash primary;
    struct MIGRtpsKeyHash secondary;
    int32_t primaryDone;
    int32_t secondaryDone;
};

/* The primary and, with needSecondary, the secondary key hash of the sample
 * whose serialized data starts at the collator stream's cursor. The secondary
 * key hash is the previous batch sample's when the primary ones are equal,
 * else the instance's when the instance has one, else computed; a computed
 * one is kept by the instance (when it exists) and puts it into the secondary
 * instance list. A batch sample whose serializedSize is negative or runs past
 * the stream fails. 1 on success; 0 with an ERROR. The stream is left where
 * it stood. */
ORXDllExport int32_t PRESCstReaderCollator_getSampleKeyHashes(struct PRESCstReaderCollator *collator, int32_t *status,
                                                              struct PRESCstReaderCollatorSampleKeyHashes *hashes,
                                                              const struct PRESCstReaderCollatorSampleKeyHashInput *in,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A sample written by a local writer of the same participant: its instance
 * handle (kind 0: not known) and, when it has one, the sample itself. */
struct PRESCstReaderCollatorLocalKeyHashData {
    struct PRESInstanceHandle instanceHandle;
    const void *sample;
};

/* Where getKeyHash finds the key hash of one sample. */
struct PRESCstReaderCollatorKeyHashSource {
    /* The writer of a received sample; null: the reader's way of hashing
     * is the writer's too. */
    const struct PRESCstReaderCollatorRemoteWriterQueue *remoteWriterQueue;
    /* A received DATA or DATA_BATCH; null for local data. */
    const struct MIGGeneratorSample *sample;
    const struct PRESCstReaderCollatorLocalKeyHashData *localData; /* null for received data */
    /* The submessage's flags (E 0x01, Q 0x02, D 0x04, K 0x08) or, for a
     * batch sample, the sample info's (PRES_BATCH_SAMPLE_FLAG_*). */
    uint8_t flags;
    int32_t isBatchSample;
    int32_t batchSampleSize; /* serialized size of a batch sample, without padding */
};

/* The key hash (length 16) of one sample, in the reader's way of hashing:
 * - local data: its handle when of the reader's kind, else the type
 *   plug-in's hash of its sample;
 * - a received sample: the PID_KEY_HASH of its inline QoS (a plain DATA's
 *   list, or, for a batch sample, the list at batchSampleInfoStream's cursor,
 *   which is left behind the list's sentinel). When the reader needs a
 *   secondary key hash for this writer the one sent is the writer's way: the
 *   instance known under it gives the reader's one. A PID_KEY_HASH shorter
 *   than 16 bytes is skipped, never read into the next parameter.
 * - else, for a sample with data or a key, computed from the serialized data
 *   at the collator stream's cursor (a batch sample: exactly batchSampleSize
 *   bytes, no encapsulation header); the stream is left as it was.
 * Without any of these the key hash is not changed. 1 on success; 0 with an
 * ERROR when the list is malformed or the computation fails. */
ORXDllExport int32_t PRESCstReaderCollator_getKeyHash(struct PRESCstReaderCollator *collator,
                                                      struct MIGRtpsKeyHash *keyHash,
                                                      const struct PRESCstReaderCollatorKeyHashSource *source,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

/* What getLastInstanceKeyHash reads: local data, or a received DATA or
 * DATA_BATCH (data its payload, null: sample->dataBuffer;
 * sample->batchSampleInfo the batch-info block, sample->batchSampleCount the
 * announced sample count). */
struct PRESCstReaderCollatorLastKeyHashSource {
    const struct PRESCstReaderCollatorRemoteWriterQueue *remoteWriterQueue;
    const struct MIGGeneratorSample *sample;
    const struct VRAKBuffer *data;
    const struct PRESCstReaderCollatorLocalKeyHashData *localData; /* null for received data */
    int32_t isBatch;
};

/* The key hash of the last sample of a DATA or DATA_BATCH (reported as the
 * instance of a rejected sample). A DATA_BATCH's payload starts with its
 * encapsulation header; its sample infos are walked up to the announced
 * count, each required to hold padding <= serializedLength <= the payload
 * bytes left before anything of it is read; writer-removed samples count
 * only when the reader counts them. Uses the collator stream and
 * batchSampleInfoStream as scratch. 1 on success; 0 with an ERROR, the key
 * hash then all zero with length 16. */
ORXDllExport int32_t PRESCstReaderCollator_getLastInstanceKeyHash(
    struct PRESCstReaderCollator *collator, struct MIGRtpsKeyHash *keyHash,
    const struct PRESCstReaderCollatorLastKeyHashSource *source, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorKeyHash_h */
