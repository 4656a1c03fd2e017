/* The database writer history through the API, on real SQLite through
 * unixODBC: participant properties register the plug-in (by its data
 * source or its name) and hand it its attributes; a writer naming it by
 * its properties either works or, when its creation fails, leaves nothing
 * of itself behind; a writer with it delivers what it writes; and a
 * writer process killed with SIGKILL restarts from its tables. */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/psService/records/WriterHistoryPluginList.h"
#include "support/LogFixture.h"
#include "support/OdbcTestSupport.h"
#include "support/PeerPipes.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/odbc/OdbcPlugin.h"
#include "zephc/Zephc.h"
#include "ZephcServiceTables.h"
#include "ZephcSixTopic.h"

namespace {

const bool registered = odbctest::registerRuntimeFolder();

using namespace std::chrono_literals;

const std::string kDsnProperty = std::string(PRES_WRITER_HISTORY_ODBC_PLUGIN_NAME) + ".dsn";
const std::string kParentDsnProperty = "dds.data_writer.history.odbc_plugin.dsn";
const std::string kTimeoutProperty = std::string(PRES_WRITER_HISTORY_ODBC_PLUGIN_NAME) + ".timeout";

zephc::ParticipantOptions odbcOptions(std::vector<zephc::Property> properties)
{
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    options.discovery = zephc::DiscoveryMode::Manual;
    options.properties = std::move(properties);
    return options;
}

/* The participant's registered database history plug-in, or null. */
WriterHistoryOdbcPlugin *odbcPluginOf(zephc::Participant &participant)
{
    return reinterpret_cast<WriterHistoryOdbcPlugin *>(PRESPsWriterHistoryPluginList_lookupPlugin(
        &participant.coreService()->core.pluginList, PRES_WRITER_HISTORY_ODBC_PLUGIN_NAME));
}

int32_t connectionsInUse(const WriterHistoryOdbcPlugin *plugin)
{
    VRAKFastBufferPoolInfo info;
    VRAKFastBufferPool_getInfo(plugin->connectionPool, &info);
    return info.buffersInUse;
}

class ZephcOdbcFixture : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        ASSERT_TRUE(odbctest::setUpDataSources());
    }
};

/* ---- Registration ------------------------------------------------------------------ */

struct RegistrationCase {
    const char *name;
    std::vector<zephc::Property> properties;
    bool registers;
    /* A participant-wide plug-in name is the history of the builtin
     * writers too: the participant then goes without the service request
     * channel, its only builtin writers with manual matching. */
    bool builtinWriters = true;
};
void PrintTo(const RegistrationCase &c, std::ostream *os) { *os << c.name; }

class ZephcOdbcRegistration : public ZephcOdbcFixture, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(ZephcOdbcRegistration, ParticipantPropertiesDecide)
{
    zephc::ParticipantOptions options = odbcOptions(GetParam().properties);
    options.serviceRequestChannel = GetParam().builtinWriters;
    auto participant = zephc::Participant::create(options);
    ASSERT_NE(participant, nullptr) << logtest::allLogged();
    EXPECT_EQ(odbcPluginOf(*participant) != nullptr, GetParam().registers);
    /* The memory history is there in any case. */
    EXPECT_NE(PRESPsWriterHistoryPluginList_lookupPlugin(&participant->coreService()->core.pluginList,
                                                         PRES_WRITER_HISTORY_MEMORY_PLUGIN_NAME),
              nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Properties, ZephcOdbcRegistration,
    ::testing::Values(
        RegistrationCase{"None", {}, false},
        RegistrationCase{"DataSource", {{kDsnProperty, odbctest::kDataSource}}, true},
        RegistrationCase{"DataSourceUnderTheParentName", {{kParentDsnProperty, odbctest::kDataSource}}, true},
        RegistrationCase{"EmptyDataSource", {{kDsnProperty, ""}}, false},
        RegistrationCase{"PluginName",
                         {{PRES_WRITER_HISTORY_PROPERTY_PLUGIN_NAME, PRES_WRITER_HISTORY_ODBC_PLUGIN_NAME}},
                         true,
                         false},
        RegistrationCase{"OtherProperties", {{"zephc.test.unrelated", "1"}}, false}),
    [](const ::testing::TestParamInfo<RegistrationCase> &i) { return std::string(i.param.name); });

/* The plug-in's attributes come from the participant's properties under
 * its name; one it refuses fails the participant's creation. */
TEST_F(ZephcOdbcFixture, ThePluginTakesItsAttributesFromTheParticipant)
{
    auto participant =
        zephc::Participant::create(odbcOptions({{kDsnProperty, odbctest::kDataSource}, {kTimeoutProperty, "7"}}));
    ASSERT_NE(participant, nullptr) << logtest::allLogged();
    WriterHistoryOdbcPlugin *plugin = odbcPluginOf(*participant);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->mutexTimeout.sec, 7);
    participant.reset();

