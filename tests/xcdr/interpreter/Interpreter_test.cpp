/* Programs and their records: creation and the fields it derives, the
 * dependent-program lists, the instruction indexes (member ids and union
 * labels), the program comparison, the global unbounded size, names, the
 * printer and array element sizes. Generation does not exist here, so the
 * tests give programs hand-made instruction arrays. */
#include "xcdr/interpreter/Interpreter.h"

#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "cdr/print/TypeCodePrint_impl.h"
#include "support/LogFixture.h"
#include "osapi/memory/Heap.h"
#include "support/AllocFailureWalk.h"
#include "xcdr/interpreter/Interpreter_impl.h"
#include "support/TypeCodeBuilder.h"

namespace {

using zeph::xcdr::detail::instructionIndexFindLabel;
using zeph::xcdr::detail::instructionIndexFindMemberId;
using tcb::c;

// Shorthand for the answer meaning "no instruction". The tests expect it for failed lookups, for
// defaultIndex when there is no default member, and when no member instruction follows a given
// one.
const uint32_t NONE = ORX_XCDR_INSTRUCTION_INDEX_NONE;

// Destroys the type code when the test scope ends, also when an ASSERT returns early. Copying is
// deleted because two owners would destroy the same type code twice. Programs point at the type
// code, so a test deletes its program before the scope that holds the Owned ends.
struct Owned {
    explicit Owned(ORXCdrTypeCode *t) : tc(t) {}
    ~Owned() { ORXXCdrTypeCode_destroyTypeCode(tc); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    ORXCdrTypeCode *operator->() const { return tc; }
    operator ORXCdrTypeCode *() const { return tc; }
    ORXCdrTypeCode *tc;
};

class XCdrInterpreter : public logtest::LogFixture {
protected:
    // The unbounded size and the compliance mask are global to the process, so both go back to
    // their defaults here, after a failed test too; otherwise a value set by one test would leak
    // into the next. NewProgramDerivesItsFields relies on 0x18c being the global mask.
    void TearDown() override
    {
        ORXXCdrInterpreter_setUnboundedSize(ORX_XCDR_UNBOUNDED_SIZE_DEFAULT);
        ORXXCdrInterpreter_setGlobalXtypeComplianceMask(0x18c);
        logtest::LogFixture::TearDown();
    }
};

// Default properties for little-endian XCDR2 full-sample programs with 8-byte pointers. The zero
// initialisation matters: a complianceMask of 0 makes the new program take the global mask, and
// the sentinel fields stay off unless a test sets them.
ORXXCdrProgramGenProperty properties(uint8_t littleEndian = 1, uint8_t xcdr2 = 1, uint8_t keyOnly = 0)
{
    ORXXCdrProgramGenProperty p = {};
    p.littleEndian = littleEndian;
    p.xcdr2 = xcdr2;
    p.keyOnly = keyOnly;
    p.pointerStride = 8;
    p.unboundedSize = ORX_XCDR_UNBOUNDED_SIZE_DEFAULT;
    return p;
}

/* Gives a program the opcodes given, as generation would: a heap array
 * that releasing the program's instructions frees. Member instructions are
 * tied to the type's members in order. */
void setInstructions(ORXXCdrProgram *program, std::initializer_list<uint8_t> opcodes)
{
    ORXXCdrInstruction *in = nullptr;
    // A fatal assertion returns from this helper alone, not from the calling test, and the program
    // then keeps the instructions it had.
    ASSERT_TRUE(ORXOsapiHeap_allocateArray(&in, opcodes.size(), struct ORXXCdrInstruction));
    // Cleared in full because the printer and the index builder read fields that most tests leave
    // unset, such as offsets and member types.
    memset(in, 0, sizeof(*in) * opcodes.size());
    uint32_t i = 0;
    for (uint8_t op : opcodes) {
        in[i].opcode = op;
        // One element stands for a member that is not an array; the printer shows this value as
        // ArrayElementCount.
        in[i].elementCount = 1;
        ++i;
    }
    program->instructions = in;
    program->instructionCount = (uint32_t)opcodes.size();
}

// MH and DH are header instructions, which the search for the next member instruction passes over;
// PRIM and STR count as member instructions. The instruction numbers expected below depend on that
// split.
const uint8_t MH = ORX_XCDR_OP_SER_MEMBER_HEADER;
const uint8_t DH = ORX_XCDR_OP_SER_DHEADER;
const uint8_t PRIM = ORX_XCDR_OP_SER_PRIMITIVE;
const uint8_t STR = ORX_XCDR_OP_SER_STRING;

/* ---- Record layouts ------------------------------------------------------ */

#define EXPECT_IN_ORDER(T, A, B) EXPECT_LT(offsetof(T, A), offsetof(T, B)) << #A " before " #B

TEST_F(XCdrInterpreter, RecordsKeepTheirFieldOrder)
{
    /* The binding fills these records in generated code: order and size are
     * fixed. */
    EXPECT_EQ(20u, sizeof(ORXXCdrMemberAccessInfo));
    EXPECT_EQ(16u, offsetof(ORXXCdrMemberAccessInfo, skipOnDeserialize));
    EXPECT_IN_ORDER(ORXXCdrSampleAccessInfo, bindingKind, typeSizes);
    EXPECT_IN_ORDER(ORXXCdrSampleAccessInfo, typeSizes, callbacksForPointersOnly);
    EXPECT_IN_ORDER(ORXXCdrSampleAccessInfo, callbacksForPointersOnly, getSequenceBuffer);
    EXPECT_IN_ORDER(ORXXCdrSampleAccessInfo, getSequenceBuffer, setSequenceLength);
    EXPECT_IN_ORDER(ORXXCdrSampleAccessInfo, setSequenceLength, setSequenceElement);
    EXPECT_IN_ORDER(ORXXCdrSampleAccessInfo, setSequenceElement, finalizeMember);
    EXPECT_IN_ORDER(ORXXCdrSampleAccessInfo, finalizeMember, memberAccessInfos);

    // The position in this array is the expected slot number, so the order of the lines is the
    // check itself: with 8-byte pointers, deserialize in slot 2 must lie at offset 16. The size
    // check after the loop shows that nothing follows slot 14.
    const size_t slots[] = {
        offsetof(ORXXCdrTypePluginInfo, serialize),
        offsetof(ORXXCdrTypePluginInfo, serializeKey),
        offsetof(ORXXCdrTypePluginInfo, deserialize),
        offsetof(ORXXCdrTypePluginInfo, deserializeKey),
        offsetof(ORXXCdrTypePluginInfo, skip),
        offsetof(ORXXCdrTypePluginInfo, getSerializedSampleSize),
        offsetof(ORXXCdrTypePluginInfo, getSerializedSampleMaxSize),
        offsetof(ORXXCdrTypePluginInfo, getSerializedKeyMaxSize),
        offsetof(ORXXCdrTypePluginInfo, getSerializedSampleMinSize),
        offsetof(ORXXCdrTypePluginInfo, reserved1),
        offsetof(ORXXCdrTypePluginInfo, initializeEx),
        offsetof(ORXXCdrTypePluginInfo, initializeHook),
        offsetof(ORXXCdrTypePluginInfo, finalizeWithReturn),
        offsetof(ORXXCdrTypePluginInfo, reserved2),
        offsetof(ORXXCdrTypePluginInfo, initializeHookData),
    };
    for (size_t i = 0; i < sizeof(slots) / sizeof(slots[0]); ++i) {
        EXPECT_EQ(i * sizeof(void *), slots[i]) << "slot " << i;
    }
    EXPECT_EQ(15 * sizeof(void *), sizeof(ORXXCdrTypePluginInfo));

    /* 44 program pointers in groups of 8, 8, 8, 4, 4, 4, 4, 1, 1, 1, 1. */
    const size_t base = offsetof(ORXXCdrInterpreterPrograms, serialize);
    // Offsets are counted in pointers from the first program pointer. Three groups of 8 end at 24,
    // four groups of 4 end at 40, and the four single programs take 40 to 43. The record must end
    // at 44, so no field may be added behind them.
    const size_t p = sizeof(void *);
    EXPECT_EQ(base + 8 * p, offsetof(ORXXCdrInterpreterPrograms, deserialize));
    EXPECT_EQ(base + 16 * p, offsetof(ORXXCdrInterpreterPrograms, skip));
    EXPECT_EQ(base + 24 * p, offsetof(ORXXCdrInterpreterPrograms, getSerializedSize));
    EXPECT_EQ(base + 28 * p, offsetof(ORXXCdrInterpreterPrograms, getMaxSerializedSize));
    EXPECT_EQ(base + 32 * p, offsetof(ORXXCdrInterpreterPrograms, getMinSerializedSize));
    EXPECT_EQ(base + 36 * p, offsetof(ORXXCdrInterpreterPrograms, sampleToKey));
    EXPECT_EQ(base + 40 * p, offsetof(ORXXCdrInterpreterPrograms, keyHashSerialize));
    EXPECT_EQ(base + 43 * p, offsetof(ORXXCdrInterpreterPrograms, allocatedMembersSample));
    EXPECT_EQ(base + 44 * p, sizeof(ORXXCdrInterpreterPrograms));
    EXPECT_IN_ORDER(ORXXCdrInterpreterPrograms, properties, complianceMask);
    EXPECT_IN_ORDER(ORXXCdrInterpreterPrograms, kindsGenerated, owner);

    EXPECT_IN_ORDER(ORXXCdrInterpreterProgramsGenProperty, baseSentinel, pointerStride);
    EXPECT_IN_ORDER(ORXXCdrInterpreterProgramsGenProperty, memberPointerResolver, unboundedSize);
    EXPECT_IN_ORDER(ORXXCdrProgramGenProperty, keyOnly, keyHashOrder);
    EXPECT_IN_ORDER(ORXXCdrProgramGenProperty, unboundedSize, complianceMask);

    EXPECT_IN_ORDER(ORXXCdrProgram, next, typeCode);
    EXPECT_IN_ORDER(ORXXCdrProgram, labelIndex, memberPointerResolver);
    EXPECT_IN_ORDER(ORXXCdrProgram, extensibility, encapsulationId);
    EXPECT_IN_ORDER(ORXXCdrProgram, cachedSize, pointerStride);
    EXPECT_IN_ORDER(ORXXCdrProgram, hasOptionalMembers, ownsDependentPrograms);
    EXPECT_IN_ORDER(ORXXCdrInstruction, memberOffsets, skipOnDeserialize);
    EXPECT_IN_ORDER(ORXXCdrInstruction, collectionHeader, u);
    /* The callback records carry 16-byte values. */
    EXPECT_EQ(16u, sizeof(((ORXXCdrSequenceBufferResult *)nullptr)->data));
    EXPECT_EQ(16u, sizeof(((ORXXCdrSequenceElementValue *)nullptr)->value));
}

/* ---- Global unbounded size ----------------------------------------------- */

TEST_F(XCdrInterpreter, UnboundedSizeIsGlobalAndTakenWhenPropertiesDefer)
{
    EXPECT_EQ(0x7fffffffu, ORXXCdrInterpreter_getUnboundedSize());
    // The type code printer has to answer with the same global and not keep a default of its own;
    // the loop below checks this again after every change.
    EXPECT_EQ(0x7fffffffu, ORXCdrTypeCodePrint_unboundedSize());

    /* struct S { string<100> s; } */
    Owned s(tcb::structType("S", 1));
    tcb::member(s, 0, "s", tcb::stringType(100));

    // A program takes the unbounded size from its properties unless that is the default value, in
    // which case the global one is used. A bound counts as unbounded once it reaches the size
    // taken: 100 against 100 gives 1, 100 against 101 gives 0. It follows that the default in the
    // properties cannot override a smaller global value.
    struct Case {
        uint32_t global;
        uint32_t fromProperties;
        uint32_t wantSize;
        uint8_t wantUnbounded;
    };
    const Case cases[] = {
        {0x7fffffffu, 0x7fffffffu, 0x7fffffffu, 0}, /* defaults: bound 100 is bounded */
        {100, 0x7fffffffu, 100, 1},                 /* global taken: bound at the limit */
        {101, 0x7fffffffu, 101, 0},
        {100, 200, 200, 0}, /* the properties' own value wins */
        {0x7fffffffu, 50, 50, 1},
    };
    for (const Case &k : cases) {
        ORXXCdrInterpreter_setUnboundedSize(k.global);
        EXPECT_EQ(k.global, ORXXCdrInterpreter_getUnboundedSize());
        EXPECT_EQ(k.global, ORXCdrTypeCodePrint_unboundedSize()) << "printing follows";
        ORXXCdrProgramGenProperty p = properties();
        p.unboundedSize = k.fromProperties;
        ORXXCdrProgram *program = ORXXCdrInterpreter_newProgram(s, nullptr, 1, &p);
        ASSERT_NE(nullptr, program);
        EXPECT_EQ(k.wantSize, program->unboundedSize) << k.global << " " << k.fromProperties;
        EXPECT_EQ(k.wantUnbounded, program->unbounded) << k.global << " " << k.fromProperties;
        ORXXCdrInterpreter_deleteProgram(program);
    }
}

/* ---- Program creation ------------------------------------------------------ */

TEST_F(XCdrInterpreter, EncapsulationIdFollowsExtensibilityOrderAndVersion)
{
    // Final and appendable types share their ids under version 1 and differ under version 2 alone,
    // while mutable types have ids of their own in both. Flags of 0 mean appendable.
    struct Case {
        uint32_t flags;
        uint16_t ids[4]; /* BE v1, LE v1, BE v2, LE v2 */
    };
    const Case cases[] = {
        {ORX_CDR_TYPE_FLAG_FINAL, {0, 1, 6, 7}},
        {0, {0, 1, 8, 9}},
        {ORX_CDR_TYPE_FLAG_MUTABLE, {2, 3, 10, 11}},
    };
    for (const Case &k : cases) {
        Owned s(tcb::structType("S", 1, k.flags));
        tcb::member(s, 0, "a", c(ORXCdr_g_tc_long));
        // The two bits of v select the case: bit 0 is the byte order and bit 1 the version. For
        // example v = 2 asks for big-endian XCDR2 and is compared with ids[2], which is 8 for an
        // appendable struct.
        for (uint8_t v = 0; v < 4; ++v) {
            ORXXCdrProgramGenProperty p = properties(v & 1, v >> 1);
            ORXXCdrProgram *program = ORXXCdrInterpreter_newProgram(s, nullptr, 2, &p);
            ASSERT_NE(nullptr, program);
            EXPECT_EQ(k.ids[v], program->encapsulationId) << k.flags << " " << (int)v;
            EXPECT_EQ(v >> 1, program->xcdr2);
            ORXXCdrInterpreter_deleteProgram(program);
        }
    }
}

// Two programs of one type are made from different properties, so that fields copied from the
// properties, derived from the type and dependent on the encoding version can be told apart.
TEST_F(XCdrInterpreter, NewProgramDerivesItsFields)
{
    // The type code just points at this record. It is declared before s, so it is still alive when
    // s is destroyed.
    ORXXCdrSampleAccessInfo sai = {};
    // The alignment flag shares bindingKind with the binding's number, here 1. The program's
    // alignmentSensitive must come from the flag, not from the number.
    sai.bindingKind = 1 | ORX_XCDR_BINDING_KIND_ALIGNMENT_SENSITIVE;
    Owned s(tcb::structType("S", 2, ORX_CDR_TYPE_FLAG_MUTABLE));
    tcb::member(s, 0, "a", c(ORXCdr_g_tc_long));
    tcb::member(s, 1, "b", c(ORXCdr_g_tc_long), 0 /* optional */);
    s->sampleAccessInfo = &sai;

    // Version 1 and key-only, the combination that lets the sentinel settings below take effect.
    // complianceMask stays 0 on purpose, to reach the global mask.
    ORXXCdrProgramGenProperty p = properties(1, 0, 1);
    p.baseSentinel = 1;
    p.sentinelOption = 3;
    p.pointerStride = 16;
    // A null list asks newProgram to make one. The program that caused the list to be made owns
    // it, and a program created with the list already set just joins it.
    ORXXCdrDependentProgramList *list = nullptr;
    ORXXCdrProgram *program = ORXXCdrInterpreter_newProgram(s, &list, 4, &p);
    ASSERT_NE(nullptr, program);
    EXPECT_EQ(list, program->dependentPrograms) << "the new list is handed back";
    EXPECT_EQ(1, program->ownsDependentPrograms);
    EXPECT_EQ(4u, program->kind);
    EXPECT_EQ(s.tc, program->typeCode);
    EXPECT_EQ(ORX_CDR_EXTENSIBILITY_MUTABLE, program->extensibility);
    EXPECT_EQ(16, program->pointerStride);
    EXPECT_EQ(1, program->baseSentinel) << "XCDR1 key-only program";
    EXPECT_EQ(3, program->sentinelOption);
    EXPECT_EQ(1, program->alignmentSensitive);
    EXPECT_EQ(1, program->keyOnly);
    // Comes from member b, whose flags of 0 make it optional; member a is left with the builder's
    // default flags.
    EXPECT_EQ(1, program->hasOptionalMembers);
    EXPECT_EQ(0x18cu, program->complianceMask) << "mask 0 takes the global mask";
    EXPECT_EQ(nullptr, program->instructions);

    /* A second program of the same generation joins the list. */
    p = properties(0, 1, 0);
    p.baseSentinel = 1;
    p.sentinelOption = 3;
    p.complianceMask = 0xa9;
    ORXXCdrProgram *second = ORXXCdrInterpreter_newProgram(s, &list, 1, &p);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(list, second->dependentPrograms);
    EXPECT_EQ(0, second->ownsDependentPrograms);
    // The same sentinel values were given as for the first program, so the zeros here come from
    // the encoding version.
    EXPECT_EQ(0, second->baseSentinel) << "XCDR2 takes no sentinel settings";
    EXPECT_EQ(0, second->sentinelOption);
    EXPECT_EQ(0xa9u, second->complianceMask);
    // Programs are appended and linked both ways, so the list's first and last and the programs'
    // next and prev must agree on the order of creation.
    EXPECT_EQ(program, list->inlineList->first);
    EXPECT_EQ(second, list->inlineList->last);
    EXPECT_EQ(second, program->next);
    EXPECT_EQ(program, second->prev);

    /* Deleting a program that does not own the list leaves it registered;
     * the owner frees them all (ASan reports a leak otherwise). */
    ORXXCdrInterpreter_deleteProgram(second);
    EXPECT_EQ(second, list->inlineList->last);
    // Deleting the owner takes the list and every program on it along, so list, program and second
    // are dangling pointers from here on.
    ORXXCdrInterpreter_deleteProgram(program);
}

// Covers when a base type counts. Neither keyOnly nor a keyed base changes the answer; it takes a
// base whose kind is not null.
TEST_F(XCdrInterpreter, BaseTypeIsCoveredWhenPresentWithAKind)
{
    /* A value type's keys come from its root base, so a key-only program of
     * a keyed value type keeps its (keyed) base. */
    struct Case {
        bool withBase;
        bool nullKindBase;
        bool baseKeyed;
        uint8_t keyOnly;
        uint8_t want;
    };
    const Case cases[] = {
        {true, false, false, 0, 1}, {true, false, false, 1, 1},  {true, false, true, 1, 1},
        {true, true, false, 0, 0},  {false, false, false, 0, 0},
    };
    for (const Case &k : cases) {
        // The base is built in every round, even when the case does not attach it, so it can be
        // destroyed the same way at the end of each round.
        ORXCdrTypeCode *b = tcb::valueType("B", nullptr, 1);
        tcb::member(b, 0, "k", c(ORXCdr_g_tc_long),
                    k.baseKeyed ? ORX_CDR_MEMBER_FLAG_KEY : ORX_CDR_MEMBER_FLAG_REQUIRED);
        Owned v(tcb::valueType("V", nullptr, 1));
        tcb::member(v, 0, "x", c(ORXCdr_g_tc_long));
        // V is created without a base and gets it by hand, which allows all three states: no
        // pointer, a type code of kind null, and a real base. The first two must both count as
        // having no base.
        v->contentType = !k.withBase ? nullptr : (k.nullKindBase ? c(ORXCdr_g_tc_null) : b);
        ORXXCdrProgramGenProperty p = properties(1, 1, k.keyOnly);
        ORXXCdrProgram *program = ORXXCdrInterpreter_newProgram(v, nullptr, 1, &p);
        ASSERT_NE(nullptr, program);
        EXPECT_EQ(k.want, program->hasBaseType) << k.withBase << k.nullKindBase << k.baseKeyed << (int)k.keyOnly;
        ORXXCdrInterpreter_deleteProgram(program);
        /* The base type is released on its own. */
        v->contentType = nullptr;
        ORXXCdrTypeCode_destroyTypeCode(b);
    }
    Owned s(tcb::structType("S", 0));
    // A struct without a base must give the same 0 as the value type without one.
    s->contentType = nullptr;
    ORXXCdrProgramGenProperty p = properties();
    ORXXCdrProgram *program = ORXXCdrInterpreter_newProgram(s, nullptr, 1, &p);
    ASSERT_NE(nullptr, program);
    EXPECT_EQ(0, program->hasBaseType);
    ORXXCdrInterpreter_deleteProgram(program);
}

// Checks the two ways creation can fail, by arguments and by memory, and that whatever was built
// before the failure is given back.
TEST_F(XCdrInterpreter, BadArgumentsAndEveryAllocationFailureLeaveNothing)
{
    ORXXCdrProgramGenProperty p = properties();
    EXPECT_EQ(nullptr, ORXXCdrInterpreter_newProgram(nullptr, nullptr, 1, &p));
    // The type code is a valid one here, so the missing properties are the single reason for the
    // refusal.
    EXPECT_EQ(nullptr, ORXXCdrInterpreter_newProgram(&ORXCdr_g_tc_long, nullptr, 1, nullptr));
    // The release functions accept null, which lets clean-up paths call them without testing
    // first. The lambda below depends on this when the second program could not be made.
    ORXXCdrInterpreter_deleteProgram(nullptr);
    ORXXCdrProgram_releaseInstructions(nullptr);
    ORXXCdrDependentProgramList_delete(nullptr);
    ORXXCdrInstructionIndex_delete(nullptr);

    // A static local can be used inside the lambda without a capture. The union is built outside
    // the walk, so its own allocations are not among those made to fail.
    static ORXCdrTypeCode *u = nullptr;
    u = tcb::unionType("U", c(ORXCdr_g_tc_long), {{1, 2}, {3}, {ORX_CDR_UNION_DEFAULT_LABEL}});
    // The lambda runs the whole life of two programs, their list, an instruction array and both
    // indexes. It has to clean up after itself whichever allocation fails, since it may be left at
    // any stage.
    const allocwalk::Result r = allocwalk::walk([] {
        ORXXCdrProgramGenProperty q = properties();
        ORXXCdrDependentProgramList *list = nullptr;
        ORXXCdrProgram *program = ORXXCdrInterpreter_newProgram(u, &list, 1, &q);
        if (program == nullptr) {
            // When the first program cannot be made, the list pointer must still be null: a list
            // handed back without an owner would have nobody to free it.
            return list == nullptr;
        }
        ORXXCdrProgram *other = ORXXCdrInterpreter_newProgram(u, &list, 2, &q);
        ORXXCdrInstruction *in = nullptr;
        // Four instructions, one for the union's discriminator and one for each of its three
        // members.
        if (ORXOsapiHeap_allocateArray(&in, 4, struct ORXXCdrInstruction)) {
            memset(in, 0, sizeof(*in) * 4);
            for (int i = 0; i < 4; ++i) in[i].opcode = PRIM;
            // The array is given to the program before the indexes are built, because the builder
            // reads it from there and because deleting the program then frees it even if an index
            // fails.
            program->instructions = in;
            program->instructionCount = 4;
            // The second argument chooses the index: 1 gives union labels, 0 gives member ids. A
            // failure leaves a null field, which deletion accepts, so it does not change the
            // lambda's result.
            program->labelIndex = ORXXCdrInstructionIndex_new(program, 1);
            program->memberIdIndex = ORXXCdrInstructionIndex_new(program, 0);
        }
        // The program that joined goes first and the owner second. The other way round, other
        // would already have been freed with the list.
        ORXXCdrInterpreter_deleteProgram(other);
        ORXXCdrInterpreter_deleteProgram(program);
        return other != nullptr && in != nullptr;
    });
    EXPECT_TRUE(r.completed);
    ORXXCdrTypeCode_destroyTypeCode(u);
}

/* ---- Dependent-program lists --------------------------------------------- */

TEST_F(XCdrInterpreter, InlineListFindsTheFirstAddedOfATypeAndKind)
{
    // Type A gets two programs of the same kind that differ in keyOnly alone. The inline list is
    // searched in the order of adding, by type and kind without looking at keyOnly.
    Owned a(tcb::structType("A", 1));
    tcb::member(a, 0, "k", c(ORXCdr_g_tc_long), ORX_CDR_MEMBER_FLAG_KEY);
    Owned b(tcb::structType("B", 0));
    ORXXCdrDependentProgramList *list = nullptr;
    ORXXCdrProgramGenProperty keyOnly = properties(1, 1, 1);
    ORXXCdrProgramGenProperty full = properties(1, 1, 0);
    // No list exists yet, so this call makes the inline form, and the program of B becomes the
    // owner on which the lifetime of the programs below depends.
    ORXXCdrProgram *owner = ORXXCdrInterpreter_newProgram(b, &list, 1, &full);
    ASSERT_NE(nullptr, owner);
    ASSERT_NE(nullptr, list->inlineList);
    EXPECT_EQ(nullptr, list->skipList);
    ORXXCdrProgram *aKey = ORXXCdrInterpreter_newProgram(a, &list, 1, &keyOnly);
    ORXXCdrProgram *aFull = ORXXCdrInterpreter_newProgram(a, &list, 1, &full);
    ASSERT_NE(nullptr, aKey);
    ASSERT_NE(nullptr, aFull);
    /* The key-only program was added first: it answers. */
    EXPECT_EQ(aKey, ORXXCdrDependentProgramList_findProgram(list, a, 1));
    EXPECT_EQ(owner, ORXXCdrDependentProgramList_findProgram(list, b, 1));
    // The misses cover a known type with another kind, a type that was never added, and no list at
    // all.
    EXPECT_EQ(nullptr, ORXXCdrDependentProgramList_findProgram(list, a, 2));
    EXPECT_EQ(nullptr, ORXXCdrDependentProgramList_findProgram(list, &ORXCdr_g_tc_long, 1));
    EXPECT_EQ(nullptr, ORXXCdrDependentProgramList_findProgram(nullptr, a, 1));
    // This also frees aKey and aFull, which are on the owner's list.
    ORXXCdrInterpreter_deleteProgram(owner);
}

// The expected number of types picks the form of the list: 512 still gives the inline list and 513
// the skip list. Exactly one of the two pointers is set, so code that reads a list has to check
// which.
TEST_F(XCdrInterpreter, SkipListIsChosenAboveFiveHundredTwelveTypes)
{
    ORXXCdrDependentProgramList *small = ORXXCdrDependentProgramList_new(512);
    ASSERT_NE(nullptr, small);
    EXPECT_NE(nullptr, small->inlineList);
    EXPECT_EQ(nullptr, small->skipList);
    ORXXCdrDependentProgramList_delete(small);

    ORXXCdrDependentProgramList *list = ORXXCdrDependentProgramList_new(513);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(nullptr, list->inlineList);
    ASSERT_NE(nullptr, list->skipList);

    Owned a(tcb::structType("A", 0));
    Owned b(tcb::structType("B", 0));
    ORXXCdrProgramGenProperty keyOnly = properties(1, 1, 1);
    ORXXCdrProgramGenProperty full = properties(1, 1, 0);
    // A second pointer to the list, passed in place of list, so that the end of the test can show
    // that a refused creation left the caller's pointer alone.
    ORXXCdrDependentProgramList *shared = list;
    ORXXCdrProgram *aKey = ORXXCdrInterpreter_newProgram(a, &shared, 2, &keyOnly);
    ASSERT_NE(nullptr, aKey);
    // The list was made by hand and not by newProgram, so no program owns it and the test has to
    // delete it itself.
    EXPECT_EQ(0, aKey->ownsDependentPrograms);
    /* Only a key-only program of (a, 2): it answers. */
    EXPECT_EQ(aKey, ORXXCdrDependentProgramList_findProgram(list, a, 2));
    // Added after aKey and yet the one found. In the skip list the answer does not depend on the
    // order of adding, unlike in the inline list, where aKey would keep answering.
    ORXXCdrProgram *aFull = ORXXCdrInterpreter_newProgram(a, &shared, 2, &full);
    ORXXCdrProgram *bFull = ORXXCdrInterpreter_newProgram(b, &shared, 1, &full);
    ASSERT_NE(nullptr, aFull);
    ASSERT_NE(nullptr, bFull);
    /* With both, the full-sample program answers. */
    EXPECT_EQ(aFull, ORXXCdrDependentProgramList_findProgram(list, a, 2));
    EXPECT_EQ(bFull, ORXXCdrDependentProgramList_findProgram(list, b, 1));
    // The type and kind are swapped between the two registered pairs, so a match on one half of
    // the key alone would be noticed.
    EXPECT_EQ(nullptr, ORXXCdrDependentProgramList_findProgram(list, a, 1));
    EXPECT_EQ(nullptr, ORXXCdrDependentProgramList_findProgram(list, b, 2));

    /* A second program equal to a registered one is refused, not lost. */
    logtest::captured().clear();
    // Type b, kind 1 and keyOnly 0 are those of bFull, so the new program compares equal to a
    // listed one. The log was cleared just before, which ties the captured message to this
    // refusal.
    EXPECT_EQ(nullptr, ORXXCdrInterpreter_newProgram(b, &shared, 1, &full));
    EXPECT_FALSE(logtest::captured().empty());
    EXPECT_EQ(list, shared);

    /* Instructions of listed programs go with the list. */
    setInstructions(aFull, {PRIM, PRIM});
    // Frees the three programs as well, since none of them owns the list, and with aFull the
    // instruction array set above.
    ORXXCdrDependentProgramList_delete(list);
}

/* ---- Program comparison ----------------------------------------------------- */

TEST_F(XCdrInterpreter, CompareOrdersByTypeCodeThenKindThenKeyOnly)
{
    // The comparison goes by the address of the type code and not by its contents. Two elements of
    // one array have a defined order of addresses, so tcs[0] sorts before tcs[1] on every run.
    static const ORXCdrTypeCode tcs[2] = {};
    ORXXCdrProgram p[6] = {};
    // The rows are already in the expected order. Kind 256 has a zero low byte, so comparing a
    // little-endian kind byte by byte would wrongly put it before 2. The fifth row, with kind 1
    // after kind 256, shows that the type code outranks the kind.
    const struct {
        int tc;
        uint32_t kind;
        uint8_t keyOnly;
    } ascending[6] = {{0, 1, 0}, {0, 1, 1}, {0, 2, 0}, {0, 256, 1}, {1, 1, 0}, {1, 1, 1}};
    for (int i = 0; i < 6; ++i) {
        p[i].typeCode = &tcs[ascending[i].tc];
        p[i].kind = ascending[i].kind;
        p[i].keyOnly = ascending[i].keyOnly;
    }
    // Runs all 36 pairs, so both directions and equality with itself are covered. The results must
    // be exactly -1, 0 and 1; another negative or positive number fails.
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            const int want = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(want, ORXXCdrProgram_compare(&p[i], &p[j])) << i << " vs " << j;
        }
    }
    /* Other fields take no part. */
    ORXXCdrProgram q = p[2];
    q.extensibility = 2;
    q.xcdr2 = 1;
    q.instructionCount = 7;
    EXPECT_EQ(0, ORXXCdrProgram_compare(&q, &p[2]));
}

