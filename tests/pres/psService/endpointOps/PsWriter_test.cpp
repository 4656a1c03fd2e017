/* PRESPsWriter_writeInternal through the real writer-history driver and
 * in-memory history, into a writer service that records what it is given
 * (the protocol services are tested on their own; a real best-effort
 * writer service over UDPv4 is exercised by the loopback test). */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "commend/facade/ProtocolService.h"
#include "event/passiveGenerator/PassiveGenerator.h"
#include "mig/generator/Generator.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/RecordingWriterService.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "writer_history/session/SessionManager.h"
#include "support/Poll.h"

namespace {

class PsWriterTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        memset(&recorder_.parent, 0, sizeof(recorder_.parent));
        recorder_.parent.write = psrig::recordWrite;
    }
    void start(const psrig::WriterSettings &settings)
    {
        ASSERT_TRUE(rig_.start(settings));
        rig_.service.bestEffortWriterService = &recorder_.parent;
    }
    int32_t write(unsigned char first, PRESReturnCode_t *reason, VRAKSequenceNumber *sentSn = nullptr,
                  const PRESWriteParams *params = nullptr, VRAKWorker *worker = nullptr)
    {
        const unsigned char sample[6] = {first, 2, 3, 4, 5, 6};
        return PRESPsWriter_writeInternal(&rig_.writer, sentSn, reason, nullptr, nullptr, (void *)sample, params,
                                          worker != nullptr ? worker : rig_.worker);
    }
    static psrig::WriterSettings reliableOfOne(ORXNtpTime maxBlocking)
    {
        psrig::WriterSettings s;
        s.reliabilityKind = PRES_PS_RELIABILITY_RELIABLE;
        s.maxSamples = 1;
        s.maxBlockingTime = maxBlocking;
        return s;
    }

    psrig::Rig rig_;
    psrig::RecordingService recorder_;
};

TEST_F(PsWriterTest, WrittenSamplesReachTheWriterServiceInOrderAndLeaveFailReasonAlone)
{
    start(psrig::WriterSettings{});
    PRESReturnCode_t reason = PRES_RETURN_OK;
    VRAKSequenceNumber sentSn = {0, 0};
    ASSERT_EQ(write(7, &reason, &sentSn), 1);
    EXPECT_EQ(reason, PRES_RETURN_ERROR); /* callers read the result first */
    EXPECT_EQ(sentSn.low, 1u);
    ASSERT_EQ(write(8, &reason, &sentSn), 1);
    EXPECT_EQ(sentSn.low, 2u);
    ASSERT_EQ(recorder_.writes.size(), 2u);
    EXPECT_EQ(recorder_.writes[0].sn.low, 1u);
    EXPECT_EQ(recorder_.writes[1].sn.low, 2u);
    /* The payload is the encapsulation header and the six sample bytes. */
    ASSERT_GE(recorder_.writes[1].data.size(), 10u);
    EXPECT_EQ(recorder_.writes[1].data[4], 8);
    EXPECT_FALSE(recorder_.writes[0].withFilter);
    rig_.withWriterRW([](PRESPsServiceWriterRW *rw) {
        EXPECT_EQ(rw->sampleManagement, PRES_PS_SAMPLE_MANAGEMENT_UNMANAGED);
        EXPECT_EQ(rw->lastSessionSn[0].low, 2u);
        EXPECT_EQ(rw->writtenSamples[0], nullptr); /* every produced sample finished */
    });
}

TEST_F(PsWriterTest, ADestroyedWriterWritesNothing)
{
    start(psrig::WriterSettings{});
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(write(1, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(logged("pres psWriter"));
    EXPECT_TRUE(recorder_.writes.empty());
}

/* A write on a thread that holds no area, or only areas below the
 * writer's group area (a subscriber's listener writing back), reopens the
 * writer's row under its group area and keeps what it found in the handle;
 * one made while the thread holds the group area itself (the row may be
 * open further up) opens the row by the cursor and keeps nothing. All are
 * written. */
TEST_F(PsWriterTest, AWriteBelowTheGroupAreaKeepsTheRowAndOneInsideItGoesByTheCursor)
{
    start(psrig::WriterSettings{});
    ASSERT_NE(rig_.service.writerTable, nullptr);
    VRAKExclusiveArea *groupArea = rig_.writer.group->exclusiveArea;
    ASSERT_NE(groupArea, nullptr);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(write(1, &reason), 1);
    EXPECT_EQ(rig_.writer.writeRow.table, rig_.service.writerTable);
    ASSERT_EQ(write(2, &reason), 1);
    EXPECT_EQ(rig_.writer.writeRow.table, rig_.service.writerTable);

    rig_.writer.writeRow = VRAKTableKeptRecord{};
    VRAKExclusiveArea *lower =
        VRAKDatabase_createExclusiveAreaEx(rig_.database, groupArea->level - 1, "lower", rig_.worker);
    ASSERT_NE(lower, nullptr);
    ASSERT_TRUE(VRAKWorker_enterExclusiveArea(rig_.worker, nullptr, lower));
    EXPECT_EQ(write(3, &reason), 1);
    EXPECT_EQ(rig_.writer.writeRow.table, rig_.service.writerTable);
    EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(rig_.worker, nullptr, lower));
    VRAKDatabase_destroyExclusiveArea(rig_.database, lower);

    rig_.writer.writeRow = VRAKTableKeptRecord{};
    ASSERT_TRUE(VRAKWorker_enterExclusiveArea(rig_.worker, nullptr, groupArea));
    EXPECT_EQ(write(4, &reason), 1);
    EXPECT_EQ(rig_.writer.writeRow.table, nullptr);
    EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(rig_.worker, nullptr, groupArea));
    EXPECT_EQ(rig_.worker->highestEa, nullptr); /* every area left */
    ASSERT_EQ(recorder_.writes.size(), 4u);
    EXPECT_EQ(recorder_.writes[2].sn.low, 3u);
    EXPECT_EQ(recorder_.writes[3].sn.low, 4u);
}

