/* TypeObjects and TypeIdentifiers from in-memory TypeCodes.
 *
 * One recursion: typeCodeToIdentifier describes primitives, strings and
 * plain collections in the identifier alone and, for a constructed type,
 * builds its TypeObjects (buildTypeObjects), hashes them and files them in
 * the caller's libraries; the builders ask typeCodeToIdentifier for every
 * type they refer to. A named type found in a library is not built again, so
 * a type shared by many members is converted once.
 *
 * The walk carries the chain of constructed TypeCodes being built (a type
 * met again on it reaches itself and is refused: it would be filed only
 * after itself), a depth limit and a step budget (WalkGuard). */
#include "xcdr/typeObjectV2/TypeObjectV2.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "osapi/hash/Hash.h"
#include "osapi/memory/Heap.h"
#include "xcdr/infrastructure/String.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObjectV2/TypeObjectV2_impl.h"

using namespace zeph::xcdr::detail;

namespace {

// State of one walk, created afresh by each exported entry point, so the depth and step limits in
// guard start over with every call. It is passed by reference all the way down, which makes the
// step budget cover the whole type graph and not one branch. The libraries and the allocator are
// borrowed from the caller. A library may be null when its form, COMPLETE or MINIMAL, is not asked
// for, because the null request is passed down and that library is then never consulted. The
// allocator is used only when a TypeObject is hashed.
struct ToObjectWalk {
    WalkGuard guard;
    ORXXCdrPluggableMemoryAllocator *allocator;
    ORXXCdrTypeObjectV2TypeLibrary *completeLibrary;
    ORXXCdrTypeObjectV2TypeLibrary *minimalLibrary;
};

// Declared ahead because the recursion is mutual: this calls buildTypeObjects, whose builders come
// back here through referTo. A null identifier means that form is not wanted, and the null is
// passed on to every nested type.
bool typeCodeToIdentifier(ToObjectWalk &walk, const InProgress *chain, DDS_XTypes_TypeIdentifier *minimalId,
                          DDS_XTypes_TypeIdentifier *completeId, const ORXCdrTypeCode *tc) noexcept;
// Each slot argument has three states: a null pointer means the form is not wanted, a slot holding
// null asks for a TypeObject to be found or created, and a slot holding a TypeObject asks for that
// one to be filled.
bool buildTypeObjects(ToObjectWalk &walk, const InProgress *chain, const ORXCdrTypeCode *tc,
                      DDS_XTypes_TypeObject **complete, DDS_XTypes_TypeObject **minimal) noexcept;

/* Identifiers of a type the builders refer to (either may be null). */
bool referTo(ToObjectWalk &walk, const InProgress *chain, DDS_XTypes_TypeIdentifier *minimalId,
             DDS_XTypes_TypeIdentifier *completeId, const ORXCdrTypeCode *tc, const char *method) noexcept
{
    // The nested type is fully converted, hashed and filed before this returns, so the identifier
    // written into the parent is final. That order matters because the parent's own hash covers
    // the identifiers of the types it refers to.
    if (!typeCodeToIdentifier(walk, chain, minimalId, completeId, tc)) {
        ORX_TOV2_LOG_S(method, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "TypeIdentifier from TypeCode");
        return false;
    }
    return true;
}

// A null name is a failure here, not an empty string. Since the COMPLETE form stores names, a type
// or member without one cannot be converted to COMPLETE, while the MINIMAL builders never call
// this and hash "" for a missing member name.
bool setName(char **slot, const char *name, const char *method) noexcept
{
    if (name == nullptr || ORXXCdrString_replace(slot, name) == nullptr) {
        ORX_TOV2_LOG_S(method, ORX_XCDR_LOG_MSG_SET_FAILURE_s, "string");
        return false;
    }
    return true;
}

// The name is first read as a hash already spelled out in hexadecimal, and only otherwise run
// through MD5. A member whose real name is eight uppercase hex digits, such as "CAFE0123",
// therefore gets the bytes CA FE 01 23 and not a digest. The name must not be null, as
// computeNameHash takes its length.
void nameHashOf(uint8_t hash[4], const char *name) noexcept
{
    if (!ORXXCdrTypeObjectV2_nameHashFromHexString(hash, name)) {
        ORXXCdrTypeObjectV2_computeNameHash(hash, name);
    }
}

// Exactly one extensibility flag results: a kind that is neither final nor mutable falls to
// appendable. getTypeFlagsFromTypeCode adds the nested and autoid flags on top.
uint16_t extensibilityFlags(const ORXCdrTypeCode *tc) noexcept
{
    switch (ORXXCdrTypeCode_getExtensibilityKind(tc)) {
    case ORX_CDR_EXTENSIBILITY_FINAL: return DDS_XTypes_TYPE_FLAG_IS_FINAL;
    case ORX_CDR_EXTENSIBILITY_MUTABLE: return DDS_XTypes_TYPE_FLAG_IS_MUTABLE;
    default: return DDS_XTypes_TYPE_FLAG_IS_APPENDABLE;
    }
}

/* ---- Annotations ---------------------------------------------------------------- */

} // namespace

// Copies the value into the union branch selected by its kind and then sets the discriminator to
// match, returning 1 on success and 0 on failure. Both pointers are dereferenced unchecked, so
// neither may be null. The scalar cases break out to the shared discriminator assignment at the
// end; the string cases return on their own because they can fail and set their discriminator
// directly.
uint8_t
ORXXCdrTypeObjectV2_setTypeObjectAnnotationParameterValue(DDS_XTypes_AnnotationParameterValue *value,
                                                          const ORXXCdrAnnotationParameterValue *typeCodeValue) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_setTypeObjectAnnotationParameterValue";
    const ORXXCdrAnnotationParameterValue &v = *typeCodeValue;
    switch (v.kind) {
    case ORX_CDR_TK_BOOLEAN: value->_u.boolean_value = v.value.booleanValue; break;
    case ORX_CDR_TK_OCTET: value->_u.byte_value = v.value.octetValue; break;
    case ORX_CDR_TK_SHORT: value->_u.int16_value = v.value.shortValue; break;
    case ORX_CDR_TK_LONG: value->_u.int32_value = v.value.longValue; break;
    case ORX_CDR_TK_LONGLONG: value->_u.int64_value = v.value.longlongValue; break;
    case ORX_CDR_TK_USHORT: value->_u.uint16_value = v.value.ushortValue; break;
    case ORX_CDR_TK_ULONG: value->_u.uint32_value = v.value.ulongValue; break;
    case ORX_CDR_TK_ULONGLONG: value->_u.uint64_value = v.value.ulonglongValue; break;
    case ORX_CDR_TK_FLOAT: value->_u.float32_value = v.value.floatValue; break;
    case ORX_CDR_TK_DOUBLE: value->_u.float64_value = v.value.doubleValue; break;
    case ORX_CDR_TK_INT8: value->_u.int8_value = v.value.int8Value; break;
    case ORX_CDR_TK_UINT8: value->_u.uint8_value = v.value.uint8Value; break;
    case ORX_CDR_TK_CHAR: value->_u.char_value = v.value.charValue; break;
    case ORX_CDR_TK_WCHAR: value->_u.wchar_value = v.value.wcharValue; break;
    case ORX_CDR_TK_ENUM: value->_u.enumerated_value = v.value.enumValue; break;
    // The string is duplicated into the value, so the result does not depend on the TypeCode's
    // lifetime. A null string is stored as an empty one. The discriminator is set only after the
    // copy succeeded, so it never announces a string that is not there.
    case ORX_CDR_TK_STRING:
        if (ORXXCdrString_replace(&value->_u.string8_value,
                                  v.value.stringValue != nullptr ? v.value.stringValue : "") == nullptr) {
            ORX_TOV2_LOG_SS(METHOD, ORX_XCDR_LOG_MSG_COPY_FAILURE_ss, "TypeObjectV2", "string");
            return 0;
        }
        value->_d = DDS_XTypes_TK_STRING8;
        return 1;
    case ORX_CDR_TK_WSTRING: {
        // A static terminator serves as the empty wide string to copy from when the TypeCode holds
        // null, matching what the narrow case does with "".
        static const ORXXCdrWchar empty = 0;
        if (ORXXCdrWString_replace(&value->_u.string16_value,
                                   v.value.wstringValue != nullptr ? v.value.wstringValue : &empty) == nullptr) {
            ORX_TOV2_LOG_DD(METHOD, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_BUFFER_dd, 0, 0);
            return 0;
        }
        value->_d = DDS_XTypes_TK_STRING16;
        return 1;
    }
    default:
        /* Long double and kinds without a value are refused. */
        value->_d = 0;
        value->_u.uint64_value = 0;
        return 0;
    }
    // Enum is given its discriminator by hand; the other scalar kinds that reach this line go
    // through xtypesKindOf.
    value->_d = v.kind == ORX_CDR_TK_ENUM ? (uint8_t)DDS_XTypes_TK_ENUM : xtypesKindOf(v.kind);
    return 1;
}

