/* The writer-history driver's record and lifecycle over the real in-memory
 * history: creation, the property the history receives, the sequence
 * numbers read back, enabling, listener replacement, statistics, deletion,
 * and the failure paths of creation. */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "osapi/compression/Compression.h"
#include "xcdr/stream/Stream.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/writerHistoryDriver/DriverFixture.h"
#include "pres/writerHistoryDriver/DriverTestSupport.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"
#include "writer_history/session/SessionManager.h"
#include "support/AllocFailureWalk.h"
#include "support/PcapTestSupport.h"
#include "writer_history/common/Attribute.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "writer_history/memory/MemoryPlugin.h"

namespace {

using whdtest::TypeSizes;

using whdtest::Creation;
using whdtest::DriverTest;
using whdtest::encapsulation;
using whdtest::kGuid;
using whdtest::kVirtualGuid;

// A bare function whose address is what the listener tests need. They cast it into callback slots
// of other signatures and compare the stored pointer, so it must not be called through such a
// slot: calling a function through a mismatched pointer type is undefined behaviour.
void ackCallback(void) {}

// Turns a generic plug-in slot back into the typed function pointer the caller names. The step
// through void (*)(void) keeps the compiler's function-cast warnings quiet and changes nothing at
// run time. The type given must be exactly the signature the slot was filled with, because nothing
// checks the match.
template <typename Function>
Function slot(ZEPH_WriterHistory_PluginOperation operation)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)(void)>(operation));
}

// The inverse of slot: erases a typed function so it fits one of the plug-in's generic operation
// members. Template deduction takes whatever signature is passed, so a test function with a wrong
// parameter list compiles here and goes wrong only when the driver calls it.
template <typename Function>
ZEPH_WriterHistory_PluginOperation generic(Function function)
{
    return reinterpret_cast<ZEPH_WriterHistory_PluginOperation>(reinterpret_cast<void (*)(void)>(function));
}

/* Writers of several shapes over the in-memory history: the history is
 * created with the converted property, the sequence numbers come back,
 * and the full lifecycle runs. */
TEST_F(DriverTest, LifecycleOverTheInMemoryHistory)
{
    // One writer shape. The settings go into the creation property, and the expectations below are
    // computed from the same fields, so a new row needs no expected values of its own. In this
    // table keyKind 0 is the keyless writer and 2 the keyed one.
    struct Case {
        const char *name;
        int32_t keyKind;
        int32_t historyKind;
        int32_t sessions;
        bool batching;
        int32_t durabilityDepth;
        int32_t reliability;
        int32_t completedIgnored;
    };
    // The rows combine settings so that both sides of the compound conditions below are met. For
    // example, batching with one session and batching with two sessions separate the pools that
    // need several sessions, and three sessions without batching show that several sessions alone
    // do not create them.
    const Case cases[] = {
        {"keyless keep last", 0, 0, 1, false, 0, 1, 0},     {"keyed keep all", 2, 1, 1, false, 0, 2, 0},
        {"keyed batching", 2, 1, 1, true, 0, 2, 1},         {"keyless several sessions", 0, 1, 3, false, 0, 2, 0},
        {"keyed durability depth", 2, 0, 2, true, 5, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Creation cr(TypeSizes{c.keyKind, 12, 100, 20});
        cr.property.historyKind = c.historyKind;
        cr.property.historyDepth = 3;
        cr.property.batchEnabled = c.batching;
        cr.property.batchMaxSamples = 8;
        cr.property.durabilityWriterDepth = c.durabilityDepth;
        cr.property.reliabilityKind = c.reliability;
        cr.property.highestCompletedSnIgnored = c.completedIgnored;
        cr.property.sendWindowSize = 32;
        // The session count is given twice: once in the property for the history and once in the
        // creation arguments for the driver. The two are kept equal here, and the checks below
        // read the count back both from the driver and from the property passed to the history.
        cr.property.sessionCountForHistory = c.sessions;
        cr.property.keyOnlyFilteredReaders = 1;
        cr.property.keyOnlyFilteredReadersPoolProperty = {1, -1, -1};
        cr.sessionCount = c.sessions;
        cr.encapsulations = {encapsulation(1)};
        PRESWriterHistoryDriver *d = cr.create(plugin_);
        ASSERT_NE(d, nullptr);
        EXPECT_NE(d->_whHnd, nullptr);
        EXPECT_EQ(PRESWriterHistoryDriver_getKeyKind(d), c.keyKind);
        EXPECT_EQ(PRESWriterHistoryDriver_getSessionCount(d), c.sessions);
        EXPECT_EQ(PRESWriterHistoryDriver_getGroupInfo(d), &cr.groupInfo);
        // Session ids are the plain indices 0 to count - 1. Each session has its own first
        // non-reclaimable number, which the caller receives in an output array and the driver also
        // keeps; both copies have to agree in both words.
        for (int32_t k = 0; k < c.sessions; ++k) {
            EXPECT_EQ(PRESWriterHistoryDriver_getSessions(d)[k], k);
            /* An empty history: nothing reclaimable yet, the writer starts at 1. */
            EXPECT_EQ(cr.firstNonReclaimable[k].high, d->firstNonReclaimableSn[k].high);
            EXPECT_EQ(cr.firstNonReclaimable[k].low, d->firstNonReclaimableSn[k].low);
            // Computes the number just before the first non-reclaimable one, which is what an
            // empty history counts as highest acknowledged. For example (0, 1) gives (0, 0).
            VRAKSequenceNumber acked = d->firstNonReclaimableSn[k];
            acked.low -= 1;
            // The borrow of the two-word subtraction. The test looks at the driver's unchanged
            // value because acked.low has already been decremented: a low word of 0 has wrapped to
            // 0xFFFFFFFF by now, so (0, 0) must become (-1, 0xFFFFFFFF).
            if (d->firstNonReclaimableSn[k].low == 0) acked.high -= 1;
            EXPECT_EQ(d->highestAckedSn[k].high, acked.high);
            EXPECT_EQ(d->highestAckedSn[k].low, acked.low);
            // The configured window of 32 reaches a session only with reliability kind 2. The rows
            // with kind 1 expect 0 although the property carries 32 for them too.
            EXPECT_EQ(d->sendWindowSizes[k], c.reliability == 2 ? 32 : 0);
        }
        // The array is left out only when both conditions hold: reliability kind 2 and the ignore
        // flag set. That is the "keyed batching" row alone; "keyed keep all" has the kind without
        // the flag and must have the array.
        EXPECT_EQ(d->highestCompletedSn == nullptr, c.reliability == 2 && c.completedIgnored != 0);
        /* The writer's own entry is the one of its virtual GUID. */
        EXPECT_EQ(d->_virtualWriterInfoList.nodeCount, 1);
        // Looks the entry up by GUID in the skip list instead of taking the driver's shortcut
        // pointer, then checks that both lead to the same object. If they differed, a number
        // advanced through one would not be seen through the other.
        const VRAKSkiplistNode *own = VRAKSkiplist_findNodeEA(&d->_virtualWriterInfoList, &kVirtualGuid);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(VRAKSkiplistNode_getUserData(own), d->virtualWriterInfo);
        EXPECT_EQ(memcmp(&d->virtualWriterInfo->guid, &kVirtualGuid, sizeof(kVirtualGuid)), 0);
        // This is the next virtual sequence number to hand out, not the last one used. It starts
        // at (0, 1), the first write takes 1, and the field then reads 2, as the write tests
        // further down show.
        EXPECT_EQ(d->virtualWriterInfo->sn.high, 0);
        EXPECT_EQ(d->virtualWriterInfo->sn.low, 1u);
        EXPECT_EQ(d->nextInstanceSn.low, 1u);
        EXPECT_EQ(d->whProperty.keyless, c.keyKind == 0 ? 1 : 0);
        EXPECT_EQ(d->whProperty.historyKind, c.historyKind);
        EXPECT_EQ(d->whProperty.durabilityWriterDepth, c.durabilityDepth);
        EXPECT_EQ(d->whProperty.sessionCount, c.sessions);
        EXPECT_EQ(d->whProperty.batchingEnabled, c.batching ? 1 : 0);
        EXPECT_EQ(d->batchStatus != nullptr, c.batching);
        EXPECT_EQ(d->batchSampleGroupPool != nullptr, c.batching);
        EXPECT_NE(d->unblockRequestPool, nullptr);
        // Sizes that depend on batching. The sample capacity is the configured 8 in every batching
        // row, while the writer-info count is multiplied by the sessions: 8 for "keyed batching"
        // with one session and 16 for "keyed durability depth" with two.
        if (c.batching) {
            EXPECT_EQ(d->batchSampleCapacity, 8);
            EXPECT_EQ(d->batchOriginalWriterInfoCount, 8 * c.sessions);
            /* Keyed: a serialized-key pool for the one encapsulation. */
            ASSERT_NE(d->batchSerializedKeyPool, nullptr);
            EXPECT_NE(d->batchSerializedKeyPool[0], nullptr);
            EXPECT_EQ(d->batchSerializedKeyArrayPool, nullptr);
        }
        // Both pools need batching and at least two sessions together. Only "keyed durability
        // depth" satisfies that; "keyed batching" has one session, and "keyless several sessions"
        // has three but does not batch.
        EXPECT_EQ(d->_batchSessionIdPool != nullptr, c.batching && c.sessions >= 2);
        EXPECT_EQ(d->_batchGroupSampleInfoPool != nullptr, c.batching && c.sessions >= 2);
        // All rows ask for key-only filtered readers in the property, yet the pool exists for the
        // keyed writers only, so the key kind overrides the request.
        EXPECT_EQ(d->keyOnlyFilteredReadersPool != nullptr, c.keyKind == 2);
        /* Later stages' state is zero after creation. */
        EXPECT_EQ(d->currentSampleGroup, nullptr);
        EXPECT_EQ(d->batchFlushNeeded, 0);
        EXPECT_EQ(d->coherentChangesInProgress, 0);
        EXPECT_EQ(d->encodedBatchMaxSize, 0);
        EXPECT_EQ(d->snapshotTopicQueryInfoList, nullptr);
        EXPECT_EQ(d->serviceContext, &cr.serviceContext);
        EXPECT_STREQ(d->property.topicName, "unknown");

        // The keyless writer is enabled with a pointer to instance data before anything else is
        // asked of it. Enabling goes through the history's registerInstance slot, as the failure
        // test for enable shows. The keyed rows skip it, since their instances are registered by
        // key.
        if (c.keyKind == 0) {
            int instanceData = 0;
            EXPECT_EQ(PRESWriterHistoryDriver_enable(d, &instanceData, nullptr), 1);
        }
        // A round trip through the history: read the statistics, change one peak, write them back
        // and read into a second, zeroed structure. Reading into a fresh structure proves that 17
        // came from the history and not from the caller's own copy.
        ZEPH_WriterHistory_Statistics stats{};
        ASSERT_EQ(PRESWriterHistoryDriver_getStatistics(d, &stats), 1);
        stats.sampleCountPeak = 17;
        ASSERT_EQ(PRESWriterHistoryDriver_setStatistics(d, &stats), 1);
        ZEPH_WriterHistory_Statistics back{};
        ASSERT_EQ(PRESWriterHistoryDriver_getStatistics(d, &back), 1);
        EXPECT_EQ(back.sampleCountPeak, 17);
        // Pre-deletion comes first and reports a result, because the history can refuse it; the
        // deletion that follows returns nothing to check. Reversing the two would hand preDelete a
        // driver that no longer exists.
        EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d, nullptr), 1);
        PRESWriterHistoryDriver_delete(d, nullptr);
    }
    // Deleting a null driver must do nothing. The key-material test below depends on this, since
    // it calls delete after creations that failed as well.
    PRESWriterHistoryDriver_delete(nullptr, nullptr);
}

TEST_F(DriverTest, EncapsulationsChooseTheDefault)
{
    // The ids offered to the writer and what the driver makes of them: how many it keeps, whether
    // one of them is plain CDR, the index of the default, and the id in the first place, which
    // shows that the given order is kept.
    struct Case {
        std::vector<uint16_t> ids;
        uint32_t expectCount;
        int32_t expectPlain, expectDefault;
        uint16_t expectFirst;
    };
    // An empty list yields one encapsulation, id 1, which is plain and the default. In {2, 7, 3}
    // the default is index 1, the 7. With {2, 3} nothing is plain and the default falls back to
    // index 0. In {0, 6, 1} the choice passes over 0 and 6 and lands on index 2, the 1, so being
    // first in the list is not enough.
    const Case cases[] = {
        {{}, 1, 1, 0, 1},
        {{2, 7, 3}, 3, 1, 1, 2},
        {{2, 3}, 2, 0, 0, 2},
        {{0, 6, 1}, 3, 1, 2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ids.size());
        Creation cr;
        for (uint16_t id : c.ids) cr.encapsulations.push_back(encapsulation(id));
        PRESWriterHistoryDriver *d = cr.create(plugin_);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->encapsulationCount, c.expectCount);
        EXPECT_EQ(d->hasPlainCdrEncapsulation, c.expectPlain);
        EXPECT_EQ(d->defaultEncapsulationIndex, c.expectDefault);
        EXPECT_EQ(d->encapsulations[0].encapsulationId, c.expectFirst);
        EXPECT_EQ(d->whProperty.encapsulationCount, (int32_t)c.expectCount);
        PRESWriterHistoryDriver_delete(d, nullptr);
    }
}

// Reports success without filling the buffer. That is enough for the pairing test, which creates
// and deletes a driver but writes no sample; a test that writes needs a function that really lends
// memory, such as lendTypeBuffer further down.
int32_t tpGetBuffer(void *, void *, uint16_t, const void *) { return 1; }
void tpReturnBuffer(void *, void *) {}

// Creates one writer per setting and looks at the flag on its streams. Batching is switched on
// because the batch streams and the batch status are examined too, and those need a batching
// writer; two sessions are used so that the arrays are checked beyond their first element.
TEST_F(DriverTest, StreamsZeroPaddingUnlessLeftUnset)
{
    for (int32_t leaveUnset : {0, 1}) {
        SCOPED_TRACE(leaveUnset);
        Creation cr;
        cr.property.leavePaddingUnset = leaveUnset;
        cr.property.batchEnabled = 1;
        cr.property.batchMaxSamples = 2;
        cr.sessionCount = 2;
        cr.property.sessionCountForHistory = 2;
        PRESWriterHistoryDriver *d = cr.create(plugin_);
        ASSERT_NE(d, nullptr);
        // The property and the stream flag have opposite senses: leaving padding unset (1) means
        // no zeroing on alignment (0), and the default 0 means the stream zeroes its padding.
        const int32_t expect = leaveUnset ? 0 : 1;
        // Single streams and elements of stream arrays are checked side by side. Index 1 is
        // included where there is an array, so setting the flag on the first element only would be
        // noticed.
        for (const ORXCdrStream *stream :
             {d->stream, d->batchSampleInfoStream, d->finalizeBatchSampleInfoStream, &d->parameterStream[0],
              &d->parameterStream[1], &d->batchStatus[1].streams[0]}) {
            EXPECT_EQ(stream->zeroOnAlign, expect);
        }
        PRESWriterHistoryDriver_delete(d, nullptr);
    }
}

