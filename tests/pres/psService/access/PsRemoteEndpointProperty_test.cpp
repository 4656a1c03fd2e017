/* The remote endpoint property getters over rows asserted as discovery
 * does: what was announced comes back, the copy outlives the row, the
 * local endpoint's match decides, and the give-back empties the property. */
#include <gtest/gtest.h>

#include <string.h>

#include "pres/psService/PsRemoteEndpointFixture.h"
#include "pres/psService/access/PsRemoteEndpointProperty.h"
#include "pres/psService/records/PsRemoteEndpointQuery.h"
#include "support/LoopbackLocator.h"

namespace {

// These tests announce a remote reader or writer, fetch its property and check the fetched copy,
// often after the table row has been removed. A getter called with a local endpoint also needs a
// compatible row in the match table, which addMatch() writes by hand; with a null local endpoint
// the remote row alone is enough. Writers may have several sessions, each matched under its own
// GUID from sessionOf(), and the lookups have to try them in turn. A filled property owns a
// storage block until the matching return function releases it.
const MIGRtpsGuid PROPERTY_READER = {0x0A, 0x0B, 0x0C, 0x107};
const MIGRtpsGuid PROPERTY_WRITER = {0x0A, 0x0B, 0x0C, 0x102};

class RemoteEndpointPropertyTest : public RemoteEndpointTest {
protected:
    void SetUp() override
    {
        RemoteEndpointTest::SetUp();
        ASSERT_TRUE(start()) << logtest::allLogged();
        // Both local endpoints are zeroed structs with just a GUID filled in. The getters receive
        // them as the local side, and their object ids form the local half of the match keys.
        memset(&writer_, 0, sizeof(writer_));
        writer_.guid = {1, 1, 1, 0x202};
        memset(&reader_, 0, sizeof(reader_));
        reader_.guid = {1, 1, 1, 0x207};
    }

    /* A match row of the local endpoint localObjectId with remote. */
    void addMatch(bool writerSide, const MIGRtpsGuid &remote, uint32_t localObjectId, int32_t compatible)
    {
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(
            writerSide ? service_->writerMatchingCursor : service_->readerMatchingCursor, &cursor, nullptr, worker_));
        // A match is identified by the full remote GUID plus the object id of the local endpoint,
        // so one remote endpoint can have a row for each local one.
        const PRESPsServiceMatchingKey key = {remote, localObjectId};
        PRESPsServiceMatchingRO ro;
        memset(&ro, 0, sizeof(ro));
        PRESPsServiceMatchingRW rw;
        memset(&rw, 0, sizeof(rw));
        rw._state = PRES_PS_MATCH_STATE_ALIVE;
        rw._isCompatible = compatible;
        rw.relatedEndpointLink[0] = rw.relatedEndpointLink[1] = -1;
        // The table is locked before the row is asserted. A row with the same key is replaced, so
        // a second call can turn an incompatible match into a compatible one.
        const bool ok = VRAKCursor_lockTable(cursor, nullptr) &&
                        VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, nullptr, &key, &ro, &rw, nullptr);
        // Finished before the assertion, because ASSERT_TRUE returns from the helper on failure
        // and would leave the cursor started.
        VRAKCursor_finish(cursor);
        ASSERT_TRUE(ok);
    }

    PRESPsWriter writer_;
    PRESPsReader reader_;
};

// GUID of session i of a remote writer. The object id moves up by one
// PRES_PS_SESSION_OBJECT_ID_STEP per session, so i = 0 gives g itself and i = 2 adds twice the
// step.
MIGRtpsGuid sessionOf(const MIGRtpsGuid &g, int32_t i)
{
    MIGRtpsGuid s = g;
    s.objectId += PRES_PS_SESSION_OBJECT_ID_STEP * (uint32_t)i;
    return s;
}