namespace {

// Allocates a record, zeroes it and then runs the optional initializer, in that order, so the
// initializer starts from zeros and a record without one has null pointers throughout. copyBuiltin
// relies on this when it tests default_value, min and max for null. Returns null on failure, and
// only the allocation failure is logged here.
template <class T>
T *newZeroedRecord(int32_t (*init)(T *), const char *what, const char *method) noexcept
{
    T *x = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&x, T)) {
        ORX_TOV2_LOG_SU(method, ORX_XCDR_LOG_MSG_ALLOCATE_STRUCTURE_FAILURE_su, what, (uint32_t)sizeof(T));
        return nullptr;
    }
    memset((void *)x, 0, sizeof(T));
    if (init != nullptr && !init(x)) {
        ORXOsapiHeap_freeStructure(x);
        return nullptr;
    }
    return x;
}

// Finalizes before freeing, because the record's own strings and values can no longer be reached
// once its memory is gone. The slot is cleared so that a later delete of the enclosing TypeObject
// does not release the record a second time. An empty slot is left alone.
template <class T>
void deleteRecord(T **slot, void (*fin)(T *)) noexcept
{
    if (*slot != nullptr) {
        fin(*slot);
        ORXOsapiHeap_freeStructure(*slot);
        *slot = nullptr;
    }
}

// Uses the type's own initializer on top of the zeroing, since the value is a discriminated union
// that setTypeObjectAnnotationParameterValue then fills.
DDS_XTypes_AnnotationParameterValue *newValue(const char *what, const char *method) noexcept
{
    return newZeroedRecord<DDS_XTypes_AnnotationParameterValue>(DDS_XTypes_AnnotationParameterValue_initialize, what,
                                                                method);
}

/* The builtin annotations that apply to an annotation block: a default
 * value (COMPLETE only, judged against the type), a range, a unit. The
 * record is created only when one applies. Works for both record kinds,
 * which share unit, min and max. */
template <class Rec>
bool copyBuiltin(Rec **slot, const ORXXCdrTypeCodeAnnotations *block, const ORXCdrTypeCode *type, bool withDefault,
                 const char *recName, const char *method) noexcept
{
    // Decides first what applies and touches the slot only afterwards. When nothing applies the
    // function succeeds and leaves the slot as it was, so a null record pointer is a normal result
    // and means there are no builtin annotations.
    bool wantDefault = false;
    // The record kind is told apart by its size, so the two structs must keep different sizes. The
    // test has to be resolved at compile time: the minimal record has no default_value member, and
    // an ordinary if would not compile for it.
    if constexpr (sizeof(Rec) == sizeof(DDS_XTypes_AppliedBuiltinMemberAnnotations)) {
        wantDefault =
            withDefault && type != nullptr && ORXXCdrTypeCode_hasNonDefaultDefault(type, &block->defaultValue);
    }
    uint8_t minDiffers = 0;
    uint8_t maxDiffers = 0;
    ORXXCdrTypeCodeAnnotations_hasNonDefaultRangeEx(block, &minDiffers, &maxDiffers);
    const bool wantUnit = block->unit != nullptr && block->unit[0] != '\0';
    if (!wantDefault && !minDiffers && !maxDiffers && !wantUnit) {
        return true;
    }
    // Remembers whether the record was created in this call. On failure only such a record is
    // deleted; one that was already in the slot stays there for its owner to release.
    const bool made = *slot == nullptr;
    if (made) {
        *slot = newZeroedRecord<Rec>(nullptr, recName, method);
        if (*slot == nullptr) {
            return false;
        }
    }
    Rec *rec = *slot;
    bool ok = true;
    if constexpr (sizeof(Rec) == sizeof(DDS_XTypes_AppliedBuiltinMemberAnnotations)) {
        if (wantDefault) {
            if (rec->default_value == nullptr) {
                rec->default_value = newValue("DDS_XTypes_AnnotationParameterValue default annotation", method);
            }
            // The new value is attached to the record before it is filled, so if filling fails the
            // value is released together with the record rather than separately here.
            ok = rec->default_value != nullptr &&
                 ORXXCdrTypeObjectV2_setTypeObjectAnnotationParameterValue(rec->default_value, &block->defaultValue);
            if (!ok) {
                ORX_TOV2_LOG_S(method, ORX_XCDR_LOG_MSG_SET_FAILURE_s, "default TypeObjectAnnotationParameterValue");
            }
        }
    }
    // The remaining steps run only while ok holds, so the first failure skips the rest and falls
    // through to the single cleanup below. Minimum and maximum are judged apart: a block that sets
    // only a minimum gets rec->min, and rec->max stays null.
    if (ok && minDiffers) {
        if (rec->min == nullptr) {
            rec->min = newValue("DDS_XTypes_AnnotationParameterValue min annotation", method);
        }
        ok = rec->min != nullptr &&
             ORXXCdrTypeObjectV2_setTypeObjectAnnotationParameterValue(rec->min, &block->minValue);
        if (!ok) {
            ORX_TOV2_LOG_S(method, ORX_XCDR_LOG_MSG_SET_FAILURE_s, "min TypeObjectAnnotationParameterValue");
        }
    }
    if (ok && maxDiffers) {
        if (rec->max == nullptr) {
            rec->max = newValue("DDS_XTypes_AnnotationParameterValue max annotation", method);
        }
        ok = rec->max != nullptr &&
             ORXXCdrTypeObjectV2_setTypeObjectAnnotationParameterValue(rec->max, &block->maxValue);
        if (!ok) {
            ORX_TOV2_LOG_S(method, ORX_XCDR_LOG_MSG_SET_FAILURE_s, "max TypeObjectAnnotationParameterValue");
        }
    }
    if (ok && wantUnit) {
        ok = ORXXCdrString_replace(&rec->unit, block->unit) != nullptr;
        if (!ok) {
            ORX_TOV2_LOG_S(method, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "unit annotation");
        }
    }
    if (!ok && made) {
        // The matching finalizer has to be chosen at compile time, since each one accepts only its
        // own record type.
        if constexpr (sizeof(Rec) == sizeof(DDS_XTypes_AppliedBuiltinMemberAnnotations)) {
            deleteRecord(slot, DDS_XTypes_AppliedBuiltinMemberAnnotations_finalize);
        } else {
            deleteRecord(slot, DDS_XTypes_MinimalAppliedBuiltinMemberAnnotations_finalize);
        }
    }
    return ok;
}

// Passes the member's type so that a default can be compared with what that type would have
// anyway; only a default that differs is recorded. A member without a type never gets a default
// annotation.
bool completeMemberAnnotations(DDS_XTypes_AppliedBuiltinMemberAnnotations **slot, const ORXCdrTypeCodeMember *m,
                               const char *method) noexcept
{
    return copyBuiltin(slot, &m->annotations, m->type, true, "DDS_XTypes_AppliedBuiltinMemberAnnotations", method);
}

// Asks for no default and passes no type, because the MINIMAL record has nowhere to store one.
// Range and unit are still copied, so they are part of the data hashed for the MINIMAL form.
bool minimalMemberAnnotations(DDS_XTypes_MinimalAppliedBuiltinMemberAnnotations **slot, const ORXCdrTypeCodeMember *m,
                              const char *method) noexcept
{
    return copyBuiltin(slot, &m->annotations, nullptr, false, "DDS_XTypes_MinimalAppliedBuiltinMemberAnnotations",
                       method);
}

/* ---- Builders ----------------------------------------------------------------------- */

uint16_t structMemberFlags(const ORXCdrTypeCodeMember *m) noexcept
{
    // Key takes precedence: a key member is marked must-understand and is never optional.
    // Otherwise a member is optional when it is not flagged as required and carries no labels. For
    // example, a non-key member with the required flag clear and labelCount 0 gets TRY_CONSTRUCT1
    // and IS_OPTIONAL, and IS_EXTERNAL too if it is a pointer.
    uint16_t flags = DDS_XTypes_MEMBER_FLAG_TRY_CONSTRUCT1;
    if (m->flags & ORX_CDR_MEMBER_FLAG_KEY) {
        flags |= DDS_XTypes_MEMBER_FLAG_IS_KEY | DDS_XTypes_MEMBER_FLAG_IS_MUST_UNDERSTAND;
    } else if (!(m->flags & ORX_CDR_MEMBER_FLAG_REQUIRED) && m->labelCount == 0) {
        flags |= DDS_XTypes_MEMBER_FLAG_IS_OPTIONAL;
    }
    if (m->isPointer) {
        flags |= DDS_XTypes_MEMBER_FLAG_IS_EXTERNAL;
    }
    if (m->annotations.mustUnderstand) {
        flags |= DDS_XTypes_MEMBER_FLAG_IS_MUST_UNDERSTAND;
    }
    return flags;
}

