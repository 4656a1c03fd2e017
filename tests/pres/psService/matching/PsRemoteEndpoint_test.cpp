/* Remote endpoint assertion on a real participant: rows made and refreshed
 * from announcements (sessions, strength, lifespan, locator filters,
 * content filter), what is refused and what it leaves, ignored endpoints
 * and topic types, limits, the request-type flag against fnmatch(3), the
 * link and modify events (recorded) with their local delays, the match
 * query, and the allocation-failure walk. */
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <string.h>

#include <string>
#include <vector>

#include "pres/psService/PsRemoteEndpointFixture.h"
#include "pres/participant/IgnoredEntities.h"
#include "pres/topicType/TopicTypeTable.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

// Both GUIDs carry the same first three words, so they name two endpoints of one remote
// participant. The low byte of the last word decides the role: 0x02 makes a writer and 0x07 a
// reader. Both are user endpoints, so their rows are counted in remoteUserWriterCount and
// remoteUserReaderCount.
const MIGRtpsGuid WRITER_GUID = {0x01010101, 0x02020202, 0x03030303, 0x00000102};
const MIGRtpsGuid READER_GUID = {0x01010101, 0x02020202, 0x03030303, 0x00000207};
// WRITERS and READERS choose the table that readRow, rowCount and removeRow look at. LINK and
// MODIFY choose the event kind that postsTo counts among the recorded posts.
constexpr int32_t WRITERS = PRES_PS_SERVICE_TABLE_REMOTE_WRITER;
constexpr int32_t READERS = PRES_PS_SERVICE_TABLE_REMOTE_READER;
constexpr int32_t LINK = PRES_PS_SERVICE_LINK_TO_LOCAL_ENDPOINT_RECORD;
constexpr int32_t MODIFY = PRES_PS_SERVICE_MODIFY_REMOTE_ENDPOINT_RECORD;

// Checks the three classifications of an object id against each other, then the names of the
// endpoint states.
TEST(RemoteEndpointKinds, followTheObjectIdsLowBits)
{
    struct Case {
        uint32_t objectId;
        int32_t kind;
        int32_t user;
        int32_t group;
    };
    // The ids differ in their low byte only. The three answers are independent: 0x101 has no role
    // yet counts as a user id, 0x13D is a group reader yet not a user one, and 0x1C1 is neither. A
    // change to one classification must therefore not be derived from another.
    const Case cases[] = {
        {0x102, PRES_PS_REMOTE_KIND_WRITER, 1, 0}, {0x10C, PRES_PS_REMOTE_KIND_WRITER, 1, 1},
        {0x13D, PRES_PS_REMOTE_KIND_READER, 0, 1}, {0x1C7, PRES_PS_REMOTE_KIND_READER, 0, 0},
        {0x104, PRES_PS_REMOTE_KIND_READER, 1, 0}, {0x101, PRES_PS_REMOTE_KIND_NONE, 1, 0},
        {0x1C1, PRES_PS_REMOTE_KIND_NONE, 0, 0},   {0x10D, PRES_PS_REMOTE_KIND_READER, 1, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PRESPsService_remoteEndpointKind(c.objectId), c.kind) << std::hex << c.objectId;
        EXPECT_EQ(PRESPsService_isUserRemoteEndpoint(c.objectId), c.user) << std::hex << c.objectId;
        EXPECT_EQ(PRESPsService_isGroupRemoteEndpoint(c.objectId), c.group) << std::hex << c.objectId;
    }
    EXPECT_STREQ(PRESPsServiceRemoteEndpointState_toString(1), "ALIVE");
    EXPECT_STREQ(PRESPsServiceRemoteEndpointState_toString(2), "NOT_ALIVE");
    // DESTROYED belongs to the full value 0x40000004. The high bit alone, 0x40000000, is no state
    // and gives INVALID, as does the unassigned 7.
    EXPECT_STREQ(PRESPsServiceRemoteEndpointState_toString(0x40000004), "DESTROYED");
    EXPECT_STREQ(PRESPsServiceRemoteEndpointState_toString(0x40000000), "INVALID");
    EXPECT_STREQ(PRESPsServiceRemoteEndpointState_toString(7), "INVALID");
}