TEST_F(PsWriterTest, ZeroBlockingTimeOnAFullKeepAllHistoryTimesOutAtOnce)
{
    start(reliableOfOne({0, 0}));
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(write(1, &reason), 1);
    EXPECT_EQ(write(2, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_TIMEOUT);
    EXPECT_TRUE(logged("max blocking time expired"));
    EXPECT_EQ(recorder_.writes.size(), 1u);
    EXPECT_EQ(rig_.held(), 1);
    rig_.withWriterRW([](PRESPsServiceWriterRW *rw) { EXPECT_EQ(rw->unackedSampleCount, 1); });
}

TEST_F(PsWriterTest, ABlockedWriteTimesOutAfterItsBlockingTimeWithNothingLeftBehind)
{
    start(reliableOfOne({0, 0x0CCCCCCCu})); /* 50 ms */
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(write(1, &reason), 1);
    EXPECT_EQ(write(2, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_TIMEOUT);
    EXPECT_TRUE(logged("Max blocking time"));
    /* No unblock request and no semaphore row stay behind. */
    EXPECT_EQ(VRAKInlineList_getSize(&rig_.driver->unblockRequestList), 0);
    EXPECT_EQ(rig_.held(), 1);
}

/* A writer blocked on a full history on one thread is released when
 * another thread acknowledges the held sample. */
TEST_F(PsWriterTest, AcknowledgementOnAnotherThreadReleasesABlockedWriter)
{
    start(reliableOfOne({30, 0}));
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(write(1, &reason), 1);
    VRAKWorker *writerWorker = rig_.newWorker("blocked writer");
    VRAKWorker *ackWorker = rig_.newWorker("acknowledger");
    ASSERT_NE(writerWorker, nullptr);
    ASSERT_NE(ackWorker, nullptr);
    std::atomic<int32_t> result{-1};
    std::atomic<PRESReturnCode_t> blockedReason{PRES_RETURN_OK};
    std::thread blocked([&] {
        PRESReturnCode_t r = PRES_RETURN_OK;
        result = write(2, &r, nullptr, nullptr, writerWorker);
        blockedReason = r;
    });
    /* Waits until the writer queued its unblock request (it then waits
     * outside the writer's area). */
    const bool queued = testsupport::pollUntil([&] {
        int32_t pending = 0;
        rig_.withWriterRW(
            [&](PRESPsServiceWriterRW *rw) {
                pending = VRAKInlineList_getSize(&rw->writerHistoryDriver->unblockRequestList);
            },
            ackWorker);
        return pending > 0;
    });
    EXPECT_TRUE(queued);
    const VRAKSequenceNumber two = {0, 2};
    ORXNtpTime now = {1, 0};
    std::thread acknowledger([&] {
        rig_.withWriterRW(
            [&](PRESPsServiceWriterRW *rw) {
                EXPECT_EQ(PRESWriterHistoryDriver_changeFirstUnackedSn(rw->writerHistoryDriver, nullptr, &two, 0,
                                                                       nullptr, 0, &now, ackWorker),
                          1);
            },
            ackWorker);
    });
    acknowledger.join();
    blocked.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(recorder_.writes.size(), 2u);
}

/* A writer without positive acknowledgements that spins instead of
 * blocking, on a history full of samples kept for their keep duration:
 * the write waits for the oldest sample's keep duration outside its area
 * and retries, never queuing an unblock request, until the history frees
 * the sample (here on another thread). */
TEST_F(PsWriterTest, ASpinningWriterWithoutPositiveAcksRetriesAfterTheKeepDurationInsteadOfBlocking)
{
    start(reliableOfOne({60, 0}));
    const int32_t firstSession = 0;
    const ORXNtpTime keep = {0, 0x05000000u}; /* about 20 ms */
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        rw->disablePositiveAcks = 1;
        rw->disablePositiveAcksSpinWait = 1;
        PRESWriterHistoryDriver_setSampleKeepDuration(rw->writerHistoryDriver, &keep, &keep, rig_.worker);
        PRESWriterHistoryDriver_scaleSampleKeepDuration(rw->writerHistoryDriver, 0, &keep, rig_.worker);
        ASSERT_EQ(PRESWriterHistoryDriver_setSampleKeepDurationMode(rw->writerHistoryDriver, 1, &firstSession, 0, 1,
                                                                    rig_.worker),
                  1);
    });
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(write(1, &reason), 1);
    VRAKWorker *writerWorker = rig_.newWorker("spinning writer");
    VRAKWorker *keeper = rig_.newWorker("keep duration");
    ASSERT_NE(writerWorker, nullptr);
    ASSERT_NE(keeper, nullptr);
    std::atomic<int32_t> result{-1};
    std::thread spinning([&] {
        PRESReturnCode_t r = PRES_RETURN_OK;
        result = write(2, &r, nullptr, nullptr, writerWorker);
    });
    bool sawUnblockRequest = false;
    const bool done = testsupport::pollUntil([&] {
        rig_.withWriterRW(
            [&](PRESPsServiceWriterRW *rw) {
                if (VRAKInlineList_getSize(&rw->writerHistoryDriver->unblockRequestList) > 0) sawUnblockRequest = true;
                (void)PRESWriterHistoryDriver_checkSampleKeepDuration(rw->writerHistoryDriver, nullptr, nullptr,
                                                                      nullptr, 1, &firstSession, keeper);
            },
            keeper);
        return result.load() != -1;
    });
    spinning.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(result.load(), 1);
    EXPECT_FALSE(sawUnblockRequest);
    EXPECT_EQ(recorder_.writes.size(), 2u);
}

TEST_F(PsWriterTest, AHandOffFailureAfterTheAddKeepsTheSampleAndReportsSuccess)
{
    start(reliableOfOne({0, 0}));
    recorder_.refuse = true;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(write(1, &reason), 1);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(logged("failed to write sample in Commend"));
    EXPECT_EQ(rig_.held(), 1); /* stays for repair */
}

int32_t passesWhenFirstByteEven(void *, const void *sample, const PRESFilterSampleInfo *)
{
    return (*(const unsigned char *)sample % 2) == 0;
}
int32_t passesAlways(void *, const void *, const PRESFilterSampleInfo *) { return 1; }

TEST_F(PsWriterTest, WriterSideFiltersSetTheFilterStatusBitsPerRemoteReader)
{
    start(psrig::WriterSettings{});
    ASSERT_TRUE(rig_.matchReader({5, 5, 5, 0x107}, 0, passesAlways));
    ASSERT_TRUE(rig_.matchReader({6, 6, 6, 0x107}, 1, passesWhenFirstByteEven));
    ASSERT_TRUE(rig_.matchReader({7, 7, 7, 0x107})); /* no filter index: not filtered */
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(write(3, &reason), 1);
    ASSERT_EQ(write(4, &reason), 1);
    ASSERT_EQ(recorder_.writes.size(), 2u);
    ASSERT_TRUE(recorder_.writes[0].withFilter);
    EXPECT_EQ(recorder_.writes[0].filterResult & 3u, 2u); /* reader 1 drops the odd sample */
    EXPECT_EQ(recorder_.writes[1].filterResult & 3u, 0u);
    EXPECT_EQ(recorder_.writes[1].filterValidity & 3u, 0u);
}

TEST_F(PsWriterTest, AFilterIndexAboveThirtyOneIsEvaluatedInTheStatusExtension)
{
    start(psrig::WriterSettings{});
    ASSERT_TRUE(rig_.withWriterRW(
        [](PRESPsServiceWriterRW *rw) { ASSERT_EQ(COMMENDFilterStatus_extend(&rw->filterStatus, 96), 1); }));
    ASSERT_TRUE(rig_.matchReader({6, 6, 6, 0x107}, 40, passesWhenFirstByteEven));
    ASSERT_TRUE(rig_.matchReader({8, 8, 8, 0x107}, 65, passesAlways));
    const unsigned char odd[6] = {3, 0, 0, 0, 0, 0};
    ASSERT_TRUE(rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        ASSERT_EQ(PRESPsService_filterRemoteReaders(&rig_.service, rig_.writer.guid.objectId, odd, nullptr, nullptr, rw,
                                                    rig_.worker),
                  1);
        const COMMENDFilterStatusEx *ext = rw->filterStatus.extension;
        ASSERT_NE(ext, nullptr);
        EXPECT_EQ(ext[1].result & (1u << 8), 1u << 8) << "index 40 dropped the odd sample";
        EXPECT_EQ(ext[1].validity & (1u << 8), 0u) << "index 40 holds a result";
        EXPECT_EQ(ext[2].result & (1u << 1), 0u) << "index 65 passed it";
        EXPECT_EQ(ext[2].validity & (1u << 1), 0u);
        EXPECT_EQ(ext[0].validity, 2u) << "the highest used entry";
        EXPECT_EQ(rw->filterStatus.validity, 0xFFFFFFFFu) << "the first 32 indices are untouched";
        (void)COMMENDFilterStatus_extend(&rw->filterStatus, 32);
    }));
}

