/* A repair or late-joiner request for one filtered remote reader: the
 * writer sample listener finds the reader's match through the filtered
 * record of the request's filter index, has the writer history evaluate
 * the match's compiled filter, and acknowledges a filtered-out sample for
 * a reader that acknowledges by application (it never receives it).
 * Also the records' own operations: assert, look-up by index, removal. */
#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include <vector>

#include "commend/facade/ProtocolService.h"
#include "commend/facade/WriterSampleSend.h"
#include "mig/generator/Generator.h"
#include "osapi/memory/Heap.h"
#include "xcdr/stream/Stream.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/records/PsFilteredWriterRecords.h"
#include "pres/psService/matching/PsMatchFilterPolicy.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsWriterListeners_impl.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/psService/RecordingWriterService.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverFilter.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "commend/common/FilterStatus.h"

namespace {

int g_evaluations = 0;
int g_finalized = 0;

/* The class functions of a compiled filter: passes samples whose first
 * byte is even. */
int32_t passesEvenFirstByte(int32_t, void *, void *, const void *sample, const void *)
{
    ++g_evaluations;
    return (*static_cast<const unsigned char *>(sample) % 2) == 0;
}
/* The same on the serialized sample (the stream stands after the
 * encapsulation header). */
int32_t passesEvenFirstSerializedByte(int32_t, void *, void *, const void *stream, const void *)
{
    ++g_evaluations;
    return ((unsigned char)static_cast<const ORXCdrStream *>(stream)->cursor[0] % 2) == 0;
}
void countFinalize(int32_t, void *, void *) { ++g_finalized; }

class PsWriterFilteredRepairTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        g_evaluations = 0;
        g_finalized = 0;
        memset(&recorder_.parent, 0, sizeof(recorder_.parent));
        recorder_.parent.write = psrig::recordWrite;
        psrig::WriterSettings settings;
        settings.acknowledgmentKind = 1;
        settings.reliabilityKind = PRES_PS_RELIABILITY_RELIABLE; /* the history keeps what was sent */
        ASSERT_TRUE(rig_.start(settings));
        rig_.service.bestEffortWriterService = &recorder_.parent;
        rig_.service.reliableWriterService = &recorder_.parent;
        using RO = PRESPsServiceFilteredWriterRemoteReaderRO;
        using RW = PRESPsServiceFilteredWriterRemoteReaderRW;
        filteredEa_ = VRAKDatabase_createExclusiveAreaEx(rig_.database, 5, "filtered records", rig_.worker);
        ASSERT_NE(filteredEa_, nullptr);
        const bool created =
            rig_.createTable<RO, RW>(&filteredTable_, PRES_PS_SERVICE_FILTERED_WRITER_REMOTE_READER_TABLE, 20,
                                     VRAKOrderedDataType_compareFiveUInt, filteredEa_);
        ASSERT_TRUE(created);
        rig_.service.filteredWriterRemoteReaderCursor =
            VRAKDatabase_createCursorPerWorker(rig_.database, &filteredTable_);
        ASSERT_NE(rig_.service.filteredWriterRemoteReaderCursor, nullptr);
        ASSERT_TRUE(readWriterKey());
        /* The filters run on the stored serialized samples: their results
         * are valid outcomes for the requester (see the first test). */
        rig_.driver->filterOnSerializedData = 1;
        /* Every filter index free until a filtered reader takes one. */
        rig_.withWriterRW([](PRESPsServiceWriterRW *rw) { rw->filterStatus.validity = ~0u; });
        memset(&listener_, 0, sizeof(listener_));
        listener_.userData = &rig_.service;
        memcpy(cookie_, &rig_.writer.writerRef, sizeof(VRAKWeakReference));
    }
    void TearDown() override
    {
        finalizeMatchFilters();
        if (rig_.service.filteredWriterRemoteReaderCursor != nullptr) {
            VRAKDatabase_destroyCursorPerWorker(rig_.database, rig_.service.filteredWriterRemoteReaderCursor,
                                                rig_.worker);
            rig_.service.filteredWriterRemoteReaderCursor = nullptr;
            (void)VRAKDatabase_removeTable(rig_.database, &filteredTable_, rig_.worker);
            int32_t finished = 0;
            for (int i = 0; i < 10 && !finished; ++i) VRAKDatabase_cleanup(rig_.database, &finished, rig_.worker);
        }
        if (filteredEa_ != nullptr) VRAKDatabase_destroyExclusiveArea(rig_.database, filteredEa_);
        rig_.finish();
        PresLogTest::TearDown();
    }
    /* The rig's match table has no record finalizer: the compiled filters
     * the tests installed are finalized here. */
    void finalizeMatchFilters()
    {
        VRAKCursor *c = nullptr;
        if (rig_.service.writerMatchingCursor == nullptr ||
            !VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.writerMatchingCursor, &c, nullptr, rig_.worker))
            return;
        (void)VRAKCursor_gotoTopFnc(c);
        while (VRAKCursor_gotoNextFnc(c)) {
            auto *rw = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr));
            if (rw == nullptr) continue;
            PRESPsService_finalizeMatchFilter(rw);
            VRAKCursor_finishReadWriteArea(c);
        }
        VRAKCursor_finish(c);
    }
    bool readWriterKey()
    {
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.writerCursor, &c, nullptr, rig_.worker))
            return false;
        const bool ok = VRAKCursor_gotoWeakReference(c, nullptr, &rig_.writer.writerRef);
        if (ok) writerKey_ = *static_cast<const PRESPsServiceWriterKey *>(VRAKCursor_getKeyFnc(c));
        VRAKCursor_finish(c);
        return ok;
    }
    VRAKSequenceNumber write(unsigned char first)
    {
        const unsigned char sample[6] = {first, 2, 3, 4, 5, 6};
        EXPECT_EQ(PRESPsWriter_writeInternal(&rig_.writer, nullptr, nullptr, nullptr, nullptr, (void *)sample, nullptr,
                                             rig_.worker),
                  1);
        return recorder_.writes.back().sn;
    }
    /* Opens the match of reader and runs f on it; its weak reference out. */
    template <typename F>
    bool withMatch(const MIGRtpsGuid &reader, VRAKWeakReference *ref, F f)
    {
        VRAKCursor *c = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.writerMatchingCursor, &c, nullptr, rig_.worker))
            return false;
        const PRESPsServiceMatchingKey key = {reader, rig_.writer.guid.objectId};
        bool ok = VRAKCursor_gotoKeyEqual(c, nullptr, &key) && VRAKCursor_getWeakReference(c, nullptr, ref);
        auto *rw = ok ? static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr)) : nullptr;
        if (rw != nullptr) {
            f(rw);
            VRAKCursor_finishReadWriteArea(c);
        }
        VRAKCursor_finish(c);
        return rw != nullptr;
    }
    /* A matched reader with filter index index, its compiled filter and
     * its filtered record (remote reader reference slot). */
    void matchFiltered(const MIGRtpsGuid &reader, int32_t index, int32_t appAck, uint32_t slot, bool serialized = true)
    {
        ASSERT_TRUE(rig_.matchReader(reader, index));
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            ASSERT_TRUE(COMMENDFilterStatus_markIndexInUse(&rw->filterStatus, index));
            const int32_t session = 0; /* as linking does: no result cached for the new index */
            PRESWriterHistoryDriver_invalidateIndex(rw->writerHistoryDriver, index, 1, &session, rig_.worker);
        });
        VRAKWeakReference matchRef;
        ASSERT_TRUE(withMatch(reader, &matchRef, [&](PRESPsServiceMatchingRW *m) {
            PRESPsMatchCompiledFilter *f = nullptr;
            ASSERT_TRUE(ORXOsapiHeap_allocateStructure(&f, PRESPsMatchCompiledFilter));
            memset(f, 0, sizeof(*f));
            f->policy.evaluate = passesEvenFirstByte;
            f->policy.evaluateOnSerialized = serialized ? passesEvenFirstSerializedByte : nullptr;
            f->policy.registrationFlag = serialized ? 1 : 0; /* the class takes serialized samples */
            f->policy.finalize = countFinalize;
            f->policy.doFilter = 1;
            PRESPsService_installMatchFilter(m, f, appAck);
        }));
        const VRAKWeakReference remoteRef = readerRef(slot);
        PRESPsServiceFilteredWrrAssertion a;
        memset(&a, 0, sizeof(a));
        a.writerKey = &writerKey_;
        a.remoteReaderRef = &remoteRef;
        a.matchRef = &matchRef;
        a.filterIndex = index;
        a.remoteReliabilityKind = PRES_PS_RELIABILITY_RELIABLE;
        ASSERT_EQ(PRESPsService_assertFilteredwrrRecord(&rig_.service, &a, rig_.worker), 1) << logtest::allLogged();
    }
    static VRAKWeakReference readerRef(uint32_t slot)
    {
        VRAKWeakReference r = VRAK_WEAK_REFERENCE_INITIALIZER;
        r.manager = reinterpret_cast<VRAKWeakReferenceManager *>(0x1000);
        r.slot = slot;
        r.generation = 1;
        return r;
    }
    /* One request for sn by the reader of filter index index; the
     * requester's outcome words out. */
    int32_t request(const VRAKSequenceNumber &sn, const MIGRtpsGuid &reader, int32_t index, uint32_t outcome[2])
    {
        MIGGeneratorSample *sample = nullptr;
        int32_t found = 0;
        VRAKSequenceNumber next = sn;
        const int32_t result = zeph::pres::detail::writerSampleListenerOnDataRequest(
            &listener_, &sample, &found, nullptr, &next, nullptr, nullptr, outcome, cookie_, &sn, &reader, index,
            nullptr, nullptr, 0, rig_.worker);
        EXPECT_TRUE(result == 0 || found == 1) << "the history holds the sample";
        if (sample != nullptr) {
            zeph::pres::detail::writerSampleListenerOnDataLoanFinish(&listener_, sample, cookie_, rig_.worker);
        }
        return result;
    }
    int32_t appAcknowledged(const VRAKSequenceNumber &sn)
    {
        int32_t acknowledged = -1;
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            const PRESWriterHistoryDriverOriginalWriterInfo sample = {rig_.writer.guid, sn};
            EXPECT_EQ(
                PRESWriterHistoryDriver_isSampleAppAck(rw->writerHistoryDriver, &acknowledged, &sample, rig_.worker),
                1);
        });
        return acknowledged;
    }
    void registerAppAckReader(const MIGRtpsGuid &reader)
    {
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            ASSERT_EQ(PRESWriterHistoryDriver_assertRemoteReader(rw->writerHistoryDriver, &reader, nullptr, 1, 0, 0,
                                                                 rig_.worker),
                      1);
        });
    }

    psrig::Rig rig_;
    psrig::RecordingService recorder_;
    VRAKWeakReference filteredTable_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKExclusiveArea *filteredEa_ = nullptr;
    PRESPsServiceWriterKey writerKey_{};
    COMMENDWriterSampleListener listener_;
    uint8_t cookie_[COMMEND_WRITER_COOKIE_SIZE] = {};
};

