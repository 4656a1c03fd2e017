/* Read, take and finish on the unkeyed reader queue: samples offered
 * through newData are handed out on loan with their infos (states, ranks,
 * times, handles), selected by the state masks and limits; take removes at
 * once and frees at the last finish; the pseudo-sample, expiry, info pool
 * exhaustion and infos of another owner; no heap allocation once warm. */
#include "pres/readerQueue/IndexManager.h"
#include "support/AllocFailureWalk.h"
#include "pres/readerQueue/GroupSampleList.h"
#include "pres/readerQueue/UnkeyedReaderQueueCommit.h"
#include "pres/readerQueue/UnkeyedReaderQueue_impl.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/worker/Worker.h"
#include "UnkeyedQueueReadFixture.h"

namespace {

using namespace urqtest;

// Walks one take from offer to finish. The three values leave the polled list at the call but
// still count in sampleCount while on loan, and the release has to bring the sample, reservation,
// entry and loan counts back to zero.
TEST_F(UnkeyedQueueRead, takeHandsOutEverySampleWithItsInfoAndFinishFreesThem)
{
    offerValues(1, 3);
    Loan loan;
    ASSERT_EQ(readOrTake(true, loan, selection()), 1);
    EXPECT_EQ(loan.failReason, PRES_RETURN_OK);
    ASSERT_EQ(loan.dataCount, 3);
    EXPECT_EQ(loan.infoCount, 3);
    EXPECT_EQ(values(loan), (std::vector<uint32_t>{11, 12, 13}));
    // The writer GUID as its four words in network order: 0x0A0B0C0D, 0x11223344, 0x55667788 and
    // 0x00000102. Each info's publication handle must carry exactly these 16 bytes.
    const uint8_t writerBytes[16] = {0x0A, 0x0B, 0x0C, 0x0D, 0x11, 0x22, 0x33, 0x44,
                                     0x55, 0x66, 0x77, 0x88, 0x00, 0x00, 0x01, 0x02};
    for (int32_t i = 0; i < 3; ++i) {
        const PRESSampleInfo &info = loan.info(i);
        EXPECT_EQ(info.sampleState, 2);
        EXPECT_EQ(info.viewState, 1); /* every info of the call shows the earlier view state */
        EXPECT_EQ(info.instanceState, 1);
        // The rank counts the samples that follow in the same call, so three samples show 2, 1 and
        // 0.
        EXPECT_EQ(info.sampleRank, 2 - i);
        EXPECT_EQ(info.generationRank, 0);
        EXPECT_EQ(info.absoluteGenerationRank, 0);
        EXPECT_EQ(info.validData, 1);
        EXPECT_EQ(info.publicationSn.low, (uint32_t)i + 1);
        EXPECT_EQ(info.publicationHandle.length, 16u);
        EXPECT_EQ(info.publicationHandle.valid, 1);
        EXPECT_EQ(memcmp(info.publicationHandle.keyHash, writerBytes, 16), 0);
        EXPECT_EQ(info.instanceHandle.valid, 0);
        EXPECT_EQ(info.receptionTimestamp.sec, 7);
        EXPECT_EQ(info.receptionTimestamp.nanosec, 500000001u); /* the formula rounds up */
        EXPECT_EQ(info.sourceTimestamp.sec, -1);
        EXPECT_EQ(info.coherentSetInfo, nullptr);
        // The owner mark is what finish goes by: it takes back the infos that carry this queue and
        // leaves the others where they are.
        EXPECT_EQ(static_cast<PRESLoanedSampleInfo *>(loan.infos[i])->owner, q);
    }
    // Reception numbers rise in the order of intake. The test checks the order and not the values,
    // so it does not depend on where the count starts.
    EXPECT_LT(loan.info(0).receptionSn.low, loan.info(1).receptionSn.low);
    EXPECT_EQ(q->viewState, 2);
    EXPECT_EQ(q->polledSampleCount, 0);
    EXPECT_EQ(q->polledHead, nullptr);
    // A take unlinks the entries from the polled list, yet their storage stays in use because the
    // caller still holds pointers into it. That is why polledSampleCount is 0 while sampleCount is
    // 3.
    EXPECT_EQ(q->sampleCount, 3); /* on loan until finish */
    EXPECT_EQ(q->outstandingLoanCount, 3);
    EXPECT_TRUE(PRESPsReaderQueue_hasOutstandingLoans(q));
    // The read state that the call kept up to date must equal the one computed afresh from the
    // queue. If the two drift apart, read conditions would report the wrong state.
    EXPECT_EQ(readState, PRESPsReaderQueue_computeReadConditionState(q));

    release(loan);
    EXPECT_FALSE(PRESPsReaderQueue_hasOutstandingLoans(q));
    EXPECT_EQ(q->sampleCount, 0);
    // The reservation has to go back together with the sample. A count left here would shrink the
    // room for later samples even though the queue is empty.
    EXPECT_EQ(q->reservedSampleCount, 0);
    EXPECT_EQ(q->readEntryCount, 0);
    EXPECT_EQ(q->unreadEntryCount, 0);
    // The toy type counts its living sample objects, so zero shows that the finish destroyed what
    // the intake had created.
    EXPECT_EQ(toyCounters().live, 0);
}

/* A brief take fills the fields it names as a full one does, over pool
 * records filled with garbage, and gives everything back at finish. */
TEST_F(UnkeyedQueueRead, briefTakeFillsTheFieldsItNamesAsAFullTakeDoes)
{
    // The fields compared between the two rounds. The defaulted equality lets whole vectors be
    // compared in one check, so a field added here is covered without further code.
    struct Brief {
        int32_t sampleState, viewState, instanceState, sampleRank, validData;
        uint32_t publicationSnLow;
        int64_t sourceSec;
        int32_t instanceValid;
        bool operator==(const Brief &) const = default;
    };
    // Indexed by the content constant itself, so PRES_READ_INFO_ALL and PRES_READ_INFO_BRIEF must
    // both stay below 2.
    std::vector<Brief> seen[2];
    for (const int32_t content : {PRES_READ_INFO_ALL, PRES_READ_INFO_BRIEF}) {
        q->viewState = 1; /* each round starts NEW */
        void *records[3];
        // The three records are held at the same time before any goes back. Getting and returning
        // them one by one could fill the same buffer three times and leave the others without the
        // pattern.
        for (void *&r : records) {
            r = VRAKFastBufferPool_getBuffer(q->infoPool);
            ASSERT_NE(r, nullptr);
            // With 0x5A in every byte, a field that the take forgets to write shows up as garbage
            // and cannot pass for a plausible zero.
            memset(r, 0x5A, sizeof(PRESLoanedSampleInfo));
        }
        for (void *r : records) VRAKFastBufferPool_returnBuffer(q->infoPool, r);
        // The same queue serves both rounds, so the second needs new sequence numbers: 1 to 3 for
        // the full infos, then 4 to 6 for the brief ones.
        offerValues(content == PRES_READ_INFO_ALL ? 1 : 4, 3);
        PRESPsReaderQueueReadSelection sel = selection();
        sel.infoContent = content;
        Loan loan;
        ASSERT_EQ(readOrTake(true, loan, sel), 1);
        ASSERT_EQ(loan.dataCount, 3);
        for (int32_t i = 0; i < 3; ++i) {
            const PRESSampleInfo &info = loan.info(i);
            // Sequence numbers are made relative to their round so that the two vectors can be
            // equal: in the brief round 4 - 3 gives 1, as in the full round.
            seen[content].push_back({info.sampleState, info.viewState, info.instanceState, info.sampleRank,
                                     info.validData, info.publicationSn.low - (content == PRES_READ_INFO_ALL ? 0 : 3),
                                     info.sourceTimestamp.sec, info.instanceHandle.valid});
            // These three are checked outside the comparison because they hold pointers. A brief
            // info needs them as much as a full one, or the 0x5A pattern would be left in a
            // pointer that is used later.
            EXPECT_EQ(info.coherentSetInfo, nullptr);
            EXPECT_EQ(static_cast<PRESLoanedSampleInfo *>(loan.infos[i])->owner, q);
            EXPECT_NE(static_cast<PRESLoanedSampleInfo *>(loan.infos[i])->loanedSample, nullptr);
        }
        release(loan);
        EXPECT_EQ(q->sampleCount, 0);
        EXPECT_EQ(q->outstandingLoanCount, 0);
    }
    EXPECT_EQ(seen[PRES_READ_INFO_BRIEF], seen[PRES_READ_INFO_ALL]);
    // Equality alone would also hold if both rounds were wrong in the same way, so one rank is
    // checked against its known value: first of three, hence 2.
    EXPECT_EQ(seen[PRES_READ_INFO_BRIEF][0].sampleRank, 2);
    EXPECT_EQ(toyCounters().live, 0);
}

/* A GUID's bytes in a sample info are its words in network order, the
 * unknown GUID all zero; a GUID with only one word set is not taken for the
 * unknown one. */
TEST(SampleInfoGuidBytes, wordsInNetworkOrder)
{
    struct Case {
        MIGRtpsGuid guid;
        uint8_t bytes[16];
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0}},
        {{0x0A0B0C0Du, 0x11223344u, 0x55667788u, 0x000001C2u},
         {0x0A, 0x0B, 0x0C, 0x0D, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x00, 0x00, 0x01, 0xC2}},
        {{0, 0, 0, 0x02u}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02}},
        {{0x80000000u, 0, 0, 0}, {0x80, 0}},
    };
    for (const Case &c : cases) {
        uint8_t out[16];
        // The buffer starts as 0xEE so that a byte the conversion skips is noticed, above all in
        // the cases whose expected bytes are mostly zero.
        memset(out, 0xEE, sizeof(out));
        PRESSampleInfo_guidToBytes(out, &c.guid);
        EXPECT_EQ(memcmp(out, c.bytes, 16), 0) << std::hex << c.guid.hostId << ' ' << c.guid.objectId;
    }
}

