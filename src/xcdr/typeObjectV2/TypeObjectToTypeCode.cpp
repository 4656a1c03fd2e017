/* In-memory TypeCodes from TypeObjects (COMPLETE or MINIMAL) and from
 * TypeIdentifiers.
 *
 * The result is a tree that its caller releases with
 * ORXXCdrTypeCode_destroyTypeCode; only the shared primitive TypeCodes are
 * pointed to from several places. Hash identifiers inside a TypeObject are
 * resolved through the caller's lookup, which may answer anything: the walk
 * keeps the chain of TypeObjects being converted and refuses one met again
 * on it (a cycle, only possible when TypeObjects are filed under identifiers
 * that are not their hashes), stops past the depth limit, and stops once the
 * tree it builds passes the step budget (a small graph of shared types can
 * stand for an exponentially large tree). */
#include "xcdr/typeObjectV2/TypeObjectV2.h"

#include <stdio.h>
#include <string.h>

#include "osapi/memory/Heap.h"
#include "xcdr/infrastructure/String.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObjectV2/TypeObjectV2_impl.h"

using namespace zeph::xcdr::detail;

namespace {

/* Heap type names of the label and dimension arrays. */
typedef int32_t ORXXCdrLong;
typedef uint32_t ORXXCdrUnsignedLong;

// State of one top-level conversion. It is passed by reference through the whole recursion, so the
// depth and step counts in guard cover the entire tree and not just one branch of it.
struct ToCodeWalk {
    WalkGuard guard;
    // May be null. Primitives, strings and plain collections of them still convert then, and the
    // first hash identifier met makes the conversion fail.
    ORXXCdrTypeObjectV2LookupFnc lookup;
    // Handed to lookup unchanged; the walk itself does not look inside it.
    void *context;
};

// Declared ahead because the two functions recurse into each other: an identifier that holds a
// hash leads to a TypeObject, whose members and elements lead back to identifiers.
bool identifierToCode(ToCodeWalk &walk, const InProgress *chain, ORXCdrTypeCode **out,
                      const DDS_XTypes_TypeIdentifier *id) noexcept;
bool objectToCode(ToCodeWalk &walk, const InProgress *chain, ORXCdrTypeCode **out, const DDS_XTypes_TypeObject *to,
                  const uint8_t *hash) noexcept;

// Allocates one heap node with its pointers zeroed, so a node that fails halfway through being
// filled can still go to ORXXCdrTypeCode_destroyTypeCode. Returns null when the heap is exhausted,
// and callers must test for that.
ORXCdrTypeCode *newTypeCode(ORXCdrTCKind kind) noexcept
{
    ORXCdrTypeCode *tc = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&tc, ORXXCdrTypeCode)) {
        ORX_TOV2_LOG_SU("ORXXCdrTypeObjectV2_typeObjectToTypeCode", ORX_XCDR_LOG_MSG_ALLOCATE_STRUCTURE_FAILURE_su,
                        "ORXXCdrTypeCode", (uint32_t)sizeof(ORXCdrTypeCode));
        return nullptr;
    }
    memset((void *)tc, 0, sizeof(*tc));
    tc->kind = kind;
    // Zero would name the first member as the default of a union, so "no default member" is -1.
    // unionMember overwrites it when a member carries the default flag.
    tc->defaultIndex = -1;
    // Has to follow the memset, which would otherwise wipe what the initializer sets.
    ORXXCdrTypeCodeAnnotations_initialize(&tc->annotations);
    tc->fromTypeObject = 1;
    return tc;
}

// Gives tc an array of count members in their default state. A count of 0 succeeds and leaves
// members null, which is how an empty struct, union or enum is represented; a negative count fails
// without a log message.
bool allocateMembers(ORXCdrTypeCode *tc, int32_t count, const char *method) noexcept
{
    if (count <= 0) {
        return count == 0;
    }
    // The product is taken in 64 bits so that it cannot wrap before the comparison. If a member
    // took 200 bytes, 10737418 members (2147483600 bytes) would pass and one more (2147483800
    // bytes) would be refused before the heap is asked.
    if ((uint64_t)count * sizeof(ORXCdrTypeCodeMember) > 0x7FFFFFFFu ||
        !ORXOsapiHeap_allocateArray(&tc->members, count, ORXXCdrTypeCodeMember)) {
        ORX_TOV2_LOG_DD(method, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd, count, (int32_t)sizeof(ORXCdrTypeCodeMember));
        return false;
    }
    // The whole array is put in its default state before the caller fills the first entry. If
    // filling stops at member 2 of 5, members 3 and 4 still hold null names and types when the
    // node is destroyed.
    for (int32_t i = 0; i < count; ++i) {
        ORXCdrTypeCodeMember &m = tc->members[i];
        memset((void *)&m, 0, sizeof(m));
        ORXXCdrTypeCodeAnnotations_initialize(&m.annotations);
        // The conversions below do not change bits or visibility again, so these values are the
        // ones the finished TypeCode shows.
        m.bits = -1;
        m.visibility = ORX_CDR_VISIBILITY_PUBLIC;
    }
    // Set last, so that after a failed allocation the count is still 0 and agrees with the array
    // that was not obtained.
    tc->memberCount = (uint32_t)count;
    return true;
}

// Writes two uppercase digits per byte, most significant digit first: the bytes 0A FF 00 1C become
// "0AFF001C". The caller owns the returned heap string; null means the allocation failed.
char *hexString(const uint8_t *bytes, uint32_t count) noexcept
{
    char *s = nullptr;
    // The size counts digits without the terminator, which the last snprintf writes right after
    // them. The code therefore relies on the string allocator adding room for that one character.
    if (!ORXOsapiHeap_allocateString(&s, 2u * count)) {
        ORX_TOV2_LOG_DD("ORXXCdrTypeObjectV2_nameHashToHexString", ORX_XCDR_LOG_MSG_OUT_OF_HEAP_BUFFER_dd,
                        (int32_t)(2u * count), 0);
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The limit of 3 is two digits plus a terminator. The first digit of the next byte
        // overwrites the terminator of the previous one, so just the last terminator remains.
        snprintf(s + 2 * i, 3, "%02X", bytes[i]);
    }
    return s;
}

// The choice between the two sources rests on completeName being null or not. Callers with a
// COMPLETE member must therefore turn a missing name into "" first, because null would select
// nameHash, which they pass as null.
bool setMemberName(ORXCdrTypeCodeMember *m, const char *completeName, const uint8_t *nameHash,
                   const char *method) noexcept
{
    m->name = completeName != nullptr ? ORXXCdrString_duplicate(completeName)
                                      : ORXXCdrTypeObjectV2_nameHashToHexString(nameHash);
    if (m->name == nullptr) {
        ORX_TOV2_LOG_SS(method, ORX_XCDR_LOG_MSG_COPY_FAILURE_ss, "TypeObjectV2",
                        completeName != nullptr ? "string" : "NameHash to string");
        return false;
    }
    return true;
}

// COMPLETE types take their own name, with null turned into an empty string. MINIMAL types carry
// no name, so the equivalence hash in hexadecimal stands in for it: 14 bytes give a name of 28
// digits.
bool setTypeName(ORXCdrTypeCode *tc, bool complete, const char *completeName, const uint8_t *hash,
                 const char *method) noexcept
{
    if (complete) {
        tc->name = ORXXCdrString_duplicate(completeName != nullptr ? completeName : "");
    } else if (hash != nullptr) {
        tc->name = ORXXCdrTypeObjectV2_duplicateEquivalenceHashAsHexString(hash);
    } else {
        // A MINIMAL type whose caller supplied no hash keeps a null name, and this counts as
        // success. It can happen at the root of ORXXCdrTypeObjectV2_typeObjectToTypeCode; types
        // reached through an identifier have the hash from that identifier.
        return true;
    }
    if (tc->name == nullptr) {
        ORX_TOV2_LOG_SS(method, ORX_XCDR_LOG_MSG_COPY_FAILURE_ss, "TypeObjectV2",
                        complete ? "string" : "EquivalenceHash to string");
        return false;
    }
    return true;
}