// The type plug-in may bring its own buffer functions, but only as a pair: a buffer taken from it
// could otherwise not be given back. The same Creation is used twice, first with one function and
// then with both, so the missing partner is the only difference between refusal and success.
TEST_F(DriverTest, TypePluginBufferSlotsComeInPairs)
{
    Creation cr;
    cr.typePlugin.getBuffer = tpGetBuffer;
    EXPECT_EQ(cr.create(plugin_), nullptr);
    EXPECT_TRUE(logged("typePlugin: getBuffer/returnBuffer can be either both NULL or both not NULL"));

    cr.typePlugin.returnBuffer = tpReturnBuffer;
    PRESWriterHistoryDriver *d = cr.create(plugin_);
    ASSERT_NE(d, nullptr);
    // With the type plug-in supplying buffers, the driver creates no pool of its own. The create
    // hook then returns the driver itself as the pool handle, whatever sizes are asked for, and
    // there is no delete hook because that handle owns nothing.
    EXPECT_EQ(d->historyListener.deleteBufferPool, nullptr);
    EXPECT_EQ(d->historyListener.createBufferPool(&d->historyListener, 64, 4, 1), d);
    PRESWriterHistoryDriver_delete(d, nullptr);
}

// The counterpart of the previous test: without buffer functions in the type plug-in, the driver's
// hooks create real pools. The hooks are called directly through the listener, in the order the
// history would need: create a pool, get, return, delete.
TEST_F(DriverTest, DriverPoolHooksHandOutPoolBuffers)
{
    Creation cr;
    PRESWriterHistoryDriver *d = cr.create(plugin_);
    ASSERT_NE(d, nullptr);
    ZEPH_WriterHistory_Listener &l = d->historyListener;
    EXPECT_EQ(l.owner, d);
    // Asks for buffers of at least 40 bytes aligned to 8. The checks below hold the pool to
    // exactly that: the length may be larger than 40, and the address must be divisible by 8.
    void *pool = l.createBufferPool(&l, 40, 8, 1);
    ASSERT_NE(pool, nullptr);
    VRAKBuffer buffer{0, nullptr};
    ASSERT_EQ(l.getBuffer(pool, &buffer, 1), 1);
    EXPECT_NE(buffer.pointer, nullptr);
    EXPECT_GE(buffer.length, 40);
    EXPECT_EQ((uintptr_t)buffer.pointer % 8, 0u);
    // The buffer goes back before the pool is deleted, while the pool it belongs to still exists.
    l.returnBuffer(pool, &buffer, 1);
    // A null pool is a failure result for getBuffer and is accepted silently by deleteBufferPool,
    // so a caller whose pool was never made can run its ordinary clean-up.
    EXPECT_EQ(l.getBuffer(nullptr, &buffer, 1), 0);
    l.deleteBufferPool(pool);
    l.deleteBufferPool(nullptr);
    PRESWriterHistoryDriver_delete(d, nullptr);
}

// Replacing the owner's listener has to update three places: the driver's copy of the owner's
// listener, the listener the driver offers the history, and the copy the history made of that. The
// test installs one listener, disturbs the middle copy and then installs another.
TEST_F(DriverTest, SetListenerReinstallsTheHistoryListener)
{
    Creation cr;
    PRESWriterHistoryDriver *d = cr.create(plugin_);
    ASSERT_NE(d, nullptr);
    PRESWriterHistoryDriverListener withAck{};
    withAck.onApplicationAcknowledgement = ackCallback;
    PRESWriterHistoryDriver_setListener(d, &withAck);
    EXPECT_EQ(d->listener.onApplicationAcknowledgement, ackCallback);
    /* The history holds a copy: it is the one replaced. */
    d->historyListener.onApplicationAcknowledgement =
        reinterpret_cast<ZEPH_WriterHistory_ListenerOperation>(ackCallback);
    // The acknowledgement callback was planted by hand in the driver's history listener just
    // above. Installing a listener without that callback must clear it there and in the history,
    // which shows that the whole listener is handed over again and not only the members that are
    // set.
    PRESWriterHistoryDriver_setListener(d, &cr.listener);
    EXPECT_EQ(d->historyListener.onApplicationAcknowledgement, nullptr);
    // The opaque history handle is read as the in-memory history's own structure. This holds only
    // because the driver was created over that plug-in; over another history the cast would read
    // unrelated memory.
    const WriterHistoryMemory *h = (const WriterHistoryMemory *)d->_whHnd;
    EXPECT_EQ(h->listener.onApplicationAcknowledgement, nullptr);
    EXPECT_EQ(h->listener.owner, d);
    PRESWriterHistoryDriver_delete(d, nullptr);
}

// Has an effect only by being present: a non-null onSampleRemoved in the type plug-in is what
// makes the driver ask the history for removal calls.
void removedByType(void *, void *) {}

/* The history calls the driver on a removal exactly while someone hears of
 * it: the type plug-in from creation on, or the owner's listener as it is
 * given at creation or replaced later; the history's copy follows. */
TEST_F(DriverTest, RemovalSlotFollowsWhoHearsOfRemovals)
{
    // Reads the slot from the history's own copy of the listener, not from the driver's, because
    // the history's copy decides whether a removal is reported. It relies on the driver having
    // been created over the in-memory history.
    const auto historyRemoval = [](const PRESWriterHistoryDriver *d) {
        return ((const WriterHistoryMemory *)d->_whHnd)->listener.onRemoveSample;
    };
    Creation cr;
    PRESWriterHistoryDriver *d = cr.create(plugin_);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->historyListener.onRemoveSample, nullptr);
    EXPECT_EQ(historyRemoval(d), nullptr);
    PRESWriterHistoryDriverListener owner{};
    // An owner with a removal callback turns the slot on, and going back to the listener without
    // one turns it off again. The owner's function is not installed directly: the history gets the
    // driver's onRemoveSample, and the driver passes the call on.
    owner.onSampleRemoved = reinterpret_cast<PRESWriterHistoryDriverListenerOperation>(ackCallback);
    PRESWriterHistoryDriver_setListener(d, &owner);
    EXPECT_EQ(historyRemoval(d), &PRESWriterHistoryDriver_onRemoveSample);
    PRESWriterHistoryDriver_setListener(d, &cr.listener);
    EXPECT_EQ(historyRemoval(d), nullptr);
    PRESWriterHistoryDriver_delete(d, nullptr);

    // With the type plug-in listening, the slot is set from creation on. Installing an owner's
    // listener that has no removal callback must then leave it set, since the type plug-in still
    // needs the calls; the condition is either listener, not the latest one.
    Creation typed;
    typed.typePlugin.onSampleRemoved = removedByType;
    d = typed.create(plugin_);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(historyRemoval(d), &PRESWriterHistoryDriver_onRemoveSample);
    PRESWriterHistoryDriver_setListener(d, &typed.listener);
    EXPECT_EQ(historyRemoval(d), &PRESWriterHistoryDriver_onRemoveSample);
    PRESWriterHistoryDriver_delete(d, nullptr);
}

/* Writer-side filtering on serialized data gets its allocator only for a
 * writer with session filters, a plain CDR encapsulation and a type
 * plug-in that filters on serialized data. */
TEST_F(DriverTest, SerializedSampleAllocatorForWriterSideFilters)
{
    // Two session filters, of which only the first is marked cacheable; the zero-initialised
    // second one is not. The list named none has the same entries but a count of 0, so it differs
    // from a null list only in being present.
    PRESWriterHistoryDriverSessionFilter entries[2] = {};
    entries[0].cacheable = 1;
    PRESWriterHistoryDriverSessionFilterList filters{2, entries, 0, nullptr, nullptr, 0, nullptr};
    PRESWriterHistoryDriverSessionFilterList none{0, entries, 0, nullptr, nullptr, 0, nullptr};
    struct Case {
        const char *name;
        const PRESWriterHistoryDriverSessionFilterList *filters;
        int32_t typeKind;
        std::vector<uint16_t> ids;
        int32_t maxSerialized;
        bool expect;
    };
    // The first two rows meet all the conditions, with an unlimited and with a bounded sample
    // size. Each later row takes away one of them: the list, its entries, the type plug-in's kind
    // or the plain encapsulation. If such a row fails, its name tells which condition is no longer
    // looked at.
    const Case cases[] = {
        {"filters", &filters, 0, {1}, -1, true},
        {"filters, size off the bucket sizes", &filters, 0, {1}, 1001, true},
        {"no filter list", nullptr, 0, {1}, -1, false},
        {"empty filter list", &none, 0, {1}, -1, false},
        {"type plug-in without serialized filtering", &filters, 0x561234, {1}, -1, false},
        {"no plain CDR encapsulation", &filters, 0, {2, 3}, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Creation cr;
        cr.property.writerSideFilterList = c.filters;
        cr.property.maxSerializedSampleSize = c.maxSerialized;
        cr.typePlugin.typePluginKind = c.typeKind;
        cr.sessionCount = 2;
        cr.property.sessionCountForHistory = 2;
        for (uint16_t id : c.ids) cr.encapsulations.push_back(encapsulation(id));
        PRESWriterHistoryDriver *d = cr.create(plugin_);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->serializedSampleAllocator != nullptr, c.expect);
        // Sessions with non-cacheable filters are also collected for the caller: one is counted,
        // and its index, 1, is written to the front of the caller's session array. This is
        // independent of the allocator, so it is checked for each row that uses the full list,
        // also for those that expect no allocator.
        if (c.filters == &filters) {
            /* The second session's filter is not cacheable. */
            EXPECT_EQ(d->nonCacheableSessionCount, 1);
            EXPECT_EQ(cr.sessionArray[0], 1);
        }
        PRESWriterHistoryDriver_delete(d, nullptr);
    }
}

// A batch of 0x7FFFFFF0 samples is 2147483632, and over 4 sessions that makes 8589934528, more
// than 32 bits can hold. Creation has to end with a null driver and a message naming
// batchSampleCount; a product that wrapped would give arrays far smaller than the sample count
// they serve.
TEST_F(DriverTest, BatchArraysRefuseAnOverflowingSize)
{
    Creation cr;
    cr.property.batchEnabled = 1;
    cr.property.batchMaxSamples = 0x7FFFFFF0;
    cr.property.maxSerializedSampleSize = 16;
    cr.property.batchMaxMetaDataBytes = 1000;
    cr.property.batchMaxDataBytes = 1000;
    cr.sessionCount = 4;
    EXPECT_EQ(cr.create(plugin_), nullptr);
    EXPECT_TRUE(logged("batchSampleCount"));
}

/* One batch through a compression stream: setStream on a buffer, two
 * writes, flush; the compressed bytes open with the plug-in's uncompress
 * (zlib, bzip2 and LZ4 one-shots are the stock libraries' formats). */
void expectStreamCompressesABatch(const ORXOsapiCompressionPlugin *compression, ORXOsapiCompressionStreamHandle *handle)
{
    std::vector<unsigned char> out(4096);
    ORXOsapiCompressionStreamProperty settings = {};
    settings.chunkSize = 16384;
    settings.level = 10;
    settings.output.capacity = (uint32_t)out.size();
    settings.outputBuffer = out.data();
    ASSERT_EQ(compression->setStream(compression, &handle, &settings), 0);
    // The first sample is 300 equal bytes and the second 23 bytes of text, so the stream should
    // report 323 bytes read. Two writes rather than one show that the stream carries its state
    // from sample to sample.
    const std::string first(300, 'a'), second = "sample two of the batch";
    uint32_t written = 0;
    ASSERT_EQ(compression->writeBytes(compression, &written, handle, first.data(), (uint32_t)first.size()), 0);
    ASSERT_EQ(compression->writeBytes(compression, &written, handle, second.data(), (uint32_t)second.size()), 0);
    uint32_t read = 0;
    ASSERT_EQ(compression->getTotalBytesRead(compression, &read, handle), 0);
    EXPECT_EQ(read, first.size() + second.size());
    // The flush ends the batch and reports its compressed size in total. Only that many bytes of
    // the output buffer are meaningful, so total, not the buffer's size, is what uncompress
    // receives.
    uint32_t total = 0;
    ASSERT_EQ(compression->flushStream(compression, &total, handle), 0);
    std::vector<unsigned char> plain(1024);
    // Both input and output: it goes in as the capacity of the plain buffer, 1024, and comes back
    // as the number of bytes produced. The string compared below is cut to that length, so missing
    // or extra bytes would show.
    int32_t length = (int32_t)plain.size();
    ASSERT_EQ(compression->uncompress(compression, plain.data(), &length, out.data(), total), 0);
    EXPECT_EQ(std::string((const char *)plain.data(), (size_t)length), first + second);
}

/* Batching writers get one compression stream per session and
 * encapsulation, for every compressor, opened with the driver's stream
 * settings; a stream compresses a batch that the stock library opens. */
