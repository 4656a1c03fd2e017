/* The sequence callbacks of the generated records, over a small element
 * type whose initialize entry takes a heap block (so that what is released,
 * initialised twice or leaked shows in the heap's block count), hung on
 * hand-made sequence TypeCodes. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "osapi/memory/Heap.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/typeCode/SampleAccessInfo.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObject/SequenceSampleAccess.h"

namespace sequence_sample_access_test {

namespace {

// Bound given to sequences without a limit of their own. As capacity cannot be raised to such a
// bound, these sequences grow to the requested count instead.
constexpr uint32_t UNBOUNDED = ORX_XCDR_SEQUENCE_ABSOLUTE_MAXIMUM_DEFAULT;

/* ---- The element type ------------------------------------------------------ */

struct Held {
    int32_t id;
    char *block; /* a heap block taken by a full initialisation */
};

// The element callbacks receive only a sample and flags, so their call counts and failure switches
// live in globals. SetUp clears them before each test.
int g_initCalls = 0;
int g_resetCalls = 0;
int g_finalizeCalls = 0;
int g_failInitAt = 0;     /* the n-th initialisation from now fails (0: never) */
int g_failFinalizeAt = 0; /* the same for finalisation */
// The flag passed to the latest full initialisation; -1 means there was none, as a reset does not
// record it.
int32_t g_lastAllocatePointers = -1;

// Counts down and fires once. With 2 the first call leaves 1 and returns false, the second reaches
// 0 and returns true, and later calls see 0 and return false without decrementing.
bool failNow(int &counter) { return counter > 0 && --counter == 0; }

// Plays the generated initialize entry in two modes: a full initialisation takes a heap block, a
// reset with allocateMemory 0 restores only the id.
int32_t heldInitializeEx(void *sample, int32_t allocatePointers, int32_t allocateMemory)
{
    Held *h = static_cast<Held *>(sample);
    // Fails before touching the element or any call count. The element then holds whatever its
    // buffer held, so finalisation relies on that memory being zeroed.
    if (failNow(g_failInitAt)) return 0;
    h->id = 7;
    // The block must survive a reset; clearing the pointer here would leak it.
    if (!allocateMemory) {
        ++g_resetCalls;
        return 1;
    }
    ++g_initCalls;
    g_lastAllocatePointers = allocatePointers;
    // Nulled before the allocation, so that a failed one does not leave a stray pointer for the
    // finalizer to free.
    h->block = nullptr;
    return ORXOsapiHeap_allocateString(&h->block, 3) ? 1 : 0;
}

// Accepts an element without a block, as left by a failed initialisation, and nulls the pointer so
// that a second call frees nothing twice.
int32_t heldFinalizeWithReturn(void *sample)
{
    Held *h = static_cast<Held *>(sample);
    ++g_finalizeCalls;
    if (h->block != nullptr) {
        ORXOsapiHeap_freeString(h->block);
        h->block = nullptr;
    }
    // Reports the failure only after the block is gone, so an injected failure tests the caller's
    // handling without causing a leak itself.
    return failNow(g_failFinalizeAt) ? 0 : 1;
}

/* Element, sequence and string TypeCodes; members in both placements. */
struct Types {
    // The TypeCodes below hold the addresses of these sibling fields. A copy of Types would still
    // point into the object it was copied from, so it is passed by reference.
    ORXXCdrSampleAccessInfo elementAccess{};
    ORXXCdrTypePluginInfo elementPlugin{};
    ORXCdrTypeCode element{};
    ORXCdrTypeCode string{};
    ORXCdrTypeCode sequence{};
    ORXCdrTypeCodeMember inlineMember{};
    ORXCdrTypeCodeMember optionalMember{};

