/* The built-in participant reader of one participant reports what a peer
 * on loopback announces: its propagated properties (host name, process
 * id and the like) and none of the ones it keeps to itself; a propagated
 * list beyond the announcement's default budget is still announced. */
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/Dds.h"
#include "zephc/DdsDomainEntities.h"
#include "zephc/DdsQos.h"
#include "zephc/Zephc.h"

namespace participantreadertest {
namespace {

zephc::ParticipantOptions loopbackOptions(int32_t domain, std::vector<zephc::Property> properties)
{
    zephc::ParticipantOptions options;
    options.domainId = domain;
    options.initialPeers = {"127.0.0.1"};
    options.multicastAddress.clear();
    options.leaseSeconds = 3; /* announcements every second */
    options.properties = std::move(properties);
    return options;
}

struct FactoryDelete {
    void operator()(DDS_DomainParticipant *p) const
    {
        EXPECT_EQ(DDS_DomainParticipantFactory_delete_participant(DDS_DomainParticipantFactory_get_instance(), p),
                  DDS_RETCODE_OK);
    }
};

/* The properties the reader reported of the participant with prefix, by
 * name, from every sample taken so far. */
struct PeerProperties {
    std::map<std::string, std::string> byName;
    bool seen = false;

    void takeFrom(DDS_DataReader *reader, const zephc::GuidPrefix &prefix)
    {
        DDS_ParticipantBuiltinTopicDataSeq samples = {nullptr, 0};
        DDS_SampleInfoSeq infos;
        DDS_SampleInfoSeq_initialize(&infos);
        if (DDS_ParticipantBuiltinTopicDataDataReader_take(reader, &samples, &infos, DDS_LENGTH_UNLIMITED,
                                                           DDS_ANY_SAMPLE_STATE, DDS_ANY_VIEW_STATE,
                                                           DDS_ANY_INSTANCE_STATE) == DDS_RETCODE_OK) {
            for (int32_t i = 0; i < samples.length; ++i) record(*samples.loaned[i], prefix);
            DDS_ParticipantBuiltinTopicDataDataReader_return_loan(reader, &samples, &infos);
        }
        DDS_SampleInfoSeq_finalize(&infos);
    }

    void record(const DDS_ParticipantBuiltinTopicData &data, const zephc::GuidPrefix &prefix)
    {
        const uint32_t words[3] = {prefix.hostId, prefix.appId, prefix.instanceId};
        for (int i = 0; i < 12; ++i) {
            if (data.key.value[i] != (uint8_t)(words[i / 4] >> (24 - 8 * (i % 4)))) return;
        }
        seen = true;
        for (int32_t i = 0; i < data.property.value.length; ++i) {
            const DDS_Property_t &p = data.property.value.elements[i];
            if (p.name != nullptr) byName[p.name] = p.value != nullptr ? p.value : "";
        }
    }
};

/* An announcing participant of zephc with the properties a test gives,
 * and a reading factory participant (the one kind with a built-in
 * subscriber) on one domain. */
class ZephcParticipantReader : public logtest::LogFixture {
protected:
    void start(std::vector<zephc::Property> properties)
    {
        const int32_t domain = testsupport::claimedDomain();
        announcing_ = zephc::Participant::create(loopbackOptions(domain, std::move(properties)));
        ASSERT_NE(announcing_, nullptr) << logtest::allLogged();
        DDS_DomainParticipantQos qos;
        DDS_DomainParticipantQos_initialize(&qos);
        DDS_StringSeq_ensure_length(&qos.discovery.initial_peers, 1, 1);
        DDS_String_replace(DDS_StringSeq_get_reference(&qos.discovery.initial_peers, 0), "127.0.0.1");
        reading_.reset(DDS_DomainParticipantFactory_create_participant_disabled(
            DDS_DomainParticipantFactory_get_instance(), domain, &qos, nullptr, 0));
        DDS_DomainParticipantQos_finalize(&qos);
        ASSERT_NE(reading_, nullptr) << logtest::allLogged();
        DDS_Subscriber *builtin = DDS_DomainParticipant_get_builtin_subscriber(reading_.get());
        ASSERT_NE(builtin, nullptr);
        reader_ = DDS_Subscriber_lookup_datareader(builtin, DDS_PARTICIPANT_TOPIC_NAME);
        ASSERT_NE(reader_, nullptr);
    }
    /* Polls the reader until it reported the announcing participant with
     * a property of that name. */
    bool reported(const std::string &name)
    {
        return testsupport::pollUntil([&] {
            peer_.takeFrom(reader_, announcing_->guidPrefix());
            return peer_.byName.count(name) != 0;
        });
    }
    void TearDown() override
    {
        reading_.reset();
        announcing_.reset();
        logtest::LogFixture::TearDown();
    }

    std::unique_ptr<zephc::Participant> announcing_;
    std::unique_ptr<DDS_DomainParticipant, FactoryDelete> reading_;
    DDS_DataReader *reader_ = nullptr;
    PeerProperties peer_;
};

TEST_F(ZephcParticipantReader, APeerSeesThePropagatedPropertiesAlone)
{
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    const std::string pid = std::to_string((int)getpid());
    start({{"dds.sys_info.hostname", host, true},
           {"dds.sys_info.process_id", pid, true},
           {"dds.sys_info.executable_filepath", std::string(200, 'x'), true},
           {"zephc.test.local_only", "secret", false},
           {"zephc.test.empty", "", true}});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(reported("dds.sys_info.hostname")) << "seen: " << peer_.seen << "\n" << logtest::allLogged();
    EXPECT_EQ(peer_.byName["dds.sys_info.hostname"], host);
    EXPECT_EQ(peer_.byName["dds.sys_info.process_id"], pid);
    EXPECT_EQ(peer_.byName["dds.sys_info.executable_filepath"], std::string(200, 'x'));
    EXPECT_EQ(peer_.byName.count("zephc.test.empty"), 1u);
    EXPECT_EQ(peer_.byName.count("zephc.test.local_only"), 0u) << "a property not propagated stays home";
    EXPECT_FALSE(logtest::logged("Increase the bound of the string field")) << logtest::allLogged();
}

/* 40 entries in about 2 KiB, beyond the 32 entries in 1 KiB a reader
 * keeps by default: the announcement goes out whole; the reader keeps
 * the entries that fit its room. */
TEST_F(ZephcParticipantReader, APropagatedListBeyondTheDefaultBudgetIsAnnounced)
{
    std::vector<zephc::Property> many;
    for (int i = 0; i < 40; ++i) many.push_back({"zephc.test.many." + std::to_string(i), std::string(30, 'v'), true});
    start(many);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(reported("zephc.test.many.0")) << "seen: " << peer_.seen << "\n" << logtest::allLogged();
    EXPECT_EQ(peer_.byName["zephc.test.many.0"], std::string(30, 'v'));
    EXPECT_FALSE(logtest::logged("Increase the bound of the string field")) << logtest::allLogged();
}

} // namespace
} // namespace participantreadertest