// Extensibility is stored as flag bits inside tc->kind, so this must run after the last plain
// assignment to kind, which would erase them. FINAL wins if both flags are set, and with neither
// flag kind stays as it is.
void extensibilityFromFlags(ORXCdrTypeCode *tc, uint16_t flags) noexcept
{
    if (flags & DDS_XTypes_TYPE_FLAG_IS_FINAL) {
        tc->kind |= ORX_CDR_TYPE_FLAG_FINAL;
    } else if (flags & DDS_XTypes_TYPE_FLAG_IS_MUTABLE) {
        tc->kind |= ORX_CDR_TYPE_FLAG_MUTABLE;
    }
}

/* Copies what a builtin annotation record holds into a TypeCode block; the
 * COMPLETE record also carries a default value. */
template <class Rec>
bool copyBuiltinToBlock(ORXXCdrTypeCodeAnnotations *block, const Rec *rec, const char *method) noexcept
{
    // A missing record means that nothing was annotated. The block keeps the values it already
    // has.
    if (rec == nullptr) {
        return true;
    }
    bool ok = true;
    // The record type is told apart by its size at compile time. The branch must be discarded for
    // the MINIMAL record, which has no default_value to name, so this depends on the two records
    // having different sizes.
    if constexpr (sizeof(Rec) == sizeof(DDS_XTypes_AppliedBuiltinMemberAnnotations)) {
        if (rec->default_value != nullptr &&
            !ORXXCdrTypeObjectV2_copyTypeCodeAnnotationParameterValue(&block->defaultValue, rec->default_value)) {
            ORX_TOV2_LOG_S(method, ORX_XCDR_LOG_MSG_SET_FAILURE_s, "default TypeCodeAnnotationParameterValue");
            ok = false;
        }
    }
    // Testing ok first stops the copying at the first failure, so the log shows one cause followed
    // by the summary below. Values copied up to then stay in the block and are released with the
    // TypeCode that owns it.
    if (ok && rec->min != nullptr &&
        !ORXXCdrTypeObjectV2_copyTypeCodeAnnotationParameterValue(&block->minValue, rec->min)) {
        ORX_TOV2_LOG_S(method, ORX_XCDR_LOG_MSG_SET_FAILURE_s, "min TypeCodeAnnotationParameterValue");
        ok = false;
    }
    if (ok && rec->max != nullptr &&
        !ORXXCdrTypeObjectV2_copyTypeCodeAnnotationParameterValue(&block->maxValue, rec->max)) {
        ORX_TOV2_LOG_S(method, ORX_XCDR_LOG_MSG_SET_FAILURE_s, "max TypeCodeAnnotationParameterValue");
        ok = false;
    }
    // An empty unit is treated like an absent one and leaves block->unit as it was.
    if (ok && rec->unit != nullptr && rec->unit[0] != '\0' &&
        ORXXCdrString_replace(&block->unit, rec->unit) == nullptr) {
        ORX_TOV2_LOG_S(method, ORX_XCDR_LOG_MSG_SET_FAILURE_s, "unit annotation");
        ok = false;
    }
    if (!ok) {
        ORX_TOV2_LOG_S(method, ORX_XCDR_LOG_MSG_SET_FAILURE_s, "TypeCode Annotation Parameter Values");
    }
    return ok;
}

/* COMPLETE members: the block set up for the member's type, then what the
 * TypeObject's builtin annotations hold. */
bool completeMemberBlock(ORXCdrTypeCodeMember *m, const DDS_XTypes_AppliedBuiltinMemberAnnotations *ann,
                         const char *method) noexcept
{
    // Both callers set m->type before they get here, because this setup depends on the member's
    // type. MINIMAL members do not come through here and keep the plain block from
    // allocateMembers.
    if (!ORXXCdrTypeCodeMember_initializeAnnotations(m)) {
        ORX_TOV2_LOG_S(method, ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_s, "TypeCodeMember annotations");
        return false;
    }
    // Comes second so that explicit annotations replace the values the setup has just put in the
    // block. A member without a record keeps those values.
    return copyBuiltinToBlock(&m->annotations, ann, method);
}

// Converts straight into m->type. identifierToCode clears its output before doing anything else,
// so after a failure the member holds null and the enclosing tree can still be destroyed.
bool memberType(ToCodeWalk &walk, const InProgress *chain, ORXCdrTypeCodeMember *m, const DDS_XTypes_TypeIdentifier *id,
                const char *method) noexcept
{
    if (!identifierToCode(walk, chain, &m->type, id)) {
        ORX_TOV2_LOG_S(method, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "TypeCode from TypeIdentifier");
        return false;
    }
    return true;
}

// Shared by COMPLETE and MINIMAL struct members, whose common part has the same layout. KEY is
// tested first: a member flagged both KEY and OPTIONAL becomes a key, one with neither flag
// becomes required, and one that is just OPTIONAL keeps flags at 0.
void typeCodeMemberFlags(ORXCdrTypeCodeMember *m, const DDS_XTypes_CommonStructMember &common) noexcept
{
    const uint16_t f = common.member_flags;
    if (f & DDS_XTypes_MEMBER_FLAG_IS_KEY) {
        m->flags = ORX_CDR_MEMBER_FLAG_KEY;
    } else if (!(f & DDS_XTypes_MEMBER_FLAG_IS_OPTIONAL)) {
        m->flags = ORX_CDR_MEMBER_FLAG_REQUIRED;
    }
    m->isPointer = (f & DDS_XTypes_MEMBER_FLAG_IS_EXTERNAL) ? 1 : 0;
    m->id = common.member_id;
}