    explicit Types(uint32_t bound)
    {
        elementAccess.bindingKind = ORX_XCDR_BINDING_KIND_GENERATED;
        // The element size from which the buffer size is computed. OversizedBufferIsRefused
        // changes it to provoke large products.
        elementAccess.typeSizes[0] = sizeof(Held);
        elementPlugin.initializeEx = heldInitializeEx;
        elementPlugin.finalizeWithReturn = heldFinalizeWithReturn;
        element.kind = ORX_CDR_TK_STRUCT;
        element.defaultIndex = -1;
        element.sampleAccessInfo = &elementAccess;
        element.typePluginInfo = &elementPlugin;
        // Has neither plugin info nor access info, which makes it the case of an element type
        // without a finalize entry.
        string.kind = ORX_CDR_TK_STRING;
        string.defaultIndex = -1;
        string.length = UNBOUNDED;
        sequence.kind = ORX_CDR_TK_SEQUENCE;
        sequence.defaultIndex = -1;
        sequence.length = bound;
        sequence.contentType = &element;
        sequence.sampleAccessInfo = &ORXXCdr_g_sai_seq;
        // The flags tell the callbacks where the record lies: a required member is in the sample
        // itself, one without the flag is behind a pointer that may be null.
        inlineMember.flags = ORX_CDR_MEMBER_FLAG_REQUIRED;
        optionalMember.flags = 0;
    }
};

/* A sample with one sequence in place and one behind an optional pointer. */
struct Sample {
    ORXXCdrShortSeq inlineSeq;
    ORXXCdrShortSeq *optionalSeq;
};
// Byte offsets from the start of the sample, as the callbacks take them. The optional one locates
// the pointer, not the record.
constexpr uint32_t INLINE_OFFSET = offsetof(Sample, inlineSeq);
constexpr uint32_t OPTIONAL_OFFSET = offsetof(Sample, optionalSeq);

struct SetResult {
    ORXXCdrSequenceBufferResult result;
    uint8_t failed;
};

// Runs the length callback on one of the two members and returns both of its outputs. The offset
// and the member record are chosen together, since a mismatch would make the callback read a
// pointer as a record or the reverse.
SetResult setCount(Sample &s, const Types &t, bool optional, uint32_t count, uint8_t allocateIfAbsent,
                   uint8_t sizeToCount, uint8_t initializeElements = 0)
{
    SetResult r;
    // An output the callback forgets to write stays at 0xA5, so an unset failed flag reads as a
    // failure and not as success.
    memset(&r, 0xA5, sizeof(r));
    ORXXCdr_g_sai_seq.setSequenceLength(&r.result, &r.failed, &s, count, optional ? OPTIONAL_OFFSET : INLINE_OFFSET,
                                        &t.sequence, optional ? &t.optionalMember : &t.inlineMember, allocateIfAbsent,
                                        sizeToCount, initializeElements, nullptr);
    return r;
}

/* Releases what a record holds (and an optional record itself). */
void release(Sample &s, const Types &t)
{
    // Skips a record still zeroed, which has no magic number, and a loaned one, whose buffer is
    // not to be freed. Asking for capacity 0 finalizes the elements and frees the buffer.
    if (s.inlineSeq.owned && s.inlineSeq.init_magic == ORX_XCDR_SEQUENCE_MAGIC_NUMBER) {
        ASSERT_NE(ORXXCdrSequence_createOrTrimFromTc(&s.inlineSeq, 0, &t.element, 0, 1, 0), nullptr);
    }
    if (s.optionalSeq != nullptr) {
        ASSERT_NE(ORXXCdrSequence_createOrTrimFromTc(s.optionalSeq, 0, &t.element, 0, 1, 0), nullptr);
        // Goes last: the buffer is reachable only through this record, so freeing the record first
        // would leak it.
        ORXOsapiHeap_freeStructure(s.optionalSeq);
        s.optionalSeq = nullptr;
    }
}

