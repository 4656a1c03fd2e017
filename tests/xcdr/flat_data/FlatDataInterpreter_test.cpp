/* Flat-data samples created through the interpreter: final samples set to their type's defaults by the
 * program set's initialize-sample program, mutable samples sized by its
 * XCDR2 maximum-size program, and the refusals of sets that lack them.
 *
 * The flat-data type is described as its generated flat-data support would
 * describe it: sample access info of the flat-data binding (7) whose member
 * offsets are those of the XCDR2 data (8-byte values aligned to 4). */
#include "xcdr/flat_data/FlatData.h"

#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "osapi/memory/Heap_impl.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"
#include "xcdr/XCdrLogFixture.h"
#include "support/SampleTypeBuilder.h"
#include "xcdr/flat_data/FlatData_impl.h"
#include "xcdr/infrastructure/Heap.h"
#include "xcdr/interpreter/SampleProgram.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/Stream.h"

namespace {

using sampletype::Builder;

// Pointer type in which the mutable-sample test keeps the address of the weak reference below. The
// tests compare that address with null and do not call through it.
typedef uint8_t (*MaxSizeExecutor)(uint32_t *, const ORXCdrTypeCode *, ORXXCdrProgram *, ORXXCdrProgramContext *);
/* The size code's maximum-size executor, when this build has it. */
static uint8_t maxSizeExecutorProbe(uint32_t *, const ORXCdrTypeCode *, ORXXCdrProgram *, ORXXCdrProgramContext *)
    __attribute__((weakref("ORXXCdrInterpreter_getSerSampleMaxSize")));

// Kind masks handed to set(). A test builds its set with a single kind, so a set made for one way
// of creating a sample lacks the program the other way needs.
const uint32_t INIT = ORX_XCDR_PROGRAM_KIND_INITIALIZE_SAMPLE;
const uint32_t MAX_SIZE = ORX_XCDR_PROGRAM_KIND_GET_MAX_SER_SIZE;

/* XCDR2 data of FlatShape: x @0, y @4, kind @8, weight @12 (aligned to 4),
 * 20 bytes. */
const uint32_t SHAPE_SIZE = 20;

// Builds one final type, FlatShape, in SetUp and owns the program sets the tests generate from it.
// The builder is a member, so the type descriptions are still there when TearDown deletes the
// sets.
class FlatDataInterpreter : public xcdrtest::ErrorLogFixture {
protected:
    // The binding and the defaults are written into the type here, before a test calls set(),
    // because programs are generated from the type as it stands at that moment.
    void SetUp() override
    {
        ErrorLogFixture::SetUp();
        ORXLog_printMask[ORX_LOG_INDEX_ERROR] |= ORX_LOG_PRINT_METHOD;
        ORXCdrTypeCode *longTc = Builder::prim(ORX_CDR_TK_LONG);
        // The offsets are given by hand: kind ends at byte 10, two bytes of padding bring weight
        // to 12, and 12 + 8 gives the size of 20. Alignment of weight to 8 would move it to 16 and
        // break the layout the tests read.
        shape_ = b_.structType("FlatShape", SHAPE_SIZE, ORX_CDR_EXTENSIBILITY_FINAL,
                               {b_.member("x", longTc, 0), b_.member("y", longTc, 4),
                                b_.member("kind", Builder::prim(ORX_CDR_TK_SHORT), 8),
                                b_.member("weight", Builder::prim(ORX_CDR_TK_DOUBLE), 12)});
        shape_->sampleAccessInfo->bindingKind = ORX_XCDR_BINDING_KIND_FLAT_DATA;
        // Only y and weight get a non-zero default. x and kind have to come out as zero without an
        // instruction of their own, which the first test relies on.
        shape_->members[1].annotations.defaultValue.kind = ORX_CDR_TK_LONG;
        shape_->members[1].annotations.defaultValue.value.longValue = 3;
        shape_->members[3].annotations.defaultValue.kind = ORX_CDR_TK_DOUBLE;
        shape_->members[3].annotations.defaultValue.value.doubleValue = 1.5;
    }
    void TearDown() override
    {
        // The sets are deleted before the base fixture is torn down, and the heap fault is
        // disarmed so that a failure armed by one test cannot reach the next.
        for (ORXXCdrInterpreterPrograms *s : sets_) ORXXCdrInterpreterPrograms_delete(s);
        zeph::osapi::detail::heapFaultDisarm();
        ErrorLogFixture::TearDown();
    }