// Fills tc from a struct TypeObject: name, base type, members, then type flags. It returns at the
// first failure and leaves the half-built tc for objectToCode to destroy.
bool structToCode(ToCodeWalk &walk, const InProgress *chain, ORXCdrTypeCode *tc, const DDS_XTypes_TypeObject *to,
                  const uint8_t *hash) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_structTypeObjectToTypeCode";
    const bool complete = to->_d == DDS_XTypes_EK_COMPLETE;
    // References to both forms are bound here, but the code below reads the one that matches
    // complete. Touching the other would interpret the object's data as the wrong type.
    const DDS_XTypes_CompleteStructType &c = to->_u.complete._u.struct_type;
    const DDS_XTypes_MinimalStructType &mi = to->_u.minimal._u.struct_type;
    const DDS_XTypes_TypeIdentifier &base = complete ? c.header.base_type : mi.header.base_type;
    const uint16_t flags = complete ? c.struct_flags : mi.struct_flags;
    if (!setTypeName(tc, complete, complete ? c.header.detail.type_name : nullptr, hash, METHOD)) {
        return false;
    }
    // A base type discriminator of 0 means that there is no base. With a base, the node becomes a
    // VALUE whose contentType is the converted base; otherwise it is a STRUCT and contentType
    // stays null.
    if (base._d != 0) {
        tc->kind = ORX_CDR_TK_VALUE;
        if (!identifierToCode(walk, chain, &tc->contentType, &base)) {
            ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "TypeCode from TypeIdentifier");
            return false;
        }
    } else {
        tc->kind = ORX_CDR_TK_STRUCT;
    }
    // The casts drop const because the sequence accessors take non-const pointers. The TypeObject
    // is just read here.
    const int32_t count =
        complete ? DDS_XTypes_CompleteStructMemberSeq_get_length((DDS_XTypes_CompleteStructMemberSeq *)&c.member_seq)
                 : DDS_XTypes_MinimalStructMemberSeq_get_length((DDS_XTypes_MinimalStructMemberSeq *)&mi.member_seq);
    if (!allocateMembers(tc, count, METHOD)) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        ORXCdrTypeCodeMember *m = &tc->members[i];
        if (complete) {
            const DDS_XTypes_CompleteStructMember *cm = DDS_XTypes_CompleteStructMemberSeq_get_reference(
                (DDS_XTypes_CompleteStructMemberSeq *)&c.member_seq, i);
            // The name has to be non-null here, since null would make setMemberName read the name
            // hash, passed as null for COMPLETE members.
            if (!setMemberName(m, cm->detail.name != nullptr ? cm->detail.name : "", nullptr, METHOD)) {
                return false;
            }
            typeCodeMemberFlags(m, cm->common);
            if (!memberType(walk, chain, m, &cm->common.member_type_id, METHOD)) {
                ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_SET_FAILURE_s, "CommonStructMember to TypeCodeMember");
                return false;
            }
            // Kept after memberType, because the annotation block is set up from the member's
            // type.
            if (!completeMemberBlock(m, cm->detail.ann_builtin, METHOD)) {
                return false;
            }
        } else {
            const DDS_XTypes_MinimalStructMember *mm =
                DDS_XTypes_MinimalStructMemberSeq_get_reference((DDS_XTypes_MinimalStructMemberSeq *)&mi.member_seq, i);
            // MINIMAL members carry a 4-byte hash in place of a name, so the member is named by 8
            // hexadecimal digits.
            if (!setMemberName(m, nullptr, mm->detail.name_hash, METHOD)) {
                return false;
            }
            typeCodeMemberFlags(m, mm->common);
            if (!memberType(walk, chain, m, &mm->common.member_type_id, METHOD)) {
                ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_SET_FAILURE_s, "CommonStructMember to TypeCodeMember");
                return false;
            }
        }
        // The flags are fetched again because the references to the member above are local to
        // their branches.
        const uint16_t f = complete ? DDS_XTypes_CompleteStructMemberSeq_get_reference(
                                          (DDS_XTypes_CompleteStructMemberSeq *)&c.member_seq, i)
                                          ->common.member_flags
                                    : DDS_XTypes_MinimalStructMemberSeq_get_reference(
                                          (DDS_XTypes_MinimalStructMemberSeq *)&mi.member_seq, i)
                                          ->common.member_flags;
        // A key member gets 0 here even when it is flagged must-understand, so for such a member
        // readers have to go by the key flag. The assignment comes after completeMemberBlock,
        // which sets up the same annotation block.
        m->annotations.mustUnderstand =
            ((f & DDS_XTypes_MEMBER_FLAG_IS_MUST_UNDERSTAND) && !(f & DDS_XTypes_MEMBER_FLAG_IS_KEY)) ? 1 : 0;
    }
    // The two annotations below are written just when their flag is set; otherwise they keep the
    // value from ORXXCdrTypeCodeAnnotations_initialize.
    if (flags & DDS_XTypes_TYPE_FLAG_IS_NESTED) {
        tc->annotations.isNested = 1;
    }
    if (flags & DDS_XTypes_TYPE_FLAG_IS_AUTOID_HASH) {
        tc->annotations.isAutoidHash = 1;
    }
    // Must stay below the assignments of ORX_CDR_TK_VALUE and ORX_CDR_TK_STRUCT, which replace the
    // whole of tc->kind.
    extensibilityFromFlags(tc, flags);
    return true;
}

// Fills the labels, flags, id and type of one union member; the caller has already set its name.
// Member i of the TypeCode corresponds to member i of the TypeObject, which is why index can serve
// as defaultIndex.
bool unionMember(ToCodeWalk &walk, const InProgress *chain, ORXCdrTypeCode *tc, int32_t index,
                 const DDS_XTypes_CommonUnionMember &common, const char *method) noexcept
{
    ORXCdrTypeCodeMember *m = &tc->members[index];
    const bool isDefault = (common.member_flags & DDS_XTypes_MEMBER_FLAG_IS_DEFAULT) != 0;
    ORXXCdrLongSeq *labels = (ORXXCdrLongSeq *)&common.label_seq;
    const int32_t labelLength = ORXXCdrLongSeq_get_length(labels);
    // The default counts as one more label. A member with labels 1 and 2 that is also the default
    // has count 3; a default member without labels has count 1; one with neither has count 0 and
    // gets no label.
    const uint32_t count = (uint32_t)labelLength + (isDefault ? 1u : 0u);
    if (isDefault) {
        // If several members carry the default flag, the last one processed is the one recorded.
        tc->defaultIndex = index;
    }
    m->labelCount = count;
    // One label is stored in the member itself and the labels array stays null. Code that reads
    // the member must look at labelCount to know which of the two fields holds the labels: {5}
    // gives label 5, and a lone default gives ORX_CDR_UNION_DEFAULT_LABEL.
    if (count == 1) {
        m->label = labelLength == 1 ? *ORXXCdrLongSeq_get_reference(labels, 0) : ORX_CDR_UNION_DEFAULT_LABEL;
    } else if (count > 1) {
        if ((uint64_t)count * 4u > 0x7FFFFFFFu || !ORXOsapiHeap_allocateArray(&m->labels, count, ORXXCdrLong)) {
            // Brings the count back in line with the null array before the member is destroyed.
            m->labelCount = 0;
            ORX_TOV2_LOG_DD(method, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd, (int32_t)count, 4);
            return false;
        }
        for (int32_t j = 0; j < labelLength; ++j) {
            m->labels[j] = *ORXXCdrLongSeq_get_reference(labels, j);
        }
        if (isDefault) {
            // The explicit labels fill slots 0 to labelLength - 1, which leaves the last slot for
            // the default: labels 1 and 2 on a default member are stored as 1, 2,
            // ORX_CDR_UNION_DEFAULT_LABEL.
            m->labels[count - 1] = ORX_CDR_UNION_DEFAULT_LABEL;
        }
    }
    m->isPointer = (common.member_flags & DDS_XTypes_MEMBER_FLAG_IS_EXTERNAL) ? 1 : 0;
    m->id = common.member_id;
    if (!memberType(walk, chain, m, &common.type_id, method)) {
        ORX_TOV2_LOG_S(method, ORX_XCDR_LOG_MSG_SET_FAILURE_s, "CommonUnionMember to TypeCode");
        return false;
    }
    return true;
}