// A second announcement for a known GUID updates the row instead of making another. Session
// numbers only move forward, while strength and lifespan take the new value and leave a trace of
// the change.
TEST_F(RemoteEndpointTest, aWriterRowTakesEveryAnnouncementAndKeepsItsHistory)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    Writer w(4);
    w.setSessions({{0, 5}, {0, 6}, {0, 9}, {1, 0}});
    w.p.strength = 3;
    w.p.lifespan = {10, 0};
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1) << logtest::allLogged();
    EXPECT_EQ(service_->core.remoteUserWriterCount, 1);

    // The merge takes the larger number for each session: 5 against 7 gives 7, 6 stays 6, 9
    // against 2 stays 9. In the last session {1, 0} meets {0, 0}: the low words are equal, so the
    // high word has to decide.
    w.setSessions({{0, 7}, {0, 6}, {0, 2}, {0, 0}}); /* session 2 lower: kept */
    w.p.strength = 8;
    w.p.lifespan = {5, 0};
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1) << logtest::allLogged();
    PRESPsServiceRemoteWriterRW rw;
    ASSERT_TRUE(readRow(WRITERS, WRITER_GUID, &rw));
    EXPECT_EQ(rw.strength, 8);
    // The strength of the assertion before is kept next to the new one: 3 was stored first, then 8
    // arrived.
    EXPECT_EQ(rw.previousStrength, 3);
    EXPECT_EQ(rw.sessionCount, 4);
    EXPECT_EQ(rw.sessionCapacity, 4);
    const VRAKSequenceNumber expected[] = {{0, 7}, {0, 6}, {0, 9}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rw.mergedSessionSns[i].high, expected[i].high) << i;
        EXPECT_EQ(rw.mergedSessionSns[i].low, expected[i].low) << i;
        // After an assertion the copied numbers agree with the merged ones, including the session
        // whose announced number was lower and was not taken.
        EXPECT_EQ(rw.copiedSessionSns[i].low, expected[i].low) << i;
    }
    // Going from 10 seconds to 5 counts as a change, so a shorter lifespan sets the flag too.
    EXPECT_EQ(rw.lifespanChanged, 1);
    EXPECT_EQ(rw.endpoint.assertedFlag, 1);

    /* Lifespan: equal clears the flag, longer sets it. */
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1);
    ASSERT_TRUE(readRow(WRITERS, WRITER_GUID, &rw));
    EXPECT_EQ(rw.lifespanChanged, 0);
    // The new value differs by one unit of the fraction only, so the comparison has to cover both
    // parts of the time, not just the seconds.
    w.p.lifespan = {5, 1};
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1);
    ASSERT_TRUE(readRow(WRITERS, WRITER_GUID, &rw));
    EXPECT_EQ(rw.lifespanChanged, 1);
}

// A writer with a single session gets a capacity of 1, and its number can be read from the inline
// field of the row.
TEST_F(RemoteEndpointTest, oneSessionUsesTheRowsOwnStorage)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    Writer w(1);
    w.setSessions({{0, 42}});
    const int64_t blocks = ORXOsapiHeap_getOutstandingBlockCount();
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1) << logtest::allLogged();
    PRESPsServiceRemoteWriterRW rw;
    ASSERT_TRUE(readRow(WRITERS, WRITER_GUID, &rw));
    EXPECT_EQ(rw.sessionCapacity, 1);
    EXPECT_EQ(rw.inlineSessionSns[0].low, 42u);
    (void)blocks;
}

// The first announcement fixes how many sessions a row can hold. A later one with more sessions is
// refused as a whole, and none of its other values may reach the row.
TEST_F(RemoteEndpointTest, moreSessionsThanTheRowHoldsAreRefusedAndTheRowStaysAsItWas)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    // Two sessions at creation give the row a capacity of two for the rest of its life.
    Writer w(2);
    w.setSessions({{0, 1}, {0, 2}});
    w.p.strength = 4;
    w.p.endpoint.deadlinePeriod = {1, 0};
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1) << logtest::allLogged();
    PRESPsServiceRemoteWriterRW before;
    ASSERT_TRUE(readRow(WRITERS, WRITER_GUID, &before));

    // Strength and deadline differ as well. If the update wrote them before it found three
    // sessions too many for two places, the comparison below would show it.
    Writer bigger(3);
    bigger.setSessions({{0, 9}, {0, 9}, {0, 9}});
    bigger.p.strength = 99;
    bigger.p.endpoint.deadlinePeriod = {7, 0};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(assertEndpoint(WRITER_GUID, &bigger.p, &reason), 0);
    // The reason is ERROR and not BAD_PARAMETER: three sessions are a valid announcement in
    // themselves, and they only conflict with the row already there.
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    PRESPsServiceRemoteWriterRW after;
    ASSERT_TRUE(readRow(WRITERS, WRITER_GUID, &after)) << "a known row stays";
    // The comparison covers every byte of the row, so a field added later is checked without
    // touching this test.
    EXPECT_EQ(memcmp(&before, &after, sizeof(before)), 0);
    // Comparing the rows byte by byte does not follow pointers, so one stored session number is
    // read as well: it must still be 2, not the 9 of the refused announcement.
    EXPECT_EQ(after.mergedSessionSns[1].low, 2u);
}