/* The queue's GUID tests read the GUID as two words: a GUID that differs
 * in any one word, high bit or low bit, is another one, and one with any
 * word set is not the unknown GUID. */
TEST(UnkeyedQueueGuidWords, equalityAndZeroSeeEveryWord)
{
    const MIGRtpsGuid base = {0x0A0B0C0Du, 0x11223344u, 0x55667788u, 0x000001C2u};
    EXPECT_TRUE(zeph::pres::detail::urqGuidEqual(&base, &base));
    const MIGRtpsGuid zero = {0, 0, 0, 0};
    EXPECT_TRUE(zeph::pres::detail::urqGuidIsZero(&zero));
    EXPECT_FALSE(zeph::pres::detail::urqGuidIsZero(&base));
    // Four words times two bits give eight GUIDs that each differ from the base in a single bit.
    // Lowest and highest bits are used because a comparison that joins two 32-bit words into one
    // is most easily wrong at the edges of its halves.
    for (int word = 0; word < 4; ++word) {
        for (const uint32_t bit : {1u, 0x80000000u}) {
            MIGRtpsGuid other = base;
            MIGRtpsGuid one = zero;
            // The pointer arrays let the loop pick a word by its index. With word 1 and the high
            // bit, other.appId turns from 0x11223344 into 0x91223344, while one has just
            // 0x80000000 in appId.
            uint32_t *otherWords[] = {&other.hostId, &other.appId, &other.instanceId, &other.objectId};
            uint32_t *oneWords[] = {&one.hostId, &one.appId, &one.instanceId, &one.objectId};
            *otherWords[word] ^= bit;
            *oneWords[word] = bit;
            EXPECT_FALSE(zeph::pres::detail::urqGuidEqual(&base, &other)) << word << ' ' << bit;
            // Compared the other way round as well, since equality must not depend on which
            // argument holds the changed word.
            EXPECT_FALSE(zeph::pres::detail::urqGuidEqual(&other, &base)) << word << ' ' << bit;
            EXPECT_FALSE(zeph::pres::detail::urqGuidIsZero(&one)) << word << ' ' << bit;
        }
    }
}

// In the sample state mask 1 selects READ, 2 selects NOT_READ and 3 both. Three reads in a row
// show that handing a sample out marks it READ but leaves it in the queue.
TEST_F(UnkeyedQueueRead, notReadMaskReturnsSamplesOnceThenAllShowRead)
{
    offerValues(1, 2);
    Loan first;
    ASSERT_EQ(readOrTake(false, first, selection(-1, 2)), 1);
    EXPECT_EQ(values(first), (std::vector<uint32_t>{11, 12}));
    // The info shows the state from before this read, so it still says NOT_READ although the entry
    // counts below have already moved to READ.
    EXPECT_EQ(first.info(0).sampleState, 2);
    EXPECT_EQ(q->readEntryCount, 2);
    EXPECT_EQ(q->unreadEntryCount, 0);
    release(first);

    Loan second;
    ASSERT_EQ(readOrTake(false, second, selection(-1, 2)), 1);
    // Finding no match is a success with zero samples: the call returns 1 and leaves the count at
    // 0.
    EXPECT_EQ(second.dataCount, 0);
    release(second);

    Loan third;
    ASSERT_EQ(readOrTake(false, third, selection(-1, 3)), 1);
    ASSERT_EQ(third.dataCount, 2);
    EXPECT_EQ(third.info(0).sampleState, 1);
    EXPECT_EQ(third.info(1).viewState, 2); /* the first read handed out the newest generation */
    release(third);
    // Finishing a read, unlike finishing a take, keeps the entries, so both samples are still
    // polled and counted after three loans.
    EXPECT_EQ(q->polledSampleCount, 2);
    EXPECT_EQ(q->sampleCount, 2);
}

// The same two samples are on loan twice, first through a read and then through a take. The take
// unlinks them, and the storage must outlive the earlier loan because its holder still has the
// pointers.
TEST_F(UnkeyedQueueRead, takeOfASampleOnLoanFreesItAtTheLastFinish)
{
    offerValues(1, 2);
    Loan read;
    ASSERT_EQ(readOrTake(false, read, selection()), 1);
    Loan take;
    ASSERT_EQ(readOrTake(true, take, selection()), 1);
    ASSERT_EQ(take.dataCount, 2);
    // The read before it has already marked the samples, so the take reports them as READ.
    EXPECT_EQ(take.info(0).sampleState, 1);
    EXPECT_EQ(q->polledSampleCount, 0);
    // Loans are counted per sample handed out and not per stored sample: two from the read and two
    // from the take make 4, although only two samples exist.
    EXPECT_EQ(q->outstandingLoanCount, 4);
    release(take);
    EXPECT_EQ(q->sampleCount, 2); /* the read still holds them */
    EXPECT_EQ(toyCounters().live, 2);
    release(read);
    EXPECT_EQ(q->sampleCount, 0);
    EXPECT_EQ(q->reservedSampleCount, 0);
    EXPECT_EQ(toyCounters().live, 0);
}

