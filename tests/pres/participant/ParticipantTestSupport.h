/* The participant fixture: a worker factory and worker, a table database,
 * the participant's three exclusive areas, and a participant record built
 * the way creation builds it - the property record (defaults, or the
 * test's), the tables with their cursors, the pools and the default filter
 * class - and taken down again at the end. The presentation module logs
 * its errors and warnings from every submodule. */
#ifndef tests_pres_participant_ParticipantTestSupport_h
#define tests_pres_participant_ParticipantTestSupport_h

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "clock/Clock.h"
#include "pres/PresLog.h"
#include "pres/participant/ContentFilterType.h"
#include "pres/participant/ParticipantDiagnostics.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/Topic.h"
#include "support/WorkerFixture.h"
#include "support/ZephcStandIn.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace participanttest {

/* The reference count kept at offset in the read-write area of the
 * record reference leads to, or INT32_MIN when the reference is stale. */
inline int32_t recordCountOf(VRAKCursorPerWorker *perWorker, const VRAKWeakReference &reference, VRAKWorker *worker,
                             int32_t offset = 0)
{
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker)) return INT32_MIN;
    int32_t count = INT32_MIN;
    if (VRAKCursor_gotoWeakReference(cursor, nullptr, &reference)) {
        (void)VRAKCursor_copyReadWriteArea(cursor, nullptr, &count, 4, offset, 0);
    }
    VRAKCursor_finish(cursor);
    return count;
}

/* The participant's discovery snapshot: measured, then written into a
 * buffer of exactly the measured length (plus the NUL); both passes must
 * succeed and agree, and the writing pass leaves the length as it is. */
inline std::string discoverySnapshot(PRESParticipant *participant, VRAKWorker *worker)
{
    uint64_t length = 0;
    EXPECT_EQ(PRESParticipant_getStringRegisteredParticipantDiscoverySnapshot(participant, nullptr, &length, worker),
              PRES_RETURN_OK);
    std::vector<char> buffer(length + 1, '\0');
    uint64_t capacity = length;
    EXPECT_EQ(
        PRESParticipant_getStringRegisteredParticipantDiscoverySnapshot(participant, buffer.data(), &capacity, worker),
        PRES_RETURN_OK);
    EXPECT_EQ(capacity, length) << "the writing pass leaves the length";
    const std::string text(buffer.data());
    EXPECT_EQ(text.size(), length) << "the measuring pass counts exactly what is written";
    return text;
}

/* Inserts (or overwrites) the "remoteParticipant" record of prefix with
 * rw. */
inline void storeRemoteParticipant(PRESParticipant *participant, const MIGRtpsGuidPrefix &prefix,
                                   const PRESRemoteParticipantRW &rw, VRAKWorker *worker)
{
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->remoteParticipantCursor, "remoteParticipant", 0, "test", worker);
    ASSERT_NE(cursor, nullptr);
    VRAKWeakReference reference = {};
    int32_t exists = 0;
    ASSERT_EQ(VRAKCursor_assertRecord(cursor, nullptr, &exists, &reference, &prefix, nullptr), 1);
    auto *area = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    ASSERT_NE(area, nullptr);
    *area = rw;
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
}

/* Inserts a record (key, read-only area) of the table of perWorker and
 * copies size bytes of readWrite into its read-write area; its weak
 * reference, empty when the record could not be made. */
inline VRAKWeakReference addTableRecord(VRAKCursorPerWorker *perWorker, const void *key, const void *readOnly,
                                        const void *readWrite, size_t size, VRAKWorker *worker)
{
    VRAKWeakReference reference = {};
    VRAKCursor *cursor = PRESParticipant_startCursor(perWorker, "test", 0, "test", worker);
    EXPECT_NE(cursor, nullptr);
    if (cursor == nullptr) return reference;
    void *area = VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, nullptr, &reference, key, readOnly, nullptr);
    EXPECT_NE(area, nullptr);
    if (area != nullptr) {
        memcpy(area, readWrite, size);
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return reference;
}

