/* The records a type's language binding hangs on its TypeCode so that the
 * serialization interpreter can reach members and per-type functions.
 *
 * The records live here, below the interpreter, because the type helpers of
 * this module read bindingKind, callbacksForPointersOnly and
 * getSequenceBuffer of the sample access info. The interpreter
 * (xcdr/interpreter/Interpreter.h) owns their meaning: it defines the type
 * plug-in info, the records the callbacks exchange
 * (ORXXCdrSequenceBufferResult, ORXXCdrSequenceElementValue, passed through
 * the void pointers below) and checks this layout.
 */
#ifndef xcdr_typeCode_SampleAccessInfo_h
#define xcdr_typeCode_SampleAccessInfo_h

#include <stdint.h>

#include "log/Export.h"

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
typedef void (*ORXXCdrSampleAccessInfo_GetSequenceBufferFunc)(void *result, void *sample, uint32_t *length,
                                                              uint32_t memberOffset, uint32_t elementIndex,
                                                              const struct ORXCdrTypeCode *typeCode,
                                                              const struct ORXCdrTypeCodeMember *member,
                                                              uint8_t allocateIfNull, void *userContext);
/* (result out, failed out, sample, length, member offset, sequence TypeCode,
 *  member record, allocate-if-null, exact-length, initialize-elements, user
 *  context) */
typedef void (*ORXXCdrSampleAccessInfo_SetSequenceLengthFunc)(void *result, uint8_t *failed, void *sample,
                                                              uint32_t length, uint32_t memberOffset,
                                                              const struct ORXCdrTypeCode *typeCode,
                                                              const struct ORXCdrTypeCodeMember *member,
                                                              uint8_t allocateIfNull, uint8_t exactLength,
                                                              uint8_t initializeElements, void *userContext);
/* (sample, member offset, element index, value record, TypeCode, member
 *  record, element size, user context) */
typedef uint8_t (*ORXXCdrSampleAccessInfo_SetSequenceElementFunc)(void *sample, uint32_t memberOffset,
                                                                  uint32_t elementIndex, const void *value,
                                                                  const struct ORXCdrTypeCode *typeCode,
                                                                  const struct ORXCdrTypeCodeMember *member,
                                                                  uint32_t elementSize, void *userContext);
/* (sample, member offset, member record, release flag, user context) */
typedef void (*ORXXCdrSampleAccessInfo_FinalizeMemberFunc)(void *sample, uint32_t memberOffset,
                                                           const struct ORXCdrTypeCodeMember *member, uint8_t release,
                                                           void *userContext);

struct ORXXCdrMemberAccessInfo {
    /* Member offsets by sample address modulo 4 (generated types fill the
     * first). */
    uint32_t offsets[4];
    uint32_t skipOnDeserialize;
};

/* Where a sequence binding keeps the fields of its record, so that the
 * interpreter can read and size a sequence in the plain case without the
 * callbacks (declared 0: it always calls them). Offsets count from the
 * record, which a member held in place has at its slot. A declared record
 * holds a pointer to its elements at elements, a pointer to an array of
 * element pointers (null unless the elements are loaned one by one) at
 * elementPointers, 32-bit unsigned counts at length (in use), maximum
 * (what the elements' buffer holds) and absoluteMaximum (the upper limit
 * of maximum), and a 32-bit word at magic that equals magicValue once the
 * record is initialised.
 *
 * Declaring them promises that, for an initialised record without
 * element pointers, getSequenceBuffer reports length and elements, and
 * that setSequenceLength asked for a count within the TypeCode's bound,
 * maximum and absoluteMaximum, without sizing to the count (the exact
 * flag clear, the sequence bounded) and without initialising elements,
 * stores the count in length and reports elements, with nothing else
 * done. In every other case the interpreter calls the callbacks. */
struct ORXXCdrSequenceRecordLayout {
    uint8_t declared;
    uint16_t elements;
    uint16_t elementPointers;
    uint16_t length;
    uint16_t maximum;
    uint16_t absoluteMaximum;
    uint16_t magic;
    int32_t magicValue;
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
    /* 1: an optional string member (one string, not an array) is its own
     * pointer, null when absent, as in the XTypes type-description records;
     * 0: a pointer to a block that holds the string pointer. */
    uint8_t optionalStringsInPlace;
    /* A sequence TypeCode's record layout, when its binding declares it.
     * Last, so that a record zero-filled or brace-initialised without it
     * declares nothing (the callbacks are used, as before); code built
     * against the record without this field must be rebuilt, as its
     * records are shorter. */
    struct ORXXCdrSequenceRecordLayout sequenceRecord;
};

ORX_EXTERN_C_END

#endif /* xcdr_typeCode_SampleAccessInfo_h */
