/* Helpers of the read, take and finish tests: committed entries of one
 * remote writer, a loan record with read/take/finish through it, and a
 * recount of the per-instance READ / NOT_READ entry counts and the
 * read-condition counts. */
#ifndef tests_pres_collator_CollatorReadSupport_h
#define tests_pres_collator_CollatorReadSupport_h

#include <gtest/gtest.h>

#include <vector>

#include "pres/collator/CollatorRead.h"
#include "pres/collator/CollatorKeys.h"
#include "pres/collator/CollatorRead.h"
#include "CollatorCommitSupport.h"

namespace collatortest {

/* What one read or take handed out. */
struct Loan {
    // The two arrays come from the collator and are not owned here: Loan has no destructor, so
    // each one obtained has to go through release(), and the pointers in it must not be used after
    // that.
    void **data = nullptr;
    void **infos = nullptr;
    int32_t dataCount = 0;
    int32_t infoCount = 0;
    PRESReturnCode_t returnCode = 0;
    PRESReturnCode_t instanceStatus = 0;
    uint32_t mask = 0;
    int32_t ok = 0;

    // There is no bounds check: i must lie in 0 to infoCount - 1, and the loan must not have been
    // released yet.
    const PRESSampleInfo &info(int32_t i) const { return static_cast<const PRESLoanedSampleInfo *>(infos[i])->info; }
};

// A mask of -1 has every bit set, so by default no sample, view or instance state is filtered out.
// A test narrows only the argument it is about.
inline PRESPsReaderQueueReadSelection selection(int32_t maxSamples = -1, int32_t sampleMask = -1, int32_t viewMask = -1,
                                                int32_t instanceMask = -1)
{
    PRESPsReaderQueueReadSelection s{};
    s.maxSamples = maxSamples;
    s.sampleStateMask = sampleMask;
    s.viewStateMask = viewMask;
    s.instanceStateMask = instanceMask;
    s.queryFilterIndex = -1;
    s.indexCondition = nullptr;
    return s;
}

/* A keep-all reader with room for 64 samples over 16 instances, reading up
 * to 16 samples at once. */
class ReadFixture : public CommitFixture {
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the values below are the ones in place when
        // createWithWriter() later creates the reader.
        CommitFixture::SetUp();
        PRESCstReaderCollatorChildProperty &p = property_.childProperty;
        p.historyKind = PRES_CST_READER_COLLATOR_KEEP_ALL;
        p.historyDepth = 64;
        p.sampleCount = {8, 64, 8};
        p.maxSamplesPerRemoteWriter = 64;
        p.maxSamplesPerInstance = -1;
        p.instanceCount = {4, 16, 4};
        p.totalInstanceCount = {4, 16, 4};
        p.infoCount = {8, 64, 8};
        p.outstandingReadCount = {2, 4, 1};
        p.maxSamplesPerRead = 16;
    }

    // Call this before put(), which uses both c_ and writer_ without a null check. A null result
    // means that either the reader or the queue of the writer could not be had.
    PRESCstReaderCollator *createWithWriter()
    {
        if (create() == nullptr) return nullptr;
        writer_ = queue(1);
        return writer_ != nullptr ? c_ : nullptr;
    }

