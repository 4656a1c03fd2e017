/* Describing a hand-written C struct to the serialization interpreter, as
 * generated type support would: its TypeCode (built with the helpers of
 * TypeCodeBuilder.h) plus a sample access info carrying the sample's size
 * and every member's offset, taken from sizeof/offsetof.
 *
 *     struct Point { int32_t x; int32_t y; char *label; SampleSequence values; };
 *
 *     sampletype::Builder b;
 *     ORXCdrTypeCode *floats = b.sequence(b.prim(ORX_CDR_TK_FLOAT), 100);
 *     ORXCdrTypeCode *point = b.structType("Point", sizeof(Point), ORX_CDR_EXTENSIBILITY_FINAL, {
 *         b.member("x", b.prim(ORX_CDR_TK_LONG), offsetof(Point, x)).key(),
 *         b.member("y", b.prim(ORX_CDR_TK_LONG), offsetof(Point, y)),
 *         b.member("label", b.string(32), offsetof(Point, label)),
 *         b.member("values", floats, offsetof(Point, values)),
 *     });
 *
 * The sample layout is that of generated C code: strings and wide strings
 * are pointers (char *, ORXXCdrWchar *), sequences are SampleSequence
 * records (the generic typed sequence's layout) reached through the
 * sequence TypeCode's getSequenceBuffer, sized through its
 * setSequenceLength and released (or, for a copy, emptied) through its
 * finalizeMember, optional and external members are
 * pointers, arrays and nested types are held in place, and a union is its
 * discriminator followed by its members (member offsets by slot:
 * discriminator first).
 *
 * The builder owns every TypeCode and record it made and releases them when
 * it goes; TypeCodes may be shared between types and may reach themselves
 * (declare first with declareStruct, fill with setMembers).
 */
#ifndef tests_support_SampleTypeBuilder_h
#define tests_support_SampleTypeBuilder_h

#include <stdint.h>

#include <initializer_list>
#include <vector>

#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/typeCode/SampleAccessInfo.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObject/Sequence.h"

/* Every sequence member of a sample: the generic typed sequence's record. */
ORX_XCDR_SEQUENCE_RECORD(SampleSequence, uint8_t)

namespace sampletype {

/* Points a sequence at count elements of a caller's array (not owned). */
template <typename T>
inline void setSequence(SampleSequence &seq, T *elements, uint32_t count)
{
    seq.contiguous_buffer = (uint8_t *)elements;
    seq.discontiguous_buffer = nullptr;
    seq.length = count;
    seq.maximum = count;
    seq.init_magic = ORX_XCDR_SEQUENCE_MAGIC_NUMBER;
    seq.owned = 0;
    seq.absolute_maximum = ORX_XCDR_SEQUENCE_ABSOLUTE_MAXIMUM_DEFAULT;
}

/* One member of a struct, value type or union. */
struct MemberSpec {
    const char *name = nullptr;
    ORXCdrTypeCode *type = nullptr;
    uint32_t offset = 0;
    uint8_t flags = ORX_CDR_MEMBER_FLAG_REQUIRED;
    bool external = false;
    bool explicitId = false;
    uint32_t id = 0;
    bool mustUnderstand = false;
    std::vector<int32_t> labels;

    MemberSpec &key()
    {
        flags = ORX_CDR_MEMBER_FLAG_KEY | ORX_CDR_MEMBER_FLAG_REQUIRED;
        return *this;
    }
    /* Neither key nor required. */
    MemberSpec &optional()
    {
        flags = 0;
        return *this;
    }
    /* Held through a pointer. */
    MemberSpec &externalMember()
    {
        external = true;
        return *this;
    }
    MemberSpec &withId(uint32_t memberId)
    {
        explicitId = true;
        id = memberId;
        return *this;
    }
    MemberSpec &withMustUnderstand()
    {
        mustUnderstand = true;
        return *this;
    }
    /* Union case labels (ORX_CDR_UNION_DEFAULT_LABEL marks the default). */
    MemberSpec &caseLabels(std::initializer_list<int32_t> values)
    {
        labels = values;
        return *this;
    }
};

class Builder {
public:
    Builder() = default;
    Builder(const Builder &) = delete;
    Builder &operator=(const Builder &) = delete;
    ~Builder();

    /* A constant primitive TypeCode. */
    static ORXCdrTypeCode *prim(ORXCdrTCKind kind);

    MemberSpec member(const char *name, ORXCdrTypeCode *type, uint32_t offset) const;

    ORXCdrTypeCode *string(uint32_t bound = ORX_CDR_STRING_DEFAULT_BOUND);
    ORXCdrTypeCode *wstring(uint32_t bound = ORX_CDR_STRING_DEFAULT_BOUND);
    /* Held in a SampleSequence. */
    ORXCdrTypeCode *sequence(ORXCdrTypeCode *element, uint32_t bound = 0x7fffffffu);
    ORXCdrTypeCode *array(ORXCdrTypeCode *element, std::initializer_list<uint32_t> dimensions);
    ORXCdrTypeCode *alias(const char *name, ORXCdrTypeCode *target);
    ORXCdrTypeCode *enumeration(const char *name, std::initializer_list<int32_t> ordinals);

    /* extensibility: ORX_CDR_EXTENSIBILITY_*. */
    ORXCdrTypeCode *structType(const char *name, uint32_t size, ORXCdrExtensibilityKind extensibility,
                               std::initializer_list<MemberSpec> members);
    /* The same with members put together at run time. */
    ORXCdrTypeCode *structType(const char *name, uint32_t size, ORXCdrExtensibilityKind extensibility,
                               const std::vector<MemberSpec> &members);
    ORXCdrTypeCode *valueType(const char *name, uint32_t size, ORXCdrTypeCode *base,
                              ORXCdrExtensibilityKind extensibility, std::initializer_list<MemberSpec> members);
    ORXCdrTypeCode *unionType(const char *name, uint32_t size, ORXCdrTypeCode *discriminator,
                              uint32_t discriminatorOffset, ORXCdrExtensibilityKind extensibility,
                              std::initializer_list<MemberSpec> members);

    /* A struct whose members are given later (for types that reach
     * themselves). */
    ORXCdrTypeCode *declareStruct(const char *name, uint32_t size, ORXCdrExtensibilityKind extensibility);
    void setMembers(ORXCdrTypeCode *type, const std::vector<MemberSpec> &members, bool withDiscriminatorSlot = false,
                    uint32_t discriminatorOffset = 0);

    /* Hangs a type plug-in info on a type (not owned). */
    static void setTypePluginInfo(ORXCdrTypeCode *type, ORXXCdrTypePluginInfo *info);

private:
    ORXCdrTypeCode *keep(ORXCdrTypeCode *tc);
    ORXXCdrSampleAccessInfo *newSampleAccessInfo(uint32_t size, uint32_t memberSlots);

    std::vector<ORXCdrTypeCode *> types_;
    std::vector<ORXXCdrSampleAccessInfo *> infos_;
};

/* Bytes of one value of a type in a sample. */
uint32_t memorySizeOf(const ORXCdrTypeCode *type);

/* Frees what deserializing into a sample allocated (strings, sequence
 * buffers the sample owns, optional and external members), leaving those
 * slots null; buffers the test loaned to a sequence stay. */
void releaseSample(const ORXCdrTypeCode *type, void *sample);

/* Default properties of a program set for tests: every byte order and
 * version, full samples, aliases resolved, pointer stride 8, the global
 * unbounded size and compliance mask. */
ORXXCdrInterpreterProgramsGenProperty defaultProperties();

} // namespace sampletype

#endif /* tests_support_SampleTypeBuilder_h */