/* What the filters of one write saw. */
struct SeenByFilters {
    int serializedCalls = 0;
    int sampleCalls = 0;
    unsigned char firstPayloadByte = 0;
    int32_t needByteSwap = -1;
    PRESFilterSampleInfo info{};
};
SeenByFilters g_seen;

/* A filter on serialized data: passes when the first payload byte after
 * the encapsulation header is even. */
int32_t serializedPassesWhenFirstByteEven(void *, ORXCdrStream *stream, const PRESFilterSampleInfo *info)
{
    ++g_seen.serializedCalls;
    g_seen.firstPayloadByte = (unsigned char)stream->cursor[0];
    g_seen.needByteSwap = stream->needByteSwap;
    if (info != nullptr) g_seen.info = *info;
    return g_seen.firstPayloadByte % 2 == 0;
}
int32_t countsAndPasses(void *, const void *, const PRESFilterSampleInfo *)
{
    ++g_seen.sampleCalls;
    return 1;
}

/* A type whose encapsulation identifier no filter can read. */
int32_t serializeWithUnknownEncapsulation(void *, const void *sample, ORXCdrStream *stream, int32_t, uint16_t, int32_t,
                                          void *)
{
    if (stream->length < (uint32_t)(stream->cursor - stream->bufferStart) + 10u) return 0;
    const unsigned char header[4] = {0x12, 0x34, 0, 0};
    memcpy(stream->cursor, header, 4);
    memcpy(stream->cursor + 4, sample, 6);
    stream->cursor += 10;
    return 1;
}

class SerializedFilterTest : public PsWriterTest {
protected:
    void startFilteringSerialized(int32_t writePathOverride, PRESTypePluginSerializeFunction serialize = nullptr)
    {
        g_seen = SeenByFilters{};
        psrig::WriterSettings settings;
        settings.serialize = serialize;
        start(settings);
        rig_.driver->filterOnSerializedData = 1; /* the driver filters on serialized data */
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { rw->filterOnSerializedOverride = writePathOverride; });
        ASSERT_TRUE(rig_.matchReader({5, 5, 5, 0x107}, 0, countsAndPasses, nullptr, 1, nullptr, false, 0,
                                     serializedPassesWhenFirstByteEven));
        ASSERT_TRUE(rig_.matchReader({6, 6, 6, 0x107}, 1, passesWhenFirstByteEven));
    }
};

/* A writer that asks for serialized filtering in the write path: a filter
 * that accepts serialized data reads the stored sample after its
 * encapsulation header, in the header's byte order, with the sample's own
 * identity; a filter that does not reads the application sample. */
TEST_F(SerializedFilterTest, FiltersThatAcceptSerializedDataReadTheStoredSample)
{
    startFilteringSerialized(1);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(write(3, &reason), 1) << logtest::allLogged();
    ASSERT_EQ(recorder_.writes.size(), 1u);
    EXPECT_EQ(g_seen.serializedCalls, 1);
    EXPECT_EQ(g_seen.sampleCalls, 0);
    EXPECT_EQ(g_seen.firstPayloadByte, 3);
    EXPECT_EQ(g_seen.needByteSwap, 0) << "a little-endian encapsulation on this host";
    ASSERT_TRUE(recorder_.writes[0].withFilter);
    EXPECT_EQ(recorder_.writes[0].filterResult & 3u, 3u) << "both readers reject the odd sample";
    EXPECT_EQ(g_seen.info.writerSn.low, recorder_.writes[0].sn.low);
    EXPECT_EQ(g_seen.info.writerGuid.value[15], (uint8_t)(rig_.writer.guid.objectId & 0xFF)) << "network order";
    EXPECT_EQ(g_seen.info.writerGuid.value[12], (uint8_t)(rig_.writer.guid.objectId >> 24));
}

/* Without the writer's request the driver filters serialized samples
 * when it sends them: the write path evaluates nothing. */
TEST_F(SerializedFilterTest, WithoutTheWritersRequestTheWritePathLeavesFilteringToTheDriver)
{
    startFilteringSerialized(0);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(write(3, &reason), 1);
    ASSERT_EQ(recorder_.writes.size(), 1u);
    EXPECT_EQ(g_seen.serializedCalls + g_seen.sampleCalls, 0);
    EXPECT_FALSE(recorder_.writes[0].withFilter);
}

/* A stored sample whose encapsulation no filter can read is logged and
 * not handed off; it stays in the history and the write succeeds. */
TEST_F(SerializedFilterTest, AnUnreadableEncapsulationHandsNothingOff)
{
    startFilteringSerialized(1, serializeWithUnknownEncapsulation);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(write(3, &reason), 1);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(logged("deserialize"));
    EXPECT_TRUE(recorder_.writes.empty());
    EXPECT_EQ(g_seen.serializedCalls, 0);
    EXPECT_EQ(rig_.held(), 1);
}

/* A reader whose filter rejects a sample and that acknowledges by
 * application never receives it: the write acknowledges the sample on its
 * behalf, so that the reader does not hold it in the history. A sample the
 * filter passes waits for the reader's own acknowledgement; a rejecting
 * reader that acknowledges by protocol only is left alone. */
TEST_F(PsWriterTest, AFilteredOutApplicationAcknowledgingReaderHasTheSampleAcknowledgedForIt)
{
    psrig::WriterSettings settings;
    settings.acknowledgmentKind = 1;
    start(settings);
    const MIGRtpsGuid appAckReader = {6, 6, 6, 0x107}, protocolReader = {7, 7, 7, 0x107};
    ASSERT_TRUE(rig_.matchReader(appAckReader, 1, passesWhenFirstByteEven, nullptr, 1, nullptr, false, /*appAck*/ 1));
    ASSERT_TRUE(rig_.matchReader(protocolReader, 2, passesWhenFirstByteEven));
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        ASSERT_EQ(PRESWriterHistoryDriver_assertRemoteReader(rw->writerHistoryDriver, &appAckReader, nullptr, 1, 0, 0,
                                                             rig_.worker),
                  1);
    });
    const struct {
        unsigned char first;
        int32_t acknowledged;
    } cases[] = {{3, 1}, {4, 0}, {5, 1}};
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << "sample " << (int)k.first);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(write(k.first, &reason), 1);
        const VRAKSequenceNumber sn = recorder_.writes.back().sn;
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            const PRESWriterHistoryDriverOriginalWriterInfo sample = {rig_.writer.guid, sn};
            int32_t acknowledged = -1;
            ASSERT_EQ(
                PRESWriterHistoryDriver_isSampleAppAck(rw->writerHistoryDriver, &acknowledged, &sample, rig_.worker),
                1);
            EXPECT_EQ(acknowledged, k.acknowledged);
        });
    }
    EXPECT_EQ(recorder_.writes.size(), 3u);
    EXPECT_EQ(recorder_.writes[0].filterResult & 6u, 6u) << "both readers reject the odd sample";
}

