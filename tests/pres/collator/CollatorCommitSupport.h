/* Helpers of the commit tests: entries made by hand as the intake would
 * store them, remote-writer queues holding them, and a walk over every list
 * of the collator that recounts what the counters say. */
#ifndef tests_pres_collator_CollatorCommitSupport_h
#define tests_pres_collator_CollatorCommitSupport_h

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "pres/collator/CollatorCommit.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/collator/CollatorRemoteWriterQueue.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "vrak/skiplist/Skiplist.h"
#include "CollatorTestSupport.h"

namespace collatortest {

inline VRAKSequenceNumber sn(uint32_t low) { return VRAKSequenceNumber{0, low}; }
inline VRAKSequenceNumber unknownSn() { return VRAKSequenceNumber{-1, 0xFFFFFFFFu}; }

/* What an entry made by hand looks like. */
struct EntrySpec {
    uint8_t key = 1;
    int32_t samples = 1;
    uint32_t firstSn = 1;    /* physical, and virtual unless virtualSn is set */
    uint32_t virtualSn = 0;  /* 0: as the physical numbers */
    int64_t sourceTime = 0;  /* 0: no source timestamp; else seconds of the first sample, +1 per sample */
    int32_t messageKind = 0; /* with hasData 0: a dispose or unregister without data */
    int32_t hasData = 1;
    uint32_t coherentSet = 0; /* 0: none */
    int32_t strength = 0;
};

class CommitFixture : public CollatorFixture {
protected:
    void TearDown() override
    {
        zeph::pres::detail::setCommitRemovalOps(nullptr);
        if (c_ != nullptr) {
            for (PRESCstReaderCollatorEntry *e : pending_) PRESCstReaderCollator_returnCollatorEntry(c_, e, worker_);
            for (PRESCstReaderCollatorRemoteWriterQueue *q : queues_) {
                PRESCstReaderCollator_returnRemoteWriterQueue(c_, q, nullptr, nullptr, &now_, &now_, 0, worker_);
            }
        }
        queues_.clear();
        protocolHeld_.clear();
        exactCharge_.clear();
        pending_.clear();
        CollatorFixture::TearDown();
    }

    PRESCstReaderCollatorRemoteWriterQueue *queue(uint32_t host, uint32_t virtualHost = 0)
    {
        PRESCstReaderCollatorRemoteWriterProperty p{};
        p.writerGuid = MIGRtpsGuid{host, 0, 0, 0x102};
        if (virtualHost != 0) p.virtualGuid = MIGRtpsGuid{virtualHost, 0, 0, 0x102};
        p.lifespan = infinite();
        PRESCstReaderCollatorRemoteWriterQueue *q =
            PRESCstReaderCollator_getRemoteWriterQueue(c_, nullptr, nullptr, &p, worker_);
        if (q != nullptr) queues_.push_back(q);
        return q;
    }

