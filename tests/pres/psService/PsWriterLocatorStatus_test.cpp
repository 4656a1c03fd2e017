/* The per-locator protocol status of a writer over the real protocol writer
 * services sending on UDPv4 loopback: samples written through
 * PRESPsWriter_writeInternal are counted per destination by the
 * best-effort writer and, for a reliable writer, by the reliable writer
 * too; the status sums them for the locator asked, reset goes on to the
 * services, and a set lands in session 0 so that a get returns it. */
#include <gtest/gtest.h>

#include <string.h>

#include "commend/BeParticipant.h"
#include "commend/FacadeTestSupport.h"
#include "commend/SrParticipant.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "support/LogFixture.h"
#include "support/PcapTestSupport.h"

namespace ps_writer_locator_status_test {

namespace {

const MIGRtpsGuidPrefix WRITER_PREFIX = {0x01C5E2E1u, 0x00000021u, 0x00000001u};
// The best-effort writer, the reliable writer and the rig's writer all use this one object id, and
// TearDown destroys by it in whichever services a test started.
constexpr uint32_t WRITER_OID = 0x102;
const MIGRtpsGuid READER_A = {0x0A0Au, 0x0A0Au, 0x0A0Au, 0x107};
const MIGRtpsGuid READER_B = {0x0B0Bu, 0x0B0Bu, 0x0B0Bu, 0x107};
const unsigned char SAMPLE[6] = {0x2A, 'l', 'o', 'c', '!', 0x7F};
// Writes per test, and so the count expected per destination and per service: 3 where one service
// sends to a locator, 6 where both do.
constexpr int SAMPLES = 3;

/* A second remote reader of a best-effort writer, behind its own locator. */
bool assertBestEffortReader(COMMENDWriterService *s, const VRAKWeakReference *writer, const MIGRtpsGuid &guid,
                            const ORXNetioLocator &locator, VRAKWorker *worker)
{
    VRAKFastBufferPool *pool = VRAKFastBufferPool_newWithParams((int32_t)sizeof(ORXNetioLocatorInlineNode), 2, nullptr,
                                                                nullptr, nullptr, nullptr, nullptr, "locator node", 0);
    if (pool == nullptr) return false;
    COMMENDBeWriterServiceRemoteReaderProperty rp;
    memset(&rp, 0, sizeof(rp));
    // The lists and the filter index are set after the memset, which would wipe them if it came
    // later.
    VRAKInlineList_init(&rp.unicastLocators);
    VRAKInlineList_init(&rp.multicastLocators);
    VRAKInlineList_init(&rp.preferredLocators);
    rp.filterIndex = COMMEND_BE_WRITER_REMOTE_READER_FILTER_INDEX_NONE;
    VRAKWeakReference readerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    // The result is kept instead of returning early, so that the nodes and the pool are released
    // on failure too. The reader is asserted only if its locator got a node.
    const bool ok = ORXNetioLocatorInlineList_addNodeToBackEA(&rp.unicastLocators, pool, &locator) != nullptr &&
                    s->assertRemoteReader(s, &readerWR, nullptr, writer, nullptr, &guid, nullptr, nullptr, nullptr, &rp,
                                          worker) == 1;
    // The node came from the pool, so it goes back before the pool is deleted.
    ORXNetioLocatorInlineList_finalizeEA(&rp.unicastLocators, pool);
    VRAKFastBufferPool_delete(pool);
    return ok;
}

// A test starts one or both protocol writers, then the rig's writer, then writes. The start
// helpers put each service and its writer reference into the rig, which is how the calls under
// test reach them.
class PsWriterLocatorStatus : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        // The sinks open first because the locators are built from their ports. The wrapper is
        // needed because a fatal failure inside a helper returns from that helper alone and would
        // let SetUp carry on.
        ASSERT_NO_FATAL_FAILURE(sinkA_.open());
        ASSERT_NO_FATAL_FAILURE(sinkB_.open());
        ASSERT_TRUE(rt_.start(WRITER_PREFIX, "pswL"));
    }
    void TearDown() override
    {
        // The rig ends first, while the protocol writers it refers to still exist.
        rig_.finish();
        const bool stopped = rt_.preShutdown();
        for (COMMENDWriterService *s : {bew(), srw()}) {
            // A test may start only one service, or fail before starting either, so a null one is
            // skipped here and in the second loop.
            if (s == nullptr) continue;
            (void)s->destroyWriter(s, WRITER_OID, rt_.worker);
            s->shutdown(s, rt_.worker);
        }
        // One cleanup serves the database both services share: it runs after both are shut down
        // and before either is deleted.
        VRAKDatabase_cleanup(rt_.database, nullptr, rt_.worker);
        for (COMMENDWriterService *s : {bew(), srw()}) {
            if (s != nullptr) s->deleteService(s, rt_.worker);
        }
        // stop() stands on the left so that it runs even when preShutdown failed; the other way
        // round, && would skip it.
        EXPECT_TRUE(rt_.stop() && stopped);
        PresLogTest::TearDown();
    }
    // Both accessors give the common service interface embedded in the concrete service. The null
    // test comes first because the address of a member may not be formed from a null pointer.
    COMMENDWriterService *bew() { return bew_ == nullptr ? nullptr : &bew_->parent; }
    COMMENDWriterService *srw() { return srw_ == nullptr ? nullptr : &srw_->base; }