// Fills tc from a union TypeObject. The discriminator type goes into contentType, the field that
// holds the base type in a VALUE and the element type in a collection.
bool unionToCode(ToCodeWalk &walk, const InProgress *chain, ORXCdrTypeCode *tc, const DDS_XTypes_TypeObject *to,
                 const uint8_t *hash) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_unionTypeObjectToTypeCode";
    const bool complete = to->_d == DDS_XTypes_EK_COMPLETE;
    const DDS_XTypes_CompleteUnionType &c = to->_u.complete._u.union_type;
    const DDS_XTypes_MinimalUnionType &mi = to->_u.minimal._u.union_type;
    const DDS_XTypes_CommonDiscriminatorMember &disc = complete ? c.discriminator.common : mi.discriminator.common;
    if (!setTypeName(tc, complete, complete ? c.header.detail.type_name : nullptr, hash, METHOD)) {
        return false;
    }
    // Refused before the discriminator or the members are converted, so no nested type is looked
    // up for a union that cannot be represented.
    if (disc.member_flags & DDS_XTypes_MEMBER_FLAG_IS_KEY) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s, "union with keyed discriminator");
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_SET_FAILURE_s, "CommonDiscriminatorMember to TypeCode");
        return false;
    }
    if (!identifierToCode(walk, chain, &tc->contentType, &disc.type_id)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "TypeCode from TypeIdentifier");
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_SET_FAILURE_s, "CommonDiscriminatorMember to TypeCode");
        return false;
    }
    const int32_t count =
        complete ? DDS_XTypes_CompleteUnionMemberSeq_get_length((DDS_XTypes_CompleteUnionMemberSeq *)&c.member_seq)
                 : DDS_XTypes_MinimalUnionMemberSeq_get_length((DDS_XTypes_MinimalUnionMemberSeq *)&mi.member_seq);
    if (!allocateMembers(tc, count, METHOD)) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        ORXCdrTypeCodeMember *m = &tc->members[i];
        if (complete) {
            const DDS_XTypes_CompleteUnionMember *cm =
                DDS_XTypes_CompleteUnionMemberSeq_get_reference((DDS_XTypes_CompleteUnionMemberSeq *)&c.member_seq, i);
            // The || keeps the order: unionMember runs after the name was set, and it sets
            // m->type, which completeMemberBlock needs afterwards.
            if (!setMemberName(m, cm->detail.name != nullptr ? cm->detail.name : "", nullptr, METHOD) ||
                !unionMember(walk, chain, tc, i, cm->common, METHOD)) {
                return false;
            }
            if (!completeMemberBlock(m, cm->detail.ann_builtin, METHOD)) {
                return false;
            }
        } else {
            const DDS_XTypes_MinimalUnionMember *mm =
                DDS_XTypes_MinimalUnionMemberSeq_get_reference((DDS_XTypes_MinimalUnionMemberSeq *)&mi.member_seq, i);
            if (!setMemberName(m, nullptr, mm->detail.name_hash, METHOD) ||
                !unionMember(walk, chain, tc, i, mm->common, METHOD)) {
                return false;
            }
        }
    }
    extensibilityFromFlags(tc, complete ? c.union_flags : mi.union_flags);
    return true;
}

// Takes no walk or chain, because literals refer to no other type and there is nothing to recurse
// into.
bool enumToCode(ORXCdrTypeCode *tc, const DDS_XTypes_TypeObject *to) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_enumTypeObjectToTypeCode";
    const bool complete = to->_d == DDS_XTypes_EK_COMPLETE;
    const DDS_XTypes_CompleteEnumeratedType &c = to->_u.complete._u.enumerated_type;
    const DDS_XTypes_MinimalEnumeratedType &mi = to->_u.minimal._u.enumerated_type;
    // No hash is passed in for an enum, so a MINIMAL enum keeps a null name, unlike a MINIMAL
    // struct, union or alias.
    if (complete && !setTypeName(tc, true, c.header.detail.type_name, nullptr, METHOD)) {
        return false;
    }
    const int32_t count = complete ? DDS_XTypes_CompleteEnumeratedLiteralSeq_get_length(
                                         (DDS_XTypes_CompleteEnumeratedLiteralSeq *)&c.literal_seq)
                                   : DDS_XTypes_MinimalEnumeratedLiteralSeq_get_length(
                                         (DDS_XTypes_MinimalEnumeratedLiteralSeq *)&mi.literal_seq);
    if (!allocateMembers(tc, count, METHOD)) {
        return false;
    }
    // The default starts as enumerator value 0. It stays that way when 0 is an unmarked literal,
    // and also for an enum without literals.
    tc->annotations.defaultValue.kind = ORX_CDR_TK_ENUM;
    tc->annotations.defaultValue.value.raw = 0;
    bool flagged = false;
    bool zeroIsLiteral = false;
    for (int32_t i = 0; i < count; ++i) {
        ORXCdrTypeCodeMember *m = &tc->members[i];
        const DDS_XTypes_CommonEnumeratedLiteral *common = nullptr;
        if (complete) {
            const DDS_XTypes_CompleteEnumeratedLiteral *l = DDS_XTypes_CompleteEnumeratedLiteralSeq_get_reference(
                (DDS_XTypes_CompleteEnumeratedLiteralSeq *)&c.literal_seq, i);
            common = &l->common;
            if (!setMemberName(m, l->detail.name != nullptr ? l->detail.name : "", nullptr, METHOD)) {
                return false;
            }
        } else {
            const DDS_XTypes_MinimalEnumeratedLiteral *l = DDS_XTypes_MinimalEnumeratedLiteralSeq_get_reference(
                (DDS_XTypes_MinimalEnumeratedLiteralSeq *)&mi.literal_seq, i);
            common = &l->common;
            if (!setMemberName(m, nullptr, l->detail.name_hash, METHOD)) {
                return false;
            }
        }
        m->ordinal = common->value;
        // Remembers whether 0 occurs among the literals; the choice of the default after the loop
        // needs this as well as flagged.
        zeroIsLiteral = zeroIsLiteral || common->value == 0;
        if (common->flags & DDS_XTypes_MEMBER_FLAG_IS_DEFAULT) {
            // With more than one literal marked as the default, the last one in sequence order
            // stays.
            tc->annotations.defaultValue.value.enumValue = common->value;
            flagged = true;
        }
    }
    /* No literal marked as the default: 0 where it is a literal, else the
     * first literal, so that the default is always one of the values (a
     * sample that lacks the member reads a valid enumerator). A TypeObject
     * built again from this TypeCode marks that literal as the default, so
     * its identifier differs from that of the unmarked TypeObject it came
     * from (and a TypeCode whose own default names no literal comes back
     * with its first literal). A TypeCode whose default is one of its
     * literals, as generated ones are, gives a TypeObject that marks it and
     * comes back with the same identifier. */
    if (!flagged && !zeroIsLiteral && count > 0) {
        // Literals 5 and 9, neither marked, give the default 5, while 5 and 0 keep the 0 set
        // before the loop. The test of count protects members[0], since an empty enum has no
        // member array.
        tc->annotations.defaultValue.value.enumValue = tc->members[0].ordinal;
    }
    extensibilityFromFlags(tc, complete ? c.enum_flags : mi.enum_flags);
    return true;
}

// Converts the element type of a sequence or array TypeObject into contentType. Plain collections,
// which exist as identifiers without a TypeObject, are handled in identifierToCode instead.
bool collectionElement(ToCodeWalk &walk, const InProgress *chain, ORXCdrTypeCode *tc,
                       const DDS_XTypes_CommonCollectionElement &element, bool complete) noexcept
{
    if (!identifierToCode(walk, chain, &tc->contentType, &element.type)) {
        ORX_TOV2_LOG_S("ORXXCdrTypeObjectV2_commonCollectionElementToTypeCode", ORX_XCDR_LOG_MSG_SET_FAILURE_s,
                       complete ? "CommonCollectionElement to TypeCode for COMPLETE TypeObject"
                                : "CommonCollectionElement to TypeCode for MINIMAL TypeObject");
        return false;
    }
    return true;
}

/* length and dimensions of an array from its bounds (count, bound i). */
template <class Bound>
bool setDimensions(ORXCdrTypeCode *tc, int32_t count, Bound bound, const char *method) noexcept
{
    // Bounds come through a callable so that octet and 32-bit bound sequences share this code. The
    // bound 3 gives length 3, one dimension and no array; the bounds 3 and 4 give length 3, two
    // dimensions and the array 3, 4. An empty sequence gives length 0 and no dimensions.
    if (count < 0) {
        return false;
    }
    tc->dimensionCount = (uint32_t)count;
    tc->length = count > 0 ? bound(0) : 0u;
    if (count > 1) {
        if ((uint64_t)count * 4u > 0x7FFFFFFFu ||
            !ORXOsapiHeap_allocateArray(&tc->dimensions, count, ORXXCdrUnsignedLong)) {
            // The count must not promise dimensions that were not allocated, as the node is
            // destroyed after this failure.
            tc->dimensionCount = 0;
            ORX_TOV2_LOG_DD(method, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd, count, 4);
            return false;
        }
        // The first bound is stored here as well as in length, so dimensions describes the whole
        // array by itself.
        for (int32_t i = 0; i < count; ++i) {
            tc->dimensions[i] = bound(i);
        }
    }
    return true;
}

