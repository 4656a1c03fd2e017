/* The DDS services of Dds.h: thin layers over the core's string helpers and
 * typed sequence. */
#include "zephc/Dds.h"

#include "xcdr/infrastructure/String.h"
#include "xcdr/typeObject/SequenceAreaTemplate.h"
#include "xcdr/typeObject/SequenceTemplate.h"

extern "C" {

const TypeAllocationParams DDS_TYPE_ALLOCATION_PARAMS_DEFAULT = {1, 0, 1};
const TypeDeallocationParams DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT = {1, 1};

char *DDS_String_alloc(size_t n) noexcept
{
    // The core takes a 32-bit length. Without this test a 64-bit n of 4294967296 would be cast to
    // 0 and give a block far smaller than asked for.
    if (n > UINT32_MAX) {
        return nullptr;
    }
    char *s = ORXXCdrString_alloc((uint32_t)n);
    // The terminator is written here, so the result is an empty string whatever the new block
    // holds.
    if (s != nullptr) {
        s[0] = '\0';
    }
    return s;
}

void DDS_String_free(char *s) noexcept { ORXXCdrString_free(s); }

char *DDS_String_replace(char **s, const char *src) noexcept { return ORXXCdrString_replace(s, src); }

char *DDS_String_dup(const char *src) noexcept { return src == nullptr ? nullptr : ORXXCdrString_duplicate(src); }
}

// Pastes SEQ into the name of its element type, so an alias must exist before use: DDS_ShortSeq
// needs DDS_ShortSeq_Element, here int16_t. The alias must agree with the element type that
// DDS_SEQUENCES gives the same sequence.
#define DDS_DEFINE_VALUE_SEQUENCE(SEQ)                                                                                 \
    ORX_XCDR_SEQUENCE_DEFINE(SEQ, SEQ##_Element, VALUE)                                                                \
    ORX_XCDR_SEQUENCE_DEFINE_AREA_FORMS(SEQ, SEQ##_Element, VALUE)                                                     \
    ORX_GENTYPE_DEFINE_SEQUENCE_OPS(SEQ)

namespace {
using DDS_UInt8Seq_Element = uint8_t;
using DDS_ShortSeq_Element = int16_t;
using DDS_UnsignedShortSeq_Element = uint16_t;
using DDS_LongSeq_Element = int32_t;
using DDS_UnsignedLongSeq_Element = uint32_t;
using DDS_StringSeq_Element = DDS_String;
} // namespace

// A sequence added to DDS_SEQUENCES needs its alias and its definition here too. DDS_StringSeq is
// spelled out because the macro fixes the element kind to VALUE.
DDS_DEFINE_VALUE_SEQUENCE(DDS_UInt8Seq)
DDS_DEFINE_VALUE_SEQUENCE(DDS_ShortSeq)
DDS_DEFINE_VALUE_SEQUENCE(DDS_UnsignedShortSeq)
DDS_DEFINE_VALUE_SEQUENCE(DDS_LongSeq)
DDS_DEFINE_VALUE_SEQUENCE(DDS_UnsignedLongSeq)
ORX_XCDR_SEQUENCE_DEFINE(DDS_StringSeq, DDS_StringSeq_Element, STRING)
ORX_XCDR_SEQUENCE_DEFINE_AREA_FORMS(DDS_StringSeq, DDS_StringSeq_Element, STRING)
ORX_GENTYPE_DEFINE_SEQUENCE_OPS(DDS_StringSeq)
