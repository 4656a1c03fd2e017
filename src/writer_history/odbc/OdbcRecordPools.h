/* The pools of a durable history's instance and sample records, and the
 * taking and giving back of records with their buffers.
 *
 *     WriterHistoryOdbcRecordPools_initialize(history, &sizes);  // creation
 *     WriterHistoryOdbcPlugin_allocateInstance(&instance, history);
 *     WriterHistoryOdbcPlugin_freeInstance(history, instance);
 *     WriterHistoryOdbcRecordPools_finalize(history);            // teardown
 *
 * No pool grows beyond its maximum; the pools take no lock of their own
 * (the writer's exclusive area covers every history operation). Payload
 * buffers are the owner's (its get-buffer and return-buffer operations on
 * the history's serialization allocator), not these pools'.
 */
#ifndef writer_history_odbc_OdbcRecordPools_h
#define writer_history_odbc_OdbcRecordPools_h

#include <stdint.h>

#include "log/Export.h"
#include "writer_history/odbc/OdbcRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKFastBufferPool;
struct VRAKWorker;
struct WriterHistoryOdbc;

/* Initial and maximal record counts (-1: no maximum). */
struct WriterHistoryOdbcPoolSizes {
    int32_t instanceInitial;
    int32_t instanceMaximal;
    int32_t sampleInitial;
    int32_t sampleMaximal;
};

/* The history's record pools. */
struct WriterHistoryOdbcRecordPools {
    struct VRAKFastBufferPool *instancePool;
    struct VRAKFastBufferPool *keyDataArrayPool; /* more than one encapsulation */
    struct VRAKFastBufferPool *samplePool;
    struct VRAKFastBufferPool *serializedDataPool;
    struct VRAKFastBufferPool *protocolParametersPool;
};

/* Creates the instance, key-data (history->keyDataPools), sample,
 * serialized-data and protocol-parameter pools from the settings; the
 * protocol-parameter pool holds twice the sample maximum. 1, or 0 with
 * nothing left. */
ORXDllExport int32_t WriterHistoryOdbcRecordPools_initialize(
    struct WriterHistoryOdbc *history, const struct WriterHistoryOdbcPoolSizes *sizes) ORX_NOEXCEPT;
/* Deletes the pools; accepts a zero-filled or half-built set. */
ORXDllExport void WriterHistoryOdbcRecordPools_finalize(struct WriterHistoryOdbc *history) ORX_NOEXCEPT;

/* 1 and a record with zero key hash of length 16 and one key-data buffer
 * per encapsulation with a key size (length the buffer size); 0 and null
 * ("get buffer for instance" / "get buffer for key data"). */
ORXDllExport int32_t WriterHistoryOdbcPlugin_allocateInstance(struct WriterHistoryOdbcInstance **instance,
                                                              struct WriterHistoryOdbc *history) ORX_NOEXCEPT;
/* Finalizes through the owner (a failure is logged and the release goes
 * on) and gives back the record and its buffers. 1. */
ORXDllExport int32_t WriterHistoryOdbcPlugin_freeInstance(struct WriterHistoryOdbc *history,
                                                          struct WriterHistoryOdbcInstance *instance) ORX_NOEXCEPT;
/* 1 and a sample record; withPayload asks the owner for one buffer per
 * encapsulation of the length its kind needs; withProtocolParameters takes
 * a protocol-parameter buffer. 0 and null otherwise (logged). */
ORXDllExport int32_t WriterHistoryOdbcPlugin_allocateSample(struct WriterHistoryOdbcSample **sample,
                                                            struct WriterHistoryOdbc *history, int32_t withPayload,
                                                            void *userData, int32_t kind,
                                                            int32_t withProtocolParameters,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Gives back the payloads (to the owner), the buffers and the record. 1. */
ORXDllExport int32_t WriterHistoryOdbcPlugin_freeSample(struct WriterHistoryOdbc *history,
                                                        struct WriterHistoryOdbcSample *sample) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_odbc_OdbcRecordPools_h */