TEST_F(DriverTest, CompressionStreamsPerSessionAndEncapsulation)
{
    const ORXOsapiCompressionPlugin *const compressors[] = {
        &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB, &ORX_OSAPI_COMPRESSION_PLUGIN_BZIP2, &ORX_OSAPI_COMPRESSION_PLUGIN_LZ4};
    for (const ORXOsapiCompressionPlugin *compression : compressors) {
        SCOPED_TRACE(compression->pluginId);
        // The writer without batching is the control: it keeps the same compression plug-in and
        // forced flag but gets no streams and no scratch buffer.
        for (bool batching : {false, true}) {
            // Clears the log for each writer, so that the count of 0 stream-initialisation
            // failures below refers to this creation alone.
            logtest::clearCaptured();
            Creation cr;
            cr.property.compressionPlugin = compression;
            cr.property.compressionForced = 1;
            cr.property.batchEnabled = batching;
            cr.property.batchMaxSamples = 4;
            cr.sessionCount = 2;
            cr.property.sessionCountForHistory = 2;
            cr.encapsulations = {encapsulation(1), encapsulation(7)};
            PRESWriterHistoryDriver *d = cr.create(plugin_);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->compressionPlugin, compression);
            EXPECT_EQ(d->compressionForced, 1);
            // Asserted and not merely expected, because the loops below index into the array; with
            // a null array they would crash instead of reporting a failure.
            ASSERT_EQ(d->compressionStream != nullptr, batching);
            EXPECT_EQ(logtest::countLogged("!init initialize compression stream"), 0);
            if (batching) {
                EXPECT_EQ(d->compressionStreamProperty.chunkSize, 16384);
                EXPECT_EQ(d->compressionStreamProperty.level, 10);
                // Two sessions times two encapsulations make four streams, and each of them has to
                // exist.
                for (int32_t k = 0; k < 2; ++k) {
                    for (int32_t i = 0; i < 2; ++i) {
                        ASSERT_NE(d->compressionStream[k][i], nullptr) << k << "," << i;
                    }
                }
                // Tries the stream of the last session and last encapsulation, the element that a
                // mistake in the array sizes or in the order of the indices would reach first.
                expectStreamCompressesABatch(compression, d->compressionStream[1][1]);
            }
            /* A compressing batch writer keeps one scratch buffer of the history. */
            EXPECT_EQ(d->preallocatedBatchBuffer.pointer != nullptr, batching);
            PRESWriterHistoryDriver_delete(d, nullptr);
        }
    }
}

