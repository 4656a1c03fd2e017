/* The DDS services of zephc/Dds.h: the sequences' inline-memory forms as
 * one table of cases, the strings and defaults, and the list of every
 * DDS_-named service that the generated types' operations and plug-ins
 * call, each with the wrapper that serves it or the later work that adds
 * it. */
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/GeneratedFixtureType.h"
#include "support/LogFixture.h"
#include "xcdr/infrastructure/String.h"
#include "xcdr/typeObject/AreaString.h"

namespace {

/* An area of 256 bytes that chains extensions; every case hands it back
 * with all its buffers returned. */
struct AreaCase {
    // Shown by SCOPED_TRACE when a check fails, so it should tell the cases apart by itself.
    const char *name;
    // Called once by Cases with a fresh area. It must return every buffer it took before it ends,
    // because Cases checks that right afterwards.
    std::function<void(VRAKInlineMemory *)> run;
};

// Tells whether p points into the area or into one of the extensions chained behind it. A null p
// lies below every begin and gives false, so a true result also proves that the pointer was set.
bool inArea(VRAKInlineMemory *area, const void *p)
{
    // The extensions have to be walked too: once the first area is full, a buffer can come from a
    // later link and still belong to this area.
    for (VRAKInlineMemory *m = area; m != nullptr; m = m->next) {
        const char *begin = reinterpret_cast<const char *>(m);
        // The range is half open and counted from the header's own address. With areaSize 256,
        // offsets 0 to 255 are inside and offset 256 is not.
        if (p >= begin && p < begin + m->areaSize) {
            return true;
        }
    }
    return false;
}

// The table is built on the first call and shared from then on. The lambdas capture nothing, so no
// state passes from one case to the next except through the area they are given, which is new each
// time.
const std::vector<AreaCase> &areaCases()
{
    static const std::vector<AreaCase> cases = {
        {"a loan from the area holds count initialized elements, length 0",
         [](VRAKInlineMemory *area) {
             DDS_LongSeq s;
             DDS_LongSeq_initialize(&s);
             // A failed ASSERT leaves only this lambda. Cases still goes on to check the area and
             // delete it, so an early exit can add a second failure about buffers not returned.
             ASSERT_TRUE(DDS_LongSeq_new_buffer_and_loan_w_memory_manager(&s, area, 4));
             EXPECT_EQ(DDS_LongSeq_get_maximum(&s), 4);
             EXPECT_EQ(DDS_LongSeq_get_length(&s), 0);
             EXPECT_FALSE(DDS_LongSeq_has_ownership(&s));
             EXPECT_TRUE(inArea(area, DDS_LongSeq_get_contiguous_bufferI(&s)));
             // If this call took a second buffer, the single unloan below would leave one of the
             // two outstanding, and the check in Cases would report it.
             EXPECT_TRUE(DDS_LongSeq_new_buffer_and_loan_w_memory_manager(&s, area, 4)) << "same count: nothing to do";
             EXPECT_FALSE(DDS_LongSeq_set_maximum(&s, 8)) << "a loaned buffer is not reallocated";
             EXPECT_TRUE(DDS_LongSeq_unloan_and_finalize_w_memory_manager(&s));
             EXPECT_TRUE(DDS_LongSeq_has_ownership(&s));
             // After the unloan the sequence is back to owning an empty buffer: ownership is true
             // and the maximum falls from 4 to 0.
             EXPECT_EQ(DDS_LongSeq_get_maximum(&s), 0);
         }},
        {"string elements of a loan are empty strings of the area",
         [](VRAKInlineMemory *area) {
             DDS_StringSeq s;
             DDS_StringSeq_initialize(&s);
             ASSERT_TRUE(DDS_StringSeq_new_buffer_and_loan_w_memory_manager(&s, area, 3));
             ASSERT_TRUE(DDS_StringSeq_set_length(&s, 3));
             for (int32_t i = 0; i < 3; ++i) {
                 EXPECT_STREQ(s.contiguous_buffer[i], "");
                 // The empty string must be a buffer of the area itself. A pointer to a constant
                 // "" would pass the text comparison above but fail here.
                 EXPECT_TRUE(inArea(area, s.contiguous_buffer[i]));
             }
             EXPECT_TRUE(DDS_StringSeq_unloan_and_finalize_w_memory_manager(&s));
         }},
        {"counts out of range, a null sequence and a null area are refused",
         [](VRAKInlineMemory *area) {
             DDS_UInt8Seq s;
             DDS_UInt8Seq_initialize(&s);
             // The limit of 8 makes 9 the first count that is too large. Together with -1 the
             // calls below try both sides of the range.
             ASSERT_TRUE(DDS_UInt8Seq_set_absolute_maximum(&s, 8));
             EXPECT_FALSE(DDS_UInt8Seq_new_buffer_and_loan_w_memory_manager(&s, area, -1));
             EXPECT_FALSE(DDS_UInt8Seq_new_buffer_and_loan_w_memory_manager(&s, area, 9));
             EXPECT_FALSE(DDS_UInt8Seq_new_buffer_and_loan_w_memory_manager(nullptr, area, 1));
             EXPECT_FALSE(DDS_UInt8Seq_new_buffer_and_loan_w_memory_manager(&s, nullptr, 1));
             EXPECT_EQ(DDS_UInt8Seq_copy_w_memory_manager(nullptr, area, &s), nullptr);
             EXPECT_EQ(DDS_UInt8Seq_copy_w_memory_manager(&s, area, nullptr), nullptr);
             EXPECT_FALSE(DDS_UInt8Seq_unloan_and_finalize_w_memory_manager(nullptr));
             // All the loans above were refused, so s still has no buffer, and releasing it must
             // succeed rather than be treated as an error.
             EXPECT_TRUE(DDS_UInt8Seq_unloan_and_finalize_w_memory_manager(&s)) << "no buffer: nothing to release";
             // A count of zero is valid, unlike -1. It succeeds but leaves the buffer pointer
             // null, so callers cannot take a null buffer as a sign of failure.
             EXPECT_TRUE(DDS_UInt8Seq_new_buffer_and_loan_w_memory_manager(&s, area, 0));
             EXPECT_EQ(DDS_UInt8Seq_get_contiguous_bufferI(&s), nullptr);
             EXPECT_TRUE(DDS_UInt8Seq_unloan_and_finalize_w_memory_manager(&s));
         }},
        {"the area grows by chaining: earlier elements stay where they were",
         [](VRAKInlineMemory *area) {
             DDS_UnsignedLongSeq first, second;
             DDS_UnsignedLongSeq_initialize(&first);
             DDS_UnsignedLongSeq_initialize(&second);
             // Eight elements of 4 bytes need 32 bytes, which the 256-byte area can hold, so no
             // extension may exist yet when next is checked below.
             ASSERT_TRUE(DDS_UnsignedLongSeq_new_buffer_and_loan_w_memory_manager(&first, area, 8));
             ASSERT_TRUE(DDS_UnsignedLongSeq_set_length(&first, 8));
             uint32_t *before = DDS_UnsignedLongSeq_get_contiguous_bufferI(&first);
             for (uint32_t i = 0; i < 8; ++i) {
                 // Marks the elements with 100 to 107, so that a move or an overwrite during the
                 // growth shows up in the second loop.
                 before[i] = 100 + i;
             }
             ASSERT_EQ(area->next, nullptr);
             // 256 elements of 4 bytes need 1024 bytes, more than the whole first area, so this
             // request can only be met by chaining.
             ASSERT_TRUE(DDS_UnsignedLongSeq_new_buffer_and_loan_w_memory_manager(&second, area, 256));
             EXPECT_NE(area->next, nullptr) << "the second buffer came from an extension";
             EXPECT_EQ(DDS_UnsignedLongSeq_get_contiguous_bufferI(&first), before);
             for (uint32_t i = 0; i < 8; ++i) {
                 EXPECT_EQ(before[i], 100 + i);
             }
             EXPECT_TRUE(DDS_UnsignedLongSeq_unloan_and_finalize_w_memory_manager(&first));
             EXPECT_TRUE(DDS_UnsignedLongSeq_unloan_and_finalize_w_memory_manager(&second));
         }},
        {"a copy into the area takes its buffer and strings from the area",
         [](VRAKInlineMemory *area) {
             DDS_StringSeq heap, copy;
             DDS_StringSeq_initialize(&heap);
             DDS_StringSeq_initialize(&copy);
             // This sequence is not on loan: setting its length makes it allocate its own buffer.
             // Element 1 is deliberately never replaced, to show that an untouched string arrives
             // in the copy as "".
             ASSERT_TRUE(DDS_StringSeq_set_length(&heap, 3));
             ASSERT_NE(DDS_String_replace(&heap.contiguous_buffer[0], "zero"), nullptr);
             ASSERT_NE(DDS_String_replace(&heap.contiguous_buffer[2], "a string that does not fit the first area "
                                                                      "at all, not even nearly, so it chains"),
                       nullptr);
             ASSERT_EQ(DDS_StringSeq_copy_w_memory_manager(&copy, area, &heap), &copy);
             ASSERT_EQ(DDS_StringSeq_get_length(&copy), 3);
             EXPECT_FALSE(DDS_StringSeq_has_ownership(&copy));
             EXPECT_STREQ(copy.contiguous_buffer[0], "zero");
             EXPECT_STREQ(copy.contiguous_buffer[1], "");
             EXPECT_STREQ(copy.contiguous_buffer[2], heap.contiguous_buffer[2]);
             for (int32_t i = 0; i < 3; ++i) {
                 // Holds for strings in the first area and in an extension alike, since inArea
                 // follows the chain.
                 EXPECT_TRUE(inArea(area, copy.contiguous_buffer[i]));
             }
             /* A shorter source reuses the buffer. */
             char **buffer = copy.contiguous_buffer;
             // The copy keeps its maximum of 3, which is enough for one element, so the next copy
             // has no reason to take another buffer.
             ASSERT_TRUE(DDS_StringSeq_set_length(&heap, 1));
             ASSERT_EQ(DDS_StringSeq_copy_w_memory_manager(&copy, area, &heap), &copy);
             EXPECT_EQ(copy.contiguous_buffer, buffer);
             EXPECT_EQ(DDS_StringSeq_get_length(&copy), 1);
             // The two sequences end differently: the copy hands its loan back to the area, while
             // the source frees the memory it owns through finalize.
             EXPECT_TRUE(DDS_StringSeq_unloan_and_finalize_w_memory_manager(&copy));
             DDS_StringSeq_finalize(&heap);
         }},
        {"a copy of a longer source replaces a smaller loan",
         [](VRAKInlineMemory *area) {
             DDS_ShortSeq src, dst;
             DDS_ShortSeq_initialize(&src);
             DDS_ShortSeq_initialize(&dst);
             const int16_t values[] = {1, 2, 3};
             ASSERT_TRUE(DDS_ShortSeq_from_array(&src, values, 3));
             ASSERT_TRUE(DDS_ShortSeq_new_buffer_and_loan_w_memory_manager(&dst, area, 1));
             // Keep the address now. After the copy dst refers to the new buffer, and nothing else
             // would remember the old one that still has to be released.
             int16_t *small = DDS_ShortSeq_get_contiguous_bufferI(&dst);
             // The loan holds 1 element and the source has 3, so the copy must take a larger
             // buffer instead of reusing the loan or refusing.
             ASSERT_EQ(DDS_ShortSeq_copy_w_memory_manager(&dst, area, &src), &dst);
             EXPECT_EQ(DDS_ShortSeq_get_maximum(&dst), 3);
             EXPECT_EQ(dst.contiguous_buffer[2], 3);
             /* The replaced loan was left to the area's owner. */
             VRAKInlineMemBuffer_release((VRAKInlineMemBuffer *)(void *)small);
             EXPECT_TRUE(DDS_ShortSeq_unloan_and_finalize_w_memory_manager(&dst));
             DDS_ShortSeq_finalize(&src);
         }},
        {"records: unloan and finalize gives every element's buffers back",
         [](VRAKInlineMemory *area) {
             ZephTest_InnerSeq s;
             ZephTest_InnerSeq_initialize(&s);
             ASSERT_TRUE(ZephTest_InnerSeq_new_buffer_and_loan_w_memory_manager(&s, area, 2));
             ASSERT_TRUE(ZephTest_InnerSeq_set_length(&s, 2));
             // Only element 1 gets a label of its own; the other keeps what the loan initialized.
             ASSERT_TRUE(ORXXCdrAreaString_copy(&s.contiguous_buffer[1].label, area, "label", 0, 1));
             EXPECT_TRUE(inArea(area, s.contiguous_buffer[1].label));
             // The label is not released separately here. If the call returned only the element
             // buffer, the check in Cases would find the label still outstanding.
             EXPECT_TRUE(ZephTest_InnerSeq_unloan_and_finalize_w_memory_manager(&s));
         }},
    };
    return cases;
}

class DdsSequenceAreaForms : public logtest::LogFixture {};

TEST_F(DdsSequenceAreaForms, Cases)
{
    for (const AreaCase &c : areaCases()) {
        SCOPED_TRACE(c.name);
        // Each case gets its own area, so buffers left behind by one case cannot make another
        // fail.
        VRAKInlineMemory *area = zephtest::newChainedArea(256);
        ASSERT_NE(area, nullptr);
        c.run(area);
        // Must come before the delete, since it reads the area's memory.
        EXPECT_TRUE(VRAKInlineMemory_allBuffersReturned(area));
        VRAKInlineMemory_delete(area);
    }
}

TEST(DdsStrings, AllocReplaceFree)
{
    // The argument counts characters without the terminator: copying "four" below writes 5 bytes
    // into this string.
    char *s = DDS_String_alloc(4);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    strcpy(s, "four");
    // Both sides are char pointers, so this compares addresses: the call returns the pointer it
    // has just stored in s. The text is checked separately.
    ASSERT_EQ(DDS_String_replace(&s, "a longer text"), s);
    EXPECT_STREQ(s, "a longer text");
    // Replacing with null ends the string's life and clears s, which is why the test does not free
    // it afterwards.
    EXPECT_EQ(DDS_String_replace(&s, nullptr), nullptr);
    EXPECT_EQ(s, nullptr);
    // There is no result to check; the call passes by not crashing.
    DDS_String_free(nullptr);
    // The cast comes before the addition so that, with a 64-bit size_t, the request is 4294967296.
    // Added as a 32-bit value it would wrap to 0 and ask for an empty string instead.
    EXPECT_EQ(DDS_String_alloc((size_t)UINT32_MAX + 1), nullptr);
}

TEST(DdsDefaults, AllocationRecords)
{
    EXPECT_EQ(DDS_TYPE_ALLOCATION_PARAMS_DEFAULT.allocate_pointers, 1);
    // Optional members are the one point where the two records differ: they are not allocated by
    // default, but they are deleted by default.
    EXPECT_EQ(DDS_TYPE_ALLOCATION_PARAMS_DEFAULT.allocate_optional_members, 0);
    EXPECT_EQ(DDS_TYPE_ALLOCATION_PARAMS_DEFAULT.allocate_memory, 1);
    EXPECT_EQ(DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT.delete_pointers, 1);
    EXPECT_EQ(DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT.delete_optional_members, 1);
    // Compares addresses, so the DDS_ name must refer to the very same object and not to an equal
    // copy.
    EXPECT_EQ(&DDS_g_tc_long, &ORXXCdr_g_tc_long);
    EXPECT_EQ(&DDS_g_sai_seq, &ORXXCdr_g_sai_seq);
}

/* ---- The service list ------------------------------------------------------ */

/* What the generated types' Parts call of the public API library: either
 * served here (the address of the wrapper) or added by later work. */
struct Service {
    const char *name;
    // Only tested against null, never called or read through. For a constant it holds the address
    // of the name's text, as a macro has no address of its own.
    const void *wrapper;
    // Null for a served row, otherwise one of the texts listed in laterWork.
    const char *later;
};

// Taking the address makes the build itself a check: a wrapper that is not declared or not defined
// fails to compile or link. The name is recorded as written, even if it is a macro. The trailing
// comma lets rows follow each other without separators.
#define SERVED(NAME) {#NAME, (const void *)&NAME, nullptr},
// Uses the name only as text, so the service need not be declared yet. When it is added, its row
// has to change to SERVED.
#define LATER(NAME, WHAT) {#NAME, nullptr, WHAT},
/* A constant macro: served by its definition. */
#define SERVED_CONSTANT(NAME) {#NAME, (const void *)#NAME, nullptr},
// clang-format off
#define SEQUENCE_SERVICES(SEQ)                                                           \
    SERVED(SEQ##_initialize) SERVED(SEQ##_finalize) SERVED(SEQ##_set_absolute_maximum)   \
    SERVED(SEQ##_set_maximum) SERVED(SEQ##_set_length) SERVED(SEQ##_get_length)          \
    SERVED(SEQ##_copy) SERVED(SEQ##_get_contiguous_bufferI)                              \
    SERVED(SEQ##_get_discontiguous_bufferI) SERVED(SEQ##_new_buffer_and_loan_w_memory_manager) \
    SERVED(SEQ##_copy_w_memory_manager) SERVED(SEQ##_unloan_and_finalize_w_memory_manager)
// clang-format on

const char *const kPlugins = "topic type plug-ins";
const char *const kTypedEndpoints = "typed data writer and reader";
const char *const kTypeSupport = "topic type support";

// Each SEQUENCE_SERVICES entry expands to 12 rows, so the six sequence types give 72. A service of
// a sequence must not also be listed by hand, or the test below reports it as a duplicate.
const Service kServices[] = {
    SERVED(DDS_String_alloc) SERVED(DDS_String_free) SERVED(DDS_String_replace) SEQUENCE_SERVICES(DDS_UInt8Seq)
        SEQUENCE_SERVICES(DDS_ShortSeq) SEQUENCE_SERVICES(DDS_UnsignedShortSeq) SEQUENCE_SERVICES(
            DDS_LongSeq) SEQUENCE_SERVICES(DDS_UnsignedLongSeq) SEQUENCE_SERVICES(DDS_StringSeq)
            SERVED(DDS_g_tc_boolean) SERVED(DDS_g_tc_octet) SERVED(DDS_g_tc_uint8) SERVED(DDS_g_tc_short) SERVED(
                DDS_g_tc_ushort) SERVED(DDS_g_tc_long) SERVED(DDS_g_tc_ulong) SERVED(DDS_g_tc_longlong)
                SERVED(DDS_g_tc_ulonglong) SERVED(DDS_g_tc_float) SERVED(DDS_g_sai_seq) SERVED(
                    DDS_TYPE_ALLOCATION_PARAMS_DEFAULT) SERVED(DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT)
                    SERVED_CONSTANT(DDS_AUTO_DATA_REPRESENTATION) SERVED(DDS_TypeCode_get_native_encapsulation) SERVED(
                        DDS_TypeCodeFactory_get_instance) SERVED(DDS_TypeCodeFactory_assert_programs_in_global_list)
                        SERVED(DDS_TypeCodeFactory_remove_programs_from_global_list)
                            SERVED(DDS_DYNAMIC_DATA_PROPERTY_DEFAULT) SERVED(DDS_DynamicData_new) SERVED(
                                DDS_DynamicData_from_cdr_buffer) SERVED(DDS_PrintFormatProperty_to_print_format)
                                SERVED(DDS_DynamicDataFormatter_to_string_w_format) SERVED(DDS_DynamicData_delete)
                                    LATER(DDS_DataWriter_write_untypedI,
                                          kTypedEndpoints) SERVED(DDS_DataReader_read_or_take_untypedI)
                                        LATER(DDS_DataReader_read_or_take_untyped_generalI,
                                              kTypedEndpoints) SERVED(DDS_DataWriter_compare_typeI)
                                            SERVED(DDS_DataReader_compare_typeI) SERVED(DDS_SampleInfoSeq_has_ownership)
                                                SERVED_CONSTANT(DDS_LOG_BAD_PARAMETER_s)
                                                    LATER(DDS_DomainParticipant_register_type, kTypeSupport)
                                                        LATER(DDS_DomainParticipant_unregister_type, kTypeSupport)
                                                            SERVED(DDS_DataWriter_write_untyped_generalI)
                                                                SERVED(DDS_DataWriter_dispose_untyped_generalI) SERVED(
                                                                    DDS_DataWriter_unregister_instance_untyped_generalI)
                                                                    SERVED(DDS_DataReader_return_loan_untypedI)
                                                                        SERVED(DDS_HANDLE_NIL)};

TEST(DdsServices, EveryServiceIsServedOrNamedForLaterWork)
{
    // Holding std::string makes the lookup compare text rather than pointers. A new kind of later
    // work has to be added here as well as above.
    const std::set<std::string> laterWork = {kPlugins, kTypedEndpoints, kTypeSupport};
    std::set<std::string> names;
    for (const Service &s : kServices) {
        SCOPED_TRACE(s.name);
        // insert reports false in second when the name is already in the set, so the repeated row
        // is the one that fails, with its name in the trace.
        EXPECT_TRUE(names.insert(s.name).second) << "listed once";
        // Comparing two bools with NE demands that exactly one pointer is null. A LATER row gives
        // true and false and passes; a row with both null, or both set, gives equal values and
        // fails.
        EXPECT_NE(s.wrapper == nullptr, s.later == nullptr) << "served, or named for later work";
        // Served rows must skip the lookup, because building a std::string from a null pointer is
        // undefined.
        if (s.later != nullptr) {
            EXPECT_EQ(laterWork.count(s.later), 1u);
        }
    }
}

} // namespace