// Fills tc from an alias TypeObject, with the aliased type in contentType. An alias of an alias
// gives a chain of ALIAS nodes; nothing is flattened here.
bool aliasToCode(ToCodeWalk &walk, const InProgress *chain, ORXCdrTypeCode *tc, const DDS_XTypes_TypeObject *to,
                 const uint8_t *hash) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_aliasTypeObjectToTypeCode";
    const bool complete = to->_d == DDS_XTypes_EK_COMPLETE;
    const DDS_XTypes_CompleteAliasType &c = to->_u.complete._u.alias_type;
    const DDS_XTypes_MinimalAliasType &mi = to->_u.minimal._u.alias_type;
    const DDS_XTypes_CommonAliasBody &body = complete ? c.body.common : mi.body.common;
    tc->isPointer = (body.related_flags & DDS_XTypes_MEMBER_FLAG_IS_EXTERNAL) ? 1 : 0;
    // Done before the annotations are initialized, so that contentType is already in place when
    // the alias's block is set up.
    if (!identifierToCode(walk, chain, &tc->contentType, &body.related_type)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_SET_FAILURE_s,
                       complete ? "COMPLETE alias type's common body in TypeCode"
                                : "MINIMAL alias type's common body in TypeCode");
        return false;
    }
    // Comes before copyBuiltinToBlock, so that the annotations of the alias itself replace what
    // this sets.
    ORXXCdrTypeCode_initializeAnnotations(tc, ORX_CDR_TK_ALIAS);
    if (!setTypeName(tc, complete, complete ? c.header.detail.type_name : nullptr, hash, METHOD)) {
        return false;
    }
    // The two records have different types, so each form needs its own instantiation of the
    // template; the conditional calls the one that matches the TypeObject.
    if (complete ? !copyBuiltinToBlock(&tc->annotations, c.body.ann_builtin, METHOD)
                 : !copyBuiltinToBlock(&tc->annotations, mi.body.ann_builtin, METHOD)) {
        return false;
    }
    extensibilityFromFlags(tc, complete ? c.alias_flags : mi.alias_flags);
    return true;
}

// Converts one TypeObject. It checks that the object may be entered, allocates the node, lets the
// function for its kind fill it, and then either hands the tree to *out or destroys it. On failure
// *out is null, so the caller has nothing to release.
bool objectToCode(ToCodeWalk &walk, const InProgress *chain, ORXCdrTypeCode **out, const DDS_XTypes_TypeObject *to,
                  const uint8_t *hash) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_typeObjectToTypeCode";
    *out = nullptr;
    // Yields the TypeCode kind, or 0 when the object is refused. After a refusal no level is left,
    // so leaveLevel must run just on the paths beyond this test.
    const ORXCdrTCKind kind = enterTypeObject(walk.guard, chain, to, METHOD);
    if (kind == 0) {
        return false;
    }
    // Lives on the stack and links to the caller's node, so the chain is the path from the root to
    // this object and not a list of everything visited. Two members of the same struct type are
    // each converted in full, while a struct that reaches itself is refused.
    const InProgress node{chain, to};
    ORXCdrTypeCode *tc = newTypeCode(kind);
    bool ok = tc != nullptr;
    const bool complete = to->_d == DDS_XTypes_EK_COMPLETE;
    if (ok) {
        // The local kind is free of extensibility bits, which go into tc->kind alone, so it can be
        // compared with the plain constants.
        switch (kind) {
        // Both kinds share one function, which looks at the base type itself and stores the final
        // kind.
        case ORX_CDR_TK_STRUCT:
        case ORX_CDR_TK_VALUE:
            ok = structToCode(walk, &node, tc, to, hash);
            if (!ok)
                ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_s,
                               "struct/value TypeCode from TypeObjectV2");
            break;
        case ORX_CDR_TK_UNION:
            ok = unionToCode(walk, &node, tc, to, hash);
            if (!ok) ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_s, "union TypeCode from TypeObjectV2");
            break;
        case ORX_CDR_TK_ENUM:
            ok = enumToCode(tc, to);
            if (!ok) ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_s, "enum TypeCode from TypeObjectV2");
            break;
        case ORX_CDR_TK_SEQUENCE: {
            const uint32_t bound = complete ? to->_u.complete._u.sequence_type.header.common.bound
                                            : to->_u.minimal._u.sequence_type.header.common.bound;
            ok = collectionElement(walk, &node, tc,
                                   complete ? to->_u.complete._u.sequence_type.element.common
                                            : to->_u.minimal._u.sequence_type.element.common,
                                   complete);
            // A bound of 0 stands for an unbounded sequence and becomes the largest 32-bit signed
            // value; a bound of 100 stays 100.
            tc->length = bound == 0u ? 0x7FFFFFFFu : bound;
            if (!ok) {
                ORX_TOV2_LOG_S("ORXXCdrTypeObjectV2_sequenceTypeObjectToTypeCode",
                               ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_s, "sequence TypeCode from TypeObjectV2");
            }
            break;
        }
        case ORX_CDR_TK_ARRAY: {
            ORXXCdrUnsignedLongSeq *bounds =
                (ORXXCdrUnsignedLongSeq *)(complete ? &to->_u.complete._u.array_type.header.common.bound_seq
                                                    : &to->_u.minimal._u.array_type.header.common.bound_seq);
            // The dimensions are set once the element type has converted, so a failed element
            // costs no further allocation.
            ok = collectionElement(walk, &node, tc,
                                   complete ? to->_u.complete._u.array_type.element.common
                                            : to->_u.minimal._u.array_type.element.common,
                                   complete) &&
                 setDimensions(
                     tc, ORXXCdrUnsignedLongSeq_get_length(bounds),
                     [bounds](int32_t i) { return *ORXXCdrUnsignedLongSeq_get_reference(bounds, i); },
                     "ORXXCdrTypeObjectV2_arrayTypeObjectToTypeCode");
            if (!ok) ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_s, "array TypeCode from TypeObjectV2");
            break;
        }
        case ORX_CDR_TK_ALIAS:
            ok = aliasToCode(walk, &node, tc, to, hash);
            if (!ok) ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_INITIALIZE_FAILURE_s, "alias TypeCode from TypeObjectV2");
            break;
        // Reached by a kind that enterTypeObject accepts but that has no conversion here. A kind
        // newly added to ORXXCdrTypeObjectV2_getTypeCodeKindFromTypeObject would also need a case
        // in this switch.
        default:
            ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s, "type object kind");
            ok = false;
            break;
        }
    }
    // Balances the level taken by enterTypeObject on success and failure alike, including a failed
    // allocation. Without it, sibling members would add to the depth and a wide but shallow type
    // would run into the limit.
    leaveLevel(walk.guard);
    if (!ok) {
        // Releases the node together with the children already attached to it, which is why the
        // functions above return without cleaning up themselves.
        ORXXCdrTypeCode_destroyTypeCode(tc);
        return false;
    }
    *out = tc;
    return true;
}

// Serves both as a table and as the test for a primitive: null tells identifierToCode to try the
// other kinds of identifier. The nodes returned are global and shared by many trees, so nothing
// may be written to them.
const ORXCdrTypeCode *primitiveTypeCode(uint8_t d) noexcept
{
    switch (typeCodeKindOf(d)) {
    case ORX_CDR_TK_BOOLEAN: return &ORXXCdr_g_tc_boolean;
    case ORX_CDR_TK_OCTET: return &ORXXCdr_g_tc_octet;
    case ORX_CDR_TK_SHORT: return &ORXXCdr_g_tc_short;
    case ORX_CDR_TK_LONG: return &ORXXCdr_g_tc_long;
    case ORX_CDR_TK_LONGLONG: return &ORXXCdr_g_tc_longlong;
    case ORX_CDR_TK_USHORT: return &ORXXCdr_g_tc_ushort;
    case ORX_CDR_TK_ULONG: return &ORXXCdr_g_tc_ulong;
    case ORX_CDR_TK_ULONGLONG: return &ORXXCdr_g_tc_ulonglong;
    case ORX_CDR_TK_FLOAT: return &ORXXCdr_g_tc_float;
    case ORX_CDR_TK_DOUBLE: return &ORXXCdr_g_tc_double;
    case ORX_CDR_TK_LONGDOUBLE: return &ORXXCdr_g_tc_longdouble;
    case ORX_CDR_TK_INT8: return &ORXXCdr_g_tc_int8;
    case ORX_CDR_TK_UINT8: return &ORXXCdr_g_tc_uint8;
    case ORX_CDR_TK_CHAR: return &ORXXCdr_g_tc_char;
    case ORX_CDR_TK_WCHAR: return &ORXXCdr_g_tc_wchar;
    default: return nullptr;
    }
}

