/* A keyed in-memory history whose entries are made, linked and removed
 * through the history's own operations, as the add-sample operations use
 * them; counters to compare with the start; and the instance helpers. */
#ifndef tests_writer_history_memory_MemoryEntryFixture_h
#define tests_writer_history_memory_MemoryEntryFixture_h

#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/memory/MemoryTestHistory.h"

namespace memtest {


// The two GUIDs share their first three words and differ in the last, so code that compared just
// the leading part would take one for the other.
inline const struct MIGRtpsGuid kOwnGuid = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x00000102u};
inline const struct MIGRtpsGuid kOtherGuid = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x00000777u};

// A plain global, because the callback makes no use of the pointers it is given. It keeps its
// value from one test to the next until SetUp clears it.
inline int g_removedNotified = 0;
inline int32_t onRemoveCounting(struct ZEPH_WriterHistory_Listener *, const struct VRAKBuffer *, void *) noexcept
{
    ++g_removedNotified;
    return 0;
}
// The result that initializeSample hands back to the history. A test can set it to something other
// than 0 to make the callback report a failure; SetUp puts it back to 0.
inline int g_initResult = 0;
inline int32_t initializeSample(struct ZEPH_WriterHistory_Listener *, struct ZEPH_WriterHistory_Sample *, void *,
                                int32_t, void *, const void *, const void *, void *, void *) noexcept
{
    return g_initResult;
}

// Whole seconds with no fraction, so times made here compare exactly. It serves for points in time
// and for delays alike.
inline struct ORXNtpTime at(int64_t sec)
{
    struct ORXNtpTime t;
    t.sec = sec;
    t.frac = 0;
    return t;
}

// The high half is 0, so this covers numbers up to 0xFFFFFFFF. A test that needs to cross into the
// high half sets the two fields itself.
inline struct VRAKSequenceNumber sn(uint32_t low)
{
    struct VRAKSequenceNumber s;
    s.high = 0;
    s.low = low;
    return s;
}

// Buffers handed out by the pool and not yet given back. Taking the number before and after an
// operation shows whether it kept a buffer or returned one.
inline int32_t inUse(struct VRAKFastBufferPool *pool)
{
    struct VRAKFastBufferPoolInfo info;
    memset(&info, 0, sizeof(info));
    VRAKFastBufferPool_getInfo(pool, &info);
    return info.buffersInUse;
}

// The usual course is create(), which records the start; instance() and write() to fill the
// history; ack() and remove() to empty it; then expectBackAtStart(). The helpers use history_
// without checking it, so a test must stop if create() left it null.
class MemoryEntriesTest : public memtest::HistoryFixture {
protected:
    // The history is not made here but in create(), which leaves a test room to change
    // holder_.property first.
    void SetUp() override
    {
        LogFixture::SetUp();
        ZEPH_WriterHistory_Log_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        ZEPH_WriterHistory_Log_g_submoduleMask = 0xFFFFFFFFu;
        g_removedNotified = 0;
        g_initResult = 0;
    }
    /* A keyed history with empty-instance lists. */
    void create(int32_t sessions = 1, bool historical = false)
    {
        holder_.property.sessionCount = sessions;
        holder_.property.historicalSessionEnabled = historical ? 1 : 0;
        holder_.property.instanceReplacementLists = 1;
        createHistory(kOwnGuid);
        // The function returns nothing, so a failed creation shows as a null history_. Callers
        // test for that with ASSERT_NE before they go on.
        if (history_ == nullptr) return;
        // The callbacks go in after the history exists, so g_removedNotified counts removals from
        // this point on.
        history_->listener.onRemoveSample = onRemoveCounting;
        history_->listener.initializeSample = initializeSample;
        // Taken before the test adds anything. Later checks compare with these values and not with
        // zero, so anything the new history already holds does not disturb them.
        start_ = snapshot();
    }
    void TearDown() override
    {
        // The history must go first: samples still stored in it may hold serialized-data buffers,
        // and the check below expects all of them back.
        destroyHistory();
        EXPECT_EQ(owner_.buffersOut, 0) << "every serialized-data buffer went back to the owner";
        LogFixture::TearDown();
    }

