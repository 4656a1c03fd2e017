/* The library entities over real participants: the library's participant
 * with its three writers and marker property; another process's
 * participant is ignored unless it announces the collecting-service kind,
 * then listed with its host name and process id; with the keep property it
 * is kept but not listed. The other process is this program again, running
 * the peer side alone. */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "monitoring/entities/LibraryEntities.h"
#include "osapi/process/Host.h"
#include "osapi/memory/Heap.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "support/LogFixture.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/CoreGuid.h"
#include "zephc/Zephc.h"

namespace libraryentitiestest {
namespace {

using namespace std::chrono_literals;

const char *const PEER_DOMAIN = "MONITORING_ENTITIES_PEER_DOMAIN";
const char *const PEER_KIND = "MONITORING_ENTITIES_PEER_KIND";
const char *const PEER_PREFIX_FILE = "MONITORING_ENTITIES_PEER_PREFIX_FILE";

zephc::ParticipantOptions loopbackOptions(int32_t domain, int32_t kind)
{
    zephc::ParticipantOptions options;
    options.domainId = domain;
    options.initialPeers = {"127.0.0.1"};
    options.multicastAddress.clear();
    options.leaseSeconds = 3;
    options.serviceKind = kind;
    return options;
}

/* The host name this process announces (the peer runs on this host). */
std::string thisHostName()
{
    char host[256] = {};
    return ORXOsapiHost_getHostName(host, sizeof(host)) == 0 ? std::string(host) : std::string();
}

/* The peer side: a participant of the kind asked for, announcing its host
 * name and process id as a collecting service does, its GUID prefix
 * written to the file, kept until the test kills the process. */
TEST(LibraryEntitiesPeer, DISABLED_Side)
{
    const char *domain = getenv(PEER_DOMAIN);
    const char *kind = getenv(PEER_KIND);
    const char *file = getenv(PEER_PREFIX_FILE);
    if (domain == nullptr || kind == nullptr || file == nullptr) GTEST_SKIP() << "run by the two-process tests";
    zephc::ParticipantOptions options = loopbackOptions(atoi(domain), atoi(kind));
    options.properties = {{ORX_MONITORING_HOSTNAME_PROPERTY, thisHostName(), true},
                          {ORX_MONITORING_PROCESS_ID_PROPERTY, std::to_string((int)getpid()), true}};
    auto participant = zephc::Participant::create(options);
    ASSERT_NE(participant, nullptr);
    const zephc::GuidPrefix p = participant->guidPrefix();
    {
        std::ofstream out(std::string(file) + ".tmp");
        out << p.hostId << " " << p.appId << " " << p.instanceId << "\n";
    }
    ASSERT_EQ(rename((std::string(file) + ".tmp").c_str(), file), 0);
    std::this_thread::sleep_for(120s);
}

class LibraryEntitiesTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        ORX_MonitoringLog_g_instrumentationMask =
            ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING | ORX_LOG_BIT_LOCAL;
        ORX_MonitoringLog_g_submoduleMask = 0xFFFFFFFFu;
        domain_ = testsupport::claimedDomain();
        ORX_MonitoringProperty_t_initialize(&property_);
        property_.domain_id = domain_;
        DDS_DomainParticipantQos_initialize(&participantQos_);
        DDS_StringSeq_ensure_length(&participantQos_.discovery.initial_peers, 1, 1);
        DDS_String_replace(DDS_StringSeq_get_reference(&participantQos_.discovery.initial_peers, 0), "127.0.0.1");
        /* No service-request channel asked for: the library turns it on. */
        participantQos_.discovery_config.enabled_builtin_channels = 0;
        property_.participant_qos = &participantQos_;
    }
    void TearDown() override
    {
        stopPeer();
        if (entities_ != nullptr) {
            EXPECT_EQ(ORX_MonitoringLibraryEntities_finalize(entities_, DDS_DomainParticipantFactory_get_instance()),
                      1);
            ORXOsapiHeap_freeStructure(entities_);
        }
        ORX_MonitoringProperty_t_finalize_ex(&property_);
        DDS_DomainParticipantQos_finalize(&participantQos_);
        unlink(prefixFile().c_str());
        logtest::LogFixture::TearDown();
    }
    void create()
    {
        entities_ = ORX_MonitoringLibraryEntities_new(DDS_DomainParticipantFactory_get_instance(), &property_);
        ASSERT_NE(entities_, nullptr) << logtest::allLogged();
        ASSERT_EQ(ORX_MonitoringLibraryEntities_enable(entities_), 1);
    }
    std::string prefixFile() const { return "/tmp/monitoring_entities_peer." + std::to_string(getpid()); }
    /* Starts the peer process; its prefix once it wrote it. */
    bool startPeer(int32_t kind, zephc::GuidPrefix *prefix)
    {
        unlink(prefixFile().c_str());
        peer_ = peerprocess::spawnSelfWith(
            {"--gtest_filter=LibraryEntitiesPeer.DISABLED_Side", "--gtest_also_run_disabled_tests"},
            {std::string(PEER_DOMAIN) + "=" + std::to_string(domain_),
             std::string(PEER_KIND) + "=" + std::to_string(kind), std::string(PEER_PREFIX_FILE) + "=" + prefixFile()});
        if (peer_ <= 0) return false;
        return testsupport::pollUntil(
            [&] {
                std::ifstream in(prefixFile());
                return static_cast<bool>(in >> prefix->hostId >> prefix->appId >> prefix->instanceId);
            },
            30s);
    }
    void stopPeer()
    {
        if (peer_ <= 0) return;
        kill(peer_, SIGKILL);
        peerprocess::waitFor(peer_, 30s);
        peer_ = -1;
    }
    zephc::Participant &monitoringParticipant() { return *DDS_DomainParticipant_participant(entities_->participant); }
    bool knows(const zephc::GuidPrefix &prefix)
    {
        const MIGRtpsGuidPrefix core = zephc::toCore(prefix);
        int32_t exists = 0;
        return PRESParticipant_remoteParticipantExists(monitoringParticipant().coreParticipant(), &exists, &core,
                                                       monitoringParticipant().worker()) == 1 &&
               exists == 1;
    }
    bool ignored(const zephc::GuidPrefix &prefix)
    {
        const MIGRtpsGuid guid = {prefix.hostId, prefix.appId, prefix.instanceId, 0x000001C1u};
        return PRESParticipant_isEndpointIgnored(monitoringParticipant().coreParticipant(), &guid,
                                                 monitoringParticipant().worker()) == 1;
    }
    /* A copy of the listed service of prefix, read under the list's mutex. */
    struct Listed {
        bool found = false;
        std::string host;
        bool hostKnown = false;
        int32_t processId = 0;
        int32_t listSize = 0;
    };
    Listed listed(const zephc::GuidPrefix &prefix)
    {
        Listed out;
        if (!ORX_MonitoringLibraryEntities_lockServices(entities_)) return out;
        out.listSize = VRAKInlineList_getSize(&entities_->active_gathrel_services.list);
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&entities_->active_gathrel_services.list); n != nullptr;
             n = n->next) {
            auto *info = reinterpret_cast<const ORX_MonitoringLibraryEntitiesActiveGathrelServiceInfo *>(n);
            if (info->guid[0] == prefix.hostId && info->guid[1] == prefix.appId && info->guid[2] == prefix.instanceId) {
                out.found = true;
                out.hostKnown = info->hostname != nullptr;
                out.host = out.hostKnown ? info->hostname : "";
                out.processId = info->processId;
            }
        }
        ORX_MonitoringLibraryEntities_unlockServices(entities_);
        return out;
    }

    int32_t domain_ = 0;
    ORX_MonitoringProperty_t property_;
    DDS_DomainParticipantQos participantQos_;
    ORX_MonitoringLibraryEntities *entities_ = nullptr;
    pid_t peer_ = -1;
};