// Ten samples are offered so that there are more than the cap of 8 per read. The loop reads
// without taking, so each case meets the same ten.
TEST_F(UnkeyedQueueRead, limitsBoundTheWholeArray)
{
    offerValues(1, 10);
    struct Case {
        int32_t maxSamples;
        int32_t expected;
    };
    /* 0: nothing; -1 and more than the queue's 8 per read: capped at 8. */
    for (const Case &c : {Case{0, 0}, Case{3, 3}, Case{-1, 8}, Case{50, 8}}) {
        Loan loan;
        ASSERT_EQ(readOrTake(false, loan, selection(c.maxSamples)), 1);
        EXPECT_EQ(loan.failReason, PRES_RETURN_OK);
        EXPECT_EQ(loan.dataCount, c.expected) << c.maxSamples;
        release(loan);
    }
    /* Arrays that already hold 5 samples take at most 3 more. */
    Loan loan;
    // The second call adds to the arrays of the first. It starts at the front of the queue again,
    // so the take hands out the first three samples a second time, behind the five already there.
    ASSERT_EQ(readOrTake(false, loan, selection(5)), 1);
    ASSERT_EQ(readOrTake(true, loan, selection(-1)), 1);
    EXPECT_EQ(loan.dataCount, 8);
    // Ranks are counted within one call: the three appended samples get 2, 1, 0, while the five
    // from the first call keep 4 down to 0.
    EXPECT_EQ(loan.info(5).sampleRank, 2);
    EXPECT_EQ(loan.info(7).sampleRank, 0);
    EXPECT_EQ(loan.info(0).sampleRank, 4); /* ranks of the first call stay */
    release(loan);
    // The take had room for 8 - 5 = 3 samples, so 10 - 3 = 7 remain.
    EXPECT_EQ(q->polledSampleCount, 7);
}

// Each selection misses through one mask and leaves the others open at -1: view state 2 while the
// stream is still new, instance state 6 while it is alive, and sample state 1 while the sample is
// unread. Takes are used so that a wrong match would also show as a missing sample at the end.
TEST_F(UnkeyedQueueRead, stateMasksThatMissReadNothing)
{
    offerValues(1, 1);
    for (const PRESPsReaderQueueReadSelection &sel :
         {PRESPsReaderQueueReadSelection{-1, -1, 2, -1, -1, nullptr, PRES_READ_INFO_ALL},
          PRESPsReaderQueueReadSelection{-1, -1, -1, 6, -1, nullptr, PRES_READ_INFO_ALL},
          PRESPsReaderQueueReadSelection{-1, 1, -1, -1, -1, nullptr, PRES_READ_INFO_ALL}}) {
        Loan loan;
        ASSERT_EQ(readOrTake(true, loan, sel), 1);
        EXPECT_EQ(loan.dataCount, 0);
        release(loan);
    }
    EXPECT_EQ(q->polledSampleCount, 1);
}

// The pseudo-sample reports a change of the instance state and has no value. The read leaves it
// pending and marks it READ, and the take clears it, just as with a real sample.
TEST_F(UnkeyedQueueRead, pendingPseudoSampleComesLastAndGoesOnTake)
{
    offerValues(1, 1);
    int32_t added = 0;
    uint32_t queryStates[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
    ORXNtpTime at = {9, 0};
    PRESPsReaderQueue_addNotAliveSample(q, &added, rwq, queryStates, &at);
    ASSERT_EQ(added, 1);
    ASSERT_TRUE(q->notAliveSamplePending);
    Loan first;
    ASSERT_EQ(readOrTake(false, first, selection()), 1);
    ASSERT_EQ(first.dataCount, 2);
    EXPECT_EQ(first.info(1).validData, 0);
    EXPECT_EQ(first.info(1).sampleState, 2);
    // The data array still needs an entry at this index to stay parallel to the infos, so it holds
    // the queue's shared sample. A reader has to look at validData before it uses the value.
    EXPECT_EQ(first.data[1], q->sharedSample);
    // No writer published this sample, so its sequence number is a negative one that no real
    // sample carries.
    EXPECT_EQ(first.info(1).publicationSn.high, -1);
    EXPECT_EQ(first.info(1).instanceState, q->instanceState);
    release(first);
    Loan second;
    ASSERT_EQ(readOrTake(true, second, selection()), 1);
    ASSERT_EQ(second.dataCount, 2);
    EXPECT_EQ(second.info(1).sampleState, 1);
    release(second);
    // The pending flag is what keeps the pseudo-sample in later reads, so the take has to clear it
    // along with the counts checked next.
    EXPECT_FALSE(q->notAliveSamplePending);
    EXPECT_EQ(q->readEntryCount, 0);
    EXPECT_EQ(q->unreadEntryCount, 0);
}

TEST_F(UnkeyedQueueRead, expiredEntryIsNeverHandedOutAndCountsOnce)
{
    offerValues(1, 2);
    // The expiration time is set by hand on the first entry, the one with value 11. The clock does
    // not have to move for it to be out of date.
    q->polledHead->expirationTime = {50, 0}; /* before the clock's 100 s */
    Loan loan;
    ASSERT_EQ(readOrTake(false, loan, selection()), 1);
    EXPECT_EQ(values(loan), (std::vector<uint32_t>{12}));
    // The entry had never been read, so it counts as expired. An entry that expires after a read
    // does not raise this counter.
    EXPECT_EQ(q->counters.expiredCount, 1);
    EXPECT_EQ(q->sampleCount, 1);
    release(loan);
}

// An entry that runs out during a loan cannot be freed at that moment, since the caller still uses
// the sample. The finish that ends the last loan finds it out of date and removes it.
TEST_F(UnkeyedQueueRead, entryExpiringWhileOnLoanGoesAtFinish)
{
    offerValues(1, 1);
    Loan loan;
    ASSERT_EQ(readOrTake(false, loan, selection()), 1);
    q->polledHead->expirationTime = {50, 0};
    release(loan);
    EXPECT_EQ(q->polledHead, nullptr);
    EXPECT_EQ(q->sampleCount, 0);
    EXPECT_EQ(q->reservedSampleCount, 0);
    EXPECT_EQ(q->readEntryCount, 0);
}

/* A clock that counts its reads and can fail. */
struct CountingClock {
    // Must stay the first member, with the clock's parent first inside it: countingClockGetTime
    // turns the ORXClock pointer it is given straight back into a CountingClock pointer.
    TestClock base;
    int32_t reads;
    bool fails;
};

// Counts the attempt before it decides on failure, so that a failing read is counted too. On
// failure it returns 0 and leaves the time unwritten.
int32_t countingClockGetTime(ORXClock *clock, ORXNtpTime *time) noexcept
{
    auto *c = reinterpret_cast<CountingClock *>(clock);
    ++c->reads;
    if (c->fails) return 0;
    *time = c->base.now;
    return 1;
}

/* Finish reads the clock at most once, and only for a sample handed back
 * untaken whose entry can expire; an entry found expired then goes, and
 * none goes when the clock fails. */
TEST_F(UnkeyedQueueRead, finishReadsTheClockOnlyForUntakenSamplesThatCanExpire)
{
    // Both times are judged against the fixture clock's 100 s: 50 has passed and 150 has not. Two
    // samples are on loan in every row, so one expected read also shows that the time is fetched
    // once and used for both.
    struct Case {
        const char *name;
        bool take;
        ORXNtpTime expiration; /* sec -1: infinite */
        bool clockFails;
        int32_t reads;
        int32_t samplesLeft;
    };
    const Case cases[] = {
        {"taken", true, {50, 0}, false, 0, 0},
        {"read, no lifespan", false, {-1, 0}, false, 0, 2},
        {"read, not yet expired", false, {150, 0}, false, 1, 2},
        {"read, expired while on loan", false, {50, 0}, false, 1, 0},
        {"read, expired, clock fails", false, {50, 0}, true, 1, 2},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // A new queue for each case, so that entries and counts left by one row cannot change the
        // next.
        create(makeProperty());
        offerValues(1, 2);
        Loan loan;
        ASSERT_EQ(readOrTake(k.take, loan, selection()), 1);
        ASSERT_EQ(loan.dataCount, 2);
        // After a take the polled list is already empty, so the loop reaches just the entries that
        // a read has left in place.
        for (PRESPsReaderQueueEntry *e = q->polledHead; e != nullptr; e = e->polledNext) {
            if (k.expiration.sec < 0) {
                ORXNtpTime_setInfinite(&e->expirationTime);
            } else {
                e->expirationTime = k.expiration;
            }
        }
        // A copy of the fixture's clock, which gives it the same current time. It is put in after
        // the loan was made, so the count covers the finish alone.
        CountingClock counting = {clock, 0, k.clockFails};
        counting.base.parent.getTime = countingClockGetTime;
        q->clock = &counting.base.parent;
        release(loan);
        // The fixture's clock goes back before counting leaves its scope; otherwise the queue
        // would keep a pointer to a dead local.
        q->clock = &clock.parent;
        EXPECT_EQ(counting.reads, k.reads);
        EXPECT_EQ(q->sampleCount, k.samplesLeft);
        EXPECT_EQ(q->outstandingLoanCount, 0);
    }
}

// Three samples wait but the pool can hold just two infos. The call still returns 1 with the two
// it could describe and gives the shortage in failReason, so a caller must look at both. The third
// sample stays polled for a later call.
TEST_F(UnkeyedQueueRead, infoPoolExhaustionReturnsWhatWasGathered)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.childProperty.initialInfos = 2;
    p.childProperty.maxInfos = 2;
    create(p);
    offerValues(1, 3);
    Loan loan;
    ASSERT_EQ(readOrTake(true, loan, selection()), 1);
    EXPECT_EQ(loan.failReason, PRES_RETURN_OUT_OF_RESOURCES);
    EXPECT_EQ(values(loan), (std::vector<uint32_t>{11, 12}));
    EXPECT_EQ(q->outstandingLoanCount, 2);
    EXPECT_EQ(q->polledSampleCount, 1);
    release(loan);
    EXPECT_EQ(q->sampleCount, 1);
}