/* ---- Instruction indexes ------------------------------------------------------ */

TEST_F(XCdrInterpreter, NextMemberInstructionPassesOverHeaders)
{
    Owned s(tcb::structType("S", 0));
    ORXXCdrProgramGenProperty p = properties();
    ORXXCdrProgram *program = ORXXCdrInterpreter_newProgram(s, nullptr, 1, &p);
    ASSERT_NE(nullptr, program);
    EXPECT_EQ(NONE, ORXXCdrProgram_nextMemberInstruction(program, 0)) << "no instructions";
    setInstructions(program,
                    {DH, MH, PRIM, MH, ORX_XCDR_OP_SER_COLLECTION_DHEADER, STR, ORX_XCDR_OP_SER_SENTINEL_HEADER});
    // The search starts behind the index given. From 0 it passes the member header at 1 and stops
    // at 2; from 2 it passes the two headers at 3 and 4 and stops at 5; from 5 just the sentinel
    // header is left, so there is no answer.
    EXPECT_EQ(2u, ORXXCdrProgram_nextMemberInstruction(program, 0));
    EXPECT_EQ(5u, ORXXCdrProgram_nextMemberInstruction(program, 2));
    EXPECT_EQ(NONE, ORXXCdrProgram_nextMemberInstruction(program, 5));
    EXPECT_EQ(NONE, ORXXCdrProgram_nextMemberInstruction(program, 6));
    // The answer "none" may be passed back in and gives "none" again. Adding one to it must not
    // wrap round to the start of the program.
    EXPECT_EQ(NONE, ORXXCdrProgram_nextMemberInstruction(program, NONE));
    EXPECT_EQ(NONE, ORXXCdrProgram_nextMemberInstruction(nullptr, 0));
    ORXXCdrInterpreter_deleteProgram(program);
}

