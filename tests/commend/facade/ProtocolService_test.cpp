// The service records are slot tables that services written apart fill and
// call: the slot order and the members after the slots are what they agree
// on, so they are pinned here.
#include <gtest/gtest.h>

#include <cstddef>

#include "commend/facade/ProtocolService.h"

namespace {

// Checks the binary layout of the facade, service, listener and local endpoint records, then the
// behaviour of the wrapper functions that call through their slots. The layout tests compare
// compile-time offsets, counted in pointer-size words where a record is a plain table and only by
// relative order where it is not. The wrapper tests start from zeroed records, so a slot is empty
// unless the test fills it. One test covers the answers for empty slots, the other a call that
// reaches a filled one.
constexpr size_t WORD = sizeof(void *);

TEST(ProtocolServiceLayout, FacadeHeadKeepsItsEighteenMembersInOrder)
{
    // Offsets are word indexes, so a member inserted or removed ahead of a pinned one shifts it
    // and fails its line. For example, one more slot before workerFactory would move it from word
    // 4 to word 5.
    EXPECT_EQ(offsetof(COMMENDFacade, addEntryport), 0 * WORD);
    EXPECT_EQ(offsetof(COMMENDFacade, removeDestination), 3 * WORD);
    EXPECT_EQ(offsetof(COMMENDFacade, workerFactory), 4 * WORD);
    EXPECT_EQ(offsetof(COMMENDFacade, wallClock), 9 * WORD);
    EXPECT_EQ(offsetof(COMMENDFacade, eventGenerator), 10 * WORD);
    EXPECT_EQ(offsetof(COMMENDFacade, configurator), 14 * WORD);
    EXPECT_EQ(offsetof(COMMENDFacade, generator), 16 * WORD);
    EXPECT_EQ(offsetof(COMMENDFacade, captureManager), 17 * WORD);
    // The last member starts at word 17 and takes one word, giving 18. A member appended after it
    // would leave every offset above unchanged and fail only here.
    EXPECT_EQ(sizeof(COMMENDFacade), 18 * WORD);
}

TEST(ProtocolServiceLayout, ServiceSlotsPrecedeTheSharedMembers)
{
    EXPECT_EQ(offsetof(COMMENDWriterService, createWriter), 0 * WORD);
    EXPECT_EQ(offsetof(COMMENDWriterService, write), 6 * WORD);
    EXPECT_EQ(offsetof(COMMENDWriterService, stateChanged), 7 * WORD);
    EXPECT_EQ(offsetof(COMMENDWriterService, deleteService), 10 * WORD);
    EXPECT_EQ(offsetof(COMMENDWriterService, setMatchedSubscriptionStatisticsByLocator), 17 * WORD);
    // The last slot is word 17, so the shared members start at word 18. A new slot at the end of
    // the table would push all three of them along.
    EXPECT_EQ(offsetof(COMMENDWriterService, transportPluginPool), 18 * WORD);
    EXPECT_EQ(offsetof(COMMENDWriterService, database), 19 * WORD);
    EXPECT_EQ(offsetof(COMMENDWriterService, facade), 20 * WORD);

    EXPECT_EQ(offsetof(COMMENDReaderService, setReaderLastReceivedSn), 5 * WORD);
    EXPECT_EQ(offsetof(COMMENDReaderService, deleteService), 7 * WORD);
    EXPECT_EQ(offsetof(COMMENDReaderService, sendAppAck), 12 * WORD);
    // The reader table is shorter, so database is at word 13 here and at word 19 in the writer
    // service. Code must therefore reach it through the right record type.
    EXPECT_EQ(offsetof(COMMENDReaderService, database), 13 * WORD);
    EXPECT_EQ(offsetof(COMMENDReaderService, facade), 14 * WORD);
    EXPECT_EQ(offsetof(COMMENDReaderService, remoteWriterReceiveCursor), 18 * WORD);
}

TEST(ProtocolServiceLayout, ListenerRecordsEndWithTheirUserData)
{
    EXPECT_EQ(offsetof(COMMENDReaderSampleListener, onHbVirtual), 6 * WORD);
    // userData directly follows the last callback, so adding a callback moves it, and code built
    // against the old layout would read the wrong word.
    EXPECT_EQ(offsetof(COMMENDReaderSampleListener, userData), 7 * WORD);
    EXPECT_EQ(offsetof(COMMENDReaderActivityListener, onFirstHeartbeat), 3 * WORD);
    EXPECT_EQ(offsetof(COMMENDReaderActivityListener, userData), 4 * WORD);
    EXPECT_EQ(offsetof(COMMENDWriterSampleListener, onBeAsynchPubCompleted), 4 * WORD);
    EXPECT_EQ(offsetof(COMMENDWriterSampleListener, onDestinationUnreachable), 9 * WORD);
    EXPECT_EQ(offsetof(COMMENDWriterSampleListener, onWriterInfoListRequest), 13 * WORD);
    EXPECT_EQ(offsetof(COMMENDWriterSampleListener, userData), 14 * WORD);
    EXPECT_EQ(offsetof(COMMENDWriterActivityListener, onRemoteReaderAckModeChanged), 3 * WORD);
    EXPECT_EQ(offsetof(COMMENDWriterActivityListener, userData), 4 * WORD);
    EXPECT_EQ(offsetof(COMMENDWriterStatusListener, userData), 2 * WORD);
}

TEST(ProtocolServiceLayout, LocalEndpointAreasKeepTheirOrder)
{
    EXPECT_EQ(offsetof(COMMENDLocalReaderRO, sampleListener), 0u);
    // Only the order is compared from here, so a field may grow or gain a neighbour without
    // failing, while swapping the two named ones does fail.
    EXPECT_LT(offsetof(COMMENDLocalReaderRO, resourcePool), offsetof(COMMENDLocalReaderRO, externalDataPool));
    EXPECT_LT(offsetof(COMMENDLocalReaderRO, readerInfo), offsetof(COMMENDLocalReaderRO, sampleFlagsAreFragFlags));
    // The operand of sizeof is not evaluated, so no record is built; the expression only names the
    // member's type.
    EXPECT_EQ(sizeof(COMMENDLocalReaderRO{}.readerInfo), 32u);

    EXPECT_EQ(offsetof(COMMENDLocalReaderRW, statistics), 0u);
    EXPECT_LT(offsetof(COMMENDLocalReaderRW, lossKind), offsetof(COMMENDLocalReaderRW, firstFragmentTimestampOnly));
    EXPECT_LT(offsetof(COMMENDLocalReaderRW, multicastEntryport), offsetof(COMMENDLocalReaderRW, unicastEntryports));
    // Dividing the array's bytes by the size of one element gives its length, 16 references.
    EXPECT_EQ(sizeof(COMMENDLocalReaderRW{}.unicastEntryports) / sizeof(VRAKWeakReference), 16u);
    EXPECT_GT(offsetof(COMMENDLocalReaderRW, builtinMaxSampleSize), offsetof(COMMENDLocalReaderRW, unicastEntryports));

    EXPECT_EQ(offsetof(COMMENDLocalWriterRO, keyed), 0u);
    EXPECT_LT(offsetof(COMMENDLocalWriterRO, fragmentPayloadMax),
              offsetof(COMMENDLocalWriterRO, fragmentationThreshold));
    EXPECT_LT(offsetof(COMMENDLocalWriterRO, fixedProtocolOverhead), offsetof(COMMENDLocalWriterRO, endianness));
    // Equality with six 32-bit integers, 24 bytes in all, also rules out padding.
    EXPECT_EQ(sizeof(COMMENDLocalWriterState), 6 * sizeof(int32_t));
}

// The wrappers are how callers reach a slot; an empty slot gets the
// documented answer instead of a jump through null.
TEST(ProtocolServiceWrappers, EmptySlotsAnswerTheirDefaults)
{
    // Value initialization zeroes the record, which makes every function slot null.
    COMMENDFacade facade{};
    VRAKWeakReference wr{};
    int32_t hasResource = 7;
    EXPECT_EQ(COMMENDFacade_addEntryport(&facade, &wr, nullptr, nullptr), 0);
    EXPECT_EQ(COMMENDFacade_removeEntryport(&facade, &wr, nullptr), 0);
    EXPECT_EQ(COMMENDFacade_checkEntryports(&facade, &hasResource, nullptr, nullptr), 0);
    // There is no result to compare; the check is that the call returns instead of jumping through
    // the null slot.
    COMMENDFacade_removeDestination(&facade, nullptr, &wr, nullptr);

    COMMENDReaderService service{};
    int32_t reason = 0;
    EXPECT_EQ(COMMENDReaderService_setReaderLastReceivedSn(&service, &reason, 1, nullptr, nullptr, nullptr, nullptr),
              0);
    // The 0 result comes with a reason code, which lets a caller tell a missing slot from another
    // failure.
    EXPECT_EQ(reason, COMMEND_READER_SERVICE_REASON_NOT_SUPPORTED);
    // The reason pointer is optional: with null the wrapper must skip the write and still answer
    // 0.
    EXPECT_EQ(COMMENDReaderService_setReaderLastReceivedSn(&service, nullptr, 1, nullptr, nullptr, nullptr, nullptr),
              0);
}

// Kept at namespace scope because a plain function pointer cannot carry captured state.
int32_t g_added = 0;

// Stands in for a service's slot. It leaves the locator and worker untouched, so the test may pass
// null for both, and it returns 1 to differ from the empty slot's 0.
int32_t countingAdd(COMMENDFacade *, VRAKWeakReference *out, const ORXNetioLocatorInfo *, VRAKWorker *) noexcept
{
    ++g_added;
    out->slot = 5;
    return 1;
}

TEST(ProtocolServiceWrappers, FilledSlotIsCalledWithTheFacade)
{
    g_added = 0; /* the count is process-wide: a repeated run starts again */
    COMMENDFacade facade{};
    facade.addEntryport = countingAdd;
    VRAKWeakReference wr{};
    EXPECT_EQ(COMMENDFacade_addEntryport(&facade, &wr, nullptr, nullptr), 1);
    EXPECT_EQ(g_added, 1);
    // The value 5 written by the stub shows that the wrapper handed over the caller's own
    // reference, since wr started zeroed.
    EXPECT_EQ(wr.slot, 5u);
}

} // namespace