    PRESCstReaderCollatorEntry *entry(const EntrySpec &s)
    {
        int32_t reason = 0;
        PRESCstReaderCollatorEntry *e =
            PRESCstReaderCollator_getCollatorEntry(c_, &reason, s.samples == 1, s.hasData, 0, 1, 1, worker_);
        if (e == nullptr) return nullptr;
        for (int32_t i = s.samples == 1 ? 1 : 0; i < s.samples; ++i) {
            if (zeph::pres::detail::addBatchSample(c_, e, &reason, worker_) == nullptr) {
                PRESCstReaderCollator_returnCollatorEntry(c_, e, worker_);
                return nullptr;
            }
        }
        e->hasData = s.hasData;
        e->messageKind = s.messageKind;
        e->ownershipStrength = s.strength;
        e->sn = sn(s.firstSn);
        if (s.coherentSet != 0) e->coherentSetSn = sn(s.coherentSet);
        setHandle(&e->instanceHandle, s.key, PRES_INSTANCE_HANDLE_KIND_XCDR);
        uint32_t i = 0;
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples); n != nullptr;
             n = VRAKInlineListNode_getNext(n), ++i) {
            auto *smp = reinterpret_cast<PRESCstReaderCollatorSample *>(n);
            smp->physicalSn = sn(s.firstSn + i);
            smp->virtualSn = sn((s.virtualSn != 0 ? s.virtualSn : s.firstSn) + i);
            if (s.sourceTime != 0) {
                smp->sourceTimestamp = seconds(s.sourceTime + i);
                smp->hasSourceTimestamp = 1;
            }
        }
        return e;
    }

    /* Puts an entry into its writer's queue as the intake does. */
    void enqueue(PRESCstReaderCollatorRemoteWriterQueue *q, PRESCstReaderCollatorEntry *e)
    {
        int32_t existed = 0;
        ASSERT_NE(VRAKSkiplist_assertNodeEA(&q->entries, &existed, e, 0, 0), nullptr);
        ASSERT_EQ(existed, 0);
        e->remoteWriterQueue = q;
        exactCharge_.insert(q);
        const int32_t n = VRAKInlineList_getSize(&e->samples);
        q->queuedSampleCount += n;
        q->chargedSampleCount += n;
        c_->heldSampleCount += n;
    }

    PRESCstReaderCollatorCommitTimes times() const { return PRESCstReaderCollatorCommitTimes{now_, now_}; }

    /* Commits an entry directly (the unordered road) and gives a returned
     * entry back; the outcome in out_. */
    int32_t commitDirect(PRESCstReaderCollatorEntry *e, PRESCstReaderCollatorRemoteWriterQueue *q)
    {
        const PRESCstReaderCollatorCommitTimes t = times();
        const int32_t n = VRAKInlineList_getSize(&e->samples);
        int32_t result = PRESCstReaderCollator_addCollatorEntryToPolled(c_, &out_, e, q, &t, nullptr, nullptr, worker_);
        if (result == 0) {
            pending_.push_back(e);
            return result;
        }
        (void)n;
        if (out_.entryReturned) PRESCstReaderCollator_returnCollatorEntry(c_, e, worker_);
        return result;
    }

    std::vector<PRESCstReaderCollatorEntry *> polled() const
    {
        std::vector<PRESCstReaderCollatorEntry *> v;
        for (PRESCstReaderCollatorEntry *e = c_->firstEntry; e != nullptr; e = e->nextInCollator) v.push_back(e);
        return v;
    }

    static std::vector<PRESCstReaderCollatorEntry *> queued(PRESCstReaderCollatorRemoteWriterQueue *q)
    {
        std::vector<PRESCstReaderCollatorEntry *> v;
        for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&q->entries); n != nullptr;
             n = VRAKSkiplistNode_getNext(n)) {
            v.push_back(static_cast<PRESCstReaderCollatorEntry *>(VRAKSkiplistNode_getUserData(n)));
        }
        return v;
    }

    /* Samples of the queue's entries that wait in virtual-writer queues. */
    int32_t virtualQueuedSamples(const PRESCstReaderCollatorRemoteWriterQueue *q,
                                 std::set<PRESCstReaderCollatorEntry *> *seen)
    {
        int32_t samples = 0;
        if (c_->virtualWriterList == nullptr) return 0;
        for (PRESReaderQueueVirtualWriter *vw =
                 PRESReaderQueueVirtualWriterList_getFirstVirtualWriter(c_->virtualWriterList);
             vw != nullptr; vw = PRESReaderQueueVirtualWriterList_getNextVirtualWriter(c_->virtualWriterList)) {
            for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&vw->virtualSamples); n != nullptr;
                 n = VRAKSkiplistNode_getNext(n)) {
                auto *vs = static_cast<PRESReaderQueueVirtualSample *>(VRAKSkiplistNode_getUserData(n));
                for (int32_t i = 0; i < vs->physicalSampleCount; ++i) {
                    auto *e = static_cast<PRESCstReaderCollatorEntry *>(vs->physicalSamples[i].entry);
                    if (e == nullptr || e->collator != c_ || e->remoteWriterQueue != q) continue;
                    if (seen != nullptr) seen->insert(e);
                    samples += VRAKInlineList_getSize(&e->samples);
                }
            }
        }
        return samples;
    }

    /* The service's held count as a commit or lost call gives it (-1 leaves
     * the last one), so the recount knows the writer's whole charge. */
    void noteProtocolHeld(const PRESCstReaderCollatorRemoteWriterQueue *q, int32_t heldCount)
    {
        if (heldCount == -1) return;
        protocolHeld_[q] = heldCount;
        exactCharge_.insert(q);
    }

    /* Walks the polled list, every instance's entries, every queue and
     * every virtual-writer queue: no entry is both queued and committed, the
     * counters match a recount, and the charge of each writer whose entries
     * the fixture queued is exactly what the service holds plus the samples
     * queued and waiting in virtual-writer queues (a batch entry counts all
     * its samples). The intake charges by its own rule (the service's count
     * covers the DATA being delivered), so its writers skip that identity. */
    void expectConsistent()
    {
        std::set<PRESCstReaderCollatorEntry *> inPolled;
        int32_t polledSamples = 0;
        for (PRESCstReaderCollatorEntry *e : polled()) {
            EXPECT_TRUE(inPolled.insert(e).second) << "entry twice in the polled list";
            EXPECT_NE(e->instance, nullptr);
            EXPECT_EQ(e->unlinked, 0);
            polledSamples += VRAKInlineList_getSize(&e->samples);
        }
        EXPECT_EQ(polledSamples, c_->entryListSampleCount);
        std::set<PRESCstReaderCollatorEntry *> inInstances;
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&c_->nonEmptyInstanceList); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            auto *r = reinterpret_cast<PRESCstReaderCollatorRegisteredKeyedEntry *>(n);
            int32_t samples = 0;
            for (VRAKInlineListNode *m = VRAKInlineList_getFirst(&r->entries); m != nullptr;
                 m = VRAKInlineListNode_getNext(m)) {
                auto *e = reinterpret_cast<PRESCstReaderCollatorEntry *>(m);
                inInstances.insert(e);
                EXPECT_EQ(e->instance, r);
                samples += VRAKInlineList_getSize(&e->samples);
            }
            EXPECT_EQ(samples, r->sampleCount);
        }
        EXPECT_EQ(inInstances, inPolled) << "instances and the polled list hold different entries";
        int32_t queuedHeld = 0;
        for (PRESCstReaderCollatorRemoteWriterQueue *q : queues_) {
            int32_t samples = 0;
            for (PRESCstReaderCollatorEntry *e : queued(q)) {
                EXPECT_EQ(inPolled.count(e), 0u) << "entry both queued and committed";
                samples += VRAKInlineList_getSize(&e->samples);
            }
            EXPECT_EQ(samples, q->queuedSampleCount);
            std::set<PRESCstReaderCollatorEntry *> waiting;
            const int32_t virtualSamples = virtualQueuedSamples(q, &waiting);
            for (PRESCstReaderCollatorEntry *e : waiting) {
                EXPECT_EQ(inPolled.count(e), 0u) << "entry both waiting and committed";
            }
            EXPECT_EQ(virtualSamples, q->virtualQueuedSampleCount);
            EXPECT_EQ(static_cast<int32_t>(waiting.size()), q->virtualQueuedEntryCount);
            const auto held = protocolHeld_.find(q);
            if (exactCharge_.count(q) != 0) {
                EXPECT_EQ(q->chargedSampleCount,
                          (held != protocolHeld_.end() ? held->second : 0) + samples + virtualSamples)
                    << "the writer's charge is not the samples it holds";
            }
            queuedHeld += q->chargedSampleCount;
        }
        int32_t countedCommitted = 0;
        for (PRESCstReaderCollatorEntry *e : polled()) {
            if (e->counted) countedCommitted += VRAKInlineList_getSize(&e->samples);
        }
        EXPECT_EQ(c_->heldSampleCount, countedCommitted + queuedHeld);
    }

    std::vector<PRESCstReaderCollatorRemoteWriterQueue *> queues_;
    std::map<const PRESCstReaderCollatorRemoteWriterQueue *, int32_t> protocolHeld_;
    std::set<const PRESCstReaderCollatorRemoteWriterQueue *> exactCharge_;
    std::vector<PRESCstReaderCollatorEntry *> pending_;
    PRESCstReaderCollatorCommitOutcome out_{};
};

} // namespace collatortest

#endif /* tests_pres_collator_CollatorCommitSupport_h */