// Checks the order of the index, the tie between member and instruction, and the lookup with its
// optional entry result.
TEST_F(XCdrInterpreter, MemberIdIndexIsSortedUnsignedAndFindsHitsAndMisses)
{
    /* Mutable struct whose ids are out of order, one with the top bit set. */
    Owned s(tcb::structType("S", 4, ORX_CDR_TYPE_FLAG_MUTABLE));
    tcb::member(s, 0, "a", c(ORXCdr_g_tc_long))->id = 50;
    // As a signed number this id would be negative and sort to the front; as an unsigned one it
    // belongs at the end.
    tcb::member(s, 1, "b", tcb::stringType(10))->id = 0x80000001u;
    tcb::member(s, 2, "c", c(ORXCdr_g_tc_long))->id = 3;
    tcb::member(s, 3, "d", c(ORXCdr_g_tc_long))->id = 7;
    ORXXCdrProgramGenProperty p = properties();
    ORXXCdrProgram *program = ORXXCdrInterpreter_newProgram(s, nullptr, 1, &p);
    ASSERT_NE(nullptr, program);
    /* DHEADER, then a member header before each member. */
    setInstructions(program, {DH, MH, PRIM, MH, STR, MH, PRIM, MH, PRIM});
    // The builder pairs the type's members in declared order with the program's member
    // instructions, passing over headers. Members a, b, c and d therefore get instructions 2, 4, 6
    // and 8, and sorting by id then reorders the pairs.
    ORXXCdrInstructionIndex *index = ORXXCdrInstructionIndex_new(program, 0);
    ASSERT_NE(nullptr, index);
    // From here the index belongs to the program and goes when the program is deleted, so the test
    // does not free it.
    program->memberIdIndex = index;
    EXPECT_EQ(program, index->program);
    EXPECT_EQ(NONE, index->defaultIndex);
    ASSERT_EQ(4u, index->count);
    const uint32_t ids[4] = {3, 7, 50, 0x80000001u};
    // Instruction numbers in order of id: 3 belongs to c at 6, 7 to d at 8, 50 to a at 2, and the
    // largest id to b at 4.
    const uint32_t instr[4] = {6, 8, 2, 4};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ids[i], index->entries[i].key.memberId) << i;
        EXPECT_EQ(instr[i], index->entries[i].instructionIndex) << i;
        EXPECT_EQ(s.tc, index->entries[i].declaringType);
        const ORXXCdrInstructionIndexEntry *entry = nullptr;
        EXPECT_EQ(instr[i], instructionIndexFindMemberId(index, ids[i], &entry)) << ids[i];
        EXPECT_EQ(&index->entries[i], entry);
    }
    // The misses lie below the smallest id, between two ids, right beside a present one and above
    // the largest, so the search is tested at its edges.
    for (uint32_t miss : {0u, 4u, 49u, 51u, 0x80000000u, 0xffffffffu}) {
        // Set to a real entry first, to show that a miss clears the caller's pointer and does not
        // leave a stale one.
        const ORXXCdrInstructionIndexEntry *entry = &index->entries[0];
        EXPECT_EQ(NONE, instructionIndexFindMemberId(index, miss, &entry)) << miss;
        EXPECT_EQ(nullptr, entry);
    }
    // No index is an ordinary miss, and the entry argument may be null when the caller needs the
    // instruction number alone.
    EXPECT_EQ(NONE, instructionIndexFindMemberId(nullptr, 3, nullptr));
    ORXXCdrInterpreter_deleteProgram(program);
}