    EXPECT_EQ(
        zephc::Participant::create(odbcOptions({{kDsnProperty, odbctest::kDataSource}, {kTimeoutProperty, "-1"}})),
        nullptr);
    EXPECT_TRUE(logtest::logged("timeout must be >= 0")) << logtest::allLogged();
}

/* ---- Writers ------------------------------------------------------------------------- */

/* A participant with the database history registered, the six-byte type
 * and a topic. */
struct OdbcSide {
    std::unique_ptr<zephc::Participant> participant;
    zephc::Topic *topic = nullptr;

    bool start()
    {
        participant = zephc::Participant::create(odbcOptions({{kDsnProperty, odbctest::kDataSource}}));
        if (participant == nullptr || !participant->registerType("Six", sixPlugin())) return false;
        topic = participant->createTopic("OdbcSquares", "Six");
        return topic != nullptr;
    }
};

zephc::EndpointQos odbcWriterQos()
{
    zephc::EndpointQos qos = reliableKeepAll();
    qos.properties = {{PRES_WRITER_HISTORY_PROPERTY_PLUGIN_NAME, PRES_WRITER_HISTORY_ODBC_PLUGIN_NAME}};
    return qos;
}

/* A writer naming the database history: when its creation fails, it is
 * logged and the service holds no record of it, its publisher or its
 * remote entry, the plug-in no connection; when it succeeds, its deletion
 * leaves as little. Either way the participant makes a memory-history
 * writer afterwards. */
TEST_F(ZephcOdbcFixture, AWriterWithTheDatabaseHistoryLeavesNothingBehindWhenItFails)
{
    OdbcSide side;
    ASSERT_TRUE(side.start()) << logtest::allLogged();
    WriterHistoryOdbcPlugin *plugin = odbcPluginOf(*side.participant);
    ASSERT_NE(plugin, nullptr);
    const auto before = zephctest::writerRecords(*side.participant);
    zephc::Writer *writer = side.participant->createWriter(side.topic, odbcWriterQos());
    if (writer == nullptr) {
        EXPECT_TRUE(logtest::logged("Local writer")) << logtest::allLogged();
    } else {
        EXPECT_TRUE(side.participant->deleteWriter(writer));
    }
    EXPECT_EQ(zephctest::writerRecords(*side.participant), before);
    EXPECT_EQ(connectionsInUse(plugin), 0);
    EXPECT_TRUE(side.participant->deleteTopic(side.topic)) << "the topic has no user";
    side.topic = side.participant->createTopic("OdbcSquares", "Six");
    ASSERT_NE(side.topic, nullptr);
    EXPECT_NE(side.participant->createWriter(side.topic, reliableKeepAll()), nullptr) << logtest::allLogged();
}

/* A writer with the database history writes 100 samples that a reader of
 * its participant takes, each once and in order: the writer sends the
 * history's records as the driver's samples (SN, key hash, payload and
 * inline QoS through the record's header). */
