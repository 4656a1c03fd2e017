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

#include "PsServiceFixture.h"
#include "pres/psService/PsWriterMatchingIterator.h"
#include "pres/psService/PsServiceCore.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace {

class WriterMatchingIteratorTest : public PsServiceTest {
protected:
    void SetUp() override
    {
        PsServiceTest::SetUp();
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
    }

    void TearDown() override
    {
        if (service_ != nullptr) {
            for (int32_t table : {PRES_PS_SERVICE_TABLE_WRITER_MATCHING, PRES_PS_SERVICE_TABLE_WRITER,
                                  PRES_PS_SERVICE_TABLE_READER}) {
                removeAll(table);
            }
            for (int i = 0; i < 4; ++i) cleanup();
        }
        PsServiceTest::TearDown();
    }

    VRAKCursor *cursorOf(int32_t table)
    {
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], &cursor, nullptr,
                                                                worker_));
        return cursor;
    }

    void removeAll(int32_t table)
    {
        VRAKCursor *cursor = cursorOf(table);
        if (cursor == nullptr) return;
        if (VRAKCursor_lockTable(cursor, nullptr)) {
            VRAKCursor_gotoTopFnc(cursor);
            while (VRAKCursor_gotoNextFnc(cursor)) (void)VRAKCursor_removeRecord(cursor, nullptr, nullptr);
        }
        VRAKCursor_finish(cursor);
    }

    /* A local endpoint row; its RW area is zero but for the entity. */
    VRAKWeakReference addLocal(int32_t table, uint32_t objectId, int64_t epoch = 0, int32_t state = 1)
    {
        VRAKCursor *cursor = cursorOf(table);
        const uint32_t key[2] = {0, objectId};
        PRESPsServiceWriterRO ro;
        memset(&ro, 0, sizeof(ro));
        VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
        int32_t existed = 0;
        void *rw = VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, &existed, &ref, key, &ro, nullptr);
        EXPECT_NE(rw, nullptr) << logtest::allLogged();
        if (rw != nullptr) {
            if (table == PRES_PS_SERVICE_TABLE_READER) {
                auto *r = static_cast<PRESPsServiceReaderRW *>(rw);
                memset(r, 0, sizeof(*r));
                PRESPsReader &entity = readers_.emplace_back();
                memset(&entity, 0, sizeof(entity));
                entity.state = state;
                entity.guid.objectId = objectId;
                entity.service = service_;
                entity.readerRef = ref;
                r->entity = &entity;
                r->settings.propertyChangeEpoch = epoch;
            } else {
                memset(rw, 0, sizeof(PRESPsServiceWriterRW));
            }
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
        return ref;
    }

    void removeLocal(int32_t table, uint32_t objectId)
    {
        VRAKCursor *cursor = cursorOf(table);
        const uint32_t key[2] = {0, objectId};
        if (VRAKCursor_lockTable(cursor, nullptr) && VRAKCursor_gotoKeyEqual(cursor, nullptr, key)) {
            (void)VRAKCursor_removeRecord(cursor, nullptr, nullptr);
        }
        VRAKCursor_finish(cursor);
        for (int i = 0; i < 4; ++i) cleanup();
    }

    void addMatch(const MIGRtpsGuid &remote, uint32_t writer, int32_t state = PRES_PS_MATCH_STATE_ALIVE,
                  int32_t compatible = 1)
    {
        const VRAKWeakReference writerRef = addLocal(PRES_PS_SERVICE_TABLE_WRITER, writer);
        VRAKCursor *cursor = cursorOf(PRES_PS_SERVICE_TABLE_WRITER_MATCHING);
        const PRESPsServiceMatchingKey key = {remote, writer};
        PRESPsServiceMatchingRO ro;
        memset(&ro, 0, sizeof(ro));
        ro.localEndpointRef = writerRef;
        int32_t existed = 0;
        auto *m = static_cast<PRESPsServiceMatchingRW *>(
            VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, &existed, nullptr, &key, &ro, nullptr));
        ASSERT_NE(m, nullptr) << logtest::allLogged();
        memset(m, 0, sizeof(*m));
        m->_state = state;
        m->_isCompatible = compatible;
        m->relatedMatchRef = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }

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

    std::deque<PRESPsReader> readers_;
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
    ASSERT_EQ(PRESPsService_getLocalEndpointPropertyChangeEpoch(service_, &reason, &epoch, &readers_.back(), worker_), 1)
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
        EXPECT_EQ(PRESPsService_getLocalEndpointPropertyChangeEpoch(service_, &reason, &epoch, &readers_.back(), worker_),
                  0)
            << std::hex << c.objectId;
        EXPECT_EQ(reason, c.reason) << std::hex << c.objectId;
        EXPECT_EQ(epoch, -1) << std::hex << c.objectId;
    }
}

} // namespace
