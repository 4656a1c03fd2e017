/* Received topic queries through the service: a query or cancellation in
 * another reader's name changes nothing; a query of an unknown reader waits
 * in the table; a volatile writer accepts a query once (status counted)
 * and forgets it on cancellation; a durable writer that cannot answer it
 * keeps nothing of it; the
 * matching path hands stored queries to a newly matched writer. The
 * forwarder is a stand-in whose samples are the requests themselves. */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "pres/psService/PsTopicQueryTables.h"
#include "pres/psService/TopicQueryRequestStandIn.h"
#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/psService/endpointOps/PsRemoteTopicQuery.h"
#include "pres/topicType/TypeLookupService.h"
#include "vrak/skiplist/Skiplist.h"

namespace {

class RemoteTopicQueryDispatchTest : public TopicQueryTablesTest {
protected:
    void SetUp() override
    {
        tqstandin::g_loansReturned = 0;
        TopicQueryTablesTest::SetUp();
        service_->core.builtinChannelForwarder = &tqstandin::FORWARDER;
    }

    /* A writer matched with reader_, serving topic queries. */
    void addServingWriter(uint32_t objectId, int32_t durabilityKind)
    {
        addMatch(reader_, objectId);
        ASSERT_TRUE(withWriter(objectId, [&](PRESPsServiceWriterRW &rw) {
            rw.topicQueryDispatchEnabled = 1;
            rw.settings.topicQueryDispatchQosPolicy.enable = 1;
            rw.settings.durabilityQosPolicy.kind = durabilityKind;
            const VRAKFastBufferPoolGrowthProperty growth = {2, -1, -1};
            ASSERT_EQ(PRESPsServiceWriterRW_initializeWriterMatchedTopicQueryList(&rw, &growth), 1);
        }));
    }

    PRESTopicQueryRequest request(const MIGRtpsGuid &query, const MIGRtpsGuid &reader)
    {
        PRESTopicQueryRequest r;
        memset(&r, 0, sizeof(r));
        PRESTopicQuerySelection_initialize(&r.selection);
        r.selection.filterExpression = expression_;
        r.topicQueryGuid = query;
        r.readerGuid = reader;
        r.requestInstanceHandle[0] = 0x5A;
        return r;
    }

    /* Delivers the request as sent by the participant sender; alive false:
     * a disposed sample (a cancellation). */
    int32_t deliver(const PRESTopicQueryRequest &r, const MIGRtpsGuidPrefix &sender, bool alive,
                    PRESReturnCode_t *reason = nullptr)
    {
        return tqstandin::deliver(service_, r, sender, alive, reason, worker_);
    }

    bool stored(const MIGRtpsGuid &query, PRESPsServiceRemoteTopicQueryRW *out = nullptr)
    {
        return withRow(PRES_PS_SERVICE_TABLE_REMOTE_TOPIC_QUERY, &query, [&](void *rw) {
            if (out != nullptr) *out = *static_cast<PRESPsServiceRemoteTopicQueryRW *>(rw);
        });
    }

    /* The writer's accepted status and whether it keeps query. */
    PRESServiceRequestAcceptedStatus status(uint32_t writer, const MIGRtpsGuid &query, bool *kept)
    {
        PRESServiceRequestAcceptedStatus s{};
        *kept = false;
        EXPECT_TRUE(withWriter(writer, [&](PRESPsServiceWriterRW &rw) {
            s = rw.serviceRequestAcceptedStatus;
            *kept = rw.matchedTopicQueryGuidPool != nullptr &&
                    VRAKSkiplist_findNodeEA(&rw.matchedTopicQueryList, &query) != nullptr;
        }));
        return s;
    }

    char expression_[8] = "x > 1";
    const MIGRtpsGuid reader_ = {0xA1, 0xA2, 0xA3, 0x107};
    const MIGRtpsGuidPrefix owner_ = {0xA1, 0xA2, 0xA3};
    const MIGRtpsGuidPrefix third_ = {0xC1, 0xC2, 0xC3};
    const MIGRtpsGuid query_ = {0xA1, 0xA2, 0xA3, 0x1C1};
};

TEST_F(RemoteTopicQueryDispatchTest, AQueryInAnotherReadersNameFromAThirdParticipantChangesNothing)
{
    addRemoteReader(reader_, 0);
    addServingWriter(0x102, 0);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(deliver(request(query_, reader_), third_, true, &reason), 1);
    EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER);
    EXPECT_FALSE(stored(query_));
    bool kept = true;
    EXPECT_EQ(status(0x102, query_, &kept).total_count, 0);
    EXPECT_FALSE(kept);
    EXPECT_EQ(tqstandin::g_loansReturned, 1);
}

