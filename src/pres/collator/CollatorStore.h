/* Storing one received DATA or DATA_BATCH into collator entries.
 *
 * Intake calls storeSampleToEntry once or twice per DATA: a checking pass
 * (checkVirtualWriters 1, createEntries 1, storePayload 0) builds the
 * entries, reads the batch sample infos, records where each batch sample's
 * data starts and finds out how many samples will be kept; a storing pass
 * (checkVirtualWriters 0, storePayload 1, createEntries 0 over the list the
 * checking pass built, or 1 when there was none) deserializes the payloads.
 * Consecutive batch samples of one instance, kind and virtual writer share
 * one entry.
 *
 * Everything here comes from the network. The inline QoS and the sample
 * infos are read through the bounded readers of CollatorInlineQos.h; a batch
 * sample info must hold padding <= serializedLength <= the payload bytes
 * left before anything of the sample is viewed, hashed or deserialized, else
 * the batch stops there as corrupt (the samples before it stay stored). The
 * walk over the sample infos ends at the batch's announced sample count.
 *
 * No lock of its own: runs in the reader's exclusive area and uses the
 * collator's two CDR streams as scratch.
 */
#ifndef pres_collator_CollatorStore_h
#define pres_collator_CollatorStore_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/collator/Collator.h"
#include "pres/common/QosPolicy.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;
struct VRAKInlineList;
struct PRESPsReaderQueueReceivedSample;

/* Status of a failed store: 5 any failure, 3 a resource limit. */
#define PRES_CST_READER_COLLATOR_STORE_FAILURE 5
#define PRES_CST_READER_COLLATOR_STORE_LIMIT 3

/* Reasons a sample is counted lost. */
#define PRES_CST_READER_COLLATOR_LOST_BY_INSTANCES_LIMIT 2
#define PRES_CST_READER_COLLATOR_LOST_BY_VIRTUAL_WRITERS_LIMIT 7
#define PRES_CST_READER_COLLATOR_LOST_BY_OUT_OF_MEMORY 11
#define PRES_CST_READER_COLLATOR_LOST_BY_DESERIALIZATION_FAILURE 13

/* Kinds of a local writer's sample (kindFlags bits; neither: a write). */
#define PRES_CST_READER_COLLATOR_LOCAL_DISPOSE 0x1
#define PRES_CST_READER_COLLATOR_LOCAL_UNREGISTER 0x2

/* A sample of a local writer of the same participant. GUIDs are in octet
 * (network) order; zero GUIDs and {-1, 0xFFFFFFFF} numbers are "none". */
struct PRESCstReaderCollatorLocalData {
    uint32_t kindFlags; /* PRES_CST_READER_COLLATOR_LOCAL_* */
    const void *sample; /* the writer's user sample; null: key hash only */
    int64_t sourceTimestampSec;
    uint32_t sourceTimestampNanosec;
    struct PRESInstanceHandle keyHash; /* kind 0: not known */
    struct VRAKSequenceNumber sn;      /* none: the writer's last local one plus 1 */
    struct PRESOctetGuid virtualWriterGuid;
    struct VRAKSequenceNumber virtualSn;
    struct PRESOctetGuid relatedOriginalWriterGuid;
    struct VRAKSequenceNumber relatedOriginalWriterSn;
    struct PRESOctetGuid sourceGuid;
    struct PRESOctetGuid relatedSourceGuid;
    struct PRESOctetGuid relatedReaderGuid;
    uint32_t vendorStatusFlags; /* copied into the entry when not 0 */
};

/* What one store call is given. */
struct PRESCstReaderCollatorStoreParams {
    struct PRESCstReaderCollatorRemoteWriterQueue *remoteWriterQueue; /* null: anonymous writer */
    /* The DATA or DATA_BATCH: data its payload (a batch's starts with its
     * encapsulation header), sample->inlineQos and inlineQosLength its list,
     * sample->flags the submessage flags, sample->batchSampleInfo and
     * batchSampleCount a batch's infos. The coherent-set numbers the list
     * carries are written back into the record. */
    struct PRESPsReaderQueueReceivedSample *receivedSample;
    const struct PRESCstReaderCollatorLocalData *localData; /* instead of receivedSample */
    int32_t ownershipStrength;
    int32_t isBatch;
    int32_t checkVirtualWriters;
    int32_t createEntries;
    int32_t storePayload;
    int32_t foreignPrefixAllowed; /* original-writer and source GUIDs may name another participant */
    void *participant;
};