/* The samples are written before the reader takes its filter index, so
 * only the requests evaluate its filter: an odd sample is filtered out for
 * the reader and, since it acknowledges by application, acknowledged for
 * it; an even one passes and waits for the reader's own acknowledgement.
 * A filter evaluated on the stored serialized sample gives the requester a
 * valid outcome; one evaluated on the deserialized sample is computed
 * again for every send and leaves the outcome not valid (nothing is
 * acknowledged on its strength). */
TEST_F(PsWriterFilteredRepairTest, ARequestByFilterIndexEvaluatesTheMatchsFilterAndAcknowledgesWhatItFilteredOut)
{
    const MIGRtpsGuid reader = {6, 6, 6, 0x107};
    const VRAKSequenceNumber odd = write(3), even = write(4);
    registerAppAckReader(reader);
    matchFiltered(reader, 1, /*appAck*/ 1, 1);
    const struct {
        VRAKSequenceNumber sn;
        uint32_t filteredOut;
        int32_t acknowledged;
    } cases[] = {{odd, 1, 1}, {even, 0, 0}};
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "sample " << k.sn.low);
        uint32_t outcome[2] = {7, 7};
        ASSERT_EQ(request(k.sn, reader, 1, outcome), 1) << logtest::allLogged();
        EXPECT_EQ(outcome[1], 0u) << "a valid outcome";
        EXPECT_EQ(outcome[0], k.filteredOut);
        EXPECT_EQ(appAcknowledged(k.sn), k.acknowledged);
    }
    EXPECT_EQ(g_evaluations, 2);
}