// Fills one or both forms in a single pass, so nested types are walked once for the two. c and m
// are views into the caller's TypeObjects, and null where that form is not wanted; every later
// step tests them. Members keep their declared order. On failure the objects are left partly
// filled and buildTypeObjects deletes them.
bool structBuilder(ToObjectWalk &walk, const InProgress *chain, const ORXCdrTypeCode *tc,
                   DDS_XTypes_TypeObject *complete, DDS_XTypes_TypeObject *minimal) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_structTypeCodeToTypeObject";
    DDS_XTypes_CompleteStructType *c = complete != nullptr ? &complete->_u.complete._u.struct_type : nullptr;
    DDS_XTypes_MinimalStructType *m = minimal != nullptr ? &minimal->_u.minimal._u.struct_type : nullptr;
    const uint16_t flags = ORXXCdrTypeObjectV2_getTypeFlagsFromTypeCode(tc);
    if (c != nullptr) {
        complete->_u.complete._d = DDS_XTypes_TK_STRUCTURE;
        c->struct_flags = flags;
        // A discriminator of 0 stands for no base type. It is overwritten by referTo below when
        // the TypeCode has a contentType, which for a struct is the base.
        c->header.base_type._d = 0;
    }
    if (m != nullptr) {
        minimal->_u.minimal._d = DDS_XTypes_TK_STRUCTURE;
        m->struct_flags = flags;
        m->header.base_type._d = 0;
    }
    // For a struct a null contentType is valid and simply skipped, unlike for a union or an alias,
    // where referTo is called regardless and a null type fails.
    if (tc->contentType != nullptr &&
        !referTo(walk, chain, m != nullptr ? &m->header.base_type : nullptr,
                 c != nullptr ? &c->header.base_type : nullptr, tc->contentType, METHOD)) {
        return false;
    }
    if (c != nullptr && !setName(&c->header.detail.type_name, tc->name, METHOD)) {
        return false;
    }
    // The count is cast to a signed type because the sequences use signed lengths. A memberCount
    // above 0x7FFFFFFF turns negative and is refused below before anything is allocated.
    const int32_t count = (int32_t)tc->memberCount;
    if (count == 0) {
        return true;
    }
    // Both sequences get their full length before the loop. The references taken inside it are
    // handed to the recursion, and they stay valid because the sequences are not resized again.
    if (tc->members == nullptr || count < 0 ||
        (c != nullptr && !DDS_XTypes_CompleteStructMemberSeq_ensure_length(&c->member_seq, count, count)) ||
        (m != nullptr && !DDS_XTypes_MinimalStructMemberSeq_ensure_length(&m->member_seq, count, count))) {
        ORX_TOV2_LOG_DD(METHOD, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd, count,
                        (int32_t)sizeof(DDS_XTypes_CompleteStructMember));
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        const ORXCdrTypeCodeMember *tm = &tc->members[i];
        DDS_XTypes_CompleteStructMember *cm =
            c != nullptr ? DDS_XTypes_CompleteStructMemberSeq_get_reference(&c->member_seq, i) : nullptr;
        DDS_XTypes_MinimalStructMember *mm =
            m != nullptr ? DDS_XTypes_MinimalStructMemberSeq_get_reference(&m->member_seq, i) : nullptr;
        const uint16_t memberFlags = structMemberFlags(tm);
        if (mm != nullptr) {
            mm->common.member_id = tm->id;
            mm->common.member_flags = memberFlags;
        }
        if (cm != nullptr) {
            cm->common.member_id = tm->id;
            cm->common.member_flags = memberFlags;
        }
        // One call fills the identifiers of both forms. A member without a type is passed over and
        // its identifier keeps the value it had when the sequence was sized.
        if (tm->type != nullptr && !referTo(walk, chain, mm != nullptr ? &mm->common.member_type_id : nullptr,
                                            cm != nullptr ? &cm->common.member_type_id : nullptr, tm->type, METHOD)) {
            return false;
        }
        if (cm != nullptr) {
            if (!completeMemberAnnotations(&cm->detail.ann_builtin, tm, METHOD)) {
                ORX_TOV2_LOG_SS(METHOD, ORX_XCDR_LOG_MSG_COPY_FAILURE_ss, "complete struct member",
                                "member annotations");
                return false;
            }
            if (!setName(&cm->detail.name, tm->name, METHOD)) {
                return false;
            }
        }
        if (mm != nullptr) {
            // The MINIMAL form keeps four bytes of hash in place of the name. A missing name is
            // replaced by "" because the hash function needs a real string.
            nameHashOf(mm->detail.name_hash, tm->name != nullptr ? tm->name : "");
            if (!minimalMemberAnnotations(&mm->ann_builtin, tm, METHOD)) {
                ORX_TOV2_LOG_SS(METHOD, ORX_XCDR_LOG_MSG_COPY_FAILURE_ss, "minimal struct member",
                                "member annotations");
                return false;
            }
        }
    }
    return true;
}

// Fills the part that the COMPLETE and MINIMAL members have in common, and is called once for each
// so that both own a label sequence. The index must be below memberCount. Returns false when
// several labels are announced without an array, or when the sequence cannot be sized.
bool unionCommon(const ORXCdrTypeCode *tc, DDS_XTypes_CommonUnionMember *common, uint32_t index) noexcept
{
    const ORXCdrTypeCodeMember *tm = &tc->members[index];
    common->member_id = tm->id;
    uint16_t flags = DDS_XTypes_MEMBER_FLAG_TRY_CONSTRUCT1;
    // An index is never negative, so a negative defaultIndex matches no member and no default flag
    // is set.
    if ((int32_t)index == tc->defaultIndex) {
        flags |= DDS_XTypes_MEMBER_FLAG_IS_DEFAULT;
    }
    if (tm->isPointer) {
        flags |= DDS_XTypes_MEMBER_FLAG_IS_EXTERNAL;
    }
    common->member_flags = flags;
    // First pass: counts the labels to keep so the sequence can be sized once. The default label
    // is a marker and not a real case value, so it is left out. Labels {1, default, 3} give kept =
    // 2 and a sequence of {1, 3}; a member with only the default label gets an empty sequence and
    // is recognised by its IS_DEFAULT flag.
    int32_t kept = 0;
    for (uint32_t j = 0; j < tm->labelCount; ++j) {
        // A single label is stored in the member itself, and several in the labels array. The 0
        // only avoids reading a null array while counting, as that case is refused right after the
        // loop.
        const int32_t label = tm->labelCount == 1 ? tm->label : (tm->labels != nullptr ? tm->labels[j] : 0);
        kept += label != ORX_CDR_UNION_DEFAULT_LABEL ? 1 : 0;
    }
    if (tm->labelCount > 1 && tm->labels == nullptr) {
        return false;
    }
    if (!ORXXCdrLongSeq_ensure_length(&common->label_seq, kept, kept)) {
        ORX_TOV2_LOG_DD("ORXXCdrTypeObjectV2_commonUnionMemberFromTypeCode", ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd,
                        kept, 4);
        return false;
    }
    // Second pass: at moves only when a label is kept, so it ends equal to kept. Both passes must
    // apply the same test, or the writes would run past the length set above or leave entries
    // unset.
    int32_t at = 0;
    for (uint32_t j = 0; j < tm->labelCount; ++j) {
        const int32_t label = tm->labelCount == 1 ? tm->label : tm->labels[j];
        if (label != ORX_CDR_UNION_DEFAULT_LABEL) {
            *ORXXCdrLongSeq_get_reference(&common->label_seq, at++) = label;
        }
    }
    return true;
}

