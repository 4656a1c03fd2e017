/* The default participant and endpoint data of type plug-ins: what most
 * types hand back from onParticipantAttached and onEndpointAttached when they
 * keep no memory of their own. The endpoint data owns, for one reader or
 * writer of one type, the reader's sample pool, the reader's key pool (made
 * on first use), the writer's serialization-buffer allocators (see
 * WriterBufferPool.h), the pool of writer-loaned samples and the stream and
 * sample used to compute key hashes. The sizing properties of the builtin
 * string and octets types are read here too.
 *
 * Threads: only the writer-loaned samples are locked (their mutex), because
 * the application returns and validates loans on its own threads; everything
 * else is used by the endpoint that owns the data, under its exclusive area.
 */
#ifndef pres_typePlugin_DefaultEndpointData_h
#define pres_typePlugin_DefaultEndpointData_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "pres/typePlugin/InterpretedTypePlugin.h"
#include "pres/typePlugin/TypePlugin.h"
#include "vrak/inlineList/InlineList.h"

#define PRES_TYPEPLUGIN_ENDPOINT_KIND_READER 1
#define PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER 2

#define PRES_TYPEPLUGIN_PROPERTY_HISTORY_PLUGIN_NAME "dds.data_writer.history.plugin_name"
#define PRES_TYPEPLUGIN_ODBC_HISTORY_PLUGIN_NAME "dds.data_writer.history.odbc_plugin.builtin"
#define PRES_TYPEPLUGIN_PROPERTY_ODBC_SAMPLE_CACHE_INIT_SIZE                                                           \
    "dds.data_writer.history.odbc_plugin.builtin.sample_cache_init_size"
#define PRES_TYPEPLUGIN_ODBC_SAMPLE_CACHE_INIT_SIZE_DEFAULT 32

/* Largest key-hash stream made for an endpoint of a type of this system
 * (see PRESTypePluginDefaultEndpointData_createMD5StreamWithInfo). */
#define PRES_TYPEPLUGIN_KEY_HASH_STREAM_MAX_SIZE 4096u

/* States of a writer-loaned sample. */
#define PRES_TYPEPLUGIN_LOANED_SAMPLE_FREE 0
#define PRES_TYPEPLUGIN_LOANED_SAMPLE_ALLOCATED 1
#define PRES_TYPEPLUGIN_LOANED_SAMPLE_REMOVED 2
#define PRES_TYPEPLUGIN_LOANED_SAMPLE_SERIALIZED 3

/* Rows of the builtin-type table. */
#define PRES_TYPEPLUGIN_BUILTIN_TYPE_STRING 0
#define PRES_TYPEPLUGIN_BUILTIN_TYPE_OCTETS 1
#define PRES_TYPEPLUGIN_BUILTIN_TYPE_KEYED_STRING 2
#define PRES_TYPEPLUGIN_BUILTIN_TYPE_KEYED_OCTETS 3
#define PRES_TYPEPLUGIN_BUILTIN_TYPE_COUNT 4

ORX_EXTERN_C_BEGIN

struct ORXOsapiSemaphore;
struct VRAKFastBufferPool;
struct VRAKInlineList;
struct VRAKPluggableMemoryAllocator;

/* One encapsulation a writer offers; only the id is read here. */
struct PRESTypePluginEncapsulationInfo {
    uint16_t encapsulationId;
    uint16_t reserved;
};

/* Filled by the creator of the endpoint, which keeps it; the endpoint data
 * takes a copy (the property array and encapsulation array stay the
 * creator's). Counts: -1 unlimited; maxSamples and maxBatchBuffers 0 mean
 * unlimited for writer buffers. */
