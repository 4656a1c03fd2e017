/* A history written to through its add operation as the writer-history
 * driver writes, with a snapshot of everything a failed add must leave as
 * it was: the counts, the SN counters, the instance lists and their
 * statistics, the pools in use and the owner's buffers. */
#ifndef tests_writer_history_memory_MemoryAddFixture_h
#define tests_writer_history_memory_MemoryAddFixture_h

#include <gtest/gtest.h>

#include <string.h>

#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "writer_history/memory/MemoryEntryFixture.h"
#include "writer_history/memory/MemorySamples_impl.h"

namespace memtest {

/* The owner's evaluateSample: session i takes a sample when bit i of
 * g_acceptMask is set, and says its answer holds for the instance when
 * bit i of g_cacheMask is. */
inline uint32_t g_acceptMask = 0xFFFFFFFFu;
// Starts with all bits set, as g_acceptMask does, so a test that sets neither mask gets yes from
// each session it asks. Both are process-wide globals, which is why SetUp puts them back.
inline uint32_t g_cacheMask = 0xFFFFFFFFu;
// Counts the calls of evaluateByMask. A test zeroes it just before a write and reads afterwards
// how many sessions the history had to ask, which tells a cached answer from a fresh one.
inline int g_evaluations = 0;
// Shifts the mask down by the session number and keeps the lowest bit: with g_acceptMask 0x2,
// session 1 gives 1 and session 2 gives 0. Session numbers have to stay within 0 to 31, since a
// shift by the mask's full width is undefined.
inline int32_t evaluateByMask(struct ZEPH_WriterHistory_Listener *, void *,
                              const struct ZEPH_WriterHistory_SampleFilterContext *, int32_t session, int32_t *accepted,
                              int32_t *cacheable) noexcept
{
    ++g_evaluations;
    *accepted = (g_acceptMask >> session) & 1u;
    *cacheable = (g_cacheMask >> session) & 1u;
    return 0;
}

/* An owner callback as the listener record's generic slot type. */
template <typename F>
ZEPH_WriterHistory_ListenerOperation asListenerOperation(F f)
{
    // The middle cast to void (*)(void) is the generic function-pointer form that compilers accept
    // without a mismatch warning. The result must be cast back to F's own type before it is
    // called.
    return reinterpret_cast<ZEPH_WriterHistory_ListenerOperation>(reinterpret_cast<void (*)(void)>(f));
}

/* A drop operation that reports success with nothing freed. */
inline int32_t dropNothing(struct ZEPH_WriterHistory_Plugin *, int32_t *freed, void *, struct WriterHistoryMemory *,
                           int32_t, struct WriterHistoryMemoryKeyedEntry *, const struct ORXNtpTime *,
                           struct VRAKWorker *) noexcept
{
    *freed = 0;
    // Success together with a freed count of zero forces the add to look at the count: if it
    // trusted the return code alone it would go on without any room having been made.
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Tests set holder_.property, call create(), then write through add() or write(). Each sample
// handed out is remembered in loaned_ until returnLoans, and state() is taken before and after an
// operation to show that a failure changed nothing.
class MemoryAddTest : public MemoryEntriesTest {
protected:
    void SetUp() override
    {
        MemoryEntriesTest::SetUp();
        g_acceptMask = 0xFFFFFFFFu;
        g_cacheMask = 0xFFFFFFFFu;
        g_evaluations = 0;
    }
    void TearDown() override
    {
        // Loans go back while history_ and plugin_ still stand, so this has to come before the
        // base class tears down.
        returnLoans();
        MemoryEntriesTest::TearDown();
    }

    /* The default property again, for a further history in one test. */
    void freshProperty() { new (&holder_) whtest::PropertyHolder(); }

    // Puts k in the first octet and zero in the rest, so different values of k give different
    // instances. listOrder reads the same octet back to name an instance: key(9) shows up there as
    // 9.
    static struct MIGRtpsKeyHash key(uint8_t k)
    {
        struct MIGRtpsKeyHash hash;
        memset(&hash, 0, sizeof(hash));
        hash.value[0] = k;
        hash.length = 16;
        return hash;
    }

