// Queries of matches with remote endpoints over the service's real match
// tables: the state of a match, remote reader activity, remote writer
// liveliness over sessions, the compatible session a property getter reads
// through, and the user endpoint count.
#include <gtest/gtest.h>

#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/records/PsRemoteEndpointQuery.h"
#include "pres/psService/PsServiceRig.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace {

const MIGRtpsGuid REMOTE_READER = {9, 9, 9, 0x104};
const MIGRtpsGuid REMOTE_WRITER = {8, 8, 8, 0x102};

// Builds the GUID of session i by stepping the object id by 256, which leaves its low byte alone.
// For REMOTE_WRITER, session 2 is 0x102 + 0x200 = 0x302, and session 0 is the writer's own GUID.
MIGRtpsGuid session(const MIGRtpsGuid &g, int32_t i)
{
    MIGRtpsGuid s = g;
    s.objectId += 256u * (uint32_t)i;
    return s;
}

// Each test gets a freshly started rig with no remote matches. The tests add the matches they
// need, because a missing match is itself one of the cases.
class RemoteEndpointQuery : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        ASSERT_TRUE(rig_.start(psrig::WriterSettings{}));
    }

    /* Sets the state of a match row of table perWorker. */
    void setState(VRAKCursorPerWorker *perWorker, const PRESPsServiceMatchingKey &key, int32_t state)
    {
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, rig_.worker));
        ASSERT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &key));
        // The state is changed in place in the row's read-write area. The area is finished before
        // the cursor, since it was entered through that cursor.
        auto *rw = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        ASSERT_NE(nullptr, rw);
        rw->_state = state;
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }

    psrig::Rig rig_;
};

TEST_F(RemoteEndpointQuery, RemoteReaderActivity)
{
    int32_t active = -1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // No reader is matched yet, so the query fails with a reason. The argument before the worker
    // selects whether the failure is logged, and here it is 0.
    EXPECT_EQ(0, PRESPsService_remoteReaderIsActive(&rig_.service, &active, &reason, &rig_.writer.guid, &REMOTE_READER,
                                                    0, rig_.worker));
    EXPECT_EQ(PRES_RETURN_NOT_FOUND, reason);
    EXPECT_FALSE(logtest::logged("incompatible or the remote endpoint was removed")) << "not reported unless asked";
    EXPECT_EQ(0, PRESPsService_remoteReaderIsActive(&rig_.service, &active, &reason, &rig_.writer.guid, &REMOTE_READER,
                                                    1, rig_.worker));
    EXPECT_TRUE(logtest::logged("incompatible or the remote endpoint was removed"));

    ASSERT_TRUE(rig_.matchReader(REMOTE_READER));
    // The return value says whether the question could be answered, and active carries the answer.
    // The two must be read separately.
    EXPECT_EQ(1, PRESPsService_remoteReaderIsActive(&rig_.service, &active, &reason, &rig_.writer.guid, &REMOTE_READER,
                                                    0, rig_.worker));
    EXPECT_EQ(1, active);
    EXPECT_EQ(PRES_RETURN_OK, reason);
    // A row of the writer's match table is keyed by the remote reader's GUID together with the
    // local writer's object id.
    setState(rig_.service.writerMatchingCursor, {REMOTE_READER, rig_.writer.guid.objectId},
             PRES_PS_MATCH_STATE_NOT_ALIVE);
    // A match that is not alive is still found, so the call succeeds and reports 0 in active.
    // Compare the missing match above, where the call itself returns 0.
    EXPECT_EQ(1, PRESPsService_remoteReaderIsActive(&rig_.service, &active, &reason, &rig_.writer.guid, &REMOTE_READER,
                                                    0, rig_.worker));
    EXPECT_EQ(0, active);

    // A different object id gives this reader a row of its own, so the match made earlier does not
    // affect the result. The last argument of matchReader, 0, makes the match incompatible.
    const MIGRtpsGuid incompatible = {9, 9, 9, 0x204};
    ASSERT_TRUE(rig_.matchReader(incompatible, PRES_PS_FILTER_INDEX_NONE, nullptr, nullptr, 0));
    EXPECT_EQ(0, PRESPsService_remoteReaderIsActive(&rig_.service, &active, &reason, &rig_.writer.guid, &incompatible,
                                                    0, rig_.worker));
    EXPECT_EQ(PRES_RETURN_INCOMPATIBLE, reason);
}