// Works like structBuilder, with two differences: contentType is the discriminator and is
// required, and the labels come from unionCommon. Either form may be absent, and a failure leaves
// partly filled objects for buildTypeObjects to delete.
bool unionBuilder(ToObjectWalk &walk, const InProgress *chain, const ORXCdrTypeCode *tc,
                  DDS_XTypes_TypeObject *complete, DDS_XTypes_TypeObject *minimal) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_unionTypeCodeToTypeObject";
    DDS_XTypes_CompleteUnionType *c = complete != nullptr ? &complete->_u.complete._u.union_type : nullptr;
    DDS_XTypes_MinimalUnionType *m = minimal != nullptr ? &minimal->_u.minimal._u.union_type : nullptr;
    const uint16_t flags = ORXXCdrTypeObjectV2_getTypeFlagsFromTypeCode(tc);
    // The discriminator is must-understand in every union, whatever the TypeCode says about its
    // members.
    const uint16_t discFlags = DDS_XTypes_MEMBER_FLAG_TRY_CONSTRUCT1 | DDS_XTypes_MEMBER_FLAG_IS_MUST_UNDERSTAND;
    if (c != nullptr) {
        complete->_u.complete._d = DDS_XTypes_TK_UNION;
        c->union_flags = flags;
        c->discriminator.common.member_flags = discFlags;
        if (!setName(&c->header.detail.type_name, tc->name, METHOD)) {
            return false;
        }
    }
    if (m != nullptr) {
        minimal->_u.minimal._d = DDS_XTypes_TK_UNION;
        m->union_flags = flags;
        m->discriminator.common.member_flags = discFlags;
    }
    // Converts the discriminator type before the members. It also runs when the union has no
    // members, so an empty union still needs a valid discriminator type.
    if (!referTo(walk, chain, m != nullptr ? &m->discriminator.common.type_id : nullptr,
                 c != nullptr ? &c->discriminator.common.type_id : nullptr, tc->contentType, METHOD)) {
        return false;
    }
    const int32_t count = (int32_t)tc->memberCount;
    if (count == 0) {
        return true;
    }
    if (tc->members == nullptr || count < 0 ||
        (c != nullptr && !DDS_XTypes_CompleteUnionMemberSeq_ensure_length(&c->member_seq, count, count)) ||
        (m != nullptr && !DDS_XTypes_MinimalUnionMemberSeq_ensure_length(&m->member_seq, count, count))) {
        ORX_TOV2_LOG_DD(METHOD, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd, count,
                        (int32_t)sizeof(DDS_XTypes_CompleteUnionMember));
        return false;
    }
    // Each form gets its flags, labels, names and annotations first, and the member type is then
    // resolved once for both.
    for (int32_t i = 0; i < count; ++i) {
        const ORXCdrTypeCodeMember *tm = &tc->members[i];
        DDS_XTypes_CompleteUnionMember *cm =
            c != nullptr ? DDS_XTypes_CompleteUnionMemberSeq_get_reference(&c->member_seq, i) : nullptr;
        DDS_XTypes_MinimalUnionMember *mm =
            m != nullptr ? DDS_XTypes_MinimalUnionMemberSeq_get_reference(&m->member_seq, i) : nullptr;
        if (mm != nullptr) {
            if (!unionCommon(tc, &mm->common, (uint32_t)i)) {
                ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s,
                               "Common MINIMAL TypeObject member from TypeCode");
                return false;
            }
            nameHashOf(mm->detail.name_hash, tm->name != nullptr ? tm->name : "");
            if (!minimalMemberAnnotations(&mm->ann_builtin, tm, METHOD)) {
                ORX_TOV2_LOG_SS(METHOD, ORX_XCDR_LOG_MSG_COPY_FAILURE_ss, "minimal union member", "member annotations");
                return false;
            }
        }
        if (cm != nullptr) {
            if (!unionCommon(tc, &cm->common, (uint32_t)i)) {
                ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s,
                               "Common COMPLETE TypeObject member from TypeCode");
                return false;
            }
            if (!completeMemberAnnotations(&cm->detail.ann_builtin, tm, METHOD)) {
                ORX_TOV2_LOG_SS(METHOD, ORX_XCDR_LOG_MSG_COPY_FAILURE_ss, "complete union member",
                                "member Annotations");
                return false;
            }
            if (!setName(&cm->detail.name, tm->name, METHOD)) {
                return false;
            }
        }
        if (tm->type != nullptr && !referTo(walk, chain, mm != nullptr ? &mm->common.type_id : nullptr,
                                            cm != nullptr ? &cm->common.type_id : nullptr, tm->type, METHOD)) {
            return false;
        }
    }
    return true;
}

// Orders by value and then by name, so literals that share a value still have a fixed order. The
// values are compared rather than subtracted, because the difference of two 32-bit values can
// overflow. A null name sorts as an empty string.
int compareCompleteLiterals(const void *a, const void *b) noexcept
{
    const DDS_XTypes_CompleteEnumeratedLiteral *x = (const DDS_XTypes_CompleteEnumeratedLiteral *)a;
    const DDS_XTypes_CompleteEnumeratedLiteral *y = (const DDS_XTypes_CompleteEnumeratedLiteral *)b;
    if (x->common.value != y->common.value) {
        return x->common.value < y->common.value ? -1 : 1;
    }
    return strcmp(x->detail.name != nullptr ? x->detail.name : "", y->detail.name != nullptr ? y->detail.name : "");
}

// Same order by value, but ties are broken by the hash bytes since the MINIMAL literal holds no
// name. Literals with equal values can therefore be ordered differently in the two forms.
int compareMinimalLiterals(const void *a, const void *b) noexcept
{
    const DDS_XTypes_MinimalEnumeratedLiteral *x = (const DDS_XTypes_MinimalEnumeratedLiteral *)a;
    const DDS_XTypes_MinimalEnumeratedLiteral *y = (const DDS_XTypes_MinimalEnumeratedLiteral *)b;
    if (x->common.value != y->common.value) {
        return x->common.value < y->common.value ? -1 : 1;
    }
    return memcmp(x->detail.name_hash, y->detail.name_hash, DDS_XTypes_NAME_HASH_LENGTH);
}

// Builds one form at a time: complete selects which union branch of the TypeObject is written, and
// buildTypeObjects calls it once per wanted form. It needs neither the walk nor the chain because
// an enum refers to no other type.
bool enumBuilderOne(DDS_XTypes_TypeObject *to, const ORXCdrTypeCode *tc, bool complete) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_enumTypeCodeToTypeObjectI";
    const uint16_t flags = ORXXCdrTypeObjectV2_getTypeFlagsFromTypeCode(tc);
    const int32_t count = (int32_t)tc->memberCount;
    // Checked before any allocation. An enum without members is accepted, while a positive count
    // without a member array is refused.
    if (count < 0 || (count > 0 && tc->members == nullptr)) {
        return false;
    }
    const int32_t defaultValue = tc->annotations.defaultValue.value.longValue;
    if (complete) {
        to->_u.complete._d = DDS_XTypes_TK_ENUM;
        DDS_XTypes_CompleteEnumeratedType &e = to->_u.complete._u.enumerated_type;
        e.enum_flags = flags;
        e.header.common.bit_bound = 32;
        if (!setName(&e.header.detail.type_name, tc->name, METHOD)) {
            return false;
        }
        if (!DDS_XTypes_CompleteEnumeratedLiteralSeq_ensure_length(&e.literal_seq, count, count)) {
            ORX_TOV2_LOG_DD(METHOD, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd, count,
                            (int32_t)sizeof(DDS_XTypes_CompleteEnumeratedLiteral));
            return false;
        }
        for (int32_t i = 0; i < count; ++i) {
            const ORXCdrTypeCodeMember *tm = &tc->members[i];
            DDS_XTypes_CompleteEnumeratedLiteral *l =
                DDS_XTypes_CompleteEnumeratedLiteralSeq_get_reference(&e.literal_seq, i);
            l->common.value = tm->ordinal;
            // The literal whose ordinal equals the enum's default value is flagged as default.
            // Literals sharing that ordinal are all flagged.
            l->common.flags = tm->ordinal == defaultValue ? DDS_XTypes_MEMBER_FLAG_IS_DEFAULT : 0;
            if (!completeMemberAnnotations(&l->detail.ann_builtin, tm, METHOD)) {
                ORX_TOV2_LOG_SS(METHOD, ORX_XCDR_LOG_MSG_COPY_FAILURE_ss, "complete enum member", "member Annotations");
                return false;
            }
            if (!setName(&l->detail.name, tm->name, METHOD)) {
                return false;
            }
        }
        // Sorting makes the TypeObject, and with it the equivalence hash, independent of
        // declaration order: BLUE = 2, RED = 0 is stored as RED, BLUE. It has to come after the
        // loop, because the keys are the values and names written there, and before hashing. qsort
        // moves the structs bytewise, which also moves ownership of their names and annotation
        // records without copying them.
        if (count > 1) {
            qsort(DDS_XTypes_CompleteEnumeratedLiteralSeq_get_contiguous_buffer(&e.literal_seq), (size_t)count,
                  sizeof(DDS_XTypes_CompleteEnumeratedLiteral), compareCompleteLiterals);
        }
        return true;
    }
    to->_u.minimal._d = DDS_XTypes_TK_ENUM;
    DDS_XTypes_MinimalEnumeratedType &e = to->_u.minimal._u.enumerated_type;
    e.enum_flags = flags;
    e.header.common.bit_bound = 32;
    if (!DDS_XTypes_MinimalEnumeratedLiteralSeq_ensure_length(&e.literal_seq, count, count)) {
        ORX_TOV2_LOG_DD(METHOD, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd, count,
                        (int32_t)sizeof(DDS_XTypes_MinimalEnumeratedLiteral));
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        const ORXCdrTypeCodeMember *tm = &tc->members[i];
        DDS_XTypes_MinimalEnumeratedLiteral *l =
            DDS_XTypes_MinimalEnumeratedLiteralSeq_get_reference(&e.literal_seq, i);
        l->common.value = tm->ordinal;
        l->common.flags = tm->ordinal == defaultValue ? DDS_XTypes_MEMBER_FLAG_IS_DEFAULT : 0;
        nameHashOf(l->detail.name_hash, tm->name != nullptr ? tm->name : "");
    }
    // The MINIMAL literals are sorted after their hashes are computed, since the hashes are part
    // of the sort key.
    if (count > 1) {
        qsort(DDS_XTypes_MinimalEnumeratedLiteralSeq_get_contiguous_buffer(&e.literal_seq), (size_t)count,
              sizeof(DDS_XTypes_MinimalEnumeratedLiteral), compareMinimalLiterals);
    }
    return true;
}