// Translates the history plug-in's result codes into the driver's fail reasons and checks the
// message that goes with each. The two numberings differ, so the mapping must not be replaced by a
// cast: result 4 is reason 2, and result 5 is reason 4.
TEST_F(DriverTest, PluginResultsBecomeFailReasons)
{
    struct Case {
        int32_t result;
        uint32_t reason;
        const char *text; /* null: nothing logged */
    };
    // The last four rows share reason 1 and log nothing. They include -7, a negative result, so an
    // unfamiliar code must also come out as the general reason rather than as an index outside a
    // table.
    const Case cases[] = {
        {3, 3, "Exceeded the max number of samples, instances, or samples per instance in the queue"},
        {4, 2, "Exceeded the max number of samples, or samples per instance, in the queue"},
        {5, 4, "Exceeded the max number of instances in the queue"},
        {6, 5, "Instance"},
        {8, 7, "The timestamp of the new sample is older than the last"},
        {9, 8, "Lifespan expired"},
        {12, 10, "Sample does not fit in the batch"},
        {13, 13, "Exceeded the max number of samples per instance in the batch"},
        {15, 15, "Exceeded the configured send window size"},
        {2, 1, nullptr},
        {11, 1, nullptr},
        {14, 1, nullptr},
        {-7, 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        logtest::clearCaptured();
        // Sets the log mask before each call. In the rows without text an empty log then shows
        // that the driver wrote nothing, and not merely that a level was switched off.
        PRESLog_g_instrumentationMask = 0x3Fu;
        EXPECT_EQ(PRESWriterHistoryDriver_getAndLogPluginFailReason(c.result, nullptr), c.reason);
        if (c.text != nullptr) {
            EXPECT_TRUE(logged(c.text));
        } else {
            EXPECT_EQ(logtest::allLogged(), "");
        }
    }
}

TEST_F(DriverTest, PaddingCompatibilityByReaderVersion)
{
    Creation cr;
    // The bit that makes the padding check matter. The end of this test sets the mask to 0, and
    // the same reader version that was refused is then accepted.
    cr.property.xtypesComplianceMask = 0x8u;
    PRESWriterHistoryDriver *d = cr.create(plugin_);
    ASSERT_NE(d, nullptr);
    struct Case {
        uint8_t v[4];
        int32_t compatible;
    };
    const Case cases[] = {
        {{2, 4, 0, 12}, 0}, {{2, 4, 5, 13}, 0}, {{2, 4, 6, 13}, 1}, {{2, 4, 1, 14}, 0},
        {{2, 4, 2, 14}, 1}, {{2, 4, 1, 15}, 0}, {{2, 4, 0, 15}, 1}, {{2, 4, 2, 15}, 1},
        {{2, 3, 9, 20}, 0}, {{2, 5, 0, 0}, 1},  {{3, 9, 9, 9}, 0},  {{4, 0, 0, 0}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (int)c.v[0] << "." << (int)c.v[1] << "." << (int)c.v[2] << "."
                                        << (int)c.v[3]);
        EXPECT_EQ(PRESWriterHistoryDriver_checkTamriVersionCompatibility(d, c.v, nullptr), c.compatible);
    }
    /* The message prints minor and release swapped below version 3. */
    const uint8_t old[4] = {2, 4, 1, 14};
    EXPECT_EQ(PRESWriterHistoryDriver_checkTamriVersionCompatibility(d, old, nullptr), 0);
    EXPECT_TRUE(logged("incompatible Tamri 2.4.14.1 DataReader"));
    EXPECT_TRUE(logged("dds.xtypes.compliance_mask"));

    /* A builtin writer, or one that writes no padding bits, is always compatible. */
    d->guid.objectId = 0x000003C2u;
    EXPECT_EQ(PRESWriterHistoryDriver_checkTamriVersionCompatibility(d, old, nullptr), 1);
    // The writer's own object id is put back before the mask is cleared. Otherwise the next check
    // would pass because the writer still looks builtin and would say nothing about the mask.
    d->guid.objectId = kGuid.objectId;
    d->property.xtypesComplianceMask = 0;
    EXPECT_EQ(PRESWriterHistoryDriver_checkTamriVersionCompatibility(d, old, nullptr), 1);
    PRESWriterHistoryDriver_delete(d, nullptr);
}

/* ---- Failure walks ---------------------------------------------------------- */

/* The in-memory plug-in with each slot _new calls failing on demand. */
struct FailingPlugin {
    ZEPH_WriterHistory_Plugin base;
    ZEPH_WriterHistory_Plugin *real;
    int calls = 0;
    int failAt = -1; /* 0-based index of the call that fails; -1 none */
};

// The replaced slots reach the counter through this pointer, so it must be set before a driver is
// created over the failing plug-in and must stay valid while that driver's calls can arrive.
FailingPlugin *g_failing = nullptr;

// Counts the call and tells whether it is the chosen one. The comparison uses the count before the
// increment, which makes failAt zero-based: with failAt 2 the first two calls go through and the
// third fails. With -1 no call matches, since the count starts at 0.
bool failNow() { return g_failing->calls++ == g_failing->failAt; }

int32_t failCreate(ZEPH_WriterHistory_Plugin *, void **h, const ZEPH_WriterHistory_Property *p,
                   const ZEPH_WriterHistory_Listener *l, const MIGRtpsGuid *g, const MIGRtpsGuid *v, void *a,
                   ORXClock *c1, ORXClock *c2, void *b, VRAKWorker *w)
{
    // A failed creation also clears the handle, so the driver has no history to destroy; the count
    // expected for position 0 in the walk below depends on that.
    if (failNow()) {
        *h = nullptr;
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // Forwards with the real plug-in as the first argument, not the copy it was called with, so
    // that the history is created by the plug-in that implements it. The other replaced slots
    // forward in the same way.
    return g_failing->real->createHistory(g_failing->real, h, p, l, g, v, a, c1, c2, b, w);
}

// The slot is stored under a generic type, so slot<> restores the driver's typed signature before
// the real function is called. The conditional evaluates failNow once per call, which keeps the
// shared counter correct.
int32_t failFirstNonReclaimable(ZEPH_WriterHistory_Plugin *, VRAKSequenceNumber *sns, void *t, void *h, int32_t n,
                                const int32_t *s)
{
    return failNow() ? ZEPH_WRITERHISTORY_RETCODE_ERROR
                     : slot<PRESWriterHistoryDriverGetFirstNonReclaimableSnFunction>(
                           g_failing->real->getFirstNonReclaimableSn)(g_failing->real, sns, t, h, n, s);
}

int32_t failFirstAvailable(ZEPH_WriterHistory_Plugin *, VRAKSequenceNumber *sns, VRAKSequenceNumber *w, void *h,
                           int32_t n, const int32_t *s)
{
    return failNow() ? ZEPH_WRITERHISTORY_RETCODE_ERROR
                     : slot<PRESWriterHistoryDriverGetFirstAvailableSnFunction>(g_failing->real->getFirstAvailableSn)(
                           g_failing->real, sns, w, h, n, s);
}

// Shares its signature with the next-number slot below. The two are still separate functions
// because each must forward to its own member of the real plug-in.
int32_t failLastAvailable(ZEPH_WriterHistory_Plugin *, VRAKSequenceNumber *sns, void *h, int32_t n, const int32_t *s)
{
    return failNow() ? ZEPH_WRITERHISTORY_RETCODE_ERROR
                     : slot<PRESWriterHistoryDriverGetSnFunction>(g_failing->real->getLastAvailableSn)(g_failing->real,
                                                                                                       sns, h, n, s);
}

int32_t failNextSn(ZEPH_WriterHistory_Plugin *, VRAKSequenceNumber *sns, void *h, int32_t n, const int32_t *s)
{
    return failNow()
               ? ZEPH_WRITERHISTORY_RETCODE_ERROR
               : slot<PRESWriterHistoryDriverGetSnFunction>(g_failing->real->getNextSn)(g_failing->real, sns, h, n, s);
}

int32_t failDurableSubscriptions(ZEPH_WriterHistory_Plugin *, int32_t *freed, void *h, const void *subscriptions,
                                 int32_t count, VRAKWorker *w)
{
    return failNow()
               ? ZEPH_WRITERHISTORY_RETCODE_ERROR
               : slot<PRESWriterHistoryDriverSetDurableSubscriptionsFunction>(g_failing->real->setDurableSubscriptions)(
                     g_failing->real, freed, h, subscriptions, count, w);
}

// Stands for the request for the preallocated batch buffer. It is the last of the counted calls in
// the walk below, so failing here means that everything made earlier in the creation has to be
// undone.
int32_t failSerializationBuffer(ZEPH_WriterHistory_Plugin *, VRAKBuffer *buffer, void *h, int32_t size,
                                const void *params)
{
    return failNow() ? ZEPH_WRITERHISTORY_RETCODE_ERROR
                     : slot<PRESWriterHistoryDriverGetSerializationBufferFunction>(
                           g_failing->real->getSerializationBufferWithParams)(g_failing->real, buffer, h, size, params);
}

// Destruction takes part in the count, so the test can see that a history made before the failure
// was destroyed, and exactly once. Making it fail as well would hide whether the clean-up itself
// works.
int32_t failDestroy(ZEPH_WriterHistory_Plugin *, void *h, VRAKWorker *w)
{
    ++g_failing->calls; /* counted, never failed: the clean-up path */
    return g_failing->real->destroyHistory(g_failing->real, h, w);
}

/* The attributes and property createHistory receives. */
struct RecordingPlugin {
    ZEPH_WriterHistory_Plugin base;
    ZEPH_WriterHistory_Plugin *real;
    std::vector<std::pair<std::string, std::string>> attributes;
    ZEPH_WriterHistory_Property property;
    void *opaque;
};

RecordingPlugin *g_recording = nullptr;

int32_t recordCreate(ZEPH_WriterHistory_Plugin *, void **h, const ZEPH_WriterHistory_Property *p,
                     const ZEPH_WriterHistory_Listener *l, const MIGRtpsGuid *g, const MIGRtpsGuid *v, void *a,
                     ORXClock *c1, ORXClock *c2, void *b, VRAKWorker *w)
{
    const ZEPH_WriterHistory_AttributeSeq *seq = (const ZEPH_WriterHistory_AttributeSeq *)a;
    // Emptied first, so that a second creation over the same recorder does not leave its
    // attributes mixed with those of the first.
    g_recording->attributes.clear();
    // Copes with a null sequence, which counts as no attributes, and with an attribute without a
    // value, which is stored as an empty string because a std::string must not be built from a
    // null pointer.
    for (uint32_t i = 0; seq != nullptr && i < seq->length; ++i) {
        g_recording->attributes.emplace_back(seq->buffer[i].name,
                                             seq->buffer[i].value != nullptr ? seq->buffer[i].value : "");
    }
    g_recording->property = *p;
    g_recording->opaque = b;
    return g_recording->real->createHistory(g_recording->real, h, p, l, g, v, a, c1, c2, b, w);
}

// Sets the same things in conflicting places: history properties on the participant and the
// writer, and the storage settings in the driver's property. The attributes that arrive show which
// place wins, and the log shows that the overridden driver and restore properties were reported.
TEST_F(DriverTest, HistoryReceivesAttributesPropertyAndOpaqueValue)
{
    RecordingPlugin recording;
    recording.base = *plugin_;
    recording.real = plugin_;
    recording.base.createHistory = recordCreate;
    g_recording = &recording;
    prestest::OwnedList participant(4, 512,
                                    {{"dds.data_writer.history.memory_plugin.builtin.driver", "mine"},
                                     {"dds.data_writer.history.memory_plugin.instance_cache_max_size", "7"}});
    prestest::OwnedList writer(4, 512, {{"dds.data_writer.history.memory_plugin.builtin.restore", "0"}});
    Creation cr(TypeSizes{2, 12, 100, 18});
    char file[] = "history.db";
    cr.property.storageSettings.enable = 1;
    cr.property.storageSettings.fileName = file;
    cr.property.storageRestore = 1;
    cr.property.storageSampleCacheMax = 32;
    PRESSecurityInterceptor interceptor = whdtest::makeInterceptor();
    // Only the address is of interest: a non-null writer handle marks the payload as protected,
    // and the same pointer is looked for in the driver afterwards.
    int writerHandle = 0;
    PRESWriterHistoryDriverSecurity security{};
    security.writerHandle = &writerHandle;
    security.interceptor = &interceptor;
    // Calls the driver's constructor function directly, since this test needs the participant and
    // writer property lists, a property prefix and the security record as arguments.
    PRESWriterHistoryDriver *d = PRESWriterHistoryDriver_new(
        &cr.firstAvailable, &cr.lastAvailable, cr.firstNonReclaimable, &cr.property, &kGuid, &kVirtualGuid, nullptr,
        nullptr, participant.list(), writer.list(), &cr.typePlugin, &cr.sizes,
        "dds.data_writer.history.memory_plugin.builtin", &recording.base, 1, cr.sessionArray.data(), nullptr, nullptr,
        0, nullptr, &cr.listener, &cr.context, &cr.opaque, &security, nullptr, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(recording.opaque, &cr.opaque);
    // Indexed by name so that the order of the attributes does not matter. Looking up a missing
    // name with [] gives an empty string, which matches none of the expected values; the
    // data-source name is only counted, since its text is not part of this check.
    std::map<std::string, std::string> byName(recording.attributes.begin(), recording.attributes.end());
    // The storage settings win over each property set above: "mine" gives way to the built-in
    // driver name, restore is 1 and not the writer's 0, and the instance cache is 0 and not the
    // participant's 7. The sample cache of 32 comes from the property.
    EXPECT_EQ(byName["driver"], "orxsqlite");
    EXPECT_EQ(byName["restore"], "1");
    EXPECT_EQ(byName["sample_cache_max_size"], "32");
    EXPECT_EQ(byName["instance_cache_max_size"], "0");
    EXPECT_EQ(byName.count("dsn"), 1u);
    EXPECT_TRUE(logged("driver property will be ignored because storage_settings.enable is TRUE."));
    EXPECT_TRUE(logged("restore property will be ignored because storage_settings.enable is TRUE."));
    /* The protected payload grows the buffers: 108 + 40 and 18 + 40, rounded. */
    EXPECT_EQ(d->sampleBufferProperty[0].size, 148);
    // The key size of 18 grows by 40 to 58 and is rounded up to the next multiple of four, 60. The
    // sample size above, 148, is already such a multiple and stays as it is.
    EXPECT_EQ(d->keyBufferProperty[0].size, 60);
    EXPECT_EQ(recording.property.keyless, 0);
    EXPECT_EQ(recording.property.firstSn.high, -1);
    EXPECT_EQ(d->security.writerHandle, &writerHandle);
    PRESWriterHistoryDriver_delete(d, nullptr);

    /* Storage settings without a file name give no data-source name. */
    cr.property.storageSettings.fileName = nullptr;
    // Uses the same Creation and recorder again with only the file name removed, so the missing
    // name is the one reason for the refusal.
    EXPECT_EQ(cr.create(&recording.base), nullptr);
    EXPECT_TRUE(logged("durability.storageSettings into WH properties."));
    g_recording = nullptr;
}

// Has the full signature of the registration slot, since the driver calls it with all these
// arguments, and answers each registration with the out-of-resources result. The test expects it
// to surface as the message about the maximum number of instances.
int32_t registerOutOfInstances(ZEPH_WriterHistory_Plugin *, void *, const MIGRtpsKeyHash *, void *, const ORXNtpTime *,
                               const ORXNtpTime *, VRAKWorker *)
{
    return ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
}

int32_t failPreDestroy(ZEPH_WriterHistory_Plugin *, void *, VRAKWorker *) { return ZEPH_WRITERHISTORY_RETCODE_ERROR; }

/* A failed enable or pre-deletion is reported and leaves the driver usable. */
TEST_F(DriverTest, EnableAndPreDeleteFailuresAreReported)
{
    // A copy, so that the changed slots do not reach the fixture's own plug-in, which other
    // drivers are created over.
    ZEPH_WriterHistory_Plugin failing = *plugin_;
    failing.registerInstance = generic(registerOutOfInstances);
    failing.preDestroyHistory = failPreDestroy;
    Creation cr;
    PRESWriterHistoryDriver *d = cr.create(&failing);
    ASSERT_NE(d, nullptr);
    // Enabling registers an instance with the history, and the replaced slot refuses it. Two
    // messages are expected: the reason for the refusal and the key hash of the instance
    // concerned.
    EXPECT_EQ(PRESWriterHistoryDriver_enable(d, nullptr, nullptr), 0);
    EXPECT_TRUE(logged("Exceeded the max number of instances in the queue"));
    EXPECT_TRUE(logged("Instance with keyhash (16)00000000000000000000000000000000"));
    EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d, nullptr), 0);
    EXPECT_TRUE(logged("writer history."));
    ZEPH_WriterHistory_Statistics stats{};
    // After both failures the driver still answers from its history. This matters to an owner that
    // wants to try again, and it shows that a refused pre-deletion has not already torn something
    // down.
    EXPECT_EQ(PRESWriterHistoryDriver_getStatistics(d, &stats), 1);
    PRESWriterHistoryDriver_delete(d, nullptr);
}

/* Token slots of a history that keeps tokens but cannot hand them out, in
 * the signatures the driver calls them with. */
int32_t tokensNotHandedOut(ZEPH_WriterHistory_Plugin *, VRAKBuffer **, VRAKBuffer **, void *)
{
    return ZEPH_WRITERHISTORY_RETCODE_UNSUPPORTED;
}

int32_t tokensNotTakenBack(ZEPH_WriterHistory_Plugin *, void *, VRAKWorker *)
{
    return ZEPH_WRITERHISTORY_RETCODE_UNSUPPORTED;
}

/* A history that keeps crypto tokens and stores protected payload needs
 * the key material; one that cannot hand back the tokens it keeps refuses
 * every writer, protected or not; a history that keeps no tokens needs
 * nothing. */
TEST_F(DriverTest, DurableProtectedPayloadNeedsKeyMaterial)
{
    // The presence of the two token slots is what tells the driver that a history keeps crypto
    // tokens. Both slots answer that the operation is unsupported, which gives a history that
    // keeps tokens but cannot hand them over.
    ZEPH_WriterHistory_Plugin withTokens = *plugin_;
    withTokens.getCryptoTokens = generic(tokensNotHandedOut);
    withTokens.returnCryptoTokens = generic(tokensNotTakenBack);
    PRESSecurityInterceptor interceptor = whdtest::makeInterceptor();
    int writerHandle = 0;
    PRESWriterHistoryDriverSecurity security{};
    security.interceptor = &interceptor;
    char topic[] = "Squares";
    char key[] = "material";
    struct Case {
        const char *name;
        bool protectedPayload;
        ZEPH_WriterHistory_Plugin *plugin;
        char *keyMaterial;
        const char *expectLog; /* null: created */
    };
    // The order of the checks shows in the rows. Without key material the protected writer is
    // refused for the missing property, and only with it does creation get as far as the tokens.
    // The unprotected writer skips the first check but still fails on the tokens.
    const Case cases[] = {
        {"not protected, tokens not returned", false, &withTokens, nullptr, "Crypto tokens."},
        {"history without tokens", true, plugin_, nullptr, nullptr},
        {"missing key material", true, &withTokens, nullptr,
         "Missing \"dds.data_writer.history.key_material_key\" property for durable history DW of type \"unknown\" "
         "writing to \"Squares\" topic that stores protected payload."},
        {"tokens not available", true, &withTokens, key, "Crypto tokens."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logtest::clearCaptured();
        Creation cr;
        cr.property.topicName = topic;
        cr.property.keyMaterialKey = c.keyMaterial;
        // Protection is switched by the writer handle alone; the interceptor stays set in all
        // rows. The security record is shared between rows, so the handle has to be assigned each
        // time and not only when protection is wanted.
        security.writerHandle = c.protectedPayload ? &writerHandle : nullptr;
        PRESWriterHistoryDriver *d = PRESWriterHistoryDriver_new(
            &cr.firstAvailable, &cr.lastAvailable, cr.firstNonReclaimable, &cr.property, &kGuid, &kVirtualGuid, nullptr,
            nullptr, nullptr, nullptr, &cr.typePlugin, &cr.sizes, nullptr, c.plugin, 1, cr.sessionArray.data(), nullptr,
            nullptr, 0, nullptr, &cr.listener, &cr.context, nullptr, &security, nullptr, nullptr);
        EXPECT_EQ(d != nullptr, c.expectLog == nullptr);
        if (c.expectLog != nullptr) {
            EXPECT_TRUE(logged(c.expectLog));
        }
        // Runs for the refused rows too, where d is null; delete accepts that.
        PRESWriterHistoryDriver_delete(d, nullptr);
    }
}

// Walks through the plug-in calls that creation makes and lets one fail per round. After each
// round the driver must be null, the number of allocated blocks unchanged, the failing step named
// in the log, and a history that was made destroyed again.
TEST_F(DriverTest, EachFailingPluginCallLeavesNothing)
{
    FailingPlugin failing;
    failing.base = *plugin_;
    failing.real = plugin_;
    failing.base.createHistory = failCreate;
    failing.base.destroyHistory = failDestroy;
    failing.base.getFirstNonReclaimableSn = generic(failFirstNonReclaimable);
    failing.base.getFirstAvailableSn = generic(failFirstAvailable);
    failing.base.getLastAvailableSn = generic(failLastAvailable);
    failing.base.getNextSn = generic(failNextSn);
    failing.base.setDurableSubscriptions = generic(failDurableSubscriptions);
    failing.base.getSerializationBufferWithParams = generic(failSerializationBuffer);
    g_failing = &failing;
    // The order is the order in which creation makes the calls, since the index is used both as
    // the failing position and to pick the expected message. If creation makes a new call to a
    // counted slot, or makes the calls in another order, this list has to follow.
    const std::vector<std::string> texts = {"!create _whHnd",
                                            "!get_first_non_reclaimable_sn",
                                            "!get_first_available_sn",
                                            "!get_last_available_sn",
                                            "!get_next_sn",
                                            "Durable subscription",
                                            "Preallocated serialized batch sample buffer"};
    const PRESWriterHistoryDriverDurableSubscription subscriptions[] = {{"audit", 1}};
    const PRESWriterHistoryDriverDurableSubscriptionSeq seq = {1, subscriptions};
    for (int at = 0; at < (int)texts.size(); ++at) {
        SCOPED_TRACE(texts[at]);
        // The configuration has to make all seven calls happen. The durable-subscription call
        // needs the subscription list, and the last call, for the scratch buffer, needs a writer
        // that batches and compresses. Without these the later rounds would create a driver and
        // fail.
        Creation cr(TypeSizes{2, 12, 100, 20});
        cr.durableSubscriptions = &seq;
        cr.property.batchEnabled = 1;
        cr.property.batchMaxSamples = 4;
        cr.property.compressionPlugin = &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB;
        failing.calls = 0;
        failing.failAt = at;
        // Taken after the creation arguments are built, so their own allocations are part of the
        // baseline and only what the driver leaves behind changes the count.
        const int64_t blocksBefore = allocwalk::countedBlocks();
        EXPECT_EQ(cr.create(&failing.base), nullptr);
        EXPECT_EQ(allocwalk::countedBlocks(), blocksBefore);
        EXPECT_TRUE(logged(texts[at]));
        /* A history that was made is destroyed again. */
        EXPECT_EQ(failing.calls, at == 0 ? 1 : at + 2);
    }
    g_failing = nullptr;
}

// Lets allocations fail during the creation of a richly configured writer. Most optional features
// are switched on together, because an allocation that the configuration never reaches cannot be
// tested for its clean-up.
TEST_F(DriverTest, EachFailingAllocationLeavesNothing)
{
    for (bool batching : {false, true}) {
        SCOPED_TRACE(batching);
        // Everything a writer needs is built inside the function, so each run starts from fresh
        // arguments and nothing is carried over from a run that was cut short. The result tells
        // the walk whether a driver came into being: false after a failed creation, true once a
        // driver was made and deleted.
        const allocwalk::Result r = allocwalk::walk([&] {
            Creation cr(TypeSizes{2, 12, 100, 20});
            cr.property.batchEnabled = batching;
            cr.property.batchMaxSamples = 4;
            cr.property.batchSourceTimestampResolution.sec = 1;
            cr.property.compressionPlugin = &ORX_OSAPI_COMPRESSION_PLUGIN_LZ4;
            cr.sessionCount = 2;
            cr.property.sessionCountForHistory = 2;
            cr.encapsulations = {encapsulation(1), encapsulation(7)};
            char topic[] = "Squares";
            cr.property.topicName = topic;
            PRESWriterHistoryDriverSessionFilter entries[2] = {};
            PRESWriterHistoryDriverSessionFilterList filters{2, entries, 0, nullptr, nullptr, 0, nullptr};
            cr.property.writerSideFilterList = &filters;
            cr.property.keyOnlyFilteredReaders = 1;
            const PRESWriterHistoryDriverDurableSubscription subscriptions[] = {{"audit", 1}};
            const PRESWriterHistoryDriverDurableSubscriptionSeq seq = {1, subscriptions};
            cr.durableSubscriptions = &seq;
            cr.property.snapshotTopicQueriesEnabled = 1;
            cr.property.snapshotTopicQueryInfoInitialCount = 2;
            cr.property.snapshotTopicQueryInfoMaxCount = 8;
            PRESWriterHistoryDriver *d = cr.create(plugin_);
            if (d == nullptr) {
                return false;
            }
            PRESWriterHistoryDriver_delete(d, nullptr);
            return true;
        });
        // The walk must end with a run in which creation succeeded. Without this check, a creation
        // that fails for some other reason would look like a walk that found nothing wrong.
        EXPECT_TRUE(r.completed);
    }
}

} // namespace

namespace {

using whdtest::serializeSix;
using whdtest::keyHashOfFirstByte;

/* Inline-QoS parameter ids of a little-endian list, up to the sentinel. */
std::vector<uint16_t> inlineQosPids(const VRAKBuffer &list)
{
    std::vector<uint16_t> out;
    const unsigned char *p = (const unsigned char *)list.pointer;
    // Each parameter is a 4-byte header, id and length, followed by length bytes. For a key hash
    // followed by the sentinel, the position goes from 0 to 4 + 16 = 20, and the result is
    // {0x0070, 0x0001}. The condition asks for a whole header, so an empty list returns no ids and
    // its pointer is not read.
    for (int32_t at = 0; at + 4 <= list.length;) {
        const uint16_t pid = (uint16_t)(p[at] | (p[at + 1] << 8));
        const uint16_t len = (uint16_t)(p[at + 2] | (p[at + 3] << 8));
        out.push_back(pid);
        // The sentinel is kept in the result before the loop stops, so the tests can check that a
        // list is properly ended and not merely cut off by its length.
        if (pid == 1) break;
        at += 4 + len;
    }
    return out;
}

/* A second session that serves topic-query answers (snapshot topic
 * queries enabled). */
void answersTopicQueries(Creation *cr)
{
    cr->sessionCount = 2;
    cr->property.sessionCountForHistory = 2;
    cr->property.snapshotTopicQueriesEnabled = 1;
    cr->property.snapshotTopicQueryInfoInitialCount = 1;
    cr->property.snapshotTopicQueryInfoMaxCount = 4;
}

/* The driver takes the samples' inline-QoS buffers from the pool that the
 * history's slot names, read once at creation: over a history with the
 * slot a keyed write carries its key hash inline; over one without it the
 * driver has no pool, and a write that needs inline QoS fails (logged). */
TEST_F(DriverTest, InlineQosBuffersComeFromThePoolTheHistoryNames)
{
    for (bool withSlot : {true, false}) {
        SCOPED_TRACE(withSlot);
        // A copy of the plug-in whose slot can be cleared without touching the fixture's. It is
        // cleared before creation because the driver reads the slot at that point only; clearing
        // it later would have no effect on this driver.
        ZEPH_WriterHistory_Plugin stand = *plugin_;
        if (!withSlot) stand.getSampleInlineQosPool = nullptr;
        Creation cr(TypeSizes{2, 12, 100, 20});
        cr.typePlugin.serialize = serializeSix;
        cr.typePlugin.instanceToKeyHash = keyHashOfFirstByte;
        cr.property.historyKind = 0;
        cr.property.historyDepth = 1;
        cr.encapsulations = {encapsulation(1)};
        PRESWriterHistoryDriver *d = cr.create(&stand);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->sampleInlineQosPool != nullptr, withSlot);
        ZEPH_WriterHistory_Sample *samples[8] = {};
        int32_t sessions[8] = {};
        VRAKSequenceNumber firstSns[8] = {}, writerSns[8] = {};
        // Starts at -1, a value addWrite does not report as a count, so a count of 1 or 0
        // afterwards shows that the call has written it.
        int32_t count = -1;
        uint32_t reason = 0;
        // The first byte doubles as the key: the key-hash function of these tests places it in the
        // last byte of the hash. The serializer writes all six bytes as the payload.
        const unsigned char sample[6] = {7, 1, 2, 3, 4, 5};
        const ORXNtpTime now = {10, 0};
        logtest::clearCaptured();
        const int32_t result = PRESWriterHistoryDriver_addWrite(
            d, &reason, nullptr, firstSns, writerSns, samples, &count, sessions, nullptr, nullptr, nullptr,
            (void *)sample, nullptr, &now, &now, nullptr, nullptr, 0, 0, 1, nullptr, nullptr);
        // The same write succeeds or fails depending on the pool alone. It needs inline QoS
        // because the writer is keyed and its key hash travels there.
        if (withSlot) {
            ASSERT_EQ(result, 1);
            ASSERT_EQ(count, 1);
            EXPECT_EQ(inlineQosPids(WriterHistorySessionSample_inlineQos(samples[0])),
                      (std::vector<uint16_t>{0x0070, 0x0001}));
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(logged("Inline QoS buffer"));
        }
        EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d, nullptr), 1);
        PRESWriterHistoryDriver_delete(d, nullptr);
    }
}