// Equal ids need a second sort key, the instruction number, or their order would be left to the
// sort and the answer could vary.
TEST_F(XCdrInterpreter, DuplicateMemberIdsAnswerWithTheFirstDeclared)
{
    /* Ids 9, 2, 9, 2, 9 (member 0 is declared first among the nines). */
    const uint32_t ids[5] = {9, 2, 9, 2, 9};
    Owned s(tcb::structType("S", 5, ORX_CDR_TYPE_FLAG_MUTABLE));
    for (uint32_t i = 0; i < 5; ++i) {
        tcb::member(s, i, "m", c(ORXCdr_g_tc_long))->id = ids[i];
    }
    ORXXCdrProgramGenProperty p = properties();
    ORXXCdrProgram *program = ORXXCdrInterpreter_newProgram(s, nullptr, 1, &p);
    ASSERT_NE(nullptr, program);
    setInstructions(program, {PRIM, PRIM, PRIM, PRIM, PRIM});
    program->memberIdIndex = ORXXCdrInstructionIndex_new(program, 0);
    ASSERT_NE(nullptr, program->memberIdIndex);
    const ORXXCdrInstructionIndex *index = program->memberIdIndex;
    ASSERT_EQ(5u, index->count);
    /* Every entry is kept, ordered by id and then by instruction. */
    const uint32_t sortedInstr[5] = {1, 3, 0, 2, 4};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(sortedInstr[i], index->entries[i].instructionIndex) << i;
    }
    // A search by halving can land anywhere in a run of equal ids and must then settle on its
    // first entry. The nines fill positions 2 to 4, and position 2 holds instruction 0.
    EXPECT_EQ(0u, instructionIndexFindMemberId(index, 9, nullptr));
    EXPECT_EQ(1u, instructionIndexFindMemberId(index, 2, nullptr));
    ORXXCdrInterpreter_deleteProgram(program);
}