TEST_F(RemoteTopicQueryDispatchTest, AVolatileWriterAcceptsOnceAndOnlyTheOwnerCancels)
{
    addRemoteReader(reader_, 0);
    addServingWriter(0x102, 0);
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    ASSERT_EQ(deliver(request(query_, reader_), owner_, true, &reason), 1) << logtest::allLogged();
    EXPECT_EQ(reason, PRES_RETURN_OK);
    PRESPsServiceRemoteTopicQueryRW rw{};
    ASSERT_TRUE(stored(query_, &rw));
    EXPECT_EQ(rw.state, PRES_REMOTE_TOPIC_QUERY_STATE_DISPATCHED);
    bool kept = false;
    PRESServiceRequestAcceptedStatus s = status(0x102, query_, &kept);
    EXPECT_TRUE(kept);
    EXPECT_EQ(s.total_count, 1);
    EXPECT_EQ(s.current_count, 1);
    EXPECT_EQ(s.service_id, 1);

    /* The same query again: served once. */
    ASSERT_EQ(deliver(request(query_, reader_), owner_, true), 1);
    EXPECT_EQ(status(0x102, query_, &kept).total_count, 1);

    /* A cancellation from a third participant: nothing changes. */
    ASSERT_EQ(deliver(request(query_, reader_), third_, false), 1);
    EXPECT_TRUE(stored(query_));
    s = status(0x102, query_, &kept);
    EXPECT_TRUE(kept);
    EXPECT_EQ(s.current_count, 1);

    /* The owner's cancellation: the writer forgets it. */
    ASSERT_EQ(deliver(request(query_, reader_), owner_, false), 1) << logtest::allLogged();
    EXPECT_FALSE(stored(query_));
    s = status(0x102, query_, &kept);
    EXPECT_FALSE(kept);
    EXPECT_EQ(s.current_count, 0);
    EXPECT_EQ(s.total_count, 1);
    EXPECT_EQ(tqstandin::g_loansReturned, 4);
}

/* A durable writer answers from its history; one that cannot (here: no
 * content-filter class to compile the query's filter with) keeps nothing
 * of the query, so a later dispatch may try again. */
TEST_F(RemoteTopicQueryDispatchTest, ADurableWriterThatCannotAnswerKeepsNothing)
{
    addRemoteReader(reader_, 0);
    addServingWriter(0x102, /*transient local*/ 1);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(deliver(request(query_, reader_), owner_, true, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER);
    bool kept = true;
    EXPECT_EQ(status(0x102, query_, &kept).total_count, 0);
    EXPECT_FALSE(kept);
    EXPECT_EQ(tqstandin::g_loansReturned, 1);
}

TEST_F(RemoteTopicQueryDispatchTest, AQueryOfAnUnknownReaderWaitsAndGoesToTheWriterMatchedLater)
{
    ASSERT_EQ(deliver(request(query_, reader_), owner_, true), 1) << logtest::allLogged();
    PRESPsServiceRemoteTopicQueryRW rw{};
    ASSERT_TRUE(stored(query_, &rw));
    EXPECT_EQ(rw.state, PRES_REMOTE_TOPIC_QUERY_STATE_NOT_DISPATCHED);

    addRemoteReader(reader_, 0);
    addServingWriter(0x202, 0);
    ASSERT_NE(service_->dispatchMatchingTopicQueries, nullptr);
    const uint32_t key[2] = {0, 0x202};
    VRAKCursor *cursor = cursorOf(PRES_PS_SERVICE_TABLE_WRITER);
    ASSERT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, key));
    auto *w = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    ASSERT_NE(w, nullptr);
    service_->dispatchMatchingTopicQueries(service_, cursor, w, &reader_, 0, PRES_PS_TOPIC_QUERY_DISPATCH_NEW_MATCH,
                                           worker_);
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
    bool kept = false;
    EXPECT_EQ(status(0x202, query_, &kept).total_count, 1);
    EXPECT_TRUE(kept);
    ASSERT_TRUE(stored(query_, &rw));
    EXPECT_EQ(rw.state, PRES_REMOTE_TOPIC_QUERY_STATE_DISPATCHED);
}

TEST(RemoteTopicQueryDecision, AReaderStampBelowTheQuerysHoldsTheDispatch)
{
    struct Case {
        int64_t reader, query;
        int32_t dispatch;
    };
    const Case cases[] = {{0, 9, 1}, {9, 9, 1}, {10, 9, 1}, {8, 9, 0}};
    for (const Case &c : cases) {
        for (int32_t event = 0; event < 3; ++event) {
            PRESPsServiceRemoteTopicQueryRW rw{};
            rw.dispatchStamp = c.query;
            rw.state = 1 - c.dispatch;
            EXPECT_EQ(PRESRemoteTopicQuery_applyDispatchDecision(&rw, c.reader, event), c.dispatch);
            EXPECT_EQ(rw.state, c.dispatch);
        }
    }
}

} // namespace
