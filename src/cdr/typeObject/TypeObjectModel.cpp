/* Initialize, copy and finalize of the TypeObject records, and the typed
 * sequences over them.
 *
 * Heap form: names are 257-byte heap strings, annotation string values
 * 257-unit heap arrays, module libraries heap structures; each record owns
 * what it points to. Reset (initialize without allocate_memory) keeps every
 * piece of storage and empties it, which is what reading into prepared
 * records relies on. A library element's branches overlay one another: only
 * the branch of the current kind is ever initialized, copied or finalized.
 */
#include <string.h>

#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObject_impl.h"
#include "osapi/memory/Heap.h"
#include "xcdr/typeObject/SequenceTemplate.h"

namespace zeph::cdr::detail {

// Prepares a name slot in one of two modes. With allocateMemory the old pointer value is
// overwritten without being freed, so that mode is for raw or already finalized records. Without
// it the existing buffer is kept and only emptied, which means the slot must already hold null or
// a valid string.
bool initName(char **name, bool allocateMemory) noexcept
{
    if (allocateMemory) {
        *name = nullptr;
        // The limit excludes the terminator: 256 characters plus the closing zero give the
        // 257-byte buffer that the copy code counts on.
        if (!ORXOsapiHeap_allocateString(name, ORX_CDR_TYPE_OBJECT_NAME_MAX)) {
            return false;
        }
    }
    // In reset mode a null name is accepted and stays null. The call still succeeds, but a later
    // copyName into that slot is refused.
    if (*name != nullptr) {
        (*name)[0] = '\0';
    }
    return true;
}

// Takes the address of the slot so that it can be nulled after the release. A second call then
// finds null and does nothing.
void freeName(char **name) noexcept
{
    if (*name != nullptr) {
        ORXOsapiHeap_freeString(*name);
        *name = nullptr;
    }
}

// Copies a name into storage that already exists and never allocates. The result is false when
// either pointer is null, when the source is longer than the limit, or when the destination is too
// small; in all of these cases the destination is left untouched.
bool copyName(char *dst, size_t capacity, const char *src) noexcept
{
    if (src == nullptr || dst == nullptr) {
        return false;
    }
    // The scan stops after 257 bytes, so a source with no terminator in that range yields 257 and
    // is rejected by the next test instead of being read further.
    const size_t n = strnlen(src, ORX_CDR_TYPE_OBJECT_NAME_MAX + 1);
    // The terminator needs a byte of its own. A 256-character name passes with capacity 257 (256 +
    // 1 = 257), while the same name with capacity 256 is refused.
    if (n > ORX_CDR_TYPE_OBJECT_NAME_MAX || n + 1 > capacity) {
        return false;
    }
    // Copying n + 1 bytes brings the terminator along, so no separate write of the closing zero is
    // needed.
    memcpy(dst, src, n + 1);
    return true;
}

// Counts 16-bit units up to the terminator, with the same cap as names. The pointer is
// dereferenced at once, so callers must rule out null first.
size_t wideLength(const uint16_t *s) noexcept
{
    size_t n = 0;
    // The index reaches at most 256, the last unit of a 257-unit array. If no zero is found there
    // the result is 257, one more than the limit, and callers treat that as an error.
    while (n <= ORX_CDR_TYPE_OBJECT_NAME_MAX && s[n] != 0) {
        ++n;
    }
    return n;
}

// Tests an inclusive range, so it holds only while the library element kinds stay contiguous
// between these two constants. A new element kind placed outside the range would also need a
// change here.
bool isElementKind(uint16_t kind) noexcept
{
    return kind >= ORX_CDR_TYPE_OBJECT_ENUMERATION_TYPE && kind <= ORX_CDR_TYPE_OBJECT_MODULE;
}

// Gives the number of bytes an annotation value of the given kind occupies. Zero doubles as the
// answer for kinds that have no fixed-size value, and the copy function turns it into a failure.
// Strings do not depend on this table because they are copied through their own buffer.
uint32_t annotationValueWidth(uint16_t kind) noexcept
{
    switch (kind) {
    case 1:
    case 2:
    case 12:
    case 24:
    case 25: return 1;
    case 3:
    case 4:
    case 13: return 2;
    case 5:
    case 6:
    case 9:
    // Kind 14 is the enumeration kind in the library element switches, so an enumeration value is
    // carried as four bytes, like the other kinds in this group.
    case 14: return 4;
    case 7:
    case 8:
    case 10: return 8;
    case 11: return 16;
    default: return 0;
    }
}

} // namespace zeph::cdr::detail

using namespace zeph::cdr::detail;

/* The sequences log under the CDR module, TypeObject submodule. */
#define ORX_TO_SEQUENCE_DEFINE(SEQ, T, KIND)                                                                           \
    ORX_XCDR_SEQUENCE_DEFINE_EX(SEQ, T, KIND, 1, ORXCdrLog, ORX_LOG_MODULE_CDR, ORX_CDR_SUBMODULE_MASK_TYPEOBJECT,     \
                                ORX_LOG_BAD_PARAMETER_s)

/* A sequence member's initialize: with memory, maximum 1 under the given
 * element-pointer policy; without, length 0 keeping the storage. */
template <class Seq, auto Init, auto SetPolicy, auto SetMax, auto SetLength>
static bool initSeq(Seq *seq, uint8_t allocatePointers, uint8_t allocateMemory) noexcept
{
    // Reset path: the sequence must already be initialized, because setting the length works on
    // its present state. Neither the maximum nor the element-pointer policy is changed here.
    if (!allocateMemory) {
        return SetLength(seq, 0) != 0;
    }
    if (!Init(seq)) {
        return false;
    }
    // The policy has to be in place before the maximum is raised, since raising it is the step
    // that makes room for an element and the policy concerns the pointers inside such elements.
    SetPolicy(seq, allocatePointers); /* logs its own assertion when refused */
    // A fresh sequence ends up with room for one element. Readers or copiers that need more must
    // raise the maximum themselves before they use the no-allocation copy.
    return SetMax(seq, 1) != 0;
}
// Pastes the sequence name into the five function names and passes them as template arguments, so
// one body serves every sequence type. SEQ must therefore be the bare type name whose functions
// were generated with the same prefix.
#define ORX_TO_INIT_SEQ(SEQ, PTR, AP, AM)                                                                              \
    initSeq<SEQ, &SEQ##_initialize, &SEQ##_set_element_pointers_allocation, &SEQ##_set_maximum, &SEQ##_set_length>(    \
        (PTR), (AP), (AM))

