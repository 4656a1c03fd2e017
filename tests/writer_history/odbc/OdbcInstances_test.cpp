// Instances and sample removal of a durable history on a real SQLite file,
// each test run with and without the in-memory state: register, find,
// iterate by key hash and by SN, purge (refused while busy), removal of
// unused instances, lifespan pruning, keep-duration state changes, a
// scripted sequence whose kept counts are checked against a recount of the
// database after every step, and failing database calls that leave the
// counts and the rows in agreement.
#include <gtest/gtest.h>

#include <string>

#include "OdbcDurableHistoryFixture.h"
#include "support/AllocFailureWalk.h"

namespace {

using odbchistory::DurableHistoryFixture;

struct Mode {
    const char *name;
    int32_t inMemoryState;
};
void PrintTo(const Mode &m, std::ostream *os) { *os << m.name; }

/* SQLExecute of the real driver, failing the n-th call from now; every
 * call counted. */
DLDRIVEROdbcSQLExecuteFunction &realExecute()
{
    static DLDRIVEROdbcSQLExecuteFunction f = nullptr;
    return f;
}
int &executesLeft()
{
    static int n = 0;
    return n;
}
int &executes()
{
    static int n = 0;
    return n;
}
DLDRIVERSqlReturn failingExecute(DLDRIVERSqlHandle stmt)
{
    ++executes();
    if (executesLeft()-- == 0) return DLDRIVER_SQL_ERROR;
    return realExecute()(stmt);
}

class OdbcInstancesTest : public DurableHistoryFixture, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override
    {
        DurableHistoryFixture::SetUp();
        build(odbchistory::kKeyed, 0x600u + (uint32_t)GetParam().inMemoryState, GetParam().inMemoryState);
    }
    bool inMemory() const { return GetParam().inMemoryState != 0; }
};

