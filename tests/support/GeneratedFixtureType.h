/* A generated type of the prefixed families with a member of every kind,
 * for the tests of the engine's operations in both forms: prefix
 * ZephTest_, defaults those of the DDS families (zephc/Dds.h).
 *
 *     enum Color { RED, GREEN, BLUE };
 *     @final struct Inner { long count; string label; }; (ids 0, 1)
 *     union Choice switch (long) { case 1: long number; case 2: string text;
 *                                  case 3: Inner inner; };
 *     struct Fixture { @key long id; boolean flag; long scratch (not
 *         serialized); Color color; octet guid[16]; string<8> name;
 *         string text; @optional string note; Inner inner; @optional Inner
 *         extra; InnerRef ref (pointer alias); sequence<Inner> items;
 *         sequence<Inner, 2> few; sequence<octet, 4> octets;
 *         sequence<long> longs; sequence<string> words; Choice choice;
 *         Label label; InnerRef parent; Bytes bytes; };
 *     typedef string<8> Label; typedef Inner *InnerRef (pointer alias);
 *     typedef sequence<octet, 24> Bytes;
 */
#ifndef tests_support_GeneratedFixtureType_h
#define tests_support_GeneratedFixtureType_h

#include "zephc/Dds.h"
#include "zephc/DdsTypePlugin.h"
#include "xcdr/typeObject/GeneratedType.h"

#define ORX_GENTYPE_ALLOCATION_DEFAULT_ZephTest_ DDS_TYPE_ALLOCATION_PARAMS_DEFAULT
#define ORX_GENTYPE_DEALLOCATION_DEFAULT_ZephTest_ DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT

#define ZephTest_Color_ENUMERATORS(E) E(ZephTest_RED, RED, 0) E(ZephTest_GREEN, GREEN, 1) E(ZephTest_BLUE, BLUE, 2)
ORX_GENTYPE_ENUM_RECORD(ZephTest_, Color)
ORX_GENTYPE_DECLARE_OPERATIONS(ZephTest_, Color)
ORX_GENTYPE_DECLARE_ENUM_PLUGIN(ZephTest_, Color)

#define ZephTest_Inner_MEMBERS(M) M(PLAIN, count, int32_t, long, 0) M(USTRING, label, _, _, 0)
ORX_GENTYPE_STRUCT_RECORD(ZephTest_, Inner)
ORX_GENTYPE_DECLARE_OPERATIONS(ZephTest_, Inner)
ORX_GENTYPE_DECLARE_PLUGIN(ZephTest_, Inner)
ORX_XCDR_SEQUENCE_DECLARE(ZephTest_InnerSeq, ZephTest_Inner)
ORX_XCDR_SEQUENCE_DECLARE_AREA_FORMS(ZephTest_InnerSeq, ZephTest_Inner)

/* Aliases: a bounded string, a pointer alias of Inner, a bounded octet
 * sequence. */
ORX_GENTYPE_ALIAS_RECORD(ZephTest_, Label, STRING, 8, _)
ORX_GENTYPE_DECLARE_OPERATIONS(ZephTest_, Label)
ORX_GENTYPE_DECLARE_ALIAS_PLUGIN(ZephTest_, Label)
ORX_GENTYPE_ALIAS_RECORD(ZephTest_, InnerRef, POINTER, ZephTest_Inner, _)
ORX_GENTYPE_DECLARE_OPERATIONS(ZephTest_, InnerRef)
ORX_GENTYPE_ALIAS_RECORD(ZephTest_, Bytes, PRIMSEQ, DDS_UInt8Seq, uint8)
ORX_GENTYPE_DECLARE_OPERATIONS(ZephTest_, Bytes)

#define ZephTest_Choice_BRANCHES(B)                                                                                    \
    B(PLAIN, number, int32_t, long, 0, (1)) B(USTRING, text, _, _, 0, (2)) B(INLINE, inner, ZephTest_Inner, _, 0, (3))
ORX_GENTYPE_UNION_RECORD(ZephTest_, Choice)
ORX_GENTYPE_DECLARE_UNION_OPERATIONS(ZephTest_, Choice)
ORX_GENTYPE_DECLARE_PLUGIN(ZephTest_, Choice)

