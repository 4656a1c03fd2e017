/* Walks over the remote readers and writers, over rows asserted as
 * discovery does. */
#include <gtest/gtest.h>

#include <set>

#include "pres/psService/PsRemoteEndpointFixture.h"
#include "pres/psService/localEndpoint/PsMatchStatus.h"
#include "pres/psService/access/PsRemoteEndpointIteration.h"

namespace ps_remote_endpoint_iteration_test {

namespace {

// Each test asserts rows into the service's remote reader and writer tables, then walks them and
// compares the handles that come out with handles built from the GUIDs that went in. walk() keeps
// the calling order: begin opens a cursor and reports a row count, next runs until it returns 0,
// and end closes the cursor. begin and next are passed as function pointers, so one loop serves
// readers and writers. The last test calls the functions directly, with null arguments and unknown
// object ids.
const MIGRtpsGuid READER_A = {0x0A, 0x0B, 0x0C, 0x107};
const MIGRtpsGuid READER_B = {0x11, 0x22, 0x33, 0x207};
const MIGRtpsGuid WRITER_A = {0x0A, 0x0B, 0x0C, 0x302};
/* A group endpoint (kind byte 0x8D): never handed out. */
const MIGRtpsGuid BUILTIN_READER = {0x0A, 0x0B, 0x0C, 0x1008D};

class RemoteEndpointIterationTest : public RemoteEndpointTest {
protected:
    using Next = int32_t (*)(PRESPsService *, PRESReturnCode_t *, int32_t, VRAKCursor *, PRESInstanceHandle *,
                             VRAKWorker *);
    using Begin = int32_t (*)(PRESPsService *, VRAKCursor **, int32_t *, VRAKWorker *);

    /* The GUIDs an iteration hands out, and the table's row count. */
    std::set<std::vector<uint8_t>> walk(Begin begin, Next next, bool includeOwn, int32_t *count = nullptr)
    {
        // A set drops order and repeats, so a row handed out twice would not show up in the
        // comparison.
        std::set<std::vector<uint8_t>> out;
        VRAKCursor *cursor = nullptr;
        int32_t rows = -1;
        EXPECT_EQ(1, begin(service_, &cursor, &rows, worker_)) << logtest::allLogged();
        if (count != nullptr) *count = rows;
        PRESInstanceHandle handle;
        // Starts as an error so that the OK expected after the loop has to be written by next,
        // even on an empty table where next runs just once.
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        // The guard bounds a walk that would not end; it is tested before next, so at most 100
        // handles are taken.
        for (int guard = 0; guard < 100 && next(service_, &reason, includeOwn ? 1 : 0, cursor, &handle, worker_);
             ++guard) {
            EXPECT_EQ(PRES_RETURN_OK, reason);
            EXPECT_EQ(16, handle.length);
            out.insert(std::vector<uint8_t>(handle.keyHash, handle.keyHash + 16));
        }
        EXPECT_EQ(PRES_RETURN_OK, reason) << "the end of the table is not a failure";
        // Writer walks are closed here too: the same end call serves both kinds of cursor.
        EXPECT_EQ(1, PRESPsService_endGetRemoteReaders(service_, cursor));
        return out;
    }
    static std::vector<uint8_t> handleOf(const MIGRtpsGuid &guid)
    {
        PRESInstanceHandle h;
        PRESInstanceHandle_fromRemoteGuid(&h, &guid);
        return std::vector<uint8_t>(h.keyHash, h.keyHash + 16);
    }
    // Shares its first three GUID words with the local participant, which is what makes an
    // asserted endpoint one of its own.
    MIGRtpsGuid own(uint32_t objectId) const
    {
        return {participant_->guid.hostId, participant_->guid.appId, participant_->guid.instanceId, objectId};
    }
};

TEST_F(RemoteEndpointIterationTest, anEmptyTableGivesNothingAndEndsCleanly)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    int32_t count = -1;
    EXPECT_TRUE(walk(PRESPsService_beginGetRemoteReaders, PRESPsService_getNextRemoteReader, true, &count).empty());
    EXPECT_EQ(0, count);
    EXPECT_TRUE(walk(PRESPsService_beginGetRemoteWriters, PRESPsService_getNextRemoteWriter, true).empty());
}

TEST_F(RemoteEndpointIterationTest, userEndpointsAreHandedOutOwnOnlyWhenAskedAndBuiltinNever)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    Reader r;
    Writer w;
    ASSERT_EQ(1, assertEndpoint(READER_A, &r.p)) << logtest::allLogged();
    ASSERT_EQ(1, assertEndpoint(READER_B, &r.p)) << logtest::allLogged();
    ASSERT_EQ(1, assertEndpoint(own(0x407), &r.p)) << logtest::allLogged();
    ASSERT_EQ(1, assertEndpoint(BUILTIN_READER, &r.p)) << logtest::allLogged();
    ASSERT_EQ(1, assertEndpoint(WRITER_A, &w.p)) << logtest::allLogged();

    // Four reader rows are in the table: READER_A, READER_B, the participant's own 0x407 and
    // BUILTIN_READER. The walk without own endpoints yields two of them and the walk with them
    // three, so the count is not the number of handles to expect.
    int32_t count = -1;
    const auto others = walk(PRESPsService_beginGetRemoteReaders, PRESPsService_getNextRemoteReader, false, &count);
    EXPECT_EQ(4, count) << "the count is the table's";
    EXPECT_EQ((std::set<std::vector<uint8_t>>{handleOf(READER_A), handleOf(READER_B)}), others);
    const auto all = walk(PRESPsService_beginGetRemoteReaders, PRESPsService_getNextRemoteReader, true);
    EXPECT_EQ((std::set<std::vector<uint8_t>>{handleOf(READER_A), handleOf(READER_B), handleOf(own(0x407))}), all);
    EXPECT_EQ((std::set<std::vector<uint8_t>>{handleOf(WRITER_A)}),
              walk(PRESPsService_beginGetRemoteWriters, PRESPsService_getNextRemoteWriter, false));

    /* A removed endpoint is gone from the next walk. */
    ASSERT_TRUE(removeRow(PRES_PS_SERVICE_TABLE_REMOTE_READER, READER_B));
    EXPECT_EQ((std::set<std::vector<uint8_t>>{handleOf(READER_A)}),
              walk(PRESPsService_beginGetRemoteReaders, PRESPsService_getNextRemoteReader, false));
}

TEST_F(RemoteEndpointIterationTest, queriesOnObjectIdsWithoutALocalEndpoint)
{
    ASSERT_TRUE(start()) << logtest::allLogged();
    for (uint32_t objectId : {0x102u, 0x104u, 0x108u, 0x1C1u}) {
        SCOPED_TRACE(objectId);
        // An object id without a local endpoint gives 0xFFFFFFFF, which keeps it apart from a
        // count of 0.
        EXPECT_EQ(0xFFFFFFFFu, PRESPsService_getMatchedEndpointCountByOid(service_, objectId, worker_));
        PRESInstanceHandle handle{};
        EXPECT_EQ(0, PRESPsService_isInstanceRegisteredToReader(service_, &handle, objectId, worker_));
    }
    // Stays null: begin is given no place to store a cursor and next gets none, and both must
    // answer 0 rather than follow the null pointer.
    VRAKCursor *cursor = nullptr;
    EXPECT_EQ(0, PRESPsService_beginGetRemoteReaders(service_, nullptr, nullptr, worker_));
    EXPECT_EQ(0, PRESPsService_getNextRemoteReader(service_, nullptr, 0, cursor, nullptr, worker_));
}

} // namespace

} // namespace ps_remote_endpoint_iteration_test