/* A reader that acknowledges through the protocol gets the outcome but no
 * acknowledgement on its behalf; an index without a filtered record is
 * served without a filter. */
TEST_F(PsWriterFilteredRepairTest, OnlyApplicationAcknowledgingReadersAreAcknowledgedAndAnUnknownIndexIsNotFiltered)
{
    const MIGRtpsGuid protocolReader = {7, 7, 7, 0x107}, other = {8, 8, 8, 0x107};
    const VRAKSequenceNumber odd = write(5);
    registerAppAckReader(protocolReader);
    matchFiltered(protocolReader, 2, /*appAck*/ 0, 2);
    uint32_t outcome[2] = {7, 7};
    ASSERT_EQ(request(odd, protocolReader, 2, outcome), 1);
    EXPECT_EQ(outcome[0], 1u);
    EXPECT_EQ(appAcknowledged(odd), 0);
    EXPECT_EQ(g_evaluations, 1);

    outcome[0] = outcome[1] = 7;
    ASSERT_EQ(request(odd, other, 5, outcome), 1) << logtest::allLogged();
    EXPECT_EQ(g_evaluations, 1) << "no filter for index 5";
    EXPECT_EQ(outcome[1], 1u) << "no valid outcome";
}

TEST_F(PsWriterFilteredRepairTest, AFilterOnTheDeserializedSampleLeavesTheOutcomeNotValidAndAcknowledgesNothing)
{
    const MIGRtpsGuid reader = {6, 6, 6, 0x107};
    const VRAKSequenceNumber odd = write(3);
    registerAppAckReader(reader);
    matchFiltered(reader, 1, /*appAck*/ 1, 1, /*serialized*/ false);
    uint32_t outcome[2] = {7, 7};
    ASSERT_EQ(request(odd, reader, 1, outcome), 1) << logtest::allLogged();
    EXPECT_EQ(outcome[1], 1u) << logtest::allLogged();
    EXPECT_EQ(appAcknowledged(odd), 0);
    rig_.withWriterRW([](PRESPsServiceWriterRW *rw) {
        int32_t dropped = 0;
        EXPECT_EQ(COMMENDFilterStatus_getReaderResult(&rw->filterStatus, 1, &dropped), 1) << "the index stays in use";
    });
}