    // The same samples are counted at three levels: the history, the sum over its sessions, and
    // the pools. A removal that updates one level and forgets another leaves the snapshots
    // unequal.
    struct Counters {
        int32_t entries, nonReclaimable, sessionSamples, sessionNonReclaimable, entryPoolOut, virtualPoolOut;
        bool operator==(const Counters &o) const
        {
            return entries == o.entries && nonReclaimable == o.nonReclaimable && sessionSamples == o.sessionSamples &&
                   sessionNonReclaimable == o.sessionNonReclaimable && entryPoolOut == o.entryPoolOut &&
                   virtualPoolOut == o.virtualPoolOut;
        }
    };
    Counters snapshot()
    {
        // The braces set every counter to 0, which the additions in the loop rely on.
        Counters c{};
        c.entries = history_->entryCount;
        c.nonReclaimable = history_->nonReclaimableCount;
        for (int32_t i = 0; i < history_->property.sessionCount; ++i) {
            c.sessionSamples += session(i)->sampleCount;
            c.sessionNonReclaimable += session(i)->nonReclaimableCount;
        }
        c.entryPoolOut = inUse(history_->entryPool);
        c.virtualPoolOut = inUse(history_->virtualSampleInfoPool);
        // Checked on every snapshot, so both create() and expectBackAtStart() also verify that the
        // statistics agree with the entry count.
        EXPECT_EQ(history_->statistics->sampleCount, history_->entryCount);
        return c;
    }
    void expectBackAtStart()
    {
        // The values are printed one by one because a failed comparison of two Counters would not
        // tell which counter is off.
        const Counters now = snapshot();
        EXPECT_TRUE(now == start_) << "entries " << now.entries << " nonReclaimable " << now.nonReclaimable
                                   << " session samples " << now.sessionSamples << " session nonReclaimable "
                                   << now.sessionNonReclaimable << " entry pool " << now.entryPoolOut
                                   << " virtual pool " << now.virtualPoolOut;
    }

    // Looks the instance up and adds it if it is absent, so repeated calls with one key give the
    // same instance. A failed add is recorded without ending the test, so callers should check the
    // pointer.
    struct WriterHistoryMemoryKeyedEntry *instance(uint8_t key)
    {
        struct MIGRtpsKeyHash hash;
        // The key fills one byte of a 16-byte hash. The other 15 must be zero, or equal keys could
        // give different hashes.
        memset(&hash, 0, sizeof(hash));
        hash.value[0] = key;
        hash.length = 16;
        struct WriterHistoryMemoryKeyedEntry *found = nullptr;
        if (WriterHistoryMemoryPlugin_findInstanceEntry(&found, history_, &hash) == ZEPH_WRITERHISTORY_RETCODE_OK) {
            return found;
        }
        struct ORXNtpTime now = at(1);
        EXPECT_EQ(
            WriterHistoryMemoryPlugin_addInstance(plugin_, &found, history_, &hash, nullptr, nullptr, &now, nullptr),
            ZEPH_WRITERHISTORY_RETCODE_OK);
        return found;
    }

