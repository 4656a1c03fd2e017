/* The records a type's language binding hangs on its TypeCode so that the
 * serialization interpreter can reach members and per-type functions.
 *
 * Only the layout lives here: the type helpers of this module read
 * bindingKind, callbacksForPointersOnly and getSequenceBuffer of the sample
 * access info. The interpreter that calls the callbacks and fills the type
 * plug-in info is not built yet; it takes these records over (and may give
 * the callback result records their own types) without changing the order of
 * the fields. Records of the interpreter that the callbacks receive are
 * passed as void pointers until then.
 */
#ifndef xcdr_typeCode_SampleAccessInfo_h
#define xcdr_typeCode_SampleAccessInfo_h

#include <stdint.h>

#include "osapi/Export.h"

ORX_EXTERN_C_BEGIN

struct ORXCdrTypeCode;
struct ORXCdrTypeCodeMember;

/* bindingKind values the type helpers test. */
#define ORX_XCDR_BINDING_KIND_GENERATED 1u
#define ORX_XCDR_BINDING_KIND_KEEP_MAX_SIZE_PROGRAM 7u
/* Bit 4: member offsets and type sizes depend on the sample address mod 4. */
#define ORX_XCDR_BINDING_KIND_ALIGNMENT_SENSITIVE 0x10u

/* (result out, sample, length out or null, member offset, element index,
 *  member TypeCode, member record, allocate-if-null, user context) */
typedef void (*ORXXCdrSampleAccessInfo_GetSequenceBufferFunc)(
    void *result, void *sample, uint32_t *length, uint32_t memberOffset, uint32_t elementIndex,
    const struct ORXCdrTypeCode *typeCode, const struct ORXCdrTypeCodeMember *member,
    uint8_t allocateIfNull, void *userContext);
/* (result out, failed out, sample, length, member offset, sequence TypeCode,
 *  member record, allocate-if-null, exact-length, initialize-elements, user
 *  context) */
typedef void (*ORXXCdrSampleAccessInfo_SetSequenceLengthFunc)(
    void *result, uint8_t *failed, void *sample, uint32_t length, uint32_t memberOffset,
    const struct ORXCdrTypeCode *typeCode, const struct ORXCdrTypeCodeMember *member,
    uint8_t allocateIfNull, uint8_t exactLength, uint8_t initializeElements, void *userContext);
/* (sample, member offset, element index, value record, TypeCode, member
 *  record, element size, user context) */
typedef uint8_t (*ORXXCdrSampleAccessInfo_SetSequenceElementFunc)(
    void *sample, uint32_t memberOffset, uint32_t elementIndex, const void *value,
    const struct ORXCdrTypeCode *typeCode, const struct ORXCdrTypeCodeMember *member,
    uint32_t elementSize, void *userContext);
/* (sample, member offset, member record, release flag, user context) */
typedef void (*ORXXCdrSampleAccessInfo_FinalizeMemberFunc)(
    void *sample, uint32_t memberOffset, const struct ORXCdrTypeCodeMember *member,
    uint8_t release, void *userContext);

struct ORXXCdrMemberAccessInfo {
    /* Member offsets by sample address modulo 4 (generated types fill the
     * first). */
    uint32_t offsets[4];
    uint32_t skipOnDeserialize;
};

struct ORXXCdrSampleAccessInfo {
    uint8_t bindingKind;
    /* Size of a sample in memory by sample address modulo 4. */
    uint32_t typeSizes[4];
    /* The sequence callbacks apply only to optional and external members. */
    uint8_t callbacksForPointersOnly;
    ORXXCdrSampleAccessInfo_GetSequenceBufferFunc getSequenceBuffer;
    ORXXCdrSampleAccessInfo_SetSequenceLengthFunc setSequenceLength;
    ORXXCdrSampleAccessInfo_SetSequenceElementFunc setSequenceElement;
    ORXXCdrSampleAccessInfo_FinalizeMemberFunc finalizeMember;
    struct ORXXCdrMemberAccessInfo *memberAccessInfos;
};

ORX_EXTERN_C_END

#endif /* xcdr_typeCode_SampleAccessInfo_h */