// Compares the number of outstanding heap blocks before and after each test, so a test has to
// release what it made before it ends.
class SequenceSampleAccess : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        g_initCalls = g_resetCalls = g_finalizeCalls = g_failInitAt = g_failFinalizeAt = 0;
        g_lastAllocatePointers = -1;
        // Taken after the base SetUp, so blocks that the base fixture takes there are not counted
        // against the test.
        blocksBefore_ = ORXOsapiHeap_getOutstandingBlockCount();
    }
    void TearDown() override
    {
        EXPECT_EQ(ORXOsapiHeap_getOutstandingBlockCount(), blocksBefore_) << "heap blocks leaked";
        LogFixture::TearDown();
    }
    // Failures are logged only with both the error bit and the submodule bit set, so tests that
    // count messages call this first.
    static void openXcdrErrors()
    {
        ORXXCdrLog_g_instrumentationMask |= ORX_LOG_BIT_ERROR;
        ORXXCdrLog_g_submoduleMask |= 0x1u;
    }
    int64_t blocksBefore_ = 0;
};

/* ---- Setting the element count: one table ----------------------------------- */

enum class Start { Absent, Zeroed, Owned, Loaned };

// One row: the state of the record before the call, the arguments of the call, and what must be
// left afterwards.
struct CountCase {
    const char *name;
    bool optional;
    Start start;
    // Also the starting length, so an owned or loaned record begins full.
    uint32_t startMaximum; /* owned or loaned */
    uint32_t bound;
    uint32_t count;
    uint8_t allocateIfAbsent;
    uint8_t sizeToCount;
    /* expected */
    bool failed;
    // True only where an optional member is absent and stays so; the remaining expectations are
    // then not checked.
    bool isNull;
    uint32_t maximum;
    uint32_t length;
    bool reallocated;
};

// Capacity follows bound and flag. A bounded sequence that needs a buffer gets its whole bound:
// count 3 under bound 10 gives maximum 10, length 3. An unbounded one gets the count itself, and
// with sizeToCount it also shrinks, from 5 to 2. A sufficient bounded buffer is kept and only the
// length changes. Count 11 over bound 10 is refused with the record untouched. A loaned buffer is
// neither shrunk nor grown, so 3 elements fit a loan of 4 but not one of 2.
const CountCase COUNT_CASES[] = {
    {"AbsentOptionalUnboundedCreatedToCount", true, Start::Absent, 0, UNBOUNDED, 3, 1, 1, false, false, 3, 3, true},
    {"AbsentOptionalBoundedCreatedToBound", true, Start::Absent, 0, 10, 3, 1, 0, false, false, 10, 3, true},
    {"AbsentOptionalLeftAbsent", true, Start::Absent, 0, UNBOUNDED, 3, 0, 1, false, true, 0, 0, false},
    {"PresentUnboundedShrinkReallocates", false, Start::Owned, 5, UNBOUNDED, 2, 0, 1, false, false, 2, 2, true},
    {"PresentBoundedWithinMaximumKept", false, Start::Owned, 10, 10, 2, 0, 0, false, false, 10, 2, false},
    {"PresentOptionalBoundedKept", true, Start::Owned, 10, 10, 4, 1, 0, false, false, 10, 4, false},
    {"UnboundedGrowsToCountUnasked", false, Start::Owned, 2, UNBOUNDED, 4, 0, 0, false, false, 4, 4, true},
    {"UnboundedSameCountKept", false, Start::Owned, 3, UNBOUNDED, 3, 0, 1, false, false, 3, 3, false},
    {"BoundedGrowsToBound", false, Start::Owned, 2, 10, 3, 0, 0, false, false, 10, 3, true},
    {"ZeroedRecordCompleted", false, Start::Zeroed, 0, UNBOUNDED, 2, 0, 1, false, false, 2, 2, true},
    {"CountZeroReleasesBuffer", false, Start::Owned, 3, UNBOUNDED, 0, 0, 1, false, false, 0, 0, true},
    {"CountAboveBoundRefused", false, Start::Owned, 2, 10, 11, 0, 0, true, false, 2, 2, false},
    {"LoanedWithinMaximumSetsLength", false, Start::Loaned, 4, UNBOUNDED, 3, 0, 1, false, false, 4, 3, false},
    {"LoanedCannotGrow", false, Start::Loaned, 2, UNBOUNDED, 3, 0, 1, true, false, 2, 2, false},
};