TEST_F(ZephcOdbcFixture, AWriterWithTheDatabaseHistoryDeliversWhatItWrites)
{
    OdbcSide side;
    ASSERT_TRUE(side.start()) << logtest::allLogged();
    zephc::Writer *writer = side.participant->createWriter(side.topic, odbcWriterQos());
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    zephc::Reader *reader = side.participant->createReader(side.topic, reliableKeepAll());
    ASSERT_NE(reader, nullptr) << logtest::allLogged();
    ASSERT_TRUE(writer->waitForMatch(1, 20s)) << logtest::allLogged();
    constexpr uint32_t COUNT = 100;
    for (uint32_t k = 1; k <= COUNT; ++k) {
        unsigned char sample[6];
        sampleOf(k, sample);
        ASSERT_TRUE(writer->write(sample)) << k << logtest::allLogged();
    }
    Taken taken;
    EXPECT_TRUE(testsupport::pollUntil([&] {
        reader->take([&](const zephc::SampleInfo &info, const void *data) { taken.add(info, data); });
        return taken.hasAll(COUNT);
    })) << taken.distinct()
        << logtest::allLogged();
    EXPECT_TRUE(taken.eachOnce());
    EXPECT_EQ(taken.outOfOrderCount(), 0u);
    EXPECT_EQ(taken.damagedCount(), 0u);
}


/* ---- A killed writer restarts from its tables --------------------------------------- */

/* The writer processes of the restart test: sample numbers, the unfinished
 * coherent set, and the samples written after the restart. */
constexpr uint32_t kStoredCount = 10000;
constexpr uint32_t kUnfinishedFirst = kStoredCount + 1;
constexpr uint32_t kUnfinishedCount = 10;
constexpr uint32_t kNewFirst = 20001;
constexpr uint32_t kNewCount = 20;
constexpr uint32_t kDisposedNumber = 3; /* its instance disposed after the stored samples */
/* One case per mode of the history: the roles of its two writer
 * processes. */
struct RestartCase {
    const char *name;
    int32_t inMemoryState;
    const char *firstRole;
    const char *restartedRole;
};
void PrintTo(const RestartCase &c, std::ostream *os) { *os << c.name; }
constexpr RestartCase kRestartCases[] = {
    {"Database", 0, "odbcFirstWriter", "odbcRestartedWriter"},
    {"InMemoryState", 1, "odbcFirstWriterInMemory", "odbcRestartedWriterInMemory"},
};
/* The case of this writer process, by its role; null when none. */
const RestartCase *restartCaseOfPeer()
{
    for (const RestartCase &c : kRestartCases) {
        if (peerprocess::playsRole(c.firstRole) || peerprocess::playsRole(c.restartedRole)) return &c;
    }
    return nullptr;
}

/* The restart test's participants: simple discovery over UDPv4 on the
 * loopback address alone (no multicast). */
zephc::ParticipantOptions loopbackOptions(int32_t domain)
{
    zephc::ParticipantOptions options;
    options.domainId = domain;
    options.transports = zephc::TRANSPORT_UDPV4;
    options.initialPeers = {"127.0.0.1"};
    options.multicastAddress.clear();
    return options;
}

/* A writer process's participant (its GUID prefix made from its parent's
 * process, so the restarted one is the same writer) and its durable
 * writer, with the database history restoring what the tables hold. */
struct RestartWriterSide {
    std::unique_ptr<zephc::Participant> participant;
    zephc::Topic *topic = nullptr;
    zephc::Writer *writer = nullptr;