TEST_F(LibraryEntitiesTest, OwnParticipantWithThreeWritersAndTheServiceRequestChannel)
{
    create();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(logtest::logged("Built-in Service Request channel. It is required by the Monitoring Library"))
        << logtest::allLogged();
    EXPECT_EQ(entities_->participant_given, 0);
    EXPECT_TRUE(entities_->event_writer && entities_->periodic_writer && entities_->logging_writer);
    EXPECT_EQ(monitoringParticipant().domainId(), domain_);
    EXPECT_EQ(monitoringParticipant().initialPeers(), std::vector<std::string>{"127.0.0.1"});
}

TEST_F(LibraryEntitiesTest, GathrelInitialPeersReplaceTheParticipantsPeers)
{
    DDS_StringSeq_ensure_length(&property_.gathrel_initial_peers, 1, 1);
    DDS_String_replace(DDS_StringSeq_get_reference(&property_.gathrel_initial_peers, 0), "127.0.0.1:3");
    create();
    if (HasFatalFailure()) return;
    EXPECT_EQ(monitoringParticipant().initialPeers(), std::vector<std::string>{"127.0.0.1:3"});
}

TEST_F(LibraryEntitiesTest, GivenParticipantWithoutServiceRequestChannelIsRefused)
{
    DDS_DomainParticipant *given = DDS_DomainParticipantFactory_create_participant_disabled(
        DDS_DomainParticipantFactory_get_instance(), domain_, &participantQos_, nullptr, 0);
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(ORX_MonitoringWriterEntities_new(given, nullptr), nullptr);
    EXPECT_TRUE(logtest::logged("The Built-in Service Request channel needs to be enabled")) << logtest::allLogged();
    participantQos_.discovery_config.enabled_builtin_channels = DDS_BUILTIN_CHANNEL_SERVICE_REQUEST_WRITER;
    DDS_DomainParticipant *withChannel = DDS_DomainParticipantFactory_create_participant_disabled(
        DDS_DomainParticipantFactory_get_instance(), domain_, &participantQos_, nullptr, 0);
    ASSERT_NE(withChannel, nullptr);
    ORX_MonitoringLibraryEntities *e = ORX_MonitoringWriterEntities_new(withChannel, nullptr);
    ASSERT_NE(e, nullptr) << logtest::allLogged();
    EXPECT_EQ(ORX_MonitoringWriterEntities_enable(e), 1);
    ORX_MonitoringWriterEntities_delete(e);
    for (DDS_DomainParticipant *p : {given, withChannel}) {
        EXPECT_EQ(DDS_DomainParticipantFactory_delete_participant(DDS_DomainParticipantFactory_get_instance(), p),
                  DDS_RETCODE_OK);
    }
}