/* A filtered record whose match is gone: the request fails, the outcome
 * is not valid, nothing is lent. */
TEST_F(PsWriterFilteredRepairTest, ARecordWhoseMatchIsGoneFailsTheRequest)
{
    const MIGRtpsGuid reader = {6, 6, 6, 0x107};
    const VRAKSequenceNumber sn = write(3);
    ASSERT_TRUE(rig_.matchReader(reader));
    VRAKWeakReference staleMatch;
    ASSERT_TRUE(withMatch(reader, &staleMatch, [](PRESPsServiceMatchingRW *) {}));
    ++staleMatch.generation; /* a record of that slot that is gone */
    const VRAKWeakReference remoteRef = readerRef(9);
    PRESPsServiceFilteredWrrAssertion a;
    memset(&a, 0, sizeof(a));
    a.writerKey = &writerKey_;
    a.remoteReaderRef = &remoteRef;
    a.matchRef = &staleMatch;
    a.filterIndex = 3;
    ASSERT_EQ(PRESPsService_assertFilteredwrrRecord(&rig_.service, &a, rig_.worker), 1);
    uint32_t outcome[2] = {7, 7};
    EXPECT_EQ(request(sn, reader, 3, outcome), 0);
    EXPECT_EQ(outcome[0], 0u);
    EXPECT_EQ(outcome[1], 1u);
    EXPECT_TRUE(logged("goto WR")) << logtest::allLogged();
}

/* ---- The records' operations ---- */

struct RecordRow {
    PRESPsServiceFilteredWriterRemoteReaderKey key;
    PRESPsServiceFilteredWriterRemoteReaderRO ro;
    PRESPsServiceFilteredWriterRemoteReaderRW rw;
};

