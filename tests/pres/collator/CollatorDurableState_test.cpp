/* Durable reader state of the keyed reader in a real SQLite file through
 * unixODBC: a reader that orders each instance on its own stores what the
 * application was handed per instance, and a reader made again with restore
 * set skips exactly that, instance by instance. */
#include <gtest/gtest.h>

#include "pres/collator/CollatorAppAck.h"
#include "pres/readerQueue/ReaderStateConnection.h"
#include "support/OdbcTestSupport.h"
#include "CollatorReadSupport.h"

namespace {

const bool registered = odbctest::registerRuntimeFolder();

using collatortest::EntrySpec;
using collatortest::Loan;
using collatortest::selection;

class CollatorDurableState : public collatortest::ReadFixture, protected readerstate::Connection {
protected:
    void SetUp() override
    {
        ReadFixture::SetUp();
        ASSERT_TRUE(odbctest::setUpDataSources());
        connect();
    }
    void TearDown() override
    {
        ReadFixture::TearDown();
        disconnect();
    }

    /* A reader ordering each instance on its own, with its state stored at
     * every change; restore: what an earlier reader of the same GUID stored
     * is kept. */
    void createDurable(int32_t restore)
    {
        property_.base.virtualWriterMode = 1;
        property_.childProperty.accessScope = PRES_CST_READER_COLLATOR_ACCESS_SCOPE_INSTANCE;
        property_.childProperty.restoreDurableState = restore;
        property_.childProperty.durableStateCheckpointFrequency = 1;
        PRESCstReaderCollatorResources r = resources();
        r.durableStateConnection = &database;
        c_ = PRESCstReaderCollator_new(&property_, &r, worker_);
        ASSERT_NE(c_, nullptr);
        writer_ = queue(1);
        ASSERT_NE(writer_, nullptr);
    }

    void recreate()
    {
        for (PRESCstReaderCollatorRemoteWriterQueue *q : queues_) {
            PRESCstReaderCollator_returnRemoteWriterQueue(c_, q, nullptr, nullptr, &now_, &now_, 0, worker_);
        }
        queues_.clear();
        destroy();
        createDurable(1);
    }

    /* Commits sample `sn` of instance `key`; whether it became readable. */
    bool putAt(uint8_t key, uint32_t sn)
    {
        nextSn_ = sn;
        return put(key) != nullptr;
    }

    PRESInstanceHandle handleOf(uint8_t key)
    {
        PRESInstanceHandle h;
        setHandle(&h, key, PRES_INSTANCE_HANDLE_KIND_XCDR);
        return h;
    }
};

TEST_F(CollatorDurableState, readSamplesAreStoredPerInstanceAndSkippedByAReaderMadeAgain)
{
    createDurable(0);
    ASSERT_TRUE(putAt(1, 1));
    ASSERT_TRUE(putAt(2, 2));
    ASSERT_TRUE(putAt(1, 3));
    ASSERT_TRUE(putAt(2, 4));
    /* The application reads instance 1 only. */
    const PRESInstanceHandle one = handleOf(1);
    Loan l = readOrTake(false, selection(), &one);
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.infoCount, 2);
    release(l);
    expectNoLoans();

    recreate();
    /* Instance 1 was read up to 3: 2 and 3 come again as duplicates. */
    EXPECT_FALSE(putAt(1, 2));
    EXPECT_FALSE(putAt(1, 3));
    EXPECT_EQ(c_->statistics.virtual_duplicate_dropped_sample_count, 2);
    /* Instance 2 was never read: its samples are delivered again, lower
     * numbers than instance 1's included. */
    EXPECT_TRUE(putAt(2, 2));
    EXPECT_TRUE(putAt(1, 5));
    EXPECT_EQ(c_->entryListSampleCount, 2);
    expectConsistent();
}

TEST_F(CollatorDurableState, withoutRestoreTheStoredStateIsDropped)
{
    createDurable(0);
    ASSERT_TRUE(putAt(1, 1));
    ASSERT_TRUE(putAt(1, 2));
    Loan l = take();
    ASSERT_EQ(l.infoCount, 2);
    release(l);
    for (PRESCstReaderCollatorRemoteWriterQueue *q : queues_) {
        PRESCstReaderCollator_returnRemoteWriterQueue(c_, q, nullptr, nullptr, &now_, &now_, 0, worker_);
    }
    queues_.clear();
    destroy();
    createDurable(0);
    EXPECT_TRUE(putAt(1, 1));
    EXPECT_TRUE(putAt(1, 2));
    expectConsistent();
}

/* A sample received again through a writer that relays it is stored with
 * the sample that was read: the relaying writer's own number is kept too. */
TEST_F(CollatorDurableState, readingARelayedSampleStoresTheRelayingWritersNumber)
{
    createDurable(0);
    ASSERT_TRUE(putAt(1, 1));
    PRESCstReaderCollatorRemoteWriterQueue *relay = queue(2);
    ASSERT_NE(relay, nullptr);
    /* The relay's 7th sample is virtual sample 1 of writer 1. */
    PRESCstReaderCollatorEntry *e = entry(EntrySpec{.firstSn = 7, .virtualSn = 1});
    ASSERT_NE(e, nullptr);
    e->orderingVirtualGuid = writer_->virtualGuid;
    e->orderingVirtualGuidValid = 1;
    ASSERT_EQ(commitDirect(e, relay), 1);
    EXPECT_EQ(out_.entryReturned, 1) << "a duplicate";
    const VRAKSequenceNumber first = collatortest::sn(1);
    PRESCstReaderCollatorSample *original =
        PRESCstReaderCollator_findSampleByVirtualSn(c_, &writer_->virtualGuid, &first);
    ASSERT_NE(original, nullptr);
    ASSERT_EQ(original->ackRecordCount, 1);
    EXPECT_EQ(original->ackRecords[0].sn.low, 7u);
    Loan l = take();
    ASSERT_EQ(l.infoCount, 1);
    release(l);

    recreate();
    PRESCstReaderCollatorRemoteWriterQueue *again = queue(2);
    ASSERT_NE(again, nullptr);
    PRESCstReaderCollatorEntry *seventh = entry(EntrySpec{.firstSn = 7});
    ASSERT_NE(seventh, nullptr);
    ASSERT_EQ(commitDirect(seventh, again), 1);
    EXPECT_EQ(out_.entryReturned, 1) << "the relay's own 7 was stored with the sample read";
    PRESCstReaderCollatorEntry *eighth = entry(EntrySpec{.firstSn = 8});
    ASSERT_NE(eighth, nullptr);
    ASSERT_EQ(commitDirect(eighth, again), 1);
    EXPECT_EQ(out_.entryReturned, 0);
}

} // namespace