TEST_F(XCdrInterpreter, UnionMemberIdIndexStartsWithTheDiscriminator)
{
    Owned u(tcb::unionType("U", c(ORXCdr_g_tc_long), {{1}, {2}}));
    // The ids start at 1 because the index lists the discriminator under id 0, and a member with
    // that id would collide with it.
    u->members[0].id = 1;
    u->members[1].id = 2;
    ORXXCdrProgramGenProperty p = properties();
    ORXXCdrProgram *program = ORXXCdrInterpreter_newProgram(u, nullptr, 1, &p);
    ASSERT_NE(nullptr, program);
    setInstructions(program, {DH, MH, PRIM, MH, PRIM, MH, STR});
    program->memberIdIndex = ORXXCdrInstructionIndex_new(program, 0);
    ASSERT_NE(nullptr, program->memberIdIndex);
    // Two members and the discriminator. The discriminator takes the first member instruction, at
    // 2, which moves the members to 4 and 6.
    ASSERT_EQ(3u, program->memberIdIndex->count);
    EXPECT_EQ(2u, instructionIndexFindMemberId(program->memberIdIndex, 0, nullptr));
    EXPECT_EQ(4u, instructionIndexFindMemberId(program->memberIdIndex, 1, nullptr));
    EXPECT_EQ(6u, instructionIndexFindMemberId(program->memberIdIndex, 2, nullptr));
    ORXXCdrInterpreter_deleteProgram(program);
}

