/* Participant policy helpers and sequences whose storage is one buffer of a
 * fast buffer pool.
 *
 * A pool-backed list lays out, in one pool buffer, the array of its maximum
 * number of items and then the area its strings are copied into. The item
 * count and string bytes asked for are checked against the pool's buffer
 * size before the list is laid over a buffer: a list that claims more room
 * than its buffer has would let later copies write past it. Calls do not
 * lock: the pool and the list are used under their owner's lock.
 */
#ifndef pres_common_PoolSequence_h
#define pres_common_PoolSequence_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/PropertyList.h"
#include "pres/common/QosPolicy.h"

#define PRES_ENTITY_NAME_MAX 255

ORX_EXTERN_C_BEGIN

struct VRAKFastBufferPool;
struct VRAKFastBufferPoolGrowthProperty;

struct PRESEntityNameQosPolicy {
    char *name;     /* buffer of PRES_ENTITY_NAME_MAX + 1 bytes, or null */
    char *roleName; /* the same */
};

struct PRESTypeSupportQosPolicy {
    void *pluginData;
    int32_t cdrPaddingKind;
};

struct PRESTransportInfo {
    int32_t classId;
    int32_t messageSizeMax;
};

struct PRESTransportInfoSeq {
    uint32_t maximum;
    uint32_t length;
    struct PRESTransportInfo *items;
};

struct PRESParticipantSecurityAlgorithmInfo {
    uint32_t value[10];
};

struct PRESParticipantSecurityVendorProtectionInfo {
    uint32_t value[2];
};

/* Copies the name, then the role name, each with its NUL into dst's
 * buffer; a source string needs a buffer in dst and at most 255
 * characters, else 0 (logged with "Entity name" or "Entity roleName"). A
 * null source string makes dst's null, freeing the heap string first when
 * freeOld is set. */
ORXDllExport int32_t PRESEntityNameQosPolicy_copyI(struct PRESEntityNameQosPolicy *dst,
                                                   const struct PRESEntityNameQosPolicy *src,
                                                   int32_t freeOld) ORX_NOEXCEPT;
/* Both null: 1; one null: 0; else 1 when both members are equal. */
ORXDllExport int32_t PRESTypeSupportQosPolicy_equal(const struct PRESTypeSupportQosPolicy *a,
                                                    const struct PRESTypeSupportQosPolicy *b) ORX_NOEXCEPT;
/* 0 (dst unchanged) when src.length exceeds dst.maximum; else copies. */
ORXDllExport int32_t PRESTransportInfoSeq_copy(struct PRESTransportInfoSeq *dst,
                                               const struct PRESTransportInfoSeq *src) ORX_NOEXCEPT;
/* Ten (two) unsigned words in order: 1, -1 or 0. */
ORXDllExport int32_t PRESParticipantSecurityAlgorithmInfo_compare(const struct PRESParticipantSecurityAlgorithmInfo *a,
                                                                  const struct PRESParticipantSecurityAlgorithmInfo *b)
    ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipantSecurityVendorProtectionInfo_compare(
    const struct PRESParticipantSecurityVendorProtectionInfo *a,
    const struct PRESParticipantSecurityVendorProtectionInfo *b) ORX_NOEXCEPT;

/* A buffer of the pool as an empty octet sequence of the pool's buffer size. */
ORXDllExport int32_t PRESParticipant_initializeSequenceOctetFromPool(struct PRESSequenceOctet *sequence,
                                                                     struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_finalizeSequenceOctetToPool(struct PRESSequenceOctet *sequence,
                                                                 struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;
/* A pool whose buffers hold itemCount properties and then stringBytes
 * (alignment 8); null when the size overflows or the pool cannot be made. */
ORXDllExport struct VRAKFastBufferPool *
PRESParticipant_createSequencePropertyBufferPool(uint32_t itemCount, uint32_t stringBytes,
                                                 const struct VRAKFastBufferPoolGrowthProperty *growth) ORX_NOEXCEPT;
/* Lays an empty list of itemCount items and stringBytes string bytes over a
 * buffer of the pool. 0 when no buffer is left, or (logged, no buffer
 * taken) when the pool's buffers are smaller than the list asks. */
ORXDllExport int32_t PRESParticipant_initializePropertySequenceFromPool(uint32_t itemCount, uint32_t stringBytes,
                                                                        struct PRESSequenceProperty *list,
                                                                        struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;
ORXDllExport void PRESParticipant_returnPropertyQosBuffer(struct VRAKFastBufferPool *pool,
                                                          struct PRESSequenceProperty *list) ORX_NOEXCEPT;
/* As the property form; maximum items of the transport info. */
ORXDllExport int32_t PRESParticipant_initializeTransportInfoSequenceFromPool(
    uint32_t maximum, struct PRESTransportInfoSeq *sequence, struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_initializeEndpointGroupSequenceFromPool(
    uint32_t itemCount, uint32_t stringBytes, struct PRESSequenceEndpointGroup *list,
    struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_finalizeEndpointGroupSequenceToPool(struct PRESSequenceEndpointGroup *list,
                                                                         struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_common_PoolSequence_h */
