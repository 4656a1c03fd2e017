/* A service on a real participant (tables, pools, cursors as
 * PRESPsService_new makes them), with every limit finite: the fixture of
 * the service core's tests. */
#ifndef tests_pres_psService_PsServiceFixture_h
#define tests_pres_psService_PsServiceFixture_h

#include <string.h>

#include "pres/participant/ParticipantLifecycleFixture.h"
#include "pres/psService/records/PsService.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "PsServiceTestProperty.h"
#include "vrak/table/Cursor.h"

namespace {

class PsServiceTest : public ParticipantLifecycleTest {
protected:
    void SetUp() override
    {
        ParticipantLifecycleTest::SetUp();
        /* Below the configurator's area (10): enabling a writer reads the installed transports. */
        serviceEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 9, "service", worker_);
        semaphoreEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 60, "service semaphore", worker_);
        ASSERT_NE(serviceEa_, nullptr);
        ASSERT_NE(semaphoreEa_, nullptr);
        /* ---- participant property of a derived fixture ---- */
        adjustParticipantProperty(participantProperty_);
        /* ---- end ---- */
        ASSERT_NE(create(&participantProperty_, participantSecurity()), nullptr) << logtest::allLogged();
        memset(&description_, 0, sizeof(description_));
        description_.participant = participant_;
        description_.property = psServiceTestProperty();
        description_.workerFactory = factory_;
        description_.database = database_;
        description_.serviceExclusiveArea = serviceEa_;
        description_.semaphoreExclusiveArea = semaphoreEa_;
    }

    void TearDown() override
    {
        /* Events the service posted may still be pending: the facade's
         * event thread stops before the service goes. */
        if (service_ != nullptr && participant_ != nullptr) wakeForShutdown();
        if (service_ != nullptr) takeServiceDown(service_);
        if (participant_ != nullptr) takeDown();
        for (int i = 0; i < 4; ++i) cleanup();
        VRAKDatabase_destroyExclusiveArea(database_, semaphoreEa_);
        VRAKDatabase_destroyExclusiveArea(database_, serviceEa_);
        ParticipantLifecycleTest::TearDown();
    }

    /* ---- participant property of a derived fixture ---- */
    /* Called before the participant is created. */
    virtual void adjustParticipantProperty(PRESParticipantProperty &) {}
    /* The security the participant is created with (null: none). */
    virtual const PRESParticipantSecurity *participantSecurity() { return nullptr; }
    /* ---- end ---- */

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