TEST_F(XCdrInterpreter, KeyOnlyIndexKeepsKeyMembersOnly)
{
    Owned s(tcb::structType("S", 3, ORX_CDR_TYPE_FLAG_MUTABLE));
    tcb::member(s, 0, "a", c(ORXCdr_g_tc_long))->id = 10;
    tcb::member(s, 1, "k", c(ORXCdr_g_tc_long), ORX_CDR_MEMBER_FLAG_KEY)->id = 11;
    tcb::member(s, 2, "b", c(ORXCdr_g_tc_long))->id = 12;
    ORXXCdrProgramGenProperty p = properties(1, 1, 1);
    ORXXCdrProgram *program = ORXXCdrInterpreter_newProgram(s, nullptr, 1, &p);
    ASSERT_NE(nullptr, program);
    /* Generation gives a key-only program instructions for the key only. */
    setInstructions(program, {MH, PRIM});
    program->memberIdIndex = ORXXCdrInstructionIndex_new(program, 0);
    ASSERT_NE(nullptr, program->memberIdIndex);
    // Members without the key flag must be dropped before members and instructions are paired.
    // Otherwise a, with id 10, would be tied to instruction 1, which belongs to k.
    ASSERT_EQ(1u, program->memberIdIndex->count);
    EXPECT_EQ(1u, instructionIndexFindMemberId(program->memberIdIndex, 11, nullptr));
    EXPECT_EQ(NONE, instructionIndexFindMemberId(program->memberIdIndex, 10, nullptr));
    ORXXCdrInterpreter_deleteProgram(program);
}

TEST_F(XCdrInterpreter, IndexWithEveryMemberFilteredOutIsEmpty)
{
    /* V's key is in its base; a key-only program of V covers the base only. */
    ORXCdrTypeCode *b = tcb::valueType("B", nullptr, 1);
    tcb::member(b, 0, "k", c(ORXCdr_g_tc_long), ORX_CDR_MEMBER_FLAG_KEY);
    Owned v(tcb::valueType("V", b, 2));
    tcb::member(v, 0, "x", c(ORXCdr_g_tc_long));
    tcb::member(v, 1, "y", c(ORXCdr_g_tc_long));
    ORXXCdrProgramGenProperty p = properties(1, 1, 1);
    ORXXCdrProgram *program = ORXXCdrInterpreter_newProgram(v, nullptr, 1, &p);
    ASSERT_NE(nullptr, program);
    EXPECT_EQ(1, program->hasBaseType);
    // The single instruction stands for the base; x and y are not keys and have none.
    setInstructions(program, {ORX_XCDR_OP_SER_COMPLEX});
    program->memberIdIndex = ORXXCdrInstructionIndex_new(program, 0);
    // An index without entries is still a valid object with a null array. Null for the index
    // itself means failure, so the two results must stay distinct, and a lookup in the empty index
    // must not touch the array.
    ASSERT_NE(nullptr, program->memberIdIndex);
    EXPECT_EQ(0u, program->memberIdIndex->count);
    EXPECT_EQ(nullptr, program->memberIdIndex->entries);
    EXPECT_EQ(NONE, instructionIndexFindMemberId(program->memberIdIndex, 0, nullptr));
    ORXXCdrInterpreter_deleteProgram(program);
}

TEST_F(XCdrInterpreter, LabelIndexSkipsTheDefaultMember)
{
    /* Three members of two labels each and a default member between them. */
    Owned u(tcb::unionType("U", c(ORXCdr_g_tc_long), {{5, -3}, {ORX_CDR_UNION_DEFAULT_LABEL}, {0, 100}, {7, -20}}));
    // The default is the second of four members, so it takes an instruction out of the middle. The
    // expected numbers below hold only if the builder still counts it while leaving it out of the
    // entries.
    ASSERT_EQ(1, u->defaultIndex);
    ORXXCdrProgramGenProperty p = properties();
    ORXXCdrProgram *program = ORXXCdrInterpreter_newProgram(u, nullptr, 1, &p);
    ASSERT_NE(nullptr, program);
    /* Discriminator at 0, members at 2, 4, 6, 8 (appendable: DHEADER first). */
    setInstructions(program, {PRIM, DH, PRIM, DH, STR, DH, PRIM, DH, PRIM});
    program->labelIndex = ORXXCdrInstructionIndex_new(program, 1);
    const ORXXCdrInstructionIndex *index = program->labelIndex;
    ASSERT_NE(nullptr, index);
    // Three members with two labels give six entries, with two entries sharing each instruction.
    // The default member is kept apart in defaultIndex as instruction 4, and the discriminator at
    // 0 is passed over.
    ASSERT_EQ(6u, index->count);
    EXPECT_EQ(4u, index->defaultIndex);
    const int32_t labels[6] = {-20, -3, 0, 5, 7, 100}; /* signed order */
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(labels[i], index->entries[i].key.label) << i;
    }
    struct Case {
        int32_t label;
        uint32_t want;
    };
    // Listed labels answer with their member and the others with the default's instruction, 4. The
    // two extreme values matter because comparing labels by subtraction would overflow, for
    // example INT32_MIN against 100.
    const Case cases[] = {{5, 2}, {-3, 2},  {0, 6},   {100, 6},       {7, 8},        {-20, 8},
                          {1, 4}, {-21, 4}, {101, 4}, {INT32_MIN, 4}, {INT32_MAX, 4}};
    for (const Case &k : cases) {
        EXPECT_EQ(k.want, instructionIndexFindLabel(index, k.label)) << k.label;
    }
    ORXXCdrInterpreter_deleteProgram(program);
}