TEST_F(PsWriterTest, GroupScopeNumbersEachWriteInTheGroup)
{
    psrig::WriterSettings s;
    s.accessScope = PRES_PS_ACCESS_SCOPE_GROUP;
    start(s);
    rig_.group.groupVirtualSn = {0, 0xFFFFFFFFu};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(write(1, &reason), 1);
    EXPECT_EQ(rig_.group.groupVirtualSn.high, 1); /* the low word carried */
    EXPECT_EQ(rig_.group.groupVirtualSn.low, 0u);
    ASSERT_EQ(write(2, &reason), 1);
    EXPECT_EQ(rig_.group.groupVirtualSn.low, 1u);
}

TEST_F(PsWriterTest, LoanedSampleManagementRefusesAnUnvalidatedSample)
{
    start(psrig::WriterSettings{});
    rig_.withWriterRW([](PRESPsServiceWriterRW *rw) { rw->sampleManagement = PRES_PS_SAMPLE_MANAGEMENT_LOANED; });
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(write(1, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_UNSUPPORTED);
    EXPECT_TRUE(logged("Writer loaned sample pool"));
}

} // namespace

namespace {

using zeph::pres::detail::ChangeKind;
using zeph::pres::detail::FailureAction;

/* One driver reason of one change kind: the action, the code and the
 * logged text. */
struct CodeCase {
    ChangeKind kind;
    uint32_t reason;
    bool givenTimestamp;
    bool virtualWriter;
    FailureAction action;
    PRESReturnCode_t code;
    const char *text; /* null: nothing logged */
};

class DriverCodeTest : public prestest::PresLogTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(DriverCodeTest, MapsToTheReturnCodeAndMessage)
{
    const CodeCase &c = GetParam();
    PRESReturnCode_t code = PRES_RETURN_OK;
    EXPECT_EQ(zeph::pres::detail::mapDriverFailure(&code, c.kind, c.reason, c.givenTimestamp, c.virtualWriter, "test",
                                                   nullptr),
              c.action);
    if (c.action == FailureAction::FAIL) {
        EXPECT_EQ(code, c.code);
    }
    if (c.text != nullptr) {
        EXPECT_TRUE(logged(c.text)) << c.text;
    } else {
        EXPECT_EQ(logtest::allLogged(), "");
    }
}

constexpr ChangeKind W = ChangeKind::WRITE;
constexpr ChangeKind D = ChangeKind::DISPOSE;
constexpr ChangeKind U = ChangeKind::UNREGISTER;
constexpr FailureAction BLOCK = FailureAction::BLOCK;
constexpr FailureAction FAIL = FailureAction::FAIL;

/* clang-format off */
INSTANTIATE_TEST_SUITE_P(
    Table, DriverCodeTest,
    ::testing::Values(
        CodeCase{W, 2, false, false, BLOCK, PRES_RETURN_OK, "unexpected outstanding loans"},
        CodeCase{W, 3, false, false, BLOCK, PRES_RETURN_OK, nullptr},
        CodeCase{W, 13, false, false, BLOCK, PRES_RETURN_OK, nullptr},
        CodeCase{W, 15, false, false, BLOCK, PRES_RETURN_OK, nullptr},
        CodeCase{W, 4, false, false, FAIL, PRES_RETURN_OUT_OF_RESOURCES, "collator out of resources"},
        CodeCase{W, 5, false, false, FAIL, PRES_RETURN_NO_INSTANCE, "collator write no instance"},
        CodeCase{W, 7, true, false, FAIL, PRES_RETURN_BAD_PARAMETER, "timestamp order"},
        CodeCase{W, 7, false, false, FAIL, PRES_RETURN_TIMESTAMP_OUT_OF_ORDER, "timestamp order"},
        CodeCase{W, 8, false, false, FailureAction::SUCCEED_WITHOUT_SEND, PRES_RETURN_OK, nullptr},
        CodeCase{W, 16, false, true, FAIL, PRES_RETURN_BAD_PARAMETER, "sequence number order"},
        CodeCase{W, 16, false, false, FAIL, PRES_RETURN_SEQUENCE_OUT_OF_ORDER, "sequence number order"},
        CodeCase{W, 18, false, false, FAIL, PRES_RETURN_PRECONDITION_NOT_MET, "writing instance"},
        CodeCase{W, 1, false, false, FAIL, PRES_RETURN_ERROR, "collator addWrite"},
        CodeCase{D, 2, false, false, BLOCK, PRES_RETURN_OK, "outstanding loans"},
        CodeCase{D, 5, false, false, FAIL, PRES_RETURN_NO_INSTANCE, "collator dispose no instance"},
        CodeCase{D, 16, false, true, FAIL, PRES_RETURN_BAD_PARAMETER, "sequence number order"},
        CodeCase{D, 18, false, false, FAIL, PRES_RETURN_PRECONDITION_NOT_MET, "disposing instance"},
        CodeCase{D, 6, false, false, FAIL, PRES_RETURN_ERROR, "dispose"},
        CodeCase{U, 16, false, true, FAIL, PRES_RETURN_SEQUENCE_OUT_OF_ORDER, "sequence number order"},
        CodeCase{U, 7, true, false, FAIL, PRES_RETURN_BAD_PARAMETER, "timestamp order"},
        CodeCase{U, 5, false, false, FAIL, PRES_RETURN_NO_INSTANCE, "collator unregisterInstance no instance"},
        CodeCase{U, 18, false, false, FAIL, PRES_RETURN_PRECONDITION_NOT_MET, "unregistering instance"},
        CodeCase{U, 1, false, false, FAIL, PRES_RETURN_ERROR, "collator unregisterInstance"}));
/* clang-format on */

/* A reliable writer hands each sample to the best-effort service and then
 * to the reliable one; it skips the best-effort service while it has no
 * best-effort reader linked (unless asynchronous: that write reports a
 * sample that reached no best-effort reader) or when it bypasses it. */
TEST_F(PsWriterTest, AReliableWriterHandsToTheBestEffortServiceOnlyWithLinkedReadersUnlessBypassed)
{
    struct Case {
        bool linked;
        bool asynchronous;
        int32_t bypass;
        size_t bestEffortWrites;
        const char *name;
    };
    const Case cases[] = {
        {true, false, 0, 1, "a best-effort reader linked"},
        {false, false, 0, 0, "no best-effort reader ever linked"},
        {false, true, 0, 1, "asynchronous without best-effort readers"},
        {true, false, 1, 0, "bypassed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder_.writes.clear();
        psrig::Rig rig;
        psrig::WriterSettings s;
        s.reliabilityKind = PRES_PS_RELIABILITY_RELIABLE;
        s.bestEffortReaderLinked = c.linked;
        ASSERT_TRUE(rig.start(s));
        rig.service.bestEffortWriterService = &recorder_.parent;
        psrig::RecordingService reliable;
        memset(&reliable.parent, 0, sizeof(reliable.parent));
        reliable.parent.write = psrig::recordWrite;
        rig.service.reliableWriterService = &reliable.parent;
        ASSERT_TRUE(rig.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->bestEffortServiceBypass = c.bypass;
            if (c.asynchronous) rw->flowController = &recorder_;
        }));
        const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESPsWriter_writeInternal(&rig.writer, nullptr, &reason, nullptr, nullptr, (void *)sample, nullptr,
                                             rig.worker),
                  1);
        EXPECT_EQ(recorder_.writes.size(), c.bestEffortWrites);
        ASSERT_EQ(reliable.writes.size(), 1u);
        EXPECT_EQ(reliable.writes[0].sn.low, 1u);
        ASSERT_TRUE(rig.withWriterRW([](PRESPsServiceWriterRW *rw) { rw->flowController = nullptr; }));
    }
}

