/* Removing entries from a keyless in-memory history and giving back entries
 * that were made but not added: the owner's notifications, the session
 * samples, the virtual-writer list, the pools and the counts, also when an
 * owner callback fails half-way. */
#include <gtest/gtest.h>

#include <string.h>

#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/common_plugin/VirtualWriterList.h"
#include "writer_history/memory/MemoryTestHistory.h"

namespace {

// The two identities differ only in their last word, so a lookup that skipped it would take one
// virtual writer for the other.
const struct MIGRtpsGuid kOwnGuid = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x00000102u};
const struct MIGRtpsGuid kOtherGuid = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x00000777u};

// The listener callback is a plain function without access to the fixture, so it reports through
// globals. They outlive a test, which is why SetUp resets them.
int g_notified = 0;
const struct VRAKBuffer *g_notifiedBuffer = nullptr;
int g_notifyResult = 0;
// Counts the call and keeps the buffer's address, then answers with the result the test chose: 0
// for success, 1 to act as a failing owner.
int32_t onRemove(struct ZEPH_WriterHistory_Listener *, const struct VRAKBuffer *buffer, void *) noexcept
{
    ++g_notified;
    g_notifiedBuffer = buffer;
    return g_notifyResult;
}

class MemoryRemoveTest : public memtest::HistoryFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        g_notified = 0;
        g_notifiedBuffer = nullptr;
        g_notifyResult = 0;
        holder_.property.keyless = 1;
        holder_.property.maxInstances = 1;
        holder_.property.initialInstances = 1;
        holder_.property.appAckEnabled = 1;
        createHistory(kOwnGuid);
        // A fatal assertion inside createHistory returns only from that helper. Without this check
        // SetUp would go on and dereference a history that was not made.
        if (HasFatalFailure()) return;
        history_->listener.onRemoveSample = onRemove;
        // The instance belongs to the fixture, not to the history. TearDown therefore takes the
        // pointer back before destroying the history.
        history_->singleInstance = &instance_;
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the history may be null
        // here.
        if (history_ != nullptr) history_->singleInstance = nullptr;
        destroyHistory();
        // Checked after the history is destroyed, so that buffers released only at destruction
        // count as given back too.
        EXPECT_EQ(owner_.buffersOut, 0) << "every serialized-data buffer went back to the owner";
        LogFixture::TearDown();
    }

    /* A data or state entry from the pools, in the history, carried by one
     * session sample with serialized data, counted as not reclaimable. */
    struct WriterHistoryMemoryEntry *add(uint32_t kind, const struct MIGRtpsGuid *original = nullptr)
    {
        auto *e = (struct WriterHistoryMemoryEntry *)VRAKFastBufferPool_getBuffer(history_->entryPool);
        auto *vs = (struct WriterHistoryMemoryVirtualSampleInfo *)VRAKFastBufferPool_getBuffer(
            history_->virtualSampleInfoPool);
        if (e == nullptr || vs == nullptr) return nullptr;
        // A pool buffer may still hold an earlier entry. Zeroing leaves its list nodes and pending
        // link free, and has to come before the list heads are initialised, or it would wipe them.
        memset(e, 0, sizeof(*e));
        memset(vs, 0, sizeof(*vs));
        WriterHistoryMemoryLinkList_init(&e->virtualSampleInfoList);
        WriterHistoryMemoryLinkList_init(&e->sessionSampleInfoList);
        e->kind = kind;
        e->sn = history_->nextSn;
        // The step is made on the number as one integer, so that a carry out of the low word
        // reaches the high word.
        history_->nextSn = VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&history_->nextSn) + 1);
        e->sampleCount = 1;
        e->unackedSessionCount = 1;
        e->instance = &instance_;
        WriterHistoryMemoryVirtualSampleInfo_setEntry(vs, e);
        const struct ORXNtpTime unstamped = {0, 0};
        // The sample carries the original writer's identity if one is given, else the history's
        // own; both numbers are the entry's own sequence number.
        WriterHistoryMemoryVirtualSampleInfo_setPooled(vs, &unstamped, &e->sn,
                                                       original != nullptr ? original : &kOwnGuid, &e->sn);
        // With both flags set, the one outstanding session acknowledgement is all that the entry
        // itself still waits for; ack() then settles it.
        vs->isAppAcked = 1;
        vs->isDurAcked = 1;
        WriterHistoryMemoryEntry_linkVirtualSampleInfo(e, vs);

        if (linkSessionSample(e, 0, 1) == nullptr) return nullptr;

        // Appending keeps both lists in writing order, which decides the predecessors a state
        // entry waits for. The lists and counts are kept in step by hand here, because removal
        // takes the entry out of all of them.
        WriterHistoryMemoryLinkList_addToBack(&history_->entryList, &e->historyNode);
        WriterHistoryMemoryLinkList_addToBack(&instance_.entryList, &e->instanceNode);
        history_->entryCount += 1;
        instance_.sampleCount += 1;
        WriterHistoryMemoryPlugin_addNonReclaimableSamples(history_, e, &instance_, 1);
        /* The virtual-writer list knows the sample under its identities. */
        EXPECT_EQ(WriterHistoryVirtualWriterList_addVirtualSample(history_->virtualWriterList, nullptr, &e->sn, &e->sn,
                                                                  &kOwnGuid, 1, 1, vs, nullptr),
                  1);
        // A sample with an original writer is registered a second time, under that identity, so
        // its removal has two registrations to clear.
        if (original != nullptr) {
            EXPECT_EQ(WriterHistoryVirtualWriterList_addVirtualSample(history_->virtualWriterList, nullptr, &e->sn,
                                                                      &e->sn, original, 1, 1, vs, nullptr),
                      1);
        }
        return e;
    }
    // Calls through the function pointer the history holds. The caller may leave out freed, which
    // then goes in as null.
    int32_t remove(struct WriterHistoryMemoryEntry *e, int32_t notify, int32_t *freed = nullptr)
    {
        return history_->removeEntry(plugin_, freed, history_, e, 1, notify, nullptr);
    }
    void ack(struct WriterHistoryMemoryEntry *e)
    {
        // Cleared first, because the next call works out from it what the entry still holds. A
        // state entry with open predecessors turns pending instead and stays counted.
        e->unackedSessionCount = 0;
        WriterHistoryMemoryPlugin_makeEntrySamplesReclaimable(history_, e, -1);
    }
    struct WriterHistorySession *session() { return HistoryFixture::session(0); }
    // False both for an unknown writer and for a known one without the sample. It reads the
    // entry's number, so the entry must not have been removed yet.
    bool known(const struct MIGRtpsGuid &guid, const struct WriterHistoryMemoryEntry *e)
    {
        struct WriterHistoryVirtualWriter *vw =
            WriterHistoryVirtualWriterList_findVirtualWriter(history_->virtualWriterList, &guid);
        return vw != nullptr && WriterHistoryVirtualWriter_findVirtualSample(vw, 0, 0, &e->sn, nullptr) != nullptr;
    }
    void expectEmpty()
    {
        EXPECT_EQ(history_->entryCount, 0);
        EXPECT_EQ(history_->statistics->sampleCount, 0);
        EXPECT_EQ(instance_.sampleCount, 0);
        EXPECT_EQ(history_->nonReclaimableCount, 0);
        EXPECT_EQ(instance_.nonReclaimableCount, 0);
        EXPECT_EQ(WriterHistoryMemoryLinkList_first(&history_->entryList), nullptr);
        EXPECT_EQ(session()->sampleCount, 0);
        EXPECT_EQ(session()->nonReclaimableCount, 0);
    }
};