/* Keyed and keyless writes through addWrite into the in-memory history:
 * stored bytes, inline QoS, virtual SN, and the failures that leave it. */
TEST_F(DriverTest, AddWriteStoresSerializedSampleAndInlineQos)
{
    // The same sequence runs for a keyless and a keyed writer, and the expectations part where the
    // key matters: in the inline QoS of the plain write, and in whether a key that cannot be
    // hashed stops a write.
    for (int32_t keyKind : {0, 2}) {
        SCOPED_TRACE(keyKind);
        Creation cr(TypeSizes{keyKind, 12, 100, 20});
        cr.typePlugin.serialize = serializeSix;
        cr.typePlugin.instanceToKeyHash = keyHashOfFirstByte;
        cr.property.historyKind = 0;
        cr.property.historyDepth = 1;
        cr.property.xtypesComplianceMask = 0x8u;
        cr.encapsulations = {encapsulation(1)};
        answersTopicQueries(&cr);
        PRESWriterHistoryDriver *d = cr.create(plugin_);
        ASSERT_NE(d, nullptr);
        // The keyless writer must be enabled before its first write. The keyed one needs no such
        // step, since its instance comes from the key of the sample.
        if (keyKind == 0) {
            int instanceData = 0;
            ASSERT_EQ(PRESWriterHistoryDriver_enable(d, &instanceData, nullptr), 1);
        }
        ZEPH_WriterHistory_Sample *samples[8] = {};
        int32_t sessions[8] = {};
        VRAKSequenceNumber firstSns[8] = {}, writerSns[8] = {};
        int32_t count = -1;
        uint32_t reason = 0;
        PRESWriterHistoryDriverOriginalWriterInfo reported{};
        const unsigned char sample[6] = {7, 1, 2, 3, 4, 5};
        const ORXNtpTime now = {10, 0};
        ASSERT_EQ(PRESWriterHistoryDriver_addWrite(d, &reason, &reported, firstSns, writerSns, samples, &count,
                                                   sessions, nullptr, nullptr, nullptr, (void *)sample, nullptr, &now,
                                                   &now, nullptr, nullptr, 0, 0, 1, nullptr, nullptr),
                  1);
        ASSERT_EQ(count, 1);
        ZEPH_WriterHistory_Sample *s = samples[0];
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(reported.sn.low, 1u); /* the SN the sample took */
        EXPECT_EQ(d->virtualWriterInfo->sn.low, 2u);
        /* Header (CDR_LE, 2 padding bytes recorded), payload, zero padding. */
        const VRAKBuffer &stored = WriterHistorySessionSample_serializedData(s)[0].buffer;
        // The 4-byte header and the 6-byte payload make 10 bytes, padded to the next multiple of
        // four, 12. The 2 bytes added are recorded in the last byte of the header, which is why
        // the fourth expected byte is 2.
        ASSERT_EQ(stored.length, 12);
        const unsigned char expected[12] = {0, 1, 0, 2, 7, 1, 2, 3, 4, 5, 0, 0};
        EXPECT_EQ(memcmp(stored.pointer, expected, 12), 0);
        if (keyKind == 0) {
            EXPECT_EQ(WriterHistorySessionSample_inlineQos(s).length, 0);
        } else {
            EXPECT_EQ(inlineQosPids(WriterHistorySessionSample_inlineQos(s)), (std::vector<uint16_t>{0x0070, 0x0001}));
            // Skips the 4-byte parameter header and goes to the last of the 16 hash bytes, where
            // the key-hash function has put the sample's first byte, 7.
            EXPECT_EQ((unsigned char)WriterHistorySessionSample_inlineQos(s).pointer[4 + 15], 7);
        }

        /* A proxied topic-query answer: stored with its GUID and count in
         * the historical-data session, no virtual SN taken. */
        PRESWriterHistoryDriverWriteParams params{};
        // A topic-query GUID makes the write an answer to that query, and the source GUID names
        // the writer on whose behalf it is given. Both are needed for a proxied answer; the last
        // call of this group removes the source and is refused.
        params.topicQueryGuid = {1, 2, 3, 4};
        params.sourceGuid = {5, 5, 5, 0x102};
        ASSERT_EQ(PRESWriterHistoryDriver_addWrite(d, &reason, nullptr, firstSns, writerSns, samples, &count, sessions,
                                                   nullptr, nullptr, nullptr, (void *)sample, nullptr, &now, &now,
                                                   nullptr, nullptr, 0, 0, 1, &params, nullptr),
                  1);
        // Still 2, as after the plain write: the answer did not use up a virtual number, so the
        // next ordinary write continues without a gap.
        EXPECT_EQ(d->virtualWriterInfo->sn.low, 2u);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(sessions[0], 1);
        const auto pids = inlineQosPids(WriterHistorySessionSample_inlineQos(samples[0]));
        // Searches for the two ids instead of comparing the whole list, because the other
        // parameters differ between the keyless and the keyed writer.
        EXPECT_NE(std::find(pids.begin(), pids.end(), 0x8013), pids.end());
        EXPECT_NE(std::find(pids.begin(), pids.end(), 0x8027), pids.end());
        /* Without the source it answers for, a proxied answer is refused. */
        params.sourceGuid = {0, 0, 0, 0};
        EXPECT_EQ(PRESWriterHistoryDriver_addWrite(d, &reason, nullptr, firstSns, writerSns, samples, &count, sessions,
                                                   nullptr, nullptr, nullptr, (void *)sample, nullptr, &now, &now,
                                                   nullptr, nullptr, 0, 0, 1, &params, nullptr),
                  0);
        EXPECT_TRUE(logged("proxied TopicQuery samples should have a valid sourceGuid"));

        /* A key that cannot be hashed: reason 6, nothing taken. */
        const unsigned char unhashable[6] = {0xFF, 0, 0, 0, 0, 0};
        // The refused answer just before may have left a value here. Starting from 0 makes sure
        // that the reason checked below comes from the key-hash failure.
        reason = 0;
        const int32_t result = PRESWriterHistoryDriver_addWrite(
            d, &reason, nullptr, firstSns, writerSns, samples, &count, sessions, nullptr, nullptr, nullptr,
            (void *)unhashable, nullptr, &now, &now, nullptr, nullptr, 0, 0, 1, nullptr, nullptr);
        // The same bytes have opposite outcomes. The keyless writer never looks at the key and
        // stores the sample, while the keyed one stops before the history is involved: no sample
        // is counted and the next virtual number stays at 2.
        if (keyKind == 0) {
            EXPECT_EQ(result, 1); /* keyless: never hashed */
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(reason, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_KEY_HASH);
            EXPECT_EQ(count, 0);
            EXPECT_EQ(d->virtualWriterInfo->sn.low, 2u);
        }
        EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d, nullptr), 1);
        PRESWriterHistoryDriver_delete(d, nullptr);
    }
}

/* What the history's addSample was last handed (pointers as given; the
 * driver's own key hash and write context by value). */
struct HandedToAdd {
    int32_t *count;
    ZEPH_WriterHistory_Sample **samples;
    int32_t *sessions;
    VRAKSequenceNumber *firstSns, *writerSns;
    uint32_t kind;
    MIGRtpsKeyHash keyHash;
    const ORXNtpTime *sourceTimestamp, *now;
    void *userData;
    const VRAKBuffer *cookie;
    void *callerValue;
    const MIGRtpsGuid *writerGuid;
    const void *originalWriterInfo, *relatedWriterInfo;
    int32_t priority, createInstance, withData;
    VRAKWorker *worker;
};
HandedToAdd g_handed;
// The recorder receives the altered copy of the plug-in as its first argument, so it needs this
// pointer to find the real addSample. It has to be set before the first write.
ZEPH_WriterHistory_Plugin *g_realHistory = nullptr;

// Replaces the history's addSample: it records the arguments and then lets the real function store
// the sample, so the driver carries on as usual. The parameter list must match the driver's type
// for this slot exactly, since the function is installed through casts that switch off the
// compiler's check.
int32_t recordAdd(ZEPH_WriterHistory_Plugin *, int32_t *count, ZEPH_WriterHistory_Sample **samples, int32_t *sessions,
                  VRAKSequenceNumber *firstSns, VRAKSequenceNumber *writerSns, void *history, uint32_t kind,
                  const MIGRtpsKeyHash *keyHash, const ORXNtpTime *sourceTimestamp, int32_t allocationValue,
                  void *userData, const VRAKBuffer *cookie, void *extra, const MIGRtpsGuid *writerGuid,
                  const void *originalWriterInfo, const void *relatedWriterInfo, const ORXNtpTime *now,
                  int32_t priority, int32_t createInstance, int32_t withData,
                  const ZEPH_WriterHistory_SampleIdentity *identity, VRAKWorker *worker)
{
    const auto *context = static_cast<const PRESWriterHistoryDriverWriteContext *>(extra);
    // Filled by position, so the order here must follow the member order of HandedToAdd. Several
    // neighbouring members are pointers of the same type, and swapping two of those would compile
    // without complaint.
    g_handed = {count,
                samples,
                sessions,
                firstSns,
                writerSns,
                kind,
                *keyHash,
                sourceTimestamp,
                now,
                userData,
                cookie,
                context->callerValue,
                writerGuid,
                originalWriterInfo,
                relatedWriterInfo,
                priority,
                createInstance,
                withData,
                worker};
    // Restores the type under which the driver itself calls the slot and forwards each argument
    // unchanged, including those that are not recorded, such as the allocation value and the
    // sample identity.
    const auto real = reinterpret_cast<zeph::pres::detail::AddSampleFunction>(
        reinterpret_cast<void (*)(void)>(g_realHistory->addSample));
    return real(g_realHistory, count, samples, sessions, firstSns, writerSns, history, kind, keyHash, sourceTimestamp,
                allocationValue, userData, cookie, extra, writerGuid, originalWriterInfo, relatedWriterInfo, now,
                priority, createInstance, withData, identity, worker);
}

// Compares addresses for what the caller supplied, and bytes for the key hash, which is held by
// value. Two writes match only if both passed on the same caller objects, so the test has to use
// the same variables for both calls.
bool sameHanded(const HandedToAdd &a, const HandedToAdd &b)
{
    return a.count == b.count && a.samples == b.samples && a.sessions == b.sessions && a.firstSns == b.firstSns &&
           a.writerSns == b.writerSns && a.kind == b.kind && memcmp(&a.keyHash, &b.keyHash, sizeof(a.keyHash)) == 0 &&
           a.sourceTimestamp == b.sourceTimestamp && a.now == b.now && a.userData == b.userData &&
           a.cookie == b.cookie && a.callerValue == b.callerValue && a.writerGuid == b.writerGuid &&
           a.originalWriterInfo == b.originalWriterInfo && a.relatedWriterInfo == b.relatedWriterInfo &&
           a.priority == b.priority && a.createInstance == b.createInstance && a.withData == b.withData &&
           a.worker == b.worker;
}

/* The write's record entry point is the argument list's add: the history
 * is handed the same arguments and the writer's virtual SN advances. */