    /* Commits an entry of `samples` samples of instance `key`; with
     * messageKind 2 a dispose without data. */
    PRESCstReaderCollatorEntry *put(uint8_t key, int32_t samples = 1, int32_t messageKind = 0)
    {
        EntrySpec s;
        s.key = key;
        s.samples = samples;
        // Sequence numbers run on across calls. From a fresh fixture, put(1, 3) gets firstSn 1 and
        // sourceTime 1001 and moves nextSn_ to 4, so the next put() gets 4 and 1004. The counter
        // moves even if the entry or its commit then fails, which leaves a gap.
        s.firstSn = nextSn_;
        s.sourceTime = 1000 + nextSn_;
        s.messageKind = messageKind;
        s.hasData = messageKind == 0 ? 1 : 0;
        nextSn_ += (uint32_t)samples;
        PRESCstReaderCollatorEntry *e = entry(s);
        if (e == nullptr) return nullptr;
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            /* As the intake stores them: each batch sample with data has its own user data. */
            auto *smp = reinterpret_cast<PRESCstReaderCollatorSample *>(n);
            smp->hasData = s.hasData;
            // A sample still pointing at the shared user data gets a buffer of its own first;
            // otherwise the copy below would write into memory that other samples also use.
            if (s.hasData && smp->userData == c_->sharedUserData) {
                smp->userData = plugin_.getSample(&type_, &smp->userDataBuffer);
            }
            /* The sample's first member: what filters and indexes look at. */
            if (s.hasData && smp->userData != nullptr) memcpy(smp->userData, &sampleValue_, sizeof(sampleValue_));
        }
        e->writerGuid = writer_->writerGuid;
        e->virtualWriterGuid = writer_->writerGuid;
        // A non-null result from put() therefore means that the commit returned 1 and did not hand
        // the entry back.
        if (commitDirect(e, writer_) != 1 || out_.entryReturned) return nullptr;
        return e;
    }

    Loan readOrTake(bool take, const PRESPsReaderQueueReadSelection &sel, const PRESInstanceHandle *h = nullptr)
    {
        Loan l;
        // ok is the result of the call itself, while returnCode and instanceStatus are filled in
        // through pointers, so tests can check them separately. The mask has to stay in the loan
        // because release() passes it on to finish.
        l.ok = PRESCstReaderCollator_readOrTake(c_, &l.returnCode, &l.instanceStatus, &l.data, &l.dataCount, &l.infos,
                                                &l.infoCount, &sel, h, &l.mask, nullptr, take ? 1 : 0, worker_);
        return l;
    }
    Loan read(const PRESPsReaderQueueReadSelection &sel = selection()) { return readOrTake(false, sel); }
    Loan take(const PRESPsReaderQueueReadSelection &sel = selection()) { return readOrTake(true, sel); }

    void release(Loan &l)
    {
        // Finish comes first because it still needs the info array and its count; only then may
        // the arrays go back and the counts be cleared.
        if (l.infos != nullptr) PRESCstReaderCollator_finish(c_, l.infos, l.infoCount, &l.mask, nullptr, worker_);
        PRESCstReaderCollator_returnSampleArrays(c_, &l.infos, &l.data);
        l.dataCount = 0;
        l.infoCount = 0;
    }

    // Only the first byte of the key hash is compared, so instances in a test must differ in that
    // byte.
    static uint8_t keyOf(const PRESSampleInfo &i) { return i.instanceHandle.keyHash[0]; }
    static std::vector<uint8_t> keys(const Loan &l)
    {
        std::vector<uint8_t> v;
        for (int32_t i = 0; i < l.infoCount; ++i) v.push_back(keyOf(l.info(i)));
        return v;
    }
    // Collect these before release(), which sets infoCount to 0 and would make the result empty.
    // The low word is enough because nextSn_ is a 32-bit counter.
    static std::vector<uint32_t> sns(const Loan &l)
    {
        std::vector<uint32_t> v;
        for (int32_t i = 0; i < l.infoCount; ++i) v.push_back(l.info(i).publicationVirtualSn.low);
        return v;
    }

    /* The per-instance entry counts and the read-condition counts agree
     * with what the entries hold. */
    void expectStateCounts()
    {
        int32_t expected[PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT] = {};
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&c_->nonEmptyInstanceList); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            auto *r = reinterpret_cast<PRESCstReaderCollatorRegisteredKeyedEntry *>(n);
            // These count entries, not samples. An entry with one of three samples read adds 1 to
            // both, so their sum can exceed the number of entries.
            int32_t withRead = 0, withUnread = 0;
            for (VRAKInlineListNode *m = VRAKInlineList_getFirst(&r->entries); m != nullptr;
                 m = VRAKInlineListNode_getNext(m)) {
                auto *e = reinterpret_cast<PRESCstReaderCollatorEntry *>(m);
                int32_t read = 0;
                for (VRAKInlineListNode *s = VRAKInlineList_getFirst(&e->samples); s != nullptr;
                     s = VRAKInlineListNode_getNext(s)) {
                    read += reinterpret_cast<PRESCstReaderCollatorSample *>(s)->sampleState == 1 ? 1 : 0;
                }
                EXPECT_EQ(read, e->readSampleCount);
                withRead += read > 0 ? 1 : 0;
                withUnread += read < VRAKInlineList_getSize(&e->samples) ? 1 : 0;
            }
            EXPECT_EQ(withRead, r->readEntryCount);
            EXPECT_EQ(withUnread, r->notReadEntryCount);
            // Instance states 1, 2 and 4 become 0, 2 and 4, and view states 1 and 2 become 0 and
            // 1. Instance state 4 with view state 2 gives 5, hence base 10: slot 10 is for read
            // and slot 11 for unread.
            const int32_t base = 2 * ((r->instanceState & 6) | (r->viewState - 1));
            // An instance adds at most 1 to a slot, however many of its entries match.
            if (withRead > 0) ++expected[base];
            if (withUnread > 0) ++expected[base + 1];
        }
        uint32_t mask = 0;
        for (int32_t i = 0; i < PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT; ++i) {
            // Slots expected to be 0 are compared too, so a count left behind by an instance that
            // is no longer in the list shows up.
            EXPECT_EQ(c_->conditionStateCount[i], expected[i]) << "combination " << i;
            if (expected[i] > 0) mask |= 1u << i;
        }
        EXPECT_EQ(c_->readConditionStateMask, mask);
    }

    /* Nothing on loan: every count of a loan is back at 0. */
    void expectNoLoans()
    {
        EXPECT_EQ(PRESCstReaderCollator_hasOutstandingLoans(c_), 0);
        EXPECT_EQ(c_->outstandingLoanCount, 0);
        EXPECT_EQ(inUse(c_->infoPool), 0);
        // The per-entry checks cover just the entries that polled() returns; the three checks
        // above look at the reader as a whole.
        for (PRESCstReaderCollatorEntry *e : polled()) {
            EXPECT_EQ(e->loanedSampleCount, 0);
            EXPECT_EQ(e->instance->inUse, 0);
            EXPECT_EQ(e->instance->loanedInReadCount, 0);
        }
    }

    PRESCstReaderCollatorRemoteWriterQueue *writer_ = nullptr;
    uint32_t nextSn_ = 1;
    // Set it before calling put(); all samples of one batch get the same value.
    int32_t sampleValue_ = 0; /* written at the start of every sample put() commits */
};

} // namespace collatortest

#endif /* tests_pres_collator_CollatorReadSupport_h */