// Each case starts from a valid writer and spoils one thing. The refusal has to come before a row
// is made or an event posted.
TEST_F(RemoteEndpointTest, parametersOutsideTheirLimitsChangeNothing)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*spoil)(Writer &);
    };
    // Static storage lets a lambda without captures use the string, and keeps the characters alive
    // while topicName points at them.
    static std::string longName(300, 'x');
    const Case cases[] = {
        {"no sessions", [](Writer &w) { w.p.sessionCount = 0; }},
        {"negative sessions", [](Writer &w) { w.p.sessionCount = -1; }},
        {"sessions past the bound", [](Writer &w) { w.p.sessionCount = PRES_PS_REMOTE_WRITER_SESSION_MAX + 1; }},
        {"locators past the bound", [](Writer &w) { w.p.endpoint.unicastLocator.count = 17; }},
        {"negative locators", [](Writer &w) { w.p.endpoint.unicastLocator.count = -1; }},
        {"filters past the bound", [](Writer &w) { w.setFilters(3, 1); }},
        {"negative filters", [](Writer &w) { w.p.locatorFilters.count = -2; }},
        {"filter bytes missing",
         [](Writer &w) {
             // One filter of 16 bytes is announced with a null buffer, so the count and length
             // look valid and only the pointer gives the case away.
             w.p.locatorFilters = {1, 16, nullptr};
         }},
        {"filter bytes past the buffer",
         [](Writer &w) {
             // The pointer is valid but the length claims almost 2 GB. The check must refuse the
             // length before the bytes are read or copied, or the read would run far past the
             // small vector.
             w.p.locatorFilters = {1, 0x7FFFFFFFu, w.sns.data()};
         }},
        {"no topic", [](Writer &w) { w.p.endpoint.topicName = nullptr; }},
        {"long topic", [](Writer &w) { w.p.endpoint.topicName = longName.c_str(); }},
    };
    for (const Case &c : cases) {
        // A fresh writer for each case keeps the damage of one case out of the next.
        Writer w(1);
        c.spoil(w);
        // The reason starts as OK, so BAD_PARAMETER can only be there if the call wrote it.
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_EQ(assertEndpoint(WRITER_GUID, &w.p, &reason), 0) << c.name;
        EXPECT_EQ(reason, PRES_RETURN_BAD_PARAMETER) << c.name;
        EXPECT_EQ(rowCount(WRITERS), 0) << c.name;
    }
    // No case got as far as scheduling a link event. This is checked once for all of them, as the
    // recorder keeps its posts.
    EXPECT_TRUE(recorder_.posts.empty());
}

// Stored locator filters are not overwritten by different ones. The only way to new filters leads
// through an announcement with none, which empties the row: two filters of 0xAA survive one of
// 0xBB, and 0xCC is stored only after the count has been 0.
TEST_F(RemoteEndpointTest, locatorFiltersAreKeptOnceSetAndGivenBackWhenNoneAreAnnounced)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    VRAKFastBufferPool *pool = service_->core.writerLocatorFilterPropertyPool;
    ASSERT_NE(pool, nullptr);
    Writer w(1);
    w.setFilters(2, 0xAA);
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1) << logtest::allLogged();
    PRESPsServiceRemoteWriterRW rw;
    ASSERT_TRUE(readRow(WRITERS, WRITER_GUID, &rw));
    ASSERT_NE(rw.locatorFilterBuffer, nullptr);
    EXPECT_EQ(rw.locatorFilterCount, 2);
    EXPECT_EQ(static_cast<uint8_t *>(rw.locatorFilterBuffer)[0], 0xAA);

    // The count must stay 2 as well as the bytes 0xAA: a new count over old bytes would describe a
    // buffer that is not there.
    w.setFilters(1, 0xBB); /* different filters: the stored ones stay */
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1);
    ASSERT_TRUE(readRow(WRITERS, WRITER_GUID, &rw));
    EXPECT_EQ(rw.locatorFilterCount, 2);
    EXPECT_EQ(static_cast<uint8_t *>(rw.locatorFilterBuffer)[0], 0xAA);

    w.setFilters(0, 0); /* none: the buffer goes back */
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1);
    ASSERT_TRUE(readRow(WRITERS, WRITER_GUID, &rw));
    // Pointer and count are cleared together. The null buffer is what lets the next announcement
    // store its filters.
    EXPECT_EQ(rw.locatorFilterBuffer, nullptr);
    EXPECT_EQ(rw.locatorFilterCount, 0);

    w.setFilters(1, 0xCC); /* and later ones are stored */
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1);
    ASSERT_TRUE(readRow(WRITERS, WRITER_GUID, &rw));
    EXPECT_EQ(rw.locatorFilterCount, 1);
    EXPECT_EQ(static_cast<uint8_t *>(rw.locatorFilterBuffer)[0], 0xCC);
}