class FilteredRecordOpsTest : public PsWriterFilteredRepairTest {
protected:
    int32_t assertRecord(uint32_t slot, int32_t index, int32_t keyOnly, int32_t writerCompile, int32_t kind,
                         int32_t durable)
    {
        const VRAKWeakReference remote = readerRef(slot), match = readerRef(100 + slot);
        PRESPsServiceFilteredWrrAssertion a;
        memset(&a, 0, sizeof(a));
        a.writerKey = &writerKey_;
        a.remoteReaderRef = &remote;
        a.matchRef = &match;
        a.filterIndex = index;
        a.keyOnlyResult = keyOnly;
        a.writerCompileResult = writerCompile;
        a.durableReader = durable;
        a.remoteReliabilityKind = kind;
        return PRESPsService_assertFilteredwrrRecord(&rig_.service, &a, rig_.worker);
    }
    std::vector<RecordRow> rows()
    {
        std::vector<RecordRow> out;
        VRAKCursor *c = PRESPsService_startFilteredWrrCursor(&rig_.service, 1, "test", rig_.worker);
        if (c == nullptr) return out;
        (void)VRAKCursor_gotoTopFnc(c);
        while (VRAKCursor_gotoNextFnc(c)) {
            RecordRow r;
            memset(&r, 0, sizeof(r));
            r.key = *static_cast<const PRESPsServiceFilteredWriterRemoteReaderKey *>(VRAKCursor_getKeyFnc(c));
            r.ro = *static_cast<const PRESPsServiceFilteredWriterRemoteReaderRO *>(VRAKCursor_getReadOnlyAreaFnc(c));
            auto *rw =
                static_cast<PRESPsServiceFilteredWriterRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr));
            if (rw != nullptr) {
                r.rw = *rw;
                VRAKCursor_finishReadWriteArea(c);
            }
            out.push_back(r);
        }
        VRAKCursor_finish(c);
        return out;
    }
};

TEST_F(FilteredRecordOpsTest, ANewRecordHoldsItsFlagsNoDestinationYetAndTheReadersReliability)
{
    struct Case {
        int32_t keyOnly, writerCompile, kind, durable;
        int32_t notOptimized, notKeyOnly;
        uint64_t reliable;
        bool selfRef;
    };
    const Case cases[] = {
        {0, 0, PRES_PS_RELIABILITY_RELIABLE, 0, 1, 1, 1, false},
        {1, 0, PRES_PS_RELIABILITY_RELIABLE, 1, 1, 0, 0, true}, /* a durable reader: not counted reliable */
        {0, 1, 1, 0, 0, 1, 0, false},                           /* best effort */
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case &k = cases[i];
        ASSERT_EQ(assertRecord((uint32_t)i + 1, (int32_t)i, k.keyOnly, k.writerCompile, k.kind, k.durable), 1);
    }
    const std::vector<RecordRow> all = rows();
    ASSERT_EQ(all.size(), 3u);
    for (const RecordRow &r : all) {
        const Case &k = cases[r.key.filterIndex];
        SCOPED_TRACE(testing::Message() << "index " << r.key.filterIndex);
        EXPECT_EQ(r.key.notOptimized, k.notOptimized);
        EXPECT_EQ(r.key.notKeyOnly, k.notKeyOnly);
        EXPECT_EQ(r.rw.reliable, k.reliable);
        EXPECT_EQ(r.rw.selfRef.manager != nullptr, k.selfRef);
        EXPECT_EQ(r.ro.matchRef.slot, 101u + (uint32_t)r.key.filterIndex);
        VRAKSequenceNumber none;
        memcpy(&none, r.rw.destinationHandle + 8, sizeof(none));
        EXPECT_EQ(none.high, -1);
        EXPECT_EQ(none.low, 0u);
        const uint8_t zero[8] = {};
        EXPECT_EQ(memcmp(r.rw.destinationHandle, zero, 8), 0);
    }
}

TEST_F(FilteredRecordOpsTest, TheSameRecordTwiceIsRefusedAndTheFirstStays)
{
    ASSERT_EQ(assertRecord(1, 0, 0, 0, PRES_PS_RELIABILITY_RELIABLE, 0), 1) << logtest::allLogged();
    EXPECT_EQ(assertRecord(2, 0, 0, 0, 1, 0), 0) << logtest::allLogged();
    EXPECT_TRUE(logged("already created")) << logtest::allLogged();
    const std::vector<RecordRow> all = rows();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].ro.remoteReaderRef.slot, 1u);
    EXPECT_EQ(all[0].rw.reliable, 1u);
}