TEST_F(UnkeyedQueueRead, finishLeavesInfosOfAnotherOwner)
{
    offerValues(1, 1);
    Loan loan;
    ASSERT_EQ(readOrTake(false, loan, selection()), 1);
    // An info whose owner is not this queue, placed behind the real one. Its owner can be any
    // other address, here that of a local, because finish needs it for comparison alone.
    PRESLoanedSampleInfo foreign = {};
    int other = 0;
    foreign.owner = &other;
    loan.infos[1] = &foreign;
    uint32_t queryStates[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
    // Finish is called directly because the count has to include the added info: 2, where
    // loan.infoCount is 1.
    PRESPsReaderQueue_finish(q, loan.infos, 2, &readState, queryStates, nullptr);
    // Finish clears the slots it has handled and leaves the foreign one, so what remains in the
    // array is what still has to be given back to its own owner.
    EXPECT_EQ(loan.infos[0], nullptr);
    EXPECT_EQ(loan.infos[1], &foreign);
    EXPECT_EQ(q->outstandingLoanCount, 0);
    PRESPsReaderQueue_returnSampleArrays(q, &loan.infos, &loan.data);
}

TEST_F(UnkeyedQueueRead, readTakeAndFinishAllocateNothingOnceWarm)
{
    offerValues(1, 4);
    // The warm-up has to reach the same peak as the armed part. With one loan at a time the pools
    // would grow for one, and the second loan below would still need the heap.
    for (int round = 0; round < 2; ++round) { /* two loans at once, as below */
        Loan warm[2];
        ASSERT_EQ(readOrTake(false, warm[0], selection()), 1);
        ASSERT_EQ(readOrTake(false, warm[1], selection()), 1);
        release(warm[0]);
        release(warm[1]);
    }
    // From here to the disarm a heap allocation is made to fail, and the zero returned there shows
    // that none was tried. The results are kept in locals and checked afterwards, so that the
    // message of a failing check cannot allocate in between.
    zeph::osapi::detail::heapFailAllocation(1, true, true);
    Loan read;
    const int32_t readOk = readOrTake(false, read, selection());
    Loan take;
    const int32_t takeOk = readOrTake(true, take, selection());
    const int32_t counts = read.dataCount + take.dataCount;
    release(read);
    release(take);
    EXPECT_EQ(zeph::osapi::detail::heapFaultDisarm(), 0);
    EXPECT_EQ(readOk, 1);
    EXPECT_EQ(takeOk, 1);
    // The read left all four samples in place, so the take found the same four: 4 + 4.
    EXPECT_EQ(counts, 8);
}

// A call that finds nothing must not leave the caller with arrays it has borrowed, since a caller
// that sees zero samples may have nothing to finish. Both kinds of call are repeated with the heap
// armed, so that a pair lost per round would empty the pool or make it grow.
TEST_F(UnkeyedQueueRead, readsThatHandOutNothingGiveTheirArraysBack)
{
    offerValues(1, 2);
    Loan warm;
    ASSERT_EQ(readOrTake(false, warm, selection(-1, 2)), 1); /* the samples turn READ */
    release(warm);
    const int32_t poolBuffers = VRAKFastBufferPool_getBufferCount(q->ptrArrayPool);
    zeph::osapi::detail::heapFailAllocation(1, true, true);
    int32_t kept = 0;
    for (int round = 0; round < 64 && kept == 0; ++round) {
        Loan loan; /* NOT_READ only: nothing matches */
        const int32_t ok = readOrTake(round % 2 == 0, loan, selection(-1, 2));
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(loan.failReason, PRES_RETURN_OK);
        EXPECT_EQ(loan.dataCount, 0);
        // Counts the arrays still in the caller's hands. The loop ends at the first round that
        // keeps one, and the next line gives them back so that the failure does not leak into the
        // teardown.
        kept = (loan.data != nullptr ? 1 : 0) + (loan.infos != nullptr ? 1 : 0);
        if (kept != 0) PRESPsReaderQueue_returnSampleArrays(q, &loan.infos, &loan.data);
    }
    EXPECT_EQ(zeph::osapi::detail::heapFaultDisarm(), 0);
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(VRAKFastBufferPool_getBufferCount(q->ptrArrayPool), poolBuffers);
    /* Arrays the caller passed stay with it. */
    Loan held;
    ASSERT_EQ(readOrTake(false, held, selection(1)), 1);
    ASSERT_EQ(held.dataCount, 1);
    // Both pointers are noted before a second call that matches nothing. That call must leave the
    // arrays and the one sample in them alone, since the earlier loan still has to be finished
    // through them.
    void **data = held.data;
    void **infos = held.infos;
    ASSERT_EQ(readOrTake(true, held, selection(-1, 2)), 1);
    EXPECT_EQ(held.data, data);
    EXPECT_EQ(held.infos, infos);
    EXPECT_EQ(held.dataCount, 1);
    release(held);
    // Both values are still there, which shows that the take with no match removed nothing and
    // that finishing the read kept its sample.
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 12}));
}

// A filter callback gives two answers: the verdict through passes and, as its return value,
// whether the evaluation worked. This one serves as the reader's content filter, so that no
// offered sample is dropped.
int32_t passEverything(void *, int32_t *passes, ORXCdrStream *, const PRESPsReaderQueueSample *)
{
    *passes = 1;
    return 1;
}

// Judges the sample by its serialized form. The value is copied out with memcpy because the cursor
// need not be aligned for a 32-bit read, and it is swapped when the stream has the other byte
// order: 12 passes, 13 does not.
int32_t passEvenValues(void *, int32_t *passes, ORXCdrStream *stream, const PRESPsReaderQueueSample *)
{
    uint32_t v;
    memcpy(&v, stream->cursor, 4);
    if (stream->needByteSwap) v = __builtin_bswap32(v);
    *passes = v % 2 == 0;
    return 1;
}