// Adds the parameter through WithParamInterface because the fixture already derives from
// ::testing::Test, and TestWithParam would bring in a second such base.
class SequenceElementCount : public SequenceSampleAccess, public ::testing::WithParamInterface<CountCase> {};

TEST_P(SequenceElementCount, LeavesTheRecordAsExpected)
{
    const CountCase &c = GetParam();
    Types t(c.bound);
    Sample s;
    memset(&s, 0, sizeof(s));
    // For an absent optional this still points at the zeroed inline record, whose null buffer
    // serves as the value before the call.
    ORXXCdrShortSeq *record = &s.inlineSeq;
    Held loan[4];
    memset(loan, 0, sizeof(loan));
    if (c.start == Start::Owned) {
        if (c.optional) {
            s.optionalSeq = ORXXCdrSequence_createOrTrimFromTc(nullptr, c.bound, &t.element, c.startMaximum, 1, 1);
            record = s.optionalSeq;
        } else {
            ASSERT_EQ(ORXXCdrSequence_createOrTrimFromTc(&s.inlineSeq, c.bound, &t.element, c.startMaximum, 1, 1),
                      &s.inlineSeq);
        }
        ASSERT_NE(record, nullptr);
        // Marks every slot as in use, as creation leaves the length at 0.
        record->length = c.startMaximum;
    } else if (c.start == Start::Loaned) {
        ASSERT_LE(c.startMaximum, 4u);
        // Capacity 0 completes the zeroed record without giving it a buffer, so the loan put in
        // below overwrites nothing that would need freeing.
        ORXXCdrShortSeq *loaned = ORXXCdrSequence_createOrTrimFromTc(&s.inlineSeq, c.bound, &t.element, 0, 1, 0);
        ASSERT_EQ(loaned, &s.inlineSeq);
        s.inlineSeq.owned = 0;
        s.inlineSeq.contiguous_buffer = reinterpret_cast<uint8_t *>(loan);
        s.inlineSeq.maximum = c.startMaximum;
        s.inlineSeq.length = c.startMaximum;
    }
    const uint8_t *bufferBefore = record != nullptr ? record->contiguous_buffer : nullptr;
    const int finalizedBefore = g_finalizeCalls;

    const SetResult r = setCount(s, t, c.optional, c.count, c.allocateIfAbsent, c.sizeToCount);

    EXPECT_EQ(r.failed != 0, c.failed);
    EXPECT_EQ(r.result.isNull != 0, c.isNull);
    EXPECT_EQ(r.result.elementsArePointers, 0);
    // Read again because the call may have created the optional record.
    if (c.optional) record = s.optionalSeq;
    if (c.isNull) {
        EXPECT_EQ(record, nullptr);
        EXPECT_EQ(r.result.data.buffer, nullptr);
        return;
    }
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->init_magic, ORX_XCDR_SEQUENCE_MAGIC_NUMBER);
    EXPECT_EQ(record->maximum, c.maximum);
    EXPECT_EQ(record->length, c.length);
    EXPECT_EQ(record->contiguous_buffer != bufferBefore, c.reallocated);
    // A failed call hands out no buffer even when the record keeps one, as after a refused count.
    if (c.failed) {
        EXPECT_EQ(r.result.data.buffer, nullptr);
    } else {
        EXPECT_EQ(r.result.data.buffer, record->contiguous_buffer);
    }
    // A resize carries no element over: shrinking from 5 to 2 finalizes all 5 and builds 2 new
    // ones.
    if (c.start == Start::Owned && c.reallocated) {
        EXPECT_EQ(g_finalizeCalls - finalizedBefore, (int)c.startMaximum) << "every old element released";
    }
    if (c.start == Start::Owned && !c.reallocated) {
        EXPECT_EQ(g_finalizeCalls, finalizedBefore);
    }
    // Detaches the stack array while turning the record back into an owned, empty one. With owned
    // set and the buffer still attached, release would hand stack memory to the heap.
    if (c.start == Start::Loaned) {
        s.inlineSeq.owned = 1;
        s.inlineSeq.contiguous_buffer = nullptr;
        s.inlineSeq.maximum = s.inlineSeq.length = 0;
    }
    release(s, t);
}