TEST_F(RemoteEndpointPropertyTest, theReaderPropertyIsADeepCopyThatOutlivesTheRow)
{
    Reader r;
    r.setFilter("x > 20");
    r.p.endpoint.entityName = "subscriber one";
    uint8_t user[4] = {9, 8, 7, 6};
    const PRESSequenceOctet userData = {4, 4, user};
    r.p.endpoint.userData = &userData;
    PRESProperty items[1] = {{(char *)"app.key", (char *)"app value", 1}};
    PRESSequenceProperty announced = {1, 1, items, 0, 0, nullptr};
    r.p.endpoint.propertyList = &announced;
    r.p.endpoint.unicastLocator.count = 2;
    r.p.endpoint.unicastLocator.locators[0] = testsupport::loopbackUdpv4Locator(1, 7400);
    r.p.endpoint.unicastLocator.locators[1] = testsupport::loopbackUdpv4Locator(2, 7401);
    r.p.endpoint.reliabilityQosPolicy.kind = 2;
    ASSERT_EQ(assertEndpoint(PROPERTY_READER, &r.p), 1) << logtest::allLogged();

    PRESPsRemoteReaderProperty property;
    // Zeroed before the first fill: the getter gives back a copy that the property already holds,
    // so storage has to be null or come from an earlier fill.
    memset(&property, 0, sizeof(property));
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    // The null argument is the local writer. Without one no match is looked up, and this test adds
    // no match row.
    ASSERT_EQ(1,
              PRESPsService_getRemoteReaderProperty(service_, &reason, &property, nullptr, &PROPERTY_READER, worker_))
        << logtest::allLogged();
    EXPECT_EQ(PRES_RETURN_OK, reason);
    /* Gone from the table: the copy is the property's own. */
    ASSERT_TRUE(removeRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, PROPERTY_READER));
    const PRESPsRemoteReaderParameter &p = property.parameter;
    ASSERT_NE(nullptr, property.storage);
    EXPECT_STREQ("Square", p.endpoint.topicName);
    EXPECT_STREQ("ShapeType", p.endpoint.typeName);
    EXPECT_STREQ("subscriber one", p.endpoint.entityName);
    EXPECT_EQ(2, p.endpoint.reliabilityQosPolicy.kind);
    ASSERT_NE(nullptr, p.endpoint.userData);
    ASSERT_EQ(4u, p.endpoint.userData->length);
    EXPECT_EQ(0, memcmp(user, p.endpoint.userData->buffer, 4));
    ASSERT_NE(nullptr, p.endpoint.propertyList);
    ASSERT_EQ(1u, p.endpoint.propertyList->length);
    EXPECT_STREQ("app.key", p.endpoint.propertyList->items[0].name);
    EXPECT_STREQ("app value", p.endpoint.propertyList->items[0].value);
    ASSERT_EQ(2, p.endpoint.unicastLocator.count);
    // Looks at the second locator, so copying just the first one would not pass.
    EXPECT_EQ(7401u, p.endpoint.unicastLocator.locators[1].port);
    ASSERT_NE(nullptr, p.contentFilterProperty.filterExpression);
    EXPECT_STREQ("x > 20", p.contentFilterProperty.filterExpression);
    EXPECT_STREQ("SQL", p.contentFilterProperty.filterName);
    EXPECT_STREQ("cft", p.contentFilterProperty.contentFilterName);
    const uint8_t *block = static_cast<const uint8_t *>(property.storage);
    // Checks the lower bound only: the expression must not lie before the start of the block.
    EXPECT_GE((const uint8_t *)p.contentFilterProperty.filterExpression, block) << "points into the property's block";

    // The give-back clears the pointers into the block along with storage, so later reads find
    // null instead of released memory.
    PRESPsService_returnRemoteReaderProperty(service_, &property);
    EXPECT_EQ(nullptr, property.storage);
    EXPECT_EQ(nullptr, property.parameter.endpoint.topicName);
    EXPECT_EQ(nullptr, property.parameter.contentFilterProperty.filterExpression);
}

TEST_F(RemoteEndpointPropertyTest, aLocalWritersReaderPropertyNeedsACompatibleMatch)
{
    Reader r;
    ASSERT_EQ(assertEndpoint(PROPERTY_READER, &r.p), 1) << logtest::allLogged();
    PRESPsRemoteReaderProperty property;
    memset(&property, 0, sizeof(property));
    // Starts as OK so that the failing call has to write NOT_FOUND itself.
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(0,
              PRESPsService_getRemoteReaderProperty(service_, &reason, &property, &writer_, &PROPERTY_READER, worker_));
    EXPECT_EQ(PRES_RETURN_NOT_FOUND, reason) << "no match";
    EXPECT_EQ(nullptr, property.storage);

    // A match row with _isCompatible 0 fails with the same NOT_FOUND as a missing row; the log
    // message is what tells the two cases apart.
    ASSERT_NO_FATAL_FAILURE(addMatch(true, PROPERTY_READER, writer_.guid.objectId, 0));
    EXPECT_EQ(0,
              PRESPsService_getRemoteReaderProperty(service_, &reason, &property, &writer_, &PROPERTY_READER, worker_));
    EXPECT_EQ(PRES_RETURN_NOT_FOUND, reason);
    EXPECT_TRUE(logtest::logged("remote reader is incompatible"));

    ASSERT_NO_FATAL_FAILURE(addMatch(true, PROPERTY_READER, writer_.guid.objectId, 1));
    ASSERT_EQ(1,
              PRESPsService_getRemoteReaderProperty(service_, &reason, &property, &writer_, &PROPERTY_READER, worker_))
        << logtest::allLogged();
    EXPECT_STREQ("Square", property.parameter.endpoint.topicName);
    /* Filled again: the first copy is given back (ASan: no leak). */
    ASSERT_EQ(1,
              PRESPsService_getRemoteReaderProperty(service_, &reason, &property, &writer_, &PROPERTY_READER, worker_));
    PRESPsService_returnRemoteReaderProperty(service_, &property);

    /* No row: not found, the property untouched. */
    const MIGRtpsGuid unknown = {0x0A, 0x0B, 0x0C, 0x207};
    // The property was given back just above, so storage is null going in and must still be null
    // after the failure.
    EXPECT_EQ(0, PRESPsService_getRemoteReaderProperty(service_, &reason, &property, nullptr, &unknown, worker_));
    EXPECT_EQ(PRES_RETURN_NOT_FOUND, reason);
    EXPECT_EQ(nullptr, property.storage);
}

