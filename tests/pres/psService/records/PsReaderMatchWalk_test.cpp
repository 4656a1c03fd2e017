/* The walk over one local reader's matches: which rows it visits, how a
 * visit that answers false ends it, and that a lenient and a strict walk
 * agree on a table whose rows are whole. */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsReaderMatchWalk.h"
#include "vrak/table/Cursor.h"
#include "vrak/database/Database.h"
#include "vrak/worker/Worker.h"

namespace {

namespace detail = zeph::pres::detail;

/* Remote writers of the walk's matches, told apart by their object id. */
MIGRtpsGuid walkWriter(uint32_t objectId) { return MIGRtpsGuid{0x0A0B0C0Du, 0x1u, 0x2u, objectId}; }

// Every test starts from three matches of one local reader and one started cursor over the reader
// matching table. The tests pass that same cursor to each walk instead of starting a new one.
class PsReaderMatchWalkTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        ASSERT_TRUE(rig_.start(psrig::WriterSettings{}));
        /* Sessions 0, 3, 0: the second row is a session match. */
        ASSERT_TRUE(rig_.matchWriter(walkWriter(0x100), walkWriter(0x100), 0, 0));
        ASSERT_TRUE(rig_.matchWriter(walkWriter(0x200), walkWriter(0x200), 3, 0));
        ASSERT_TRUE(rig_.matchWriter(walkWriter(0x300), walkWriter(0x300), 0, 0));
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(rig_.service.readerMatchingCursor, &cursor_, nullptr,
                                                                rig_.worker));
    }
    void TearDown() override
    {
        // The cursor came from the rig's service, so it is finished before the rig. It is null
        // when SetUp stopped early, since TearDown still runs then, or when a test has already
        // finished it.
        if (cursor_ != nullptr) VRAKCursor_finish(cursor_);
        rig_.finish();
        PresLogTest::TearDown();
    }
    psrig::Rig rig_;
    VRAKCursor *cursor_ = nullptr;
};

TEST_F(PsReaderMatchWalkTest, VisitsTheWantedRowsOfTheReaderOnly)
{
    std::vector<uint32_t> visited;
    const auto collect = [&](const PRESPsServiceMatchingKey &key, const PRESPsServiceMatchingRO &,
                             PRESPsServiceMatchingRW *rw) {
        EXPECT_EQ(rw->_state, PRES_PS_MATCH_STATE_ALIVE);
        visited.push_back(key.remoteGuid.objectId);
    };
    // The predicate sees only the read-only area. It turns down 0x200, whose session is 3, so
    // collect should never be called for that row.
    const auto noSession = [](const PRESPsServiceMatchingRO &ro) { return ro.remoteSessionId == 0; };
    for (bool strict : {false, true}) {
        visited.clear();
        EXPECT_EQ(detail::walkReaderMatches(cursor_, rig_.reader.guid.objectId, strict, noSession, collect),
                  detail::ReaderMatchWalk::DONE);
        // The order in which the table yields rows is not part of what is checked, so the ids are
        // sorted before comparing.
        std::sort(visited.begin(), visited.end());
        EXPECT_EQ(visited, (std::vector<uint32_t>{0x100, 0x300})) << (strict ? "strict" : "lenient");
    }
    visited.clear();
    // No match was made for this object id. The walk still answers DONE, so an empty result is not
    // a failure.
    EXPECT_EQ(detail::walkReaderMatches(cursor_, rig_.reader.guid.objectId + 1, true, noSession, collect),
              detail::ReaderMatchWalk::DONE);
    EXPECT_TRUE(visited.empty()) << "another reader has no matches";
}

TEST_F(PsReaderMatchWalkTest, AVisitAnsweringFalseEndsTheWalkWithTheRowsAreaLeft)
{
    int missing = 0;
    int visits = 0;
    const detail::ReaderMatchWalk walk = detail::walkReaderMatchesWith(
        cursor_, rig_.reader.guid.objectId,
        [&](detail::ReaderMatchWalk) {
            ++missing;
            return true;
        },
        [](const PRESPsServiceMatchingRO &) { return true; },
        [&](const PRESPsServiceMatchingKey &, const PRESPsServiceMatchingRO &, PRESPsServiceMatchingRW *) {
            // The first visit gives 1 < 2 and goes on, the second gives 2 < 2 and stops, so the
            // third row is not reached.
            return ++visits < 2;
        });
    // A walk ended by its visitor also answers DONE. Only the visit count tells it from a complete
    // walk.
    EXPECT_EQ(walk, detail::ReaderMatchWalk::DONE);
    EXPECT_EQ(visits, 2);
    EXPECT_EQ(missing, 0);
    // The cursor is finished here rather than in TearDown so that the worker's list can be checked
    // afterwards. Clearing the pointer keeps TearDown from finishing it a second time.
    VRAKCursor_finish(cursor_);
    cursor_ = nullptr;
    EXPECT_EQ(rig_.worker->eaList.size, 0) << "no row's area left entered";
}

} // namespace