/* A best-effort service that changes the sample's flags does not change
 * what the reliable service is handed. */
TEST_F(PsWriterTest, TheReliableServiceGetsTheFlagsTheSampleHadBeforeTheBestEffortWrite)
{
    psrig::WriterSettings s;
    s.reliabilityKind = PRES_PS_RELIABILITY_RELIABLE;
    start(s);
    recorder_.clearFlags = true;
    psrig::RecordingService reliable;
    memset(&reliable.parent, 0, sizeof(reliable.parent));
    reliable.parent.write = psrig::recordWrite;
    rig_.service.reliableWriterService = &reliable.parent;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(write(1, &reason), 1);
    ASSERT_EQ(recorder_.writes.size(), 1u);
    ASSERT_EQ(reliable.writes.size(), 1u);
    EXPECT_NE(recorder_.writes[0].flags, 0);
    EXPECT_EQ(reliable.writes[0].flags, recorder_.writes[0].flags);
}

/* The service core's completion of an asynchronous writer's sample that
 * reached no reader. */
struct CompletedSample {
    VRAKSequenceNumber sn;
    int32_t session;
};
std::vector<CompletedSample> g_completed;
bool g_refuseCompletion = false;
int32_t recordCompletion(PRESPsService *, PRESPsServiceWriterRW *, ZEPH_WriterHistory_Sample *sample, int32_t session,
                         VRAKWorker *) noexcept
{
    g_completed.push_back({sample->sn, session});
    return g_refuseCompletion ? 0 : 1;
}

/* When the best-effort service reports that an asynchronous writer's
 * sample reached no reader, the service core completes it; a synchronous
 * writer's sample is not its business, and a refused completion fails the
 * hand-off (logged; the sample stays stored and the write succeeds). */
TEST_F(PsWriterTest, AnAsynchronousSampleThatReachedNoReaderIsCompletedByTheServiceCore)
{
    start(psrig::WriterSettings{});
    g_completed.clear();
    g_refuseCompletion = false;
    rig_.service.completeBeAsynchPubBySample = recordCompletion;
    recorder_.reportFirstUnacked = true; /* a non-zero "no reader" sequence number */
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(write(1, &reason), 1);
    EXPECT_TRUE(g_completed.empty()) << "a synchronous writer";
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { rw->flowController = &recorder_; });
    ASSERT_EQ(write(2, &reason), 1);
    ASSERT_EQ(g_completed.size(), 1u);
    EXPECT_EQ(g_completed[0].sn.low, 2u);
    EXPECT_EQ(g_completed[0].session, 0);
    g_refuseCompletion = true;
    EXPECT_EQ(write(3, &reason), 1);
    EXPECT_TRUE(logged("bew remove no reader sn"));
    EXPECT_TRUE(logged("failed to write sample in Commend"));
    g_refuseCompletion = false;
}

/* A write that gives up blocking names the reader holding the writer
 * back, only while the REMOTE level is on: a writer with two sessions
 * (none for topic queries) cannot name one; without matched readers, or
 * when the reliable service cannot tell a reader's position, it logs why. */
struct StatusReport {
    MIGRtpsGuid reader;
    int32_t reason;
};
std::vector<StatusReport> g_statusReports;
void recordStatusInfo(PRESPsService *, const PRESPsServiceWriterRW *, const MIGRtpsGuid *reader, int32_t reason,
                      VRAKWorker *) noexcept
{
    g_statusReports.push_back({*reader, reason});
}

TEST_F(PsWriterTest, AGivenUpWriteNamesItsTrailingReaderOnlyAtTheRemoteLevel)
{
    start(reliableOfOne({0, 0}));
    psrig::RecordingService reliable;
    memset(&reliable.parent, 0, sizeof(reliable.parent));
    reliable.parent.write = psrig::recordWrite;
    rig_.service.reliableWriterService = &reliable.parent;
    rig_.service.logWriterStatusInfo = recordStatusInfo;
    g_statusReports.clear();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(write(1, &reason), 1);
    EXPECT_EQ(write(2, &reason), 0);
    EXPECT_FALSE(logged("no matched readers found")) << "the REMOTE level is off";
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;

    EXPECT_EQ(write(2, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_TIMEOUT);
    EXPECT_TRUE(logged("no matched readers found"));
    EXPECT_TRUE(g_statusReports.empty());

    const MIGRtpsGuid reader = {7, 7, 7, 0x107};
    ASSERT_TRUE(rig_.matchReader(reader));
    EXPECT_EQ(write(2, &reason), 0);
    EXPECT_TRUE(logged("srw getMatchedSubscriptionStatistics")) << "the recording service keeps no statistics";

    PRESPsServiceCommendWriterRef twoSessions[2] = {rig_.commendRefs[0], rig_.commendRefs[0]};
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        rw->commendWriterRefCount = 2;
        rw->commendWriterRefs = twoSessions;
    });
    EXPECT_EQ(write(2, &reason), 0);
    ASSERT_EQ(g_statusReports.size(), 1u);
    EXPECT_TRUE(zeph::pres::detail::guidIsZero(g_statusReports[0].reader));
    EXPECT_EQ(g_statusReports[0].reason, 1);
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        rw->commendWriterRefCount = 1;
        rw->commendWriterRefs = rig_.commendRefs;
    });
}

/* A synchronous writer's samples go with now as their job time; an
 * asynchronous writer's (one with a flow controller) with their deadline,
 * now plus the latency budget, never past infinite. */
TEST_F(PsWriterTest, AnAsynchronousWritersSamplesGoWithTheirDeadline)
{
    start(psrig::WriterSettings{});
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(write(1, &reason), 1);
    ORXNtpTime lastWrite{};
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        lastWrite = rw->lastWriteTime;
        rw->flowController = &recorder_; /* any non-null controller */
        rw->latencyBudget = {2, 0x80000000u};
    });
    ASSERT_EQ(recorder_.writes.size(), 1u);
    EXPECT_EQ(ORXNtpTime_compare(&recorder_.writes[0].jobTime, &lastWrite), 0);
    ASSERT_EQ(write(2, &reason), 1);
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        ORXNtpTime deadline;
        ORXNtpTime_add(&deadline, &rw->lastWriteTime, &rw->latencyBudget);
        ASSERT_EQ(recorder_.writes.size(), 2u);
        EXPECT_EQ(ORXNtpTime_compare(&recorder_.writes[1].jobTime, &deadline), 0);
        ORXNtpTime_setInfinite(&rw->latencyBudget);
    });
    ASSERT_EQ(write(3, &reason), 1);
    ASSERT_EQ(recorder_.writes.size(), 3u);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&recorder_.writes[2].jobTime));
}

/* What the service core is told around the writes: each stored sample of
 * a writer that is not builtin refreshes its participant's liveliness; a
 * reliable writer's unacknowledged counts before and after each add go to
 * the queue status; a first unacknowledged sequence number the reliable
 * service reports frees the history through the service core. */