TEST_F(FilteredRecordOpsTest, RemovalTakesOneReadersRecordOrAllOfTheWritersAndTellsTheIndex)
{
    ASSERT_EQ(assertRecord(1, 4, 0, 0, 1, 0), 1);
    ASSERT_EQ(assertRecord(2, 6, 1, 1, 1, 0), 1);
    const VRAKWeakReference one = readerRef(1), absent = readerRef(3);
    int32_t index = -1;
    EXPECT_EQ(PRESPsService_removeFilteredwrrRecord(&rig_.service, &writerKey_, &absent, &index, rig_.worker), 1);
    EXPECT_EQ(index, INT_MAX);
    EXPECT_EQ(PRESPsService_removeFilteredwrrRecord(&rig_.service, &writerKey_, &one, &index, rig_.worker), 1);
    EXPECT_EQ(index, 4);
    ASSERT_EQ(rows().size(), 1u);

    /* Another writer's record stays when this writer's go. */
    const PRESPsServiceWriterKey otherWriter = {writerKey_.groupObjectId, writerKey_.objectId + 0x100};
    PRESPsServiceWriterKey saved = writerKey_;
    writerKey_ = otherWriter;
    ASSERT_EQ(assertRecord(5, 0, 0, 0, 1, 0), 1);
    writerKey_ = saved;
    EXPECT_EQ(PRESPsService_removeAllFilteredwrrRecords(&rig_.service, &writerKey_, rig_.worker), 1);
    const std::vector<RecordRow> left = rows();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].key.writer.objectId, otherWriter.objectId);
}

TEST_F(FilteredRecordOpsTest, TheMatchOfAnIndexIsFoundWhateverTheFlags)
{
    ASSERT_EQ(assertRecord(1, 2, 1, 1, 1, 0), 1); /* flags (0, 0) */
    ASSERT_EQ(assertRecord(2, 3, 0, 1, 1, 0), 1); /* flags (0, 1) */
    ASSERT_EQ(assertRecord(3, 4, 1, 0, 1, 0), 1); /* flags (1, 0) */
    VRAKCursor *c = PRESPsService_startFilteredWrrCursor(&rig_.service, 0, "test", rig_.worker);
    ASSERT_NE(c, nullptr);
    for (int32_t index : {2, 3, 4}) {
        VRAKWeakReference match = VRAK_WEAK_REFERENCE_INITIALIZER;
        EXPECT_EQ(PRESPsService_lookupFilteredWrrMatch(&match, c, &writerKey_, index, rig_.worker), 1);
        EXPECT_EQ(match.slot, 99u + (uint32_t)index);
    }
    VRAKWeakReference match = VRAK_WEAK_REFERENCE_INITIALIZER;
    EXPECT_EQ(PRESPsService_lookupFilteredWrrMatch(&match, c, &writerKey_, 9, rig_.worker), 0);
    VRAKCursor_finish(c);
}

/* Dropping a match's filter removes its record and finalizes the
 * compiled data once. */
TEST_F(PsWriterFilteredRepairTest, DroppingTheFilterFinalizesItAndClearsTheMatch)
{
    const MIGRtpsGuid reader = {6, 6, 6, 0x107};
    matchFiltered(reader, 1, 1, 1);
    VRAKWeakReference ref;
    ASSERT_TRUE(withMatch(reader, &ref, [&](PRESPsServiceMatchingRW *m) {
        ASSERT_NE(PRESPsService_matchHistoryFilter(m), nullptr);
        PRESPsService_dropMatchFilter(&rig_.service, m, rig_.worker);
        EXPECT_EQ(m->filterData, nullptr);
        EXPECT_EQ(m->filterEvaluate, nullptr);
        EXPECT_EQ(m->useApplicationAcknowledgement, 0);
        EXPECT_EQ(PRESPsService_matchHistoryFilter(m), nullptr);
        PRESPsService_dropMatchFilter(&rig_.service, m, rig_.worker);
    }));
    EXPECT_EQ(g_finalized, 1);
}

} // namespace