struct PRESTypePluginEndpointInfo {
    int32_t endpointKind; /* PRES_TYPEPLUGIN_ENDPOINT_KIND_* */
    int32_t initialSamples;
    int32_t maxSamples;
    int32_t keyPoolEnabled;
    int32_t initialKeys;
    int32_t maxKeys;
    int32_t batchingEnabled;
    int32_t batchMaxSamples;
    int32_t batchMaxDataBytes;
    int32_t initialBatchBuffers;
    int32_t maxBatchBuffers;
    int32_t forceMd5KeyHash;
    struct PRESTypePluginAttributeList properties;
    void *programContextUserData;
    int32_t encapsulationCount; /* 0: one, CDR_LE */
    const struct PRESTypePluginEncapsulationInfo *encapsulations;
    struct PRESTypePlugin *typePlugin;
    int32_t transformationEnabled;
    void *compressionPlugin;
};

/* Handed to onParticipantAttached; only the property list is read here. */
struct PRESTypePluginParticipantInfo {
    struct PRESTypePluginAttributeList properties;
};

/* Sizes the participant computes for its writers' buffers: the size a
 * serialized sample of size bytes takes once transformed, and the batch
 * buffer size of a writer whose largest sample is maxSize. Set by the
 * participant with `participant`; when absent a transformation adds nothing
 * and the batch buffer size is the larger of batchMaxDataBytes and maxSize. */
typedef uint32_t (*PRESTypePluginTransformationSizeFunction)(void *participant, uint32_t size);
typedef int32_t (*PRESTypePluginBatchBufferSizeFunction)(void *participant,
                                                         const struct PRESTypePluginEndpointInfo *info,
                                                         uint32_t maxSize);

struct PRESTypePluginDefaultParticipantData {
    struct VRAKFastBufferPool *pool; /* attached by the type's code; deleted with the data */
    /* Words no code of this system reads; kept for the layout that
     * application-facing code fills (initialised to -2, 0 and -2). */
    int32_t reserved1;
    int32_t reserved2;
    int32_t reserved3;
    int32_t odbcHistory;
    int32_t odbcSampleCacheInitSize; /* >= 0 */
    void *builtinTypeConfigData;
    struct PRESTypePluginSampleAssignabilityProperty sampleAssignability;
    void *participant;
    struct ORXXCdrInterpreterPrograms *programs;
    PRESTypePluginTransformationSizeFunction transformationSizeFnc;
    PRESTypePluginBatchBufferSizeFunction batchBufferSizeFnc;
};

/* Creators: the plain forms and the forms with a parameter. A creator with
 * a parameter stores the new object at *result and answers 1, or 0. */
typedef void *(*PRESTypePluginDefaultCreateFunction)(void);
typedef void (*PRESTypePluginDefaultDeleteFunction)(void *object);
typedef int32_t (*PRESTypePluginDefaultCreateWithParamsFunction)(void **result, void *param);
typedef void (*PRESTypePluginDefaultDeleteWithParamsFunction)(void **object, void *param);

struct PRESTypePluginPool {
    int32_t encapsulationCount;
    uint16_t *encapsulationIds; /* encapsulationCount, owned */
    uint16_t defaultEncapsulationId;
    struct VRAKFastBufferPool *samplePool;
    struct VRAKFastBufferPool *writerLoanedSamplePool;
    struct VRAKInlineList *inUseWriterLoanedSamples;
    struct VRAKInlineList *freeWriterLoanedSamples;
    uint32_t writerLoanedSampleSize;
    struct ORXOsapiSemaphore *writerLoanedSampleMutex;
    struct VRAKFastBufferPool *keyPool;
    struct PRESTypePluginEndpointInfo endpointInfo;
    struct VRAKPluggableMemoryAllocator **allocators; /* encapsulationCount, owned */
    int32_t *batchBufferSizes;                        /* with batching only */
    PRESTypePluginDefaultCreateFunction createSampleFnc;
    PRESTypePluginDefaultDeleteFunction deleteSampleFnc;
    PRESTypePluginDefaultCreateFunction createKeyFnc;
    PRESTypePluginDefaultDeleteFunction deleteKeyFnc;
    PRESTypePluginGetSerializedSampleSizeFunction getSerializedSampleSizeFnc;
    void *getSerializedSampleSizeParam;
    PRESTypePluginDefaultCreateWithParamsFunction createSampleWithParamsFnc;
    void *createSampleParam;
    PRESTypePluginDefaultDeleteWithParamsFunction deleteSampleWithParamsFnc;
    void *deleteSampleParam;
    PRESTypePluginDefaultCreateWithParamsFunction createKeyWithParamsFnc;
    void *createKeyParam;
    PRESTypePluginDefaultDeleteWithParamsFunction deleteKeyWithParamsFnc;
    void *deleteKeyParam;
};