// Converts an identifier in three steps: a primitive yields a shared node, a hash goes through
// lookup to objectToCode, and a string or plain collection is built here from the identifier
// alone.
bool identifierToCode(ToCodeWalk &walk, const InProgress *chain, ORXCdrTypeCode **out,
                      const DDS_XTypes_TypeIdentifier *id) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_typeIdentifierToTypeCode";
    *out = nullptr;
    // Fails without a log message of its own; callers in this walk add theirs.
    if (id == nullptr) {
        return false;
    }
    const uint8_t d = id->_d;
    // Returns before a level is entered and before anything is allocated, so a primitive takes no
    // depth.
    if (const ORXCdrTypeCode *p = primitiveTypeCode(d)) {
        *out = const_cast<ORXCdrTypeCode *>(p);
        return true;
    }
    if (isHashIdentifier(d)) {
        // A missing lookup function and a lookup that finds nothing are treated alike and give the
        // same message.
        const DDS_XTypes_TypeObject *to = walk.lookup != nullptr ? walk.lookup(id, walk.context) : nullptr;
        if (to == nullptr) {
            ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_GET_FAILURE_s, "TypeObjectV2 from library");
            return false;
        }
        // objectToCode enters its own level, so none is entered here and a hash identifier counts
        // once. The hash is passed along because it becomes the name of a MINIMAL type.
        return objectToCode(walk, chain, out, to, id->_u.equivalence_hash);
    }
    ORXCdrTCKind kind = 0;
    const DDS_XTypes_TypeIdentifier *element = nullptr;
    // This switch just determines the kind and the element identifier. Nothing has been allocated
    // and no level entered yet, so the unsupported kinds can return directly.
    switch (d) {
    case DDS_XTypes_TI_STRING8_SMALL:
    case DDS_XTypes_TI_STRING8_LARGE: kind = ORX_CDR_TK_STRING; break;
    case DDS_XTypes_TI_STRING16_SMALL:
    case DDS_XTypes_TI_STRING16_LARGE: kind = ORX_CDR_TK_WSTRING; break;
    case DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL:
        kind = ORX_CDR_TK_SEQUENCE;
        element = id->_u.seq_sdefn.element_identifier;
        break;
    case DDS_XTypes_TI_PLAIN_SEQUENCE_LARGE:
        kind = ORX_CDR_TK_SEQUENCE;
        element = id->_u.seq_ldefn.element_identifier;
        break;
    case DDS_XTypes_TI_PLAIN_ARRAY_SMALL:
        kind = ORX_CDR_TK_ARRAY;
        element = id->_u.array_sdefn.element_identifier;
        break;
    case DDS_XTypes_TI_PLAIN_ARRAY_LARGE:
        kind = ORX_CDR_TK_ARRAY;
        element = id->_u.array_ldefn.element_identifier;
        break;
    case DDS_XTypes_TI_PLAIN_MAP_SMALL:
    case DDS_XTypes_TI_PLAIN_MAP_LARGE:
    case DDS_XTypes_TI_STRONGLY_CONNECTED_COMPONENT:
        ORX_TOV2_LOG_SU("ORXXCdrTypeObjectV2_getTypeCodeKindFromTypeIdentifier",
                        ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_su, "DDS_XTypes_TypeIdentifier TypeIdentifierKind", d);
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s, "TypeIdentifier to TypeCode conversion");
        return false;
    default:
        ORX_TOV2_LOG_SU(METHOD, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_su,
                        "unknown DDS_XTypes_TypeIdentifier TypeIdentifierKind", d);
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s, "TypeIdentifier to TypeCode conversion");
        return false;
    }
    // Plain collections nest without a TypeObject in between, as in a sequence of sequences, so
    // enterTypeObject would not see them. Entering a level here bounds that recursion as well.
    if (!enterLevel(walk.guard, __FILE__, __LINE__, METHOD)) {
        return false;
    }
    ORXCdrTypeCode *tc = newTypeCode(kind);
    bool ok = tc != nullptr;
    if (ok && (kind == ORX_CDR_TK_SEQUENCE || kind == ORX_CDR_TK_ARRAY)) {
        // The chain is passed on unchanged because a plain collection has no TypeObject to add to
        // it. A missing element identifier fails here instead of leaving a collection without
        // contentType.
        ok = element != nullptr && identifierToCode(walk, chain, &tc->contentType, element);
        if (!ok) {
            ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "TypeCode from TypeIdentifier");
        }
    }
    if (ok) {
        // The second switch reads the bounds from the arm of the identifier that belongs to d; the
        // small and large forms keep them in different fields.
        switch (d) {
        case DDS_XTypes_TI_STRING8_SMALL:
        case DDS_XTypes_TI_STRING16_SMALL:
            // In the small form a bound of 0 means unbounded and becomes 0x7FFFFFFF, while 80
            // stays 80. The large forms below copy their bound unchanged.
            tc->length = id->_u.string_sdefn.bound == 0 ? 0x7FFFFFFFu : id->_u.string_sdefn.bound;
            break;
        case DDS_XTypes_TI_STRING8_LARGE:
        case DDS_XTypes_TI_STRING16_LARGE: tc->length = id->_u.string_ldefn.bound; break;
        case DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL:
            tc->length = id->_u.seq_sdefn.bound == 0 ? 0x7FFFFFFFu : id->_u.seq_sdefn.bound;
            break;
        case DDS_XTypes_TI_PLAIN_SEQUENCE_LARGE: tc->length = id->_u.seq_ldefn.bound; break;
        case DDS_XTypes_TI_PLAIN_ARRAY_SMALL: {
            ORXXCdrOctetSeq *b = (ORXXCdrOctetSeq *)&id->_u.array_sdefn.array_bound_seq;
            ok = setDimensions(
                tc, ORXXCdrOctetSeq_get_length(b),
                [b](int32_t i) { return (uint32_t)*ORXXCdrOctetSeq_get_reference(b, i); }, METHOD);
            break;
        }
        case DDS_XTypes_TI_PLAIN_ARRAY_LARGE: {
            ORXXCdrUnsignedLongSeq *b = (ORXXCdrUnsignedLongSeq *)&id->_u.array_ldefn.array_bound_seq;
            ok = setDimensions(
                tc, ORXXCdrUnsignedLongSeq_get_length(b),
                [b](int32_t i) { return *ORXXCdrUnsignedLongSeq_get_reference(b, i); }, METHOD);
            break;
        }
        default: break;
        }
    }
    // Matches the enterLevel above and, like it, is reached whether or not the node could be
    // built.
    leaveLevel(walk.guard);
    if (!ok) {
        ORXXCdrTypeCode_destroyTypeCode(tc);
        return false;
    }
    *out = tc;
    return true;
}

} // namespace

/* ---- Exported ------------------------------------------------------------------------ */

