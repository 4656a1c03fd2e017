/* The topic-type tests' runtime: a worker, a table database with a table
 * area and the topic area below it, the PRES log capturing errors and
 * warnings, and hand-built struct TypeCodes. */
#ifndef tests_pres_topicType_TopicTypeTestSupport_h
#define tests_pres_topicType_TopicTypeTestSupport_h

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>

#include "pres/PresLog.h"
#include "support/TypeCodeBuilder.h"
#include "support/WorkerFixture.h"
#include "vrak/database/Database.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"
#include "pres/topicType/TypeObjectV2Table.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace topictypetest {

class DatabaseFixture : public workertest::WorkerFixture {
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
        databaseEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 100, "database");
        ASSERT_NE(databaseEa_, nullptr);
        database_ = VRAKDatabase_new(factory_, databaseEa_, nullptr, worker_);
        ASSERT_NE(database_, nullptr);
        tableEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 10, "participant", worker_);
        topicEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 20, "topic", worker_);
        ASSERT_NE(tableEa_, nullptr);
        ASSERT_NE(topicEa_, nullptr);
    }
    void TearDown() override
    {
        if (database_ != nullptr) {
            VRAKDatabase_destroyExclusiveArea(database_, topicEa_);
            VRAKDatabase_destroyExclusiveArea(database_, tableEa_);
            cleanup();
            EXPECT_EQ(VRAKDatabase_delete(database_, worker_), 1);
        }
        if (databaseEa_ != nullptr) {
            VRAKWorkerFactory_destroyExclusiveArea(factory_, databaseEa_);
        }
        WorkerFixture::TearDown();
    }
    /* Frees removed records (running the record finalizers). */
    void cleanup()
    {
        int32_t finished = 0;
        EXPECT_EQ(VRAKDatabase_cleanup(database_, &finished, worker_), 1);
    }
    /* A copy of the read-write area of the record of reference; false when
     * the record is gone. */
    template <typename RW>
    bool readArea(VRAKCursorPerWorker *perWorker, const VRAKWeakReference &reference, RW *out)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker_)) {
            ADD_FAILURE() << "cursor";
            return false;
        }
        const bool ok = VRAKCursor_gotoWeakReference(cursor, nullptr, &reference) &&
                        VRAKCursor_copyReadWriteArea(cursor, nullptr, out, (int32_t)sizeof(RW), 0, 0);
        VRAKCursor_finish(cursor);
        return ok;
    }

    VRAKExclusiveArea *databaseEa_ = nullptr;
    VRAKDatabase *database_ = nullptr;
    VRAKExclusiveArea *tableEa_ = nullptr;
    VRAKExclusiveArea *topicEa_ = nullptr;
};

/* struct name { members }, each member a (name, type) pair; released by
 * ORXXCdrTypeCode_destroyTypeCode (owned by TypeCodeOwner). */
inline ORXCdrTypeCode *structOf(const char *name,
                                std::initializer_list<std::pair<const char *, ORXCdrTypeCode *>> members)
{
    ORXCdrTypeCode *s = tcb::structType(name, (uint32_t)members.size());
    uint32_t i = 0;
    for (const auto &m : members) {
        tcb::member(s, i++, m.first, m.second);
    }
    return s;
}

struct TypeCodeOwner {
    ORXCdrTypeCode *tc;
    explicit TypeCodeOwner(ORXCdrTypeCode *t) : tc(t) {}
    ~TypeCodeOwner() { ORXXCdrTypeCode_destroyTypeCode(tc); }
    TypeCodeOwner(const TypeCodeOwner &) = delete;
    TypeCodeOwner &operator=(const TypeCodeOwner &) = delete;
};

/* A "typeObjectV2" table over the database, with the TypeObject v2 program
 * sets; records of local types come from TypeCodes. The pools a test hands
 * the table (which does not own them) go after the table is finalized. */
class TypeObjectV2TableFixture : public DatabaseFixture {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ORXXCdrTypeObjectV2_createTypeObjectV2Programs()); }
    static void TearDownTestSuite() { ORXXCdrTypeObjectV2_deleteTypeObjectV2Programs(); }
    void SetUp() override
    {
        DatabaseFixture::SetUp();
        ASSERT_EQ(PRESTypeObjectV2Table_initialize(&table_, database_, tableEa_, topicEa_, 4, 0, worker_), 1);
    }
    void TearDown() override
    {
        PRESTypeObjectV2Table_finalize(&table_, worker_);
        cleanup();
        VRAKFastBufferPool_delete(table_.assignabilityCachePool);
        VRAKFastBufferPool_delete(table_.unresolvedDependentTypePool);
        VRAKFastBufferPool_delete(table_.pendingResolutionPool);
        DatabaseFixture::TearDown();
    }
    /* The record's area, 0xEE where the read left it untouched. */
    PRESTypeObjectV2RW area(const VRAKWeakReference &wr)
    {
        PRESTypeObjectV2RW rw;
        memset(&rw, 0xEE, sizeof(rw));
        EXPECT_TRUE(readArea(table_.cursor, wr, &rw));
        return rw;
    }
    /* Registers the type of tc like a local type; the identifiers of its
     * top level and of its libraries are kept in the holder. */
    ORXXCdrTypeObjectV2 *registerType(ORXCdrTypeCode *tc, VRAKWeakReference *completeWR, VRAKWeakReference *minimalWR)
    {
        ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(tc, nullptr);
        EXPECT_NE(holder, nullptr);
        if (holder != nullptr) {
            EXPECT_EQ(PRESParticipant_assertTypeObjectV2(&table_, completeWR, minimalWR, holder, worker_), 1);
        }
        return holder;
    }
    PRESTypeObjectV2Table table_ = {};
};

} // namespace topictypetest

#endif /* tests_pres_topicType_TopicTypeTestSupport_h */