    /* A best-effort protocol writer with reader A behind sink A and
     * reader B behind sink B. */
    void startBestEffortWriter()
    {
        bew_ = COMMENDBeWriterService_new(rt_.database, &rt_.facade->head, nullptr, rt_.tablesEa, rt_.worker);
        ASSERT_NE(bew_, nullptr);
        // Filled in when the writer is created, then needed to attach reader B and copied into the
        // rig for session 0.
        VRAKWeakReference writerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
        ASSERT_TRUE(beparticipant::createWriterWithReaders(bew(), &writerWR, WRITER_OID, rt_.transport, &READER_A, 1,
                                                           locatorA(), rt_.recordEa, rt_.worker));
        ASSERT_TRUE(assertBestEffortReader(bew(), &writerWR, READER_B, locatorB(), rt_.worker));
        rig_.service.bestEffortWriterService = bew();
        rig_.commendRefs[0].bestEffort = writerWR;
    }
    /* A reliable protocol writer with reader A behind sink A. */
    void startReliableWriter()
    {
        const COMMENDSrWriterServiceProperty property = COMMEND_SR_WRITER_SERVICE_PROPERTY_DEFAULT;
        srw_ = COMMENDSrWriterService_new(rt_.database, &rt_.facade->head, &property, rt_.tablesEa, rt_.worker);
        ASSERT_NE(srw_, nullptr);
        // Reliable RTPS is two-way, so this writer gets a loopback locator of its own besides the
        // one of reader A.
        const uint32_t writerPort = facadetest::freeLoopbackPort();
        ASSERT_NE(writerPort, 0u);
        VRAKWeakReference writerWR = VRAK_WEAK_REFERENCE_INITIALIZER;
        // The listener is passed by address, so it is a member of the fixture and still exists
        // when TearDown destroys the writer.
        ASSERT_TRUE(srparticipant::createReliableWriter(
            srw(), &writerWR, WRITER_OID, &sampleListener_, rt_.transport, READER_A, locatorA(),
            beparticipant::udpv4Locator("127.0.0.1", writerPort), rt_.recordEa, rt_.worker))
            << logtest::allLogged();
        rig_.service.reliableWriterService = srw();
        rig_.commendRefs[0].reliable = writerWR;
    }
    void startRig(int32_t reliabilityKind)
    {
        psrig::WriterSettings settings;
        settings.objectId = WRITER_OID;
        settings.reliabilityKind = reliabilityKind;
        // The rig is started on the runtime's own factory, database, worker and record area, the
        // same ones the protocol services were created with.
        ASSERT_TRUE(rig_.startIn(settings, rt_.factory, rt_.database, rt_.worker, rt_.recordEa));
    }
    // The tests read the counters straight after this returns, without polling, so they rely on a
    // sample being counted before its write call ends.
    void writeSamples()
    {
        for (int i = 0; i < SAMPLES; ++i) {
            PRESReturnCode_t reason = PRES_RETURN_ERROR;
            ASSERT_EQ(PRESPsWriter_writeInternal(&rig_.writer, nullptr, &reason, nullptr, nullptr, (void *)SAMPLE,
                                                 nullptr, rt_.worker),
                      1)
                << logtest::allLogged();
        }
    }
    // A nonzero reset consumes the change counters of this locator. The checks are EXPECT because
    // gtest's ASSERT macros need a function that returns void.
    PRESMatchedSubscriptionLocatorProtocolStatus get(const ORXNetioLocator &locator, int32_t reset)
    {
        PRESMatchedSubscriptionLocatorProtocolStatus status;
        // Filled with a nonzero pattern so that a field the getter fails to write cannot pass for
        // a zero counter.
        memset(&status, 0x5A, sizeof(status));
        EXPECT_EQ(PRESPsWriter_getMatchedSubscriptionDataWriterProtocolStatusByLocator(&rig_.writer, &status, &locator,
                                                                                       reset, rt_.worker),
                  1)
            << logtest::allLogged();
        return status;
    }
    ORXNetioLocator locatorA() const { return beparticipant::udpv4Locator("127.0.0.1", sinkA_.port()); }
    ORXNetioLocator locatorB() const { return beparticipant::udpv4Locator("127.0.0.1", sinkB_.port()); }