/* The interpreter's view (programs, largest sample, assignability, program
 * context, key-hash stream and largest keys, forced MD5) is the first
 * member, so the interpreted operations take the endpoint data as it is. */
struct PRESTypePluginDefaultEndpointData {
    struct PRESTypePluginInterpreterEndpoint interpreter;
    struct PRESTypePluginPool *pool;
    void *keyHashSample;
    struct PRESTypePluginDefaultParticipantData *participantData;
    int32_t compressionEnabled;
    struct PRESTypePlugin *typePlugin;
};

/* Header in front of every writer-loaned sample, in the same block. */
struct PRESTypePluginWriterLoanedSampleHeader {
    struct VRAKInlineListNode node;
    void *handle;  /* the loan pool's buffer that holds the sample pointer */
    int32_t state; /* PRES_TYPEPLUGIN_LOANED_SAMPLE_* */
};

/* Growth of the loan pool. */
struct PRESTypePluginAllocationSettings {
    int32_t initialCount;
    int32_t maxCount;
    int32_t incrementalCount;
};

struct PRESTypePluginDefaultParticipantBuiltinTypeConfigData {
    int32_t maxSizes[PRES_TYPEPLUGIN_BUILTIN_TYPE_COUNT];
    int32_t maxKeySizes[PRES_TYPEPLUGIN_BUILTIN_TYPE_COUNT];
    int32_t allocSizes[PRES_TYPEPLUGIN_BUILTIN_TYPE_COUNT];
    int32_t allocKeySizes[PRES_TYPEPLUGIN_BUILTIN_TYPE_COUNT];
    struct ORXCdrTypeCode *typeCode;
};

struct PRESTypePluginDefaultEndpointBuiltinTypeConfigData {
    int32_t allocSize;
    int32_t allocKeySize; /* -1 for unkeyed rows */
    int32_t maxSize;
    int32_t maxKeySize;
};

/* ---- Endpoint info ----------------------------------------------------- */
/* maxSamples + 1, or -1 when it is -1. */
ORXDllExport int32_t PRESTypePluginEndpointInfo_getMaxSamples(const struct PRESTypePluginEndpointInfo *info)
    ORX_NOEXCEPT;
/* initialSamples when it differs from maxSamples, else getMaxSamples. */
ORXDllExport int32_t PRESTypePluginEndpointInfo_getInitialSamples(const struct PRESTypePluginEndpointInfo *info)
    ORX_NOEXCEPT;

/* ---- Participant data -------------------------------------------------- */
/* Reads the ODBC history choice, the ODBC sample cache size (absent 32,
 * negative 0, no number: null) and the assignability properties. */
ORXDllExport struct PRESTypePluginDefaultParticipantData *
PRESTypePluginDefaultParticipantData_new(const struct PRESTypePluginParticipantInfo *participantInfo) ORX_NOEXCEPT;
ORXDllExport void
PRESTypePluginDefaultParticipantData_delete(struct PRESTypePluginDefaultParticipantData *data) ORX_NOEXCEPT;

/* ---- Endpoint data ----------------------------------------------------- */
/* A reader with maxSamples other than 0 and a complete creator pair gets a
 * sample pool of initialSamples, at most maxSamples + 1. Null on failure,
 * nothing left behind. */
ORXDllExport struct PRESTypePluginDefaultEndpointData *PRESTypePluginDefaultEndpointData_new(
    struct PRESTypePluginDefaultParticipantData *participantData, const struct PRESTypePluginEndpointInfo *endpointInfo,
    PRESTypePluginDefaultCreateFunction createSample, PRESTypePluginDefaultDeleteFunction deleteSample,
    PRESTypePluginDefaultCreateFunction createKey, PRESTypePluginDefaultDeleteFunction deleteKey) ORX_NOEXCEPT;
