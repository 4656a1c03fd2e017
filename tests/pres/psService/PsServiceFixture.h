/* A service on a real participant (tables, pools, cursors as
 * PRESPsService_new makes them), with every limit finite: the fixture of
 * the service core's tests. */
#ifndef tests_pres_psService_PsServiceFixture_h
#define tests_pres_psService_PsServiceFixture_h

#include <string.h>

#include "pres/participant/ParticipantLifecycleFixture.h"
#include "pres/psService/PsService.h"
#include "pres/psService/PsServiceRecords.h"
#include "vrak/table/Cursor.h"

namespace {

/* A property whose every limit is finite and distinct enough to be told
 * apart when read back. */
inline PRESPsServiceProperty serviceProperty()
{
    PRESPsServiceProperty p;
    memset(&p, 0, sizeof(p));
    p.localWriter = {4, 64, 4, 8};
    p.localReader = {4, 64, 4, 8};
    p.remoteWriter = {8, 256, 8, 16};
    p.remoteReader = {8, 256, 8, 16};
    p.readerMatch = {8, 512, 8, 16};
    p.writerMatch = {8, 512, 8, 16};
    p.writerGroup = {2, 16, 2, 1};
    p.readerGroup = {2, 16, 2, 1};
    p.remoteTopicQuery = {2, 32, 2, 1};
    p.readCondition = {2, -1, -1};
    p.queryCondition = {2, -1, -1};
    p.protocolWriterSetting = 7;
    p.subscriberGroupDataMax = 31;
    p.publisherGroupDataMax = 33;
    p.readerUserDataMax = 35;
    p.writerUserDataMax = 37;
    p.topicDataMax = 39;
    p.readerFilterPropertySize = 64;
    p.writerUserObject = {4, 16};
    p.readerLivelinessCheckPeriodBound = {1, 0};
    p.writerPropertyCountMax = 4;
    p.writerPropertyStringMax = 128;
    p.readerPropertyCountMax = 4;
    p.readerPropertyStringMax = 128;
    p.writerDataTagCountMax = 2;
    p.writerDataTagStringMax = 64;
    p.readerDataTagCountMax = 2;
    p.readerDataTagStringMax = 64;
    p.writerLocatorFilterMax = 2;
    p.locatorFilterExpressionMax = 32;
    p.endpointGroupMax = 2;
    p.endpointGroupRoleNameMax = 16;
    return p;
}

class PsServiceTest : public ParticipantLifecycleTest {
protected:
    void SetUp() override
    {
        ParticipantLifecycleTest::SetUp();
        serviceEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 10, "service", worker_);
        semaphoreEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 60, "service semaphore", worker_);
        ASSERT_NE(serviceEa_, nullptr);
        ASSERT_NE(semaphoreEa_, nullptr);
        ASSERT_NE(create(&participantProperty_), nullptr) << logtest::allLogged();
        memset(&description_, 0, sizeof(description_));
        description_.participant = participant_;
        description_.property = serviceProperty();
        description_.workerFactory = factory_;
        description_.database = database_;
        description_.serviceExclusiveArea = serviceEa_;
        description_.semaphoreExclusiveArea = semaphoreEa_;
    }

    void TearDown() override
    {
        if (service_ != nullptr) takeServiceDown(service_);
        if (participant_ != nullptr) takeDown();
        for (int i = 0; i < 4; ++i) cleanup();
        VRAKDatabase_destroyExclusiveArea(database_, semaphoreEa_);
        VRAKDatabase_destroyExclusiveArea(database_, serviceEa_);
        ParticipantLifecycleTest::TearDown();
    }

    void takeServiceDown(PRESPsService *&service)
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_EQ(PRESPsService_shutdown(service, &reason, worker_), 1) << logtest::allLogged();
        PRESPsService_delete(service, worker_);
        service = nullptr;
        for (int i = 0; i < 4; ++i) cleanup();
    }

    PRESPsService *newService()
    {
        service_ = PRESPsService_new(&description_, worker_);
        return service_;
    }

    int32_t tableCount() const
    {
        int32_t n = 0;
        for (const VRAKWeakReference &t : service_->core.tables) n += t.manager != nullptr ? 1 : 0;
        return n;
    }

    /* Adds a row to a group table (key: the group's object id). */
    bool addGroupRow(int32_t table, uint32_t objectId)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], &cursor, nullptr, worker_)) {
            return false;
        }
        VRAKWeakReference ref;
        const bool ok = VRAKCursor_lockTable(cursor, nullptr) &&
                        VRAKCursor_assertRecord(cursor, nullptr, nullptr, &ref, &objectId, nullptr) == 1;
        VRAKCursor_finish(cursor);
        return ok;
    }

    bool removeGroupRow(int32_t table, uint32_t objectId)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[table][0], &cursor, nullptr, worker_)) {
            return false;
        }
        const bool ok = VRAKCursor_lockTable(cursor, nullptr) && VRAKCursor_gotoKeyEqual(cursor, nullptr, &objectId) &&
                        VRAKCursor_removeRecord(cursor, nullptr, nullptr);
        VRAKCursor_finish(cursor);
        return ok;
    }

    VRAKExclusiveArea *serviceEa_ = nullptr;
    VRAKExclusiveArea *semaphoreEa_ = nullptr;
    PRESPsServiceDescription description_;
    PRESPsService *service_ = nullptr;
};

} // namespace

#endif /* tests_pres_psService_PsServiceFixture_h */