    // Members are destroyed in reverse order: the rig goes before the runtime, and the runtime
    // before the sinks.
    pcaptest::LoopbackSink sinkA_;
    pcaptest::LoopbackSink sinkB_;
    beparticipant::Runtime rt_;
    COMMENDBeWriterService *bew_ = nullptr;
    COMMENDSrWriterService *srw_ = nullptr;
    COMMENDWriterSampleListener sampleListener_{};
    psrig::Rig rig_;
};

TEST_F(PsWriterLocatorStatus, aBestEffortWriterCountsEachDestinationAndResetConsumesTheChanges)
{
    ASSERT_NO_FATAL_FAILURE(startBestEffortWriter());
    ASSERT_NO_FATAL_FAILURE(startRig(0));
    ASSERT_NO_FATAL_FAILURE(writeSamples());

    const PRESMatchedSubscriptionLocatorProtocolStatus a = get(locatorA(), 0);
    // Each sample went to two destinations, yet A shows 3 and not 6, because the counters are kept
    // per locator.
    EXPECT_EQ(a.samplesPushedCount, SAMPLES);
    EXPECT_EQ(a.samplesPushedCountChange, SAMPLES);
    EXPECT_GT(a.samplesPushedBytes, 0);
    EXPECT_EQ(a.fragmentsPulledCount, 0); /* nothing copied from elsewhere */
    EXPECT_EQ(get(locatorB(), 0).samplesPushedCount, SAMPLES);
    /* A locator no destination matches: all zero, still a success. */
    const PRESMatchedSubscriptionLocatorProtocolStatus none =
        get(beparticipant::udpv4Locator("127.0.0.1", facadetest::freeLoopbackPort()), 0);
    PRESMatchedSubscriptionLocatorProtocolStatus zero;
    memset(&zero, 0, sizeof(zero));
    // memcmp compares every byte, so the getter has to overwrite the whole 0x5A pattern, not just
    // the counters it has values for.
    EXPECT_EQ(memcmp(&none, &zero, sizeof(zero)), 0);

    /* Reset consumes A's changes only; the totals stay. */
    EXPECT_EQ(get(locatorA(), 1).samplesPushedCountChange, SAMPLES);
    // The resetting get above still returned the change of 3; it is this next one that sees 0,
    // with the total still 3.
    const PRESMatchedSubscriptionLocatorProtocolStatus after = get(locatorA(), 0);
    EXPECT_EQ(after.samplesPushedCount, SAMPLES);
    EXPECT_EQ(after.samplesPushedCountChange, 0);
    EXPECT_EQ(after.samplesPushedBytesChange, 0);
    EXPECT_EQ(get(locatorB(), 0).samplesPushedCountChange, SAMPLES);
}