struct ServiceCoreCalls {
    struct Liveliness {
        const PRESParticipant *participant;
        ORXNtpTime now;
    };
    struct QueueStatus {
        int32_t before1, after1, before2, after2;
    };
    std::vector<Liveliness> liveliness;
    std::vector<QueueStatus> queueStatus;
    std::vector<VRAKSequenceNumber> firstUnacked;
    bool refuseFirstUnacked = false;
    std::vector<ORXNtpTime> topicQueryPublications;
    bool refuseTopicQueryPublication = false;
};
ServiceCoreCalls g_core;

void recordLiveliness(PRESParticipant *participant, const ORXNtpTime *now, VRAKWorker *) noexcept
{
    g_core.liveliness.push_back({participant, *now});
}
void recordQueueStatus(PRESPsService *, PRESPsServiceWriterRW *rw, int32_t before1, int32_t after1, int32_t before2,
                       int32_t after2, VRAKWorker *) noexcept
{
    EXPECT_EQ(rw->unackedSampleCount, after1) << "stored before the service core hears of it";
    g_core.queueStatus.push_back({before1, after1, before2, after2});
}
int32_t recordFirstUnacked(PRESPsService *service, PRESPsServiceWriterRW *rw, const VRAKSequenceNumber *sn,
                           int32_t session, VRAKWorker *worker) noexcept
{
    g_core.firstUnacked.push_back(*sn);
    if (g_core.refuseFirstUnacked) return 0;
    return psrig::firstUnackedSnChanged(service, rw, sn, session, worker);
}

int32_t recordTopicQueryPublication(PRESPsService *, PRESPsServiceWriterRW *, const ORXNtpTime *now,
                                    VRAKWorker *) noexcept
{
    g_core.topicQueryPublications.push_back(*now);
    return g_core.refuseTopicQueryPublication ? 0 : 1;
}

class ServiceCoreCallsTest : public PsWriterTest {
protected:
    void SetUp() override
    {
        PsWriterTest::SetUp();
        g_core = ServiceCoreCalls{};
    }
    void startWithCore(const psrig::WriterSettings &settings)
    {
        start(settings);
        rig_.writer.participant = reinterpret_cast<PRESParticipant *>(&participantStandIn_);
        rig_.service.updateLiveliness = recordLiveliness;
        rig_.service.checkReliableQueueStatus = recordQueueStatus;
        rig_.service.firstUnackedSnChanged = recordFirstUnacked;
        rig_.service.postTopicQueryPublicationEvent = recordTopicQueryPublication;
    }
    int participantStandIn_ = 0;
};

TEST_F(ServiceCoreCallsTest, StoredSamplesOfUserWritersRefreshLivelinessBuiltinOnesDoNot)
{
    struct Case {
        uint32_t objectId;
        size_t refreshes;
    };
    const Case cases[] = {{0x102, 2}, {0x1C2, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.objectId);
        g_core = ServiceCoreCalls{};
        psrig::Rig rig;
        psrig::WriterSettings settings;
        settings.objectId = k.objectId;
        ASSERT_TRUE(rig.start(settings));
        rig.service.bestEffortWriterService = &recorder_.parent;
        int participant = 0;
        rig.writer.participant = reinterpret_cast<PRESParticipant *>(&participant);
        rig.service.updateLiveliness = recordLiveliness;
        const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(PRESPsWriter_writeInternal(&rig.writer, nullptr, nullptr, nullptr, nullptr, (void *)sample,
                                                 nullptr, rig.worker),
                      1);
        }
        ASSERT_EQ(g_core.liveliness.size(), k.refreshes);
        for (const auto &l : g_core.liveliness) EXPECT_EQ(l.participant, rig.writer.participant);
        if (k.refreshes > 0) {
            rig.withWriterRW([](PRESPsServiceWriterRW *rw) {
                EXPECT_EQ(ORXNtpTime_compare(&g_core.liveliness.back().now, &rw->lastWriteTime), 0);
            });
        }
    }
}

TEST_F(ServiceCoreCallsTest, AReliableWritersCountsGoToTheQueueStatusAndAFailedWriteRefreshesNothing)
{
    psrig::WriterSettings settings;
    settings.reliabilityKind = PRES_PS_RELIABILITY_RELIABLE;
    settings.maxSamples = 2;
    startWithCore(settings);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(write(1, &reason), 1);
    ASSERT_EQ(write(2, &reason), 1);
    EXPECT_EQ(write(3, &reason), 0); /* full, no blocking time */
    EXPECT_EQ(reason, PRES_RETURN_TIMEOUT);
    ASSERT_EQ(g_core.queueStatus.size(), 2u);
    EXPECT_EQ(g_core.queueStatus[0].before1, 0);
    EXPECT_EQ(g_core.queueStatus[0].after1, 1);
    EXPECT_EQ(g_core.queueStatus[1].before1, 1);
    EXPECT_EQ(g_core.queueStatus[1].after1, 2);
    EXPECT_EQ(g_core.liveliness.size(), 2u);
    EXPECT_TRUE(g_core.firstUnacked.empty()) << "the best-effort service reports none";
}

TEST_F(ServiceCoreCallsTest, AReportedFirstUnackedSnFreesTheHistoryThroughTheServiceCore)
{
    startWithCore(reliableOfOne({0, 0}));
    psrig::RecordingService reliable;
    memset(&reliable.parent, 0, sizeof(reliable.parent));
    reliable.parent.write = psrig::recordWrite;
    reliable.reportFirstUnacked = true;
    rig_.service.reliableWriterService = &reliable.parent;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    /* One sample of room: each write finds it freed by the last report. */
    for (unsigned char k = 1; k <= 3; ++k) ASSERT_EQ(write(k, &reason), 1) << (int)k << logtest::allLogged();
    ASSERT_EQ(g_core.firstUnacked.size(), 3u);
    EXPECT_EQ(g_core.firstUnacked[2].low, 4u);
    EXPECT_EQ(rig_.held(), 0);

    /* A failing service core: the sample stays stored, the write still
     * succeeds (logged), and the history is not freed. */
    g_core.refuseFirstUnacked = true;
    ASSERT_EQ(write(4, &reason), 1);
    EXPECT_TRUE(logged("srw update first unacked sn"));
    EXPECT_EQ(rig_.held(), 1);
    g_core.refuseFirstUnacked = false;
    EXPECT_EQ(write(5, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_TIMEOUT);
}

} // namespace

namespace {

/* Deferred write: the write posts an event on the service's generator;
 * firing it writes the owner's data for the instance. */
class DeferredWriteTest : public PsWriterTest {
protected:
    void SetUp() override
    {
        PsWriterTest::SetUp();
        start(psrig::WriterSettings{});
        generator_ = ORXEventPassiveGenerator_new(rig_.clock, nullptr, nullptr);
        ASSERT_NE(generator_, nullptr);
        rig_.service.eventGenerator = &generator_->parent;
        rig_.service.deferredWriteListener.onEvent = PRESPsService_onDeferredWriteEvent;
        rig_.service.getDeferredData = [](void *param, const PRESPsWriter *, const PRESInstanceHandle *) -> void * {
            return param;
        };
        rig_.service.deferredDataParam = data_;
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { rw->properties = properties_.list(); });
    }
    void TearDown() override
    {
        if (generator_ != nullptr) ORXEventPassiveGenerator_delete(generator_);
        PsWriterTest::TearDown();
    }
    int32_t writeWithCookie(int32_t length, PRESReturnCode_t *reason, VRAKSequenceNumber *sentSn = nullptr)
    {
        PRESCookie cookie = {0, length, cookieBytes_};
        PRESWriteParams params{};
        params.cookie = &cookie;
        return write(1, reason, sentSn, &params);
    }
    prestest::OwnedList properties_{2, 128, {{PRES_PS_DEFERRED_WRITE_PROPERTY, "true"}}};
    unsigned char data_[6] = {0x44, 1, 2, 3, 4, 5};
    unsigned char cookieBytes_[32] = {};
    ORXEventPassiveGenerator *generator_ = nullptr;
};