uint32_t ORXXCdrTypeObjectV2_getTypeCodeKindFromTypeObject(const DDS_XTypes_TypeObject *typeObject) noexcept
{
    static const char *const METHOD = "DDS_XTypes_TypeObject_getTypeKind";
    // A result of 0 means that there is no corresponding TypeCode kind. A null TypeObject gives it
    // without a log message; the other causes are logged.
    if (typeObject == nullptr) {
        return 0;
    }
    uint8_t typeKind = 0;
    bool hasBase = false;
    if (typeObject->_d == DDS_XTypes_EK_COMPLETE) {
        typeKind = typeObject->_u.complete._d;
        // Read before the kind is examined, but consulted just for TK_STRUCTURE. For other kinds
        // the value has no meaning.
        hasBase = typeObject->_u.complete._u.struct_type.header.base_type._d != 0;
    } else if (typeObject->_d == DDS_XTypes_EK_MINIMAL) {
        typeKind = typeObject->_u.minimal._d;
        hasBase = typeObject->_u.minimal._u.struct_type.header.base_type._d != 0;
    } else {
        // Does not return here: typeKind is still 0, which matches no case below, so the function
        // goes on to log the kind and return 0.
        ORX_TOV2_LOG_SU(METHOD, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_su, "DDS_XTypes_TypeObject discriminator",
                        typeObject->_d);
    }
    switch (typeKind) {
    case DDS_XTypes_TK_ALIAS: return ORX_CDR_TK_ALIAS;
    case DDS_XTypes_TK_ENUM: return ORX_CDR_TK_ENUM;
    // A structure with a base type is a VALUE in TypeCode terms, the same rule that structToCode
    // applies.
    case DDS_XTypes_TK_STRUCTURE: return hasBase ? ORX_CDR_TK_VALUE : ORX_CDR_TK_STRUCT;
    case DDS_XTypes_TK_UNION: return ORX_CDR_TK_UNION;
    case DDS_XTypes_TK_SEQUENCE: return ORX_CDR_TK_SEQUENCE;
    case DDS_XTypes_TK_ARRAY: return ORX_CDR_TK_ARRAY;
    default: break;
    }
    // Affects logging alone, since the result is 0 either way. A kind listed here but not
    // convertible, such as 0x62, logs one message; an unlisted one, such as 0x70, logs the extra
    // warning first.
    const bool known = typeKind <= 0x0D || typeKind == 0x10 || typeKind == 0x11 || typeKind == 0x20 ||
                       typeKind == 0x21 || typeKind == 0x30 || typeKind == 0x40 || typeKind == 0x41 ||
                       (typeKind >= 0x50 && typeKind <= 0x54) || (typeKind >= 0x60 && typeKind <= 0x62);
    if (!known) {
        ORXXCdrLogParam params[2] = {};
        params[0].kind = ORX_XCDR_LOG_PARAM_STRING;
        params[0].stringValue = "unknown DDS_XTypes_TypeObject TypeKind";
        params[1].kind = ORX_XCDR_LOG_PARAM_UINT32;
        params[1].uint32Value = typeKind;
        ORXXCdrLog_logWithParams(__FILE__, METHOD, __LINE__, ORX_XCDR_LOG_LEVEL_WARNING,
                                 ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_su, 2, params);
    }
    ORX_TOV2_LOG_SU(METHOD, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_su, "DDS_XTypes_TypeObject TypeKind", typeKind);
    return 0;
}

// Copies one annotation value, duplicating strings so that the TypeCode does not point into the
// TypeObject. Both pointers must be non-null, and the destination must already be initialized
// because its old content is finalized. Returns 0 with kind set to 0 when the value cannot be
// copied.
uint8_t
ORXXCdrTypeObjectV2_copyTypeCodeAnnotationParameterValue(ORXXCdrAnnotationParameterValue *typeCodeValue,
                                                         const DDS_XTypes_AnnotationParameterValue *value) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_copyTypeCodeAnnotationParameterValue";
    ORXXCdrAnnotationParameterValue &v = *typeCodeValue;
    // Releases what the destination held before, such as a string left by earlier annotation
    // setup, which the assignments below would otherwise leak.
    ORXXCdrAnnotationParameterValue_finalize(&v);
    // Clears the whole value, so that a narrow type such as an octet does not leave bytes of the
    // previous value beside it.
    v.value.raw = 0;
    switch (value->_d) {
    case DDS_XTypes_TK_BOOLEAN: v.value.booleanValue = value->_u.boolean_value; break;
    case DDS_XTypes_TK_BYTE: v.value.octetValue = value->_u.byte_value; break;
    case DDS_XTypes_TK_INT16: v.value.shortValue = value->_u.int16_value; break;
    case DDS_XTypes_TK_INT32: v.value.longValue = value->_u.int32_value; break;
    case DDS_XTypes_TK_INT64: v.value.longlongValue = value->_u.int64_value; break;
    case DDS_XTypes_TK_UINT16: v.value.ushortValue = value->_u.uint16_value; break;
    case DDS_XTypes_TK_UINT32: v.value.ulongValue = value->_u.uint32_value; break;
    case DDS_XTypes_TK_UINT64: v.value.ulonglongValue = value->_u.uint64_value; break;
    case DDS_XTypes_TK_FLOAT32: v.value.floatValue = value->_u.float32_value; break;
    case DDS_XTypes_TK_FLOAT64: v.value.doubleValue = value->_u.float64_value; break;
    case DDS_XTypes_TK_INT8: v.value.int8Value = value->_u.int8_value; break;
    case DDS_XTypes_TK_UINT8: v.value.uint8Value = value->_u.uint8_value; break;
    case DDS_XTypes_TK_CHAR8: v.value.charValue = value->_u.char_value; break;
    case DDS_XTypes_TK_CHAR16: v.value.wcharValue = value->_u.wchar_value; break;
    // This case and the two string cases set kind themselves and return; the scalar cases above
    // break out to the shared assignment at the end.
    case DDS_XTypes_TK_ENUM:
        v.kind = ORX_CDR_TK_ENUM;
        v.value.enumValue = value->_u.enumerated_value;
        return 1;
    case DDS_XTypes_TK_STRING8:
        // A null source becomes an empty string, so a value of kind STRING has a pointer that can
        // be read.
        v.value.stringValue =
            ORXXCdrString_duplicate(value->_u.string8_value != nullptr ? value->_u.string8_value : "");
        if (v.value.stringValue == nullptr) {
            ORX_TOV2_LOG_SS(METHOD, ORX_XCDR_LOG_MSG_COPY_FAILURE_ss, "TypeObjectV2", "string");
            // Keeps readers from taking the null pointer for a string value.
            v.kind = 0;
            return 0;
        }
        v.kind = ORX_CDR_TK_STRING;
        return 1;
    case DDS_XTypes_TK_STRING16: {
        // A single terminating zero, used as the empty wide string when the source is null.
        static const ORXXCdrWchar empty = 0;
        v.value.wstringValue =
            ORXXCdrWString_duplicate(value->_u.string16_value != nullptr ? value->_u.string16_value : &empty);
        if (v.value.wstringValue == nullptr) {
            ORX_TOV2_LOG_DD(METHOD, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_BUFFER_dd, 0, 0);
            v.kind = 0;
            return 0;
        }
        v.kind = ORX_CDR_TK_WSTRING;
        return 1;
    }
    default:
        /* TK_FLOAT128 and unknown kinds. */
        v.kind = 0;
        // copyBuiltinToBlock treats this as a failure, so a type with such a default, minimum or
        // maximum is refused as a whole and not converted without the annotation.
        return 0;
    }
    // Reached by the scalar cases alone; their TypeCode kind follows from the same mapping that
    // primitiveTypeCode uses.
    v.kind = typeCodeKindOf(value->_d);
    return 1;
}

// Gives the name of a MINIMAL member, 8 digits for the 4 bytes. The array size in the parameter is
// not enforced by the language, so the caller must supply that many bytes. The result is a heap
// string owned by the caller.
char *ORXXCdrTypeObjectV2_nameHashToHexString(const uint8_t nameHash[4]) noexcept
{
    return hexString(nameHash, DDS_XTypes_NAME_HASH_LENGTH);
}