/* The _w_params and parameterless-finalize forms of every record. */
#define ORX_TO_DEFINE_PARAM_FORMS(T)                                                                                   \
    extern "C" uint8_t T##_initialize_w_params(T *self, const struct TypeAllocationParams *p) noexcept                 \
    {                                                                                                                  \
        return T##_initialize(self, p->allocate_pointers, p->allocate_memory);                                         \
    }                                                                                                                  \
    extern "C" void T##_finalize_w_params(T *self, const struct TypeDeallocationParams *) noexcept                     \
    {                                                                                                                  \
        T##_finalize(self);                                                                                            \
    }

/* ---- Type id -------------------------------------------------------------- */

extern "C" uint8_t ORXCdrTypeObjectTypeId_initialize(ORXCdrTypeObjectTypeId *self, uint8_t, uint8_t) noexcept
{
    // The default is an enumeration kind with constructed id zero. Kind and value are set together
    // because copy uses the kind to decide which value field to read.
    self->kind = ORX_CDR_TYPE_OBJECT_ENUMERATION_TYPE;
    self->value.constructed_type_id = 0;
    // There is nothing here that can fail, which is why the record initializers in this code
    // ignore the result.
    return 1;
}
// Copies only the value field that the source kind selects. Changing a kind without filling the
// matching field would make this read a field that was never set.
extern "C" uint8_t ORXCdrTypeObjectTypeId_copy(ORXCdrTypeObjectTypeId *dst, const ORXCdrTypeObjectTypeId *src) noexcept
{
    dst->kind = src->kind;
    if (ORX_CDR_TYPE_OBJECT_KIND_IS_PRIMITIVE(src->kind)) {
        dst->value.primitive_type_id = src->value.primitive_type_id;
    } else {
        dst->value.constructed_type_id = src->value.constructed_type_id;
    }
    return 1;
}
// A type id owns no heap storage. The empty function exists so that the generated parameter form
// has something to call, as it does for the other records.
extern "C" void ORXCdrTypeObjectTypeId_finalize(ORXCdrTypeObjectTypeId *) noexcept {}
// The generated initialize form reads its parameters without a null check, so p must point to a
// valid structure. The generated finalize form ignores its parameters and releases exactly what
// the plain finalize releases.
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectTypeId)

/* ---- Annotation member value ---------------------------------------------- */

extern "C" uint8_t ORXCdrTypeObjectAnnotationMemberValue_initialize(ORXCdrTypeObjectAnnotationMemberValue *self,
                                                                    uint8_t, uint8_t allocateMemory) noexcept
{
    // The default is a boolean with all value bytes cleared, which reads as false. Clearing the
    // whole value also removes leftovers from a wider kind used before a reset.
    self->kind = ORX_CDR_TYPE_OBJECT_BOOLEAN_TYPE;
    memset(&self->value, 0, sizeof(self->value));
    // string_value lies outside the value that was just cleared, so a reset does not lose the
    // buffer. The buffer is allocated whatever the kind is, which lets the same record later
    // receive a string without allocating.
    if (allocateMemory) {
        self->string_value = nullptr;
        if (!ORXOsapiHeap_allocateArray(&self->string_value, ORX_CDR_TYPE_OBJECT_NAME_MAX + 1, uint16_t)) {
            return 0;
        }
    }
    // One zero unit is enough to make the string empty. The remaining units keep their old content
    // and have no meaning until the next write.
    if (self->string_value != nullptr) {
        self->string_value[0] = 0;
    }
    return 1;
}
// Works in two ways, by source kind: strings go from buffer to buffer, everything else is a plain
// copy of as many bytes as the kind occupies. The part that is not selected keeps its former
// content in the destination, so readers must go by kind. The kind is written first and stays
// written if a later check fails.
extern "C" uint8_t ORXCdrTypeObjectAnnotationMemberValue_copy(ORXCdrTypeObjectAnnotationMemberValue *dst,
                                                              const ORXCdrTypeObjectAnnotationMemberValue *src) noexcept
{
    dst->kind = src->kind;
    if (src->kind == ORX_CDR_TYPE_OBJECT_STRING_TYPE) {
        // Both buffers must exist beforehand, since copying never creates one. This applies to
        // string kinds alone; numeric values copy even when string_value is null.
        if (src->string_value == nullptr || dst->string_value == nullptr) {
            return 0;
        }
        const size_t n = wideLength(src->string_value);
        // A result above 256 means no terminator was found within the array, so the source is
        // refused before the destination buffer is changed.
        if (n > ORX_CDR_TYPE_OBJECT_NAME_MAX) {
            return 0;
        }
        // The count is in units and the copy in bytes: a string of three units copies (3 + 1) * 2
        // = 8 bytes, terminator included.
        memcpy(dst->string_value, src->string_value, (n + 1) * sizeof(uint16_t));
        return 1;
    }
    // An unsupported kind gives width zero and makes the copy fail, rather than passing as a
    // successful copy of nothing.
    const uint32_t width = annotationValueWidth(src->kind);
    if (width == 0) {
        return 0;
    }
    // Copying starts at the beginning of value, so a 4-byte kind replaces bytes 0 to 3 and leaves
    // the rest of the destination value as it was.
    memcpy(&dst->value, &src->value, width);
    return 1;
}
// Frees the string buffer regardless of kind, because initialization allocates it for every kind.
// Testing the kind here would leak the buffer of each non-string value.
extern "C" void ORXCdrTypeObjectAnnotationMemberValue_finalize(ORXCdrTypeObjectAnnotationMemberValue *self) noexcept
{
    if (self->string_value != nullptr) {
        ORXOsapiHeap_freeArray(self->string_value);
        self->string_value = nullptr;
    }
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectAnnotationMemberValue)

/* ---- Annotation usage member and usage ------------------------------------ */