TEST_F(DriverTest, AddWriteCallHandsTheHistoryWhatAddWriteDoes)
{
    Creation cr(TypeSizes{2, 12, 100, 20});
    cr.typePlugin.serialize = serializeSix;
    cr.typePlugin.instanceToKeyHash = keyHashOfFirstByte;
    cr.encapsulations = {encapsulation(1)};
    ZEPH_WriterHistory_Plugin recording = *plugin_;
    recording.addSample = reinterpret_cast<decltype(recording.addSample)>(reinterpret_cast<void (*)(void)>(recordAdd));
    g_realHistory = plugin_;
    PRESWriterHistoryDriver *d = cr.create(&recording);
    ASSERT_NE(d, nullptr);
    ZEPH_WriterHistory_Sample *samples[8] = {};
    int32_t sessions[8] = {};
    VRAKSequenceNumber firstSns[8] = {}, writerSns[8] = {};
    int32_t count = -1;
    uint32_t reason = 0;
    PRESWriterHistoryDriverOriginalWriterInfo reported{};
    const unsigned char sample[6] = {7, 1, 2, 3, 4, 5};
    // The source time and the current time differ on purpose. With equal values, and if the two
    // were compared by value, an exchange of the arguments could go unnoticed.
    const ORXNtpTime stamp = {9, 0}, now = {10, 0};
    char cookieBytes[4] = {1, 2, 3, 4};
    const VRAKBuffer cookie = {4, cookieBytes};
    int callerValue = 0;
    const MIGRtpsGuid reader = {1, 2, 3, 4};
    const PRESWriterHistoryDriverOriginalWriterInfo related = {{5, 6, 7, 8}, {0, 9}};
    ASSERT_EQ(PRESWriterHistoryDriver_addWrite(d, &reason, &reported, firstSns, writerSns, samples, &count, sessions,
                                               &reader, nullptr, &related, (void *)sample, nullptr, &stamp, &now,
                                               &callerValue, &cookie, 0, 11, 1, nullptr, nullptr),
              1);
    // Saved by value before the second write, because the recorder overwrites g_handed on each
    // call. The sequence number is kept for the same reason: the second write reports into the
    // same variable.
    const HandedToAdd byList = g_handed;
    const VRAKSequenceNumber listSn = reported.sn;
    // The members follow the order of addWrite's arguments after the driver, and repeat the same
    // variables. The record has one more member at its end than the argument list, null here.
    const PRESWriterHistoryDriverAddWriteCall call = {
        &reason,  &reported,      firstSns, writerSns, samples, &count,       sessions, &reader, nullptr,
        &related, (void *)sample, nullptr,  &stamp,    &now,    &callerValue, &cookie,  0,       11,
        1,        nullptr,        nullptr,  nullptr};
    ASSERT_EQ(PRESWriterHistoryDriver_addWriteCall(d, &call), 1);
    EXPECT_TRUE(sameHanded(g_handed, byList));
    EXPECT_EQ(count, 1);
    // The first write took number n and the second n + 1, which leaves n + 2 as the next one. For
    // a new writer these are 1, 2 and 3.
    EXPECT_EQ(reported.sn.low, listSn.low + 1);
    EXPECT_EQ(d->virtualWriterInfo->sn.low, listSn.low + 2);
    EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d, nullptr), 1);
    PRESWriterHistoryDriver_delete(d, nullptr);
    g_realHistory = nullptr;
}

/* A keyless write takes an inline-QoS list exactly when one of its routing
 * parameters is set: each case sets one word of one of them (every word of
 * a GUID and each half of the epoch is looked at), and the plain write
 * takes none. */
TEST_F(DriverTest, AnySingleRoutingParameterAsksForInlineQos)
{
    // A setter per case instead of ready-made parameters: it starts from an all-zero record and
    // changes a single word, so no case can pass because of something else that is set.
    struct Case {
        const char *name;
        void (*set)(PRESWriterHistoryDriverWriteParams *);
    };
    // Different words are used on purpose. A check that looked only at the first word of a GUID
    // would miss the object id, and one that tested the low half of the epoch would miss a high
    // half of -1. The first case sets nothing and is the one that expects no list.
    const Case cases[] = {
        {"none", [](PRESWriterHistoryDriverWriteParams *) {}},
        {"related reader host", [](PRESWriterHistoryDriverWriteParams *p) { p->relatedReaderGuid.hostId = 1; }},
        {"related reader object", [](PRESWriterHistoryDriverWriteParams *p) { p->relatedReaderGuid.objectId = 1; }},
        {"source app", [](PRESWriterHistoryDriverWriteParams *p) { p->sourceGuid.appId = 0x80000000u; }},
        {"source object", [](PRESWriterHistoryDriverWriteParams *p) { p->sourceGuid.objectId = 0x102; }},
        {"related source instance", [](PRESWriterHistoryDriverWriteParams *p) { p->relatedSourceGuid.instanceId = 1; }},
        {"related source host", [](PRESWriterHistoryDriverWriteParams *p) { p->relatedSourceGuid.hostId = 1; }},
        {"epoch high", [](PRESWriterHistoryDriverWriteParams *p) { p->relatedEpoch.high = -1; }},
        {"epoch low", [](PRESWriterHistoryDriverWriteParams *p) { p->relatedEpoch.low = 1; }},
    };
    // A keyless writer is needed here: a keyed one carries its key hash in the inline QoS on each
    // write, which would hide whether a routing parameter asked for the list.
    Creation cr(TypeSizes{0, 12, 100, 20});
    cr.typePlugin.serialize = serializeSix;
    cr.property.historyKind = 0;
    cr.property.historyDepth = 1;
    cr.encapsulations = {encapsulation(1)};
    PRESWriterHistoryDriver *d = cr.create(plugin_);
    ASSERT_NE(d, nullptr);
    int instanceData = 0;
    ASSERT_EQ(PRESWriterHistoryDriver_enable(d, &instanceData, nullptr), 1);
    const unsigned char sample[6] = {7, 1, 2, 3, 4, 5};
    const ORXNtpTime now = {10, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PRESWriterHistoryDriverWriteParams params{};
        c.set(&params);
        ZEPH_WriterHistory_Sample *samples[8] = {};
        int32_t sessions[8] = {};
        VRAKSequenceNumber firstSns[8] = {}, writerSns[8] = {};
        int32_t count = -1;
        uint32_t reason = 0;
        ASSERT_EQ(PRESWriterHistoryDriver_addWrite(d, &reason, nullptr, firstSns, writerSns, samples, &count, sessions,
                                                   nullptr, nullptr, nullptr, (void *)sample, nullptr, &now, &now,
                                                   nullptr, nullptr, 0, 0, 1, &params, nullptr),
                  1);
        ASSERT_EQ(count, 1);
        const std::vector<uint16_t> pids = inlineQosPids(WriterHistorySessionSample_inlineQos(samples[0]));
        // Recognised by its address, which works because the loop variable is a reference into the
        // array; a copy of the element would never match.
        if (&c == &cases[0]) {
            EXPECT_TRUE(pids.empty());
        } else {
            // At least one parameter and the sentinel. The count is left open, since one routing
            // setting may lead to more than one parameter.
            EXPECT_GE(pids.size(), 2u);
            // The size check above does not stop the test, so the empty case is caught here;
            // calling back() on an empty vector is undefined.
            EXPECT_EQ(pids.empty() ? 0 : pids.back(), 0x0001); /* parameters, then the sentinel */
        }
    }
    EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d, nullptr), 1);
    PRESWriterHistoryDriver_delete(d, nullptr);
}

/* A write without parameters stores what a write whose parameters are all
 * absent stores: the same payload and inline QoS (the keyed one carries the
 * key hash), the same SNs taken. */
TEST_F(DriverTest, WriteWithoutParametersStoresAsAllAbsentParameters)
{
    for (int32_t keyKind : {0, 2}) {
        SCOPED_TRACE(keyKind);
        Creation cr(TypeSizes{keyKind, 12, 100, 20});
        cr.typePlugin.serialize = serializeSix;
        cr.typePlugin.instanceToKeyHash = keyHashOfFirstByte;
        cr.property.historyKind = 0;
        cr.property.historyDepth = 1;
        cr.encapsulations = {encapsulation(1)};
        PRESWriterHistoryDriver *d = cr.create(plugin_);
        ASSERT_NE(d, nullptr);
        if (keyKind == 0) {
            int instanceData = 0;
            ASSERT_EQ(PRESWriterHistoryDriver_enable(d, &instanceData, nullptr), 1);
        }
        const unsigned char sample[6] = {7, 1, 2, 3, 4, 5};
        const ORXNtpTime now = {10, 0};
        // Copies of what the history stored. The writer keeps a single sample per instance, so the
        // second write may displace the first sample, and a pointer into it could not be compared
        // afterwards.
        struct Stored {
            std::vector<unsigned char> payload;
            std::vector<unsigned char> inlineQos;
            uint32_t sn;
        };
        // Makes one write with the given parameters and returns copies of the result. It uses
        // EXPECT because a function that returns a value cannot contain ASSERT; instead it returns
        // an empty record early when there is no sample to read.
        auto write = [&](const PRESWriterHistoryDriverWriteParams *params) {
            ZEPH_WriterHistory_Sample *samples[8] = {};
            int32_t sessions[8] = {};
            VRAKSequenceNumber firstSns[8] = {}, writerSns[8] = {};
            int32_t count = -1;
            uint32_t reason = 0;
            PRESWriterHistoryDriverOriginalWriterInfo reported{};
            Stored stored{};
            EXPECT_EQ(PRESWriterHistoryDriver_addWrite(d, &reason, &reported, firstSns, writerSns, samples, &count,
                                                       sessions, nullptr, nullptr, nullptr, (void *)sample, nullptr,
                                                       &now, &now, nullptr, nullptr, 0, 0, 1, params, nullptr),
                      1);
            EXPECT_EQ(count, 1);
            if (count != 1 || samples[0] == nullptr) return stored;
            const VRAKBuffer &payload = WriterHistorySessionSample_serializedData(samples[0])[0].buffer;
            const VRAKBuffer inlineQos = WriterHistorySessionSample_inlineQos(samples[0]);
            stored.payload.assign(payload.pointer, payload.pointer + payload.length);
            // The length is checked first because the keyless writer stores no inline QoS, and its
            // pointer then need not refer to anything.
            if (inlineQos.length > 0) stored.inlineQos.assign(inlineQos.pointer, inlineQos.pointer + inlineQos.length);
            stored.sn = reported.sn.low;
            return stored;
        };
        const PRESWriterHistoryDriverWriteParams absent{};
        const Stored given = write(&absent);
        const Stored none = write(nullptr);
        EXPECT_EQ(none.payload, given.payload);
        EXPECT_EQ(none.inlineQos, given.inlineQos);
        // Guards the comparison above: two empty lists are equal too. Only the keyless writer may
        // have an empty one; the keyed writer must have its key hash there in both writes.
        EXPECT_EQ(keyKind == 0, none.inlineQos.empty());
        EXPECT_EQ(none.sn, given.sn + 1);
        EXPECT_EQ(d->virtualWriterInfo->sn.low, none.sn + 1);
        EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d, nullptr), 1);
        PRESWriterHistoryDriver_delete(d, nullptr);
    }
}

/* A directed write: its session sample keeps the reader, and its inline
 * QoS names it in PID_DIRECTED_WRITE with the GUID's words big-endian (the
 * participant asks for no order, the destination's version is unknown);
 * the next, undirected write names no reader and needs no inline QoS. */
TEST_F(DriverTest, ADirectedWriteNamesItsReaderInTheSampleAndTheInlineQos)
{
    Creation cr(TypeSizes{0, 12, 100, 20});
    cr.typePlugin.serialize = serializeSix;
    cr.property.historyKind = 0;
    cr.property.historyDepth = 4;
    cr.encapsulations = {encapsulation(1)};
    PRESWriterHistoryDriver *d = cr.create(plugin_);
    ASSERT_NE(d, nullptr);
    int instanceData = 0;
    ASSERT_EQ(PRESWriterHistoryDriver_enable(d, &instanceData, nullptr), 1);
    const unsigned char sample[6] = {7, 1, 2, 3, 4, 5};
    const ORXNtpTime now = {10, 0};
    // The words are chosen so that the bytes in memory order tell their place: big-endian they
    // read 1 to 12 and then 00 02 00 87. A word written in the wrong order, or two words
    // exchanged, gives a different sequence.
    const MIGRtpsGuid reader = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x00020087u};
    // Writes the same sample to the given reader, or to nobody in particular with a null pointer,
    // and returns the stored sample. The history depth of 4 leaves room for both writes, so the
    // second does not replace the first.
    auto write = [&](const MIGRtpsGuid *to) -> ZEPH_WriterHistory_Sample * {
        ZEPH_WriterHistory_Sample *samples[8] = {};
        int32_t sessions[8] = {};
        VRAKSequenceNumber firstSns[8] = {}, writerSns[8] = {};
        int32_t count = -1;
        uint32_t reason = 0;
        EXPECT_EQ(PRESWriterHistoryDriver_addWrite(d, &reason, nullptr, firstSns, writerSns, samples, &count, sessions,
                                                   to, nullptr, nullptr, (void *)sample, nullptr, &now, &now, nullptr,
                                                   nullptr, 0, 0, 1, nullptr, nullptr),
                  1);
        EXPECT_EQ(count, 1);
        return count == 1 ? samples[0] : nullptr;
    };
    const ZEPH_WriterHistory_Sample *directed = write(&reader);
    ASSERT_NE(directed, nullptr);
    const MIGRtpsGuid kept = WriterHistorySessionSample_readerGuid(directed);
    EXPECT_EQ(memcmp(&kept, &reader, sizeof(reader)), 0);
    const VRAKBuffer qos = WriterHistorySessionSample_inlineQos(directed);
    ASSERT_EQ(inlineQosPids(qos), (std::vector<uint16_t>{0x0057, 0x0001}));
    const unsigned char onTheWire[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x00, 0x02, 0x00, 0x87};
    // The parameter header takes 4 bytes and the GUID 16. Asserting 20 first keeps the comparison
    // below inside the buffer.
    ASSERT_GE(qos.length, 20);
    EXPECT_EQ(memcmp(qos.pointer + 4, onTheWire, sizeof(onTheWire)), 0);

    const ZEPH_WriterHistory_Sample *undirected = write(nullptr);
    ASSERT_NE(undirected, nullptr);
    const MIGRtpsGuid none = WriterHistorySessionSample_readerGuid(undirected);
    // Joining the four words with a bitwise or gives 0 only if each of them is 0, so a reader left
    // over from the directed write would show in whichever word it survived.
    EXPECT_EQ(none.hostId | none.appId | none.instanceId | none.objectId, 0u);
    EXPECT_EQ(WriterHistorySessionSample_inlineQos(undirected).length, 0);
    EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d, nullptr), 1);
    PRESWriterHistoryDriver_delete(d, nullptr);
}

} // namespace

