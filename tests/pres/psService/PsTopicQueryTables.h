/* A service whose local endpoint, remote reader and match rows a test
 * makes directly in the tables, as creation and matching leave them (only
 * what the topic-query code reads), and removes again before the service
 * goes: the fixture of the topic-query tests. */
#ifndef tests_pres_psService_PsTopicQueryTables_h
#define tests_pres_psService_PsTopicQueryTables_h

#include <string.h>

#include <deque>
#include <functional>
#include <initializer_list>

#include "PsServiceFixture.h"
#include "pres/psService/endpointOps/PsEndpointRecordOps.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsServiceCore.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace {

// Gives topic-query tests a started service and lets them plant rows in its tables through
// cursors, so no real endpoint or discovery is needed. A row for a local endpoint points at an
// entity struct that the fixture itself holds, and a match row carries the weak reference of the
// writer row made just before it. The helpers share one pattern: start a cursor for the test's
// worker, find or assert the row, work on its read-write area, finish the area, then finish the
// cursor. Teardown empties the tables while those entities and the service still exist.
class TopicQueryTablesTest : public PsServiceTest {
protected:
    void SetUp() override
    {
        PsServiceTest::SetUp();
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the service may be null
        // here; the base teardown runs in either case.
        if (service_ != nullptr) {
            /* What a writer's enabling made for its topic queries goes with it. */
            forEachRow(PRES_PS_SERVICE_TABLE_WRITER, [](void *rw) {
                // This has to come before the removal below, because it works on the read-write
                // area of rows that are still in the table.
                PRESPsServiceWriterRW_finalizeTopicQueryResources(static_cast<PRESPsServiceWriterRW *>(rw));
            });
            // Matches go first: their read-only area refers to a writer row, so no match is left
            // naming a writer removed before it.
            for (int32_t table :
                 {PRES_PS_SERVICE_TABLE_WRITER_MATCHING, PRES_PS_SERVICE_TABLE_WRITER, PRES_PS_SERVICE_TABLE_READER,
                  PRES_PS_SERVICE_TABLE_REMOTE_READER, PRES_PS_SERVICE_TABLE_REMOTE_TOPIC_QUERY}) {
                removeAll(table);
            }
            for (int i = 0; i < 4; ++i) cleanup();
        }
        PsServiceTest::TearDown();
    }