// Follows one query filter through its life: members are picked at intake, a read moves them from
// NOT_READ to READ, and a take removes them from the member list. The other samples of the queue
// stay untouched.
TEST_F(UnkeyedQueueRead, queryFilterReadsItsMembersAndReportsItsChanges)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.childProperty.maxQueryConditionFilters = 2;
    create(p);
    PRESPsReaderQueueContentFilter filter = {};
    filter.evaluateSerialized = passEverything;
    PRESPsReaderQueue_setContentFilterPolicy(q, &filter);
    q->queryConditionFilters[1].evaluateSerialized = passEvenValues;
    // The mask has one bit per filter index, so 2 switches on filter 1 and leaves filter 0 off. It
    // is set before the samples are offered because membership is worked out at their intake.
    q->activeQueryFilterMask = 2;
    offerValues(1, 4); /* 11 .. 14 */
    ASSERT_EQ(q->queryConditionFilters[1].notReadCount, 2);
    PRESPsReaderQueueReadSelection sel = selection();
    sel.queryFilterIndex = 1;
    uint32_t queryStates[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
    Loan loan;
    // The queue function is called directly here so that the query states it reports end up in the
    // local array and can be checked.
    ASSERT_EQ(PRESPsReaderQueue_read(q, &loan.failReason, &loan.data, &loan.dataCount, &loan.infos, &loan.infoCount,
                                     &sel, &readState, queryStates, nullptr),
              1);
    EXPECT_EQ(values(loan), (std::vector<uint32_t>{12, 14}));
    EXPECT_EQ(loan.info(0).sampleState, 2);
    // The rank counts the matching samples handed out and not the neighbours in the queue: 14
    // alone follows 12, so 12 has rank 1.
    EXPECT_EQ(loan.info(0).sampleRank, 1);
    /* The filter's NOT_READ count fell to zero and its READ count rose. */
    EXPECT_EQ(queryStates[0], 2u);
    EXPECT_EQ(queryStates[2], 4u); /* READ of an ALIVE instance now NOT_NEW, live stream */
    EXPECT_EQ(q->queryConditionFilters[1].readCount, 2);
    EXPECT_EQ(q->queryConditionFilters[1].notReadCount, 0);
    release(loan);

    sel.sampleStateMask = 2; /* nothing unread is left in the filter */
    EXPECT_EQ(readOrTake(true, loan, sel), 1);
    EXPECT_EQ(loan.dataCount, 0);
    release(loan);
    sel.sampleStateMask = -1;
    ASSERT_EQ(readOrTake(true, loan, sel), 1);
    EXPECT_EQ(values(loan), (std::vector<uint32_t>{12, 14}));
    release(loan);
    // The take has to unlink the samples from the filter as well as from the queue. A member left
    // behind would point to an entry that is about to be freed.
    EXPECT_EQ(VRAKInlineList_getSize(&q->queryConditionFilters[1].members), 0);
    EXPECT_EQ(q->queryConditionFilters[1].readCount, 0);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 13}));
    /* An inactive or unknown filter reads nothing. */
    offerValues(5, 2);
    // Index 0 exists but its bit is not set in the mask, and 7 lies beyond the two filters
    // configured. Both are answered with an empty success, and the two new samples stay.
    for (int32_t index : {0, 7}) {
        sel.queryFilterIndex = index;
        ASSERT_EQ(readOrTake(true, loan, sel), 1);
        EXPECT_EQ(loan.dataCount, 0);
        release(loan);
    }
    EXPECT_EQ(q->polledSampleCount, 2);
}

// Extends the check for heap use to the less common paths: a read through a query filter, the
// pending pseudo-sample, and an entry that is dropped because it expired while on loan.
TEST_F(UnkeyedQueueRead, filterReadsPseudoSampleAndPruningFinishAllocateNothingOnceWarm)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.childProperty.maxQueryConditionFilters = 1;
    create(p);
    PRESPsReaderQueueContentFilter filter = {};
    filter.evaluateSerialized = passEverything;
    PRESPsReaderQueue_setContentFilterPolicy(q, &filter);
    q->queryConditionFilters[0].evaluateSerialized = passEvenValues;
    q->activeQueryFilterMask = 1;
    offerValues(1, 6);
    PRESPsReaderQueueReadSelection sel = selection();
    sel.queryFilterIndex = 0;
    // Warms up both kinds of read, with and without the filter, and holds two loans at once, as
    // the armed part does.
    for (int round = 0; round < 2; ++round) {
        Loan warm[2];
        ASSERT_EQ(readOrTake(false, warm[0], sel), 1);
        ASSERT_EQ(readOrTake(false, warm[1], selection()), 1);
        release(warm[0]);
        release(warm[1]);
    }
    int32_t added = 0;
    const ORXNtpTime at = {100, 0};
    PRESPsReaderQueue_addNotAliveSample(q, &added, rwq, nullptr, &at);
    // The list starts with 11, so the next entry is 12, the first member of the filter.
    q->polledHead->polledNext->expirationTime = {150, 0}; /* 12: expires while on loan */
    zeph::osapi::detail::heapFailAllocation(1, true, true);
    Loan read;
    const int32_t readOk = readOrTake(false, read, sel);
    // The clock moves past 150 s between the two calls, so the read still hands out 12 and the
    // take passes it over. The expired entry can be dropped no earlier than the read's loan ends.
    clock.now = {200, 0};
    Loan take;
    const int32_t takeOk = readOrTake(true, take, sel);
    const int32_t counts = read.dataCount + take.dataCount;
    release(read);
    release(take);
    EXPECT_EQ(zeph::osapi::detail::heapFaultDisarm(), 0);
    EXPECT_EQ(readOk, 1);
    EXPECT_EQ(takeOk, 1);
    EXPECT_EQ(counts, 4 + 3); /* 12, 14, 16 and the pseudo-sample, then 14, 16 and it */
    EXPECT_FALSE(q->notAliveSamplePending);
    EXPECT_EQ(q->counters.expiredCount, 0); /* 12 was read */
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 13, 15}));
    // Nothing has taken 12, so an empty queue shows that it was pruned once its loan was over.
    EXPECT_EQ(q->sampleCount, 0);
}

// Orders samples by value for the index and treats a view without a user sample as 0. It compares
// instead of subtracting because the difference of two unsigned values would wrap: 1 - 6 is a huge
// number and not a negative one.
int32_t compareToyValues(const PRESReaderQueueIndexSampleView *a, const PRESReaderQueueIndexSampleView *b, void *)
{
    const uint32_t l = a->userSample ? static_cast<const ToySample *>(a->userSample)->value : 0;
    const uint32_t r = b->userSample ? static_cast<const ToySample *>(b->userSample)->value : 0;
    return l < r ? -1 : l > r ? 1 : 0;
}

// The index is sorted by value and the condition selects those equal to 6. Samples read or taken
// through the condition must match what the plain list holds, in both directions.
TEST_F(UnkeyedQueueRead, indexConditionReadsTheSamplesItMatches)
{
    const PRESReaderQueueIndexManagerProperty managerProperty = {{4, -1, 4}, 16, 1, 1};
    q->indexManager = PRESReaderQueueIndexManager_new(&managerProperty);
    ASSERT_NE(q->indexManager, nullptr);
    ASSERT_EQ(PRESReaderQueueIndexManager_createIndex(q->indexManager, "value", compareToyValues, nullptr, 0, 8), 1);
    // The index was made directly on the manager, so the queue's own count is set by hand. Both
    // come before the offers so that the samples enter the index as they arrive.
    q->indexCount = 1;
    for (uint32_t sn = 1; sn <= 5; ++sn) offer(sn, sn % 2 == 0 ? 6 : sn); /* 1 6 3 6 5 */
    ToySample six = {6};
    PRESReaderQueueIndexSampleView key;
    // The comparator looks at userSample alone, so the rest of the key is zeroed and just that
    // pointer is set.
    memset(&key, 0, sizeof(key));
    key.userSample = &six;
    PRESPsIndexCondition *condition = PRESReaderQueueIndexManager_createIndexCondition(
        q->indexManager, nullptr, "value", &key, 0xFFFF, 0xFFFF, 0xFFFF);
    ASSERT_NE(condition, nullptr);
    PRESPsReaderQueueReadSelection sel = selection();
    sel.indexCondition = condition;
    Loan loan;
    ASSERT_EQ(readOrTake(false, loan, sel), 1);
    EXPECT_EQ(values(loan), (std::vector<uint32_t>{6, 6}));
    // Equal values come out in the order they arrived: sequence number 2 is in front of 4.
    EXPECT_EQ(loan.info(0).publicationSn.low, 2u);
    release(loan);
    // The list holds 1, 6, 3, 6, 5, so three steps from the head lead to the entry with sequence
    // number 4. The take through the index must leave it out just as a walk of the list would.
    q->polledHead->polledNext->polledNext->polledNext->expirationTime = {50, 0}; /* the second 6 */
    ASSERT_EQ(readOrTake(true, loan, sel), 1);
    EXPECT_EQ(values(loan), std::vector<uint32_t>{6});
    release(loan);
    // The entries that did not match are still there in their old order, and the zero below shows
    // that the taken and the expired 6 are both gone.
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{1, 3, 5}));
    EXPECT_EQ(q->sampleCount, 0);
}

