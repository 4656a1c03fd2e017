/* What a local reader's queue is made from besides its QoS: the settings
 * read from the reader's and the participant's property lists (names
 * beginning with "dds.data_reader."), and the small computations the reader
 * enabling shares with the queue creation (virtual-writer mode, automatic
 * collator duration, maximum sample estimate, serialized size over the data
 * representations).
 *
 * Pure functions of their arguments: any thread; the caller holds the
 * reader's record when the lists are the reader's.
 *
 * Numbers in property text: integers in any base go through
 * PRESSequenceProperty_getInt (a value outside 32 bits fails); the two
 * decimal counts (request depth, checkpoint frequency) are converted with
 * strtoll into 64 bits and then range-checked here: text that is no number
 * gives 0, a negative request depth gives 0, and a value beyond 32 bits
 * saturates at INT32_MAX. Nothing relies on the width of long.
 */
#ifndef pres_psService_PsReaderQueueSettings_h
#define pres_psService_PsReaderQueueSettings_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"

ORX_EXTERN_C_BEGIN

struct PRESSequenceProperty;
struct PRESTypePlugin;
struct PRESDataRepresentationQosPolicy;
struct VRAKWorker;

/* What the settings are read for. */
struct PRESPsReaderQueueSettingsInput {
    const struct PRESSequenceProperty *readerProperties;      /* may be null */
    const struct PRESSequenceProperty *participantProperties; /* may be null */
    uint32_t objectId;                                        /* the reader's; its low byte is the entity kind */
    int32_t topicQuery;                                       /* 1: a topic-query queue (no durable state) */
    int32_t sampleSignature;                                  /* the reader record's sample-signature setting */
    /* The durability's storage settings: when enabled they decide restore
     * and the checkpoint frequency, and the data source name is made from
     * them (storageDsn). */
    int32_t storageEnabled;
    int32_t storageRestore;
    int32_t storageCheckpointFrequency;
    const char *storageDsn; /* with storageEnabled; null: the DSN could not be made */
    int32_t orderedAccess;  /* the presentation's */
    int32_t accessScope;
    int32_t filterOnSerializedDefault; /* the type asks for filtering on serialized data */
    uint32_t securityAttributesMask;   /* bit 31 valid, bit 5 key protected */
};

/* The settings. The four ODBC texts point into the property lists (or at
 * storageDsn) and live as long as those. */
struct PRESPsReaderQueueSettings {
    int32_t takeSnapshot;
    int32_t deserializeSampleSignature;
    int32_t computeSampleHash;
    /* Durable reader state (user readers only, else all 0 / null). */
    int32_t restore;
    int32_t requestDepth;        /* 0 or more */
    int32_t checkpointFrequency; /* 1 or more */
    int32_t filterOldSamples;
    int32_t delegateReliability;
    const char *dsn; /* null: no durable state */
    const char *odbcUserName;
    const char *odbcPassword;
    const char *odbcDriver;
    /* 1: a user name or password marked for propagation was refused; no
     * connection is made (restore is 0). */
    int32_t credentialsRefused;
    int32_t ackReceivedSamplesOnMatch;
    int32_t filterRedundantSamples;
    int32_t appAckKeepLastPayload;
    int32_t poolBufferMaxSize; /* -1: none */
    /* Collator only (the unkeyed queue reads virtualOwnership and the
     * entries from filterOnSerializedOnly on). */
    int32_t effectiveOrderedAccess;
    int32_t effectiveAccessScope; /* 0 .. 3 */
    int32_t forceReadByTopicOrder;
    int32_t alwaysPassNotAliveSamples;
    int32_t forceMd5KeyHash;
    int32_t virtualOwnership;
    int32_t filterOnSerializedOnly;
    int32_t acceptWriterRemovedBatchSamples;
    int32_t logWriterRemovedBatchSamples;
    int32_t generateNotAliveNoWritersSample;
};

/* 1: the entity kind (low byte of objectId) is one of the user readers
 * (0x04 without key, 0x07 with key), the only ones with durable state. */
ORXDllExport int32_t PRESPsService_isUserReaderKind(uint32_t objectId) ORX_NOEXCEPT;

/* Reads every setting (see the table of the queue creation); 1, or 0 after
 * logging the failing property at ERROR (a boolean that is no boolean, an
 * integer that does not parse, an effective access scope outside 0..3, a
 * storage DSN that could not be made). On failure *out holds what was read
 * before the failing property. A user name or password found marked for
 * propagation is refused (ERROR naming the property, never its value): the
 * settings then carry no credentials and credentialsRefused. */
ORXDllExport int32_t PRESPsService_readReaderQueueSettings(struct PRESPsReaderQueueSettings *out,
                                                           const struct PRESPsReaderQueueSettingsInput *in,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 2 when either waiting time is not zero; with both zero: 0 when
 * outOfOrderKind is 2, 1 when it is 1, else filterRedundantSamples ? 1 : 0. */
ORXDllExport int32_t PRESPsService_getReaderQueueVirtualWriterMode(const struct ORXNtpTime *dataWait,
                                                                   const struct ORXNtpTime *endpointWait,
                                                                   int32_t outOfOrderKind,
                                                                   int32_t filterRedundantSamples) ORX_NOEXCEPT;

/* The automatic collator duration: base (32.32 fixed point) x 1000 x
 * 655/65536, about 9.9945 x base. An infinite base (seconds 0xFFFFFFFF or
 * 0x7FFFFFFF and above, as the OS layer and the presentation layer write
 * it) gives the infinite time; a product past 64 bits saturates at the
 * infinite time instead of wrapping (from about 49.7 days of base on). */
ORXDllExport void PRESPsService_getAutomaticCollatorDuration(struct ORXNtpTime *out,
                                                             const struct ORXNtpTime *base) ORX_NOEXCEPT;

/* ((a + 1) x b + c) x d in 64 bits, clamped to INT32_MAX; -1 when any of the
 * four is negative (unlimited). */
ORXDllExport int32_t PRESPsService_getMaxSampleEstimate(int32_t a, int32_t b, int32_t c, int32_t d) ORX_NOEXCEPT;

/* The largest serialized sample size over the data representations (an
 * empty list counts as XCDR; XCDR is asked as encapsulation 1, XCDR2 as 7,
 * any other non-negative id as itself). 0 after an ERROR for a negative id
 * or a size above 0x7FFFFFFF; 0 when the plug-in has no size operation. */
ORXDllExport uint32_t PRESPsServiceHelper_getSerializedSampleMaxSizeAmongDataReps(
    const struct PRESTypePlugin *plugin, void *endpointData,
    const struct PRESDataRepresentationQosPolicy *representations, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsReaderQueueSettings_h */