// Gives the name of a MINIMAL type, 28 digits for the 14 bytes, with the same ownership as the
// name hash version.
char *ORXXCdrTypeObjectV2_duplicateEquivalenceHashAsHexString(const uint8_t hash[14]) noexcept
{
    return hexString(hash, DDS_XTypes_EQUIVALENCE_HASH_LENGTH);
}

// equivalenceHash is used for the name of a MINIMAL root and may be null; nested types take theirs
// from the identifiers that lead to them. Names, labels and bounds are copied, so the TypeObjects
// need to live just as long as the call.
uint8_t ORXXCdrTypeObjectV2_typeObjectToTypeCode(ORXCdrTypeCode **typeCode, const DDS_XTypes_TypeObject *typeObject,
                                                 const uint8_t *equivalenceHash, ORXXCdrTypeObjectV2LookupFnc lookup,
                                                 void *context) noexcept
{
    if (typeCode == nullptr) {
        return 0;
    }
    // The guard is new for each call, so the depth limit and step budget apply to one conversion
    // and nothing carries over to the next. The null chain marks the root.
    ToCodeWalk walk{newWalkGuard(), lookup, context};
    return objectToCode(walk, nullptr, typeCode, typeObject, equivalenceHash) ? 1 : 0;
}

// Starts the same walk from an identifier. For a primitive identifier *typeCode points to a shared
// global node and not to a new heap tree.
uint8_t ORXXCdrTypeObjectV2_typeIdentifierToTypeCode(ORXCdrTypeCode **typeCode, ORXXCdrTypeObjectV2LookupFnc lookup,
                                                     void *context,
                                                     const DDS_XTypes_TypeIdentifier *identifier) noexcept
{
    if (typeCode == nullptr) {
        return 0;
    }
    ToCodeWalk walk{newWalkGuard(), lookup, context};
    return identifierToCode(walk, nullptr, typeCode, identifier) ? 1 : 0;
}

// Converts the COMPLETE TypeObject of the holder if there is one, else the MINIMAL one. The
// parameter failures below return before *typeCode is written.
uint8_t ORXXCdrTypeObjectV2_convertToTypeCode(ORXCdrTypeCode **typeCode, const ORXXCdrTypeObjectV2 *holder) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_convertToTypeCode";
    if (typeCode == nullptr) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s, "typeCode");
        return 0;
    }
    if (holder == nullptr) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s, "typeObjectV2");
        return 0;
    }
    const ORXXCdrLibraryElement *element = nullptr;
    ORXXCdrTypeObjectV2TypeLibrary *library = nullptr;
    // The element and its library are chosen together, because hash identifiers inside a
    // TypeObject are resolved in the library of the same form. If the COMPLETE object is present
    // without its library, the call fails; it does not fall back to MINIMAL.
    if (holder->complete.typeObject != nullptr) {
        element = &holder->complete;
        library = holder->completeLibrary;
    } else if (holder->minimal.typeObject != nullptr) {
        element = &holder->minimal;
        library = holder->minimalLibrary;
    } else {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s,
                       "Either COMPLETE or MINIMAL TypeObjectV2 must be provided");
        return 0;
    }
    if (library == nullptr) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s, "ORXXCdrTypeObjectV2TypeLibrary");
        return 0;
    }
    // The library travels as the opaque context and comes back to the lookup function with each
    // hash identifier.
    return ORXXCdrTypeObjectV2_typeObjectToTypeCode(typeCode, element->typeObject,
                                                    element->typeIdentifier._u.equivalence_hash,
                                                    ORXXCdrTypeObjectV2TypeLibrary_lookupTypeObject, library);
}

// Builds a temporary library from the COMPLETE pairs, converts the identifier of the first pair
// against it, and deletes the library again. The first pair therefore has to describe the
// top-level type; the order of the others does not matter.
uint8_t ORXXCdrTypeObjectV2_createTypeCodeFromPairSeq(ORXCdrTypeCode **typeCode,
                                                      const DDS_XTypes_TypeIdentifierTypeObjectPairSeq *pairs) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_createTypeCodeFromPairSeq";
    DDS_XTypes_TypeIdentifierTypeObjectPairSeq *seq = (DDS_XTypes_TypeIdentifierTypeObjectPairSeq *)pairs;
    if (typeCode == nullptr || seq == nullptr) {
        return 0;
    }
    *typeCode = nullptr;
    const int32_t length = DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(seq);
    if (length <= 0) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s, "Empty input sequence");
        return 0;
    }
    const DDS_XTypes_TypeIdentifierTypeObjectPair *first =
        DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(seq, 0);
    // Checked before the library is created, so this failure has nothing to clean up.
    if (first == nullptr || !isHashIdentifier(first->type_identifier._d)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s,
                       "Invalid TypeObject discriminator in top-level pair");
        return 0;
    }
    ORXXCdrTypeObjectV2TypeLibrary *library = ORXXCdrTypeObjectV2TypeLibrary_new();
    if (library == nullptr) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "library for COMPLETE TypeObjectV2");
        return 0;
    }
    bool ok = true;
    // Failures inside the loop clear ok and leave it without returning, so that the library is
    // deleted at the end of the function.
    for (int32_t i = 0; ok && i < length; ++i) {
        const DDS_XTypes_TypeIdentifierTypeObjectPair *pair =
            DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(seq, i);
        // Pairs of another form are skipped and do not count as errors.
        if (pair == nullptr || pair->type_identifier._d != DDS_XTypes_EK_COMPLETE) {
            continue;
        }
        /* A peer's pair is filed only under the hash its TypeObject really
         * has: a forged identifier could otherwise stand for another type or
         * make a TypeObject reach itself. */
        uint8_t hash[DDS_XTypes_EQUIVALENCE_HASH_LENGTH];
        // Filled in by the hash computation and passed on when the TypeObject is filed, so the
        // size is not computed twice.
        uint32_t size = 0;
        // The discriminator is compared first, so a TypeObject of the wrong form is refused before
        // any hashing. One mismatch rejects the whole sequence, even if the top-level type does
        // not use that pair.
        if (pair->type_object._d != DDS_XTypes_EK_COMPLETE ||
            !ORXXCdrTypeObjectV2_computeEquivalenceHash(hash, &size, &pair->type_object, nullptr) ||
            memcmp(hash, pair->type_identifier._u.equivalence_hash, sizeof(hash)) != 0) {
            ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_ASSERT_FAILURE_s,
                           "TypeObject does not hash to its pair's identifier");
            ok = false;
            break;
        }
        // The library gets its own copy, which leaves the caller's pairs untouched when the
        // library is deleted.
        DDS_XTypes_TypeObject *dup = DDS_XTypes_TypeObject_dup(&pair->type_object);
        if (dup == nullptr) {
            ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "dup COMPLETE TypeObject for library");
            ok = false;
            break;
        }
        if (!ORXXCdrTypeObjectV2_assertTypeObjectInLibrary(library, dup, &pair->type_identifier, size, nullptr)) {
            ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_ADD_FAILURE_s, "COMPLETE TypeObjectV2 to library");
            ok = false;
        }
    }
    // Conversion waits until the pairs have been filed, because the top-level type may refer to
    // later ones: pair 0 can be a struct whose member type is found in pair 2.
    if (ok) {
        ok = ORXXCdrTypeObjectV2_typeIdentifierToTypeCode(typeCode, ORXXCdrTypeObjectV2TypeLibrary_lookupTypeObject,
                                                          library, &first->type_identifier) != 0;
    }
    // Possible at this point because the finished tree holds copies and does not point into the
    // library's TypeObjects.
    ORXXCdrTypeObjectV2TypeLibrary_delete(library);
    return ok ? 1 : 0;
}