TEST_F(PsWriterLocatorStatus, aSetOnABestEffortWriterIsWhatTheNextGetReturnsForThatLocatorOnly)
{
    ASSERT_NO_FATAL_FAILURE(startBestEffortWriter());
    ASSERT_NO_FATAL_FAILURE(startRig(0));
    ASSERT_NO_FATAL_FAILURE(writeSamples());
    PRESMatchedSubscriptionLocatorProtocolStatus set;
    memset(&set, 0, sizeof(set));
    // Values unlike the 3 samples already counted show that a set replaces: adding would give 43.
    set.samplesPushedCount = 40;
    set.samplesPushedCountChange = 4;
    set.gapsSentBytes = 9;
    set.fragmentsPushedCount = 2;
    const ORXNetioLocator a = locatorA();
    ASSERT_EQ(PRESPsWriter_setMatchedSubscriptionDataWriterProtocolStatusByLocator(&rig_.writer, &set, &a, rt_.worker),
              1)
        << logtest::allLogged();
    const PRESMatchedSubscriptionLocatorProtocolStatus got = get(a, 0);
    // The fields left at zero are compared too, so the bytes counted by the earlier writes must
    // have been overwritten as well.
    EXPECT_EQ(memcmp(&got, &set, sizeof(set)), 0);
    EXPECT_EQ(get(locatorB(), 0).samplesPushedCount, SAMPLES);
}

TEST_F(PsWriterLocatorStatus, aReliableWriterSumsBothServicesAndASetLeavesTheReliableServiceEmpty)
{
    ASSERT_NO_FATAL_FAILURE(startBestEffortWriter());
    ASSERT_NO_FATAL_FAILURE(startReliableWriter());
    ASSERT_NO_FATAL_FAILURE(startRig(PRES_PS_RELIABILITY_RELIABLE));
    ASSERT_NO_FATAL_FAILURE(writeSamples());

    /* What each service reports for A, asked directly. */
    const ORXNetioLocator a = locatorA();
    int64_t pushed[2] = {0, 0};
    // Same order as the services below, since each reference is valid only in the service that
    // issued it.
    const VRAKWeakReference *refs[2] = {&rig_.commendRefs[0].bestEffort, &rig_.commendRefs[0].reliable};
    COMMENDWriterService *services[2] = {bew(), srw()};
    for (int i = 0; i < 2; ++i) {
        COMMENDWriterServiceMatchedSubscriptionStatistics one;
        memset(&one, 0, sizeof(one));
        // Asked without reset, so that the direct queries leave the counters as they are for the
        // sum read afterwards.
        ASSERT_EQ(services[i]->getMatchedSubscriptionStatisticsByLocator(services[i], &one, &a, refs[i], 0, rt_.worker),
                  1);
        pushed[i] = one.samplesPushedCount;
    }
    EXPECT_EQ(pushed[0], SAMPLES);
    EXPECT_EQ(pushed[1], SAMPLES);
    const PRESMatchedSubscriptionLocatorProtocolStatus sum = get(a, 0);
    // 3 from each service, so 6 for the same locator.
    EXPECT_EQ(sum.samplesPushedCount, pushed[0] + pushed[1]);
    EXPECT_GE(sum.heartbeatsSentCount, 0);

    PRESMatchedSubscriptionLocatorProtocolStatus set;
    memset(&set, 0, sizeof(set));
    // The best-effort service takes the whole record and the reliable one an empty record, so the
    // next sum is 11 + 0. Storing it in both would give 22, and leaving the reliable counters
    // alone would give 14.
    set.samplesPushedCount = 11;
    set.fragmentsPulledCount = 5;
    set.nackFragmentsReceivedBytes = 6;
    ASSERT_EQ(PRESPsWriter_setMatchedSubscriptionDataWriterProtocolStatusByLocator(&rig_.writer, &set, &a, rt_.worker),
              1)
        << logtest::allLogged();
    COMMENDWriterServiceMatchedSubscriptionStatistics reliable;
    memset(&reliable, 0, sizeof(reliable));
    ASSERT_EQ(srw()->getMatchedSubscriptionStatisticsByLocator(srw(), &reliable, &a, refs[1], 0, rt_.worker), 1);
    EXPECT_EQ(reliable.samplesPushedCount, 0); /* the empty record */
    /* The reliable writer's heartbeats may go on meanwhile: compare the
     * counters it does not touch without samples. */
    const PRESMatchedSubscriptionLocatorProtocolStatus got = get(a, 0);
    EXPECT_EQ(got.samplesPushedCount, 11);
    // Both services had counted bytes for the three samples; zero shows that the set replaced them
    // in each.
    EXPECT_EQ(got.samplesPushedBytes, 0);
}