    // Generates programs for XCDR2 in little-endian order alone and records the set for TearDown,
    // so a test must not delete it. On failure it returns null, which callers have to assert on
    // before using the set.
    ORXXCdrInterpreterPrograms *set(const ORXCdrTypeCode *tc, uint32_t kinds)
    {
        ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
        props.wantXcdr1 = 0;
        props.wantBigEndian = 0;
        ORXXCdrInterpreterPrograms *s = ORXXCdrInterpreterPrograms_new(tc, &props, kinds);
        // EXPECT, since the ASSERT macros return without a value and cannot be used in a function
        // that returns a pointer.
        EXPECT_NE(nullptr, s) << lines();
        if (s != nullptr) sets_.push_back(s);
        return s;
    }

    static std::string lines()
    {
        std::string s;
        for (const logtest::Captured &c : logtest::captured()) s += c.line;
        return s;
    }
    // Counts captured lines, not occurrences: a line that holds the text twice adds one.
    static size_t linesWith(const char *text)
    {
        size_t n = 0;
        for (const logtest::Captured &c : logtest::captured()) n += c.line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    Builder b_;
    ORXCdrTypeCode *shape_ = nullptr;
    std::vector<ORXXCdrInterpreterPrograms *> sets_;
};

// Follows a final sample from creation through a stream and a clone to deletion, checking values
// at their byte offsets rather than through accessors.
TEST_F(FlatDataInterpreter, FinalSampleHoldsTheTypesDefaultsInItsXcdr2Layout)
{
    ORXXCdrInterpreterPrograms *s = set(shape_, INIT);
    ASSERT_NE(nullptr, s);
    ASSERT_NE(nullptr, zeph::xcdr::detail::flatDataGetInterpreterOps()) << "a program set installs the interpreter";
    ASSERT_NE(nullptr, s->initializeSample);
    // One instruction each for y (3) and weight (1.5). The zeros of x and kind come from the
    // zero-filled area the program runs over.
    EXPECT_EQ(2u, s->initializeSample->instructionCount) << "only the members with a non-zero default";

    // Counted after the set exists, so that the set's own blocks are in the baseline and the
    // comparison at the end concerns the sample and its clone.
    const int64_t blocks = allocwalk::countedBlocks();
    char *sample = ORXXCdrFlatData_createSampleFinal(SHAPE_SIZE, s);
    ASSERT_NE(nullptr, sample) << lines();
    EXPECT_EQ(7, ORXXCdrFlatSample_getEncapsulation(sample));
    EXPECT_EQ(0, memcmp(sample, "\x00\x07\x00\x00", 4));
    // Member offsets count from the data, which starts after the 4-byte header: y is at sample + 8
    // and weight at sample + 16.
    const char *data = sample + 4;
    int32_t x;
    int32_t y;
    int16_t kind;
    double weight;
    memcpy(&x, data + 0, 4);
    memcpy(&y, data + 4, 4);
    memcpy(&kind, data + 8, 2);
    memcpy(&weight, data + 12, 8);
    EXPECT_EQ(0, x);
    EXPECT_EQ(3, y);
    EXPECT_EQ(0, kind);
    EXPECT_EQ(1.5, weight);

    /* A stream over the data reads the same values. */
    ORXCdrStream stream = {};
    // The sizes count differently: the sample size includes the header (24), the window length
    // does not (20). Offset 4 + 20 = 24, so the window ends exactly at the end of the sample.
    ASSERT_NE(nullptr, ORXXCdrFlatData_initializeStreamChecked(&stream, sample, SHAPE_SIZE + 4, 4, SHAPE_SIZE));
    EXPECT_EQ(ORX_CDR_ENCAPSULATION_ID_CDR2_LE, stream.encapsulationId);

    char *clone = ORXXCdrFlatData_cloneSample(sample, SHAPE_SIZE);
    ASSERT_NE(nullptr, clone);
    EXPECT_EQ(0, memcmp(sample, clone, SHAPE_SIZE + 4));
    ORXXCdrFlatData_deleteSample(clone);
    ORXXCdrFlatData_deleteSample(sample);
    EXPECT_EQ(blocks, allocwalk::countedBlocks());
    EXPECT_TRUE(logtest::captured().empty()) << lines();
}

TEST_F(FlatDataInterpreter, FinalSampleOfASetWithoutInitializeProgramIsRefusedWithTwoMessages)
{
    ORXXCdrInterpreterPrograms *s = set(shape_, ORX_XCDR_PROGRAM_KIND_SERIALIZE);
    ASSERT_NE(nullptr, s);
    // Drops whatever generating the set logged, so that the count of two covers the refused
    // creation alone.
    logtest::captured().clear();
    const int64_t blocks = allocwalk::countedBlocks();
    EXPECT_EQ(nullptr, ORXXCdrFlatData_createSampleFinal(SHAPE_SIZE, s));
    EXPECT_EQ(blocks, allocwalk::countedBlocks());
    ASSERT_EQ(2u, logtest::captured().size()) << lines();
    EXPECT_EQ(1u, linesWith("failure initializing get initialize program")) << lines();
    EXPECT_EQ(1u, linesWith("failure initializing FlatData sample initialization")) << lines();
}

TEST_F(FlatDataInterpreter, FinalSampleCreationLeavesNothingWhenTheHeapFails)
{
    ORXXCdrInterpreterPrograms *s = set(shape_, INIT);
    ASSERT_NE(nullptr, s);
    // The callback returns false for a refused creation and true for one that went through. The
    // set is made outside it, so its allocations are not among the failure points.
    const allocwalk::Result r = allocwalk::walk([&] {
        char *sample = ORXXCdrFlatData_createSampleFinal(SHAPE_SIZE, s);
        if (sample == nullptr) return false;
        int32_t y;
        memcpy(&y, sample + 8, 4);
        EXPECT_EQ(3, y);
        ORXXCdrFlatData_deleteSample(sample);
        return true;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(1, r.failurePoints) << "the buffer is the only allocation";
}

// The area has no header, so y is at offset 4 here. Filling it with 0xEE first makes the zero at
// area[8] meaningful: no instruction writes kind, so the zero fill must have. The extra last byte
// is a guard.
TEST_F(FlatDataInterpreter, InitializeSampleRunsTheProgramOverAZeroFilledArea)
{
    ORXXCdrInterpreterPrograms *s = set(shape_, INIT);
    ASSERT_NE(nullptr, s);
    std::vector<char> area(SHAPE_SIZE + 1, (char)0xEE);
    ASSERT_EQ(1, ORXXCdrFlatData_initializeSample(area.data(), SHAPE_SIZE, s)) << lines();
    int32_t y;
    memcpy(&y, area.data() + 4, 4);
    EXPECT_EQ(3, y);
    EXPECT_EQ(0, area[8]);
    EXPECT_EQ((char)0xEE, area[SHAPE_SIZE]) << "nothing written past the data";
}

TEST_F(FlatDataInterpreter, MutableSampleIsSizedByTheMaximumSizeProgram)
{
    ORXCdrTypeCode *longTc = Builder::prim(ORX_CDR_TK_LONG);
    ORXCdrTypeCode *mutableShape = b_.structType("MutableShape", 8, ORX_CDR_EXTENSIBILITY_MUTABLE,
                                                 {b_.member("x", longTc, 0), b_.member("y", longTc, 4)});
    mutableShape->sampleAccessInfo->bindingKind = ORX_XCDR_BINDING_KIND_FLAT_DATA;
    ORXXCdrInterpreterPrograms *s = set(mutableShape, MAX_SIZE);
    ASSERT_NE(nullptr, s);
    logtest::captured().clear();
    // An unresolved weak reference has a null address, so this tells at run time whether the
    // executor was linked in.
    const MaxSizeExecutor executor = &maxSizeExecutorProbe;
    char *sample = ORXXCdrFlatData_createSampleMutable(s);
    if (executor == nullptr) {
        /* This build has no maximum-size executor: the set reports no
         * size, as a set without the program does. */
        EXPECT_EQ(nullptr, sample);
        EXPECT_EQ(1u, linesWith("failure getting get max serialized size for type MutableShape")) << lines();
        GTEST_SKIP() << "no maximum-size executor in this build";
    }
    ASSERT_NE(nullptr, sample) << lines();
    EXPECT_EQ(11, ORXXCdrFlatSample_getEncapsulation(sample));
    // The size counts the 4-byte length word itself. With no members the word is 0, giving 0 + 4.
    EXPECT_EQ(4u, ORXXCdrFlatSample_getMutableSampleSize(sample, 4));
    ORXXCdrFlatData_deleteSample(sample);
}

// The final FlatShape serves here too: creation stops at the size query, since the set has an
// initialize program and no maximum-size one.
TEST_F(FlatDataInterpreter, MutableSampleOfASetWithoutMaximumSizeProgramIsRefused)
{
    ORXXCdrInterpreterPrograms *s = set(shape_, INIT);
    ASSERT_NE(nullptr, s);
    logtest::captured().clear();
    EXPECT_EQ(nullptr, ORXXCdrFlatData_createSampleMutable(s));
    EXPECT_EQ(1u, linesWith("failure getting get max serialized size for type FlatShape")) << lines();
}

} // namespace