/* Nanoseconds from the fraction: fraction * 2^29 / 0x89705F41, plus one
 * unless exact. */
TEST(UnkeyedQueueReadTime, ntpFractionsConvertByTheFormula)
{
    struct Case {
        ORXNtpTime in;
        int64_t sec;
        uint32_t nanosec;
    };
    const uint64_t d = 0x89705F41u;
    // Adds one to every nonzero fraction. For 0x80000000 the quotient is 500000000 with a
    // remainder, giving 500000001; for 1 it is 0, giving 1. The row whose fraction equals the
    // divisor divides exactly to 536870912, so it spells out its expected value without the extra
    // one.
    const auto formula = [d](uint32_t f) { return (uint32_t)((((uint64_t)f << 29) / d) + (f == 0 ? 0 : 1)); };
    const Case cases[] = {
        {{5, 0}, 5, 0},
        {{5, 0x80000000u}, 5, formula(0x80000000u)},
        {{5, 1}, 5, formula(1)},
        {{5, 0x89705F41u}, 5, (uint32_t)((0x89705F41ull << 29) / d)},
        {{5, 0xFFFFFFFFu}, 6, 0},                                 /* reaches 10^9: carried into the seconds */
        {{0xFFFFFFFFll, 0xFFFFFFFFu}, 0xFFFFFFFFll, 1000000000u}, /* no carry at the largest seconds */
    };
    for (const Case &c : cases) {
        PRESSampleInfoTime out = {};
        PRESSampleInfoTime_fromNtpTime(&out, &c.in);
        EXPECT_EQ(out.sec, c.sec) << c.in.frac;
        EXPECT_EQ(out.nanosec, c.nanosec) << c.in.frac;
    }
    EXPECT_EQ(formula(0x80000000u), 500000001u); /* one above the exact half second */
}

/* A time made from nanoseconds reads back as the same nanoseconds: every
 * value near both ends of the second and a dense sample in between. */
TEST(UnkeyedQueueReadTime, nanosecondsSurviveTheRoundTripThroughTheFraction)
{
    // Works because the two conversions round in opposite directions. 500000000 ns becomes the
    // fraction 0x7FFFFFFF, just below one half, and the way back gives 499999999 plus one, the
    // same value again. If both rounded down, many values would lose a nanosecond.
    auto roundTrip = [](uint32_t n) {
        const PRESSampleInfoTime in = {7, n};
        ORXNtpTime t = {};
        PRESSampleInfoTime_toNtpTime(&t, &in);
        PRESSampleInfoTime out = {};
        PRESSampleInfoTime_fromNtpTime(&out, &t);
        return t.sec == 7 && out.sec == 7 && out.nanosec == n;
    };
    int64_t wrong = 0;
    uint32_t firstWrong = 0;
    // Counts the failures and remembers the first. The order of the two conditions matters, since
    // wrong must go up just for a value that failed. One check at the end then stands for about
    // 1.4 million values.
    auto check = [&](uint32_t n) {
        if (!roundTrip(n) && wrong++ == 0) firstWrong = n;
    };
    for (uint32_t n = 0; n < 200000u; ++n) check(n);
    for (uint32_t n = 999800000u; n < 1000000000u; ++n) check(n);
    // The step of 997 has no factor in common with 2 or 5, so the sample does not settle on round
    // values.
    for (uint32_t n = 200000u; n < 999800000u; n += 997u) check(n);
    EXPECT_EQ(wrong, 0) << "first at " << firstWrong;

    // The nanoseconds exceed a full second: 7 s and 1.5 s become 8 s and one half. The conversion
    // has to carry, as the fraction can express less than one second.
    const PRESSampleInfoTime carried = {7, 1500000000u};
    ORXNtpTime t = {};
    PRESSampleInfoTime_toNtpTime(&t, &carried);
    EXPECT_EQ(t.sec, 8);
    EXPECT_EQ(t.frac, 0x80000000u - 1u) << "half a second, rounded down";
}

} // namespace