namespace {

TEST_F(DriverTest, GuidKeysAndKeyHashesAreInverse)
{
    // The values cover the awkward bytes: distinct ones that reveal their position, all zeros, and
    // words with the top bit set, where an error in sign extension or shifting would change the
    // neighbouring bytes.
    const MIGRtpsGuid guids[] = {{0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F10u},
                                 {0, 0, 0, 0},
                                 {0xFFFFFFFFu, 0x80000000u, 1u, 0x000001C1u}};
    for (const MIGRtpsGuid &g : guids) {
        MIGRtpsKeyHash keyHash;
        PRESWriterHistoryDriver_keyHashFromGuid(&keyHash, &g);
        EXPECT_EQ(keyHash.length, 16u);
        /* Each word's bytes in big-endian order. */
        EXPECT_EQ(keyHash.value[0], (uint8_t)(g.hostId >> 24));
        // The lowest byte of the first word belongs at index 3 and that of the last word at index
        // 15. With hostId 0x01020304, index 0 holds 1 and index 3 holds 4.
        EXPECT_EQ(keyHash.value[3], (uint8_t)g.hostId);
        EXPECT_EQ(keyHash.value[15], (uint8_t)g.objectId);
        MIGRtpsGuid back;
        PRESWriterHistoryDriver_guidFromKeyHash(&back, &keyHash);
        // Compares the whole structure after the way there and back, so the bytes that are not
        // checked one by one above are covered too.
        EXPECT_EQ(memcmp(&back, &g, sizeof(g)), 0);
    }
}

/* Registration over the in-memory history, then a write with the handle. */
TEST_F(DriverTest, RegisterInstanceComputesOrTakesTheKeyHash)
{
    Creation cr(TypeSizes{2, 12, 100, 20});
    cr.typePlugin.serialize = serializeSix;
    cr.typePlugin.instanceToKeyHash = keyHashOfFirstByte;
    cr.encapsulations = {encapsulation(1)};
    PRESWriterHistoryDriver *d = cr.create(plugin_);
    ASSERT_NE(d, nullptr);
    const ORXNtpTime now = {10, 0};
    const unsigned char sample[6] = {9, 0, 0, 0, 0, 0};
    uint32_t reason = 0;
    MIGRtpsKeyHash handle{};
    ASSERT_EQ(
        PRESWriterHistoryDriver_registerInstance(d, &reason, &handle, (void *)sample, nullptr, &now, &now, nullptr), 1);
    // No key hash was given, so the driver computed it from the sample, whose first byte is 9, and
    // returned it as the handle.
    EXPECT_EQ(handle.value[15], 9);
    EXPECT_EQ(handle.length, 16u);
    const unsigned char unhashable[6] = {0xFF, 0, 0, 0, 0, 0};
    // Zeroed so that a handle written despite the failure would show. Its length must still be 0:
    // a caller must not receive a handle for an instance that was not registered.
    MIGRtpsKeyHash untouched{};
    EXPECT_EQ(PRESWriterHistoryDriver_registerInstance(d, &reason, &untouched, (void *)unhashable, nullptr, &now, &now,
                                                       nullptr),
              0);
    EXPECT_EQ(reason, (uint32_t)PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_KEY_HASH);
    EXPECT_EQ(untouched.length, 0u);
    /* A GUID key: the handle is the GUID's big-endian bytes. */
    const MIGRtpsGuid guidKey = {0x11223344u, 0, 0, 0x55667788u};
    MIGRtpsKeyHash guidHandle{};
    ASSERT_EQ(PRESWriterHistoryDriver_registerInstanceX(d, &reason, &guidHandle, &guidKey, &now, &now, nullptr), 1);
    EXPECT_EQ(guidHandle.value[0], 0x11);
    EXPECT_EQ(guidHandle.value[15], 0x88);

    /* A write with the registered handle stores that key hash inline. */
    ZEPH_WriterHistory_Sample *samples[8] = {};
    int32_t sessions[8] = {};
    VRAKSequenceNumber firstSns[8] = {}, writerSns[8] = {};
    int32_t count = 0;
    const unsigned char other[6] = {3, 0, 0, 0, 0, 0}; /* not what the handle says: the handle wins */
    ASSERT_EQ(PRESWriterHistoryDriver_addWrite(d, &reason, nullptr, firstSns, writerSns, samples, &count, sessions,
                                               &kGuid, nullptr, nullptr, (void *)other, &handle, &now, &now, nullptr,
                                               nullptr, 0, 0, 1, nullptr, nullptr),
              1);
    ASSERT_EQ(count, 1);
    // 9 is the key of the registered handle and 3 that of the sample just written. Finding 9 shows
    // that a given handle is used as it is and the hash is not computed again from the data.
    EXPECT_EQ((unsigned char)WriterHistorySessionSample_inlineQos(samples[0]).pointer[4 + 15], 9);
    EXPECT_EQ(PRESWriterHistoryDriver_pruneExpiredEntries(d, &now, 0, nullptr), 0);
    EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d, nullptr), 1);
    PRESWriterHistoryDriver_delete(d, nullptr);
}

/* A recording owner: what each callback received, and what it answers. */
struct RecordingOwner {
    std::vector<std::string> calls;
    int32_t answer = 1;
    PRESWriterHistoryDriverListenerContext *context = nullptr;
};
RecordingOwner *g_owner = nullptr;

int32_t recordReplaced(PRESWriterHistoryDriverListener *, const MIGRtpsKeyHash *keyHash,
                       PRESWriterHistoryDriverListenerContext *context, VRAKWorker *)
{
    g_owner->calls.push_back("replaced " + std::to_string(keyHash->value[15]));
    g_owner->context = context;
    return g_owner->answer;
}

// Reads the sample as a buffer, which holds here because the test passes a VRAKBuffer to the
// removal hook itself.
int32_t recordRemoved(PRESWriterHistoryDriverListener *, const void *sample, PRESWriterHistoryDriverListenerContext *,
                      VRAKWorker *)
{
    g_owner->calls.push_back("removed " + std::to_string(((const VRAKBuffer *)sample)->length));
    return g_owner->answer;
}

// The two arguments are small integers carried in pointers, turned back into numbers and never
// dereferenced. This callback returns nothing, so the owner's answer plays no part in it.
void recordNotify(PRESWriterHistoryDriverListener *, void *first, PRESWriterHistoryDriverListenerContext *,
                  void *second)
{
    g_owner->calls.push_back("notify " + std::to_string((intptr_t)first) + " " + std::to_string((intptr_t)second));
}

TEST_F(DriverTest, OwnerNotificationsReachTheOwner)
{
    RecordingOwner owner;
    g_owner = &owner;
    Creation cr(TypeSizes{2, 12, 100, 20});
    // The callbacks are set before creation, so the driver installs its own hooks with the history
    // from the start; the two assertions after creation check this before the hooks are called
    // through the listener.
    cr.listener.onInstanceReplaced = reinterpret_cast<PRESWriterHistoryDriverListenerOperation>(recordReplaced);
    cr.listener.onSampleRemoved = reinterpret_cast<PRESWriterHistoryDriverListenerOperation>(recordRemoved);
    cr.listener.onNotify = reinterpret_cast<PRESWriterHistoryDriverListenerOperation>(recordNotify);
    cr.encapsulations = {encapsulation(1)};
    PRESWriterHistoryDriver *d = cr.create(plugin_);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->historyListener.onReplaceInstance, &PRESWriterHistoryDriver_onReplaceInstance);
    ASSERT_EQ(d->historyListener.onRemoveSample, &PRESWriterHistoryDriver_onRemoveSample);
    MIGRtpsKeyHash keyHash{};
    keyHash.value[15] = 4;
    keyHash.length = 16;
    char bytes[12] = {};
    const VRAKBuffer removed = {12, bytes};
    // The hooks are called as the history would call them, with the listener and not the driver as
    // first argument. No sample needs to be stored for this, so the test controls exactly what the
    // owner is told.
    EXPECT_EQ(d->historyListener.onReplaceInstance(&d->historyListener, &keyHash, nullptr), 0);
    EXPECT_EQ(d->historyListener.onRemoveSample(&d->historyListener, &removed, nullptr), 0);
    EXPECT_EQ(PRESWriterHistoryDriver_notifyOwner(d, (void *)(intptr_t)5, (void *)(intptr_t)6), 0);
    EXPECT_EQ(owner.context, &d->listenerContext);
    /* An owner that refuses: logged, and a refused removal is a failure. */
    owner.answer = 0;
    // A refused replacement is logged but still returns 0 to the history, whereas the refused
    // removal below returns 2. The history therefore learns of the second refusal only.
    EXPECT_EQ(d->historyListener.onReplaceInstance(&d->historyListener, &keyHash, nullptr), 0);
    EXPECT_TRUE(logtest::logged("Replace instance callback"));
    EXPECT_EQ(d->historyListener.onRemoveSample(&d->historyListener, &removed, nullptr), 2);
    EXPECT_TRUE(logtest::logged("Remove sample callback"));
    // The refused calls are in the list as well: the owner was asked each time, and it was its
    // answer that differed.
    EXPECT_EQ(owner.calls,
              (std::vector<std::string>{"replaced 4", "removed 12", "notify 5 6", "replaced 4", "removed 12"}));
    // The recorder goes away before the driver is deleted, so no callback may come after this.
    // Nothing has been written to this history, so it has no sample whose removal it could report.
    g_owner = nullptr;
    EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d, nullptr), 1);
    PRESWriterHistoryDriver_delete(d, nullptr);
}

} // namespace

namespace {

/* An RTPS message with one DATA submessage made of a stored sample: its
 * inline-QoS list and its serialized payload. */
std::string dataMessage(const ZEPH_WriterHistory_Sample *s)
{
    std::string m = "RTPS";
    m += std::string("\x02\x03\x01\xC5", 4);
    m += std::string("\x0A\x0B\x0C\x0D\x11\x12\x13\x14\x21\x22\x23\x24", 12);
    const std::string inlineQos(WriterHistorySessionSample_inlineQos(s).pointer,
                                (size_t)WriterHistorySessionSample_inlineQos(s).length);
    const std::string payload(WriterHistorySessionSample_serializedData(s)[0].buffer.pointer,
                              (size_t)WriterHistorySessionSample_serializedData(s)[0].buffer.length);
    // The body counts what follows the length field: 4 bytes of extra flags and offset, 4 for the
    // reader, 4 for the writer, 8 for the sequence number, then the two stored parts.
    const size_t body = 4 + 4 + 4 + 8 + inlineQos.size() + payload.size();
    auto le16 = [&m](uint32_t v) {
        m.push_back((char)v);
        m.push_back((char)(v >> 8));
    };
    m.push_back((char)0x15);
    // The flags must agree with what follows: the numbers are written low byte first, and both an
    // inline-QoS list and data are present. Without the second flag a reader would take the QoS
    // list for payload.
    m.push_back((char)(0x01 | 0x02 | 0x04)); /* little-endian, inline QoS, data */
    le16((uint32_t)body);
    le16(0);
    // The offset to the inline QoS, counted from the end of this field: reader id 4, writer id 4
    // and sequence number 8 make 16.
    le16(16);
    m += std::string("\x00\x00\x00\x00", 4); /* any reader */
    m += std::string("\x00\x00\x01\x02", 4); /* the writer */
    m += std::string("\x00\x00\x00\x00", 4); /* SN high */
    // Writes one byte of the sequence number and leaves the rest zero, so this helper is right for
    // numbers up to 255; the test here uses the first sample of a writer.
    m.push_back((char)s->sn.low);
    m += std::string("\x00\x00\x00", 3);
    return m + inlineQos + payload;
}

/* A stored sample with many inline-QoS parameters, put in a DATA and read
 * by the RTPS dissector: nothing malformed, the standard parameters named,
 * and every parameter walked in order (the dissector names the
 * vendor-specific ones only for vendors it knows, so those by id). */
TEST_F(DriverTest, StoredSampleIsReadByTheRtpsDissector)
{
    Creation cr(TypeSizes{2, 12, 100, 20});
    cr.typePlugin.serialize = serializeSix;
    cr.typePlugin.instanceToKeyHash = keyHashOfFirstByte;
    cr.property.rpcComplianceMask = 1;
    cr.encapsulations = {encapsulation(1)};
    PRESWriterHistoryDriver *d = cr.create(plugin_);
    ASSERT_NE(d, nullptr);
    const ORXNtpTime now = {10, 0};
    const unsigned char sample[6] = {7, 1, 2, 3, 4, 5};
    // Gives the sample an entry in each group of optional parameters: the writer it comes from, a
    // related write, a source, a related reader and an epoch. The longer the list, the more
    // lengths have to be right for the dissector to reach the sentinel.
    const PRESWriterHistoryDriverOriginalWriterInfo original = {{0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x203u},
                                                                {0, 41}};
    const PRESWriterHistoryDriverOriginalWriterInfo related = {{0x0A0B0C0Eu, 1u, 2u, 0x3C7u}, {0, 12}};
    PRESWriterHistoryDriverWriteParams params{};
    params.sourceGuid = {0x0A0B0C0Fu, 1u, 2u, 0x102u};
    params.relatedReaderGuid = {0x0A0B0C10u, 1u, 2u, 0x107u};
    params.relatedEpoch = {0, 3};
    ZEPH_WriterHistory_Sample *samples[8] = {};
    int32_t sessions[8] = {};
    VRAKSequenceNumber firstSns[8] = {}, writerSns[8] = {};
    int32_t count = 0;
    uint32_t reason = 0;
    ASSERT_EQ(PRESWriterHistoryDriver_addWrite(d, &reason, nullptr, firstSns, writerSns, samples, &count, sessions,
                                               &kGuid, &original, &related, (void *)sample, nullptr, &now, &now,
                                               nullptr, nullptr, 0, 0, 1, &params, nullptr),
              1);
    ASSERT_EQ(count, 1);
    const std::string message = dataMessage(samples[0]);
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    const std::string verbose = pcaptest::dissectRtps({message}, 7410);
    ASSERT_NE(verbose.find("Real-Time Publish-Subscribe Wire Protocol"), std::string::npos) << verbose;
    // The dissector marks a message whose lengths do not add up, so the absence of that word
    // covers each length and the padding in the stored list at once.
    EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
    // Each search starts where the previous parameter was found, so the names must appear in this
    // order. Other parameters may stand between them without failing the test.
    size_t at = 0;
    for (const char *parameter : {"PID_ORIGINAL_WRITER_INFO (0x0061)", "(0x0083)", "PID_KEY_HASH (0x0070)", "(0x8010)",
                                  "(0x8011)", "(0x8020)", "PID_SENTINEL (0x0001)"}) {
        const size_t found = verbose.find(parameter, at);
        ASSERT_NE(found, std::string::npos) << parameter << "\n" << verbose;
        at = found;
    }
    EXPECT_NE(verbose.find("serializedData"), std::string::npos) << verbose;
    EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d, nullptr), 1);
    PRESWriterHistoryDriver_delete(d, nullptr);
}

} // namespace