TEST_F(XCdrInterpreter, LargeLabelIndexIsSearchedByHalving)
{
    /* 12 members with one label each (3 x i - 10), no default. */
    std::vector<int32_t> labels;
    ORXCdrTypeCode *u = tcb::unionType("U", c(ORXCdr_g_tc_long),
                                       {{26}, {-10}, {-7}, {-4}, {-1}, {2}, {5}, {8}, {11}, {14}, {17}, {20}});
    Owned owned(u);
    ORXXCdrProgramGenProperty p = properties();
    ORXXCdrProgram *program = ORXXCdrInterpreter_newProgram(u, nullptr, 1, &p);
    ASSERT_NE(nullptr, program);
    setInstructions(program, {PRIM, PRIM, PRIM, PRIM, PRIM, PRIM, PRIM, PRIM, PRIM, PRIM, PRIM, PRIM, PRIM});
    program->labelIndex = ORXXCdrInstructionIndex_new(program, 1);
    ASSERT_NE(nullptr, program->labelIndex);
    ASSERT_EQ(12u, program->labelIndex->count);
    // Without a default member an unknown label has no instruction to fall back on, so the misses
    // below expect NONE.
    EXPECT_EQ(NONE, program->labelIndex->defaultIndex);
    // Instruction 0 is the discriminator, so member m has instruction m + 1. Member 0 holds the
    // largest label, 26, and is sorted last while keeping instruction 1, so returning a position
    // in place of the stored number would be noticed.
    for (uint32_t m = 0; m < 12; ++m) {
        EXPECT_EQ(m + 1, instructionIndexFindLabel(program->labelIndex, u->members[m].label)) << u->members[m].label;
    }
    // One miss lies below all labels, one above, and the others in gaps; 21 and 25 are both in the
    // wide gap between 20 and 26.
    for (int32_t miss : {-11, -9, 0, 21, 25, 27}) {
        EXPECT_EQ(NONE, instructionIndexFindLabel(program->labelIndex, miss)) << miss;
    }
    ORXXCdrInterpreter_deleteProgram(program);
}

TEST_F(XCdrInterpreter, ResizeKeepsEntriesAndRefusesHugeCounts)
{
    Owned s(tcb::structType("S", 3, ORX_CDR_TYPE_FLAG_MUTABLE));
    // The ids run downwards as 3, 2, 1, so the sorted index holds 1, 2, 3 and the checks below can
    // tell which entries were kept.
    for (uint32_t i = 0; i < 3; ++i) tcb::member(s, i, "m", c(ORXCdr_g_tc_long))->id = 3 - i;
    ORXXCdrProgramGenProperty p = properties();
    ORXXCdrProgram *program = ORXXCdrInterpreter_newProgram(s, nullptr, 1, &p);
    ASSERT_NE(nullptr, program);
    setInstructions(program, {PRIM, PRIM, PRIM});
    ORXXCdrInstructionIndex *index = ORXXCdrInstructionIndex_new(program, 0);
    ASSERT_NE(nullptr, index);
    program->memberIdIndex = index;

    logtest::captured().clear();
    // The limit itself is already refused, with a return of 0 and a single message. The index must
    // stay as it was, so a caller can go on using it after the refusal.
    EXPECT_EQ(0, ORXXCdrInstructionIndex_resize(index, ORX_XCDR_INSTRUCTION_INDEX_MAX_ENTRIES));
    EXPECT_EQ(1u, logtest::captured().size());
    EXPECT_EQ(3u, index->count) << "the old array is kept";
    ASSERT_NE(nullptr, index->entries);
    EXPECT_EQ(1u, index->entries[0].key.memberId);

    // Growing copies the old entries and clears the rest. The ids are then 1, 2, 3, 0, 0 and no
    // longer sorted, so the new entries have to be filled in and put in order before the index is
    // searched.
    ASSERT_EQ(1, ORXXCdrInstructionIndex_resize(index, 5));
    EXPECT_EQ(5u, index->count);
    EXPECT_EQ(3u, index->entries[2].key.memberId);
    EXPECT_EQ(0u, index->entries[4].key.memberId) << "new entries are zero";
    // Shrinking keeps the front of the array, here ids 1 and 2, and drops the rest.
    ASSERT_EQ(1, ORXXCdrInstructionIndex_resize(index, 2));
    EXPECT_EQ(2u, index->count);
    EXPECT_EQ(2u, index->entries[1].key.memberId);
    // Size 0 succeeds and releases the array, leaving the same state as an index built without
    // members. Deleting the program afterwards has to cope with the null array.
    ASSERT_EQ(1, ORXXCdrInstructionIndex_resize(index, 0));
    EXPECT_EQ(nullptr, index->entries);
    EXPECT_EQ(0, ORXXCdrInstructionIndex_resize(nullptr, 1));
    ORXXCdrInterpreter_deleteProgram(program);
}

/* ---- Names and printing -------------------------------------------------------- */

TEST_F(XCdrInterpreter, KindAndOpcodeNames)
{
    // The names are in the order of the kind bits: entry i belongs to the value 1 << i, so the
    // last one is kind 256.
    const char *kinds[9] = {"serialize",
                            "deserialize",
                            "skip",
                            "get_serialized_size",
                            "get_max_serialized_size",
                            "get_min_serialized_size",
                            "serialized_sample_to_key",
                            "initialize_sample",
                            "allocated_members_sample"};
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_STREQ(kinds[i], ORXXCdrProgramKind_toString(1u << i));
    }
    // A kind is a single bit. No bit, two bits together (3), the first bit past the last kind
    // (512) and all bits are therefore unknown.
    for (uint32_t k : {0u, 3u, 512u, 0xffffffffu}) {
        EXPECT_STREQ("unknown", ORXXCdrProgramKind_toString(k)) << k;
    }

    /* Every defined opcode has a name that ends with its action and kind;
     * everything else is invalid. */
    int named = 0;
    for (uint32_t op = 0; op < 256; ++op) {
        ORXXCdrInstruction in = {};
        in.opcode = (uint8_t)op;
        const std::string name = ORXXCdrInstruction_getOpcodeName(&in);
        if (name == "INVALID") continue;
        ++named;
        // The low three bits of an opcode number the action, in the order of this array, and the
        // top bit marks the variant for sequences, whose name ends in _SEQ.
        const char *actions[5] = {"SER_", "DESER_", "SKIP_", "INITIALIZE_", "ALLOCATED_"};
        // Must come before the next line, which uses the same three bits as an index into the five
        // actions. It is fatal so that a bad opcode cannot read past the array.
        ASSERT_LT(op & 7u, 5u) << name;
        // The action has to stand at position 0. Looking for it anywhere would accept DESER_ as
        // SER_, because the one contains the other.
        EXPECT_EQ(0u, name.find(actions[op & 7u])) << name;
        EXPECT_EQ(op >= 128, name.size() > 4 && name.compare(name.size() - 4, 4, "_SEQ") == 0) << name;
    }
    // The total guards the opcode table as a whole: an opcode that is added or loses its name
    // changes it, and this number has to change with it.
    EXPECT_EQ(55, named);
    ORXXCdrInstruction in = {};
    // 49 carries action 1, deserialize, and still has no name, so a valid action number does not
    // by itself make a valid opcode.
    in.opcode = 49;
    EXPECT_STREQ("INVALID", ORXXCdrInstruction_getOpcodeName(&in));
    in.opcode = ORX_XCDR_OP_SER_SENTINEL_HEADER;
    EXPECT_STREQ("SER_SENTINEL_HEADER", ORXXCdrInstruction_getOpcodeName(&in));
    in.opcode = ORX_XCDR_OP_ALLOCATED_PRIMITIVE_SEQ;
    EXPECT_STREQ("ALLOCATED_PRIMITIVE_SEQ", ORXXCdrInstruction_getOpcodeName(&in));
    EXPECT_STREQ("INVALID", ORXXCdrInstruction_getOpcodeName(nullptr));
}