// Unlike the locator filters of a writer, the content filter of a reader is replaced by each
// differing announcement and dropped by an empty one. The dispatch stamp follows its own rule,
// where zero means no news.
TEST_F(RemoteEndpointTest, aReaderRowKeepsItsContentFilterSeparationAndDispatchStamp)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    Reader r;
    r.setFilter("x > 1");
    r.p.minimumSeparation = {0, 100};
    r.p.dispatchStamp = 17;
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1) << logtest::allLogged();
    EXPECT_EQ(service_->core.remoteUserReaderCount, 1);
    PRESPsServiceRemoteReaderRW rw;
    ASSERT_TRUE(readRow(READERS, READER_GUID, &rw));
    ASSERT_NE(rw.contentFilterProperty.buffer, nullptr);
    // The announced bytes belong to the Reader object, which changes its filter further down. A
    // row pointing at them would change or dangle with it.
    EXPECT_NE(rw.contentFilterProperty.buffer, r.filter.data()) << "a copy, not the announcer's bytes";
    EXPECT_STREQ(rw.contentFilterProperty.filterExpression, "x > 1");
    EXPECT_EQ(rw.minimumSeparation.frac, 100u);
    EXPECT_EQ(rw.dispatchStamp, 17);

    r.p.dispatchStamp = 0; /* zero keeps the stored stamp */
    r.setFilter("y < 2");
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1);
    ASSERT_TRUE(readRow(READERS, READER_GUID, &rw));
    EXPECT_STREQ(rw.contentFilterProperty.filterExpression, "y < 2");
    EXPECT_EQ(rw.dispatchStamp, 17);

    // An empty property is the announcement of no filter, and the row has to let go of its buffer.
    r.p.contentFilterProperty = PRESContentFilterProperty{};
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1);
    ASSERT_TRUE(readRow(READERS, READER_GUID, &rw));
    EXPECT_EQ(rw.contentFilterProperty.buffer, nullptr);
}

// The parameter is passed untyped and the GUID tells whether it is a writer's or a reader's. The
// object id 0x101 gives neither role, so the call has to stop before it reads the parameter, and
// no table gets a row.
TEST_F(RemoteEndpointTest, aGuidOfNeitherRoleIsRefusedAsAPrecondition)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    Writer w(1);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // Clearing first makes sure the precondition line comes from this call and not from the start.
    logtest::clearCaptured();
    EXPECT_EQ(assertEndpoint({1, 2, 3, 0x101}, &w.p, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("!precondition"));
    EXPECT_EQ(rowCount(WRITERS), 0);
    EXPECT_EQ(rowCount(READERS), 0);
}

// Being ignored is an expected outcome, not an error: the call returns 0 as a failure does, and
// only the reason IGNORED tells a caller the difference.
TEST_F(RemoteEndpointTest, ignoredEndpointsGiveIgnoredAndLogNothing)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    // The GUID has to be in the ignore table before the announcement, because the table is
    // consulted when the endpoint is asserted.
    ASSERT_EQ(PRESParticipant_assertEntityToIgnoreTable(participant_, &READER_GUID, worker_), 1);
    Reader r;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    logtest::clearCaptured();
    EXPECT_EQ(assertEndpoint(READER_GUID, &r.p, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_IGNORED);
    // The whole log must be empty, so a line at any level fails the test.
    EXPECT_EQ(logtest::allLogged(), "");
    EXPECT_EQ(rowCount(READERS), 0);
    EXPECT_TRUE(recorder_.posts.empty());
}

// The limit is compared with the number of user readers, not with the rows in the table, and it
// applies to new readers only.
TEST_F(RemoteEndpointTest, theRemoteReaderLimitCountsUserReadersOnly)
{
    description_.property.remoteReader = {1, 2, 1, 1};
    description_.property.remoteReader.maximal = 2;
    ASSERT_TRUE(start()) << logtest::allLogged();
    Reader r;
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1) << logtest::allLogged();
    // The low byte 0x04 makes the second one a user reader, while 0xC7 is a reader that is not a
    // user endpoint.
    const MIGRtpsGuid second = {1, 2, 3, 0x304}, builtin = {1, 2, 3, 0x1C7};
    ASSERT_EQ(assertEndpoint(builtin, &r.p), 1) << "builtin readers are not counted";
    // The limit is lowered in the running service from 2 to 1. The table now holds two rows but
    // one user reader, which exactly fills the limit, so the next user reader is the first to be
    // refused.
    service_->core.property.remoteReader.maximal = 1;
    logtest::clearCaptured();
    EXPECT_EQ(assertEndpoint(second, &r.p), 0);
    EXPECT_TRUE(logtest::logged("maximum remote reader (limit: 1) exceeded")) << logtest::allLogged();
    // Refreshing a known reader adds nothing to the count, so a full service must still accept it.
    // Otherwise its readers would stop being updated once the limit is reached.
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1) << "a known reader is never limited";
    EXPECT_EQ(service_->core.remoteUserReaderCount, 1);
    /* The count goes down with the row. */
    ASSERT_TRUE(removeRow(READERS, READER_GUID));
    EXPECT_EQ(service_->core.remoteUserReaderCount, 0);
}

