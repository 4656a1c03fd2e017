/* The local writers matched with one remote reader (alive and compatible
 * only, never another reader's, past a match whose writer is gone) and a
 * local reader's property-change epoch. Rows are made directly in the
 * service's tables, as the matching code leaves them. */
#include <gtest/gtest.h>

#include <string.h>

#include <deque>
#include <set>
#include <utility>
#include <vector>

#include "pres/psService/PsTopicQueryTables.h"
#include "pres/psService/localEndpoint/PsWriterMatchingIterator.h"
#include "pres/psService/records/PsServiceCore.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace {

class WriterMatchingIteratorTest : public TopicQueryTablesTest {
protected:
    /* The object ids of the writers the iterator visits for remote. */
    std::set<uint32_t> visit(const MIGRtpsGuid &remote)
    {
        std::set<uint32_t> seen;
        PRESPsServiceWriterMatchingRemoteReaderIterator it;
        EXPECT_EQ(PRESPsService_getWriterMatchingRemoteReaderIterator(service_, &it, &remote, worker_), 1)
            << logtest::allLogged();
        while (PRESPsServiceWriterMatchingRemoteReaderIterator_findNext(&it)) {
            const auto *key = static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(it.writerCursor));
            EXPECT_NE(key, nullptr);
            if (key != nullptr) seen.insert(key[1]);
        }
        PRESPsServiceIterator_releaseExclusiveAreas(&it);
        EXPECT_EQ(it.startedCursorCount, 0);
        return seen;
    }

    const MIGRtpsGuid reader_ = {0x10, 0x20, 0x30, 0x107};
    const MIGRtpsGuid nextReader_ = {0x10, 0x20, 0x30, 0x108}; /* sorts right after */
};

TEST_F(WriterMatchingIteratorTest, AReaderWithoutMatchesGivesAnEmptyWalk)
{
    EXPECT_TRUE(visit(reader_).empty());
    /* The cursors are free again: a second walk starts. */
    EXPECT_TRUE(visit(reader_).empty());
}

TEST_F(WriterMatchingIteratorTest, VisitsOnlyAliveCompatibleMatchesOfThatReader)
{
    addMatch(reader_, 0x102);
    addMatch(reader_, 0x202, PRES_PS_MATCH_STATE_NOT_ALIVE);
    addMatch(reader_, 0x302, PRES_PS_MATCH_STATE_NEVER_LINKED);
    addMatch(reader_, 0x402, PRES_PS_MATCH_STATE_ALIVE, /*compatible=*/0);
    addMatch(reader_, 0x502);
    addMatch(nextReader_, 0x602);
    EXPECT_EQ(visit(reader_), (std::set<uint32_t>{0x102, 0x502}));
    EXPECT_EQ(visit(nextReader_), (std::set<uint32_t>{0x602}));
}

TEST_F(WriterMatchingIteratorTest, AMatchWhoseWriterIsGoneIsSkippedNotTheEnd)
{
    addMatch(reader_, 0x102);
    addMatch(reader_, 0x202);
    addMatch(reader_, 0x302);
    removeLocal(PRES_PS_SERVICE_TABLE_WRITER, 0x202);
    EXPECT_EQ(visit(reader_), (std::set<uint32_t>{0x102, 0x302}));
}

TEST_F(WriterMatchingIteratorTest, EpochOfAReaderAndTheKindsWithoutOne)
{
    addLocal(PRES_PS_SERVICE_TABLE_READER, 0x107, 5);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    int64_t epoch = -1;
    ASSERT_EQ(PRESPsService_getLocalEndpointPropertyChangeEpoch(service_, &reason, &epoch, &readers_.back(), worker_),
              1)
        << logtest::allLogged();
    EXPECT_EQ(epoch, 5);

    struct Case {
        uint32_t objectId;
        int32_t state;
        PRESReturnCode_t reason;
    };
    const Case cases[] = {
        {0x207, 2, PRES_RETURN_BAD_PARAMETER}, /* destroyed */
        {0x307, 3, PRES_RETURN_BAD_PARAMETER},
        {0x402, 1, PRES_RETURN_UNSUPPORTED}, /* a writer kind: fails, nothing written */
        {0x401, 1, PRES_RETURN_UNSUPPORTED}, /* neither */
    };
    for (const Case &c : cases) {
        addLocal(PRES_PS_SERVICE_TABLE_READER, c.objectId, 9, c.state);
        reason = PRES_RETURN_OK;
        epoch = -1;
        EXPECT_EQ(
            PRESPsService_getLocalEndpointPropertyChangeEpoch(service_, &reason, &epoch, &readers_.back(), worker_), 0)
            << std::hex << c.objectId;
        EXPECT_EQ(reason, c.reason) << std::hex << c.objectId;
        EXPECT_EQ(epoch, -1) << std::hex << c.objectId;
    }
}

} // namespace