/* A collecting service first (listed with its host and process, gone
 * from the list once it left), then an application (ignored). */
TEST_F(LibraryEntitiesTest, AnotherProcessIsIgnoredUnlessItAnnouncesTheCollectingKind)
{
    create();
    if (HasFatalFailure()) return;
    zephc::GuidPrefix collector{};
    ASSERT_TRUE(startPeer(zephc::SERVICE_KIND_COLLECTING, &collector));
    ASSERT_TRUE(testsupport::pollUntil([&] { return listed(collector).found; }, 30s))
        << logtest::allLogged() << " knows " << knows(collector) << " ignored " << ignored(collector);
    /* Listed with the host name and process id it announced. */
    const Listed info = listed(collector);
    const std::string host = thisHostName();
    ASSERT_FALSE(host.empty());
    EXPECT_TRUE(info.hostKnown);
    EXPECT_EQ(info.host, host);
    EXPECT_EQ(info.processId, (int32_t)peer_);
    EXPECT_TRUE(knows(collector));
    EXPECT_FALSE(ignored(collector));
    EXPECT_TRUE(logtest::logged("New Gathrel Service detected:")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("  - Hostname: " + host + "\n  - Process ID: " + std::to_string((int)peer_)))
        << logtest::allLogged();
    /* Its departure (the lease runs out) removes the record. */
    stopPeer();
    EXPECT_TRUE(testsupport::pollUntil([&] { return !listed(collector).found; }, 30s));

    zephc::GuidPrefix application{};
    ASSERT_TRUE(startPeer(0, &application));
    /* Discovered, then ignored: it leaves the remote participants and its
     * later announcements (every second) do not bring it back. */
    ASSERT_TRUE(testsupport::pollUntil([&] { return ignored(application); }, 30s)) << logtest::allLogged();
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(knows(application));
    EXPECT_FALSE(listed(application).found);
    EXPECT_EQ(listed(application).listSize, 0);
}

TEST_F(LibraryEntitiesTest, KeepPropertyKeepsANonCollectingParticipantWithoutListingIt)
{
    property_.keep_non_collecting_participants = DDS_BOOLEAN_TRUE;
    create();
    if (HasFatalFailure()) return;
    zephc::GuidPrefix application{};
    ASSERT_TRUE(startPeer(0, &application));
    ASSERT_TRUE(testsupport::pollUntil([&] { return knows(application); }, 30s)) << logtest::allLogged();
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(knows(application));
    EXPECT_FALSE(ignored(application));
    EXPECT_FALSE(listed(application).found);
    EXPECT_EQ(listed(application).listSize, 0);
}

} // namespace
} // namespace libraryentitiestest