/* Copies the read-write area of the record reference names (size bytes)
 * into out; false when it is gone. */
inline bool readTableRecord(VRAKCursorPerWorker *perWorker, const VRAKWeakReference &reference, void *out, size_t size,
                            VRAKWorker *worker)
{
    VRAKCursor *cursor = PRESParticipant_startCursor(perWorker, "test", 0, "test", worker);
    if (cursor == nullptr) return false;
    const bool ok = VRAKCursor_gotoWeakReference(cursor, nullptr, &reference) &&
                    VRAKCursor_copyReadWriteArea(cursor, nullptr, out, (int32_t)size, 0, 0);
    VRAKCursor_finish(cursor);
    return ok;
}

/* The areas and the database a participant lives in. */
struct Environment {
    VRAKWorkerFactory *factory = nullptr;
    VRAKExclusiveArea *databaseEa = nullptr;
    VRAKDatabase *database = nullptr;
    VRAKExclusiveArea *participantEa = nullptr;
    VRAKExclusiveArea *topicEa = nullptr;
    VRAKExclusiveArea *remoteRecordEa = nullptr;

    bool open(VRAKWorkerFactory *f, VRAKWorker *worker)
    {
        factory = f;
        databaseEa = VRAKWorkerFactory_createExclusiveAreaEx(factory, 100, "database");
        if (databaseEa == nullptr) return false;
        database = VRAKDatabase_new(factory, databaseEa, nullptr, worker);
        if (database == nullptr) return close(worker), false;
        participantEa = VRAKDatabase_createExclusiveAreaEx(database, 10, "participant", worker);
        topicEa = VRAKDatabase_createExclusiveAreaEx(database, 20, "topic", worker);
        remoteRecordEa = VRAKDatabase_createExclusiveAreaEx(database, 30, "remote record", worker);
        if (participantEa == nullptr || topicEa == nullptr || remoteRecordEa == nullptr) return close(worker), false;
        return true;
    }

    void cleanup(VRAKWorker *worker)
    {
        int32_t finished = -1;
        for (int i = 0; i < 10 && database != nullptr; ++i) VRAKDatabase_cleanup(database, &finished, worker);
    }

    void close(VRAKWorker *worker)
    {
        if (database != nullptr) {
            for (VRAKExclusiveArea **ea : {&remoteRecordEa, &topicEa, &participantEa}) {
                if (*ea != nullptr) VRAKDatabase_destroyExclusiveArea(database, *ea);
                *ea = nullptr;
            }
            cleanup(worker);
            VRAKDatabase_delete(database, worker);
            database = nullptr;
        }
        if (databaseEa != nullptr) VRAKWorkerFactory_destroyExclusiveArea(factory, databaseEa);
        databaseEa = nullptr;
    }
};

/* Builds a participant record in env as creation does; null when a step
 * fails, with the earlier steps undone. */
/* typeObjectFactory (may be null): the participant's, handed to the
 * typeObject table, which then deletes it when it is finalized. */
inline PRESParticipant *buildParticipant(Environment &env, const PRESParticipantProperty *property,
                                         const PRESParticipantSecurity *security, ORXClock *clock, VRAKWorker *worker,
                                         ORXCdrTypeObjectFactory *typeObjectFactory = nullptr)
{
    PRESParticipant *p = PRESParticipant_allocateRecord(property);
    if (p == nullptr) return nullptr;
    p->typeObjectFactory = typeObjectFactory;
    p->database = env.database;
    p->workerFactory = env.factory;
    p->exclusiveArea = env.participantEa;
    p->topicExclusiveArea = env.topicEa;
    p->remoteRecordExclusiveArea = env.remoteRecordEa;
    p->clock = clock;
    if (security != nullptr) p->security = *security;
    if (!PRESParticipant_createTables(p, worker)) {
        PRESParticipant_freeRecord(p);
        return nullptr;
    }
    if (!PRESParticipant_createPools(p) || !PRESContentFilteredTopic_registerDefaultFilter(p, worker)) {
        PRESParticipant_deletePools(p);
        PRESParticipant_removeTables(p, worker);
        env.cleanup(worker);
        PRESParticipant_freeRecord(p);
        return nullptr;
    }
    return p;
}