extern "C" uint8_t ORXCdrTypeObjectAnnotationUsageMember_initialize(ORXCdrTypeObjectAnnotationUsageMember *self,
                                                                    uint8_t ap, uint8_t am) noexcept
{
    // Member id zero is only the starting value. The storage needs of this record are those of the
    // nested value, so its result is the result of the whole call.
    self->member_id = 0;
    return ORXCdrTypeObjectAnnotationMemberValue_initialize(&self->value, ap, am);
}
// Fails exactly when the nested value copy fails, and by then the new member id is already stored.
// A caller must not treat the destination as unchanged after a zero result.
extern "C" uint8_t ORXCdrTypeObjectAnnotationUsageMember_copy(ORXCdrTypeObjectAnnotationUsageMember *dst,
                                                              const ORXCdrTypeObjectAnnotationUsageMember *src) noexcept
{
    dst->member_id = src->member_id;
    return ORXCdrTypeObjectAnnotationMemberValue_copy(&dst->value, &src->value);
}
extern "C" void ORXCdrTypeObjectAnnotationUsageMember_finalize(ORXCdrTypeObjectAnnotationUsageMember *self) noexcept
{
    ORXCdrTypeObjectAnnotationMemberValue_finalize(&self->value);
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectAnnotationUsageMember)
ORX_TO_SEQUENCE_DEFINE(ORXCdrTypeObjectAnnotationUsageMemberSeq, ORXCdrTypeObjectAnnotationUsageMember, RECORD)

extern "C" uint8_t ORXCdrTypeObjectAnnotationUsage_initialize(ORXCdrTypeObjectAnnotationUsage *self, uint8_t ap,
                                                              uint8_t am) noexcept
{
    ORXCdrTypeObjectTypeId_initialize(&self->type_id, ap, am);
    // Only this step can fail, and its handling of memory and pointers follows the two flags
    // passed down from the outermost record.
    return ORX_TO_INIT_SEQ(ORXCdrTypeObjectAnnotationUsageMemberSeq, &self->member, ap, am);
}
// The members are copied with the no-allocation form, so the destination sequence needs enough
// room beforehand. The type id is copied first and remains changed if the members do not fit.
extern "C" uint8_t ORXCdrTypeObjectAnnotationUsage_copy(ORXCdrTypeObjectAnnotationUsage *dst,
                                                        const ORXCdrTypeObjectAnnotationUsage *src) noexcept
{
    return ORXCdrTypeObjectTypeId_copy(&dst->type_id, &src->type_id) &&
           ORXCdrTypeObjectAnnotationUsageMemberSeq_copy_no_alloc(&dst->member, &src->member);
}
// The sequence is the only part with storage of its own; the type id needs no release.
extern "C" void ORXCdrTypeObjectAnnotationUsage_finalize(ORXCdrTypeObjectAnnotationUsage *self) noexcept
{
    ORXCdrTypeObjectAnnotationUsageMemberSeq_finalize(&self->member);
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectAnnotationUsage)
ORX_TO_SEQUENCE_DEFINE(ORXCdrTypeObjectAnnotationUsageSeq, ORXCdrTypeObjectAnnotationUsage, RECORD)
ORX_TO_SEQUENCE_DEFINE(ORXCdrTypeObjectLongSeq, int32_t, VALUE)
ORX_TO_SEQUENCE_DEFINE(ORXCdrTypeObjectBoundSeq, uint32_t, VALUE)

/* ---- Type and member heads ------------------------------------------------ */

extern "C" uint8_t ORXCdrTypeObjectType_initialize(ORXCdrTypeObjectType *self, uint8_t ap, uint8_t am) noexcept
{
    // A fresh or reset type is marked final, so code that builds an extensible type has to set the
    // flag after this call, not before it.
    self->property.flag = ORX_CDR_TYPE_OBJECT_TYPE_FLAG_FINAL;
    ORXCdrTypeObjectTypeId_initialize(&self->property.type_id, ap, am);
    // With memory off this only empties the name, and the annotations below are cut to length zero
    // in the same way, so a reset head is ready to be filled again without new allocations.
    if (!initName(&self->property.name, am)) {
        return 0;
    }
    return ORX_TO_INIT_SEQ(ORXCdrTypeObjectAnnotationUsageSeq, &self->annotation, ap, am);
}
// Copies flag, id, name and annotations in that order and stops at the first failure. There is no
// rollback, so after a zero result the destination may mix new and old parts. Every type
// description copies its head through this function.
extern "C" uint8_t ORXCdrTypeObjectType_copy(ORXCdrTypeObjectType *dst, const ORXCdrTypeObjectType *src) noexcept
{
    dst->property.flag = src->property.flag;
    // The capacity passed to copyName is the fixed size from initialization, 257 bytes. A name
    // buffer supplied by other means must be at least that large.
    return ORXCdrTypeObjectTypeId_copy(&dst->property.type_id, &src->property.type_id) &&
           copyName(dst->property.name, ORX_CDR_TYPE_OBJECT_NAME_MAX + 1, src->property.name) &&
           ORXCdrTypeObjectAnnotationUsageSeq_copy_no_alloc(&dst->annotation, &src->annotation);
}
// Releases the name and the annotations, the two parts of a head that own storage. Type
// descriptions call this for their head and then release only their own sequences.
extern "C" void ORXCdrTypeObjectType_finalize(ORXCdrTypeObjectType *self) noexcept
{
    freeName(&self->property.name);
    ORXCdrTypeObjectAnnotationUsageSeq_finalize(&self->annotation);
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectType)