// gtest requires parameter names that are unique and free of spaces and punctuation, so new rows
// need such a name.
INSTANTIATE_TEST_SUITE_P(Cases, SequenceElementCount, ::testing::ValuesIn(COUNT_CASES),
                         [](const ::testing::TestParamInfo<CountCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* A created record's elements are initialised with the caller's pointer
 * flag; asked to, the first count elements are reset once more. */
TEST_F(SequenceSampleAccess, NewElementsAreInitialisedAndResetOnRequest)
{
    Types t(10);
    Sample s;
    memset(&s, 0, sizeof(s));
    // Bound 10 without sizeToCount gives capacity 10 for count 3. The element entry therefore runs
    // 13 times, 10 full initialisations and then 3 resets.
    SetResult r = setCount(s, t, true, 3, 1, 0, 1);
    ASSERT_EQ(r.failed, 0);
    EXPECT_EQ(g_initCalls, 10) << "the whole capacity is initialised";
    EXPECT_EQ(g_lastAllocatePointers, 1);
    EXPECT_EQ(g_resetCalls, 3) << "the elements in use are reset";
    const Held *elements = static_cast<const Held *>(r.result.data.buffer);
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(elements[i].id, 7);
        // Holds for the three reset elements as well, since a reset leaves the block alone.
        EXPECT_NE(elements[i].block, nullptr);
    }
    release(s, t);
}

TEST_F(SequenceSampleAccess, FailedElementResetFailsTheCallAndIsLogged)
{
    openXcdrErrors();
    Types t(UNBOUNDED);
    Sample s;
    memset(&s, 0, sizeof(s));
    ASSERT_EQ(setCount(s, t, false, 2, 0, 1).failed, 0);
    // Armed only after the first call, whose two initialisations would otherwise use it up. The
    // second call keeps the buffer, so just the two resets run and the one of element 1 fails.
    g_failInitAt = 2;
    const SetResult r = setCount(s, t, false, 2, 0, 1, 1);
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(r.result.data.buffer, nullptr);
    EXPECT_EQ(logtest::countLogged("init sequence element"), 1);
    // The longer message contains this text too, so the count of 2 is one line for the element and
    // one for the sequence.
    EXPECT_EQ(logtest::countLogged("init sequence"), 2) << "the element, then the sequence";
    release(s, t);
}

/* Failures log under the XCDR masks only. */
TEST_F(SequenceSampleAccess, FailuresAreLoggedOnlyWhenTheXcdrMasksSaySo)
{
    Types t(UNBOUNDED);
    for (const uint32_t submodule : {0x0u, 0x1u}) {
        logtest::clearCaptured();
        // The error bit is set in both passes, so only the submodule mask decides whether anything
        // is logged.
        ORXXCdrLog_g_instrumentationMask |= ORX_LOG_BIT_ERROR;
        ORXXCdrLog_g_submoduleMask = submodule;
        Sample s;
        memset(&s, 0, sizeof(s));
        // The first of two elements fails and is not counted, so each pass adds one to
        // g_initCalls: 1 after the first, 2 after the second.
        g_failInitAt = 1;
        ORXXCdrShortSeq *made = ORXXCdrSequence_createOrTrimFromTc(&s.inlineSeq, UNBOUNDED, &t.element, 2, 1, 1);
        EXPECT_EQ(made, &s.inlineSeq) << "a failing element does not stop the creation";
        EXPECT_EQ(g_initCalls, submodule == 0 ? 1 : 2);
        // Makes the first finalisation of release fail. Both elements are still visited, which
        // adds two calls in each pass, 2 and then 4.
        g_failFinalizeAt = 1;
        release(s, t);
        EXPECT_EQ(logtest::countLogged("init sequence element"), submodule == 0 ? 0 : 1);
        EXPECT_EQ(logtest::countLogged("finalize sequence element"), submodule == 0 ? 0 : 1);
        EXPECT_EQ(g_finalizeCalls, submodule == 0 ? 2 : 4) << "a failing element does not stop the emptying";
    }
}

/* ---- Reading the buffer ------------------------------------------------------ */

TEST_F(SequenceSampleAccess, GetMemberBufferReportsLengthAndBuffer)
{
    Types t(UNBOUNDED);
    Sample s;
    memset(&s, 0, sizeof(s));
    ORXXCdrSequenceBufferResult result;
    // A value no case yields, so a length of 0 proves that the callback wrote it. It is set again
    // before the second read for the same reason.
    uint32_t length = 99;

    ORXXCdr_g_sai_seq.getSequenceBuffer(&result, &s, &length, OPTIONAL_OFFSET, 0, &t.sequence, &t.optionalMember, 0,
                                        nullptr);
    EXPECT_EQ(result.isNull, 1) << "absent optional";
    EXPECT_EQ(length, 0u);

    length = 99;
    ORXXCdr_g_sai_seq.getSequenceBuffer(&result, &s, &length, INLINE_OFFSET, 0, &t.sequence, &t.inlineMember, 0,
                                        nullptr);
    EXPECT_EQ(result.isNull, 0);
    EXPECT_EQ(result.data.buffer, nullptr) << "a zeroed record is an empty sequence";
    EXPECT_EQ(length, 0u);

    // Both placements now hold four elements, so the loop can expect the same answer from a record
    // in place and one behind a pointer.
    ASSERT_EQ(setCount(s, t, false, 4, 0, 1).failed, 0);
    ASSERT_EQ(setCount(s, t, true, 4, 1, 1).failed, 0);
    for (const bool optional : {false, true}) {
        const ORXXCdrShortSeq *record = optional ? s.optionalSeq : &s.inlineSeq;
        length = 0;
        ORXXCdr_g_sai_seq.getSequenceBuffer(&result, &s, &length, optional ? OPTIONAL_OFFSET : INLINE_OFFSET, 0,
                                            &t.sequence, optional ? &t.optionalMember : &t.inlineMember, 0, nullptr);
        EXPECT_EQ(result.isNull, 0);
        EXPECT_EQ(length, 4u);
        EXPECT_EQ(result.data.buffer, record->contiguous_buffer);
    }
    /* Without a length out, and without a member record (the record in place). */
    ORXXCdr_g_sai_seq.getSequenceBuffer(&result, &s, nullptr, INLINE_OFFSET, 0, &t.sequence, nullptr, 0, nullptr);
    EXPECT_EQ(result.data.buffer, s.inlineSeq.contiguous_buffer);
    release(s, t);
}

/* ---- Creating and trimming --------------------------------------------------- */

TEST_F(SequenceSampleAccess, NewRecordIsAnOwnedEmptySequence)
{
    Types t(UNBOUNDED);
    // A null record asks for a new one from the heap, and capacity 0 leaves it without a buffer.
    ORXXCdrShortSeq *seq = ORXXCdrSequence_createOrTrimFromTc(nullptr, UNBOUNDED, &t.element, 0, 1, 0);
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->init_magic, ORX_XCDR_SEQUENCE_MAGIC_NUMBER);
    EXPECT_EQ(seq->owned, 1);
    EXPECT_EQ(seq->element_allocation_params.allocate_pointers, 1);
    EXPECT_EQ(seq->element_allocation_params.allocate_optional_members, 0);
    EXPECT_EQ(seq->element_allocation_params.allocate_memory, 1);
    EXPECT_EQ(seq->element_deallocation_params.delete_pointers, 1);
    EXPECT_EQ(seq->element_deallocation_params.delete_optional_members, 1);
    EXPECT_EQ(seq->absolute_maximum, 0x7FFFFFFFu);
    EXPECT_EQ(seq->maximum, 0u);
    EXPECT_EQ(seq->length, 0u);
    EXPECT_EQ(seq->contiguous_buffer, nullptr);
    // There is no buffer to empty, so freeing the record alone brings the block count back.
    ORXOsapiHeap_freeStructure(seq);
}

