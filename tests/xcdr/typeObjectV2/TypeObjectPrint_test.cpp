/* The TypeObject dump: its line layout (levels of four blanks), the forms
 * of headings, fields, byte arrays and number lines, absent parts, and the
 * two-pass length contract. */
#include "xcdr/typeObjectV2/TypeObjectV2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xcdr/typeObjectV2/TypeObjectV2TestSupport.h"

namespace {

using namespace tov2test;

// Builds TypeObjects in memory, prints them and compares the text with expected output. The path
// is the same in most tests: an object comes from newStructObject or is filled in by hand, dump
// runs the printer once for the length and once for the text, and lines and at give the two sides
// of the comparison the same shape. Annotation blocks that a test hangs on an object stay the
// test's own, so they are detached before the object is deleted. The log captured by the base
// fixture shows which failures are reported there.
class TypeObjectPrint : public logtest::LogFixture {
protected:
    static std::string dump(const DDS_XTypes_TypeObject *to)
    {
        // The null buffer makes the first call only measure. The second call gets a buffer of
        // exactly that size, filled with '#' so that bytes the printer leaves unwritten cannot
        // pass for a terminator.
        uint32_t size = 0;
        EXPECT_TRUE(ORXXCdrTypeObjectV2_typeObjectToString(to, nullptr, &size));
        std::vector<char> buffer(size, '#');
        uint32_t capacity = size;
        EXPECT_TRUE(ORXXCdrTypeObjectV2_typeObjectToString(to, buffer.data(), &capacity));
        // The reported size counts the terminating NUL. For a null TypeObject the text has 21
        // characters, so size is 22.
        EXPECT_EQ(std::string(buffer.data()).size() + 1, size);
        return std::string(buffer.data());
    }
    static std::vector<std::string> lines(const std::string &text)
    {
        // A line counts only once its newline is seen, so text after the last newline is dropped
        // and empty lines are kept: "a\n\nb" gives "a" and "".
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                out.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
        return out;
    }
    static std::string at(int blanks, const std::string &s) { return std::string((size_t)blanks, ' ') + s; }
};

TEST_F(TypeObjectPrint, NullTypeObjectPrintsNull) { EXPECT_EQ(dump(nullptr), "    TypeObject:\nNULL\n"); }

TEST_F(TypeObjectPrint, UnknownDiscriminatorFailsAfterItsLine)
{
    DDS_XTypes_TypeObject *to = DDS_XTypes_TypeObject_new();
    // 0x33 is neither the complete nor the minimal discriminator, so the printer has no branch to
    // follow. Both entry points must fail, each with its own log message.
    to->_d = 0x33;
    uint32_t size = 0;
    EXPECT_FALSE(ORXXCdrTypeObjectV2_typeObjectToString(to, nullptr, &size));
    EXPECT_TRUE(logtest::logged("string for TypeObject"));
    EXPECT_FALSE(ORXXCdrTypeObjectV2_print(to));
    EXPECT_TRUE(logtest::logged("string size for TypeObject"));
    DDS_XTypes_TypeObject_delete(to);
}

TEST_F(TypeObjectPrint, CompleteStructLayout)
{
    DDS_XTypes_TypeObject *to = newStructObject(true, "P", {"x"});
    const std::vector<std::string> l = lines(dump(to));
    // Level n is indented by 4 * (n + 1) blanks, so at(24) is level 5. The flags of 1 and the
    // member's int32 type come from newStructObject. base_type is left unset there and still
    // prints an _u.extended_defn branch, as the int32 does. The line of sixteen blanks heads the
    // member, which has no label of its own. Comparing whole vectors also catches extra or missing
    // lines.
    const std::vector<std::string> head = {
        at(4, "TypeObject:"),
        at(8, "_d: 0xf2"),
        at(8, "_u.complete:"),
        at(12, "_d: 0x51"),
        at(12, "_u.struct_type:"),
        at(16, "struct_flags: 1"),
        at(16, "header:"),
        at(20, "base_type:"),
        at(24, "_d: 0x00"),
        at(24, "_u.extended_defn:"),
        at(28, "dummy: 0"),
        at(20, "detail:"),
        at(24, "ann_builtin:"),
        "NULL",
        at(24, "ann_custom: NULL"),
        at(24, "type_name: P"),
        at(16, ""),
        at(20, "common:"),
        at(24, "member_id: 0"),
        at(24, "member_flags: 1"),
        at(24, "member_type_id:"),
        at(28, "_d: 0x04"),
        at(28, "_u.extended_defn:"),
        at(32, "dummy: 0"),
        at(20, "detail:"),
        at(24, "name: x"),
        at(24, "ann_builtin:"),
        "NULL",
        at(24, "ann_custom: NULL"),
    };
    EXPECT_EQ(l, head);
    DDS_XTypes_TypeObject_delete(to);
}

TEST_F(TypeObjectPrint, HashesStringsAndValues)
{
    /* A minimal alias of a bounded string, its range as a wide string. */
    DDS_XTypes_TypeObject *to = DDS_XTypes_TypeObject_new();
    to->_d = DDS_XTypes_EK_MINIMAL;
    to->_u.minimal._d = DDS_XTypes_TK_ALIAS;
    DDS_XTypes_MinimalAliasType &a = to->_u.minimal._u.alias_type;
    a.body.common.related_type._d = DDS_XTypes_TI_STRING8_SMALL;
    // The bound is printed as a hexadecimal octet, so 10 appears as 0x0a.
    a.body.common.related_type._u.string_sdefn.bound = 10;
    a.body.ann_builtin = nullptr;
    const std::string text = dump(to);
    EXPECT_NE(text.find(at(28, "_d: 0x70\n") + at(28, "_u.string_sdefn:\n") + at(32, "bound: 0x0a\n")),
              std::string::npos)
        << text;
    DDS_XTypes_TypeObject_delete(to);

    /* An equivalence hash under a heading at level 5: one line of octets
     * at level 6, each further octet after the four blanks of level 0. */
    to = newStructObject(true, "Q", {"m"});
    DDS_XTypes_TypeIdentifier &base = to->_u.complete._u.struct_type.header.base_type;
    base._d = DDS_XTypes_EK_COMPLETE;
    for (int i = 0; i < 14; ++i) base._u.equivalence_hash[i] = (uint8_t)(i + 1);
    std::string octets = at(24, "_u.equivalence_hash:\n") + at(28, " 0x01 ");
    // The first octet is already in place with the indentation of its line. Each later one brings
    // four blanks plus its own leading blank, so six blanks separate 0x01 from 0x02. The
    // fourteenth ends in a newline instead of a blank.
    for (int i = 2; i <= 14; ++i) {
        char b[16];
        snprintf(b, sizeof(b), i < 14 ? " 0x%.2x " : " 0x%.2x\n", i);
        octets += at(4, b);
    }
    EXPECT_NE(dump(to).find(octets), std::string::npos) << dump(to);
    DDS_XTypes_TypeObject_delete(to);
}

TEST_F(TypeObjectPrint, AnnotationValuesAndAbsentSequences)
{
    DDS_XTypes_TypeObject *to = newStructObject(true, "R", {"w"});
    DDS_XTypes_CompleteMemberDetail &d =
        DDS_XTypes_CompleteStructMemberSeq_get_reference(&to->_u.complete._u.struct_type.member_seq, 0)->detail;
    // The test allocates this block itself, then finalizes and frees it and clears the pointer
    // before the TypeObject is deleted, so that the deletion cannot reach freed memory.
    d.ann_builtin = (DDS_XTypes_AppliedBuiltinMemberAnnotations *)calloc(1, sizeof(*d.ann_builtin));
    ASSERT_NE(d.ann_builtin, nullptr);
    DDS_XTypes_AppliedBuiltinMemberAnnotations_initialize(d.ann_builtin);
    const std::string text = dump(to);
    // Absent parts come in two forms: "unit" and the sequences put NULL on the line of their
    // label, while "min" has a heading and then NULL without indentation.
    EXPECT_NE(text.find(at(28, "unit: NULL\n") + at(28, "min:\nNULL\n")), std::string::npos) << text;
    EXPECT_NE(text.find(at(28, "verbatim_seq: NULL\n") + at(28, "doc_seq: NULL\n")), std::string::npos) << text;
    DDS_XTypes_AppliedBuiltinMemberAnnotations_finalize(d.ann_builtin);
    free(d.ann_builtin);
    d.ann_builtin = nullptr;
    DDS_XTypes_TypeObject_delete(to);

    /* A wide-string value: the units with no separator. */
    DDS_XTypes_TypeObject *alias = DDS_XTypes_TypeObject_new();
    alias->_d = DDS_XTypes_EK_COMPLETE;
    alias->_u.complete._d = DDS_XTypes_TK_ALIAS;
    DDS_XTypes_CompleteAliasBody &body = alias->_u.complete._u.alias_type.body;
    body.common.related_type._d = DDS_XTypes_TK_INT32;
    body.ann_builtin = (DDS_XTypes_AppliedBuiltinMemberAnnotations *)calloc(1, sizeof(*body.ann_builtin));
    DDS_XTypes_AppliedBuiltinMemberAnnotations_initialize(body.ann_builtin);
    DDS_XTypes_AnnotationParameterValue v;
    DDS_XTypes_AnnotationParameterValue_initialize(&v);
    // The annotations borrow a local variable here. The link must be cut before they are
    // finalized, or their clean-up could reach v.
    body.ann_builtin->default_value = &v;
    v._d = DDS_XTypes_TK_STRING16;
    const uint16_t ab[] = {0x41, 0x42, 0};
    uint16_t *saved = v._u.string16_value;
    // The value points at a constant local array for the dump only. The saved pointer goes back
    // before v is finalized, so the finalizer never sees the array. The closing 0 ends the string
    // and is not printed.
    v._u.string16_value = const_cast<uint16_t *>(ab);
    EXPECT_NE(dump(alias).find("_u.string16_value: 0x00410x0042\n"), std::string::npos) << dump(alias);
    v._u.string16_value = saved;
    body.ann_builtin->default_value = nullptr;
    DDS_XTypes_AnnotationParameterValue_finalize(&v);
    DDS_XTypes_AppliedBuiltinMemberAnnotations_finalize(body.ann_builtin);
    free(body.ann_builtin);
    body.ann_builtin = nullptr;
    DDS_XTypes_TypeObject_delete(alias);
}

TEST_F(TypeObjectPrint, TooSmallBufferReportsTheLengthWithoutLogging)
{
    DDS_XTypes_TypeObject *to = newStructObject(false, "S", {"a", "b"});
    uint32_t size = 0;
    ASSERT_TRUE(ORXXCdrTypeObjectV2_typeObjectToString(to, nullptr, &size));
    std::vector<char> small(size - 1);
    // One byte short is the tightest failing case. The call must refuse and replace the capacity
    // with the full length, so that a caller can allocate again and retry.
    uint32_t capacity = size - 1;
    EXPECT_FALSE(ORXXCdrTypeObjectV2_typeObjectToString(to, small.data(), &capacity));
    EXPECT_EQ(capacity, size);
    // A short buffer is an expected answer, unlike an unknown discriminator, and must leave the
    // log empty. This is checked before the print call, so nothing that call emits can affect it.
    EXPECT_TRUE(logtest::loggedLines().empty());
    EXPECT_TRUE(ORXXCdrTypeObjectV2_print(to));
    DDS_XTypes_TypeObject_delete(to);
}

} // namespace