// The alias keeps its own TypeObject and refers to the aliased type by identifier, so it is not
// resolved away. The aliased type is required: a null contentType makes referTo fail. The alias
// flags are fixed at 0, and a pointer alias is recorded as external on the related type instead.
bool aliasBuilder(ToObjectWalk &walk, const InProgress *chain, const ORXCdrTypeCode *tc,
                  DDS_XTypes_TypeObject *complete, DDS_XTypes_TypeObject *minimal) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_aliasTypeCodeToTypeObject";
    DDS_XTypes_CompleteAliasType *c = complete != nullptr ? &complete->_u.complete._u.alias_type : nullptr;
    DDS_XTypes_MinimalAliasType *m = minimal != nullptr ? &minimal->_u.minimal._u.alias_type : nullptr;
    const uint16_t related = tc->isPointer ? DDS_XTypes_MEMBER_FLAG_IS_EXTERNAL : 0;
    if (c != nullptr) {
        complete->_u.complete._d = DDS_XTypes_TK_ALIAS;
        c->alias_flags = 0;
        if (!setName(&c->header.detail.type_name, tc->name, METHOD)) {
            return false;
        }
        c->body.common.related_flags = related;
    }
    if (m != nullptr) {
        minimal->_u.minimal._d = DDS_XTypes_TK_ALIAS;
        m->alias_flags = 0;
        m->body.common.related_flags = related;
    }
    if (!referTo(walk, chain, m != nullptr ? &m->body.common.related_type : nullptr,
                 c != nullptr ? &c->body.common.related_type : nullptr, tc->contentType, METHOD)) {
        return false;
    }
    // Annotations come from the alias itself, not from a member, and a default is judged against
    // the alias TypeCode. As with members, only the COMPLETE form records the default.
    if (c != nullptr && !copyBuiltin(&c->body.ann_builtin, &tc->annotations, tc, true,
                                     "DDS_XTypes_AppliedBuiltinMemberAnnotations", METHOD)) {
        ORX_TOV2_LOG_SS(METHOD, ORX_XCDR_LOG_MSG_COPY_FAILURE_ss, "complete alias", "annotations");
        return false;
    }
    if (m != nullptr && !copyBuiltin(&m->body.ann_builtin, &tc->annotations, nullptr, false,
                                     "DDS_XTypes_MinimalAppliedBuiltinMemberAnnotations", METHOD)) {
        ORX_TOV2_LOG_SS(METHOD, ORX_XCDR_LOG_MSG_COPY_FAILURE_ss, "minimal alias", "annotations");
        return false;
    }
    return true;
}

/* ---- TypeObjects ------------------------------------------------------------------------ */

bool buildTypeObjects(ToObjectWalk &walk, const InProgress *chain, const ORXCdrTypeCode *tc,
                      DDS_XTypes_TypeObject **complete, DDS_XTypes_TypeObject **minimal) noexcept
{
    // Finds or builds the TypeObjects of one constructed type, but neither hashes nor files them.
    // A type reached through typeCodeToIdentifier is filed there afterwards; a root passed in by
    // an exported function is not filed, only the types it depends on are.
    static const char *const METHOD = "ORXXCdrTypeObjectV2_typeCodeToTypeObject";
    if (tc == nullptr || ORXCdrTypeCode_isSerializedForm(tc)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s, "type kind");
        return false;
    }
    // These track what is still left to build. The two forms are looked up separately, so one may
    // come from its library while only the other is built.
    bool buildComplete = complete != nullptr;
    bool buildMinimal = minimal != nullptr;
    /* A caller's own TypeObject is filled in place; only an empty slot
     * takes the library's TypeObject (which the library keeps). */
    if (tc->name != nullptr) {
        ORXXCdrLibraryElement *e = nullptr;
        if (buildComplete && *complete == nullptr &&
            (e = ORXXCdrTypeObjectV2TypeLibrary_findElementByName(walk.completeLibrary, tc->name))) {
            *complete = e->typeObject;
            buildComplete = false;
        }
        if (buildMinimal && *minimal == nullptr &&
            (e = ORXXCdrTypeObjectV2TypeLibrary_findElementByName(walk.minimalLibrary, tc->name))) {
            *minimal = e->typeObject;
            buildMinimal = false;
        }
    }
    // Taken before the recursion test: with everything found or nothing asked for, there is
    // nothing to walk.
    if (!buildComplete && !buildMinimal) {
        return true;
    }
    // Stops a type that contains itself, directly or through others. With A holding a B and B
    // holding an A, the chain is A, B when A is asked for again; it is not filed yet, since that
    // happens only after its members are done, so without this test the walk would go on until the
    // guard stopped it.
    if (isInProgress(chain, tc)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s, "recursive type");
        return false;
    }
    // The link lives in this stack frame and is passed to the builders by address. That works
    // because they return before the frame ends and do not keep it.
    const InProgress node{chain, tc};
    DDS_XTypes_TypeObject *c = nullptr;
    DDS_XTypes_TypeObject *m = nullptr;
    if (buildComplete) {
        // A TypeObject already in the slot is reused, otherwise a new one is made. The slot is set
        // at once, so it and c name the same object from here on.
        c = *complete != nullptr ? *complete : DDS_XTypes_TypeObject_new();
        if (c == nullptr) {
            ORX_TOV2_LOG_SU(METHOD, ORX_XCDR_LOG_MSG_ALLOCATE_STRUCTURE_FAILURE_su, "COMPLETE DDS_XTypes_TypeObject",
                            (uint32_t)sizeof(DDS_XTypes_TypeObject));
            return false;
        }
        *complete = c;
        c->_d = DDS_XTypes_EK_COMPLETE;
    }
    if (buildMinimal) {
        m = *minimal != nullptr ? *minimal : DDS_XTypes_TypeObject_new();
        if (m == nullptr) {
            ORX_TOV2_LOG_SU(METHOD, ORX_XCDR_LOG_MSG_ALLOCATE_STRUCTURE_FAILURE_su, "MINIMAL DDS_XTypes_TypeObject",
                            (uint32_t)sizeof(DDS_XTypes_TypeObject));
            // Nothing half-done is returned: if the second object cannot be allocated the first is
            // deleted too, including one the caller put in the slot, and the slot is cleared.
            if (c != nullptr) {
                DDS_XTypes_TypeObject_delete(c);
                *complete = nullptr;
            }
            return false;
        }
        *minimal = m;
        m->_d = DDS_XTypes_EK_MINIMAL;
    }
    bool ok = false;
    // Only constructed kinds have a TypeObject. Primitives, strings and plain collections reach
    // the default and are refused, as typeCodeToIdentifier describes them fully in the identifier.
    switch (ORXXCdrTypeCode_kindOf(tc)) {
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_VALUE:
        ok = structBuilder(walk, &node, tc, c, m);
        if (!ok) {
            ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "Struct TypeObject from TypeCode");
        }
        break;
    case ORX_CDR_TK_UNION:
        ok = unionBuilder(walk, &node, tc, c, m);
        if (!ok) {
            ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "Union TypeObject from TypeCode");
        }
        break;
    case ORX_CDR_TK_ENUM:
        // The MINIMAL form is built only if the COMPLETE one succeeded, and a failure of either
        // gives up both.
        ok = true;
        if (c != nullptr && !enumBuilderOne(c, tc, true)) {
            ORX_TOV2_LOG_S("ORXXCdrTypeObjectV2_enumTypeCodeToTypeObject", ORX_XCDR_LOG_MSG_CREATE_FAILURE_s,
                           "COMPLETE enum TypeObject from TypeCode");
            ok = false;
        }
        if (ok && m != nullptr && !enumBuilderOne(m, tc, false)) {
            ORX_TOV2_LOG_S("ORXXCdrTypeObjectV2_enumTypeCodeToTypeObject", ORX_XCDR_LOG_MSG_CREATE_FAILURE_s,
                           "MINIMAL enum TypeObject from TypeCode");
            ok = false;
        }
        if (!ok) {
            ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "Enum TypeObject from TypeCode");
        }
        break;
    case ORX_CDR_TK_ALIAS:
        ok = aliasBuilder(walk, &node, tc, c, m);
        if (!ok) {
            ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "Alias TypeObject from TypeCode");
        }
        break;
    default: ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_UNSUPPORTED_FAILURE_s, "type kind"); break;
    }
    if (!ok) {
        // The builders stop at the first error and leave partial content, so both objects are
        // deleted, even one supplied by the caller. The slots are cleared so that the caller
        // neither uses nor deletes them again.
        if (c != nullptr) {
            DDS_XTypes_TypeObject_delete(c);
            *complete = nullptr;
        }
        if (m != nullptr) {
            DDS_XTypes_TypeObject_delete(m);
            *minimal = nullptr;
        }
    }
    return ok;
}