ORXDllExport struct PRESTypePluginDefaultEndpointData *PRESTypePluginDefaultEndpointData_newWithNotification(
    struct PRESTypePluginDefaultParticipantData *participantData, const struct PRESTypePluginEndpointInfo *endpointInfo,
    PRESTypePluginDefaultCreateWithParamsFunction createSample, void *createSampleParam,
    PRESTypePluginDefaultDeleteWithParamsFunction deleteSample, void *deleteSampleParam,
    PRESTypePluginDefaultCreateWithParamsFunction createKey, void *createKeyParam,
    PRESTypePluginDefaultDeleteWithParamsFunction deleteKey, void *deleteKeyParam) ORX_NOEXCEPT;
/* Frees everything the data owns; accepts null. */
ORXDllExport void PRESTypePluginDefaultEndpointData_delete(struct PRESTypePluginDefaultEndpointData *data) ORX_NOEXCEPT;

ORXDllExport void *
PRESTypePluginDefaultEndpointData_createSample(struct PRESTypePluginDefaultEndpointData *data) ORX_NOEXCEPT;
ORXDllExport void PRESTypePluginDefaultEndpointData_deleteSample(struct PRESTypePluginDefaultEndpointData *data,
                                                                 void *sample) ORX_NOEXCEPT;
/* Plain key creators only (null / nothing without them). */
ORXDllExport void *
PRESTypePluginDefaultEndpointData_createKey(struct PRESTypePluginDefaultEndpointData *data) ORX_NOEXCEPT;
ORXDllExport void PRESTypePluginDefaultEndpointData_deleteKey(struct PRESTypePluginDefaultEndpointData *data,
                                                              void *key) ORX_NOEXCEPT;

/* The pool operations have the slot forms of the type plug-in record (the
 * endpoint data is the default endpoint data), so a type points its
 * getSample, returnSample, getKey and returnKey slots at them.
 * A pooled sample and its handle; null when the pool is absent or empty. */
ORXDllExport void *PRESTypePluginDefaultEndpointData_getSample(PRESTypePluginEndpointData data,
                                                               void **handle) ORX_NOEXCEPT;
ORXDllExport void PRESTypePluginDefaultEndpointData_returnSample(PRESTypePluginEndpointData data, void *sample,
                                                                 void *handle) ORX_NOEXCEPT;
/* After a sample's return, for a type whose samples come and go with
 * remote entities (the discovery types; not a per-sample data path): the
 * sample pool gives its wholly free blocks back to the heap once its free
 * samples doubled or its use halved since the last trim, keeping its initial
 * samples and half of those in use (VRAKFastBufferPool_trimExcess), so that
 * a burst of announcements is not kept for good. Constant time until then.
 * The samples of the blocks given back are deleted, so a sample returned
 * before the call must not be touched after it. */
ORXDllExport void PRESTypePluginDefaultEndpointData_trimSamples(PRESTypePluginEndpointData data) ORX_NOEXCEPT;
/* The key pool is made on the first call for a reader with the key pool
 * enabled, maxKeys other than 0 and a complete key creator pair. */
ORXDllExport void *PRESTypePluginDefaultEndpointData_getKey(PRESTypePluginEndpointData data,
                                                            void **handle) ORX_NOEXCEPT;
ORXDllExport void PRESTypePluginDefaultEndpointData_returnKey(PRESTypePluginEndpointData data, void *key,
                                                              void *handle) ORX_NOEXCEPT;

/* Prepares the key-hash stream and sample. Either size above 0x7FFFFFFF
 * fails; both sizes 0: nothing is made. The stream's buffer is the larger
 * size, capped at PRES_TYPEPLUGIN_KEY_HASH_STREAM_MAX_SIZE unless the
 * plug-in (of the endpoint info when given, else of the data) is a flat-data
 * one: keys up to the cap are hashed without a heap allocation per call,
 * and only longer ones (an unbounded key) take the per-call buffer of the
 * key-hash computation. (A fixed 8-byte stream would send every key longer
 * than 8 bytes down that per-call path.) The key-hash sample is made once
 * with the sample creators. 1 on success. */