inline void destroyParticipant(Environment &env, PRESParticipant *p, VRAKWorker *worker)
{
    if (p == nullptr) return;
    PRESParticipant_deletePools(p);
    EXPECT_EQ(PRESParticipant_removeTables(p, worker), 1);
    env.cleanup(worker);
    PRESParticipant_freeRecord(p);
}

/* Destroys every local topic left, forced, as participant shutdown does; with
 * forgetEndpoints each topic's endpoint count is zeroed first, so that a topic
 * whose endpoints a test never made goes too. */
inline void destroyEveryTopic(PRESParticipant *participant, VRAKWorker *worker, bool forgetEndpoints = false)
{
    VRAKCursor *cursor = nullptr;
    ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(participant->localTopicCursor, &cursor, nullptr, worker));
    ASSERT_TRUE(VRAKCursor_lockTable(cursor, nullptr));
    (void)VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        auto *rw = static_cast<PRESLocalTopicRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        ASSERT_NE(rw, nullptr);
        PRESReturnCode_t reason = 0;
        int32_t destroyed = 0;
        if (forgetEndpoints) rw->localEndpointCount = 0;
        EXPECT_EQ(PRESParticipant_destroyOneTopicWithCursor(participant, &reason, &destroyed, cursor, rw, 1, worker),
                  1);
    }
    VRAKCursor_finish(cursor);
}

/* A clock whose reading the test sets. */
struct TestClock {
    ORXClock clock{};
    ORXNtpTime now{1000, 0};
    bool fail = false;

    TestClock()
    {
        clock.getTime = [](ORXClock *c, ORXNtpTime *t) noexcept -> int32_t {
            TestClock *self = reinterpret_cast<TestClock *>(c);
            if (self->fail) return 0;
            *t = self->now;
            return 1;
        };
    }
};

class ParticipantFixture : public workertest::WorkerFixture {
protected:
    Environment env;
    TestClock clock;
    PRESParticipant *participant = nullptr;

    void SetUp() override
    {
        WorkerFixture::SetUp();
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
        ASSERT_TRUE(env.open(factory_, worker_));
        PRESParticipantProperty property = zephc_standin::participantProperty();
        adjustProperty(property);
        participant = buildParticipant(env, &property, securityBlock(), &clock.clock, worker_);
        ASSERT_NE(participant, nullptr);
        logtest::clearCaptured();
    }

    /* The test's changes to the default property record. */
    virtual void adjustProperty(PRESParticipantProperty &) {}
    /* The security block the participant is built with (none by default). */
    virtual const PRESParticipantSecurity *securityBlock() { return nullptr; }

    void TearDown() override
    {
        destroyParticipant(env, participant, worker_);
        env.close(worker_);
        WorkerFixture::TearDown();
    }

    /* The reference count kept in the read-write area of a record of the
     * table, or INT32_MIN when the reference is stale. */
    int32_t countOf(VRAKCursorPerWorker *perWorker, const VRAKWeakReference &reference, int32_t offset = 0)
    {
        return recordCountOf(perWorker, reference, worker_, offset);
    }

    /* Overwrites that count (to reach the limits without 2^31 adds). */
    bool setCountOf(VRAKCursorPerWorker *perWorker, const VRAKWeakReference &reference, int32_t value)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker_)) return false;
        int32_t *count = nullptr;
        if (VRAKCursor_gotoWeakReference(cursor, nullptr, &reference)) {
            count = static_cast<int32_t *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        }
        if (count != nullptr) {
            *count = value;
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
        return count != nullptr;
    }

    int32_t recordCount(VRAKCursorPerWorker *perWorker)
    {
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker_)) return -1;
        const int32_t count = VRAKCursor_getTableRecordCountFnc(cursor);
        VRAKCursor_finish(cursor);
        return count;
    }
};

} // namespace participanttest

#endif /* tests_pres_participant_ParticipantTestSupport_h */