#define ZEPH_TEST_NAME_BOUND 8
#define ZephTest_Fixture_MEMBERS(M)                                                                                    \
    M(PLAIN, id, int32_t, long, KEY)                                                                                   \
    M(PLAIN, flag, uint8_t, boolean, 0)                                                                                \
    M(PLAIN, scratch, int32_t, long, NOSER)                                                                            \
    M(ENUM, color, ZephTest_Color, _, 0)                                                                               \
    M(ARRAY, guid, (uint8_t, 16), uint8, 0)                                                                            \
    M(STRING, name, ZEPH_TEST_NAME_BOUND, _, 0)                                                                        \
    M(USTRING, text, _, _, 0)                                                                                          \
    M(OPTSTRING, note, _, _, 0)                                                                                        \
    M(INLINE, inner, ZephTest_Inner, _, 0)                                                                             \
    M(OPTIONAL, extra, ZephTest_Inner, _, 0)                                                                           \
    M(POINTER, ref, ZephTest_Inner, _, 0)                                                                              \
    M(SEQ, items, ZephTest_InnerSeq, ZephTest_Inner, 0)                                                                \
    M(SEQ, few, ZephTest_InnerSeq, ZephTest_Inner, BOUND(2))                                                           \
    M(PRIMSEQ, octets, DDS_UInt8Seq, uint8, BOUND(4))                                                                  \
    M(PRIMSEQ, longs, DDS_LongSeq, long, 0)                                                                            \
    M(STRSEQ, words, DDS_StringSeq, _, 0)                                                                              \
    M(INLINE, choice, ZephTest_Choice, _, 0)                                                                           \
    M(INLINE, label, ZephTest_Label, _, 0)                                                                             \
    M(INLINE, parent, ZephTest_InnerRef, _, 0)                                                                         \
    M(INLINE, bytes, ZephTest_Bytes, _, 0)
ORX_GENTYPE_STRUCT_RECORD(ZephTest_, Fixture)
ORX_GENTYPE_DECLARE_OPERATIONS(ZephTest_, Fixture)
ORX_GENTYPE_DECLARE_PLUGIN(ZephTest_, Fixture)
ORX_GENTYPE_DECLARE_PLUGIN_W_PARAMS(ZephTest_, Fixture)

/* Every member optional and held by reference (the form of the monitoring
 * event types):
 *
 *     typedef string Name; typedef octet Guid[16]; typedef long Domain;
 *     @mutable struct Optionals { @optional long size; @optional unsigned
 *         long long pid; @optional Guid guid; @optional Name topic;
 *         @optional Label label; @optional Bytes bytes; @optional Domain
 *         domain; @optional string<8> tag; @optional Inner inner; };
 *     (ids 0, 1, 2, ...)
 */
ORX_GENTYPE_ALIAS_RECORD(ZephTest_, Name, USTRING, _, _)
ORX_GENTYPE_DECLARE_OPERATIONS(ZephTest_, Name)
ORX_GENTYPE_ALIAS_RECORD(ZephTest_, Guid, ARRAY, (uint8_t, 16), uint8)
ORX_GENTYPE_DECLARE_OPERATIONS(ZephTest_, Guid)
ORX_GENTYPE_ALIAS_RECORD(ZephTest_, Domain, PLAIN, int32_t, long)
ORX_GENTYPE_DECLARE_OPERATIONS(ZephTest_, Domain)
#define ZephTest_Optionals_MEMBERS(M)                                                                                  \
    M(OPTPRIM, size, DDS_Long, _, 0)                                                                                   \
    M(OPTPRIM, pid, DDS_UnsignedLongLong, _, 0)                                                                        \
    M(OPTALIAS, guid, ZephTest_Guid, _, 0)                                                                             \
    M(OPTALIAS, topic, ZephTest_Name, _, 0)                                                                            \
    M(OPTALIAS, label, ZephTest_Label, _, 0)                                                                           \
    M(OPTALIAS, bytes, ZephTest_Bytes, _, 0)                                                                           \
    M(OPTALIAS, domain, ZephTest_Domain, _, 0)                                                                         \
    M(OPTBSTRING, tag, ZEPH_TEST_NAME_BOUND, _, 0)                                                                     \
    M(OPTIONAL, inner, ZephTest_Inner, _, 0)
ORX_GENTYPE_STRUCT_RECORD(ZephTest_, Optionals)
ORX_GENTYPE_DECLARE_OPERATIONS(ZephTest_, Optionals)
ORX_GENTYPE_DECLARE_PLUGIN(ZephTest_, Optionals)

#ifdef __cplusplus
#include "vrak/inlineMemory/InlineMemory.h"

namespace zephtest {
/* An area of `size` bytes that grows by chaining (never relocating) up to
 * `maximal`; release with VRAKInlineMemory_delete. */
inline VRAKInlineMemory *newChainedArea(int32_t size = 256, int32_t maximal = VRAK_INLINE_MEMORY_UNLIMITED)
{
    VRAKInlineMemoryProperty p{};
    p.size = size;
    p.maximal = maximal;
    p.growthPercent = 100;
    p.relocate = 0;
    p.allocate = VRAKInlineMemoryLowerLevelAllocator_mallocAllocate;
    p.release = VRAKInlineMemoryLowerLevelAllocator_mallocFree;
    return VRAKInlineMemory_new(&p);
}
} // namespace zephtest
#endif

#endif /* tests_support_GeneratedFixtureType_h */