extern "C" uint8_t ORXCdrTypeObjectMember_initialize(ORXCdrTypeObjectMember *self, uint8_t ap, uint8_t am) noexcept
{
    // Members start with the key flag set. Code that fills a member must assign the flag
    // explicitly when the member is not part of the key.
    self->property.flag = ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_KEY;
    self->property.member_id = 0;
    ORXCdrTypeObjectTypeId_initialize(&self->property.type_id, ap, am);
    if (!initName(&self->property.name, am)) {
        return 0;
    }
    return ORX_TO_INIT_SEQ(ORXCdrTypeObjectAnnotationUsageSeq, &self->annotation, ap, am);
}
// Same scheme as the type head, with the member id added. Flag and id are assigned before anything
// can fail, so they are already new when the name or the annotations are refused.
extern "C" uint8_t ORXCdrTypeObjectMember_copy(ORXCdrTypeObjectMember *dst, const ORXCdrTypeObjectMember *src) noexcept
{
    dst->property.flag = src->property.flag;
    dst->property.member_id = src->property.member_id;
    return ORXCdrTypeObjectTypeId_copy(&dst->property.type_id, &src->property.type_id) &&
           copyName(dst->property.name, ORX_CDR_TYPE_OBJECT_NAME_MAX + 1, src->property.name) &&
           ORXCdrTypeObjectAnnotationUsageSeq_copy_no_alloc(&dst->annotation, &src->annotation);
}
// Both the name and the annotation sequence belong to this member, so two member records must not
// share either pointer.
extern "C" void ORXCdrTypeObjectMember_finalize(ORXCdrTypeObjectMember *self) noexcept
{
    freeName(&self->property.name);
    ORXCdrTypeObjectAnnotationUsageSeq_finalize(&self->annotation);
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectMember)
ORX_TO_SEQUENCE_DEFINE(ORXCdrTypeObjectMemberSeq, ORXCdrTypeObjectMember, RECORD)

extern "C" uint8_t ORXCdrTypeObjectUnionMember_initialize(ORXCdrTypeObjectUnionMember *self, uint8_t ap,
                                                          uint8_t am) noexcept
{
    // The labels are prepared only after the common member part has succeeded, since the && stops
    // at the first zero.
    return ORXCdrTypeObjectMember_initialize(&self->parent, ap, am) &&
           ORX_TO_INIT_SEQ(ORXCdrTypeObjectLongSeq, &self->label, ap, am);
}
extern "C" uint8_t ORXCdrTypeObjectUnionMember_copy(ORXCdrTypeObjectUnionMember *dst,
                                                    const ORXCdrTypeObjectUnionMember *src) noexcept
{
    // Labels are plain 32-bit integers, so their sequence copies values and not records. A member
    // with several case labels needs that much room in the destination.
    return ORXCdrTypeObjectMember_copy(&dst->parent, &src->parent) &&
           ORXCdrTypeObjectLongSeq_copy_no_alloc(&dst->label, &src->label);
}
extern "C" void ORXCdrTypeObjectUnionMember_finalize(ORXCdrTypeObjectUnionMember *self) noexcept
{
    ORXCdrTypeObjectMember_finalize(&self->parent);
    ORXCdrTypeObjectLongSeq_finalize(&self->label);
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectUnionMember)
ORX_TO_SEQUENCE_DEFINE(ORXCdrTypeObjectUnionMemberSeq, ORXCdrTypeObjectUnionMember, RECORD)

extern "C" uint8_t ORXCdrTypeObjectAnnotationMember_initialize(ORXCdrTypeObjectAnnotationMember *self, uint8_t ap,
                                                               uint8_t am) noexcept
{
    // The default value gets its own string buffer even when the member is numeric, so each
    // annotation member initialized with memory holds at least two heap blocks, the name and this
    // one.
    return ORXCdrTypeObjectMember_initialize(&self->parent, ap, am) &&
           ORXCdrTypeObjectAnnotationMemberValue_initialize(&self->default_value, ap, am);
}
extern "C" uint8_t ORXCdrTypeObjectAnnotationMember_copy(ORXCdrTypeObjectAnnotationMember *dst,
                                                         const ORXCdrTypeObjectAnnotationMember *src) noexcept
{
    // A default value of an unsupported kind makes the whole member copy fail, even though the
    // common member part has been copied by then.
    return ORXCdrTypeObjectMember_copy(&dst->parent, &src->parent) &&
           ORXCdrTypeObjectAnnotationMemberValue_copy(&dst->default_value, &src->default_value);
}
extern "C" void ORXCdrTypeObjectAnnotationMember_finalize(ORXCdrTypeObjectAnnotationMember *self) noexcept
{
    ORXCdrTypeObjectMember_finalize(&self->parent);
    ORXCdrTypeObjectAnnotationMemberValue_finalize(&self->default_value);
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectAnnotationMember)
ORX_TO_SEQUENCE_DEFINE(ORXCdrTypeObjectAnnotationMemberSeq, ORXCdrTypeObjectAnnotationMember, RECORD)

/* ---- Bit and enumerated constant (one shape) ----------------------------- */

#define ORX_TO_DEFINE_NAMED_VALUE(T, FIELD)                                                                            \
    extern "C" uint8_t T##_initialize(T *self, uint8_t, uint8_t am) noexcept                                           \
    {                                                                                                                  \
        self->FIELD = 0;                                                                                               \
        return initName(&self->name, am);                                                                              \
    }                                                                                                                  \
    extern "C" uint8_t T##_copy(T *dst, const T *src) noexcept                                                         \
    {                                                                                                                  \
        dst->FIELD = src->FIELD;                                                                                       \
        return copyName(dst->name, ORX_CDR_TYPE_OBJECT_NAME_MAX + 1, src->name);                                       \
    }                                                                                                                  \
    extern "C" void T##_finalize(T *self) noexcept { freeName(&self->name); }                                          \
    ORX_TO_DEFINE_PARAM_FORMS(T)
ORX_TO_DEFINE_NAMED_VALUE(ORXCdrTypeObjectBit, index)
ORX_TO_DEFINE_NAMED_VALUE(ORXCdrTypeObjectEnumeratedConstant, value)
ORX_TO_SEQUENCE_DEFINE(ORXCdrTypeObjectBitSeq, ORXCdrTypeObjectBit, RECORD)
ORX_TO_SEQUENCE_DEFINE(ORXCdrTypeObjectEnumeratedConstantSeq, ORXCdrTypeObjectEnumeratedConstant, RECORD)

/* ---- Type descriptions ---------------------------------------------------- */