// Posting the link event comes after the row, the counter and the topic type are in place. Failing
// there shows that every earlier step is undone.
TEST_F(RemoteEndpointTest, aFailureAfterTheRowWasMadeRemovesItAndReportsAnError)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    service_->facadeEventGenerator = nullptr; /* the link event cannot be posted */
    Writer w(3);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(assertEndpoint(WRITER_GUID, &w.p, &reason), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR) << "not the topic type's OK";
    // Removed rows are finished by cleanup, so a few passes are run before the table is counted.
    for (int i = 0; i < 4; ++i) cleanup();
    EXPECT_EQ(rowCount(WRITERS), 0);
    // The counter must follow the row. A place left counted here would reduce the limit for later
    // writers for good.
    EXPECT_EQ(service_->core.remoteUserWriterCount, 0);
    /* The topic type was given back: a lookup finds no pair. */
    VRAKWeakReference topicType = VRAK_WEAK_REFERENCE_INITIALIZER;
    VRAKExclusiveArea *area = nullptr;
    VRAKWeakReference names[2], types[2];
    int32_t nameCount = 0, typeCount = 0;
    EXPECT_EQ(PRESParticipant_lookupRemoteTopicType(&participant_->topicTypeTable, &topicType, &area, "Square",
                                                    "ShapeType", names, &nameCount, nullptr, types, &typeCount, nullptr,
                                                    worker_),
              0);
}

// A group endpoint can be announced on behalf of several users, so its row counts them instead of
// treating a repeated assertion as a mere refresh.
TEST_F(RemoteEndpointTest, groupEndpointsCountTheirUses)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    const MIGRtpsGuid group = {1, 2, 3, 0x10C};
    Writer w(1);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(assertEndpoint(group, &w.p), 1) << logtest::allLogged();
    // This call passes 1 as its last argument where the loop leaves the default, and it is not
    // counted: four assertions succeed, three uses are recorded.
    ASSERT_EQ(assertEndpoint(group, &w.p, nullptr, 1, 1), 1);
    PRESPsServiceRemoteWriterRW rw;
    ASSERT_TRUE(readRow(WRITERS, group, &rw));
    EXPECT_EQ(rw.endpoint.groupUsageCount, 3);
}

/* ---- Link scheduling ----------------------------------------------------------------------------- */

TEST_F(RemoteEndpointTest, aNewEndpointGetsOneLinkEventAndAReaderIsModifiedInlineOnlyOnce)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    Reader r;
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1) << logtest::allLogged();
    ASSERT_EQ(postsTo(LINK), 1u);
    // The link event is posted with a match length of 0, while the modify event below has a real
    // one. A link is posted for a new row only, so there is no earlier link of the same endpoint
    // to renew.
    EXPECT_EQ(recorder_.posts[0].matchLength, 0);
    EXPECT_EQ(recorder_.posts[0].payload.objectId, READER_GUID.objectId);
    VRAKWeakReference ref;
    PRESPsServiceRemoteReaderRW rw;
    ASSERT_TRUE(readRow(READERS, READER_GUID, &rw, &ref));
    // The event carries a weak reference to the row besides the object id. It must be the same
    // reference a lookup gives, or the event would not reach the row just made.
    EXPECT_EQ(memcmp(&recorder_.posts[0].payload.recordRef, &ref, sizeof(ref)), 0);

    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1); /* unchanged: inline */
    EXPECT_EQ(postsTo(MODIFY), 0u);
    // Inline modification is granted for one unchanged reassertion only. The second and third go
    // through the event, and the third finds it pending, so two posts leave one record.
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1); /* from the second on: the event */
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1); /* renewed, not doubled */
    EXPECT_EQ(postsTo(MODIFY), 1u);
    EXPECT_EQ(postsTo(LINK), 1u);
    // The match length is the part of the payload that is compared with pending events. With a
    // length of 0 the third assertion could not be recognised as a renewal.
    EXPECT_EQ(recorder_.posts.back().matchLength, PRES_PS_SERVICE_REMOTE_ENDPOINT_EVENT_MATCH_LENGTH);
}

TEST_F(RemoteEndpointTest, aChangedReaderAndAnyWriterGoThroughTheModifyEvent)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    Reader r;
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1) << logtest::allLogged();
    // The inline path is for unchanged readers. A new separation sends even the first reassertion
    // through the event.
    r.p.minimumSeparation = {1, 0};
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1);
    EXPECT_EQ(postsTo(MODIFY), 1u);

    Writer w(1);
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1);
    // Nothing changed in this writer, and still it takes the event: the inline path is open to
    // readers only.
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1);
    EXPECT_EQ(postsTo(MODIFY), 2u);
    EXPECT_EQ(postsTo(LINK), 2u);

    /* Without link-by-event a known row is neither linked nor modified. */
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p, nullptr, 0), 1);
    EXPECT_EQ(recorder_.posts.size(), 4u);
}

struct DelayCase {
    const char *value;
    int64_t link, modify;
    bool parseError;
};