    /* Each mode is its own writer (its own GUID, so its own tables). */
    bool start(int32_t domain, int32_t inMemoryState)
    {
        zephc::ParticipantOptions options = loopbackOptions(domain);
        options.guidPrefix = {0x0DB0E57Au, (uint32_t)getppid(), 0x52455354u + (uint32_t)inMemoryState};
        options.properties = {{kDsnProperty, odbctest::kDataSource}};
        participant = zephc::Participant::create(options);
        if (participant == nullptr || !participant->registerType("Six", sixPlugin())) return false;
        topic = participant->createTopic("OdbcRestart", "Six");
        if (topic == nullptr) return false;
        zephc::EndpointQos qos = durableKeepAll();
        qos.coherentAccess = true;
        qos.properties = {
            {PRES_WRITER_HISTORY_PROPERTY_PLUGIN_NAME, PRES_WRITER_HISTORY_ODBC_PLUGIN_NAME},
            {std::string(PRES_WRITER_HISTORY_ODBC_PLUGIN_NAME) + ".restore", "1"},
            {std::string(PRES_WRITER_HISTORY_ODBC_PLUGIN_NAME) + ".in_memory_state", inMemoryState ? "1" : "0"}};
        writer = participant->createWriter(topic, qos);
        return writer != nullptr;
    }
    static zephc::EndpointQos durableKeepAll()
    {
        zephc::EndpointQos qos;
        qos.reliability = zephc::Reliability::Reliable;
        qos.durability = zephc::Durability::TransientLocal;
        qos.history = zephc::HistoryKind::KeepAll;
        return qos;
    }
    bool writeNumbers(uint32_t first, uint32_t count)
    {
        for (uint32_t k = first; k < first + count; ++k) {
            unsigned char sample[6];
            sampleOf(k, sample);
            if (!writer->write(sample)) return false;
        }
        return true;
    }
};

/* A process started by the restart test has its own runtime folder, which
 * its test environment would remove at its end: a killed one never gets
 * there, so it names the folder for the test to remove. The database is
 * the test's: the data-source files its environment names. */
class ZephcOdbcRestartPeer : public logtest::LogFixture {};

TEST_F(ZephcOdbcRestartPeer, Writer)
{
    if (!peerprocess::isPeer()) GTEST_SKIP() << "the writer of the restart test";
    const int answer = peerprocess::answerFd();
    if (!peerprocess::answerLine(answer, odbctest::runtimeFolder()->folder())) _exit(2);
    const RestartCase *mode = restartCaseOfPeer();
    RestartWriterSide side;
    if (mode == nullptr || !side.start(peerprocess::peerDomain(), mode->inMemoryState)) {
        fprintf(stderr, "%s\n", logtest::allLogged().c_str());
        _exit(3);
    }
    if (peerprocess::playsRole(mode->firstRole)) {
        /* The stored history, a dispose (its inline QoS longer than the
         * data samples'), and a coherent set it never ends: killed inside
         * it. */
        unsigned char disposed[6];
        sampleOf(kDisposedNumber, disposed);
        if (!side.writeNumbers(1, kStoredCount) || !side.writer->dispose(disposed) ||
            !side.writer->beginCoherentChanges() || !side.writeNumbers(kUnfinishedFirst, kUnfinishedCount)) {
            fprintf(stderr, "%s\n", logtest::allLogged().c_str());
            _exit(4);
        }
        (void)peerprocess::answerLine(answer, "written");
        peerprocess::awaitOrder(peerprocess::orderFd());
        _exit(5); /* never told: the test kills it */
    }
    if (!peerprocess::answerLine(answer, "restored")) _exit(6);
    if (!side.writer->waitForMatch(1, 120s) || !side.writeNumbers(kNewFirst, kNewCount)) {
        fprintf(stderr, "%s\n", logtest::allLogged().c_str());
        _exit(7);
    }
    (void)peerprocess::answerLine(answer, "new");
    peerprocess::awaitOrder(peerprocess::orderFd());
    side.participant.reset();
    _exit(0);
}

/* What the restart test's late reader took, and how a writer process is
 * run: its folder removed after it ends. */
struct WriterProcess {
    pid_t pid = -1;
    int answer = -1;
    int order = -1;
    std::string folder;