TEST_F(PsWriterLocatorStatus, aReliableWriterBypassingBestEffortKeepsTheFragmentTotalsInItsReliableWriter)
{
    ASSERT_NO_FATAL_FAILURE(startReliableWriter());
    ASSERT_NO_FATAL_FAILURE(startRig(PRES_PS_RELIABILITY_RELIABLE));
    // Set before the first write, because this test creates no best-effort protocol writer that
    // could send the samples.
    ASSERT_TRUE(rig_.withWriterRW([](PRESPsServiceWriterRW *rw) { rw->bestEffortServiceBypass = 1; }));
    ASSERT_NO_FATAL_FAILURE(writeSamples());
    const ORXNetioLocator a = locatorA();
    // With only the reliable service sending, the sum is 3 instead of the 6 of the test before.
    EXPECT_EQ(get(a, 0).samplesPushedCount, SAMPLES);

    /* The pulled-fragment and NACK_FRAG totals only the reliable writer
     * keeps travel through the by-locator slots and come back. */
    PRESMatchedSubscriptionLocatorProtocolStatus set;
    memset(&set, 0, sizeof(set));
    set.samplesPushedCount = 21;
    // Each field gets a different value, so that two slots swapped on the way in or out would
    // show.
    set.fragmentsPulledCount = 5;
    set.fragmentsPulledBytes = 500;
    set.nackFragmentsReceivedCount = 6;
    set.nackFragmentsReceivedBytes = 60;
    ASSERT_EQ(PRESPsWriter_setMatchedSubscriptionDataWriterProtocolStatusByLocator(&rig_.writer, &set, &a, rt_.worker),
              1)
        << logtest::allLogged();
    // Here the reliable service must hold the record itself; the empty one it gets beside a
    // best-effort writer would read back as zeros.
    const PRESMatchedSubscriptionLocatorProtocolStatus got = get(a, 0);
    EXPECT_EQ(got.samplesPushedCount, 21);
    EXPECT_EQ(got.fragmentsPulledCount, 5);
    EXPECT_EQ(got.fragmentsPulledBytes, 500);
    EXPECT_EQ(got.nackFragmentsReceivedCount, 6);
    EXPECT_EQ(got.nackFragmentsReceivedBytes, 60);
}

TEST_F(PsWriterLocatorStatus, aFailingServiceFailsTheOperationWithItsStep)
{
    ASSERT_NO_FATAL_FAILURE(startBestEffortWriter());
    ASSERT_NO_FATAL_FAILURE(startRig(0));
    /* A reference to a record the best-effort writer service no longer has. */
    rig_.commendRefs[0].bestEffort.generation += 1;
    // Only the rig's copy of the reference was changed. TearDown destroys the protocol writer by
    // object id, so its cleanup does not depend on that copy.
    const ORXNetioLocator a = locatorA();
    PRESMatchedSubscriptionLocatorProtocolStatus status;
    EXPECT_EQ(
        PRESPsWriter_getMatchedSubscriptionDataWriterProtocolStatusByLocator(&rig_.writer, &status, &a, 0, rt_.worker),
        0);
    EXPECT_TRUE(logged("bew getMatchedSubscriptionStatisticsByLocator")) << logtest::allLogged();
    // The failed get promises nothing about its output, so the record is cleared before it serves
    // as input to the set.
    memset(&status, 0, sizeof(status));
    EXPECT_EQ(
        PRESPsWriter_setMatchedSubscriptionDataWriterProtocolStatusByLocator(&rig_.writer, &status, &a, rt_.worker), 0);
    EXPECT_TRUE(logged("bew setMatchedSubscriptionStatisticsByLocator"));
}

} // namespace

} // namespace ps_writer_locator_status_test
