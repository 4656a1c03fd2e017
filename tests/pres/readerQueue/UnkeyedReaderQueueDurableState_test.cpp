/* Durable reader state of the unkeyed reader queue in a real SQLite file
 * through unixODBC: the rows follow what the application took (without
 * application acknowledgement) or acknowledged (with it), and a queue made
 * again in a new process with restore set skips those samples. */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "UnkeyedQueueReadFixture.h"
#include "dl_driver/odbc/Odbc.h"
#include "pres/readerQueue/ReaderStatePersistence.h"
#include "pres/readerQueue/UnkeyedReaderQueueAppAck.h"
#include "ReaderStateConnection.h"
#include "support/OdbcTestSupport.h"

namespace {

const bool registered = odbctest::registerRuntimeFolder();

using namespace urqtest;


class UnkeyedQueueDurableState : public UnkeyedQueueRead, protected readerstate::Connection {
protected:
    void SetUp() override
    {
        UnkeyedQueueRead::SetUp();
        ASSERT_TRUE(odbctest::setUpDataSources());
        connect();
    }
    void TearDown() override
    {
        PRESPsReaderQueue_delete(q, nullptr);
        q = nullptr;
        disconnect();
        UnkeyedQueueRead::TearDown();
    }

    /* A queue committing by virtual writer with durable state. */
    void createDurable(int32_t ackKind, int32_t restore, int32_t frequency = 1, bool timestamps = false)
    {
        PRESPsReaderQueueProperty p = makeProperty();
        if (timestamps) {
            p.childProperty.destinationOrderKind = 1;
            p.childProperty.restoreBySourceTimestamp = 1;
            ORXNtpTime_setInfinite(&p.childProperty.sourceTimestampTolerance);
            p.virtualReaderPersistence.instanceState = 1;
        }
        p.base.virtualWriterMode = 1;
        p.base.acknowledgmentKind = ackKind;
        p.childProperty.historyDepth = 100;
        p.virtualReaderPersistence.settings[0] = restore;
        p.virtualReaderPersistence.settings[1] = frequency;
        durableState = &database;
        create(p);
    }

    std::string table(const char *prefix = "RS") const
    {
        char name[PRES_READER_STATE_TABLE_NAME_LENGTH + 1];
        const PRESPsReaderQueueProperty p = makeProperty();
        PRESReaderState_getTableName(name, prefix, &p.childProperty.readerGuid);
        return name;
    }

    /* Runs body in a child process that made its own connection; the
     * child's exit status (0 when body returned 0). */
    template <typename Body>
    int inChild(Body body)
    {
        fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            PRESLog_setBitmaps(0, 0);
            q = nullptr; /* the parent's queue stays the parent's */
            disconnect();
            connect();
            _exit(body());
        }
        int status = -1;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }
};