    // Returns a started cursor that the caller must finish. A failed start is recorded as a
    // non-fatal failure, so the test carries on after it.
    VRAKCursor *cursorOf(int32_t table)
    {
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(
            VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], &cursor, nullptr, worker_));
        return cursor;
    }

    // fn runs while the row's read-write area is held, so the pointer it gets must not be kept
    // after it returns. A row whose area cannot be had is skipped and the walk goes on.
    void forEachRow(int32_t table, const std::function<void(void *)> &fn)
    {
        VRAKCursor *cursor = cursorOf(table);
        if (cursor == nullptr) return;
        VRAKCursor_gotoTopFnc(cursor);
        while (VRAKCursor_gotoNextFnc(cursor)) {
            void *rw = VRAKCursor_modifyReadWriteArea(cursor, nullptr);
            if (rw == nullptr) continue;
            fn(rw);
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
    }

    // Removal needs the table lock first; when the lock is refused, no row is removed and no
    // failure is recorded here.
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

    /* Runs fn on the RW area of the row key in table; false when there is none. */
    bool withRow(int32_t table, const void *key, const std::function<void(void *)> &fn)
    {
        // A false result also covers a cursor that did not start and an area that could not be
        // had; fn has not run in any of these cases.
        VRAKCursor *cursor = cursorOf(table);
        bool found = false;
        if (cursor != nullptr && VRAKCursor_gotoKeyEqual(cursor, nullptr, key)) {
            void *rw = VRAKCursor_modifyReadWriteArea(cursor, nullptr);
            if (rw != nullptr) {
                fn(rw);
                VRAKCursor_finishReadWriteArea(cursor);
                found = true;
            }
        }
        if (cursor != nullptr) VRAKCursor_finish(cursor);
        return found;
    }

    // Builds the same {0, objectId} key as addLocal, so a writer added there as 0x103 is found
    // under {0, 0x103}.
    bool withWriter(uint32_t objectId, const std::function<void(PRESPsServiceWriterRW &)> &fn)
    {
        const uint32_t key[2] = {0, objectId};
        return withRow(PRES_PS_SERVICE_TABLE_WRITER, key,
                       [&](void *rw) { fn(*static_cast<PRESPsServiceWriterRW *>(rw)); });
    }

    /* A local endpoint row; its RW area is zero but for an enabled entity
     * (a reader's with its property-change epoch). */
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
                // The row stores this element's address, so the entity must live in the deque and
                // not on the stack.
                PRESPsReader &entity = readers_.emplace_back();
                memset(&entity, 0, sizeof(entity));
                entity.state = state;
                entity.guid.objectId = objectId;
                entity.service = service_;
                entity.readerRef = ref;
                r->entity = &entity;
                // Only a reader row takes the epoch; for a writer row the argument has no effect.
                r->settings.propertyChangeEpoch = epoch;
            } else {
                auto *w = static_cast<PRESPsServiceWriterRW *>(rw);
                memset(w, 0, sizeof(*w));
                PRESPsWriter &entity = writers_.emplace_back();
                memset(&entity, 0, sizeof(entity));
                entity.state = state;
                entity.guid.objectId = objectId;
                entity.service = service_;
                // The entity holds its own row's reference, so code given only the entity can get
                // back to the row.
                entity.writerRef = ref;
                w->entity = &entity;
            }
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
        return ref;
    }

    // Removes the row alone. The entity stays in its deque until the fixture is destroyed, and a
    // match made for a removed writer keeps its reference to that row. An unknown object id
    // removes nothing.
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

    /* A match of a new local writer with the remote reader. */
    void addMatch(const MIGRtpsGuid &remote, uint32_t writer, int32_t state = PRES_PS_MATCH_STATE_ALIVE,
                  int32_t compatible = 1)
    {
        // The writer row comes first because the match needs its reference. addLocal has finished
        // its own cursor by the time the matching table's is started.
        const VRAKWeakReference writerRef = addLocal(PRES_PS_SERVICE_TABLE_WRITER, writer);
        VRAKCursor *cursor = cursorOf(PRES_PS_SERVICE_TABLE_WRITER_MATCHING);
        // The key pairs the remote reader's full GUID with the local writer's object id alone.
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
        // Set after the memset so that the field holds the initializer's value and not merely zero
        // bytes.
        m->relatedMatchRef = VRAKWeakReference VRAK_WEAK_REFERENCE_INITIALIZER;
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }

    /* A known remote reader with its dispatch stamp. */
    void addRemoteReader(const MIGRtpsGuid &guid, int64_t dispatchStamp)
    {
        VRAKCursor *cursor = cursorOf(PRES_PS_SERVICE_TABLE_REMOTE_READER);
        PRESPsServiceRemoteReaderRO ro;
        memset(&ro, 0, sizeof(ro));
        int32_t existed = 0;
        auto *rw = static_cast<PRESPsServiceRemoteReaderRW *>(
            VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, &existed, nullptr, &guid, &ro, nullptr));
        ASSERT_NE(rw, nullptr) << logtest::allLogged();
        memset(rw, 0, sizeof(*rw));
        // The stamp is the one field given a value; the rest of the area reads as zero.
        rw->dispatchStamp = dispatchStamp;
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }

    // Deques, because adding at the end leaves earlier elements where they are; with a vector,
    // growth could move them and leave the entity pointers in existing rows dangling.
    std::deque<PRESPsReader> readers_;
    std::deque<PRESPsWriter> writers_;
};

} // namespace

#endif /* tests_pres_psService_PsTopicQueryTables_h */