/* ---- Group-ordered access ------------------------------------------------------------- */
namespace {

using namespace urqtest;

/* Two readers of one group-ordered subscriber sharing its virtual writer
 * list, a worker with the group's iterator kind, and a best-effort writer
 * per reader. */
class UnkeyedQueueGroupRead : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        PRESLog_setBitmaps(0xFFFFFFFFu, ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING);
        // Cleared for each test because the teardown expects no living toy sample, and a count
        // left by an earlier test would be blamed on this one.
        toyCounters() = ToyCounters();
        factory = VRAKWorkerFactory_new(4);
        ASSERT_NE(factory, nullptr);
        worker = VRAKWorkerFactory_createWorker(factory, "group reader");
        ASSERT_NE(worker, nullptr);
        kind = VRAKWorkerFactory_createObjectPerWorker(factory, "group iterator",
                                                       PRESPsReaderQueueGroupSampleIterator_createForWorker, nullptr,
                                                       PRESPsReaderQueueGroupSampleIterator_destroyForWorker, nullptr);
        ASSERT_NE(kind, nullptr);
        PRESPsReaderQueueProperty property = makeProperty();
        property.childProperty.accessScope = 2;
        PRESReaderQueueVirtualWriterListProperty listProperty = property.virtualWriterListProperty;
        listProperty.accessScope = 2;
        group = PRESReaderQueueVirtualWriterList_new(&listProperty, nullptr, nullptr);
        ASSERT_NE(group, nullptr);
        // Has to be set before the iterator is fetched below, as this is the kind through which
        // the list finds the iterator belonging to a worker.
        group->groupSampleList.iteratorKind = kind;
        for (int i = 0; i < 2; ++i) makeReader(i, property);
        // The iterator belongs to this worker. Accesses begun on it guide the reads made with the
        // same worker and do not affect those made with another.
        iterator = PRESReaderQueueGroupSampleList_getWorkerIterator(&group->groupSampleList, worker);
        ASSERT_NE(iterator, nullptr);
    }

    /* Reader i of the group (again) with property, and its writer. */
    void makeReader(int i, PRESPsReaderQueueProperty property)
    {
        // On the first call the slot is still null. On a later call this removes the old reader,
        // and with it the old writer queue, which is why writers[i] is fetched again below.
        PRESPsReaderQueue_delete(queues[i], nullptr);
        PRESPsReaderQueueResources resources = makeResources();
        // Both readers get the same list. That shared list is what gives their samples one common
        // order.
        resources.groupVirtualWriterList = group;
        resources.reader = &readerIds[i];
        property.childProperty.accessScope = 2;
        // Gives the readers the object ids 0x107 and 0x207. Their writers get 0x102 and 0x202 in
        // the same way, so that no two share a GUID.
        property.childProperty.readerGuid.objectId = 0x107 + 0x100 * (uint32_t)i;
        queues[i] = PRESPsReaderQueue_new(&property, &resources, nullptr);
        ASSERT_NE(queues[i], nullptr);
        PRESPsReaderQueueRemoteWriterParams p;
        memset(&p, 0, sizeof(p));
        p.writerGuid = writerGuid(0x102 + 0x100 * (uint32_t)i);
        ORXNtpTime_setInfinite(&p.lifespan);
        PRESPsReaderQueueWriterReliability reliability = {1, {0}};
        p.reliability = &reliability;
        writers[i] = PRESPsReaderQueue_getRemoteWriterQueue(queues[i], nullptr, nullptr, &p, nullptr);
        ASSERT_NE(writers[i], nullptr);
    }

    void TearDown() override
    {
        // Ends the accesses that a test left open when one of its assertions stopped it early.
        // endAccess returns 0 once no begin is left, which ends the loop.
        if (iterator != nullptr) {
            while (PRESPsReaderQueueGroupSampleIterator_endAccess(iterator)) {}
        }
        // The readers go before the list they share, and the worker and the iterator kind go
        // before the factory that made them. The null checks are there because a failed assertion
        // in SetUp leaves the later members unset.
        for (PRESPsReaderQueue *q : queues) PRESPsReaderQueue_delete(q, nullptr);
        if (group != nullptr) PRESReaderQueueVirtualWriterList_delete(group);
        if (worker != nullptr) VRAKWorkerFactory_destroyWorkerEx(factory, worker, nullptr);
        if (kind != nullptr) VRAKWorkerFactory_destroyObjectPerWorker(factory, kind, nullptr);
        if (factory != nullptr) VRAKWorkerFactory_delete(factory);
        // Checked after the readers are gone, so that samples still stored in a queue at the end
        // of a test do not count as leaked.
        EXPECT_EQ(toyCounters().live, 0);
        LogFixture::TearDown();
    }

    /* Reader r gets a DATA (or, with count above 1, a DATA_BATCH of count
     * samples valued value, value + 1, ...). */
    void offer(int r, uint32_t sn, uint32_t value, uint32_t count = 1)
    {
        Message m;
        if (count == 1) {
            makeData(m, true, sn, value, writers[r]->writerGuid);
        } else {
            std::vector<BatchSample> samples(count);
            for (uint32_t i = 0; i < count; ++i) samples[i].value = value + i;
            // A batch uses up count sequence numbers. After a batch of three starting at 1, the
            // next sample from the same writer has to be offered with 4.
            makeBatch(m, true, sn, samples, writers[r]->writerGuid);
        }
        PRESPsReaderQueueNewDataParams p;
        memset(&p, 0, sizeof(p));
        p.remoteWriterQueue = writers[r];
        p.receivedSample = m.record();
        p.relevanceSn = {0, 1};
        p.reservedCount = -1;
        p.arrivalTime = {100, 0};
        PRESPsReaderQueueIntakeResult result = {};
        ASSERT_EQ(PRESPsReaderQueue_newData(queues[r], &result, &p, nullptr), 1);
        ASSERT_EQ(result.newData, 1);
    }

    /* Reads (or takes) from reader r with the calling worker, returns the
     * values (the pseudo-sample as 0) and finishes the loan. */
    std::vector<uint32_t> access(int r, bool take, int32_t maxSamples = -1, int32_t sampleStates = -1,
                                 VRAKWorker *by = nullptr, int32_t queryFilter = -1)
    {
        const PRESPsReaderQueueReadSelection sel = {maxSamples, sampleStates,      -1, -1, queryFilter,
                                                    nullptr,    PRES_READ_INFO_ALL};
        Loan loan;
        uint32_t queryStates[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
        uint32_t readState = 0;
        // Read and take have the same signature, so one call below serves both.
        auto fnc = take ? PRESPsReaderQueue_take : PRESPsReaderQueue_read;
        EXPECT_EQ(fnc(queues[r], &loan.failReason, &loan.data, &loan.dataCount, &loan.infos, &loan.infoCount, &sel,
                      &readState, queryStates, by != nullptr ? by : worker),
                  1);
        std::vector<uint32_t> v;
        // The values are copied out before finish, because a taken sample may be destroyed there
        // and its data pointer is then no longer usable.
        for (int32_t i = 0; i < loan.dataCount; ++i) {
            v.push_back(loan.info(i).validData ? loan.value(i) : 0u);
        }
        PRESPsReaderQueue_finish(queues[r], loan.infos, loan.infoCount, &readState, queryStates, worker);
        PRESPsReaderQueue_returnSampleArrays(queues[r], &loan.infos, &loan.data);
        return v;
    }

    void begin() { PRESPsReaderQueueGroupSampleIterator_beginAccess(iterator, &group->groupSampleList); }
    // Asserts that there was an access to end, so a test with unpaired begin and end calls fails
    // here.
    void end() { ASSERT_EQ(PRESPsReaderQueueGroupSampleIterator_endAccess(iterator), 1); }

    using V = std::vector<uint32_t>;

    VRAKWorkerFactory *factory = nullptr;
    VRAKWorker *worker = nullptr;
    VRAKObjectPerWorker *kind = nullptr;
    PRESReaderQueueVirtualWriterList *group = nullptr;
    int readerIds[2] = {0, 1};
    PRESPsReaderQueue *queues[2] = {nullptr, nullptr};
    PRESPsReaderQueueRemoteWriterQueue *writers[2] = {nullptr, nullptr};
    PRESPsReaderQueueGroupSampleIterator *iterator = nullptr;
};

// The group list keeps the entries of both readers in commit order, with a sublist for those not
// yet read. A run is a stretch of neighbouring entries from one reader: 11, 21, 12 alternate and
// make three runs.
TEST_F(UnkeyedQueueGroupRead, committedEntriesJoinTheGroupListInCommitOrder)
{
    offer(0, 1, 11);
    offer(1, 1, 21);
    offer(0, 2, 12);
    EXPECT_EQ(VRAKInlineList_getSize(&group->groupSampleList.samples), 3);
    EXPECT_EQ(VRAKInlineList_getSize(&group->groupSampleList.notReadSamples), 3);
    EXPECT_EQ(group->groupSampleList.runCount, 3);
    /* Read outside an access: plain order, and read samples leave the not-read sublist. */
    EXPECT_EQ(access(0, false), (V{11, 12}));
    EXPECT_EQ(VRAKInlineList_getSize(&group->groupSampleList.notReadSamples), 1);
    EXPECT_EQ(access(1, true), (V{21}));
    EXPECT_EQ(VRAKInlineList_getSize(&group->groupSampleList.samples), 2);
    // With 21 gone, 11 and 12 of reader 0 are neighbours, so their two runs have to be joined into
    // one.
    EXPECT_EQ(group->groupSampleList.runCount, 1);
}

/* Within a begin/end access each reader hands out only the samples the
 * iterator reaches, in the order they were committed across the group. */
