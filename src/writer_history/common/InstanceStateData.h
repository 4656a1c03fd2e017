/* The records of an instance-state response: which instances became alive,
 * disposed or unregistered after a given SN. The in-memory history builds
 * a response and the writer-history driver sends it.
 *
 * ZEPH_WriterHistory_InstanceUpdateDataSeq is a typed sequence of
 * ZEPH_WriterHistory_InstanceUpdateData (see xcdr/typeObject/Sequence.h);
 * its elements own their optional key hash.
 */
#ifndef writer_history_common_InstanceStateData_h
#define writer_history_common_InstanceStateData_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeObject/Sequence.h"
#include "xcdr/typeObject/TypeAllocationParams.h"

ORX_EXTERN_C_BEGIN

typedef struct ZEPH_WriterHistory_KeyHashValue {
    uint8_t value[16];
} ZEPH_WriterHistory_KeyHashValue;

typedef struct ZEPH_WriterHistory_InstanceUpdateData {
    ZEPH_WriterHistory_KeyHashValue *keyHash; /* optional: null when absent */
    int32_t timeSeconds;                      /* time of the state change */
    uint32_t timeFraction;                    /* units of 2^-32 s */
    int32_t snHigh;                           /* SN of the state change */
    uint32_t snLow;
} ZEPH_WriterHistory_InstanceUpdateData;

/* Element operations of the sequence. initialize_w_params allocates the
 * key hash only with allocate_optional_members and allocate_memory;
 * finalize_w_params frees it with delete_optional_members. 1 or 0. */
ORXDllExport uint8_t ZEPH_WriterHistory_InstanceUpdateData_initialize_w_params(
    ZEPH_WriterHistory_InstanceUpdateData *self, const struct TypeAllocationParams *params) ORX_NOEXCEPT;
ORXDllExport void
ZEPH_WriterHistory_InstanceUpdateData_finalize_w_params(ZEPH_WriterHistory_InstanceUpdateData *self,
                                                        const struct TypeDeallocationParams *params) ORX_NOEXCEPT;
/* Deep copy: a destination without key hash gets one when the source has
 * it; a destination key hash is freed when the source has none. 0 when an
 * argument is null or the heap refuses (the destination then keeps its key
 * hash state). */
ORXDllExport uint8_t ZEPH_WriterHistory_InstanceUpdateData_copy(ZEPH_WriterHistory_InstanceUpdateData *destination,
                                                                const ZEPH_WriterHistory_InstanceUpdateData *source)
    ORX_NOEXCEPT;

ORX_EXTERN_C_END

ORX_XCDR_SEQUENCE_DECLARE(ZEPH_WriterHistory_InstanceUpdateDataSeq, ZEPH_WriterHistory_InstanceUpdateData)

ORX_EXTERN_C_BEGIN

typedef struct ZEPH_WriterHistory_InstanceStateDataResponse {
    ZEPH_WriterHistory_InstanceUpdateDataSeq *aliveInstances;        /* optional */
    ZEPH_WriterHistory_InstanceUpdateDataSeq *disposedInstances;     /* optional */
    ZEPH_WriterHistory_InstanceUpdateDataSeq *unregisteredInstances; /* optional */
    /* Filled by the driver; zero after initialisation. */
    int64_t driverValue1;
    int64_t driverValue2;
    uint8_t driverValue128[16];
    int32_t driverValue32;
    uint8_t fullResponse; /* every instance listed: the requested SN was too old */
} ZEPH_WriterHistory_InstanceStateDataResponse;

/* 0 when a parameter is null or an allocation fails (a sequence already
 * allocated by this call stays in the response, for finalize_w_params). */
ORXDllExport uint8_t ZEPH_WriterHistory_InstanceStateDataResponse_initialize_w_params(
    ZEPH_WriterHistory_InstanceStateDataResponse *self, const struct TypeAllocationParams *params) ORX_NOEXCEPT;
ORXDllExport void ZEPH_WriterHistory_InstanceStateDataResponse_finalize_w_params(
    ZEPH_WriterHistory_InstanceStateDataResponse *self, const struct TypeDeallocationParams *params) ORX_NOEXCEPT;
/* Deep copy of the sequences (key hashes included) and of every driver
 * field and fullResponse. The two 64-bit driver values (the answering
 * writer's GUID) are copied too: a copy without them names no writer and
 * is never applied. 1 or 0. */
ORXDllExport uint8_t ZEPH_WriterHistory_InstanceStateDataResponse_copy(
    ZEPH_WriterHistory_InstanceStateDataResponse *destination,
    const ZEPH_WriterHistory_InstanceStateDataResponse *source) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_common_InstanceStateData_h */