extern "C" uint8_t ORXCdrTypeObjectStructureType_initialize(ORXCdrTypeObjectStructureType *self, uint8_t ap,
                                                            uint8_t am) noexcept
{
    // Called outside the && chain because it cannot fail. The base starts with constructed id
    // zero, the same default as any other type id.
    ORXCdrTypeObjectTypeId_initialize(&self->base_type, ap, am);
    return ORXCdrTypeObjectType_initialize(&self->parent, ap, am) &&
           ORX_TO_INIT_SEQ(ORXCdrTypeObjectMemberSeq, &self->member, ap, am);
}
// The head and the base id come before the members, so a member sequence that does not fit leaves
// a destination that already carries the new name and base.
extern "C" uint8_t ORXCdrTypeObjectStructureType_copy(ORXCdrTypeObjectStructureType *dst,
                                                      const ORXCdrTypeObjectStructureType *src) noexcept
{
    return ORXCdrTypeObjectType_copy(&dst->parent, &src->parent) &&
           ORXCdrTypeObjectTypeId_copy(&dst->base_type, &src->base_type) &&
           ORXCdrTypeObjectMemberSeq_copy_no_alloc(&dst->member, &src->member);
}
extern "C" void ORXCdrTypeObjectStructureType_finalize(ORXCdrTypeObjectStructureType *self) noexcept
{
    // The base type is held as an id and not as a pointer, so finalizing a structure never reaches
    // into the description of its base.
    ORXCdrTypeObjectType_finalize(&self->parent);
    ORXCdrTypeObjectMemberSeq_finalize(&self->member);
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectStructureType)

extern "C" uint8_t ORXCdrTypeObjectUnionType_initialize(ORXCdrTypeObjectUnionType *self, uint8_t ap,
                                                        uint8_t am) noexcept
{
    // Union members are records of their own that carry labels, so this sequence is not
    // interchangeable with the one used for structure members.
    return ORXCdrTypeObjectType_initialize(&self->parent, ap, am) &&
           ORX_TO_INIT_SEQ(ORXCdrTypeObjectUnionMemberSeq, &self->member, ap, am);
}
extern "C" uint8_t ORXCdrTypeObjectUnionType_copy(ORXCdrTypeObjectUnionType *dst,
                                                  const ORXCdrTypeObjectUnionType *src) noexcept
{
    return ORXCdrTypeObjectType_copy(&dst->parent, &src->parent) &&
           ORXCdrTypeObjectUnionMemberSeq_copy_no_alloc(&dst->member, &src->member);
}
extern "C" void ORXCdrTypeObjectUnionType_finalize(ORXCdrTypeObjectUnionType *self) noexcept
{
    ORXCdrTypeObjectType_finalize(&self->parent);
    ORXCdrTypeObjectUnionMemberSeq_finalize(&self->member);
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectUnionType)

extern "C" uint8_t ORXCdrTypeObjectAnnotationType_initialize(ORXCdrTypeObjectAnnotationType *self, uint8_t ap,
                                                             uint8_t am) noexcept
{
    // Annotation types follow the structure pattern; the difference lies in the member records,
    // which also carry a default value.
    ORXCdrTypeObjectTypeId_initialize(&self->base_type, ap, am);
    return ORXCdrTypeObjectType_initialize(&self->parent, ap, am) &&
           ORX_TO_INIT_SEQ(ORXCdrTypeObjectAnnotationMemberSeq, &self->member, ap, am);
}
extern "C" uint8_t ORXCdrTypeObjectAnnotationType_copy(ORXCdrTypeObjectAnnotationType *dst,
                                                       const ORXCdrTypeObjectAnnotationType *src) noexcept
{
    return ORXCdrTypeObjectType_copy(&dst->parent, &src->parent) &&
           ORXCdrTypeObjectTypeId_copy(&dst->base_type, &src->base_type) &&
           ORXCdrTypeObjectAnnotationMemberSeq_copy_no_alloc(&dst->member, &src->member);
}
extern "C" void ORXCdrTypeObjectAnnotationType_finalize(ORXCdrTypeObjectAnnotationType *self) noexcept
{
    ORXCdrTypeObjectType_finalize(&self->parent);
    ORXCdrTypeObjectAnnotationMemberSeq_finalize(&self->member);
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectAnnotationType)

extern "C" uint8_t ORXCdrTypeObjectAliasType_initialize(ORXCdrTypeObjectAliasType *self, uint8_t ap,
                                                        uint8_t am) noexcept
{
    // An alias adds just a type id to the head, so its storage needs and its possible failures are
    // those of the head alone.
    ORXCdrTypeObjectTypeId_initialize(&self->base_type, ap, am);
    return ORXCdrTypeObjectType_initialize(&self->parent, ap, am);
}
extern "C" uint8_t ORXCdrTypeObjectAliasType_copy(ORXCdrTypeObjectAliasType *dst,
                                                  const ORXCdrTypeObjectAliasType *src) noexcept
{
    return ORXCdrTypeObjectType_copy(&dst->parent, &src->parent) &&
           ORXCdrTypeObjectTypeId_copy(&dst->base_type, &src->base_type);
}
extern "C" void ORXCdrTypeObjectAliasType_finalize(ORXCdrTypeObjectAliasType *self) noexcept
{
    ORXCdrTypeObjectType_finalize(&self->parent);
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectAliasType)

extern "C" uint8_t ORXCdrTypeObjectCollectionType_initialize(ORXCdrTypeObjectCollectionType *self, uint8_t ap,
                                                             uint8_t am) noexcept
{
    ORXCdrTypeObjectTypeId_initialize(&self->element_type, ap, am);
    // The shared flag is cleared on reset too, so an element type marked as shared in an earlier
    // use does not carry over.
    self->element_shared = 0;
    return ORXCdrTypeObjectType_initialize(&self->parent, ap, am);
}
// Arrays, sequences, strings and maps build on this copy, so a field added to the collection part
// needs to be handled here once for all of them.
extern "C" uint8_t ORXCdrTypeObjectCollectionType_copy(ORXCdrTypeObjectCollectionType *dst,
                                                       const ORXCdrTypeObjectCollectionType *src) noexcept
{
    dst->element_shared = src->element_shared;
    return ORXCdrTypeObjectType_copy(&dst->parent, &src->parent) &&
           ORXCdrTypeObjectTypeId_copy(&dst->element_type, &src->element_type);
}
extern "C" void ORXCdrTypeObjectCollectionType_finalize(ORXCdrTypeObjectCollectionType *self) noexcept
{
    ORXCdrTypeObjectType_finalize(&self->parent);
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectCollectionType)