TEST_F(UnkeyedQueueGroupRead, readAndTakeFollowTheGroupOrder)
{
    for (bool take : {false, true}) {
        SCOPED_TRACE(take ? "take" : "read");
        // The second pass uses the same writers, so its sequence numbers start at 11 to be new to
        // the queues.
        offer(0, take ? 11 : 1, 11);
        offer(1, take ? 11 : 1, 21);
        offer(0, take ? 12 : 2, 12);
        offer(0, take ? 13 : 3, 13);
        offer(1, take ? 12 : 2, 22);
        const int32_t mask = take ? -1 : 2; /* reads ask for NOT_READ, so the first pass is not seen again */
        begin();
        EXPECT_EQ(access(1, take, -1, mask), V{}); /* the iterator is on reader 0's sample */
        EXPECT_EQ(access(0, take, -1, mask), (V{11}));
        EXPECT_EQ(access(0, take, -1, mask), V{});
        EXPECT_EQ(access(1, take, -1, mask), (V{21}));
        // 12 and 13 follow each other in the group order without a sample of the other reader
        // between them, so one call hands out both. 22 waits behind them until reader 1 is asked.
        EXPECT_EQ(access(0, take, -1, mask), (V{12, 13}));
        EXPECT_EQ(access(1, take, -1, mask), (V{22}));
        EXPECT_EQ(access(1, take, -1, mask), V{});
        EXPECT_EQ(access(0, take, -1, mask), V{});
        end();
        if (!take) {
            /* A new access starts again from the first sample: READ ones are seen with any mask. */
            begin();
            EXPECT_EQ(access(0, false), (V{11}));
            EXPECT_EQ(access(0, false, -1, 2), V{});
            end();
            // Outside an access the group order no longer holds a reader back, so each one takes
            // everything it has in a single call.
            EXPECT_EQ(access(0, true), (V{11, 12, 13}));
            EXPECT_EQ(access(1, true), (V{21, 22}));
        }
        EXPECT_EQ(VRAKInlineList_getSize(&group->groupSampleList.samples), 0);
        EXPECT_EQ(group->groupSampleList.runCount, 0);
    }
}

/* A batch is one entry: its samples come together, and a read cut short by
 * its maximum continues with the rest before the iterator moves on. */
TEST_F(UnkeyedQueueGroupRead, batchSamplesStayTogetherAcrossShortReads)
{
    offer(0, 1, 31, 3);
    offer(1, 1, 41);
    offer(0, 4, 34);
    begin();
    // The group order is the batch 31 to 33, then 41 of reader 1, then 34. The limit of two stops
    // inside the batch, so the iterator stays on that entry and reader 1 gets nothing yet.
    EXPECT_EQ(access(0, true, 2), (V{31, 32}));
    EXPECT_EQ(access(1, true), V{});
    // The limit would allow two samples, but after 33 the next in the group order belongs to
    // reader 1, so the call ends with one.
    EXPECT_EQ(access(0, true, 2), (V{33}));
    EXPECT_EQ(access(1, true), (V{41}));
    EXPECT_EQ(access(0, true), (V{34}));
    end();
    for (PRESPsReaderQueue *q : queues) {
        EXPECT_EQ(q->polledSampleCount, 0);
        EXPECT_EQ(q->sampleCount, 0);
        EXPECT_EQ(q->outstandingLoanCount, 0);
    }
}

/* The not-alive pseudo-sample takes its place at the end of the group
 * order and is handed out when the iterator reaches it. */
TEST_F(UnkeyedQueueGroupRead, pseudoSampleComesInItsGroupPlace)
{
    offer(0, 1, 11);
    int32_t added = 0;
    const ORXNtpTime now = {101, 0};
    // Called between the two offers so that the pseudo-sample is placed after 11 and before 21,
    // which the reads below rely on.
    PRESPsReaderQueue_setNoWritersState(queues[0], &added, writers[0], nullptr, nullptr, &now, &now, nullptr);
    ASSERT_EQ(added, 1);
    offer(1, 1, 21);
    EXPECT_EQ(VRAKInlineList_getSize(&group->groupSampleList.samples), 3);
    begin();
    EXPECT_EQ(access(1, false), V{});
    EXPECT_EQ(access(0, false), (V{11, 0}));
    EXPECT_EQ(access(0, false), V{}); /* the iterator went past it */
    EXPECT_EQ(access(1, false), (V{21}));
    end();
    begin();
    // Stops at one sample, so the access stands on the pseudo-sample. Although it has no value, it
    // holds up the other reader like a real sample until reader 0 takes it.
    EXPECT_EQ(access(0, true, 1), (V{11}));
    EXPECT_EQ(access(1, true), V{}); /* the pseudo-sample comes first */
    EXPECT_EQ(access(0, true), (V{0}));
    EXPECT_FALSE(queues[0]->notAliveSamplePending);
    EXPECT_EQ(access(1, true), (V{21}));
    end();
    EXPECT_EQ(VRAKInlineList_getSize(&group->groupSampleList.samples), 0);
}

/* Group mode needs a begin-access on the calling thread: another worker, or
 * one whose access ended, reads in plain order. */
TEST_F(UnkeyedQueueGroupRead, plainOrderWithoutAnAccessOnTheCallingWorker)
{
    offer(0, 1, 11);
    offer(1, 1, 21);
    offer(0, 2, 12);
    VRAKWorker *other = VRAKWorkerFactory_createWorker(factory, "other reader");
    ASSERT_NE(other, nullptr);
    begin();
    // This worker has not begun an access, so it sees both samples of reader 0 at once although
    // the fixture's worker has one open at the same time.
    EXPECT_EQ(access(0, false, -1, -1, other), (V{11, 12}));
    // The same reader asked by the worker with the open access stops after 11, because 21 of the
    // other reader comes next in the group order.
    EXPECT_EQ(access(0, false), (V{11}));
    end();
    EXPECT_EQ(PRESPsReaderQueueGroupSampleIterator_endAccess(iterator), 0); /* no begin left */
    EXPECT_EQ(access(0, false), (V{11, 12}));
    VRAKWorkerFactory_destroyWorkerEx(factory, other, nullptr);
}

} // namespace

namespace {

using namespace urqtest;

// Has its own name because the unnamed namespaces of one source file are one and the same: a
// second passEverything with this signature would be a redefinition. The same goes for the
// even-value filter below.
int32_t groupPassEverything(void *, int32_t *passes, ORXCdrStream *, const PRESPsReaderQueueSample *)
{
    *passes = 1;
    return 1;
}

int32_t groupPassEvenValues(void *, int32_t *passes, ORXCdrStream *stream, const PRESPsReaderQueueSample *)
{
    uint32_t v = 0;
    memcpy(&v, stream->cursor, 4);
    if (stream->needByteSwap) v = __builtin_bswap32(v);
    *passes = v % 2 == 0;
    return 1;
}

/* A query filter reads its members in group order: the reader's samples
 * that are not members are passed, another reader's sample stops it. */
TEST_F(UnkeyedQueueGroupRead, queryFilterReadsItsMembersInGroupOrder)
{
    PRESPsReaderQueueProperty property = makeProperty();
    property.childProperty.maxQueryConditionFilters = 1;
    // The number of query filters is part of the property a queue is created with, so reader 0 is
    // built again with room for one. It joins the same group list.
    makeReader(0, property);
    PRESPsReaderQueueContentFilter filter = {};
    filter.evaluateSerialized = groupPassEverything;
    PRESPsReaderQueue_setContentFilterPolicy(queues[0], &filter);
    queues[0]->queryConditionFilters[0].evaluateSerialized = groupPassEvenValues;
    queues[0]->activeQueryFilterMask = 1;
    offer(0, 1, 11);
    offer(0, 2, 12);
    offer(1, 1, 21);
    offer(0, 3, 14);
    offer(0, 4, 15);
    offer(0, 5, 16);
    begin();
    EXPECT_EQ(access(0, true, -1, -1, nullptr, 0), (V{12})); /* 11 is passed, 21 stops the read */
    EXPECT_EQ(access(1, true), (V{21}));
    EXPECT_EQ(access(0, true, 1, -1, nullptr, 0), (V{14}));
    // Passes over 15, which is in the group order but not in the filter, and goes on to 16.
    // Samples of the same reader that do not match do not stop the read.
    EXPECT_EQ(access(0, true, -1, -1, nullptr, 0), (V{16}));
    EXPECT_EQ(access(0, true, -1, -1, nullptr, 0), V{});
    end();
    // With the access ended the plain take finds what the filter left behind, which shows that
    // passing a sample over did not remove it.
    EXPECT_EQ(access(0, true), (V{11, 15}));
    queues[0]->activeQueryFilterMask = 0;
}

} // namespace