/* ---- Identifiers ---------------------------------------------------------------------- */

bool isSmallBound(uint32_t bound) noexcept { return bound < 256u || bound == 0x7FFFFFFFu; }

// Each dimension is judged by itself, not by the total: 16 by 16 is small although it has 256
// elements, while 2 by 300 is large. With one dimension the size is in length, and with more it is
// in dimensions. Several dimensions without an array count as large, and setArrayBounds then
// refuses them.
bool isSmallArray(const ORXCdrTypeCode *tc) noexcept
{
    if (tc->dimensionCount <= 1u) {
        return tc->dimensionCount == 0u || tc->length <= 255u;
    }
    if (tc->dimensions == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < tc->dimensionCount; ++i) {
        if (tc->dimensions[i] > 255u) {
            return false;
        }
    }
    return true;
}

// Describes the element. The equivalence kind depends on whether the element is identified by a
// hash: a sequence of structs gets EK_COMPLETE or EK_MINIMAL according to the form being built,
// and a sequence of a primitive gets EK_BOTH, since its identifier is the same in both forms.
void setCollectionHeader(DDS_XTypes_PlainCollectionHeader *header, const ORXCdrTypeCode *tc, bool minimal) noexcept
{
    header->element_flags = tc->isPointer ? (DDS_XTypes_MEMBER_FLAG_TRY_CONSTRUCT1 | DDS_XTypes_MEMBER_FLAG_IS_EXTERNAL)
                                          : DDS_XTypes_MEMBER_FLAG_TRY_CONSTRUCT1;
    const uint8_t element = ORXXCdrTypeObjectV2_getTypeIdentifierKind(tc->contentType, minimal ? 0 : 1);
    header->equiv_kind =
        isHashIdentifier(element) ? (minimal ? DDS_XTypes_EK_MINIMAL : DDS_XTypes_EK_COMPLETE) : DDS_XTypes_EK_BOTH;
}

// Writes one bound per dimension, in order: a 3 by 4 array gives {3, 4}, and a one-dimensional
// array of 10 gives {10}, taken from length. The small argument must agree with the discriminator
// already in id, because it selects which union branch is written.
bool setArrayBounds(DDS_XTypes_TypeIdentifier *id, const ORXCdrTypeCode *tc, bool small) noexcept
{
    const int32_t count = (int32_t)tc->dimensionCount;
    if (count < 0 || (count > 1 && tc->dimensions == nullptr)) {
        return false;
    }
    if (small) {
        if (!ORXXCdrOctetSeq_ensure_length(&id->_u.array_sdefn.array_bound_seq, count, count)) {
            ORX_TOV2_LOG_DD("ORXXCdrTypeObjectV2_setSmallPlainArrayTypeIdentifierFromTypeCode",
                            ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd, count, 1);
            return false;
        }
        for (int32_t i = 0; i < count; ++i) {
            *ORXXCdrOctetSeq_get_reference(&id->_u.array_sdefn.array_bound_seq, i) =
                (uint8_t)(count == 1 ? tc->length : tc->dimensions[i]);
        }
        return true;
    }
    if (!ORXXCdrUnsignedLongSeq_ensure_length(&id->_u.array_ldefn.array_bound_seq, count, count)) {
        ORX_TOV2_LOG_DD("ORXXCdrTypeObjectV2_setLargePlainArrayTypeIdentifierFromTypeCode",
                        ORX_XCDR_LOG_MSG_OUT_OF_HEAP_ARRAY_dd, count, 4);
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        *ORXXCdrUnsignedLongSeq_get_reference(&id->_u.array_ldefn.array_bound_seq, i) =
            count == 1 ? tc->length : tc->dimensions[i];
    }
    return true;
}

/* The plain collection parts of one identifier and a new element identifier
 * (owned by it), returned in *element. */
bool setPlainCollection(DDS_XTypes_TypeIdentifier *id, const ORXCdrTypeCode *tc, bool minimal,
                        DDS_XTypes_TypeIdentifier **element) noexcept
{
    // Relies on the discriminator that typeCodeToIdentifier has just set, which selects the branch
    // to fill. The element identifier is only created here; the caller fills it by recursing on
    // contentType.
    static const char *const METHOD = "ORXXCdrTypeObjectV2_typeCodeToTypeIdentifier";
    DDS_XTypes_TypeIdentifier **slot = nullptr;
    switch (id->_d) {
    case DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL:
        // 0x7FFFFFFF counts as small but does not fit in a byte, so it is written as 0. A plain
        // cast would give 255 and make it look like a real bound of 255.
        id->_u.seq_sdefn.bound = (uint8_t)(tc->length == 0x7FFFFFFFu ? 0u : tc->length);
        setCollectionHeader(&id->_u.seq_sdefn.header, tc, minimal);
        slot = &id->_u.seq_sdefn.element_identifier;
        break;
    case DDS_XTypes_TI_PLAIN_SEQUENCE_LARGE:
        id->_u.seq_ldefn.bound = tc->length;
        setCollectionHeader(&id->_u.seq_ldefn.header, tc, minimal);
        slot = &id->_u.seq_ldefn.element_identifier;
        break;
    case DDS_XTypes_TI_PLAIN_ARRAY_SMALL:
    case DDS_XTypes_TI_PLAIN_ARRAY_LARGE: {
        const bool small = id->_d == DDS_XTypes_TI_PLAIN_ARRAY_SMALL;
        if (!setArrayBounds(id, tc, small)) {
            ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_SET_FAILURE_s,
                           small ? (minimal ? "MINIMAL plain array small TypeIdentifier"
                                            : "COMPLETE plain array small TypeIdentifier")
                                 : (minimal ? "MINIMAL plain array large TypeIdentifier"
                                            : "COMPLETE plain array large TypeIdentifier"));
            return false;
        }
        setCollectionHeader(small ? &id->_u.array_sdefn.header : &id->_u.array_ldefn.header, tc, minimal);
        slot = small ? &id->_u.array_sdefn.element_identifier : &id->_u.array_ldefn.element_identifier;
        break;
    }
    default: return false;
    }
    // The slot is read from the union and an identifier already in it is reused, so id must come
    // in properly initialised. A new element belongs to id as soon as it is stored, and a later
    // failure leaves it there.
    if (*slot == nullptr) {
        *slot = DDS_XTypes_TypeIdentifier_new();
        if (*slot == nullptr) {
            return false;
        }
    }
    *element = *slot;
    return true;
}

// Turns a finished TypeObject into an identifier and files the pair under the type's name. The
// hash must come first because the library entry is made from the identifier. The caller gives up
// the TypeObject by calling this and must not use or delete it afterwards, whatever the result. It
// must be complete on entry, with its nested identifiers filled in, since all of that goes into
// the hash.
bool hashAndFile(ToObjectWalk &walk, DDS_XTypes_TypeObject *to, DDS_XTypes_TypeIdentifier *id,
                 ORXXCdrTypeObjectV2TypeLibrary *library, const char *name, bool complete) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_typeCodeToTypeIdentifier";
    uint32_t size = 0;
    id->_d = complete ? DDS_XTypes_EK_COMPLETE : DDS_XTypes_EK_MINIMAL;
    if (!ORXXCdrTypeObjectV2_computeEquivalenceHash(id->_u.equivalence_hash, &size, to, walk.allocator)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s,
                       complete ? "COMPLETE equivalence hash" : "MINIMAL equivalence hash");
        DDS_XTypes_TypeObject_delete(to);
        return false;
    }
    if (!ORXXCdrTypeObjectV2_assertTypeObjectInLibrary(library, to, id, size, name)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_ADD_FAILURE_s,
                       complete ? "COMPLETE TypeObjectV2 to library" : "MINIMAL TypeObjectV2 to library");
        return false;
    }
    return true;
}