TEST_F(UnkeyedQueueDurableState, takenSamplesAreStoredAndSkippedAfterARestart)
{
    createDurable(PRES_ACK_KIND_PROTOCOL, 0);
    offerValues(1, 3);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 12, 13}));
    EXPECT_EQ(odbctest::sqliteTool("SELECT last_sequence_number, length(sequence_number_intervals) FROM " + table()),
              "3|16\n");
    const int status = inChild([this]() {
        createDurable(PRES_ACK_KIND_PROTOCOL, 1);
        const MIGRtpsGuid writer = writerGuid(0x102);
        const PRESReaderQueueVirtualWriter *vw =
            PRESReaderQueueVirtualWriterList_findVirtualWriter(q->virtualWriterList, &writer);
        if (vw == nullptr) return 20;
        if (VRAKSequenceNumber_toBits(&vw->lastDeliveredVirtualSn) != 3) return 21;
        for (uint32_t sn = 1; sn <= 5; ++sn) offerFrom(rwq, sn, 10 + sn);
        const std::vector<uint32_t> taken = takeAll();
        if (taken != std::vector<uint32_t>{14, 15}) return 22;
        PRESPsReaderQueue_delete(q, nullptr);
        q = nullptr;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(UnkeyedQueueDurableState, rowsFollowTheCheckpointFrequency)
{
    createDurable(PRES_ACK_KIND_PROTOCOL, 0, 2);
    const std::string query = "SELECT last_sequence_number FROM " + table();
    /* Every second change of the writer is written; the first write makes
     * its row. */
    const char *const expected[] = {"", "2\n", "2\n", "4\n"};
    for (uint32_t sn = 1; sn <= 4; ++sn) {
        offerValues(sn, 1);
        EXPECT_EQ(takeAll().size(), 1u);
        EXPECT_EQ(odbctest::sqliteTool(query), expected[sn - 1]) << sn;
    }
}

TEST_F(UnkeyedQueueDurableState, acknowledgedSamplesAreStoredAndSkippedAfterARestart)
{
    createDurable(PRES_ACK_KIND_APPLICATION_ORDERED, 0);
    offerValues(1, 4);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 12, 13, 14}));
    const MIGRtpsGuid writer = writerGuid(0x102);
    for (uint32_t n : {1u, 2u, 4u}) {
        const VRAKSequenceNumber sn = {0, n};
        ASSERT_EQ(PRESPsReaderQueue_acknowledgeVirtualSample(q, nullptr, nullptr, &writer, &sn, nullptr, 1, nullptr),
                  1);
    }
    EXPECT_EQ(odbctest::sqliteTool("SELECT last_sequence_number, length(sequence_number_intervals) FROM " + table()),
              "2|32\n");
    const int status = inChild([this]() {
        createDurable(PRES_ACK_KIND_APPLICATION_ORDERED, 1);
        for (uint32_t sn = 1; sn <= 5; ++sn) offerFrom(rwq, sn, 10 + sn);
        const std::vector<uint32_t> taken = takeAll();
        if (taken != std::vector<uint32_t>{13, 15})
            return taken.size() == 1 ? 40 + (int)taken[0] - 10 : 30 + (int)taken.size();
        PRESPsReaderQueue_delete(q, nullptr);
        q = nullptr;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

/* With automatic acknowledgement the finish of a take is the
 * acknowledgement, and it is stored: a restarted reader skips what was
 * handed back. */
TEST_F(UnkeyedQueueDurableState, samplesAFinishAcknowledgedAreStoredAndSkippedAfterARestart)
{
    createDurable(PRES_ACK_KIND_APPLICATION_AUTO, 0);
    offerValues(1, 4);
    Loan loan;
    ASSERT_EQ(readOrTake(true, loan, selection(3)), 1);
    ASSERT_EQ(loan.infoCount, 3);
    const std::string query = "SELECT last_sequence_number, length(sequence_number_intervals) FROM " + table();
    const std::string before = odbctest::sqliteTool(query);
    release(loan);
    EXPECT_NE(odbctest::sqliteTool(query), before);
    EXPECT_EQ(odbctest::sqliteTool(query), "3|16\n");
    const int status = inChild([this]() {
        createDurable(PRES_ACK_KIND_APPLICATION_AUTO, 1);
        for (uint32_t sn = 1; sn <= 5; ++sn) offerFrom(rwq, sn, 10 + sn);
        const std::vector<uint32_t> taken = takeAll();
        if (taken != std::vector<uint32_t>{14, 15}) return 30 + (int)taken.size();
        PRESPsReaderQueue_delete(q, nullptr);
        q = nullptr;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(UnkeyedQueueDurableState, theLastSourceTimestampFiltersOlderSamplesAfterARestart)
{
    createDurable(PRES_ACK_KIND_PROTOCOL, 0, 1, true);
    const std::string query = "SELECT hex(instance_key_hash), last_source_timestamp_sec FROM " + table("RI");
    EXPECT_EQ(odbctest::sqliteTool(query), std::string(32, '0') + "|0\n"); /* a fresh zero entry */
    offerFrom(rwq, 1, 11, 0, 50);
    offerFrom(rwq, 2, 12, 0, 60);
    offerFrom(rwq, 3, 13, 0, 55); /* older: never delivered, never stored */
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 12}));
    EXPECT_EQ(odbctest::sqliteTool(query), std::string(32, '0') + "|60\n");
    const int status = inChild([this]() {
        createDurable(PRES_ACK_KIND_PROTOCOL, 1, 1, true);
        if (q->lastSourceTimestamp.sec != 60) return 40;
        PRESPsReaderQueueRemoteWriterQueue *other = addWriter(0x203);
        offerFrom(other, 1, 21, 0, 58);
        offerFrom(other, 2, 22, 0, 60);
        offerFrom(other, 3, 23, 0, 65);
        const std::vector<uint32_t> taken = takeAll();
        if (taken != std::vector<uint32_t>{23}) return 41 + (int)taken.size();
        PRESPsReaderQueue_delete(q, nullptr);
        q = nullptr;
        return 0;
    });
    EXPECT_EQ(status, 0);
    /* Without restore the instance table is made anew. */
    createDurable(PRES_ACK_KIND_PROTOCOL, 0, 1, true);
    EXPECT_EQ(odbctest::sqliteTool(query), std::string(32, '0') + "|0\n");
}

TEST_F(UnkeyedQueueDurableState, aQueueWhoseStoredStateIsCorruptIsNotCreated)
{
    createDurable(PRES_ACK_KIND_APPLICATION_EXPLICIT, 0);
    offerValues(1, 1);
    takeAll();
    const MIGRtpsGuid writer = writerGuid(0x102);
    const VRAKSequenceNumber one = {0, 1};
    ASSERT_EQ(PRESPsReaderQueue_acknowledgeVirtualSample(q, nullptr, nullptr, &writer, &one, nullptr, 1, nullptr), 1);
    PRESPsReaderQueue_delete(q, nullptr);
    q = nullptr;
    odbctest::sqliteTool("UPDATE " + table() + " SET sequence_number_intervals = X'0000000000000009';");
    PRESPsReaderQueueProperty p = makeProperty();
    p.base.virtualWriterMode = 1;
    p.base.acknowledgmentKind = PRES_ACK_KIND_APPLICATION_EXPLICIT;
    p.virtualReaderPersistence.settings[0] = 1;
    PRESPsReaderQueueResources resources = makeResources();
    resources.clock = &clock.parent;
    resources.durableStateContext = &database;
    EXPECT_EQ(PRESPsReaderQueue_new(&p, &resources, nullptr), nullptr);
    EXPECT_TRUE(logtest::logged("restore virtual writer list"));
    /* Without restore the same reader starts afresh. */
    p.virtualReaderPersistence.settings[0] = 0;
    q = PRESPsReaderQueue_new(&p, &resources, nullptr);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(odbctest::sqliteTool("SELECT count(*) FROM " + table()), "0\n");
}

} // namespace