TEST_F(DeferredWriteTest, ACookieOfTwentyFourBytesDefersTheWriteUntilTheEventFires)
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(writeWithCookie(24, &reason), 1);
    EXPECT_TRUE(recorder_.writes.empty());
    EXPECT_EQ(rig_.held(), 0);
    ASSERT_GE(ORXEventPassiveGenerator_fireWithParams(generator_, 0, rig_.worker, nullptr), 0);
    ASSERT_EQ(recorder_.writes.size(), 1u);
    ASSERT_GE(recorder_.writes[0].data.size(), 10u);
    EXPECT_EQ((unsigned char)recorder_.writes[0].data[4], 0x44); /* the owner's data, not the caller's sample */
}

TEST_F(DeferredWriteTest, RefusedDeferredWritesFailWithTheirReason)
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(writeWithCookie(25, &reason), 0);
    EXPECT_TRUE(logged("Cookie length cannot be greater than 24"));
    VRAKSequenceNumber sentSn{};
    EXPECT_EQ(writeWithCookie(4, &reason, &sentSn), 0);
    EXPECT_TRUE(logged("sentSn cannot be non-null when using deferred write"));
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    ASSERT_GE(ORXEventPassiveGenerator_fireWithParams(generator_, 0, rig_.worker, nullptr), 0);
    EXPECT_TRUE(recorder_.writes.empty());
}

TEST_F(DeferredWriteTest, APropertyThatIsNoBooleanFailsTheWrite)
{
    prestest::OwnedList bad{2, 128, {{PRES_PS_DEFERRED_WRITE_PROPERTY, "sometimes"}}};
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { rw->properties = bad.list(); });
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(writeWithCookie(4, &reason), 0);
    EXPECT_TRUE(logged("does not have a boolean value"));
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { rw->properties = nullptr; });
}

} // namespace

namespace {

/* The history refuses a source timestamp older than the last one; who gave
 * the timestamp decides the code. */
TEST_F(PsWriterTest, AnOlderSourceTimestampIsABadParameterWhenTheCallerGaveIt)
{
    psrig::WriterSettings s;
    s.destinationOrderBySourceTimestamp = 1;
    start(s);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    const ORXNtpTime later = {0x7FFFFFF0, 0};
    const ORXNtpTime earlier = {10, 0};
    PRESWriteParams params{};
    params.sourceTimestamp = &later;
    ASSERT_EQ(write(1, &reason, nullptr, &params), 1);
    params.sourceTimestamp = &earlier;
    EXPECT_EQ(write(2, &reason, nullptr, &params), 0);
    EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER);
    EXPECT_TRUE(logged("timestamp order"));
    /* The clock's now is older than the first timestamp too. */
    EXPECT_EQ(write(3, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_TIMESTAMP_OUT_OF_ORDER);
    EXPECT_EQ(recorder_.writes.size(), 1u);
}

/* The parameter pid of a little-endian inline-QoS list, or null. */
const uint8_t *inlineQosParameter(const std::vector<uint8_t> &qos, uint16_t pid, uint16_t *length)
{
    for (size_t at = 0; at + 4 <= qos.size();) {
        const uint16_t id = (uint16_t)(qos[at] | (qos[at + 1] << 8));
        const uint16_t len = (uint16_t)(qos[at + 2] | (qos[at + 3] << 8));
        if (id == 1 || at + 4 + len > qos.size()) return nullptr;
        if (id == pid) {
            *length = len;
            return &qos[at + 4];
        }
        at += 4 + len;
    }
    return nullptr;
}

/* A write that answers a topic query on behalf of another writer: the
 * history keeps it in its historical-data session, the DATA's inline QoS
 * names the topic query and the answer's sample count, and the writer services see the 48 bytes of
 * topic-query information with that sample only; the stored sample keeps
 * none, and live writes before and after carry none. */
TEST_F(PsWriterTest, ATopicQueryAnswerCarriesItsInformationToTheWriterServicesOnly)
{
    psrig::WriterSettings settings;
    settings.topicQuerySession = true;
    start(settings);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(write(1, &reason), 1);

    const MIGRtpsGuid query = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000000C1u};
    uint8_t info[48];
    memcpy(info, &query, sizeof(query));
    for (int i = 16; i < 48; ++i) info[i] = (uint8_t)(0xA0 + i);
    PRESWriteParams params{};
    params.topicQueryInfo = info;
    params.sourceGuid = {7, 7, 7, 0x102};
    VRAKSequenceNumber sentSn = {0, 0};
    ASSERT_EQ(write(2, &reason, &sentSn, &params), 1) << logtest::allLogged();
    ASSERT_EQ(write(3, &reason), 1);

    ASSERT_EQ(recorder_.writes.size(), 3u);
    const auto &answer = recorder_.writes[1];
    EXPECT_TRUE(recorder_.writes[0].topicQueryInfo.empty());
    EXPECT_TRUE(recorder_.writes[2].topicQueryInfo.empty());
    ASSERT_EQ(answer.topicQueryInfo.size(), 48u);
    EXPECT_EQ(memcmp(answer.topicQueryInfo.data(), info, 48), 0);
    EXPECT_EQ(answer.sn.low, 1u) << "the first sample of the historical-data session";
    uint16_t length = 0;
    const uint8_t *guid = inlineQosParameter(answer.inlineQos, PRES_WHD_PID_TOPIC_QUERY_GUID, &length);
    ASSERT_NE(guid, nullptr);
    ASSERT_EQ(length, 16);
    const uint8_t queryOnTheWire[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0xC1};
    EXPECT_EQ(memcmp(guid, queryOnTheWire, 16), 0);
    const uint8_t *count = inlineQosParameter(answer.inlineQos, PRES_WHD_PID_TOPIC_QUERY_SAMPLE_COUNT, &length);
    ASSERT_NE(count, nullptr) << "a single-sample answer is its own last sample";
    EXPECT_EQ(count[0], 1);
    EXPECT_EQ(inlineQosParameter(recorder_.writes[2].inlineQos, PRES_WHD_PID_TOPIC_QUERY_GUID, &length), nullptr);
    EXPECT_EQ(recorder_.writes[2].sn.low, 2u) << "the answer took no number of the live session";

    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        EXPECT_EQ(rw->lastSessionSn[0].low, 2u);
        EXPECT_EQ(rw->lastSessionSn[1].low, 1u);
        /* The answer as the history keeps it, for repairs and late joiners. */
        VRAKSequenceNumber first{}, firstWriter{}, last{}, sendFrom{};
        const VRAKSequenceNumber one = {0, 1};
        const PRESWriterHistoryDriverDataRequest request = {&first, &firstWriter, &last,   &sendFrom, nullptr,
                                                            1,      &one,         nullptr, nullptr,   nullptr};
        ZEPH_WriterHistory_Sample *stored = nullptr;
        int32_t found = 0;
        COMMENDFilterStatus status{};
        ASSERT_EQ(PRESWriterHistoryDriver_requestData(rw->writerHistoryDriver, &stored, &found, &request,
                                                      PRES_WHD_NO_FILTER_INDEX, &status, nullptr, rig_.worker),
                  1);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(rw->handOffSample, nullptr) << "no topic-query information left for the stored sample";
        EXPECT_EQ(rw->handOff, nullptr);
        PRESWriterHistoryDriver_finish(rw->writerHistoryDriver, stored, nullptr, rig_.worker);
    });
}