TEST_F(MemoryRemoveTest, DataEntryLeavesEverythingAndNotifiesOnceWithItsSerializedData)
{
    struct WriterHistoryMemoryEntry *e = add(WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, &kOtherGuid);
    ASSERT_NE(e, nullptr);
    // Taken while the link to the session sample exists; later only the address is compared, never
    // the content.
    const struct VRAKBuffer *buffer =
        &WriterHistorySessionSample_serializedData(WriterHistoryMemoryEntry_firstSessionSampleInfo(e)->sessionSample)[0]
             .buffer;
    // A copy, since the entry is back in its pool when the number is looked up again.
    const struct VRAKSequenceNumber sn = e->sn;
    ASSERT_TRUE(known(kOwnGuid, e));
    ASSERT_TRUE(known(kOtherGuid, e));

    // Starts at a value other than 1, so that the check proves the removal wrote it.
    int32_t freed = -1;
    EXPECT_EQ(remove(e, 1, &freed), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(g_notified, 1);
    EXPECT_EQ(g_notifiedBuffer, buffer);
    expectEmpty();
    struct WriterHistoryVirtualWriter *own =
        WriterHistoryVirtualWriterList_findVirtualWriter(history_->virtualWriterList, &kOwnGuid);
    // The virtual writers themselves outlast their sample; only the lookup of the sample must
    // fail.
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(WriterHistoryVirtualWriter_findVirtualSample(own, 0, 0, &sn, nullptr), nullptr);
    struct WriterHistoryVirtualWriter *other =
        WriterHistoryVirtualWriterList_findVirtualWriter(history_->virtualWriterList, &kOtherGuid);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(WriterHistoryVirtualWriter_findVirtualSample(other, 0, 0, &sn, nullptr), nullptr);
}

TEST_F(MemoryRemoveTest, OnlyDataEntriesAskedToNotifyAreNotified)
{
    // One case for each condition: the dispose is asked to notify but is not data, the write is
    // data but is not asked to.
    struct WriterHistoryMemoryEntry *dispose = add(WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE);
    struct WriterHistoryMemoryEntry *quiet = add(WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    ASSERT_NE(dispose, nullptr);
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(remove(dispose, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(remove(quiet, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(g_notified, 0);
    expectEmpty();
}

TEST_F(MemoryRemoveTest, AFailingNotificationStillFinishesTheRemoval)
{
    struct WriterHistoryMemoryEntry *e = add(WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    ASSERT_NE(e, nullptr);
    g_notifyResult = 1;
    int32_t freed = -1;
    EXPECT_EQ(remove(e, 1, &freed), ZEPH_WRITERHISTORY_RETCODE_ERROR);
    EXPECT_EQ(freed, 1) << "the entry is not left unlinked yet alive";
    expectEmpty();
    EXPECT_GT(logtest::countLogged("on_remove_sample callback error"), 0) << logtest::allLogged();
}

TEST_F(MemoryRemoveTest, RemovingStateEntriesKeepsTheCountsRight)
{
    /* The entries are in the instance's entry list here, as a keyed history
     * keeps them, so that a state entry can wait on its predecessors.
     * The unregister waits, pending, on the write before it; removing it
     * must take its sample off the counts although its own
     * acknowledgements are in. */
    struct WriterHistoryMemoryEntry *w1 = add(WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    struct WriterHistoryMemoryEntry *u2 = add(WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER);
    ASSERT_NE(u2, nullptr);
    ack(u2);
    ASSERT_FALSE(WriterHistoryMemoryPendingLink_isFree(&u2->pendingNode));
    EXPECT_EQ(remove(u2, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    // Two samples were counted and the pending one left with its entry, so the 1 is the write's.
    EXPECT_EQ(history_->nonReclaimableCount, 1);
    // A link left behind would point into an entry already given back.
    EXPECT_EQ(WriterHistoryMemoryPendingList_first(&instance_.pendingList), nullptr);
    EXPECT_EQ(remove(w1, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    expectEmpty();

    /* The other way round: the unacknowledged write leaves first and the
     * pending unregister is released by it. */
    struct WriterHistoryMemoryEntry *w3 = add(WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    struct WriterHistoryMemoryEntry *d4 = add(WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE);
    ASSERT_NE(d4, nullptr);
    ack(d4);
    EXPECT_EQ(remove(w3, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_TRUE(WriterHistoryMemoryPendingLink_isFree(&d4->pendingNode));
    // The count falls from 2 to 0: one for the write, one for the dispose it released. The dispose
    // is still in the history, and its own removal below must not subtract again, or the count
    // would be -1.
    EXPECT_EQ(history_->nonReclaimableCount, 0);
    EXPECT_EQ(remove(d4, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    expectEmpty();
}

TEST_F(MemoryRemoveTest, AnEntryThatWasNeverAddedIsGivenBack)
{
    struct WriterHistoryMemoryEntry *e = add(WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    ASSERT_NE(e, nullptr);
    /* As an add that failed after the entry was made: out of the lists,
     * its samples not counted as non-reclaimable. */
    WriterHistoryMemoryLinkList_remove(&history_->entryList, &e->historyNode);
    WriterHistoryMemoryLinkList_remove(&instance_.entryList, &e->instanceNode);
    // Only these counts are cleared by hand. The history's entry count stays at 1, so the final
    // check holds only if returnEntry takes that one down itself and leaves these at zero.
    history_->nonReclaimableCount = 0;
    instance_.nonReclaimableCount = 0;
    instance_.sampleCount = 0;
    EXPECT_EQ(WriterHistoryMemoryPlugin_returnEntry(history_, e, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK);
    expectEmpty();
}

} // namespace