    /* One add as the driver makes it; the session samples it loans are
     * kept in out_ (returned by returnLoans). */
    struct AddArgs {
        // The defaults describe a plain write of key 1 that may create its instance. A test
        // changes only the members its case is about.
        uint32_t kind = WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE;
        uint8_t key = 1;
        // Null is handed on to the history as it is, while a null now is replaced by second 10 in
        // add().
        const struct ORXNtpTime *sourceTime = nullptr;
        const struct ORXNtpTime *now = nullptr;
        // When false, a write to an unknown key must fail with INSTANCE_NOT_FOUND instead of
        // making the instance.
        bool create = true;
        // When false, the add gets null user data, with which an instance cannot be created.
        bool withUserData = true;
        const struct MIGRtpsGuid *writerGuid = nullptr;
        const struct WriterHistoryMemoryOriginalWriterInfo *original = nullptr;
        const struct WriterHistoryMemoryOriginalWriterInfo *related = nullptr;
        const struct ZEPH_WriterHistory_SampleIdentity *identity = nullptr;
    };
    // The results of one add. Only the first count slots are filled, and a slot's index is not the
    // session's number: a sample taken by session 1 alone gives count 1 and ids[0] equal to 1.
    struct Out {
        int32_t count = 0;
        std::vector<struct ZEPH_WriterHistory_Sample *> samples;
        std::vector<int32_t> ids;
        std::vector<struct VRAKSequenceNumber> firstSns, writerSns;
    };
    // Sizes the output arrays to the session count, since a sample may go to every session, and
    // fills them with null, -1 and zero first, so that results of an earlier add in the same Out
    // cannot be taken for new ones.
    int32_t add(const AddArgs &a, Out *out = nullptr)
    {
        // Stands in when the caller passes no Out. The samples still reach loaned_ below, so a
        // caller that ignores the results leaks no loan.
        Out local;
        Out &o = out != nullptr ? *out : local;
        const size_t n = (size_t)history_->property.sessionCount;
        o.samples.assign(n, nullptr);
        o.ids.assign(n, -1);
        o.firstSns.assign(n, VRAKSequenceNumber{0, 0});
        o.writerSns.assign(n, VRAKSequenceNumber{0, 0});
        const struct MIGRtpsKeyHash hash = key(a.key);
        // Static, so its address stays valid for as long as an instance may hold on to it.
        static int userData = 0;
        const struct ORXNtpTime defaultNow = at(10);
        const int32_t rc = WriterHistoryMemoryPlugin_addSample(
            plugin_, &o.count, o.samples.data(), o.ids.data(), o.firstSns.data(), o.writerSns.data(), history_, a.kind,
            &hash, a.sourceTime, 0, a.withUserData ? &userData : nullptr, nullptr, nullptr, a.writerGuid, a.original,
            a.related, a.now != nullptr ? a.now : &defaultNow, 0, a.create ? 1 : 0,
            a.kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE ? 1 : 0, a.identity, nullptr);
        if (rc == ZEPH_WRITERHISTORY_RETCODE_OK) {
            EXPECT_GE(o.count, 1) << "a stored sample is handed out in at least one session";
        } else {
            EXPECT_EQ(o.count, 0) << "a failed add hands out nothing";
        }
        // A failed add is expected to report a count of zero, so it puts nothing on the list.
        for (int32_t i = 0; i < o.count; ++i) loaned_.push_back(o.samples[(size_t)i]);
        return rc;
    }
    // Uses one time as both the source time and the time of the write. Tests that need the two to
    // differ, such as those on lifespan, call add() with their own AddArgs.
    int32_t write(uint8_t k, int64_t time = 10, Out *out = nullptr)
    {
        AddArgs a;
        a.key = k;
        const struct ORXNtpTime t = at(time);
        a.sourceTime = &t;
        a.now = &t;
        return add(a, out);
    }
    void returnLoans()
    {
        // Without a history there is nothing to give a loan back to. For the same reason a test
        // that destroys its history itself has to call this first.
        if (history_ == nullptr) return;
        for (struct ZEPH_WriterHistory_Sample *s : loaned_) {
            int32_t freed = 0;
            EXPECT_EQ(WriterHistoryMemoryPlugin_returnSampleLoan(plugin_, &freed, history_, s, nullptr, nullptr),
                      ZEPH_WRITERHISTORY_RETCODE_OK);
        }
        // Cleared so that a second call, such as the one in TearDown after a test's own, does not
        // return a loan twice.
        loaned_.clear();
    }
    /* Acknowledges every entry in every session, as a reliable writer's
     * readers would. */
    void ackAll()
    {
        for (struct WriterHistoryMemoryLink *node = WriterHistoryMemoryLinkList_first(&history_->entryList);
             node != nullptr; node = WriterHistoryMemoryLink_next(node)) {
            auto *e = WriterHistoryMemoryEntry_ofHistoryNode(node);
            // An entry that no session still waits for is passed over.
            if (e->unackedSessionCount != 0) ack(e);
        }
    }