TEST_F(XCdrInterpreter, PrintWritesEveryInstruction)
{
    // Declared before nested, so the record outlives the type code that points at it. The values 1
    // and 24 show up again in the MemberSampleAccessInfo line.
    ORXXCdrSampleAccessInfo sai = {};
    sai.bindingKind = 1;
    sai.typeSizes[0] = 24;
    Owned nested(tcb::structType("N", 0));
    nested->sampleAccessInfo = &sai;
    Owned s(tcb::structType("S", 0));
    ORXXCdrProgramGenProperty p = properties();
    ORXXCdrProgram *program = ORXXCdrInterpreter_newProgram(s, nullptr, 1, &p);
    ASSERT_NE(nullptr, program);

    ::testing::internal::CaptureStdout();
    // A program without instructions prints its name line and nothing else.
    ORXXCdrProgram_print(program, "empty");
    EXPECT_EQ("empty:\n", ::testing::internal::GetCapturedStdout());

    setInstructions(program, {DH, PRIM, STR, ORX_XCDR_OP_SER_COMPLEX, 49});
    ORXXCdrInstruction *in = program->instructions;
    in[1].memberOffsets[0] = 8;
    // The printed value is 1, so the bit 0x100 does not reach the output.
    in[1].skipOnDeserialize = 0x101;
    in[1].u.primitive.primitiveSize = 4;
    in[1].u.primitive.origPrimitiveSize = 4;
    in[1].u.primitive.primitiveAlignment = 4;
    in[1].u.primitive.mustAlign = 1;
    // The printer turns this pointer into a yes or no: any enum type set here gives CheckEnum: 1.
    in[1].u.primitive.enumType = c(ORXCdr_g_tc_long);
    // Replaces the 1 that setInstructions gave, so the printed count is seen to come from the
    // instruction.
    in[2].elementCount = 3;
    in[2].u.string.charSize = 1;
    in[2].u.string.charAlignment = 1;
    in[2].u.string.charMaxCount = 11;
    in[3].memberType = nested;
    ::testing::internal::CaptureStdout();
    ORXXCdrProgram_print(program, "S");
    // The name stands at the margin, instructions one tab in and their details two. Header
    // instructions have no detail lines, and details that depend on the kind follow the member
    // access line.
    EXPECT_EQ("S:\n"
              "\tSER_DHEADER:\n"
              "\tSER_PRIMITIVE:\n"
              "\t\tMemberAccessInfo: 8 1\n"
              "\t\tArrayElementCount: 1\n"
              "\t\tPrimitiveSize: 4\n"
              "\t\tOrigPrimitiveSize: 4\n"
              "\t\tPrimitiveAlignment: 4\n"
              "\t\tMustAlign: 1\n"
              "\t\tCheckEnum: 1\n"
              "\tSER_STRING:\n"
              "\t\tMemberAccessInfo: 0 0\n"
              "\t\tArrayElementCount: 3\n"
              "\t\tCharSize: 1\n"
              "\t\tCharAlignment: 1\n"
              "\t\tCharMaxCount: 11\n"
              "\tSER_COMPLEX:\n"
              "\t\tMemberAccessInfo: 0 0\n"
              "\t\tMemberSampleAccessInfo: 1 24\n"
              "\t\tArrayElementCount: 1\n"
              /* 49 is a sentinel-kind byte: a header, no member lines. */
              "\tINVALID:\n",
              ::testing::internal::GetCapturedStdout());

    /* Without a name nothing is indented. */
    program->instructionCount = 1;
    ::testing::internal::CaptureStdout();
    ORXXCdrProgram_print(program, nullptr);
    EXPECT_EQ("SER_DHEADER:\n", ::testing::internal::GetCapturedStdout());
    // Put back before deletion, so the program is released with the count its array was allocated
    // for.
    program->instructionCount = 5;
    ORXXCdrInterpreter_deleteProgram(program);
}

/* ---- Array element sizes ------------------------------------------------------- */

TEST_F(XCdrInterpreter, ArrayElementSizes)
{
    ORXXCdrInstruction in = {};
    // One instruction takes every call below, so each expectation also shows that a call replaces
    // all four sizes left by the one before. Entry s is the size of an element that starts at
    // alignment phase s.
    const uint32_t *sizes = in.u.sample.elementSizes;
    auto expectSizes = [&](uint32_t a, uint32_t b, uint32_t c2, uint32_t d, const char *what) {
        EXPECT_EQ(a, sizes[0]) << what;
        EXPECT_EQ(b, sizes[1]) << what;
        EXPECT_EQ(c2, sizes[2]) << what;
        EXPECT_EQ(d, sizes[3]) << what;
    };

    /* long[5][2][3]: the element of the outer array is long[2][3]. */
    Owned inner(tcb::arrayType(c(ORXCdr_g_tc_long), {2, 3}));
    // The arguments after the instruction are the array's type or null, the element's type,
    // whether alignment matters, and the pointer size. A long[2][3] has 6 elements of 4 bytes,
    // hence 24 at every phase.
    ORXXCdrInterpreter_setArrayElementSizes(&in, nullptr, inner, 0, 8);
    expectSizes(24, 24, 24, 24, "nested arrays of long");
    ORXXCdrInterpreter_setArrayElementSizes(&in, nullptr, &ORXCdr_g_tc_double, 0, 8);
    expectSizes(8, 8, 8, 8, "primitive");

    /* An alias held through a pointer: pointers. */
    Owned viaPointer(tcb::arrayType(tcb::aliasType("P", tcb::structType("X", 0), true), {4}));
    // Four pointers of 8 bytes give 32. The struct behind them has no sample access info, so
    // looking through the pointer would have given an unknown size.
    ORXXCdrInterpreter_setArrayElementSizes(&in, nullptr, viaPointer, 0, 8);
    expectSizes(32, 32, 32, 32, "pointer elements");

    /* A struct without sample access info has no known size. */
    Owned plain(tcb::structType("Plain", 0));
    ORXXCdrInterpreter_setArrayElementSizes(&in, nullptr, plain, 0, 8);
    expectSizes(0, 0, 0, 0, "unknown size");

    /* The element's own sizes, then the array's divided by its count. */
    ORXXCdrSampleAccessInfo elementInfo = {};
    elementInfo.typeSizes[0] = 5;
    elementInfo.typeSizes[1] = 6;
    elementInfo.typeSizes[2] = 7;
    elementInfo.typeSizes[3] = 8;
    Owned e(tcb::structType("E", 1));
    tcb::member(e, 0, "s", c(ORXCdr_g_tc_short));
    e->sampleAccessInfo = &elementInfo;
    // The element is a single E and no array, so its four sizes are taken over as they stand,
    // without rounding to its alignment.
    ORXXCdrInterpreter_setArrayElementSizes(&in, nullptr, e, 1, 8);
    expectSizes(5, 6, 7, 8, "element's sample access info");
    ORXXCdrSampleAccessInfo arrayInfo = {};
    arrayInfo.typeSizes[0] = 40;
    arrayInfo.typeSizes[1] = 44;
    Owned arr(tcb::arrayType(c(ORXCdr_g_tc_long), {4}));
    arr->sampleAccessInfo = &arrayInfo;
    // The array's own sizes are used before those of its element: 40 / 4 gives 10 and 44 / 4 gives
    // 11, where a plain long would have given 4. The phases without a size stay 0.
    ORXXCdrInterpreter_setArrayElementSizes(&in, arr, &ORXCdr_g_tc_long, 0, 8);
    expectSizes(10, 11, 0, 0, "array's sample access info");

    /* Alignment sensitive: an element of E[3] (E aligned to 2) starting at
     * phase s takes align(size[s]) and every later E the size of the phase
     * the first one ended on. */
    ORXCdrTypeCode *threeE = tcb::arrayType(e, {3});
    ORXXCdrInterpreter_setArrayElementSizes(&in, nullptr, threeE, 1, 8);
    // The sizes 5, 6, 7, 8 round up to 6, 6, 8, 8. From phase 0 the first E takes 6 and ends on
    // phase 2, where another takes 8, so the total is 6 + 2 * 8 = 22. From phase 2 the first takes
    // 8 and ends on phase 2 again, giving 24.
    expectSizes(6 + 2 * 8, 6 + 2 * 8, 8 + 2 * 8, 8 + 2 * 8, "alignment sensitive");
    ORXXCdrInterpreter_setArrayElementSizes(&in, nullptr, threeE, 0, 8);
    // Without alignment the plain sizes are multiplied by the count, with no rounding: 3 * 5 = 15
    // up to 3 * 8 = 24.
    expectSizes(15, 18, 21, 24, "not alignment sensitive");
    // The element type belongs to e, which destroys it at the end of the test, so it is detached
    // before the array type is destroyed.
    threeE->contentType = nullptr;
    ORXXCdrTypeCode_destroyTypeCode(threeE);
}

} // namespace