TEST_F(RemoteEndpointPropertyTest, theWriterPropertyIsFoundThroughALaterCompatibleSession)
{
    Writer w(3);
    w.setFilters(2, 0x5A);
    // Each pair is the high and low part of a session's sequence number, so session 2 is
    // recognised below by its low part 7.
    w.setSessions({{0, 5}, {0, 6}, {0, 7}});
    w.p.strength = 12;
    ASSERT_EQ(assertEndpoint(PROPERTY_WRITER, &w.p), 1) << logtest::allLogged();
    PRESPsRemoteWriterProperty property;
    memset(&property, 0, sizeof(property));
    PRESReturnCode_t reason = PRES_RETURN_OK;
    const uint32_t local = reader_.guid.objectId;

    EXPECT_EQ(0,
              PRESPsService_getRemoteWriterProperty(service_, &reason, &property, &reader_, &PROPERTY_WRITER, worker_));
    EXPECT_EQ(PRES_RETURN_NOT_FOUND, reason) << "no session matches";

    /* Session 0 has no match, session 1 is incompatible, session 2 matches. */
    ASSERT_NO_FATAL_FAILURE(addMatch(false, sessionOf(PROPERTY_WRITER, 1), local, 0));
    ASSERT_NO_FATAL_FAILURE(addMatch(false, sessionOf(PROPERTY_WRITER, 2), local, 1));
    // The search has to go past a missing row and an incompatible one; giving up at session 0 or 1
    // would end in NOT_FOUND.
    ASSERT_EQ(1,
              PRESPsService_getRemoteWriterProperty(service_, &reason, &property, &reader_, &PROPERTY_WRITER, worker_))
        << logtest::allLogged();
    EXPECT_EQ(PRES_RETURN_OK, reason);
    ASSERT_TRUE(removeRow(PRES_PS_SERVICE_TABLE_REMOTE_WRITER, PROPERTY_WRITER));
    const PRESPsRemoteWriterParameter &p = property.parameter;
    EXPECT_STREQ("Square", p.endpoint.topicName);
    EXPECT_EQ(12, p.strength);
    ASSERT_EQ(3, p.sessionCount);
    ASSERT_NE(nullptr, p.sessionSns);
    EXPECT_EQ(7u, p.sessionSns[2].low);
    ASSERT_EQ(2, p.locatorFilters.count);
    // Two filters take 32 bytes, 16 each, so index 31 is the last byte and shows that the data was
    // copied to its end.
    ASSERT_EQ(32u, p.locatorFilters.length);
    EXPECT_EQ(0x5A, static_cast<const uint8_t *>(p.locatorFilters.data)[31]);
    PRESPsService_returnRemoteWriterProperty(service_, &property);
    EXPECT_EQ(nullptr, property.storage);

    // No local reader is given, so the match rows still in the table play no part and the missing
    // writer row decides.
    EXPECT_EQ(0,
              PRESPsService_getRemoteWriterProperty(service_, &reason, &property, nullptr, &PROPERTY_WRITER, worker_));
    EXPECT_EQ(PRES_RETURN_NOT_FOUND, reason) << "the row is gone";
}

TEST_F(RemoteEndpointPropertyTest, writerLivelinessReadsTheAnnouncedSessionsAndSkipsMissingOnes)
{
    Writer w(2);
    ASSERT_EQ(assertEndpoint(PROPERTY_WRITER, &w.p), 1) << logtest::allLogged();
    int32_t alive = -1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // An announced writer without a match is not reported as dead: the call itself fails, and the
    // reason says NOT_FOUND.
    EXPECT_EQ(0,
              PRESPsService_remoteWriterIsAlive(service_, &alive, &reason, &reader_.guid, &PROPERTY_WRITER, worker_));
    EXPECT_EQ(PRES_RETURN_NOT_FOUND, reason);
    // Only session 1 gets a row, and addMatch() writes it as ALIVE. Session 0 must be skipped for
    // the call to succeed with alive set to 1.
    ASSERT_NO_FATAL_FAILURE(addMatch(false, sessionOf(PROPERTY_WRITER, 1), reader_.guid.objectId, 1));
    EXPECT_EQ(1,
              PRESPsService_remoteWriterIsAlive(service_, &alive, &reason, &reader_.guid, &PROPERTY_WRITER, worker_));
    EXPECT_EQ(1, alive);
    EXPECT_EQ(PRES_RETURN_OK, reason);

    const MIGRtpsGuid unknown = {0x0A, 0x0B, 0x0C, 0x302};
    EXPECT_EQ(0, PRESPsService_remoteWriterIsAlive(service_, &alive, &reason, &reader_.guid, &unknown, worker_));
    EXPECT_EQ(PRES_RETURN_NOT_FOUND, reason);
}

} // namespace