// The centre of the recursion. For a struct with a member of type sequence of Bar with bound 10,
// the member's identifier becomes a small plain sequence with bound 10, the recursion converts and
// files Bar, and Bar's hash goes into the element identifier; only then can the struct itself be
// hashed. Writes the forms whose identifier is not null. On failure the identifiers may be partly
// written.
bool typeCodeToIdentifier(ToObjectWalk &walk, const InProgress *chain, DDS_XTypes_TypeIdentifier *minimalId,
                          DDS_XTypes_TypeIdentifier *completeId, const ORXCdrTypeCode *tc) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_typeCodeToTypeIdentifier";
    if (tc == nullptr || ORXCdrTypeCode_isSerializedForm(tc)) {
        return false;
    }
    // Depth and steps are counted here alone, which is enough because every nested type passes
    // through this function. From this point on errors set ok instead of returning, so leaveLevel
    // is always reached and the depth stays balanced.
    if (!enterLevel(walk.guard, __FILE__, __LINE__, METHOD)) {
        return false;
    }
    bool ok = true;
    if (completeId != nullptr) {
        completeId->_d = ORXXCdrTypeObjectV2_getTypeIdentifierKind(tc, 1);
    }
    if (minimalId != nullptr) {
        minimalId->_d = ORXXCdrTypeObjectV2_getTypeIdentifierKind(tc, 0);
    }
    // One discriminator can steer both forms: the two differ only for constructed types, where
    // they are EK_MINIMAL and EK_COMPLETE, and both values lead to the last branch. If neither
    // identifier is wanted this is 0 and nothing is written.
    const uint8_t d = minimalId != nullptr ? minimalId->_d : (completeId != nullptr ? completeId->_d : 0);
    if (d <= 0x0D || d == 0x10 || d == 0x11) {
        /* primitives and unknown kinds: the discriminator alone */
    } else if (d == DDS_XTypes_TI_STRING8_SMALL || d == DDS_XTypes_TI_STRING16_SMALL) {
        // As with sequences, 0x7FFFFFFF is written as 0, because the byte would otherwise read
        // 255. Lengths of 256 and more, apart from that value, take the large branch and keep all
        // 32 bits.
        const uint8_t bound = (uint8_t)(tc->length == 0x7FFFFFFFu ? 0u : tc->length);
        if (completeId != nullptr) completeId->_u.string_sdefn.bound = bound;
        if (minimalId != nullptr) minimalId->_u.string_sdefn.bound = bound;
    } else if (d == DDS_XTypes_TI_STRING8_LARGE || d == DDS_XTypes_TI_STRING16_LARGE) {
        if (completeId != nullptr) completeId->_u.string_ldefn.bound = tc->length;
        if (minimalId != nullptr) minimalId->_u.string_ldefn.bound = tc->length;
    } else if (d == DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL || d == DDS_XTypes_TI_PLAIN_SEQUENCE_LARGE ||
               d == DDS_XTypes_TI_PLAIN_ARRAY_SMALL || d == DDS_XTypes_TI_PLAIN_ARRAY_LARGE) {
        // These stay null for a form that is not wanted, and the recursive call reads that null in
        // the same way, so the request carries on to the element type.
        DDS_XTypes_TypeIdentifier *completeElement = nullptr;
        DDS_XTypes_TypeIdentifier *minimalElement = nullptr;
        ok = (completeId == nullptr || setPlainCollection(completeId, tc, false, &completeElement)) &&
             (minimalId == nullptr || setPlainCollection(minimalId, tc, true, &minimalElement));
        // The chain is passed on unchanged because a collection is not a constructed type of its
        // own. A struct that contains a sequence of itself is therefore still found on the chain
        // and refused.
        if (ok && !typeCodeToIdentifier(walk, chain, minimalElement, completeElement, tc->contentType)) {
            ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "TypeIdentifier from TypeCode");
            ok = false;
        }
    } else {
        ORXXCdrLibraryElement *ce = nullptr;
        ORXXCdrLibraryElement *me = nullptr;
        // A type without a name cannot be looked up, so it is built each time it is met. Types are
        // matched by name alone, so two different types with the same name in one walk share the
        // first one's identifier.
        if (tc->name != nullptr) {
            if (completeId != nullptr) {
                ce = ORXXCdrTypeObjectV2TypeLibrary_findElementByName(walk.completeLibrary, tc->name);
                if (ce != nullptr && !DDS_XTypes_TypeIdentifier_copy(completeId, &ce->typeIdentifier)) {
                    ORX_TOV2_LOG_SS(METHOD, ORX_XCDR_LOG_MSG_COPY_FAILURE_ss, "TypeIdentifier from COMPLETE library",
                                    "COMPLETE TypeIdentifier");
                    ok = false;
                }
            }
            if (ok && minimalId != nullptr) {
                me = ORXXCdrTypeObjectV2TypeLibrary_findElementByName(walk.minimalLibrary, tc->name);
                if (me != nullptr && !DDS_XTypes_TypeIdentifier_copy(minimalId, &me->typeIdentifier)) {
                    ORX_TOV2_LOG_SS(METHOD, ORX_XCDR_LOG_MSG_COPY_FAILURE_ss, "TypeIdentifier from MINIMAL library",
                                    "MINIMAL TypeIdentifier");
                    ok = false;
                }
            }
        }
        // Only the missing form is built. If the COMPLETE library knows the type and the MINIMAL
        // one does not, completeId already holds the copied identifier and just the MINIMAL
        // TypeObject is made.
        const bool needComplete = completeId != nullptr && ce == nullptr;
        const bool needMinimal = minimalId != nullptr && me == nullptr;
        if (ok && (needComplete || needMinimal)) {
            DDS_XTypes_TypeObject *c = nullptr;
            DDS_XTypes_TypeObject *m = nullptr;
            if (!buildTypeObjects(walk, chain, tc, needComplete ? &c : nullptr, needMinimal ? &m : nullptr)) {
                ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "TypeObjectV2 from TypeCode");
                ok = false;
            } else {
                if (needComplete) {
                    // hashAndFile takes the TypeObject over even when it fails, so the pointer is
                    // dropped at once.
                    ok = hashAndFile(walk, c, completeId, walk.completeLibrary, tc->name, true);
                    c = nullptr;
                }
                if (needMinimal) {
                    if (ok) {
                        ok = hashAndFile(walk, m, minimalId, walk.minimalLibrary, tc->name, false);
                    } else {
                        // When filing the COMPLETE form failed, the MINIMAL object has not been
                        // handed to anyone and is still owned here, so it must be deleted.
                        DDS_XTypes_TypeObject_delete(m);
                    }
                }
            }
        }
    }
    leaveLevel(walk.guard);
    return ok;
}

} // namespace

/* ---- Exported ---------------------------------------------------------------------------- */

uint8_t ORXXCdrTypeObjectV2_getTypeIdentifierKind(const ORXCdrTypeCode *typeCode, uint8_t complete) noexcept
{
    if (typeCode == nullptr || ORXCdrTypeCode_isSerializedForm(typeCode)) {
        return 0;
    }
    // Picks the discriminator that steers typeCodeToIdentifier and setPlainCollection. Only for
    // constructed types does the complete argument change the answer. For strings and sequences a
    // length of 255 is small, 256 is large, and 0x7FFFFFFF is small again.
    const ORXCdrTCKind kind = ORXXCdrTypeCode_kindOf(typeCode);
    switch (kind) {
    case ORX_CDR_TK_STRING:
        return isSmallBound(typeCode->length) ? DDS_XTypes_TI_STRING8_SMALL : DDS_XTypes_TI_STRING8_LARGE;
    case ORX_CDR_TK_WSTRING:
        return isSmallBound(typeCode->length) ? DDS_XTypes_TI_STRING16_SMALL : DDS_XTypes_TI_STRING16_LARGE;
    case ORX_CDR_TK_SEQUENCE:
        return isSmallBound(typeCode->length) ? DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL : DDS_XTypes_TI_PLAIN_SEQUENCE_LARGE;
    case ORX_CDR_TK_ARRAY:
        return isSmallArray(typeCode) ? DDS_XTypes_TI_PLAIN_ARRAY_SMALL : DDS_XTypes_TI_PLAIN_ARRAY_LARGE;
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_UNION:
    case ORX_CDR_TK_ENUM:
    case ORX_CDR_TK_ALIAS:
    case ORX_CDR_TK_VALUE: return complete ? DDS_XTypes_EK_COMPLETE : DDS_XTypes_EK_MINIMAL;
    default: return xtypesKindOf(kind);
    }
}

// Used for structs, unions and enums; aliases do not call it and keep 0. The TypeCode must not be
// null.
uint16_t ORXXCdrTypeObjectV2_getTypeFlagsFromTypeCode(const ORXCdrTypeCode *typeCode) noexcept
{
    uint16_t flags = extensibilityFlags(typeCode);
    if (typeCode->annotations.isNested) {
        flags |= DDS_XTypes_TYPE_FLAG_IS_NESTED;
    }
    if (typeCode->annotations.isAutoidHash) {
        flags |= DDS_XTypes_TYPE_FLAG_IS_AUTOID_HASH;
    }
    return flags;
}

// Accepts exactly eight characters out of 0-9 and A-F; lowercase letters are refused and the name
// is then hashed as ordinary text. The whole string is checked before the first byte is written,
// so hash is unchanged when this returns 0. A null name also returns 0.
uint8_t ORXXCdrTypeObjectV2_nameHashFromHexString(uint8_t hash[4], const char *name) noexcept
{
    if (name == nullptr || strlen(name) != 8u) {
        return 0;
    }
    for (int i = 0; i < 8; ++i) {
        const char ch = name[i];
        if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F'))) {
            return 0;
        }
    }
    for (int i = 0; i < 4; ++i) {
        // Two characters make one byte, the high half first. For "1B" the halves are 1 and 'B' -
        // 'A' + 10 = 11, giving 1 * 16 + 11 = 27, which is 0x1B. The arithmetic depends on the
        // check above having excluded other characters.
        const auto nibble = [](char ch) { return (uint8_t)(ch <= '9' ? ch - '0' : ch - 'A' + 10); };
        hash[i] = (uint8_t)(nibble(name[2 * i]) << 4 | nibble(name[2 * i + 1]));
    }
    return 1;
}

