/* Unkeyed reader queue: creation from the property (pools, limits, the
 * refused settings), enable, the virtual writer list shared in a group,
 * deletion, and a walk that fails every allocation of creation. */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <utility>

#include "pres/PresLog.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/readerQueue/UnkeyedReaderQueue_impl.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"
#include "UnkeyedQueueTestSupport.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

using namespace urqtest;

class UnkeyedQueueLifecycle : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        PRESLog_setBitmaps(0xFFFFFFFFu, ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING);
    }
};

TEST_F(UnkeyedQueueLifecycle, createsPoolsAndKeepsTheSampleLimitOutOfThePools)
{
    PRESPsReaderQueueProperty property = makeProperty();
    property.childProperty.maxSamples = 100;
    property.childProperty.initialSamples = 10;
    property.childProperty.sampleAllocationIncrement = 0;
    property.childProperty.topicName = nullptr;
    const PRESPsReaderQueueResources resources = makeResources();
    PRESPsReaderQueue *q = PRESPsReaderQueue_new(&property, &resources, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->maxSamples, 100);
    EXPECT_EQ(q->childProperty.maxSamples, -1);
    EXPECT_EQ(q->childProperty.sampleAllocationIncrement, 1);
    EXPECT_STREQ(q->childProperty.topicName, "unknown");
    EXPECT_STREQ(q->childProperty.typeName, "ShapeType");
    EXPECT_NE(q->childProperty.typeName, property.childProperty.typeName);
    EXPECT_NE(q->entryPool, nullptr);
    EXPECT_NE(q->samplePool, nullptr);
    EXPECT_NE(q->remoteWriterPool, nullptr);
    EXPECT_NE(q->infoPool, nullptr);
    EXPECT_NE(q->ptrArrayPool, nullptr);
    EXPECT_EQ(q->sampleSignaturePool, nullptr);
    EXPECT_EQ(q->coherentSetInfoPool, nullptr);
    EXPECT_EQ(q->queryConditionFilters, nullptr);
    EXPECT_EQ(q->sampleFilterMemberNodePool, nullptr);
    EXPECT_NE(q->sampleStream, nullptr);
    EXPECT_NE(q->batchSampleInfoStream, nullptr);
    EXPECT_NE(q->sharedSample, nullptr);
    EXPECT_EQ(q->virtualWriterList, nullptr);
    EXPECT_EQ(q->ownerStrength, (int32_t)0x80000000u);
    EXPECT_EQ(q->receptionSnCounter.high, 0);
    EXPECT_EQ(q->receptionSnCounter.low, 1u);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&q->notAliveExpirationTime));
    EXPECT_FALSE(q->expirationNeeded);

    /* The entry pool grows past the sample limit: the limit is the queue's. */
    std::vector<void *> entries;
    for (int i = 0; i < 120; ++i) {
        void *e = VRAKFastBufferPool_getBufferWithSize(q->entryPool, -1);
        ASSERT_NE(e, nullptr);
        entries.push_back(e);
    }
    for (void *e : entries) VRAKFastBufferPool_returnBuffer(q->entryPool, e);
    PRESPsReaderQueue_delete(q, nullptr);
}

TEST_F(UnkeyedQueueLifecycle, optionalPoolsFollowTheirSettings)
{
    PRESPsReaderQueueProperty property = makeProperty();
    property.childProperty.sampleSignature = 1;
    property.childProperty.coherentAccess = 1;
    property.childProperty.maxQueryConditionFilters = 32;
    property.base.lazyBatchInformationStream = 1;
    ORXNtpTime_setZero(&property.childProperty.readerDataLifecycle.autopurgeDisposedSamplesDelay);
    const PRESPsReaderQueueResources resources = makeResources();
    PRESPsReaderQueue *q = PRESPsReaderQueue_new(&property, &resources, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q->sampleSignaturePool, nullptr);
    EXPECT_NE(q->coherentSetInfoPool, nullptr);
    EXPECT_NE(q->queryConditionFilters, nullptr);
    EXPECT_NE(q->sampleFilterMemberNodePool, nullptr);
    EXPECT_EQ(q->batchSampleInfoStream, nullptr);
    EXPECT_TRUE(q->expirationNeeded);
    PRESPsReaderQueue_delete(q, nullptr);
}