namespace {

/* A 600-byte payload: the first byte of the sample repeated. */
int32_t serializeRepeated(PRESTypePluginEndpointData, const void *sample, ORXCdrStream *stream, int32_t,
                          uint16_t encapsulationId, int32_t, void *)
{
    if (!ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(stream, encapsulationId, 1)) return 0;
    // Checks the room left after the encapsulation header before writing: the bytes already used
    // plus 600 must fit in the stream. If they do not, the function reports failure and leaves the
    // buffer's end untouched.
    if (stream->length < (uint32_t)(stream->cursor - stream->bufferStart) + 600u) return 0;
    memset(stream->cursor, *(const unsigned char *)sample, 600);
    // The cursor tells the driver how much was written, so it has to move with the bytes. With the
    // 4-byte header this gives a serialized length of 604.
    stream->cursor += 600;
    return 1;
}

/* A writer with zlib and a threshold stores large samples compressed and
 * small ones as they are. */
TEST_F(DriverTest, AddWriteStoresCompressedSampleAboveThreshold)
{
    Creation cr(TypeSizes{0, 12, 1000, 20});
    cr.typePlugin.serialize = serializeRepeated;
    cr.property.compressionPlugin = &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB;
    cr.property.compressionLevel = 6;
    cr.encapsulations = {encapsulation(1)};
    // The thresholds lie on either side of the 600-byte payload: with 100 it is compressed, with
    // 1000 it is stored as it is. The same arguments create both writers, and only the threshold
    // changes.
    for (int32_t threshold : {100, 1000}) {
        SCOPED_TRACE(threshold);
        cr.property.compressionThreshold = threshold;
        PRESWriterHistoryDriver *d = cr.create(plugin_);
        ASSERT_NE(d, nullptr);
        int instanceData = 0;
        ASSERT_EQ(PRESWriterHistoryDriver_enable(d, &instanceData, nullptr), 1);
        ZEPH_WriterHistory_Sample *samples[8] = {};
        int32_t sessions[8] = {};
        VRAKSequenceNumber firstSns[8] = {}, writerSns[8] = {};
        int32_t count = 0;
        uint32_t reason = 0;
        const unsigned char sample[1] = {0x61};
        const ORXNtpTime now = {10, 0};
        ASSERT_EQ(PRESWriterHistoryDriver_addWrite(d, &reason, nullptr, firstSns, writerSns, samples, &count, sessions,
                                                   &kGuid, nullptr, nullptr, (void *)sample, nullptr, &now, &now,
                                                   nullptr, nullptr, 0, 0, 1, nullptr, nullptr),
                  1);
        ASSERT_EQ(count, 1);
        const VRAKBuffer &stored = WriterHistorySessionSample_serializedData(samples[0])[0].buffer;
        const unsigned char *p = (const unsigned char *)stored.pointer;
        if (threshold == 1000) {
            EXPECT_EQ(stored.length, 604);
        } else {
            ASSERT_LT(stored.length, 604);
            // The compressed bytes have a length that depends on the data, so the stored sample is
            // padded back to a multiple of four.
            EXPECT_EQ(stored.length % 4, 0);
            // The third and fourth bytes of the header are its options. The two lowest bits are
            // shifted away, and the three above them hold the compressor's id, from which a reader
            // knows how to open the payload.
            EXPECT_EQ((p[2] << 8 | p[3]) >> 2 & 0x7, ORX_OSAPI_COMPRESSION_PLUGIN_ID_ZLIB);
            // The four bytes after the header hold the uncompressed payload length, high byte
            // first: 600 is 00 00 02 58. The header itself is not counted, so it is 600 and not
            // 604.
            EXPECT_EQ((uint32_t)(p[4] << 24 | p[5] << 16 | p[6] << 8 | p[7]), 600u);
        }
        EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d, nullptr), 1);
        PRESWriterHistoryDriver_delete(d, nullptr);
    }
}

/* The type plug-in's own buffers: blocks of 1024 bytes, what was asked
 * and what is still out. */
struct TypeBuffers {
    // One vector per lent buffer. When the outer vector grows, the inner ones are moved and their
    // memory stays where it is, so pointers lent earlier remain valid. A single growing array of
    // bytes would not give that.
    std::vector<std::vector<char>> blocks;
    std::vector<uint16_t> asked;
    int outstanding = 0;
};
TypeBuffers *g_typeBuffers = nullptr;

// Lends a new block each time and notes which encapsulation it was asked for. 1024 bytes leave
// enough room for the 604 bytes that the serializer of these tests writes.
int32_t lendTypeBuffer(void *, void *buffer, uint16_t encapsulationId, const void *)
{
    g_typeBuffers->asked.push_back(encapsulationId);
    g_typeBuffers->blocks.emplace_back(1024);
    auto *b = static_cast<VRAKBuffer *>(buffer);
    b->pointer = g_typeBuffers->blocks.back().data();
    b->length = 1024;
    ++g_typeBuffers->outstanding;
    return 1;
}

// Only counts. The block is kept until the recorder goes away, so the number still out is the sole
// measure of whether a buffer came back.
void takeTypeBufferBack(void *, void *) { --g_typeBuffers->outstanding; }

/* Compression takes its second buffer from the history with the
 * transformation encapsulation and gives it back: only the stored
 * sample's buffer stays out. */
TEST_F(DriverTest, CompressionWorksInASecondHistoryBufferGivenBack)
{
    TypeBuffers buffers;
    g_typeBuffers = &buffers;
    Creation cr(TypeSizes{0, 12, 1000, 20});
    cr.typePlugin.serialize = serializeRepeated;
    cr.typePlugin.getBuffer = lendTypeBuffer;
    cr.typePlugin.returnBuffer = takeTypeBufferBack;
    cr.property.compressionPlugin = &ORX_OSAPI_COMPRESSION_PLUGIN_ZLIB;
    cr.property.compressionLevel = 6;
    cr.property.compressionThreshold = 100;
    cr.encapsulations = {encapsulation(1)};
    PRESWriterHistoryDriver *d = cr.create(plugin_);
    ASSERT_NE(d, nullptr);
    int instanceData = 0;
    ASSERT_EQ(PRESWriterHistoryDriver_enable(d, &instanceData, nullptr), 1);
    ZEPH_WriterHistory_Sample *samples[8] = {};
    int32_t sessions[8] = {};
    VRAKSequenceNumber firstSns[8] = {}, writerSns[8] = {};
    int32_t count = 0;
    uint32_t reason = 0;
    const unsigned char sample[1] = {0x61};
    const ORXNtpTime now = {10, 0};
    // Creation and enabling may already have taken buffers. Remembering the count and emptying the
    // list of requests makes the checks below refer to the write alone.
    const int before = buffers.outstanding;
    buffers.asked.clear();
    ASSERT_EQ(PRESWriterHistoryDriver_addWrite(d, &reason, nullptr, firstSns, writerSns, samples, &count, sessions,
                                               &kGuid, nullptr, nullptr, (void *)sample, nullptr, &now, &now, nullptr,
                                               nullptr, 0, 0, 1, nullptr, nullptr),
              1);
    ASSERT_EQ(count, 1);
    EXPECT_LT(WriterHistorySessionSample_serializedData(samples[0])[0].buffer.length, 604);
    // Exactly one request carries the transformation id, so compression asked for a single extra
    // buffer and did not pass the writer's own encapsulation for it.
    EXPECT_EQ(std::count(buffers.asked.begin(), buffers.asked.end(), (uint16_t)0xFFFF), 1);
    // The write takes one buffer to serialize into and one to compress into. One of them ends up
    // with the stored sample, so the count may rise by one at most; a rise of two would mean that
    // the other was not returned.
    EXPECT_LE(buffers.outstanding, before + 1) << "the transformation buffer went back";
    EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d, nullptr), 1);
    PRESWriterHistoryDriver_delete(d, nullptr);
    // Cleared after the deletion and not before, because deleting the writer can still return
    // buffers, and takeTypeBufferBack goes through this pointer.
    g_typeBuffers = nullptr;
}

/* A sample the history took is reported on the DEBUG level, with its
 * instance's key hash for a keyed writer. */
TEST_F(DriverTest, AddedSampleIsReportedOnTheDebugLevel)
{
    // Adds the debug bit to the levels that are already on. The message is written on that level
    // only, so without it the test would find an empty log.
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_DEBUG;
    struct Case {
        int32_t keyKind;
        const char *line;
    };
    // Both writers are new, so their first sample is (0, 1). The keyed line also names the
    // instance by its 16-byte hash in hexadecimal, which ends in 07 because the sample's first
    // byte is 7.
    const Case cases[] = {
        {0, "ADDED | The sample with sequence number (0, 1) has been added successfully to the queue."},
        {2, "ADDED | The sample with sequence number (0, 1) from instance with keyhash "
            "(16)00000000000000000000000000000007 has been added successfully to the queue."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keyKind);
        logtest::clearCaptured();
        Creation cr(TypeSizes{c.keyKind, 12, 100, 20});
        cr.typePlugin.serialize = serializeSix;
        cr.typePlugin.instanceToKeyHash = keyHashOfFirstByte;
        cr.encapsulations = {encapsulation(1)};
        PRESWriterHistoryDriver *d = cr.create(plugin_);
        ASSERT_NE(d, nullptr);
        if (c.keyKind == 0) {
            int instanceData = 0;
            ASSERT_EQ(PRESWriterHistoryDriver_enable(d, &instanceData, nullptr), 1);
        }
        ZEPH_WriterHistory_Sample *samples[8] = {};
        int32_t sessions[8] = {};
        VRAKSequenceNumber firstSns[8] = {}, writerSns[8] = {};
        int32_t count = 0;
        uint32_t reason = 0;
        const unsigned char sample[6] = {7, 1, 2, 3, 4, 5};
        const ORXNtpTime now = {10, 0};
        ASSERT_EQ(PRESWriterHistoryDriver_addWrite(d, &reason, nullptr, firstSns, writerSns, samples, &count, sessions,
                                                   &kGuid, nullptr, nullptr, (void *)sample, nullptr, &now, &now,
                                                   nullptr, nullptr, 0, 0, 1, nullptr, nullptr),
                  1);
        EXPECT_TRUE(logged(c.line)) << logtest::allLogged();
        EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d, nullptr), 1);
        PRESWriterHistoryDriver_delete(d, nullptr);
    }
}

} // namespace

namespace {

/* Unregister and dispose samples of a registered instance: kind, status
 * bits and key hash inline; a topic-query answer takes no virtual SN. */
TEST_F(DriverTest, UnregisterAndDisposeCarryStatusAndKeyHash)
{
    struct Case {
        const char *name;
        bool dispose;
        int32_t disposeValue;
        int32_t kind;
        uint8_t status;
    };
    // The status is a set of bits, 1 for disposed and 2 for unregistered, and doing both gives 3.
    // The dispose call is used for the last two rows, and the property's disposeValue decides
    // whether it unregisters as well.
    const Case cases[] = {
        {"unregister", false, 0, 1, 2}, {"dispose", true, 0, 2, 1}, {"dispose and unregister", true, 1, 3, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Creation cr(TypeSizes{2, 12, 100, 20});
        cr.typePlugin.serialize = serializeSix;
        cr.typePlugin.instanceToKeyHash = keyHashOfFirstByte;
        cr.property.disposeValue = c.disposeValue;
        cr.encapsulations = {encapsulation(1)};
        answersTopicQueries(&cr);
        PRESWriterHistoryDriver *d = cr.create(plugin_);
        ASSERT_NE(d, nullptr);
        const ORXNtpTime now = {10, 0};
        const unsigned char sample[6] = {5, 0, 0, 0, 0, 0};
        uint32_t reason = 0;
        MIGRtpsKeyHash handle{};
        // Registers first, for two reasons: the instance has to exist before it can be disposed or
        // unregistered, and the second round of the inner loop needs the handle returned here.
        ASSERT_EQ(
            PRESWriterHistoryDriver_registerInstance(d, &reason, &handle, (void *)sample, nullptr, &now, &now, nullptr),
            1);
        ZEPH_WriterHistory_Sample *samples[8] = {};
        int32_t sessions[8] = {};
        VRAKSequenceNumber firstSns[8] = {}, writerSns[8] = {};
        int32_t count = 0;
        PRESWriterHistoryDriverOriginalWriterInfo identity{};
        for (bool topicQuery : {false, true}) {
            PRESWriterHistoryDriverWriteParams params{};
            if (topicQuery) {
                params.topicQueryGuid = {1, 2, 3, 4};
                params.sourceGuid = {5, 5, 5, 0x102};
            }
            // Read anew in each round, because the ordinary call of the first round advances it;
            // the answer in the second round is then compared with the value after that step.
            const uint32_t snBefore = d->virtualWriterInfo->sn.low;
            /* The first call computes the key hash from the sample, the
             * second is given the handle. */
            const MIGRtpsKeyHash *given = topicQuery ? &handle : nullptr;
            const int32_t rc =
                c.dispose
                    ? PRESWriterHistoryDriver_addDispose(d, &reason, &identity, firstSns, writerSns, samples, &count,
                                                         sessions, &kGuid, nullptr, nullptr, (void *)sample, given,
                                                         &now, &now, 0, 0, 0, &params, nullptr)
                    : PRESWriterHistoryDriver_unregisterInstance(
                          d, &reason, &identity, firstSns, writerSns, samples, &count, sessions, &kGuid, (void *)sample,
                          given, nullptr, nullptr, &now, &now, 0, 0, 0, 0, &params, nullptr);
            ASSERT_EQ(rc, 1) << topicQuery;
            ASSERT_EQ(count, 1);
            EXPECT_EQ(samples[0]->kind, c.kind);
            const auto pids = inlineQosPids(WriterHistorySessionSample_inlineQos(samples[0]));
            ASSERT_GE(pids.size(), 3u);
            // The key hash comes first and the status second. The byte offsets used below rely on
            // this order, so it is checked before them.
            EXPECT_EQ(pids[0], 0x0070);
            EXPECT_EQ(pids[1], 0x0071);
            EXPECT_EQ((unsigned char)WriterHistorySessionSample_inlineQos(samples[0]).pointer[4 + 15], 5);
            // The key hash parameter takes 4 + 16 = 20 bytes. After it come the 4-byte header of
            // the status parameter and its four value bytes, of which the last, at offset 27,
            // holds the bits.
            EXPECT_EQ((unsigned char)WriterHistorySessionSample_inlineQos(samples[0]).pointer[20 + 4 + 3], c.status);
            EXPECT_EQ(d->virtualWriterInfo->sn.low, topicQuery ? snBefore : snBefore + 1);
        }
        EXPECT_EQ(PRESWriterHistoryDriver_preDelete(d, nullptr), 1);
        PRESWriterHistoryDriver_delete(d, nullptr);
    }
}

} // namespace