extern "C" uint8_t ORXCdrTypeObjectArrayType_initialize(ORXCdrTypeObjectArrayType *self, uint8_t ap,
                                                        uint8_t am) noexcept
{
    // An array has one bound per dimension, hence a sequence of bounds where the sequence and map
    // types have a single number. A 3 by 4 array would hold the bounds 3 and 4.
    return ORXCdrTypeObjectCollectionType_initialize(&self->parent, ap, am) &&
           ORX_TO_INIT_SEQ(ORXCdrTypeObjectBoundSeq, &self->bound, ap, am);
}
extern "C" uint8_t ORXCdrTypeObjectArrayType_copy(ORXCdrTypeObjectArrayType *dst,
                                                  const ORXCdrTypeObjectArrayType *src) noexcept
{
    return ORXCdrTypeObjectCollectionType_copy(&dst->parent, &src->parent) &&
           ORXCdrTypeObjectBoundSeq_copy_no_alloc(&dst->bound, &src->bound);
}
// Unlike the other collection types, an array owns storage beyond the head, namely its bounds, so
// releasing the head alone would leak them.
extern "C" void ORXCdrTypeObjectArrayType_finalize(ORXCdrTypeObjectArrayType *self) noexcept
{
    ORXCdrTypeObjectCollectionType_finalize(&self->parent);
    ORXCdrTypeObjectBoundSeq_finalize(&self->bound);
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectArrayType)

extern "C" uint8_t ORXCdrTypeObjectSequenceType_initialize(ORXCdrTypeObjectSequenceType *self, uint8_t ap,
                                                           uint8_t am) noexcept
{
    // The single bound is a plain number stored in the record, so it needs neither allocation nor
    // release.
    self->bound = 0;
    return ORXCdrTypeObjectCollectionType_initialize(&self->parent, ap, am);
}
extern "C" uint8_t ORXCdrTypeObjectSequenceType_copy(ORXCdrTypeObjectSequenceType *dst,
                                                     const ORXCdrTypeObjectSequenceType *src) noexcept
{
    dst->bound = src->bound;
    return ORXCdrTypeObjectCollectionType_copy(&dst->parent, &src->parent);
}
extern "C" void ORXCdrTypeObjectSequenceType_finalize(ORXCdrTypeObjectSequenceType *self) noexcept
{
    ORXCdrTypeObjectCollectionType_finalize(&self->parent);
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectSequenceType)

extern "C" uint8_t ORXCdrTypeObjectMapType_initialize(ORXCdrTypeObjectMapType *self, uint8_t ap, uint8_t am) noexcept
{
    // Bound and key type are set before the common part because neither can fail; the result then
    // depends on the collection part alone.
    self->bound = 0;
    ORXCdrTypeObjectTypeId_initialize(&self->key_element_type, ap, am);
    return ORXCdrTypeObjectCollectionType_initialize(&self->parent, ap, am);
}
extern "C" uint8_t ORXCdrTypeObjectMapType_copy(ORXCdrTypeObjectMapType *dst,
                                                const ORXCdrTypeObjectMapType *src) noexcept
{
    dst->bound = src->bound;
    return ORXCdrTypeObjectCollectionType_copy(&dst->parent, &src->parent) &&
           ORXCdrTypeObjectTypeId_copy(&dst->key_element_type, &src->key_element_type);
}
// The key type is only an id and the bound a number, so releasing the common part frees everything
// a map owns.
extern "C" void ORXCdrTypeObjectMapType_finalize(ORXCdrTypeObjectMapType *self) noexcept
{
    ORXCdrTypeObjectCollectionType_finalize(&self->parent);
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectMapType)

extern "C" uint8_t ORXCdrTypeObjectBitSetType_initialize(ORXCdrTypeObjectBitSetType *self, uint8_t ap,
                                                         uint8_t am) noexcept
{
    // The bound starts at zero on both fresh and reset records and is independent of how many bits
    // are listed in the sequence.
    self->bit_bound = 0;
    return ORXCdrTypeObjectType_initialize(&self->parent, ap, am) &&
           ORX_TO_INIT_SEQ(ORXCdrTypeObjectBitSeq, &self->bit, ap, am);
}
extern "C" uint8_t ORXCdrTypeObjectBitSetType_copy(ORXCdrTypeObjectBitSetType *dst,
                                                   const ORXCdrTypeObjectBitSetType *src) noexcept
{
    dst->bit_bound = src->bit_bound;
    return ORXCdrTypeObjectType_copy(&dst->parent, &src->parent) &&
           ORXCdrTypeObjectBitSeq_copy_no_alloc(&dst->bit, &src->bit);
}
// Each bit has a heap name of its own, so the bits must be released through their sequence and not
// just dropped with the record.
extern "C" void ORXCdrTypeObjectBitSetType_finalize(ORXCdrTypeObjectBitSetType *self) noexcept
{
    ORXCdrTypeObjectType_finalize(&self->parent);
    ORXCdrTypeObjectBitSeq_finalize(&self->bit);
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectBitSetType)

extern "C" uint8_t ORXCdrTypeObjectEnumerationType_initialize(ORXCdrTypeObjectEnumerationType *self, uint8_t ap,
                                                              uint8_t am) noexcept
{
    self->bit_bound = 0;
    // This is also the branch that a new library element starts with, so a failure here makes the
    // initialization of the element fail as well.
    return ORXCdrTypeObjectType_initialize(&self->parent, ap, am) &&
           ORX_TO_INIT_SEQ(ORXCdrTypeObjectEnumeratedConstantSeq, &self->constant, ap, am);
}
extern "C" uint8_t ORXCdrTypeObjectEnumerationType_copy(ORXCdrTypeObjectEnumerationType *dst,
                                                        const ORXCdrTypeObjectEnumerationType *src) noexcept
{
    dst->bit_bound = src->bit_bound;
    return ORXCdrTypeObjectType_copy(&dst->parent, &src->parent) &&
           ORXCdrTypeObjectEnumeratedConstantSeq_copy_no_alloc(&dst->constant, &src->constant);
}
extern "C" void ORXCdrTypeObjectEnumerationType_finalize(ORXCdrTypeObjectEnumerationType *self) noexcept
{
    ORXCdrTypeObjectType_finalize(&self->parent);
    ORXCdrTypeObjectEnumeratedConstantSeq_finalize(&self->constant);
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectEnumerationType)