TEST_F(UnkeyedQueueLifecycle, refusesMoreQueryFiltersThanTheMasksAddress)
{
    PRESPsReaderQueueProperty property = makeProperty();
    property.childProperty.maxQueryConditionFilters = 33;
    const PRESPsReaderQueueResources resources = makeResources();
    EXPECT_EQ(PRESPsReaderQueue_new(&property, &resources, nullptr), nullptr);
    EXPECT_TRUE(logtest::logged("maxQueryConditionFilters 33"));
}

TEST_F(UnkeyedQueueLifecycle, pointerArrayMaximumThatOverflowsIsUnlimited)
{
    const struct {
        int32_t maxLoans;
        int32_t expected;
    } cases[] = {{4, 12}, {-1, -1}, {0x7FFFFFFF, -1}, {0x2AAAAAAB, -1}, {0x2AAAAAAA, 0x7FFFFFFE}};
    for (const auto &c : cases) {
        PRESPsReaderQueueProperty property = makeProperty();
        property.childProperty.maxLoans = c.maxLoans;
        const PRESPsReaderQueueResources resources = makeResources();
        PRESPsReaderQueue *q = PRESPsReaderQueue_new(&property, &resources, nullptr);
        ASSERT_NE(q, nullptr) << c.maxLoans;
        EXPECT_EQ(VRAKFastBufferPool_getProperty(q->ptrArrayPool)->growth.maximal, c.expected) << c.maxLoans;
        PRESPsReaderQueue_delete(q, nullptr);
    }
}

TEST_F(UnkeyedQueueLifecycle, enableKeepsTheFirstTime)
{
    const PRESPsReaderQueueProperty property = makeProperty();
    const PRESPsReaderQueueResources resources = makeResources();
    PRESPsReaderQueue *q = PRESPsReaderQueue_new(&property, &resources, nullptr);
    ASSERT_NE(q, nullptr);
    const ORXNtpTime first = {10, 5}, second = {20, 0};
    PRESPsReaderQueue_enable(q, &first);
    PRESPsReaderQueue_enable(q, &second);
    EXPECT_TRUE(q->enabled);
    EXPECT_EQ(q->lastDataReceptionTime.sec, 10);
    EXPECT_EQ(q->lastDataReceptionTime.frac, 5u);
    PRESPsReaderQueue_preDelete(q);
    PRESPsReaderQueue_preDelete(nullptr);
    PRESPsReaderQueue_delete(q, nullptr);
    PRESPsReaderQueue_delete(nullptr, nullptr);
}

TEST_F(UnkeyedQueueLifecycle, groupReadersShareTheSubscribersList)
{
    PRESPsReaderQueueProperty property = makeProperty();
    property.childProperty.accessScope = 2;
    PRESReaderQueueVirtualWriterListProperty listProperty = property.virtualWriterListProperty;
    listProperty.accessScope = 2;
    PRESReaderQueueVirtualWriterList *group = PRESReaderQueueVirtualWriterList_new(&listProperty, nullptr, nullptr);
    ASSERT_NE(group, nullptr);
    PRESPsReaderQueueResources resources = makeResources();
    resources.groupVirtualWriterList = group;
    PRESPsReaderQueue *first = PRESPsReaderQueue_new(&property, &resources, nullptr);
    property.childProperty.readerGuid.objectId = 0x207;
    PRESPsReaderQueue *second = PRESPsReaderQueue_new(&property, &resources, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->virtualWriterList, group);
    EXPECT_EQ(second->virtualWriterList, group);
    EXPECT_EQ(VRAKInlineList_getSize(&group->virtualReaders), 2);
    PRESPsReaderQueue_delete(first, nullptr);
    EXPECT_EQ(VRAKInlineList_getSize(&group->virtualReaders), 1); /* the list stays */
    PRESPsReaderQueue_delete(second, nullptr);

    /* An application-acknowledging reader after a best-effort one. */
    property.base.acknowledgmentKind = 1;
    EXPECT_EQ(PRESPsReaderQueue_new(&property, &resources, nullptr), nullptr);
    EXPECT_TRUE(logtest::logged("Creating an AppAck reader after creating a best-effort reader"));
    PRESReaderQueueVirtualWriterList_delete(group);
}