ORXDllExport int32_t PRESTypePluginDefaultEndpointData_createMD5Stream(struct PRESTypePluginDefaultEndpointData *data,
                                                                       uint32_t serializedKeyMaxSizeV1,
                                                                       uint32_t serializedKeyMaxSizeV2) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTypePluginDefaultEndpointData_createMD5StreamWithInfo(
    struct PRESTypePluginDefaultEndpointData *data, const struct PRESTypePluginEndpointInfo *endpointInfo,
    uint32_t serializedKeyMaxSizeV1, uint32_t serializedKeyMaxSizeV2) ORX_NOEXCEPT;

/* ---- Writer-loaned samples (locked) ------------------------------------ */
/* A free sample (state ALLOCATED, on the in-use list); the loan pool is
 * made on first use with the plug-in's getWriterLoanedSampleSize, under the
 * loan mutex that a writer's data holds from its creation (so threads that
 * loan at once make one pool). Null for a reader, and when the pool is
 * exhausted or cannot be made. */
ORXDllExport void *
PRESTypePluginDefaultEndpointData_getWriterLoanedSample(struct PRESTypePluginDefaultEndpointData *data,
                                                        const struct PRESTypePluginAllocationSettings *settings,
                                                        const void *argument1, const void *argument2) ORX_NOEXCEPT;
/* Moves an ALLOCATED or SERIALIZED sample to the free list (REMOVED). A
 * sample already given back (or never loaned) is refused with a log line
 * and 0, so that a double return cannot put it on the free list twice;
 * 1 otherwise. */
ORXDllExport int32_t PRESTypePluginDefaultEndpointData_returnWriterLoanedSample(
    struct PRESTypePluginDefaultEndpointData *data, void *sample) ORX_NOEXCEPT;
/* cookie: a record whose second pointer-sized word points at the word that
 * holds the sample. Does nothing without a loan pool. */
ORXDllExport void
PRESTypePluginDefaultEndpointData_returnWriterLoanedSampleFromCookie(struct PRESTypePluginDefaultEndpointData *data,
                                                                     const void *cookie) ORX_NOEXCEPT;
/* A REMOVED sample goes back to the end of the in-use list; the state
 * becomes SERIALIZED. */
ORXDllExport void
PRESTypePluginDefaultEndpointData_setWriterLoanedSampleSerializedState(struct PRESTypePluginDefaultEndpointData *data,
                                                                       void *sample) ORX_NOEXCEPT;
/* ALLOCATED is valid; without mustBeAllocated REMOVED is valid too. */
ORXDllExport int32_t PRESTypePluginDefaultEndpointData_validateWriterLoanedSample(
    struct PRESTypePluginDefaultEndpointData *data, void *sample, int32_t mustBeAllocated) ORX_NOEXCEPT;
/* The name of a loan state ("FREE" ... "SERIALIZED", "UNKNOWN"). */
ORXDllExport const char *PRESTypePluginDefaultEndpointData_getLoanedSampleStateName(int32_t state) ORX_NOEXCEPT;

/* ---- Builtin string and octets types ----------------------------------- */
ORXDllExport int32_t PRESTypePluginDefaultParticipantBuiltinTypeConfigData_initialize(
    struct PRESTypePluginDefaultParticipantBuiltinTypeConfigData *config,
    const struct PRESTypePluginAttributeList *properties, int32_t row) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTypePluginDefaultEndpointBuiltinTypeConfigData_initialize(
    struct PRESTypePluginDefaultEndpointBuiltinTypeConfigData *config,
    const struct PRESTypePluginDefaultParticipantBuiltinTypeConfigData *participantConfig,
    const struct PRESTypePluginEndpointInfo *endpointInfo, int32_t row) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_typePlugin_DefaultEndpointData_h */