/* ---- Module, library element, library, TypeObject ------------------------ */

extern "C" uint8_t ORXCdrTypeObjectModule_initialize(ORXCdrTypeObjectModule *self, uint8_t ap, uint8_t am) noexcept
{
    if (!initName(&self->name, am)) {
        return 0;
    }
    // On reset the nested library, if there is one, is emptied in place. A module without a
    // library is valid here and stays that way; none is created.
    if (!am) {
        return self->library == nullptr || ORXCdrTypeObjectTypeLibrary_initialize(self->library, ap, 0);
    }
    self->library = nullptr;
    // Without pointer allocation the library stays null, which counts as success. Such a module
    // has to be given a library before it can take part in a copy.
    if (!ap) {
        return 1;
    }
    if (!ORXOsapiHeap_allocateStructure(&self->library, ORXCdrTypeObjectTypeLibrary)) {
        return 0;
    }
    // Clears the new heap block so that the sequence setup below starts from zeroed fields instead
    // of leftover heap content.
    memset(self->library, 0, sizeof(*self->library));
    // This does not nest without end: new library elements start as enumerations and not as
    // modules, so creating one library does not create another inside it.
    return ORXCdrTypeObjectTypeLibrary_initialize(self->library, ap, am);
}
extern "C" uint8_t ORXCdrTypeObjectModule_copy(ORXCdrTypeObjectModule *dst, const ORXCdrTypeObjectModule *src) noexcept
{
    // Both sides need a library. An absent source library is an error and is not treated as an
    // empty one, and a missing destination library is not created.
    if (dst->library == nullptr || src->library == nullptr) {
        return 0;
    }
    return copyName(dst->name, ORX_CDR_TYPE_OBJECT_NAME_MAX + 1, src->name) &&
           ORXCdrTypeObjectTypeLibraryElementSeq_copy_no_alloc(&dst->library->element, &src->library->element);
}
// The extra argument lets a caller release the name while keeping the library, for instance when
// the library is owned elsewhere. With finalizeLibrary zero the pointer is left in place, still
// valid for its owner.
extern "C" void ORXCdrTypeObjectModule_finalize(ORXCdrTypeObjectModule *self, uint8_t finalizeLibrary) noexcept
{
    freeName(&self->name);
    if (finalizeLibrary && self->library != nullptr) {
        // Contents first, then the structure: the element sequence can no longer be reached once
        // its block is freed. Nested modules are released by the same path through their elements.
        ORXCdrTypeObjectTypeLibrary_finalize(self->library);
        ORXOsapiHeap_freeStructure(self->library);
        self->library = nullptr;
    }
}

extern "C" ORXCdrTypeObjectType *
ORXCdrTypeObjectTypeLibraryElement_getType(ORXCdrTypeObjectTypeLibraryElement *self) noexcept
{
    // Finds the common type head inside the branch chosen by kind. The depth differs: an
    // enumeration holds the head directly, whereas an array holds a collection part that in turn
    // holds the head, hence parent.parent. The result points into the element and is valid only as
    // long as the element is.
    switch (self->kind) {
    case 14: return &self->_u.enumeration_type.parent;
    case 15: return &self->_u.bitset_type.parent;
    case 16: return &self->_u.alias_type.parent;
    case 17: return &self->_u.array_type.parent.parent;
    case 18: return &self->_u.sequence_type.parent.parent;
    case 19: return &self->_u.string_type.parent.parent;
    case 20: return &self->_u.map_type.parent.parent;
    case 21: return &self->_u.union_type.parent;
    case 22: return &self->_u.structure_type.parent;
    case 23: return &self->_u.annotation_type.parent;
    // Modules (kind 24) have a name but no type head, so they yield null like unknown kinds.
    // Callers must check the result before using it.
    default: return nullptr;
    }
}