// Link and modify delays come from the participant's own properties. What a remote endpoint
// announces under the same names must have no influence, or a peer could choose the local
// schedule.
TEST_F(RemoteEndpointTest, localDelayPropertiesScheduleTheEventsAndAnnouncedOnesAreNotRead)
{
    Properties properties;
    // The first number delays the link event, the second the modify event, both in seconds.
    properties.set(PRES_PS_PROPERTY_WRITER_LINK_EVENT_DELAY, "5,10");
    ASSERT_TRUE(start(&properties)) << logtest::allLogged();
    ORXNtpTime now;
    // The time is read before the assertions, so each event must lie at least its delay after it.
    ASSERT_TRUE(ORXClock_getTime(service_->internalClock, &now));
    Writer w(1);
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1) << logtest::allLogged();
    ASSERT_EQ(assertEndpoint(WRITER_GUID, &w.p), 1);
    ASSERT_EQ(recorder_.posts.size(), 2u);
    EXPECT_GE(recorder_.posts[0].time.sec, now.sec + 5);
    // The upper bound tells the two numbers apart: a link scheduled with the modify delay of 10
    // would fail here.
    EXPECT_LT(recorder_.posts[0].time.sec, now.sec + 10);
    EXPECT_GE(recorder_.posts[1].time.sec, now.sec + 10);

    /* A reader announcing the reader delay and the inline switch: the
     * announcement is not configuration, the reader is modified inline. */
    PRESProperty items[2] = {{(char *)PRES_PS_PROPERTY_READER_LINK_EVENT_DELAY, (char *)"100", 1},
                             {(char *)PRES_PS_PROPERTY_DISABLE_INLINE_MODIFY, (char *)"true", 1}};
    PRESSequenceProperty announced = {2, 2, items, 0, 0, nullptr};
    Reader r;
    // The reader announces a delay of 100 seconds and no inline modification. If either were read,
    // the link would not be due at second 0, or the unchanged reassertion would post a second
    // modify event.
    r.p.endpoint.propertyList = &announced;
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1);
    EXPECT_EQ(recorder_.posts.back().time.sec, 0) << "due at once";
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1);
    EXPECT_EQ(postsTo(MODIFY), 1u) << "the writer's only";
}

// A delay that cannot be parsed does not fail the assertion. It is logged, the delay falls back to
// none, but the property still counts as present and turns inline modification off.
TEST_F(RemoteEndpointTest, anUnparsableDelayLogsAndSchedulesAtOnceWithoutInlineModification)
{
    Properties properties;
    properties.set(PRES_PS_PROPERTY_READER_LINK_EVENT_DELAY, "soon");
    ASSERT_TRUE(start(&properties)) << logtest::allLogged();
    Reader r;
    logtest::clearCaptured();
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1);
    EXPECT_TRUE(logtest::logged("delay endpoint link property")) << logtest::allLogged();
    ORXNtpTime now;
    // Here the time is read after the assertion, the other way round from the delay test, because
    // it has to be an upper bound: an event due at once cannot lie later.
    ASSERT_TRUE(ORXClock_getTime(service_->internalClock, &now));
    EXPECT_LE(recorder_.posts[0].time.sec, now.sec);
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1);
    EXPECT_EQ(postsTo(MODIFY), 1u) << "no inline modification with a delay property";
}

// By default the first unchanged reassertion of a reader is done inline and posts nothing. With
// the switch set it already gives one modify event.
TEST_F(RemoteEndpointTest, disablingInlineModificationLocallySendsEveryReassertionThroughTheEvent)
{
    Properties properties;
    properties.set(PRES_PS_PROPERTY_DISABLE_INLINE_MODIFY, "true");
    ASSERT_TRUE(start(&properties)) << logtest::allLogged();
    Reader r;
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1);
    ASSERT_EQ(assertEndpoint(READER_GUID, &r.p), 1);
    EXPECT_EQ(postsTo(MODIFY), 1u);
}

/* ---- The match query ------------------------------------------------------------------------------ */