TEST_P(OdbcInstancesTest, RegisterFindAndReregister)
{
    ASSERT_EQ(registerKey(1), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(instanceRows(), 1);
    EXPECT_EQ(history_.state.instanceCount, 1);
    EXPECT_EQ(history_.state.registeredInstanceCount, 1);
    EXPECT_EQ(history_.state.aliveInstances, 1);
    /* Again: no change, no statement (nothing to write). */
    realExecute() = connection_->driver.SQLExecute;
    connection_->driver.SQLExecute = failingExecute;
    executesLeft() = -1;
    executes() = 0;
    ASSERT_EQ(registerKey(1), ZEPH_WRITERHISTORY_RETCODE_OK);
    connection_->driver.SQLExecute = realExecute();
    EXPECT_EQ(executes(), 0);
    EXPECT_EQ(history_.state.instanceCount, 1);

    struct WriterHistoryOdbcInstance *i = nullptr;
    const struct MIGRtpsKeyHash k1 = key(1);
    const struct MIGRtpsKeyHash k9 = key(9);
    ASSERT_EQ(WriterHistoryOdbcPlugin_findInstance(base_, &i, &history_, &k1, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(i->loanCount, 1);
    EXPECT_EQ(WriterHistoryOdbcPlugin_findInstance(base_, &i, &history_, &k9, 0),
              ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND);
    EXPECT_EQ(i, nullptr);

    /* Unregistered with its row: registering again rewrites the row. */
    i = instanceOf(1);
    i->registered = 0;
    --history_.state.registeredInstanceCount;
    ASSERT_EQ(registerKey(1), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(query("SELECT registered FROM WI" + suffix() + ";"), "1\n");
    if (inMemory()) {
        EXPECT_EQ(history_.state.aliveList.last, &i->orderedLink);
    }
}

TEST_P(OdbcInstancesTest, SourceTimestampsWithinTheToleranceAreAcceptedOlderOnesRefused)
{
    history_.settings.destinationOrderKind = 1; /* by source timestamp, per instance */
    history_.state.limits.sourceTimestampTolerance = at(1);
    const struct MIGRtpsKeyHash k = key(1);
    const struct ORXNtpTime now = at(20);
    const struct ORXNtpTime ten = at(10);
    ASSERT_EQ(WriterHistoryOdbcPlugin_registerInstance(base_, &history_, &k, nullptr, &ten, &now, nullptr), 0);
    EXPECT_EQ(instanceOf(1)->lastSourceTimestamp.sec, 10);
    const struct {
        struct ORXNtpTime source;
        int32_t result;
    } cases[] = {
        {{9, 0x80000000u}, ZEPH_WRITERHISTORY_RETCODE_OK}, /* 0.5 s older: accepted, nothing moves */
        {{8, 0}, ZEPH_WRITERHISTORY_RETCODE_OUT_OF_ORDER}, /* 2 s older */
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WriterHistoryOdbcPlugin_registerInstance(base_, &history_, &k, nullptr, &c.source, &now, nullptr),
                  c.result)
            << c.source.sec;
        EXPECT_EQ(instanceOf(1)->lastSourceTimestamp.sec, 10);
        EXPECT_EQ(history_.lastSourceTimestamp.sec, 10);
    }
    EXPECT_EQ(history_.notAllowed, 0);
}

TEST_P(OdbcInstancesTest, LastLoanOfAnUnusedUnregisteredInstanceRemovesIt)
{
    ASSERT_EQ(registerKey(2), ZEPH_WRITERHISTORY_RETCODE_OK);
    struct WriterHistoryOdbcInstance *i = nullptr;
    const struct MIGRtpsKeyHash k = key(2);
    ASSERT_EQ(WriterHistoryOdbcPlugin_findInstance(base_, &i, &history_, &k, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
    i->registered = 0;
    --history_.state.registeredInstanceCount;
    int32_t removed = 0;
    ASSERT_EQ(WriterHistoryOdbcPlugin_returnInstanceLoan(base_, &removed, &history_, i, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(instanceRows(), 0);
    EXPECT_EQ(history_.state.instanceCount, 0);
}

TEST_P(OdbcInstancesTest, IteratesByKeyHashFromAFirstKeyAndBySn)
{
    for (uint8_t k : {3, 1, 2}) ASSERT_EQ(registerKey(k), ZEPH_WRITERHISTORY_RETCODE_OK);
    /* Evict nothing, but drop one record so the walk loads it back. */
    const auto walk = [&](const struct MIGRtpsKeyHash *first) {
        std::string seen;
        EXPECT_EQ(WriterHistoryOdbcPlugin_beginInstanceIteration(base_, &history_, first, 1, nullptr), 0);
        struct WriterHistoryOdbcInstance *i = nullptr;
        while (WriterHistoryOdbcPlugin_nextInstance(base_, &i, &history_, nullptr) == 0 && i != nullptr) {
            seen += std::to_string(i->keyHash.value[0]);
        }
        EXPECT_EQ(WriterHistoryOdbcPlugin_endInstanceIteration(base_, &history_, nullptr), 0);
        return seen;
    };
    EXPECT_EQ(walk(nullptr), "123");
    const struct MIGRtpsKeyHash k2 = key(2);
    EXPECT_EQ(walk(&k2), "23");
    /* The walk's loans all came back. */
    for (uint8_t k : {1, 2, 3}) EXPECT_EQ(instanceOf(k)->loanCount, 0);

    ASSERT_TRUE(run("UPDATE WI" + suffix() +
                    " SET sn = CASE hex(substr(instance_key_hash,1,1)) WHEN '01' THEN 7 WHEN '02' THEN 5 ELSE 6 END;"));
    const struct VRAKSequenceNumber from = {0, 6};
    ASSERT_EQ(WriterHistoryOdbcPlugin_beginInstanceIterationBySn(base_, &history_, &from, nullptr), 0);
    std::string seen;
    struct WriterHistoryOdbcInstance *i = nullptr;
    while (WriterHistoryOdbcPlugin_nextInstanceBySn(base_, &i, &history_, nullptr) == 0 && i != nullptr) {
        seen += std::to_string(i->keyHash.value[0]);
    }
    EXPECT_EQ(seen, "31");
    EXPECT_EQ(WriterHistoryOdbcPlugin_endInstanceIterationBySn(base_, &history_, nullptr), 0);
}

TEST_P(OdbcInstancesTest, PurgeIsRefusedWhileBusyAndRemovesInstanceWithSamples)
{
    ASSERT_EQ(registerKey(1), 0);
    ASSERT_EQ(registerKey(2), 0);
    struct WriterHistoryOdbcInstance *one = instanceOf(1);
    struct WriterHistoryOdbcInstance *two = instanceOf(2);
    struct WriterHistoryOdbcSample *loaned = addSample(one, 1, true);
    addSample(one, 2, false);
    addSample(two, 3, true);
    const struct MIGRtpsKeyHash k1 = key(1);

    /* An open iteration refuses the purge and changes nothing. */
    ASSERT_EQ(WriterHistoryOdbcPlugin_beginInstanceIteration(base_, &history_, nullptr, 1, nullptr), 0);
    EXPECT_EQ(WriterHistoryOdbcPlugin_purgeInstance(base_, &history_, &k1, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_RESOURCE_CONTENTION);
    ASSERT_EQ(WriterHistoryOdbcPlugin_endInstanceIteration(base_, &history_, nullptr), 0);
    /* So does a cached sample on loan. */
    loaned->loanCount = 1;
    EXPECT_EQ(WriterHistoryOdbcPlugin_purgeInstance(base_, &history_, &k1, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_RESOURCE_CONTENTION);
    EXPECT_EQ(count(), 3);
    expectCountsMatchDatabase("refused purge");
    loaned->loanCount = 0;

    ASSERT_EQ(WriterHistoryOdbcPlugin_purgeInstance(base_, &history_, &k1, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK)
        << logtest::allLogged();
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(instanceRows(), 1);
    EXPECT_EQ(history_.state.instanceCount, 1);
    expectCountsMatchDatabase("purge");
    const struct VRAKSequenceNumber third = {0, 3};
    EXPECT_EQ(VRAKSequenceNumber_compareValues(&history_.state.firstAvailableSn, &third), 0);
    EXPECT_EQ(WriterHistoryOdbcPlugin_purgeInstance(base_, &history_, &k1, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND);
}

TEST_P(OdbcInstancesTest, UnusedInstancesGoUnregisteredFirst)
{
    for (uint8_t k : {1, 2, 3}) ASSERT_EQ(registerKey(k), 0);
    struct WriterHistoryOdbcInstance *disposed = instanceOf(2);
    struct WriterHistoryOdbcInstance *unregistered = instanceOf(3);
    /* States as the add path leaves them (rows rewritten). */
    disposed->disposed = 1;
    unregistered->registered = 0;
    --history_.state.registeredInstanceCount;
    for (auto *i : {disposed, unregistered}) {
        if (inMemory()) {
            WriterHistoryOdbc_unlinkInstance(&history_, i);
            WriterHistoryOdbcInstanceList_append(WriterHistoryOdbc_stateList(&history_, i), &i->orderedLink);
            WriterHistoryOdbcInstanceList_append(WriterHistoryOdbc_emptyList(&history_, i), &i->emptyLink);
        }
        ASSERT_EQ(WriterHistoryOdbcPlugin_copyStateToODBCInstance(&history_, i), 1);
        ASSERT_EQ(connection_->driver.SQLExecute(history_.statements.updateInstanceAutoStmt), DLDRIVER_SQL_SUCCESS);
    }
    int32_t removed = 0;
    ASSERT_EQ(WriterHistoryOdbcPlugin_deleteUnusedInstances(&removed, &history_, 1, nullptr), 1)
        << logtest::allLogged();
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(instanceRows(), 2);
    const struct MIGRtpsKeyHash k3 = key(3);
    EXPECT_EQ(WriterHistoryOdbcPlugin_instancePresent(nullptr, &history_, &k3, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND);
    if (inMemory()) {
        /* Then the disposed one, before the alive one. */
        ASSERT_EQ(WriterHistoryOdbcPlugin_deleteUnusedInstances(&removed, &history_, 1, nullptr), 1);
        const struct MIGRtpsKeyHash k2 = key(2);
        EXPECT_EQ(WriterHistoryOdbcPlugin_instancePresent(nullptr, &history_, &k2, nullptr),
                  ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND);
        EXPECT_EQ(instanceRows(), 1);
    } else {
        /* Without it, every registered empty instance goes at once. */
        ASSERT_EQ(WriterHistoryOdbcPlugin_deleteUnusedInstances(&removed, &history_, 1, nullptr), 1)
            << logtest::allLogged();
        EXPECT_EQ(removed, 1);
        EXPECT_EQ(instanceRows(), 0);
        EXPECT_EQ(history_.state.instanceCount, 0);
    }
}

TEST_P(OdbcInstancesTest, RemovingALoanedSampleDeletesItsRowButKeepsTheRecord)
{
    ASSERT_EQ(registerKey(1), 0);
    struct WriterHistoryOdbcInstance *one = instanceOf(1);
    struct WriterHistoryOdbcSample *first = addSample(one, 1, true);
    struct WriterHistoryOdbcSample *second = addSample(one, 2, true);
    first->loanCount = 1;
    int32_t removed = 0;
    int32_t instanceRemoved = 0;
    const struct WriterHistoryOdbcHistoryState &s = history_.state;
    ASSERT_EQ(WriterHistoryOdbcPlugin_checkRemoveSample(&removed, &instanceRemoved, &history_, first, 1, 1, nullptr),
              1);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(first->rowExists, 0);
    EXPECT_EQ(first->sampleState, WRITER_HISTORY_ODBC_SAMPLE_STATE_RECLAIMABLE);
    EXPECT_EQ(s.deletedRowCount, 1);
    EXPECT_EQ(s.sampleCount - s.deletedRowCount, count());
    /* The last row: the WH row keeps the last available SN; the loaned
     * record still holds the instance. */
    ASSERT_EQ(WriterHistoryOdbcPlugin_checkRemoveSample(&removed, &instanceRemoved, &history_, second, 1, 1, nullptr),
              1);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(instanceRemoved, 0);
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(query("SELECT last_available_sn FROM WH WHERE id='" + suffix() + "';"), "2\n");
    EXPECT_EQ(s.sampleCount, 1);
    first->loanCount = 0;
}

TEST_P(OdbcInstancesTest, LifespanPrunesExpiredDataSamplesOnly)
{
    ASSERT_EQ(registerKey(1), 0);
    ASSERT_EQ(registerKey(2), 0);
    struct WriterHistoryOdbcInstance *one = instanceOf(1);
    struct WriterHistoryOdbcInstance *two = instanceOf(2);
    addSample(one, 1, true);                                   /* sn 1: expires */
    addSample(two, 2, false);                                  /* sn 2: expires, not cached */
    addSample(one, 3, true, WRITER_HISTORY_ODBC_KIND_DISPOSE); /* sn 3: other kind, stays */
    addSample(two, 4, true);                                   /* sn 4: stays */
    addSample(one, 9, false);                                  /* sn 5: stays */
    history_.state.limits.lifespan = at(2);
    history_.state.currentTime = at(4);
    int32_t samples = 0;
    int32_t instances = 0;
    ASSERT_EQ(WriterHistoryOdbcPlugin_pruneLifespan(&samples, &instances, &history_, nullptr), 1)
        << logtest::allLogged();
    EXPECT_EQ(samples, 2);
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(count("kind = 2"), 1);
    expectCountsMatchDatabase("prune");
    struct VRAKSequenceNumber first = {};
    ASSERT_EQ(WriterHistoryOdbcPlugin_computeFirstAvailableSn(&first, &history_), 1);
    EXPECT_EQ(first.low, 3u);
    EXPECT_EQ(one->sampleCount, 2u);
    EXPECT_EQ(two->sampleCount, 1u);

    /* An infinite lifespan prunes nothing. */
    ORXNtpTime_setInfinite(&history_.state.limits.lifespan);
    history_.state.currentTime = at(100);
    ASSERT_EQ(WriterHistoryOdbcPlugin_pruneLifespan(&samples, &instances, &history_, nullptr), 1);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(count(), 3);
}

TEST_P(OdbcInstancesTest, LifespanOfZeroEmptiesAndMovesFirstAvailableToNextSn)
{
    ASSERT_EQ(registerKey(1), 0);
    struct WriterHistoryOdbcInstance *one = instanceOf(1);
    addSample(one, 1, true);
    addSample(one, 2, false);
    history_.state.limits.lifespan = at(0);
    history_.state.currentTime = at(2);
    int32_t samples = 0;
    int32_t instances = 0;
    ASSERT_EQ(WriterHistoryOdbcPlugin_pruneLifespan(&samples, &instances, &history_, nullptr), 1)
        << logtest::allLogged();
    EXPECT_EQ(count(), 0);
    expectCountsMatchDatabase("emptied");
    struct VRAKSequenceNumber first = {};
    ASSERT_EQ(WriterHistoryOdbcPlugin_computeFirstAvailableSn(&first, &history_), 1);
    EXPECT_EQ(first.low, 3u);
    /* The last row gone: the WH row holds the last available SN. */
    EXPECT_EQ(query("SELECT last_available_sn FROM WH WHERE id='" + suffix() + "';"), "2\n");
    EXPECT_EQ(one->sampleCount, 0u);
    if (inMemory()) {
        EXPECT_EQ(history_.state.aliveEmptyList.first, &one->emptyLink);
    }
}

TEST_P(OdbcInstancesTest, KeepDurationWithModeFlagMovesKeepToElapsed)
{
    ASSERT_EQ(registerKey(1), 0);
    struct WriterHistoryOdbcInstance *one = instanceOf(1);
    struct WriterHistoryOdbcSample *cached = addSample(one, 1, true);
    addSample(one, 2, false);
    addSample(one, 10, false);
    history_.state.keepDurationEnabled = 1;
    history_.state.keepDurationMode = 1;
    history_.state.keepDuration = at(3);
    int32_t changed = 0;
    struct VRAKSequenceNumber kept = {};
    struct ORXNtpTime expiry = {};
    const struct ORXNtpTime now = at(6);
    ASSERT_EQ(WriterHistoryOdbcPlugin_updateSampleKeepDuration(&history_, &changed, &kept, &expiry, &now, nullptr), 0)
        << logtest::allLogged();
    EXPECT_EQ(count("sample_state = 2"), 2);
    EXPECT_EQ(cached->sampleState, WRITER_HISTORY_ODBC_SAMPLE_STATE_ELAPSED);
    EXPECT_EQ(changed, 0); /* still non-reclaimable */
    expectCountsMatchDatabase("elapsed");
    EXPECT_EQ(kept.low, 3u);
    EXPECT_EQ(expiry.sec, 13);
}

TEST_P(OdbcInstancesTest, KeepDurationWithoutModeFlagReleasesSamples)
{
    ASSERT_EQ(registerKey(1), 0);
    struct WriterHistoryOdbcInstance *one = instanceOf(1);
    addSample(one, 1, true);
    addSample(one, 2, false);
    addSample(one, 10, false);
    history_.state.keepDurationEnabled = 1;
    history_.state.keepDuration = at(3);
    int32_t changed = 0;
    const struct ORXNtpTime now = at(6);
    ASSERT_EQ(WriterHistoryOdbcPlugin_updateSampleKeepDuration(&history_, &changed, nullptr, nullptr, &now, nullptr), 0)
        << logtest::allLogged();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(count("sample_state = 4"), 2);
    expectCountsMatchDatabase("released");
}

/* A scripted life: after every step the counts equal a database recount. */
TEST_P(OdbcInstancesTest, ScriptedSequenceKeepsCountsEqualToTheDatabase)
{
    for (uint8_t k : {1, 2, 3}) ASSERT_EQ(registerKey(k), 0);
    expectCountsMatchDatabase("registered");
    for (int64_t t = 1; t <= 9; ++t) addSample(instanceOf((uint8_t)(t % 3 + 1)), t, t % 2 == 0);
    expectCountsMatchDatabase("added");
    history_.state.limits.lifespan = at(5);
    history_.state.currentTime = at(8);
    int32_t samples = 0;
    int32_t instances = 0;
    ASSERT_EQ(WriterHistoryOdbcPlugin_pruneLifespan(&samples, &instances, &history_, nullptr), 1)
        << logtest::allLogged();
    EXPECT_EQ(samples, 3);
    expectCountsMatchDatabase("pruned");
    const struct MIGRtpsKeyHash k2 = key(2);
    ASSERT_EQ(WriterHistoryOdbcPlugin_purgeInstance(base_, &history_, &k2, nullptr), 0) << logtest::allLogged();
    expectCountsMatchDatabase("purged");
    history_.state.keepDurationEnabled = 1;
    history_.state.keepDuration = at(1);
    int32_t changed = 0;
    const struct ORXNtpTime now = at(9);
    ASSERT_EQ(WriterHistoryOdbcPlugin_updateSampleKeepDuration(&history_, &changed, nullptr, nullptr, &now, nullptr),
              0);
    expectCountsMatchDatabase("keep duration");
    history_.state.currentTime = at(20);
    ASSERT_EQ(WriterHistoryOdbcPlugin_pruneLifespan(&samples, &instances, &history_, nullptr), 1);
    expectCountsMatchDatabase("pruned all");
    EXPECT_EQ(count(), 0);
}

/* Every database call of a prune may fail: the rows and the kept counts
 * stay in agreement (the change is rolled back or was counted). */
TEST_P(OdbcInstancesTest, FailedStatementsOfAPruneLeaveCountsEqualToTheDatabase)
{
    for (uint8_t k : {1, 2}) ASSERT_EQ(registerKey(k), 0);
    for (int64_t t = 1; t <= 6; ++t) addSample(instanceOf((uint8_t)(t % 2 + 1)), t, t % 3 != 0);
    history_.state.limits.lifespan = at(1);
    realExecute() = connection_->driver.SQLExecute;
    int32_t samples = 0;
    int32_t instances = 0;
    int failed = 0;
    for (int fail = 0; fail < 40; ++fail) {
        history_.state.currentTime = at(2 + fail / 4);
        executesLeft() = fail;
        connection_->driver.SQLExecute = failingExecute;
        const int32_t ok = WriterHistoryOdbcPlugin_pruneLifespan(&samples, &instances, &history_, nullptr);
        connection_->driver.SQLExecute = realExecute();
        if (history_.state.inconsistentState) {
            ASSERT_EQ(WriterHistoryOdbc_restoreStateConsistency(&history_, nullptr), 1);
        }
        failed += ok ? 0 : 1;
        expectCountsMatchDatabase("failure at execute " + std::to_string(fail) + (ok ? " (none)" : ""));
    }
    EXPECT_GT(failed, 0); /* the walk reached the statements */
    EXPECT_EQ(count(), 0);
}

/* A keep-duration update that fails at any of its statements is rolled
 * back whole (a failure after its commit leaves the moved states): the
 * counts always equal the database, and no state is moved halfway. */
TEST_P(OdbcInstancesTest, FailedStatementsOfAKeepDurationUpdateAreRolledBack)
{
    ASSERT_EQ(registerKey(1), 0);
    for (int64_t t = 1; t <= 4; ++t) addSample(instanceOf(1), t, t % 2 == 0);
    history_.state.keepDurationEnabled = 1;
    history_.state.keepDuration = at(1);
    realExecute() = connection_->driver.SQLExecute;
    const struct ORXNtpTime now = at(10);
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    for (int fail = 0; fail < 10 && result != ZEPH_WRITERHISTORY_RETCODE_OK; ++fail) {
        executesLeft() = fail;
        connection_->driver.SQLExecute = failingExecute;
        int32_t changed = 0;
        result = WriterHistoryOdbcPlugin_updateSampleKeepDuration(&history_, &changed, nullptr, nullptr, &now, nullptr);
        connection_->driver.SQLExecute = realExecute();
        expectCountsMatchDatabase("failure at execute " + std::to_string(fail));
        const int64_t moved = count("sample_state = 4");
        EXPECT_TRUE(moved == 0 || moved == 4) << "partly moved at execute " << fail;
    }
    EXPECT_EQ(result, ZEPH_WRITERHISTORY_RETCODE_OK);
}

/* A registration whose statements fail leaves no record, row or count. */
TEST_P(OdbcInstancesTest, FailedStatementsOfARegistrationChangeNothing)
{
    ASSERT_EQ(registerKey(1), 0);
    realExecute() = connection_->driver.SQLExecute;
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    int fail = 0;
    for (; fail < 10 && result != ZEPH_WRITERHISTORY_RETCODE_OK; ++fail) {
        executesLeft() = fail;
        connection_->driver.SQLExecute = failingExecute;
        result = registerKey(5);
        connection_->driver.SQLExecute = realExecute();
        if (result == ZEPH_WRITERHISTORY_RETCODE_OK) break;
        EXPECT_EQ(history_.state.instanceCount, 1) << fail;
        EXPECT_EQ(history_.state.registeredInstanceCount, 1) << fail;
        EXPECT_EQ(history_.instanceCache.nodeCount, 1) << fail;
        EXPECT_EQ(instanceRows(), 1) << fail;
        history_.notAllowed = 0; /* a failed look-up refuses the history */
    }
    EXPECT_GT(fail, 0);
    EXPECT_EQ(result, ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(instanceRows(), 2);
}

/* A registration whose allocation fails changes nothing: no record, no
 * row, no count. Each attempt assembles the history's memory afresh with
 * room for one instance record, so the second registration allocates. */
TEST_P(OdbcInstancesTest, FailedAllocationsOfARegistrationChangeNothing)
{
    disassemble();
    const struct MIGRtpsKeyHash k1 = key(1);
    const struct MIGRtpsKeyHash k2 = key(2);
    const allocwalk::Result r = allocwalk::walk([&] {
        if (!assemble(1)) return false;
        bool registered = registerKey(1) == 0;
        if (registered) {
            registered = registerKey(2) == 0;
            if (!registered) {
                EXPECT_EQ(history_.state.instanceCount, 1);
                EXPECT_EQ(history_.state.registeredInstanceCount, 1);
                EXPECT_EQ(instanceRows(), 1);
                EXPECT_EQ(history_.notAllowed, 0);
            } else {
                EXPECT_EQ(WriterHistoryOdbcPlugin_purgeInstance(base_, &history_, &k2, nullptr), 0);
            }
            EXPECT_EQ(WriterHistoryOdbcPlugin_purgeInstance(base_, &history_, &k1, nullptr), 0);
        }
        EXPECT_EQ(instanceRows(), 0);
        disassemble();
        return registered;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 0);
    ASSERT_TRUE(assemble());
}

INSTANTIATE_TEST_SUITE_P(Modes, OdbcInstancesTest,
                         ::testing::Values(Mode{"InMemoryState", 1}, Mode{"DatabaseState", 0}),
                         [](const ::testing::TestParamInfo<Mode> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* A sample exactly at the lifespan threshold: its writer timestamp is not
 * later than it (pruned), its source timestamp not earlier (kept); both
 * modes, cached or not, agree with the prune statements. */
struct Boundary {
    const char *name;
    int32_t inMemoryState;
    int32_t bySourceTime;
    int64_t kept;
};
void PrintTo(const Boundary &b, std::ostream *os) { *os << b.name; }

class OdbcLifespanBoundaryTest : public DurableHistoryFixture, public ::testing::WithParamInterface<Boundary> {};

TEST_P(OdbcLifespanBoundaryTest, SampleAtTheThreshold)
{
    const Boundary &b = GetParam();
    build(odbchistory::kKeyed, 0x620u + (uint32_t)(b.inMemoryState * 2 + b.bySourceTime), b.inMemoryState,
          b.bySourceTime);
    ASSERT_EQ(registerKey(1), 0);
    addSample(instanceOf(1), 3, true);
    addSample(instanceOf(1), 3, false);
    history_.state.limits.lifespan = at(2);
    history_.state.currentTime = at(5);
    int32_t samples = 0;
    int32_t instances = 0;
    ASSERT_EQ(WriterHistoryOdbcPlugin_pruneLifespan(&samples, &instances, &history_, nullptr), 1)
        << logtest::allLogged();
    EXPECT_EQ(count(), b.kept);
    expectCountsMatchDatabase(b.name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OdbcLifespanBoundaryTest,
    ::testing::Values(Boundary{"InMemoryWriterTime", 1, 0, 0}, Boundary{"InMemorySourceTime", 1, 1, 2},
                      Boundary{"DatabaseWriterTime", 0, 0, 0}, Boundary{"DatabaseSourceTime", 0, 1, 2}),
    [](const ::testing::TestParamInfo<Boundary> &caseInfo) { return std::string(caseInfo.param.name); });

/* A writer without key: its one instance is the row buffer. */
class OdbcUnkeyedInstanceTest : public DurableHistoryFixture {};

TEST_F(OdbcUnkeyedInstanceTest, SingleInstanceIsFoundOnlyByItsKey)
{
    build(odbchistory::kUnkeyed, 0x610u, 1);
    ASSERT_EQ(registerKey(0), 0);
    EXPECT_EQ(history_.state.instanceCount, 1);
    ASSERT_EQ(registerKey(0), 0);
    EXPECT_EQ(history_.state.instanceCount, 1);
    struct WriterHistoryOdbcInstance *i = nullptr;
    const struct MIGRtpsKeyHash other = key(5);
    EXPECT_EQ(WriterHistoryOdbcPlugin_findInstance(base_, &i, &history_, &other, 1),
              ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND);
    ASSERT_EQ(WriterHistoryOdbcPlugin_beginInstanceIteration(base_, &history_, nullptr, 1, nullptr), 0);
    ASSERT_EQ(WriterHistoryOdbcPlugin_nextInstance(base_, &i, &history_, nullptr), 0);
    EXPECT_EQ(i, history_.state.singleInstance);
    ASSERT_EQ(WriterHistoryOdbcPlugin_nextInstance(base_, &i, &history_, nullptr), 0);
    EXPECT_EQ(i, nullptr);
    ASSERT_EQ(WriterHistoryOdbcPlugin_endInstanceIteration(base_, &history_, nullptr), 0);
}

TEST_F(OdbcUnkeyedInstanceTest, RefusedHistoryAndFailedRepair)
{
    build(odbchistory::kUnkeyed, 0x611u, 0);
    history_.notAllowed = 1;
    EXPECT_EQ(registerKey(0), ZEPH_WRITERHISTORY_RETCODE_ERROR);
    EXPECT_TRUE(logged("Operations on the ODBC writer history are not allowed due to previous error"));
    history_.notAllowed = 0;
    /* A repair whose recount fails refuses for good. */
    history_.state.inconsistentState = 1;
    ASSERT_TRUE(run("DROP TABLE WS" + suffix() + ";"));
    EXPECT_EQ(registerKey(0), ZEPH_WRITERHISTORY_RETCODE_ERROR);
    EXPECT_TRUE(logged("Repair inconsistent state"));
    EXPECT_EQ(history_.notAllowed, 1);
    logtest::clearCaptured();
    EXPECT_EQ(registerKey(0), ZEPH_WRITERHISTORY_RETCODE_ERROR);
    EXPECT_TRUE(logged("Operations on the ODBC writer history are not allowed due to previous error"));
}

TEST_F(OdbcUnkeyedInstanceTest, AdvancingTheFirstAvailableSnCarriesIntoTheHighHalf)
{
    build(odbchistory::kUnkeyed, 0x612u, 0);
    history_.state.firstAvailableSn = {0, 0xFFFFFFFFu};
    ASSERT_EQ(WriterHistoryOdbc_advanceFirstAvailableSn(&history_, nullptr), 1);
    EXPECT_EQ(history_.state.firstAvailableSn.high, 1);
    EXPECT_EQ(history_.state.firstAvailableSn.low, 0u);
}

} // namespace