/* What one store call reports. */
struct PRESCstReaderCollatorStoreResult {
    int32_t status;      /* PRES_CST_READER_COLLATOR_STORE_*: set on failure */
    int32_t storedCount; /* samples kept */
    int32_t lostCount;
    int32_t lostReason; /* PRES_CST_READER_COLLATOR_LOST_BY_* when samples were lost */
};

/* Reads the DATA's inline QoS (or the local data's fields) into the entry (its QoS values, message kind,
 * coherent-set numbers, related identities, whether it is addressed to this
 * reader, whether a topic-query response is for another reader) and, for a
 * plain DATA, settles its primary and secondary instance handles: from
 * PID_KEY_HASH, from the instance known under a secondary key hash, or
 * computed from the payload at the collator stream's cursor. Several
 * PID_DIRECTED_WRITE may come: the DATA is for this reader when any of them
 * names it. isBatch: the DATA is a DATA_BATCH, whose samples carry their
 * own key hashes (its handles are left as sent). The collator stream must
 * stand at the payload. Local data (receivedSample null) gives its handle,
 * or the type plug-in hashes its sample. 1 on success; 0 when the DATA must
 * be dropped (logged). */
ORXDllExport int32_t PRESCstReaderCollator_storeInlineQos(struct PRESCstReaderCollator *collator, int32_t *status,
                                                          struct PRESCstReaderCollatorEntry *entry,
                                                          struct PRESPsReaderQueueReceivedSample *receivedSample,
                                                          const struct PRESCstReaderCollatorLocalData *localData,
                                                          struct PRESCstReaderCollatorRemoteWriterQueue *queue,
                                                          int32_t isBatch, int32_t foreignPrefixAllowed,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Stores one received DATA or DATA_BATCH, or one local writer's sample,
 * into entries appended to entryList
 * (an inline list of entries through their node, owned by the caller), as
 * the pass the params name. 1 on success (a DATA whose samples were all
 * dropped as duplicates or filtered leaves no entry); 0 on failure with
 * result->status set, the entries built by this call returned and the list
 * empty. A batch sample info that is corrupt, or a batch sample above the
 * size cap, ends the batch with success and lostReason
 * PRES_CST_READER_COLLATOR_LOST_BY_DESERIALIZATION_FAILURE (not counted). */
ORXDllExport int32_t PRESCstReaderCollator_storeSampleToEntry(struct PRESCstReaderCollator *collator,
                                                              struct PRESCstReaderCollatorStoreResult *result,
                                                              struct VRAKInlineList *entryList,
                                                              const struct PRESCstReaderCollatorStoreParams *params,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Returns every entry of the list, first taking it out of the queue's
 * entries (and freeing its node) when a queue is given and the entry is the
 * one queued there; an entry of the same sequence number that is queued
 * stays. The list is left empty. */
ORXDllExport void PRESCstReaderCollator_returnEntryList(struct PRESCstReaderCollator *collator,
                                                        struct VRAKInlineList *entryList,
                                                        struct PRESCstReaderCollatorRemoteWriterQueue *queue,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when `count` more samples (-1: not known, never exceeds) would take the
 * writer above maxSamplesPerRemoteWriter or the reader above maxSamples.
 * The writer's samples waiting in virtual-writer queues count one each (a
 * batch entry waiting there counts all its samples, not one). */
ORXDllExport int32_t PRESCstReaderCollator_exceedsRemoteWriterLimits(
    const struct PRESCstReaderCollator *collator, const struct PRESCstReaderCollatorRemoteWriterQueue *queue,
    int32_t count) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_collator_CollatorStore_h */
