/* Topic queries answered end to end in one process: a durable writer made
 * and enabled through the service (its publisher's "TQP" thread runs the
 * publication passes), matched with a best-effort remote reader whose
 * locator is a plain UDP socket of this test on loopback. Queries and
 * cancellations arrive as the builtin channel delivers them; the answer
 * samples are counted on the writer's historical-data session and on the
 * socket. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "PsTwoProcessSide.h"
#include "TopicQueryRequestStandIn.h"
#include "TopicQueryWriterSide.h"
#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/participant/ContentFilterType.h"
#include "pres/psService/endpointOps/PsRemoteTopicQuery.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/RtpsDataSocket.h"
#include "pres/topicType/TypeLookupService.h"
#include "support/Poll.h"

namespace {

const MIGRtpsGuid WRITER_PARTICIPANT = {0x01C5E2F1u, 0x00000031u, 0x00000001u, 0x1C1};
const MIGRtpsGuid READER_PARTICIPANT = {0x01C5E2F1u, 0x00000032u, 0x00000001u, 0x1C1};
const MIGRtpsGuid READER = {0x01C5E2F1u, 0x00000032u, 0x00000001u, 0x104};

class PsTopicQueryLoopback : public PsTwoProcessSide {
protected:
    void SetUp() override
    {
        const uint32_t port = facadetest::freeLoopbackPort();
        ASSERT_NO_FATAL_FAILURE(startSide(WRITER_PARTICIPANT, port, "TqTopic",
                                          [&] { service_->core.builtinChannelForwarder = &tqstandin::FORWARDER; }));
        ASSERT_TRUE(tqwriter::prepare(participant_, &side_.plugin, worker_)) << logtest::allLogged();
    }

    /* A transient-local writer dispatching topic queries with the budget. */
    PRESPsWriter *servingWriter(int32_t samplesPerPeriod)
    {
        PRESPsWriterProperty property = tqwriter::servingProperty(samplesPerPeriod, {0, 0x01000000u}); /* ~4 ms */
        return enabledWriterWith(property, 0x03);
    }

    void write(PRESPsWriter *writer, int count)
    {
        for (int i = 0; i < count; ++i) {
            const unsigned char sample[6] = {(unsigned char)i, 1, 2, 3, 4, 5};
            PRESReturnCode_t reason = PRES_RETURN_ERROR;
            ASSERT_EQ(PRESPsWriter_writeInternal(writer, nullptr, &reason, nullptr, nullptr, (void *)sample, nullptr,
                                                 worker_),
                      1)
                << logtest::allLogged();
        }
    }

    /* Delivers a query (alive) or its cancellation as the builtin channel
     * does, sent by the participant of sender. */
    int32_t deliver(const MIGRtpsGuid &query, int32_t kind, bool alive, const MIGRtpsGuid &sender = READER_PARTICIPANT)
    {
        PRESTopicQueryRequest r;
        memset(&r, 0, sizeof(r));
        PRESTopicQuerySelection_initialize(&r.selection);
        r.selection.filterExpression = expression_;
        r.selection.kind = kind;
        r.topicQueryGuid = query;
        r.readerGuid = READER;
        const MIGRtpsGuidPrefix prefix = {sender.hostId, sender.appId, sender.instanceId};
        return tqstandin::deliver(service_, r, prefix, alive, nullptr, worker_);
    }

    /* What the writer's row says: answer samples sent (the historical
     * session's last sequence number) and active queries. */
    void writerState(PRESPsWriter *writer, uint32_t *answers, int32_t *active)
    {
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(service_->writerCursor, &cursor, nullptr, worker_));
        if (VRAKCursor_gotoWeakReference(cursor, nullptr, &writer->writerRef)) {
            auto *rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            if (rw != nullptr) {
                *answers = rw->lastSessionSn[rw->commendWriterRefCount - 1].low;
                *active = rw->activeTopicQueryCount;
                VRAKCursor_finishReadWriteArea(cursor);
            }
        }
        VRAKCursor_finish(cursor);
    }

    ::testing::AssertionResult waitForAnswers(PRESPsWriter *writer, uint32_t expected, int32_t active)
    {
        uint32_t answers = 0;
        int32_t left = -1;
        if (testsupport::pollUntil([&] {
                writerState(writer, &answers, &left);
                return answers == expected && left == active;
            })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << answers << " answer samples, " << left << " active queries";
    }

    char expression_[64] = "@instance_state = ALIVE AND x > %0";
};

TEST_F(PsTopicQueryLoopback, ALateReadersQueriesAreAnsweredPacedContinuedAndCancelled)
{
    rtpssocket::ReaderSocket socket;
    ASSERT_NE(socket.port(), 0u);
    PRESPsWriter *writer = servingWriter(2);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    write(writer, 5);

    /* The late joiner: matched after the samples were written. */
    const PRESPsRemoteReaderParameter remote =
        pstwoside::remoteReaderAt("TqTopic", "Six", socket.port(), PRES_RELIABILITY_KIND_BEST_EFFORT);
    ASSERT_TRUE(assertPeerEndpoint(READER_PARTICIPANT, READER.objectId, remote)) << logtest::allLogged();
    ASSERT_TRUE(testsupport::pollUntil([&] { return publicationMatched(writer) == 1; }));

    /* A snapshot query: the five samples, in passes of two. */
    const MIGRtpsGuid snapshot = {READER.hostId, READER.appId, READER.instanceId, 0xC1000001u};
    ASSERT_EQ(deliver(snapshot, PRES_TOPIC_QUERY_SELECTION_KIND_HISTORY_SNAPSHOT, true), 1) << logtest::allLogged();
    EXPECT_EQ(tqwriter::g_compiled.expression, " x > %0") << "the alive condition is the writer's own check";
    ASSERT_TRUE(waitForAnswers(writer, 5, 0)) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] { return socket.drain() >= 5; }))
        << "the answers reach the reader's locator";

    /* A continuous query: the history, then every new sample. */
    const MIGRtpsGuid continuous = {READER.hostId, READER.appId, READER.instanceId, 0xC1000002u};
    ASSERT_EQ(deliver(continuous, PRES_TOPIC_QUERY_SELECTION_KIND_CONTINUOUS, true), 1) << logtest::allLogged();
    ASSERT_TRUE(waitForAnswers(writer, 10, 1)) << logtest::allLogged();
    write(writer, 3);
    ASSERT_TRUE(waitForAnswers(writer, 13, 1)) << logtest::allLogged();

    /* A third participant cannot cancel it. */
    const MIGRtpsGuid third = {0x0BADBAD0u, 0x1u, 0x2u, 0x1C1};
    ASSERT_EQ(deliver(continuous, PRES_TOPIC_QUERY_SELECTION_KIND_CONTINUOUS, false, third), 1);
    write(writer, 1);
    ASSERT_TRUE(waitForAnswers(writer, 14, 1)) << logtest::allLogged();

    /* The owner's cancellation stops it. */
    const int32_t finalizedBefore = tqwriter::g_finalized;
    ASSERT_EQ(deliver(continuous, PRES_TOPIC_QUERY_SELECTION_KIND_CONTINUOUS, false), 1) << logtest::allLogged();
    EXPECT_EQ(tqwriter::g_finalized, finalizedBefore + 1) << "the query's filter is released";
    write(writer, 2);
    ASSERT_TRUE(waitForAnswers(writer, 14, 0));
}

} // namespace