    bool spawn(const char *role, int32_t domain)
    {
        pid = peerprocess::spawnPeer("ZephcOdbcRestartPeer.Writer", role, domain, &answer, &order);
        if (pid <= 0) return false;
        folder = peerprocess::readLine(answer, 60s);
        return !folder.empty();
    }
    int end(bool kill)
    {
        if (kill) ::kill(pid, SIGKILL);
        if (order >= 0) close(order);
        order = -1;
        const int status = pid > 0 ? peerprocess::waitFor(pid, 60s) : -1;
        pid = -1;
        if (answer >= 0) close(answer);
        answer = -1;
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
        return status;
    }
    ~WriterProcess()
    {
        if (pid > 0) (void)end(true);
    }
};

/* A transient-local writer with the database history in another process
 * writes 10,000 keyed samples, disposes an instance and is killed with
 * SIGKILL inside a coherent set. The same writer started again (same GUID
 * prefix and creation order, restore 1) goes on from its tables: a
 * late-joining reliable reader of this process takes exactly the stored
 * samples and the dispose (whose SN it would otherwise wait on), in order,
 * none of the unfinished set, then the new ones the
 * writer writes once it has matched, without a gap. The same in both
 * modes of the history: with the in-memory state the restart rebuilds it
 * from the rows. */
class ZephcOdbcRestart : public ZephcOdbcFixture, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(ZephcOdbcRestart, AKilledWriterRestartsFromItsStoredHistory)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    const int32_t domain = testsupport::claimedDomain();
    {
        WriterProcess first;
        ASSERT_TRUE(first.spawn(GetParam().firstRole, domain));
        ASSERT_EQ(peerprocess::readLine(first.answer, 240s), "written");
        EXPECT_EQ(first.end(true), -1) << "killed";
    }
    WriterProcess restarted;
    ASSERT_TRUE(restarted.spawn(GetParam().restartedRole, domain));
    ASSERT_EQ(peerprocess::readLine(restarted.answer, 120s), "restored");

    auto participant = zephc::Participant::create(loopbackOptions(domain));
    ASSERT_NE(participant, nullptr) << logtest::allLogged();
    ASSERT_TRUE(participant->registerType("Six", sixPlugin()));
    zephc::Topic *topic = participant->createTopic("OdbcRestart", "Six");
    ASSERT_NE(topic, nullptr);
    zephc::EndpointQos qos = RestartWriterSide::durableKeepAll();
    zephc::Reader *reader = participant->createReader(topic, qos);
    ASSERT_NE(reader, nullptr) << logtest::allLogged();

    Taken taken;
    auto takeUntil = [&](uint32_t count) {
        return testsupport::pollUntil(
            [&] {
                reader->take([&](const zephc::SampleInfo &info, const void *data) { taken.add(info, data); });
                return taken.hasAll(count);
            },
            240s);
    };
    ASSERT_EQ(peerprocess::readLine(restarted.answer, 180s), "new") << peerprocess::howItEnded(restarted.pid);
    EXPECT_TRUE(takeUntil(kStoredCount + kNewCount)) << taken.distinct();
    {
        std::lock_guard<std::mutex> hold(taken.lock);
        for (uint32_t k = 1; k <= kStoredCount; ++k) ASSERT_EQ(taken.count[k], 1) << "stored sample " << k;
        for (uint32_t k = kNewFirst; k < kNewFirst + kNewCount; ++k) ASSERT_EQ(taken.count[k], 1) << "new " << k;
        EXPECT_EQ(taken.count.size(), (size_t)(kStoredCount + kNewCount)) << "none of the unfinished set";
        EXPECT_EQ(taken.disposed, 1u) << "the stored dispose";
    }
    EXPECT_EQ(taken.outOfOrderCount(), 0u);
    EXPECT_EQ(taken.damagedCount(), 0u);
    EXPECT_EQ(restarted.end(false), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ZephcOdbcRestart, ::testing::ValuesIn(kRestartCases),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

} // namespace