extern "C" uint8_t ORXCdrTypeObjectTypeLibraryElement_initialize(ORXCdrTypeObjectTypeLibraryElement *self, uint8_t ap,
                                                                 uint8_t) noexcept
{
    // The kind must always match the branch that was set up, because copy, finalize and getType
    // all choose the branch by it alone.
    self->kind = ORX_CDR_TYPE_OBJECT_ENUMERATION_TYPE;
    return ORXCdrTypeObjectEnumerationType_initialize(&self->_u.enumeration_type, ap, 1);
}
extern "C" uint8_t ORXCdrTypeObjectTypeLibraryElement_copy(ORXCdrTypeObjectTypeLibraryElement *dst,
                                                           const ORXCdrTypeObjectTypeLibraryElement *src) noexcept
{
    dst->kind = src->kind;
    switch (src->kind) {
    case 14: return ORXCdrTypeObjectEnumerationType_copy(&dst->_u.enumeration_type, &src->_u.enumeration_type);
    case 15: return ORXCdrTypeObjectBitSetType_copy(&dst->_u.bitset_type, &src->_u.bitset_type);
    case 16: return ORXCdrTypeObjectAliasType_copy(&dst->_u.alias_type, &src->_u.alias_type);
    case 17: return ORXCdrTypeObjectArrayType_copy(&dst->_u.array_type, &src->_u.array_type);
    // Strings (19) share the sequence path, so their bound and collection part are copied by the
    // same code as those of sequences (18).
    case 18:
    case 19: return ORXCdrTypeObjectSequenceType_copy(&dst->_u.sequence_type, &src->_u.sequence_type);
    case 20: return ORXCdrTypeObjectMapType_copy(&dst->_u.map_type, &src->_u.map_type);
    case 21: return ORXCdrTypeObjectUnionType_copy(&dst->_u.union_type, &src->_u.union_type);
    case 22: return ORXCdrTypeObjectStructureType_copy(&dst->_u.structure_type, &src->_u.structure_type);
    case 23: return ORXCdrTypeObjectAnnotationType_copy(&dst->_u.annotation_type, &src->_u.annotation_type);
    case 24: return ORXCdrTypeObjectModule_copy(&dst->_u.module, &src->_u.module);
    // A kind outside 14 to 24 has no branch to copy and makes the enclosing sequence or library
    // copy report failure.
    default: return 0;
    }
}
extern "C" void ORXCdrTypeObjectTypeLibraryElement_finalize(ORXCdrTypeObjectTypeLibraryElement *self) noexcept
{
    switch (self->kind) {
    case 14: ORXCdrTypeObjectEnumerationType_finalize(&self->_u.enumeration_type); break;
    case 15: ORXCdrTypeObjectBitSetType_finalize(&self->_u.bitset_type); break;
    case 16: ORXCdrTypeObjectAliasType_finalize(&self->_u.alias_type); break;
    case 17: ORXCdrTypeObjectArrayType_finalize(&self->_u.array_type); break;
    case 18:
    case 19:
    // Sequences, strings and maps own nothing beyond their head, so finding the head and releasing
    // it is enough. getType handles these three kinds, so the pointer is not null here.
    case 20: ORXCdrTypeObjectType_finalize(ORXCdrTypeObjectTypeLibraryElement_getType(self)); break;
    case 21: ORXCdrTypeObjectUnionType_finalize(&self->_u.union_type); break;
    case 22: ORXCdrTypeObjectStructureType_finalize(&self->_u.structure_type); break;
    case 23: ORXCdrTypeObjectAnnotationType_finalize(&self->_u.annotation_type); break;
    // The 1 asks for the nested library to be released as well, since a module stored in an
    // element owns it.
    case 24: ORXCdrTypeObjectModule_finalize(&self->_u.module, 1); break;
    default: break;
    }
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectTypeLibraryElement)
ORX_TO_SEQUENCE_DEFINE(ORXCdrTypeObjectTypeLibraryElementSeq, ORXCdrTypeObjectTypeLibraryElement, RECORD)

extern "C" uint8_t ORXCdrTypeObjectTypeLibrary_initialize(ORXCdrTypeObjectTypeLibrary *self, uint8_t ap,
                                                          uint8_t am) noexcept
{
    // A library is no more than its element sequence, so a reset sets the element count to zero
    // and a fresh one starts with room for one element.
    return ORX_TO_INIT_SEQ(ORXCdrTypeObjectTypeLibraryElementSeq, &self->element, ap, am);
}
extern "C" uint8_t ORXCdrTypeObjectTypeLibrary_copy(ORXCdrTypeObjectTypeLibrary *dst,
                                                    const ORXCdrTypeObjectTypeLibrary *src) noexcept
{
    return ORXCdrTypeObjectTypeLibraryElementSeq_copy_no_alloc(&dst->element, &src->element);
}
extern "C" void ORXCdrTypeObjectTypeLibrary_finalize(ORXCdrTypeObjectTypeLibrary *self) noexcept
{
    ORXCdrTypeObjectTypeLibraryElementSeq_finalize(&self->element);
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObjectTypeLibrary)

extern "C" uint8_t ORXCdrTypeObject_initialize(ORXCdrTypeObject *self, uint8_t ap, uint8_t am) noexcept
{
    ORXCdrTypeObjectTypeId_initialize(&self->the_type, ap, am);
    // Follows the same three cases as a module: reset an existing library, leave it null without
    // pointer allocation, or create and prepare a new one.
    if (!am) {
        return self->library == nullptr || ORXCdrTypeObjectTypeLibrary_initialize(self->library, ap, 0);
    }
    // Any earlier pointer is overwritten here without being freed, so a TypeObject that already
    // has a library must be finalized before it is initialized with memory again.
    self->library = nullptr;
    if (!ap) {
        return 1;
    }
    if (!ORXOsapiHeap_allocateStructure(&self->library, ORXCdrTypeObjectTypeLibrary)) {
        return 0;
    }
    memset(self->library, 0, sizeof(*self->library));
    return ORXCdrTypeObjectTypeLibrary_initialize(self->library, ap, am);
}
extern "C" uint8_t ORXCdrTypeObject_copy(ORXCdrTypeObject *dst, const ORXCdrTypeObject *src) noexcept
{
    // A TypeObject initialized without pointer allocation has no library and can be neither source
    // nor destination until it gets one.
    if (dst->library == nullptr || src->library == nullptr) {
        return 0;
    }
    // The main type id is written only after the library has been copied, so on failure it keeps
    // its old value even though the library may be partly overwritten.
    return ORXCdrTypeObjectTypeLibrary_copy(dst->library, src->library) &&
           ORXCdrTypeObjectTypeId_copy(&dst->the_type, &src->the_type);
}
// Releases the whole tree of elements and nested modules through the library. The pointer is
// cleared at the end, so calling this again does nothing.
extern "C" void ORXCdrTypeObject_finalize(ORXCdrTypeObject *self) noexcept
{
    if (self->library != nullptr) {
        ORXCdrTypeObjectTypeLibrary_finalize(self->library);
        ORXOsapiHeap_freeStructure(self->library);
        self->library = nullptr;
    }
}
ORX_TO_DEFINE_PARAM_FORMS(ORXCdrTypeObject)

extern "C" uint8_t ORXCdrTypeObject_get_flat_data_flag(uint16_t typeFlags) noexcept
{
    // The comparison reduces the masked bit to 0 or 1. Returning the masked value directly would
    // lose any flag above the low eight bits when it is narrowed to uint8_t.
    return (typeFlags & ORX_CDR_TYPE_OBJECT_TYPE_FLAG_FLAT_DATA) != 0;
}
extern "C" uint8_t ORXCdrTypeObject_get_shmem_ref_flag(uint16_t typeFlags) noexcept
{
    // Tests a single bit and ignores the others, so the answer does not depend on whether the flat
    // data flag is set too.
    return (typeFlags & ORX_CDR_TYPE_OBJECT_TYPE_FLAG_SHMEM_REF) != 0;
}