TEST_F(RemoteEndpointQuery, RemoteWriterLivelinessSkipsMissingSessions)
{
    int32_t alive = -1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(0, PRESPsService_remoteWriterIsAliveInSessions(&rig_.service, &alive, &reason, &rig_.reader.guid,
                                                             &REMOTE_WRITER, 3, rig_.worker));
    EXPECT_EQ(PRES_RETURN_NOT_FOUND, reason);

    // Only session 2 gets a row, under object id 0x302. Sessions 0 and 1 have none and are passed
    // over instead of failing the query.
    ASSERT_TRUE(rig_.matchWriter(session(REMOTE_WRITER, 2), REMOTE_WRITER, 2, 0));
    EXPECT_EQ(1, PRESPsService_remoteWriterIsAliveInSessions(&rig_.service, &alive, &reason, &rig_.reader.guid,
                                                             &REMOTE_WRITER, 3, rig_.worker));
    EXPECT_EQ(1, alive);
    // A count of 2 covers sessions 0 and 1, so the live match of session 2 is out of range and
    // nothing is found.
    EXPECT_EQ(0, PRESPsService_remoteWriterIsAliveInSessions(&rig_.service, &alive, &reason, &rig_.reader.guid,
                                                             &REMOTE_WRITER, 2, rig_.worker))
        << "only the announced sessions are looked at";

    // Session 1 now has a row, but an incompatible one. Unlike a missing session it is not
    // skipped: the whole query fails with PRES_RETURN_ERROR even though session 2 is alive.
    ASSERT_TRUE(rig_.matchWriter(session(REMOTE_WRITER, 1), REMOTE_WRITER, 1, 0, 0));
    EXPECT_EQ(0, PRESPsService_remoteWriterIsAliveInSessions(&rig_.service, &alive, &reason, &rig_.reader.guid,
                                                             &REMOTE_WRITER, 3, rig_.worker));
    EXPECT_EQ(PRES_RETURN_ERROR, reason);
    EXPECT_TRUE(logtest::logged("Check liveliness state"));
}

TEST_F(RemoteEndpointQuery, RemoteWriterPropertySessionSkipsMissingAndIncompatibleSessions)
{
    int32_t found = -1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    const uint32_t reader = rig_.reader.guid.objectId;
    // The only match is an incompatible one. This lookup logs it and moves on, so the result is
    // PRES_RETURN_NOT_FOUND, where the liveliness query answers PRES_RETURN_ERROR for such a
    // session.
    ASSERT_TRUE(rig_.matchWriter(session(REMOTE_WRITER, 1), REMOTE_WRITER, 1, 0, 0));
    EXPECT_EQ(0, PRESPsService_findCompatibleRemoteWriterSession(&rig_.service, &found, &reason, &REMOTE_WRITER, reader,
                                                                 3, rig_.worker));
    EXPECT_EQ(PRES_RETURN_NOT_FOUND, reason);
    EXPECT_TRUE(logtest::logged("remote writer is incompatible"));

    ASSERT_TRUE(rig_.matchWriter(session(REMOTE_WRITER, 2), REMOTE_WRITER, 2, 0, 1));
    EXPECT_EQ(1, PRESPsService_findCompatibleRemoteWriterSession(&rig_.service, &found, &reason, &REMOTE_WRITER, reader,
                                                                 3, rig_.worker))
        << "session 0 has no match, session 1 is incompatible, session 2 is found";
    // The session index is handed back, not an object id, so the caller can read the property
    // through that session's match.
    EXPECT_EQ(2, found);
}

TEST_F(RemoteEndpointQuery, RemoteReaderPropertyMatch)
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    const uint32_t writer = rig_.writer.guid.objectId;
    EXPECT_EQ(
        0, PRESPsService_findCompatibleRemoteReaderMatch(&rig_.service, &reason, &REMOTE_READER, writer, rig_.worker));
    EXPECT_EQ(PRES_RETURN_NOT_FOUND, reason);
    // The match exists now but is incompatible. The reason stays PRES_RETURN_NOT_FOUND, as with no
    // match at all, and only the log message tells the two cases apart.
    ASSERT_TRUE(rig_.matchReader(REMOTE_READER, PRES_PS_FILTER_INDEX_NONE, nullptr, nullptr, 0));
    EXPECT_EQ(
        0, PRESPsService_findCompatibleRemoteReaderMatch(&rig_.service, &reason, &REMOTE_READER, writer, rig_.worker));
    EXPECT_EQ(PRES_RETURN_NOT_FOUND, reason);
    EXPECT_TRUE(logtest::logged("remote reader is incompatible"));
    // The same reader is matched again, this time with the default arguments, and the lookup then
    // succeeds.
    ASSERT_TRUE(rig_.matchReader(REMOTE_READER));
    EXPECT_EQ(
        1, PRESPsService_findCompatibleRemoteReaderMatch(&rig_.service, &reason, &REMOTE_READER, writer, rig_.worker));
}

TEST_F(RemoteEndpointQuery, UserEndpointCount)
{
    // The counters are set directly, without creating endpoints. They differ from each other so
    // that an answer taken from the wrong counter would show.
    rig_.service.core.localUserReaderCount = 3;
    rig_.service.core.localUserWriterCount = 5;
    EXPECT_EQ(3, PRESPsService_getUserEndpointCount(&rig_.service, 1));
    EXPECT_EQ(5, PRESPsService_getUserEndpointCount(&rig_.service, 2));
    EXPECT_EQ(0, PRESPsService_getUserEndpointCount(&rig_.service, 3));
    EXPECT_TRUE(logtest::logged("Unknown endpoint type: 3"));
}

TEST_F(RemoteEndpointQuery, UserGroupCountGivesSubscribersAndPublishersAndNothingElse)
{
    rig_.service.core.userSubscriberCount = 2;
    rig_.service.core.userPublisherCount = 4;
    // The check at the end wants an empty log, so whatever was captured before these calls is
    // dropped first.
    logtest::clearCaptured();
    EXPECT_EQ(2, PRESPsService_getUserGroupCount(&rig_.service, 1));
    EXPECT_EQ(4, PRESPsService_getUserGroupCount(&rig_.service, 2));
    EXPECT_EQ(0, PRESPsService_getUserGroupCount(&rig_.service, 3));
    EXPECT_EQ(logtest::allLogged(), "") << "an unknown kind is not logged";
}

} // namespace