TEST_F(RemoteEndpointTest, theMatchQueryFindsTheMatchAndChecksCompatibilityOnRequest)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    // A local writer is matched with remote readers, so the row belongs in the writer matching
    // table.
    const uint32_t localWriter = 0x302;
    EXPECT_EQ(PRESPsService_isRemoteEndpointMatched(service_, localWriter, &READER_GUID, 0, worker_), 0);
    VRAKCursor *cursor = nullptr;
    ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(
        service_->core.cursors[PRES_PS_SERVICE_TABLE_WRITER_MATCHING][0], &cursor, nullptr, worker_));
    PRESPsServiceMatchingKey key;
    // Key and records are zeroed first, so padding and fields not set here have known bytes.
    memset(&key, 0, sizeof(key));
    key.remoteGuid = READER_GUID;
    key.localObjectId = localWriter;
    PRESPsServiceMatchingRO ro;
    memset(&ro, 0, sizeof(ro));
    PRESPsServiceMatchingRW rw;
    memset(&rw, 0, sizeof(rw));
    rw._isCompatible = 0;
    VRAKWeakReference ref;
    // The table is locked through the cursor before the record is written, and finishing the
    // cursor ends the access before the queries run on the same worker.
    ASSERT_TRUE(VRAKCursor_lockTable(cursor, nullptr));
    ASSERT_EQ(VRAKCursor_assertAndReplaceRecord(cursor, nullptr, nullptr, &ref, &key, &ro, &rw, nullptr), 1);
    VRAKCursor_finish(cursor);
    // One row gives both answers: 1 when only its existence is asked for, 0 when it must also be
    // compatible. Another local writer, 0x402, has no row with this reader and gives 0.
    EXPECT_EQ(PRESPsService_isRemoteEndpointMatched(service_, localWriter, &READER_GUID, 0, worker_), 1);
    EXPECT_EQ(PRESPsService_isRemoteEndpointMatched(service_, localWriter, &READER_GUID, 1, worker_), 0);
    EXPECT_EQ(PRESPsService_isRemoteEndpointMatched(service_, 0x402, &READER_GUID, 0, worker_), 0);
    logtest::clearCaptured();
    const MIGRtpsGuid neither = {1, 2, 3, 0x101};
    EXPECT_EQ(PRESPsService_isRemoteEndpointMatched(service_, localWriter, &neither, 0, worker_), 0);
    EXPECT_TRUE(logtest::logged("Unknown remote endpoint kind"));
    // The same query through the service's function pointer, which is how the participant reaches
    // it, must give the same answer.
    EXPECT_EQ(participant_->service->isRemoteEndpointMatched(service_, localWriter, &READER_GUID, 0, worker_), 1);
}

/* ---- Request-type flag ------------------------------------------------------------------------------ */

TEST_F(RemoteEndpointTest, theRequestTypeFlagFollowsTheShellPatternAsFnmatchDoes)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    PRESParticipant *p = participant_;
    struct Case {
        const char *pattern;
        const char *topic;
        const char *alias; /* or null */
    };
    // S lies outside A-R, so the plain set refuses Square and the negated one accepts it. The
    // pattern \* matches a literal star only. Because no flags are given, the star in a*b also
    // matches the slash in a/b. Tri* matches through the alias alone.
    const Case cases[] = {
        {"Sq*", "Square", nullptr},     {"*are", "Square", nullptr},   {"Circle", "Square", nullptr},
        {"S?uare", "Square", nullptr},  {"[A-R]*", "Square", nullptr}, {"[!A-R]*", "Square", nullptr},
        {"Tri*", "Square", "Triangle"}, {"*", "Square", nullptr},      {"\\*", "*", nullptr},
        {"a/b", "a/b", nullptr},        {"a*b", "a/b", nullptr},       {"", "Square", nullptr},
    };
    // This reference refers to no record. It only has to differ from the null reference, so that a
    // type object looks present. It must be gone before anything tries to release it.
    VRAKWeakReference fake = {reinterpret_cast<VRAKWeakReferenceManager *>(&fake), 1, 1};
    // The real state and filter are kept here and put back after the loop, since the participant
    // goes on using them when the fixture shuts down.
    PRESTypeObjectV2State *state = p->typeObjectV2State;
    const char *filter = p->property.requestTypesFilter;
    p->typeObjectV2State = reinterpret_cast<PRESTypeObjectV2State *>(&fake);
    for (const Case &c : cases) {
        PRESPsServiceRemoteEndpointRO ro;
        memset(&ro, 0, sizeof(ro));
        VRAKExclusiveArea *area = nullptr;
        std::vector<char> aliasBuffer;
        PRESSequenceString aliases = {0, 0, nullptr};
        if (c.alias != nullptr) {
            // The terminating zero is part of the sequence: Triangle takes 9 bytes, not 8.
            aliasBuffer.assign(c.alias, c.alias + strlen(c.alias) + 1);
            aliases = {(uint32_t)aliasBuffer.size(), (uint32_t)aliasBuffer.size(), aliasBuffer.data()};
        }
        int32_t reason = 0;
        // Each case takes its own use of a topic type, which fills the names in the record and is
        // given back at the end of the loop body.
        ASSERT_EQ(PRESParticipant_addRemoteTopicType(&p->topicTypeTable, &reason, &ro.topicType, &area, c.topic, "T",
                                                     ro.topicNames, &ro.topicNameCount,
                                                     c.alias != nullptr ? &aliases : nullptr, ro.typeNames,
                                                     &ro.typeNameCount, nullptr, worker_),
                  1)
            << logtest::allLogged();
        ro.completeTypeObjectV2 = fake;
        p->property.requestTypesFilter = c.pattern;
        int32_t request = -1;
        ASSERT_EQ(PRESPsService_computeRequestTypeObject(service_, &request, &ro, worker_), 1);
        // An empty pattern means that nothing is requested and is decided before fnmatch is asked.
        // Otherwise one match is enough, on the topic or on the alias; fnmatch reports a match as
        // 0.
        const bool expected = c.pattern[0] != '\0' && (fnmatch(c.pattern, c.topic, 0) == 0 ||
                                                       (c.alias != nullptr && fnmatch(c.pattern, c.alias, 0) == 0));
        EXPECT_EQ(request, expected ? 1 : 0) << c.pattern << " " << c.topic;
        /* A first-generation TypeObject: never requested. */
        ro.typeObjectV1 = fake;
        ASSERT_EQ(PRESPsService_computeRequestTypeObject(service_, &request, &ro, worker_), 1);
        EXPECT_EQ(request, 0);
        // The made-up references are replaced by null ones before the release, which would
        // otherwise try to give back records that do not exist.
        ro.typeObjectV1 = VRAK_WEAK_REFERENCE_INITIALIZER;
        ro.completeTypeObjectV2 = VRAK_WEAK_REFERENCE_INITIALIZER;
        PRESPsService_releaseRemoteEndpointTypeReferences(service_, &ro, worker_);
    }
    p->property.requestTypesFilter = filter;
    p->typeObjectV2State = state;
}

} // namespace