    /* Everything a failed add must leave as it was. */
    struct State {
        Counters counters;
        struct VRAKSequenceNumber nextSn;
        // Indexed by session number, one next SN for each session.
        std::vector<struct VRAKSequenceNumber> sessionNextSns;
        // instances and keyed are the history's own counts; the others are found by walking the
        // lists, so a list that disagrees with its counter shows up too.
        int32_t instances, keyed, alive, disposed, unregistered, emptyRegistered, emptyDisposed, emptyUnregistered;
        int32_t disposedBySn, unregisteredBySn;
        /* The order of the disposed and unregistered lists (first key
         * octets), which autopurge walks from the head. */
        std::vector<uint8_t> disposedOrder, unregisteredOrder;
        // Blocks taken from the pools of session links and session samples, and buffers the owner
        // has handed out. A failed add that forgets to give one back leaves its number too high.
        int32_t linksOut, samplesOut, buffersOut;
        struct ZEPH_WriterHistory_Statistics statistics;
        struct ORXNtpTime lastSourceTimestamp;
        struct VRAKSequenceNumber lastReplacingSn;
        int32_t coherentSetSampleCount;

        // Text for a failed expectation. It leaves out the list orders, the statistics and the
        // high halves of the SNs, so two states that print alike may still be unequal.
        std::string describe() const
        {
            std::ostringstream s;
            s << "entries " << counters.entries << " nonReclaimable " << counters.nonReclaimable << " sessionSamples "
              << counters.sessionSamples << " nextSn " << nextSn.low << " instances " << instances << " alive " << alive
              << " disposed " << disposed << " unregistered " << unregistered << " empty " << emptyRegistered << "/"
              << emptyDisposed << "/" << emptyUnregistered << " links " << linksOut << " samples " << samplesOut
              << " buffers " << buffersOut << " lastTs " << lastSourceTimestamp.sec;
            for (const auto &n : sessionNextSns) s << " sessionNext " << n.low;
            return s.str();
        }
        // A member added to State takes part only when it is compared here as well. The vector
        // sizes are compared ahead of memcmp, so that it never reads past the shorter vector.
        bool operator==(const State &o) const
        {
            return counters == o.counters && nextSn.high == o.nextSn.high && nextSn.low == o.nextSn.low &&
                   sessionNextSns.size() == o.sessionNextSns.size() &&
                   memcmp(sessionNextSns.data(), o.sessionNextSns.data(),
                          sessionNextSns.size() * sizeof(sessionNextSns[0])) == 0 &&
                   instances == o.instances && keyed == o.keyed && alive == o.alive && disposed == o.disposed &&
                   unregistered == o.unregistered && emptyRegistered == o.emptyRegistered &&
                   emptyDisposed == o.emptyDisposed && emptyUnregistered == o.emptyUnregistered &&
                   disposedBySn == o.disposedBySn && unregisteredBySn == o.unregisteredBySn &&
                   disposedOrder == o.disposedOrder && unregisteredOrder == o.unregisteredOrder &&
                   linksOut == o.linksOut && samplesOut == o.samplesOut && buffersOut == o.buffersOut &&
                   memcmp(&statistics, &o.statistics, sizeof(statistics)) == 0 &&
                   ORXNtpTime_compare(&lastSourceTimestamp, &o.lastSourceTimestamp) == 0 &&
                   VRAKSequenceNumber_compareValues(&lastReplacingSn, &o.lastReplacingSn) == 0 &&
                   coherentSetSampleCount == o.coherentSetSampleCount;
        }
    };
    static int32_t listCount(const struct VRAKInlineList *list)
    {
        int32_t n = 0;
        for (struct VRAKInlineListNode *node = VRAKInlineList_getFirst(list); node != nullptr;
             node = VRAKInlineListNode_getNext(node)) {
            ++n;
        }
        return n;
    }
    /* The first key octets of a state list's instances, or of a disposed or
     * unregistered list in time order. */
    std::vector<uint8_t> listOrder(const struct VRAKInlineList *list) const
    {
        // An instance is linked through one node in its state list and another in its time-ordered
        // list. The list's address decides which node is meant, as converting from the wrong one
        // would give a wrong instance address.
        const bool byTime = list == &history_->disposedInstancesBySn || list == &history_->unregisteredInstancesBySn;
        std::vector<uint8_t> keys;
        for (struct VRAKInlineListNode *node = VRAKInlineList_getFirst(list); node != nullptr;
             node = VRAKInlineListNode_getNext(node)) {
            keys.push_back((byTime ? WriterHistoryMemoryKeyedEntry_ofAutopurgeNode(node)
                                   : WriterHistoryMemoryKeyedEntry_ofStateNode(node))
                               ->keyHash.value[0]);
        }
        return keys;
    }
    // Needs a created history and changes nothing in it, so it can be called on both sides of an
    // operation.
    State state()
    {
        State s;
        // The statistics are compared byte by byte, so the record starts from known bytes.
        memset(&s.statistics, 0, sizeof(s.statistics));
        s.counters = snapshot();
        s.nextSn = history_->nextSn;
        for (int32_t i = 0; i < history_->property.sessionCount; ++i) s.sessionNextSns.push_back(session(i)->nextSn);
        s.instances = history_->instanceCount;
        s.keyed = history_->keyedList->nodeCount;
        s.alive = listCount(&history_->aliveInstances);
        s.disposed = listCount(&history_->disposedInstances);
        s.unregistered = listCount(&history_->unregisteredInstances);
        s.emptyRegistered = listCount(&history_->emptyRegisteredInstances);
        s.emptyDisposed = listCount(&history_->emptyDisposedInstances);
        s.emptyUnregistered = listCount(&history_->emptyUnregisteredInstances);
        s.disposedBySn = listCount(&history_->disposedInstancesBySn);
        s.unregisteredBySn = listCount(&history_->unregisteredInstancesBySn);
        s.disposedOrder = listOrder(&history_->disposedInstances);
        s.unregisteredOrder = listOrder(&history_->unregisteredInstances);
        s.linksOut = inUse(history_->sessionSampleInfoPool);
        s.samplesOut = inUse(history_->sessionManager->samplePool);
        s.buffersOut = owner_.buffersOut;
        // Copied by value: the snapshot must not follow the history's later changes.
        s.statistics = *history_->statistics;
        s.lastSourceTimestamp = history_->lastSourceTimestamp;
        s.lastReplacingSn = history_->lastReplacingSn;
        s.coherentSetSampleCount = history_->coherentSetSampleCount;
        return s;
    }

    // Samples still on loan. Those a test gets by other means than add(), such as historical
    // samples, have to be pushed here by hand.
    std::vector<struct ZEPH_WriterHistory_Sample *> loaned_;
};

} // namespace memtest

#endif /* tests_writer_history_memory_MemoryAddFixture_h */