/* The caller's sample flags go to the driver: an answer written with the
 * topic-query more-samples flag is not its answer's last sample (no
 * sample count on the wire); the sample written without it closes the
 * answer with the count of both. Each still carries its data. */
TEST_F(PsWriterTest, TheCallersSampleFlagsTellTheDriverWhetherMoreAnswerSamplesFollow)
{
    psrig::WriterSettings settings;
    settings.topicQuerySession = true;
    start(settings);
    const MIGRtpsGuid query = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000000C2u};
    uint8_t info[48] = {};
    memcpy(info, &query, sizeof(query));
    PRESWriteParams params{};
    params.topicQueryInfo = info;
    params.sourceGuid = {7, 7, 7, 0x102};
    params.flag = PRES_WHD_TOPIC_QUERY_MORE_SAMPLES;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(write(1, &reason, nullptr, &params), 1) << logtest::allLogged();
    params.flag = 0;
    ASSERT_EQ(write(2, &reason, nullptr, &params), 1) << logtest::allLogged();

    ASSERT_EQ(recorder_.writes.size(), 2u);
    uint16_t length = 0;
    EXPECT_EQ(inlineQosParameter(recorder_.writes[0].inlineQos, PRES_WHD_PID_TOPIC_QUERY_SAMPLE_COUNT, &length),
              nullptr)
        << "more samples follow";
    const uint8_t *count =
        inlineQosParameter(recorder_.writes[1].inlineQos, PRES_WHD_PID_TOPIC_QUERY_SAMPLE_COUNT, &length);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count[0], 2);
    for (const auto &w : recorder_.writes) EXPECT_NE(w.flags & MIG_RTPS_DATA_FLAG_D, 0) << "a write carries data";
}

/* A clock that moves one second on every reading. */
struct SteppingClock {
    ORXClock parent;
    uint32_t seconds;
    int reads;
};
int32_t stepTime(ORXClock *clock, ORXNtpTime *now) noexcept
{
    auto *c = reinterpret_cast<SteppingClock *>(clock);
    ++c->reads;
    now->sec = (int64_t)++c->seconds;
    now->frac = 0;
    return 1;
}

/* A writer without positive acknowledgements that spins instead of
 * blocking waits out one keep-duration slot after each successful write
 * once its unacknowledged samples reach the threshold: the write reads
 * the clock until a slot has passed. Below the threshold, without a
 * threshold, or with an infinite slot it does not wait. */
TEST_F(PsWriterTest, AWriterThatSpinsWaitsOutAKeepDurationSlotAfterAWrite)
{
    start(psrig::WriterSettings{});
    SteppingClock clock{};
    clock.parent.getTime = stepTime;
    rig_.service.internalClock = &clock.parent;
    rig_.service.timestampClock = &clock.parent;
    auto readsOfOneWrite = [&](int32_t threshold, int32_t unacked, ORXNtpTime slot) {
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->disablePositiveAcks = 1;
            rw->disablePositiveAcksSpinWait = 1;
            rw->keepDurationSpinThreshold = threshold;
            rw->unackedSampleCount = unacked;
            rw->keepDurationSlot = slot;
        });
        clock.reads = 0;
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_EQ(write(1, &reason), 1);
        return clock.reads;
    };
    const ORXNtpTime tenSeconds = {10, 0}, infinite = {0xFFFFFFFF, 0xFFFFFFFFu};
    const int plain = readsOfOneWrite(2, 1, tenSeconds); /* below the threshold */
    EXPECT_GE(readsOfOneWrite(2, 2, tenSeconds), plain + 10);
    EXPECT_EQ(readsOfOneWrite(-1, 5, tenSeconds), plain);
    EXPECT_EQ(readsOfOneWrite(0, 0, infinite), plain);
}

/* A handed-off write of a writer that answers continuous topic queries
 * posts their publication event at the write's time; a writer without
 * dispatch or without continuous queries posts none, and a refused post is
 * logged while the write stays successful. */
TEST_F(ServiceCoreCallsTest, AWriterWithContinuousTopicQueriesPostsTheirPublicationAfterEachWrite)
{
    startWithCore(psrig::WriterSettings{});
    const struct {
        int32_t dispatch;
        int32_t continuous;
        bool refuse;
        size_t posts;
    } cases[] = {{1, 1, false, 1}, {0, 1, false, 0}, {1, 0, false, 0}, {1, 2, true, 1}};
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.dispatch << " " << k.continuous << " " << k.refuse);
        g_core = ServiceCoreCalls{};
        g_core.refuseTopicQueryPublication = k.refuse;
        logtest::clearCaptured();
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->topicQueryDispatchEnabled = k.dispatch;
            rw->continuousTopicQueryCount = k.continuous;
        });
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(write(1, &reason), 1);
        ASSERT_EQ(g_core.topicQueryPublications.size(), k.posts);
        EXPECT_EQ(logged("post event for continuous TopicQuery"), k.refuse);
        if (k.posts > 0) {
            rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
                EXPECT_EQ(ORXNtpTime_compare(&g_core.topicQueryPublications[0], &rw->lastWriteTime), 0);
            });
        }
    }
}

} // namespace

namespace {

/* A write numbered by a virtual writer of its own: a number that goes back
 * is a bad parameter of the caller, and nothing is sent. */
TEST_F(PsWriterTest, AVirtualWritersNumberThatGoesBackIsABadParameter)
{
    start(psrig::WriterSettings{});
    const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
    PRESVirtualWriter numbering = {{0x61616161u, 0x62626262u, 0x63636363u, 0x000001C2u}, {0, 5}};
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    ASSERT_EQ(PRESPsWriter_writeInternal(&rig_.writer, nullptr, &reason, nullptr, &numbering, (void *)sample, nullptr,
                                         rig_.worker),
              1);
    ASSERT_EQ(recorder_.writes.size(), 1u);
    numbering.sn = {0, 4};
    EXPECT_EQ(PRESPsWriter_writeInternal(&rig_.writer, nullptr, &reason, nullptr, &numbering, (void *)sample, nullptr,
                                         rig_.worker),
              0);
    EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER);
    EXPECT_EQ(recorder_.writes.size(), 1u);
    numbering.sn = {0, 6};
    EXPECT_EQ(PRESPsWriter_writeInternal(&rig_.writer, nullptr, &reason, nullptr, &numbering, (void *)sample, nullptr,
                                         rig_.worker),
              1);
}

} // namespace