TEST_F(UnkeyedQueueLifecycle, ownVirtualWriterListForApplicationAcknowledgement)
{
    PRESPsReaderQueueProperty property = makeProperty();
    property.base.acknowledgmentKind = 1;
    const PRESPsReaderQueueResources resources = makeResources();
    PRESPsReaderQueue *q = PRESPsReaderQueue_new(&property, &resources, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q->virtualWriterList, nullptr);
    EXPECT_NE(q->virtualReader, nullptr);
    PRESPsReaderQueue_delete(q, nullptr);
}

TEST_F(UnkeyedQueueLifecycle, everyFailedAllocationOfCreationLeavesNothing)
{
    for (int variant = 0; variant < 2; ++variant) {
        PRESPsReaderQueueProperty property = makeProperty();
        if (variant == 1) {
            property.childProperty.sampleSignature = 1;
            property.childProperty.coherentAccess = 1;
            property.childProperty.maxQueryConditionFilters = 4;
            property.base.acknowledgmentKind = 1;
        }
        const PRESPsReaderQueueResources resources = makeResources();
        const allocwalk::Result r = allocwalk::walk([&] {
            PRESPsReaderQueue *q = PRESPsReaderQueue_new(&property, &resources, nullptr);
            if (q == nullptr) return false;
            PRESPsReaderQueue_delete(q, nullptr);
            return true;
        });
        EXPECT_TRUE(r.completed) << variant;
        EXPECT_GT(r.failurePoints, 10) << variant;
    }
}