namespace {

/* ---- Allocation failures ------------------------------------------------------------------------- */

TEST_F(RemoteEndpointTest, anAllocationFailureWalkLeavesNoRowOfAFailedNewEndpointAndThePoolsAtTheirCounts)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    VRAKFastBufferPool *filterPool = service_->core.writerLocatorFilterPropertyPool;
    VRAKFastBufferPool *contentPool = service_->core.readerFilterPropertyPool;
    allocwalk::Options options;
    // Only allocations of the calling thread are made to fail, so background threads of the
    // participant do not disturb the sequence.
    options.callingThreadOnly = true;
    bool consistent = true;
    const auto inUse = [](VRAKFastBufferPool *pool) {
        VRAKFastBufferPoolInfo info;
        memset(&info, 0, sizeof(info));
        VRAKFastBufferPool_getInfo(pool, &info);
        return info.buffersInUse;
    };
    VRAKFastBufferPool *userPool = service_->core.remoteWriterPools.userDataPool;
    VRAKFastBufferPool *namePool = service_->core.writerGroupPublisherNamePool;
    // The counts are taken after the start and compared after each run, so buffers the service
    // holds itself do not matter.
    const int32_t filtersInUse = inUse(filterPool), contentInUse = inUse(contentPool);
    const int32_t userInUse = inUse(userPool), namesInUse = inUse(namePool);
    const allocwalk::Result r = allocwalk::walk(
        [&] {
            // Four sessions, a filter, user data and an entity name each need storage of their
            // own, which gives the walk many places to fail between the first allocation and the
            // finished row.
            Writer w(4);
            w.setFilters(1, 0x11);
            uint8_t user[3] = {1, 2, 3};
            const PRESSequenceOctet userData = {3, 3, user};
            w.p.endpoint.userData = &userData;
            w.p.endpoint.entityName = "walked";
            Reader reader;
            reader.setFilter("x > 1");
            const bool writerOk = assertEndpoint(WRITER_GUID, &w.p) == 1;
            const bool readerOk = assertEndpoint(READER_GUID, &reader.p) == 1;
            PRESPsServiceRemoteWriterRW wrw;
            PRESPsServiceRemoteReaderRW rrw;
            const bool writerRow = readRow(WRITERS, WRITER_GUID, &wrw);
            const bool readerRow = readRow(READERS, READER_GUID, &rrw);
            /* A failed new endpoint leaves no row; a made one is whole. */
            if (writerRow != writerOk || readerRow != readerOk) consistent = false;
            // A row that survives has to be complete: a writer without its four session places or
            // its filter would be a half-made endpoint reported as a success.
            if (writerRow && (wrw.sessionCapacity != 4 || wrw.locatorFilterBuffer == nullptr)) consistent = false;
            if (readerRow && rrw.contentFilterProperty.buffer == nullptr) consistent = false;
            // The rows are removed so that the next run creates them again. With a row left over
            // it would only refresh, and the creation path would not be walked.
            if (writerRow) (void)removeRow(WRITERS, WRITER_GUID);
            if (readerRow) (void)removeRow(READERS, READER_GUID);
            for (int i = 0; i < 4; ++i) cleanup();
            // Counters and all four pools must be back at their starting values after both a
            // success and a failure, so a leak at a single failure point is enough to clear the
            // flag.
            if (service_->core.remoteUserWriterCount != 0 || service_->core.remoteUserReaderCount != 0 ||
                inUse(filterPool) != filtersInUse || inUse(contentPool) != contentInUse ||
                inUse(userPool) != userInUse || inUse(namePool) != namesInUse) {
                consistent = false;
            }
            recorder_.posts.clear();
            // A run counts as successful only if both endpoints were taken.
            return writerOk && readerOk;
        },
        options);
    EXPECT_TRUE(r.completed);
    // Without this a walk in which no allocation was ever made to fail would pass and prove
    // nothing.
    EXPECT_GT(r.failurePoints, 0);
    EXPECT_TRUE(consistent);
}

} // namespace