// The name hash is the leading bytes of the MD5 digest of the name without its terminator. The
// name must not be null. The output array has four bytes, so the copied length must not exceed
// that.
void ORXXCdrTypeObjectV2_computeNameHash(uint8_t hash[4], const char *name) noexcept
{
    uint8_t digest[ORX_OSAPI_HASH_LENGTH_MD5];
    ORXOsapiMD5_computeMD5(digest, name, strlen(name));
    memcpy(hash, digest, DDS_XTypes_NAME_HASH_LENGTH);
}

// Builds the TypeObjects without their identifiers. The types they depend on are hashed and filed
// in the libraries given here, but the root is not. A slot that comes in empty may be filled with
// an object that belongs to the library, which the caller must then not delete.
uint8_t ORXXCdrTypeObjectV2_typeCodeToTypeObject(const ORXCdrTypeCode *typeCode,
                                                 ORXXCdrPluggableMemoryAllocator *allocator,
                                                 DDS_XTypes_TypeObject **completeTypeObject,
                                                 DDS_XTypes_TypeObject **minimalTypeObject,
                                                 ORXXCdrTypeObjectV2TypeLibrary *completeLibrary,
                                                 ORXXCdrTypeObjectV2TypeLibrary *minimalLibrary) noexcept
{
    ToObjectWalk walk{newWalkGuard(), allocator, completeLibrary, minimalLibrary};
    return buildTypeObjects(walk, nullptr, typeCode, completeTypeObject, minimalTypeObject) ? 1 : 0;
}

uint8_t ORXXCdrTypeObjectV2_typeCodeToTypeIdentifier(DDS_XTypes_TypeIdentifier *minimalIdentifier,
                                                     DDS_XTypes_TypeIdentifier *completeIdentifier,
                                                     const ORXCdrTypeCode *typeCode,
                                                     ORXXCdrPluggableMemoryAllocator *allocator,
                                                     ORXXCdrTypeObjectV2TypeLibrary *minimalLibrary,
                                                     ORXXCdrTypeObjectV2TypeLibrary *completeLibrary) noexcept
{
    // A wanted form needs its library, both to look types up and to keep the TypeObjects that are
    // built. This is tested once here, so the walk can use the libraries without checking.
    if ((minimalIdentifier != nullptr && minimalLibrary == nullptr) ||
        (completeIdentifier != nullptr && completeLibrary == nullptr)) {
        return 0;
    }
    ToObjectWalk walk{newWalkGuard(), allocator, completeLibrary, minimalLibrary};
    return typeCodeToIdentifier(walk, nullptr, minimalIdentifier, completeIdentifier, typeCode) ? 1 : 0;
}

ORXXCdrTypeObjectV2 *
ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(const ORXCdrTypeCode *typeCode,
                                                 ORXXCdrPluggableMemoryAllocator *allocator) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode";
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_new();
    if (holder == nullptr) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "ORXXCdrTypeObjectV2");
        return nullptr;
    }
    // The walk files the dependencies in the holder's own libraries, so the holder carries
    // everything its two root TypeObjects refer to by hash.
    ToObjectWalk walk{newWalkGuard(), allocator, holder->completeLibrary, holder->minimalLibrary};
    if (!buildTypeObjects(walk, nullptr, typeCode, &holder->complete.typeObject, &holder->minimal.typeObject)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "TypeObjectV2 from TypeCode");
        // The holder can be deleted as a whole here: when a builder fails, buildTypeObjects clears
        // the slots it was given, so the holder does not release those TypeObjects again.
        ORXXCdrTypeObjectV2_delete(holder);
        return nullptr;
    }
    // The root is not filed during the walk and so has no identifier yet. It is computed here from
    // the finished TypeObject, together with its serialized size.
    if (!ORXXCdrTypeObjectV2_getTypeIdentifierFromTypeObject(holder->complete.typeObject, allocator,
                                                             &holder->complete.serializedSize,
                                                             &holder->complete.typeIdentifier)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "complete TypeIdentifier from TypeObject");
        ORXXCdrTypeObjectV2_delete(holder);
        return nullptr;
    }
    if (!ORXXCdrTypeObjectV2_getTypeIdentifierFromTypeObject(
            holder->minimal.typeObject, allocator, &holder->minimal.serializedSize, &holder->minimal.typeIdentifier)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "minimal TypeIdentifier from TypeObject");
        ORXXCdrTypeObjectV2_delete(holder);
        return nullptr;
    }
    return holder;
}

uint8_t ORXXCdrTypeObjectV2_getTypeObjectAndTypeIdentifierFromTypeCodeWDependencies(
    const ORXCdrTypeCode *typeCode, ORXXCdrPluggableMemoryAllocator *allocator, DDS_XTypes_TypeObject **typeObject,
    DDS_XTypes_TypeIdentifier *identifier, uint32_t *serializedSize, ORXXCdrTypeObjectV2TypeLibrary *library,
    uint8_t complete) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_getTypeObjectAndTypeIdentifierFromTypeCodeWDependencies";
    if (typeObject == nullptr || identifier == nullptr || library == nullptr) {
        return 0;
    }
    // The slot is filled before the walk on purpose of ownership: buildTypeObjects takes a
    // library's TypeObject only for an empty slot, so the root is always an object of the caller's
    // own and deleting it below cannot touch the library.
    const bool made = *typeObject == nullptr;
    if (made) {
        *typeObject = DDS_XTypes_TypeObject_new();
        if (*typeObject == nullptr) {
            ORX_TOV2_LOG_SU(METHOD, ORX_XCDR_LOG_MSG_ALLOCATE_STRUCTURE_FAILURE_su, "DDS_XTypes_TypeObject",
                            (uint32_t)sizeof(DDS_XTypes_TypeObject));
            return 0;
        }
    }
    DDS_XTypes_TypeObject *target = *typeObject;
    // Only one form is walked. The other library is null and is not looked at, because the
    // matching slot is null as well and that request is passed down to every nested type.
    ToObjectWalk walk{newWalkGuard(), allocator, complete ? library : nullptr, complete ? nullptr : library};
    bool ok = buildTypeObjects(walk, nullptr, typeCode, complete ? &target : nullptr, complete ? nullptr : &target);
    if (!ok) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "TypeObjectV2 from TypeCode");
        /* buildTypeObjects released the caller's TypeObject on failure. */
        *typeObject = nullptr;
        return 0;
    }
    *typeObject = target;
    if (!ORXXCdrTypeObjectV2_getTypeIdentifierFromTypeObject(target, allocator, serializedSize, identifier)) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "TypeIdentifier from TypeObject");
        ok = false;
    }
    // Only an object created here is deleted. One that the caller passed in stays in the slot,
    // filled, and remains the caller's even though the identifier could not be computed.
    if (!ok && made) {
        DDS_XTypes_TypeObject_delete(*typeObject);
        *typeObject = nullptr;
    }
    return ok ? 1 : 0;
}

uint8_t ORXXCdrTypeObjectV2_getTypeObjectAndTypeIdentifierFromTypeCode(
    const ORXCdrTypeCode *typeCode, ORXXCdrPluggableMemoryAllocator *allocator, DDS_XTypes_TypeObject **typeObject,
    DDS_XTypes_TypeIdentifier *identifier, uint32_t *serializedSize, uint8_t complete) noexcept
{
    static const char *const METHOD = "ORXXCdrTypeObjectV2_getTypeObjectAndTypeIdentifierFromTypeCode";
    // A temporary library serves as the memory of the walk, so a type used by several members is
    // still converted once.
    ORXXCdrTypeObjectV2TypeLibrary *library = ORXXCdrTypeObjectV2TypeLibrary_new();
    if (library == nullptr) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "Type library");
        return 0;
    }
    const uint8_t ok = ORXXCdrTypeObjectV2_getTypeObjectAndTypeIdentifierFromTypeCodeWDependencies(
        typeCode, allocator, typeObject, identifier, serializedSize, library, complete);
    if (!ok) {
        ORX_TOV2_LOG_S(METHOD, ORX_XCDR_LOG_MSG_CREATE_FAILURE_s, "TypeObject from TypeCode");
    }
    // The dependencies go away with the library. The returned TypeObject survives this because it
    // refers to them by hash and is not itself filed there. A caller that needs the dependencies
    // has to use the variant that takes a library.
    ORXXCdrTypeObjectV2TypeLibrary_delete(library);
    return ok;
}