TEST_F(UnkeyedQueueLifecycle, entriesCountTheirSamples)
{
    const PRESPsReaderQueueProperty property = makeProperty();
    const PRESPsReaderQueueResources resources = makeResources();
    PRESPsReaderQueue *q = PRESPsReaderQueue_new(&property, &resources, nullptr);
    ASSERT_NE(q, nullptr);
    q->maxSamples = 2;
    int32_t reason = 0;
    PRESPsReaderQueueEntry *a = PRESPsReaderQueue_getQueueEntry(q, &reason, 1, 1, 1, 1);
    PRESPsReaderQueueEntry *b = PRESPsReaderQueue_getQueueEntry(q, &reason, 1, 0, 0, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(q->sampleCount, 2);
    EXPECT_EQ(toyCounters().live, 1);
    EXPECT_EQ(b->firstSample.userSample, q->sharedSample);
    EXPECT_EQ(a->firstSample.sampleState, 2);
    EXPECT_EQ(a->coherentSetSn.high, -1);
    EXPECT_EQ(a->encapsulationId, -1);
    EXPECT_EQ(PRESPsReaderQueue_getQueueEntry(q, &reason, 1, 0, 0, 1), nullptr);
    EXPECT_EQ(reason, PRES_PS_READER_QUEUE_ENTRY_LIMIT);
    PRESPsReaderQueue_returnQueueEntry(q, a, nullptr);
    PRESPsReaderQueue_returnQueueEntry(q, b, nullptr);
    EXPECT_EQ(q->sampleCount, 0);
    EXPECT_EQ(toyCounters().live, 0);
    EXPECT_EQ(q->counters.sampleCountPeak, 2);
    PRESPsReaderQueue_delete(q, nullptr);
}

/* The record clear zeroes exactly its length, whole 16-byte blocks and a
 * shorter tail alike, and leaves the bytes after it alone. */
template <size_t N>
void expectPrefixCleared()
{
    unsigned char bytes[N + 32];
    memset(bytes, 0xA5, sizeof(bytes));
    zeph::pres::detail::urqClearPrefix<N>(bytes + 8);
    for (size_t i = 0; i < sizeof(bytes); ++i) {
        const bool inside = i >= 8 && i < 8 + N;
        ASSERT_EQ(bytes[i], inside ? 0 : 0xA5) << "N " << N << " byte " << i;
    }
}

TEST(UnkeyedQueueRecordClear, zeroesExactlyThePrefix)
{
    expectPrefixCleared<4>();
    expectPrefixCleared<8>();
    expectPrefixCleared<16>();
    expectPrefixCleared<40>();
    expectPrefixCleared<offsetof(PRESPsReaderQueueEntry, firstSample.hash)>();
    expectPrefixCleared<offsetof(PRESPsReaderQueueSample, hash)>();
}

/* An entry whose pool buffer held every byte set starts exactly as one from
 * an untouched buffer: zero where it is not set by name, the hash empty. */
TEST_F(UnkeyedQueueLifecycle, reusedEntryStartsAsFresh)
{
    const PRESPsReaderQueueProperty property = makeProperty();
    const PRESPsReaderQueueResources resources = makeResources();
    PRESPsReaderQueue *q = PRESPsReaderQueue_new(&property, &resources, nullptr);
    ASSERT_NE(q, nullptr);
    int32_t reason = 0;
    PRESPsReaderQueueEntry *fresh = PRESPsReaderQueue_getQueueEntry(q, &reason, 0, 0, 0, 0);
    PRESPsReaderQueueEntry *dirty = PRESPsReaderQueue_getQueueEntry(q, &reason, 0, 0, 0, 0);
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(dirty, nullptr);
    memset(dirty, 0xA5, sizeof(*dirty));
    dirty->sampleListHead = nullptr; /* what the return walks */
    dirty->groupSampleNode.node.inlineList = nullptr;
    dirty->sampleSignature = nullptr;
    PRESPsReaderQueue_returnQueueEntry(q, dirty, nullptr);
    PRESPsReaderQueueEntry *reused = PRESPsReaderQueue_getQueueEntry(q, &reason, 0, 0, 0, 0);
    ASSERT_EQ(reused, dirty) << "the pool hands the returned buffer out again";

    const size_t cleared = offsetof(PRESPsReaderQueueEntry, firstSample.hash);
    EXPECT_EQ(memcmp(reused, fresh, cleared), 0);
    EXPECT_EQ(reused->firstSample.hash.length, 0);
    EXPECT_EQ(reused->firstSample.hash.flags, 0);
    for (const auto &[name, time] : {std::pair{"lifespan", &PRESPsReaderQueueEntry::lifespan},
                                     std::pair{"expirationTime", &PRESPsReaderQueueEntry::expirationTime}}) {
        EXPECT_EQ((reused->*time).sec, (fresh->*time).sec) << name;
        EXPECT_EQ((reused->*time).frac, (fresh->*time).frac) << name;
    }
    for (const auto &[name, sn] :
         {std::pair{"coherentSetSn", &PRESPsReaderQueueEntry::coherentSetSn},
          std::pair{"groupCoherentSetSn", &PRESPsReaderQueueEntry::groupCoherentSetSn},
          std::pair{"endGroupCoherentSetSn", &PRESPsReaderQueueEntry::endGroupCoherentSetSn},
          std::pair{"relatedSampleIdentitySn", &PRESPsReaderQueueEntry::relatedSampleIdentitySn}}) {
        EXPECT_EQ((reused->*sn).high, (fresh->*sn).high) << name;
        EXPECT_EQ((reused->*sn).low, (fresh->*sn).low) << name;
    }
    EXPECT_EQ(reused->endCoherentSetSampleCount, -1);
    EXPECT_EQ(reused->encapsulationId, -1);
    const PRESReaderQueueGroupSampleNode &node = reused->groupSampleNode;
    EXPECT_EQ(node.node.inlineList, nullptr);
    EXPECT_EQ(node.node.next, nullptr);
    EXPECT_EQ(node.node.prev, nullptr);
    EXPECT_EQ(node.notReadNode.inlineList, nullptr);
    EXPECT_EQ(node.notReadNode.next, nullptr);
    EXPECT_EQ(node.notReadNode.prev, nullptr);
    EXPECT_EQ(node.reader, fresh->groupSampleNode.reader);
    EXPECT_EQ(node.sampleState, fresh->groupSampleNode.sampleState);
    EXPECT_EQ(node.viewState, fresh->groupSampleNode.viewState);
    EXPECT_EQ(node.instanceState, fresh->groupSampleNode.instanceState);
    EXPECT_EQ(node.queue, q);
    EXPECT_EQ(node.entry, reused);
    EXPECT_EQ(reused->currentSampleState, nullptr);
    EXPECT_EQ(reused->viewState, fresh->viewState);
    EXPECT_EQ(reused->instanceState, fresh->instanceState);
    EXPECT_EQ(reused->polledNext, nullptr);
    EXPECT_EQ(reused->polledPrev, nullptr);
    EXPECT_EQ(reused->remoteWriterQueue, nullptr);
    EXPECT_EQ(reused->queue, q);
    PRESPsReaderQueue_returnQueueEntry(q, reused, nullptr);
    PRESPsReaderQueue_returnQueueEntry(q, fresh, nullptr);
    PRESPsReaderQueue_delete(q, nullptr);
}

} // namespace