/* capacity x element size above 0x7FFFFFFF, including products that do not
 * fit 32 bits: refused without asking the heap; a caller's record is left
 * emptied, a new one freed. */
TEST_F(SequenceSampleAccess, OversizedBufferIsRefused)
{
    openXcdrErrors();
    Types t(UNBOUNDED);
    struct Size {
        uint32_t elementSize;
        uint32_t capacity;
    };
    // The products are 0x80000000, one above the limit, then 0x100000000 and 0xFFFFFFFE00000001.
    // Cut to 32 bits the last two would be 0 and 1 and would pass as tiny buffers, so the size has
    // to be computed in 64 bits.
    for (const Size z : {Size{16, 0x08000000u}, Size{0x10000, 0x10000}, Size{0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        t.elementAccess.typeSizes[0] = z.elementSize;
        EXPECT_EQ(ORXXCdrSequence_createOrTrimFromTc(nullptr, UNBOUNDED, &t.element, z.capacity, 1, 0), nullptr);
    }
    // Restored before real elements are made, because the element callbacks write a whole Held
    // into each slot.
    t.elementAccess.typeSizes[0] = sizeof(Held);
    Sample s;
    memset(&s, 0, sizeof(s));
    ASSERT_EQ(setCount(s, t, false, 2, 0, 1).failed, 0);
    // With 8-byte pointers a Held takes 16 bytes, which gives 0x80000000 again. The two old
    // elements are finalized before the refusal, so the caller loses them but keeps a usable empty
    // record.
    const SetResult r = setCount(s, t, false, 0x08000000u, 0, 1);
    EXPECT_EQ(r.failed, 1);
    EXPECT_EQ(s.inlineSeq.maximum, 0u) << "kept, emptied";
    EXPECT_EQ(s.inlineSeq.length, 0u);
    EXPECT_EQ(s.inlineSeq.contiguous_buffer, nullptr);
    EXPECT_EQ(g_finalizeCalls, 2);
    EXPECT_EQ(logtest::countLogged("malloc"), 0) << "the heap was not asked";
    EXPECT_EQ(logtest::countLogged("create sequence"), 1);
}

/* String elements without a finalize entry: the strings held are freed
 * with the buffer. */
TEST_F(SequenceSampleAccess, StringElementsAreFreedWhenEmptied)
{
    Types t(UNBOUNDED);
    ORXXCdrShortSeq seq;
    memset(&seq, 0, sizeof(seq));
    ASSERT_EQ(ORXXCdrSequence_createOrTrimFromTc(&seq, UNBOUNDED, &t.string, 3, 1, 0), &seq);
    // Each element is a char pointer, so the buffer is an array of three.
    char **texts = reinterpret_cast<char **>(seq.contiguous_buffer);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(texts[i], nullptr) << "zeroed";
    ASSERT_TRUE(ORXOsapiHeap_allocateString(&texts[0], 4));
    // Slot 1 stays null, so emptying must cope with a mix of held and missing strings. A string
    // that is not freed shows as a leak in TearDown.
    ASSERT_TRUE(ORXOsapiHeap_allocateString(&texts[2], 4));
    ASSERT_EQ(ORXXCdrSequence_createOrTrimFromTc(&seq, UNBOUNDED, &t.string, 0, 1, 0), &seq);
    EXPECT_EQ(seq.contiguous_buffer, nullptr);
}

/* A loaned buffer is not this code's to free. */
TEST_F(SequenceSampleAccess, LoanedRecordIsNotTrimmed)
{
    Types t(UNBOUNDED);
    Held loan[2];
    memset(loan, 0, sizeof(loan));
    ORXXCdrShortSeq seq;
    memset(&seq, 0, sizeof(seq));
    // Completes the zeroed record first, so that the refusal below is due to the loan and not to a
    // missing magic number.
    ASSERT_EQ(ORXXCdrSequence_createOrTrimFromTc(&seq, UNBOUNDED, &t.element, 0, 1, 0), &seq);
    seq.owned = 0;
    seq.contiguous_buffer = reinterpret_cast<uint8_t *>(loan);
    seq.maximum = 2;
    // Asks for 1 where the loan has 2. Null reports the refusal, and buffer, maximum and elements
    // must all be as before.
    EXPECT_EQ(ORXXCdrSequence_createOrTrimFromTc(&seq, UNBOUNDED, &t.element, 1, 1, 0), nullptr);
    EXPECT_EQ(seq.contiguous_buffer, reinterpret_cast<uint8_t *>(loan));
    EXPECT_EQ(seq.maximum, 2u);
    EXPECT_EQ(g_finalizeCalls, 0);
}

/* ---- Allocation failures -------------------------------------------------- */

TEST_F(SequenceSampleAccess, CreationFailuresLeaveNothingAllocated)
{
    Types t(UNBOUNDED);
    // The body runs once per injected failure, so it starts from nothing and has to leave nothing
    // behind on either way out. It returns false when the creation failed.
    const allocwalk::Result r = allocwalk::walk([&] {
        ORXXCdrShortSeq *seq = ORXXCdrSequence_createOrTrimFromTc(nullptr, UNBOUNDED, &t.element, 3, 1, 1);
        if (seq == nullptr) return false;
        // Holds even if an element could not take its block: the capacity counts slots, not
        // successfully initialised elements.
        EXPECT_EQ(seq->maximum, 3u);
        ORXXCdrSequence_createOrTrimFromTc(seq, UNBOUNDED, &t.element, 0, 1, 0);
        ORXOsapiHeap_freeStructure(seq);
        return true;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.toleratedFailures, 0) << "an element that cannot take its block does not stop the creation";
}

// Two steps, an initial 2 elements and a resize to 3, so failures strike both a fresh record and
// one that holds elements.
TEST_F(SequenceSampleAccess, ResizeFailuresKeepTheCallersRecordEmptied)
{
    Types t(UNBOUNDED);
    const allocwalk::Result r = allocwalk::walk([&] {
        ORXXCdrShortSeq seq;
        memset(&seq, 0, sizeof(seq));
        if (ORXXCdrSequence_createOrTrimFromTc(&seq, UNBOUNDED, &t.element, 2, 1, 1) == nullptr) {
            EXPECT_EQ(seq.contiguous_buffer, nullptr);
            return false;
        }
        if (ORXXCdrSequence_createOrTrimFromTc(&seq, UNBOUNDED, &t.element, 3, 1, 1) == nullptr) {
            // The old elements are gone before the new buffer is obtained, so a failed resize
            // cannot fall back on them. What remains is a valid empty record, and nothing needs
            // releasing before the return.
            EXPECT_EQ(seq.init_magic, ORX_XCDR_SEQUENCE_MAGIC_NUMBER);
            EXPECT_EQ(seq.maximum, 0u);
            EXPECT_EQ(seq.length, 0u);
            EXPECT_EQ(seq.contiguous_buffer, nullptr);
            return false;
        }
        ORXXCdrSequence_createOrTrimFromTc(&seq, UNBOUNDED, &t.element, 0, 1, 0);
        return true;
    });
    EXPECT_TRUE(r.completed);
}

TEST_F(SequenceSampleAccess, FailedAllocationOfAnAbsentMemberLeavesItAbsent)
{
    Types t(UNBOUNDED);
    const allocwalk::Result r = allocwalk::walk([&] {
        Sample s;
        memset(&s, 0, sizeof(s));
        const SetResult set = setCount(s, t, true, 2, 1, 1);
        if (set.failed) {
            // A record made for the member must be freed again when its buffer cannot be had, and
            // the pointer must stay null. Otherwise the sample would show a member that was never
            // set, and the block would leak, as this path skips release.
            EXPECT_EQ(s.optionalSeq, nullptr);
            EXPECT_EQ(set.result.data.buffer, nullptr);
            return false;
        }
        release(s, t);
        return true;
    });
    EXPECT_TRUE(r.completed);
}

} // namespace

} // namespace sequence_sample_access_test