    /* A sample of `kind` written to the instance the way the add-sample
     * operation does it: made, linked, counted as non-reclaimable, its
     * loans given back; the instance moved to the list of its state.
     * related: the sample it relates to, or none. */
    struct WriterHistoryMemoryEntry *write(struct WriterHistoryMemoryKeyedEntry *inst, uint32_t kind,
                                           const struct WriterHistoryMemoryOriginalWriterInfo *original = nullptr,
                                           int64_t time = 10,
                                           const struct WriterHistoryMemoryOriginalWriterInfo *related = nullptr)
    {
        // One slot per session, since a write makes one sample in each; with two sessions, made
        // becomes 2 and both slots are filled.
        std::vector<struct ZEPH_WriterHistory_Sample *> samples((size_t)history_->property.sessionCount, nullptr);
        int32_t made = 0;
        struct WriterHistoryMemorySampleParams params;
        memset(&params, 0, sizeof(params));
        // Dispose and unregister samples carry no data.
        params.withData = kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE;
        struct WriterHistoryMemoryEntry *e = nullptr;
        const struct ORXNtpTime t = at(time);
        // The return code is kept in last_ because write() itself returns a pointer; after a null
        // result the test can still see which code caused it.
        last_ =
            WriterHistoryMemoryPlugin_getEntry(&e, &made, samples.data(), history_, history_->property.sessionCount,
                                               history_->sessionIds, kind, &params, original, related, &t, &t, nullptr);
        if (last_ != ZEPH_WRITERHISTORY_RETCODE_OK) return nullptr;
        EXPECT_EQ(made, history_->property.sessionCount);
        last_ = WriterHistoryMemoryPlugin_addSampleToWH(plugin_, history_, e, inst, nullptr, nullptr);
        if (last_ != ZEPH_WRITERHISTORY_RETCODE_OK) {
            /* As the add-sample operation undoes it: its loans, then the entry. */
            for (int32_t i = 0; i < made; ++i) --samples[(size_t)i]->loanCount;
            // The entry was not linked, so it is given back directly and does not go through
            // remove().
            WriterHistoryMemoryPlugin_returnEntry(history_, e, nullptr);
            return nullptr;
        }
        // Counted while the loans are still held, and by the number of samples in the entry. ack()
        // is the counterpart that makes them reclaimable again.
        WriterHistoryMemoryPlugin_addNonReclaimableSamples(history_, e, inst, e->sampleCount);
        for (int32_t i = 0; i < made; ++i) --samples[(size_t)i]->loanCount;
        if (inst != nullptr) {
            // WRITE leaves the instance registered and not disposed, DISPOSE both registered and
            // disposed, DISPOSE_UNREGISTER disposed and no longer registered, and UNREGISTER
            // neither.
            inst->isDisposed = kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE ||
                               kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE_UNREGISTER;
            inst->isRegistered =
                kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE || kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE;
            if (inst->isDisposed) inst->disposeTime = t;
            if (!inst->isRegistered) inst->unregisterTime = t;
            // Disposed is tested first, so an instance after DISPOSE_UNREGISTER goes to the
            // disposed list although it is unregistered too.
            struct VRAKInlineList *list = inst->isDisposed     ? &history_->disposedInstances
                                          : inst->isRegistered ? &history_->aliveInstances
                                                               : &history_->unregisteredInstances;
            EXPECT_EQ(WriterHistoryMemoryPlugin_addInstanceToInstanceList(history_, list, inst, nullptr, 0, nullptr, 0,
                                                                          nullptr, nullptr),
                      1);
        }
        return e;
    }
    void ack(struct WriterHistoryMemoryEntry *e)
    {
        // Set to 0 as if all sessions had acknowledged the entry; this comes before its samples
        // are made reclaimable.
        e->unackedSessionCount = 0;
        WriterHistoryMemoryPlugin_makeEntrySamplesReclaimable(history_, e, -1);
    }
    int32_t remove(struct WriterHistoryMemoryEntry *e, int32_t purge = 1, int32_t notify = 1)
    {
        int32_t freed = 0;
        // Called through the history's own function pointer, so the test runs the removal this
        // history was set up with.
        const int32_t rc = history_->removeEntry(plugin_, &freed, history_, e, purge, notify, nullptr);
        // endCoherentSetEntry is a member of the history itself and not a separate entry, so
        // removing it frees nothing.
        EXPECT_EQ(freed, e == &history_->endCoherentSetEntry ? 0 : 1);
        return rc;
    }
    struct ZEPH_WriterHistory_Sample *firstSessionSample(struct WriterHistoryMemoryEntry *e)
    {
        const struct WriterHistoryMemorySessionSampleInfo *link = WriterHistoryMemoryEntry_firstSessionSampleInfo(e);
        // Null when the entry has no session sample.
        return link == nullptr ? nullptr : link->sessionSample;
    }

    Counters start_{};
    int32_t last_ = 0;
};

/* Instances: look-up, replacement at the instance limit, autopurge, purge,
 * removal while loaned and the deadline. */
class MemoryInstancesTest : public MemoryEntriesTest {
protected:
    struct MIGRtpsKeyHash key(uint8_t k, uint32_t length = 16)
    {
        struct MIGRtpsKeyHash hash;
        memset(&hash, 0, sizeof(hash));
        hash.value[0] = k;
        hash.length = length;
        return hash;
    }
    /* An instance holding one acknowledged sample of `kind`, its time set. */
    struct WriterHistoryMemoryKeyedEntry *settled(uint8_t k, uint32_t kind, int64_t time, bool acked = true)
    {
        struct WriterHistoryMemoryKeyedEntry *inst = instance(k);
        if (inst == nullptr) return nullptr;
        struct WriterHistoryMemoryEntry *e = write(inst, kind);
        if (e == nullptr) return nullptr;
        if (acked) ack(e);
        // Must follow write(), which stamps its own default time of 10. With time 30 the sample
        // stays at 10 while the instance counts as last updated at 30.
        inst->lastUpdateTime = at(time);
        if (inst->isDisposed) inst->disposeTime = at(time);
        if (!inst->isRegistered) inst->unregisterTime = at(time);
        return inst;
    }
    int32_t addOne(uint8_t k)
    {
        struct MIGRtpsKeyHash hash = key(k);
        struct WriterHistoryMemoryKeyedEntry *inst = nullptr;
        const struct ORXNtpTime now = at(50);
        // Adds without a look-up first and returns the code, so a test can see an add refused or
        // an instance replaced.
        return WriterHistoryMemoryPlugin_addInstance(plugin_, &inst, history_, &hash, nullptr, nullptr, &now, nullptr);
    }
    bool present(uint8_t k)
    {
        struct MIGRtpsKeyHash hash = key(k);
        struct WriterHistoryMemoryKeyedEntry *inst = nullptr;
        return WriterHistoryMemoryPlugin_findInstanceEntry(&inst, history_, &hash) == ZEPH_WRITERHISTORY_RETCODE_OK;
    }
};

} // namespace memtest

#endif /* tests_writer_history_memory_MemoryEntryFixture_h */
